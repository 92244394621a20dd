#pragma once
// A landscape of map tiles for the synthetic maps: ground of every look
// (sea, beaches, grass, steppe, desert, rock, snow, forest, fields, towns),
// rivers running down to the sea, roads and trees, in the 10-byte tile
// layout (ground word, tree byte, density and road byte, ...).

#include "vesk-core/bytes.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace kelvo::mkgame {

// Corner heights map onto the landscape's levels over this span: sea below
// about a fifth of it, snow above nine tenths.
// The relief's heights are scaled down into the game's range of corner
// heights, -255..510, deep water cut off at the bottom.
inline constexpr double HEIGHT_SCALE = 0.45;
inline constexpr std::int32_t LOWEST_HEIGHT = -255;
inline constexpr double ELEVATION_SPAN = 1100 * HEIGHT_SCALE;

// Tiles over a relief of their own.
core::ByteVec landscape_tiles(int width, int height, std::uint32_t seed);
// Tiles that follow a map's corner heights ((width + 1) x (height + 1)).
core::ByteVec landscape_tiles(int width, int height, std::span<const std::uint16_t> elevations,
                              std::uint32_t seed);

// The towns of a landscape: centre and half size in tiles.
struct TownSite {
  int x = 0;
  int y = 0;
  int r = 0;
};
// Maps this wide or wider hold MANY_TOWNS towns, smaller ones three.
inline constexpr int MANY_TOWNS_WIDTH = 256;
inline constexpr std::size_t MANY_TOWNS = 30;
std::vector<TownSite> town_sites(int width, int height);

}  // namespace kelvo::mkgame
