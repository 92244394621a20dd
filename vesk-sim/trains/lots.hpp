#pragma once
// Lots leaving the world or going back to their industry, keeping the pile
// lists, pile counters and the stations' supply counts consistent.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// Removes a lot for good: out of its industry's pile list, its supply
// counts released while it was never loaded, its car cleared, its record freed.
void station_unlink_lot(TrainStepView& view, std::int32_t lot);
// Takes back a loaded lot whose car is released where it was loaded: a young
// lot returns to its industry's pile, an old one is removed.
void lot_back_to_industry(TrainStepView& view, std::int32_t lot);
// Lowers the supply counts a lot in a pile or waiting at a station stands for.
void lot_supply_release(TrainStepView& view, std::int32_t lot);
// The lifetime in minutes of a lot of the cargo (data image row).
std::int32_t lot_lifetime(const TrainStepView& view, std::int8_t cargo);

}  // namespace kelvo::sim
