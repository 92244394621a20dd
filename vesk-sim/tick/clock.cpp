#include "vesk-sim/tick/clock.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view CLOCK = "minute clock and calendar steps";
constexpr std::string_view SCENARIO = "scenario rules and editing operations";

}  // namespace

void sim_advance(SimState& state, World& world, std::int32_t minutes) {
  // Until the passes and day steps exist, time still passes.
  record_missing_step(state.counters, "sim_advance", CLOCK);
  world.clock = core::wrap_add(world.clock, minutes);
  write_date(state.map, world.clock);
}
void industry_rebuild_inputs(SimState& state, std::uint16_t) {
  record_missing_step(state.counters, "industry_rebuild_inputs", CLOCK);
}
void new_game_fill_a(SimState& state) {
  record_missing_step(state.counters, "new_game_fill_a", CLOCK);
}
void new_game_fill_b(SimState& state) {
  record_missing_step(state.counters, "new_game_fill_b", CLOCK);
}
void new_game_setup(SimState& state, World&, const NewGameOptions&) {
  record_missing_step(state.counters, "new_game_setup", CLOCK);
}
void event_fire_trigger(SimState& state, World&, std::uint8_t) {
  record_missing_step(state.counters, "event_fire_trigger", SCENARIO);
}

}  // namespace kelvo::sim
