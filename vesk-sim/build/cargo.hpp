#pragma once
// Preparing the industry type table for a scenario and a year.

#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::sim {

// The type the map's own industry type replaces, and the one the
// scenario's production level adjusts.
inline constexpr std::size_t OWN_INDUSTRY_TYPE = 28;
inline constexpr std::size_t LEVELLED_INDUSTRY_TYPE = 18;

// Applies the scenario's production level to type 18 and puts the map's own
// type in place of type 28; nothing for a short header or table.
void industry_types_apply_scenario(std::vector<IndustryTypeRow>& rows, Bytes header,
                                   const formats::DataTables& tables);
// Assigns the row's stock positions and weights to the inputs of the slots
// that run in the year.
void industry_type_stock_positions(IndustryTypeRow& row, std::uint16_t year);

}  // namespace kelvo::sim
