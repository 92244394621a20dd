#pragma once
// Towns as the rest of the simulation uses them: the year step.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as an empty call does (zero buffers, an empty
// rectangle), until the step is written here.

#include "vesk-sim/economy/town.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

class World;

using TownAreaScan = TownScan;

// A year of the towns: growth and their buildings; `new_game` at the start of a game.
void town_year_step(SimState& state, World& world, bool new_game);

}  // namespace kelvo::sim
