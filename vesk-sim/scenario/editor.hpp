#pragma once
// The map editor's list rows of places and territories.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as a refused or empty call does, until the step
// is written here.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

std::optional<PlaceSummary> place_summary(SimState& state, std::uint16_t id, Bytes record);
std::optional<TerritorySummary> territory_summary(SimState& state, std::uint32_t id, Bytes record);

}  // namespace kelvo::sim
