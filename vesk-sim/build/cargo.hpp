#pragma once
// Preparing the industry type table for a scenario and a year.
// Each is a stand-in with its final signature and changes nothing until it
// is written here; those given the state record a gap under their own name.

#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::sim {

// Adjusts the rows' inputs from the scenario's header settings.
void industry_inputs_rebuild(std::vector<IndustryTypeRow>& rows, Bytes header,
                             const formats::DataTables& tables);
// Assigns the row's stock positions and weights for the year.
void cargo_nearest_table(IndustryTypeRow& row, std::uint16_t year);

}  // namespace kelvo::sim
