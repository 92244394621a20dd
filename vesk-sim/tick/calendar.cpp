/*
 * Binds the animation and train hooks to the simulation's own step functions whenever a
 * CalendarServices is constructed.
 */
#include "vesk-sim/tick/calendar.hpp"

#include "vesk-sim/anim/anim.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim {

CalendarServices::CalendarServices() : anim_step(anim_object_step), train_step(sim::train_step) {}

}  // namespace kelvo::sim
