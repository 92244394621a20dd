/*
 * Adds a missing-step record under the "trains" name to the view's counters whenever the incident
 * check is called; the second argument is ignored.
 */
#include "vesk-sim/trains/trains.hpp"

#include "vesk-formats/records/train.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view TRAINS = "trains";

}  // namespace

void train_incident_check(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "train_incident_check", TRAINS);
}

}  // namespace kelvo::sim
