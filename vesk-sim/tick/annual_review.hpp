#pragma once
// The annual review of every company in play: performance and score, the
// chairman's salary and bonus, service ratings, the profit factor, the
// manager candidates of odd years, the shareholders' vote and liquidation.

#include "vesk-sim/state.hpp"

namespace kelvo::sim {

class World;

void company_annual_review(SimState& state, World& world);

}  // namespace kelvo::sim
