#pragma once
// The year-end report of the local player, written into the global state
// block with the text the status-line rules give it, and the yearly price
// index.

#include "vesk-sim/state.hpp"

#include <vector>

namespace kelvo::sim {

class World;

void year_end_report(SimState& state, World& world);

// The share price of each listed company at the minutes, in list order; 0
// for an id that is 0.
std::vector<std::int32_t> listed_share_prices(SimState& state, GameClock t);
// A person's holdings of the listed companies times their prices.
double person_stock_value(Bytes person, const std::vector<std::int32_t>& prices, bool unsigned_holdings);

}  // namespace kelvo::sim
