#pragma once
// Figures a new game (and a map saved by the editor) derives from the map
// alone: the town each tile belongs to with each town's rectangle and land
// tiles, and the land tiles of each territory and of the whole map.

#include "vesk-sim/state.hpp"

namespace kelvo::sim {

// Gives every tile to its town and stores, per place, the rectangle of its
// tiles (the whole map when it got none) and its count of land tiles. A map
// without places is left alone.
void town_tiles_assign(SimState& state);
// Counts the tiles that are not water per territory (by the low five bits of
// the tile's territory) and on the whole map.
void territory_land_count(SimState& state);

}  // namespace kelvo::sim
