#pragma once
// The geometry of a car's path across one tile: its length from the entry
// side, exit side and track kind, and the point and heading at a distance
// along it, read from the path tables of the data image.

#include "vesk-core/exact.hpp"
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

// Path lengths in whole units: straight across and corner to corner.
inline constexpr std::int32_t TILE_PATH_STRAIGHT = 64;
inline constexpr std::int32_t TILE_PATH_DIAGONAL = 90;

// Whether the path leaves by the side opposite its entry.
constexpr bool tile_path_straight_through(std::uint8_t entry, std::uint8_t exit) {
  return ((entry - exit) & 7) == 4;
}

// The length of a path that turns: 80 round a single-track curve, 69 or 91
// on the lanes of double track.
std::int32_t tile_path_curve_length(const formats::DataImage& image, std::uint8_t entry, std::uint8_t exit,
                                    std::int32_t kind);
// The length of the path in whole units. Inline for the straight paths:
// every car's move asks for its step's length.
inline std::int32_t tile_path_length(const formats::DataImage& image, std::uint8_t entry, std::uint8_t exit,
                                     std::int32_t kind) {
  if (tile_path_straight_through(entry, exit))
    return (entry & 1) != 0 ? TILE_PATH_DIAGONAL : TILE_PATH_STRAIGHT;
  return tile_path_curve_length(image, entry, exit, kind);
}

// A point inside a tile in whole units (0 to 63 across), and the heading there.
struct PathPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t heading = 0;
};
// The point on a path that turns (entry and exit not opposite).
PathPoint tile_path_curve_point(const formats::DataImage& image, std::uint8_t entry, std::uint8_t exit,
                                std::int32_t distance, std::uint8_t kind);
// Inline for the straight paths, so that callers get the point in registers.
inline PathPoint tile_path_point(const formats::DataImage& image, std::uint8_t entry, std::uint8_t exit,
                                 std::int32_t distance, std::uint8_t kind) {
  if (((entry - exit) & 7) != 4) return tile_path_curve_point(image, entry, exit, distance, kind);
  const std::uint32_t index = kind + 3u * entry;
  const Bytes b = image.bytes();
  const auto at = [](std::uint32_t va, std::uint32_t i) { return formats::image_offset(va + 4 * i); };
  const double x = core::get_le<std::int32_t>(b, at(STRAIGHT_START_X_VA, index)) +
                   double{core::get_le<float>(b, at(UNIT_STEP_X_VA, entry & 7u))} * distance;
  const double y = core::get_le<std::int32_t>(b, at(STRAIGHT_START_Y_VA, index)) +
                   double{core::get_le<float>(b, at(UNIT_STEP_Y_VA, entry & 7u))} * distance;
  return {core::trunc_i32(x), core::trunc_i32(y), exit};
}

}  // namespace kelvo::sim
