#pragma once
// The computer persons' share trading at the month end.

#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

class World;

// Trades blocks of 1000 shares of the listed companies for the person, one
// best-scoring trade at a time, until no trade scores 1.15 or more (at most
// 100000 trades). Id 0 or a missing person is passed over.
void ai_person_trade(SimState& state, World& world, GameClock t, std::int32_t person);

}  // namespace kelvo::sim
