#pragma once
// A landscape of map tiles for the synthetic maps: ground of every look
// (sea, beaches, grass, steppe, desert, rock, snow, forest, fields, towns),
// rivers running down to the sea, roads and trees, in the 10-byte tile
// layout (ground word, tree byte, density and road byte, ...).

#include "vesk-core/bytes.hpp"

#include <cstdint>

namespace kelvo::mkgame {

core::ByteVec landscape_tiles(int width, int height, std::uint32_t seed);

}  // namespace kelvo::mkgame
