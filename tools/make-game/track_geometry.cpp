#include "tools/make-game/track_geometry.hpp"

#include "vesk-formats/exe.hpp"

#include <cmath>

namespace kelvo::mkgame {

namespace {

constexpr std::uint32_t START_X_VA = 0x536A08;  // 24 i32 by kind + 3 entry side
constexpr std::uint32_t START_Y_VA = 0x536A68;
constexpr std::uint32_t STEP_X_VA = 0x536AC8;  // 8 f32 by entry side
constexpr std::uint32_t STEP_Y_VA = 0x536AE8;
constexpr std::uint32_t CURVE_VA = 0x536B8C;        // 64 u8
constexpr std::uint32_t SHORT_CURVE_VA = 0x536B08;  // 56 u8
constexpr std::uint32_t LONG_CURVE_VA = 0x536B40;   // 73 u8
constexpr std::uint32_t LANE_KIND_VA = 0x536C4C;    // 8 i32 by entry side

constexpr std::int32_t DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::int32_t DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr std::int32_t LANE_OFFSET = 6;  // units from the middle line

template <typename T>
void put(core::MutBytes image, std::uint32_t va, T v) {
  core::put_le<T>(image, formats::image_offset(va), v);
}

// Where a straight path entered through the side begins: the middle of
// that edge, a corner for a diagonal side.
std::int32_t edge(std::int32_t d) {
  return d > 0 ? 63 : d < 0 ? 0 : 32;
}

// A lane of double track runs beside the middle line of a straight edge
// path; diagonal paths from corner to corner keep to the middle.
void write_straight(core::MutBytes image) {
  for (std::int32_t s = 0; s < 8; ++s) {
    const std::int32_t x = edge(DX[s]);
    const std::int32_t y = edge(DY[s]);
    const bool diagonal = s % 2 != 0;
    const float unit = diagonal ? 0.70710677f : 1.0f;
    const std::int32_t heading = s ^ 4;
    put<float>(image, STEP_X_VA + 4 * s, unit * static_cast<float>(DX[heading]));
    put<float>(image, STEP_Y_VA + 4 * s, unit * static_cast<float>(DY[heading]));
    for (std::int32_t kind = 0; kind < 3; ++kind) {
      const std::int32_t offset = diagonal || kind == 0 ? 0 : (kind == 1 ? LANE_OFFSET : -LANE_OFFSET);
      // Sideways to the heading: across the edge the path enters through.
      const std::int32_t lx = x + offset * -DY[heading];
      const std::int32_t ly = y + offset * DX[heading];
      put<std::int32_t>(image, START_X_VA + 4 * static_cast<std::uint32_t>(kind + 3 * s), lx);
      put<std::int32_t>(image, START_Y_VA + 4 * static_cast<std::uint32_t>(kind + 3 * s), ly);
    }
  }
}

// A curve's offsets rise from the middle of an edge to the far corner,
// slowly at first: the path leaves straight and turns towards the corner.
void write_curve(core::MutBytes image, std::uint32_t va, std::uint32_t size) {
  for (std::uint32_t v = 0; v < size; ++v) {
    const double f = static_cast<double>(v) / static_cast<double>(size - 1);
    put<std::uint8_t>(image, va + v, static_cast<std::uint8_t>(32 + std::lround(31.0 * f * f)));
  }
}

}  // namespace

void write_track_geometry(core::MutBytes image) {
  write_straight(image);
  write_curve(image, CURVE_VA, 64);
  write_curve(image, SHORT_CURVE_VA, 56);
  write_curve(image, LONG_CURVE_VA, 73);
  // Trains entering from the north half run on lane 1, the others on lane 2.
  for (std::uint32_t s = 0; s < 8; ++s) put<std::int32_t>(image, LANE_KIND_VA + 4 * s, s < 4 ? 1 : 2);
}

}  // namespace kelvo::mkgame
