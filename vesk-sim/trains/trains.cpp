#include "vesk-sim/trains/trains.hpp"

#include "vesk-formats/records/train.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view TRAINS = "trains";

}  // namespace

void train_delete(OpContext& ctx, std::int32_t) {
  record_missing_step(ctx.view.counters(), "train_delete", TRAINS);
}

void train_consist(TrainStepView& view, std::int32_t train) {
  record_missing_step(view.counters(), "train_consist", TRAINS);
  view.record_put(PoolKind::Train, train, formats::train_record::HALT_REASON,
                  formats::train_record::HALT_CONSIST);
}
// What the unload step does at a waypoint: the train is free at the next
// stop-work call.
void unload_as_at_waypoint(TrainStepView& view, std::int32_t train) {
  train_set_state(view, train, 1, 0, formats::train_record::HALT_UNLOADED);
  view.record_put(PoolKind::Train, train, formats::train_record::DWELL_END,
                  view.record_get(PoolKind::Train, train, formats::train_record::LAST_UPDATE));
}
void train_reach_station(TrainStepView& view, std::int32_t train) {
  record_missing_step(view.counters(), "train_reach_station", TRAINS);
  unload_as_at_waypoint(view, train);
}
void train_unload_at_station(TrainStepView& view, std::int32_t train) {
  record_missing_step(view.counters(), "train_unload_at_station", TRAINS);
  unload_as_at_waypoint(view, train);
}
void train_incident_check(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "train_incident_check", TRAINS);
}

void station_unlink_lot(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "station_unlink_lot", TRAINS);
}
void lot_back_to_industry(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "lot_back_to_industry", TRAINS);
}
void train_book_income(TrainStepView& view, std::int32_t, std::uint32_t, std::int32_t) {
  record_missing_step(view.counters(), "train_book_income", TRAINS);
}
void lot_supply_release(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "lot_supply_release", TRAINS);
}
std::int32_t train_cargo_car_count(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "train_cargo_car_count", TRAINS);
  return 0;
}

}  // namespace kelvo::sim
