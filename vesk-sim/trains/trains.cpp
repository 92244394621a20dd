#include "vesk-sim/trains/trains.hpp"

#include "vesk-formats/records/train.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view TRAINS = "trains";

}  // namespace

void train_consist(TrainStepView& view, std::int32_t train) {
  record_missing_step(view.counters(), "train_consist", TRAINS);
  view.record_put(PoolKind::Train, train, formats::train_record::HALT_REASON,
                  formats::train_record::HALT_CONSIST);
}
void train_incident_check(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "train_incident_check", TRAINS);
}

}  // namespace kelvo::sim
