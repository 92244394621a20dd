#pragma once
// The share trading of one computer-run person at the month end.
// A stand-in with its final signature: it records a gap under its own name
// and changes nothing, until the step is written here.

#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

class World;

// Trades blocks of 1000 shares while the best deal the person sees scores well.
void ai_person_trade(SimState& state, World& world, GameClock t, std::int32_t person);

}  // namespace kelvo::sim
