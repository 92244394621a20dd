#pragma once
// The height brush of the map editor: a round brush over the corner heights.

#include "vesk-sim/state.hpp"

namespace kelvo::sim {

enum class HeightBrushMode : std::uint8_t { RaiseLower = 0, ToLevelZero = 1, Smooth = 2, Flatten = 3 };

inline constexpr std::int32_t HEIGHT_MIN = -255;
inline constexpr std::int32_t HEIGHT_MAX = 510;

// Applies the brush of radius `radius` centred on corner (column, row) and
// answers the tiles whose corners it may have changed (clamped to the map).
// Holds for any arguments: only the part of the brush on the map is walked.
TileRect editor_terrain_brush(SimState& state, HeightBrushMode mode, std::int32_t column, std::int32_t row,
                              std::int32_t radius, std::int32_t strength);

// The sum of the four corner heights of a tile on the map.
std::int32_t tile_corner_height_sum(const formats::Map& map, std::int32_t column, std::int32_t row);

}  // namespace kelvo::sim
