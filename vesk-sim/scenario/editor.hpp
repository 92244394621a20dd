#pragma once
// The map editor's operations on the world: terrain kinds and the coast
// pass here, the tools in their own modules beside this one (height brush,
// paint and fill, trees and rivers, places and buildings, new maps and the
// preview, scenario options, heightmap import).

#include "vesk-sim/scenario/height_brush.hpp"
#include "vesk-sim/scenario/new_map.hpp"
#include "vesk-sim/scenario/options.hpp"
#include "vesk-sim/scenario/paint.hpp"
#include "vesk-sim/scenario/pcx.hpp"
#include "vesk-sim/scenario/places.hpp"
#include "vesk-sim/scenario/trees_rivers.hpp"
#include "vesk-sim/state.hpp"

namespace kelvo::sim {

// Nothing changed: x0 above x1.
inline constexpr TileRect EMPTY_RECT{0, 0, -1, -1};

// Gives tile (column, row) a ground variant of terrain class `cls` (0 to
// 18): a variant outside the class's range at the tile is redrawn with
// `rng_range`; bits 4 and 5 of the kind word are cleared in every case.
// True when the variant changed; a tile off the map is left alone.
bool tile_reroll_variant(formats::Map& map, std::uint32_t& random, std::int32_t column, std::int32_t row,
                         int cls);
// Turns land beside water into beach within the rectangle (inclusive,
// clamped to the map); only water inside the rectangle counts.
void editor_coast_pass(formats::Map& map, std::uint32_t& random, std::int32_t x0, std::int32_t y0,
                       std::int32_t x1, std::int32_t y1);

}  // namespace kelvo::sim
