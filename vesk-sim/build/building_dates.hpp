#pragma once
// The dates of a building's life from its type row.
// The step is a stand-in with its final signature: it records a gap under
// its own name and answers zero dates, until the step is written here.

#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

// Four dates (game minutes) of a building of the type row, starting at the
// clock in the year; draws from the range generator.
std::array<std::int32_t, 4> building_type_dates(std::uint32_t& random, Bytes type_row, std::uint16_t year,
                                                GameClock clock, bool flag, OpCounters& counters);

}  // namespace kelvo::sim
