#pragma once
// The month end: closes day 28 with the month's triggers, the economy and
// town bonus, lot expiry, the computer players, the companies' and persons'
// money, the trains' costs, the stations' decay and the stock market, then
// moves into the next month (through the year end in December).

#include "vesk-sim/economy/market.hpp"
#include "vesk-sim/state.hpp"

namespace kelvo::sim {

class World;

inline constexpr std::int32_t LOT_EXPIRY_AGE = 150 * MINUTES_PER_DAY;

void sim_month_end(SimState& state, World& world);
// What the company finance formulas receive for the company at the minutes.
PriceContext price_context(SimState& state, std::int32_t company, GameClock t);

}  // namespace kelvo::sim
