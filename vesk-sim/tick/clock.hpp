#pragma once
// Clock and calendar: the minute clock, the day, week, month and year steps,
// scenario triggers and the new-game set-up.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as a refused or empty call does, until the step
// is written here.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

void sim_advance(SimState& state, World& world, std::int32_t minutes);
void industry_rebuild_inputs(SimState& state, std::uint16_t year);
void new_game_fill_a(SimState& state);
void new_game_fill_b(SimState& state);
void new_game_setup(SimState& state, World& world, const NewGameOptions& options);
void event_fire_trigger(SimState& state, World& world, std::uint8_t kind);

}  // namespace kelvo::sim
