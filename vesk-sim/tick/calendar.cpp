#include "vesk-sim/tick/calendar.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-sim/anim/anim.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view YEAR_END = "year end and the company life cycle";

// The minute a stand-in for a closing step still has to move.
void close_last_minute(SimState& state, World& world) {
  world.clock = core::wrap_add(world.clock, 1);
  write_date(state.map, world.clock);
}

}  // namespace

CalendarServices::CalendarServices() : anim_step(anim_object_step), train_step(sim::train_step) {}

void sim_year_end(SimState& state, World& world) {
  record_missing_step(state.counters, "sim_year_end", YEAR_END);
  close_last_minute(state, world);
}

}  // namespace kelvo::sim
