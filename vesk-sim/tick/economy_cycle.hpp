#pragma once
// The world-wide steps of the month end: the half-yearly economy cycle and
// the town bonus offer.

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvo::sim {

class World;

// Moves the economy state by at most one level; a change posts the headline,
// sets the interest rate and reprices the listed companies.
void economy_state_step(SimState& state, World& world, GameClock t);
// Perhaps offers the bonus of one town that no station serves yet.
void town_bonus_roll(SimState& state, World& world, GameClock t);

// The (x, y) of every listed station that exists, in list order.
std::vector<std::pair<std::int32_t, std::int32_t>> collect_month_records(const SimState& state,
                                                                         std::vector<std::uint64_t> stations);

}  // namespace kelvo::sim
