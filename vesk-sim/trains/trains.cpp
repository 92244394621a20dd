#include "vesk-sim/trains/trains.hpp"

#include "vesk-formats/records/train.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view TRAINS = "trains";

}  // namespace

void train_delete(OpContext& ctx, std::int32_t) {
  record_missing_step(ctx.view.counters(), "train_delete", TRAINS);
}
void train_tile_enter(TrainStepView& view, std::int32_t, std::int32_t, std::int32_t) {
  record_missing_step(view.counters(), "train_tile_enter", TRAINS);
}

void train_year_step(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "train_year_step", TRAINS);
}

void train_consist(TrainStepView& view, std::int32_t train) {
  record_missing_step(view.counters(), "train_consist", TRAINS);
  view.record_put(PoolKind::Train, train, formats::train_record::HALT_REASON,
                  formats::train_record::HALT_CONSIST);
}
void train_arrival_step(TrainStepView& view, std::int32_t, std::int32_t) {
  record_missing_step(view.counters(), "train_arrival_step", TRAINS);
}
std::int32_t lead_car_probe(TrainStepView& view, std::int32_t, std::int32_t) {
  record_missing_step(view.counters(), "lead_car_probe", TRAINS);
  return 0;
}
std::int32_t car_move(TrainStepView& view, std::int32_t, std::int32_t budget) {
  record_missing_step(view.counters(), "car_move", TRAINS);
  return budget;
}
void train_incident_check(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "train_incident_check", TRAINS);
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
void lot_back_to_industry(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "lot_back_to_industry", TRAINS);
}
void train_monthly_costs(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "train_monthly_costs", TRAINS);
}

}  // namespace kelvo::sim
