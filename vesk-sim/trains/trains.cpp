#include "vesk-sim/trains/trains.hpp"

#include "vesk-sim/context.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view TRAINS = "trains";

}  // namespace

void train_delete(OpContext& ctx, std::int32_t) {
  record_missing_step(ctx.view.counters(), "train_delete", TRAINS);
}
void train_route_free(TrainStepView& view, std::uint32_t) {
  record_missing_step(view.counters(), "train_route_free", TRAINS);
}

void train_step(TrainStepView& view, std::int32_t, std::uint32_t, std::uint8_t) {
  record_missing_step(view.counters(), "train_step", TRAINS);
}

void industry_notify_stations(TrainStepView& view, std::int32_t, std::uint8_t) {
  record_missing_step(view.counters(), "industry_notify_stations", TRAINS);
}
void station_supply_step(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "station_supply_step", TRAINS);
}
void station_unlink_lot(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "station_unlink_lot", TRAINS);
}
void train_monthly_costs(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "train_monthly_costs", TRAINS);
}

PathPoint tile_path_point(OpCounters& counters, Bytes, std::uint8_t, std::uint8_t, std::int32_t,
                          std::uint8_t) {
  record_missing_step(counters, "tile_path_point", TRAINS);
  return {};
}

}  // namespace kelvo::sim
