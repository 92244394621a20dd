#pragma once
// The geometry of a car's path across one tile: its length from the entry
// side, exit side and track kind, and the point and heading at a distance
// along it, read from the path tables of the data image.

#include "vesk-formats/exe.hpp"

#include <cstdint>

namespace kelvo::sim {

// Tile sides clockwise from north; side s ^ 4 is the opposite side.
inline constexpr std::int32_t SIDE_DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr std::int32_t SIDE_DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
// The entry side of a car that has no step yet.
inline constexpr std::uint8_t NO_SIDE = 127;

// Path tables of the data image.
inline constexpr std::uint32_t TURN_TABLE_VA = 0x55C3D8;        // 64 i32, 0 or 1
inline constexpr std::uint32_t STRAIGHT_START_X_VA = 0x536A08;  // 24 i32 by kind + 3 entry
inline constexpr std::uint32_t STRAIGHT_START_Y_VA = 0x536A68;
inline constexpr std::uint32_t UNIT_STEP_X_VA = 0x536AC8;  // 8 f32 by entry side
inline constexpr std::uint32_t UNIT_STEP_Y_VA = 0x536AE8;
inline constexpr std::uint32_t CURVE_VA = 0x536B8C;              // 64 u8: single track
inline constexpr std::uint32_t SHORT_CURVE_VA = 0x536B08;        // 56 u8
inline constexpr std::uint32_t LONG_CURVE_VA = 0x536B40;         // 73 u8
inline constexpr std::uint32_t DOUBLE_TRACK_KIND_VA = 0x536C4C;  // 8 i32 by entry side, low byte

// The length of the path in whole units: 64 straight across, 90 corner to
// corner, 80 round a single-track curve, 69 or 91 on the lanes of double track.
std::int32_t tile_path_length(const formats::DataImage& image, std::uint8_t entry, std::uint8_t exit,
                              std::int32_t kind);

// A point inside a tile in whole units (0 to 63 across), and the heading there.
struct PathPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t heading = 0;
};
PathPoint tile_path_point(const formats::DataImage& image, std::uint8_t entry, std::uint8_t exit,
                          std::int32_t distance, std::uint8_t kind);

}  // namespace kelvo::sim
