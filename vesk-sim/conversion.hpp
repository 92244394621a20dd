#pragma once
// Conversion of older map layouts and the rebuild after loading.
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

void upgrade_map(OpCounters& counters, formats::Map& map);
void save_fixups(OpCounters& counters, formats::Map& map);
void rebuild_after_load(SimState& state, World& world, std::uint32_t version);

}  // namespace kelvo::sim
