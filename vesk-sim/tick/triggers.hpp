#pragma once
// Scenario triggers: the one entry through which the calendar steps and the
// operations run the rules of a trigger kind.

#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

class World;

// Keeps the working rules in the state between firings, with the fired flags
// of the stored rules copied in before the run and back after it; rules the
// run appends become stored rules, so they are saved with the game.
void event_fire_trigger(SimState& state, World& world, std::uint8_t kind);

}  // namespace kelvo::sim
