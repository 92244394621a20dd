#pragma once
// New-game set-up: turns a freshly loaded scenario into the first moment of
// a game: the players that take part with their personas, records reset to
// a start state, the clock at the start date, the availability tables, one
// town year and week end, and the start triggers.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

namespace kelvo::sim {

class World;

void new_game_setup(SimState& state, World& world, const NewGameOptions& options);

}  // namespace kelvo::sim
