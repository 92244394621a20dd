#pragma once
// The dates of a new building's production slots from its industry type row.

#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

// One date (game minute) per slot of the row: a slot that has not started
// in the year dates from its first year, else from the minute. Unless fixed,
// each date is moved earlier by a random part of the slot's period, with one
// draw of the range generator per slot; fixed dates draw nothing.
// The industry type row of a building; a type beyond the table (from a
// file) dates from an empty row.
const IndustryTypeRow& industry_type_row(const SimState& state, std::uint8_t type);

std::array<std::int32_t, 4> building_type_dates(std::uint32_t& random, const IndustryTypeRow& row,
                                                std::uint16_t year, GameClock minute, bool fixed);

}  // namespace kelvo::sim
