#pragma once
// Terrain painting of the map editor: solid and mixed paint over a square,
// and the fill that spreads one terrain kind over an area or the whole map.

#include "vesk-sim/state.hpp"

#include <array>
#include <string>
#include <vector>

namespace kelvo::sim {

// An area: origin and size, not clamped.
struct AreaRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const AreaRect&) const = default;
};

// Which tiles a fill spreads over.
enum class FillMatch : std::uint8_t { Above = 0, Below = 1, Match = 2 };

struct FillOutcome {
  bool changed = false;
  TileRect marks;  // inclusive, clamped to the map
  AreaRect area;
  bool operator==(const FillOutcome&) const = default;
};

struct PaintOutcome {
  TileRect rect;  // clamped; empty when x0 > x1 or y0 > y1
  bool changed = false;
};

// The blends of mixed paint: percentages of terrain kinds 1 to 7 per mix.
inline constexpr std::size_t PAINT_MIXES = 18;
inline constexpr std::size_t MIX_KINDS = 7;
extern const std::array<std::array<std::uint8_t, MIX_KINDS>, PAINT_MIXES> PAINT_MIX_TABLE;

// The pieces of a mix's text, "desert 70" and so on, in kind order; the
// side panel joins them with ", ". A mix above the last uses the last.
std::vector<std::string> paint_mix_text(std::uint8_t mix);

// The terrain kind of a tile on the map (0 for a variant beyond the tables).
int terrain_kind_at(const formats::Map& map, std::int32_t column, std::int32_t row);

// Gives every tile of the rectangle (x, y, w × h, clamped) the kind.
PaintOutcome editor_paint_terrain(SimState& state, std::uint32_t& random, std::int32_t x, std::int32_t y,
                                  std::int32_t w, std::int32_t h, std::uint8_t kind);
// Scatters the mix's land kinds over the rectangle; beach, water and kinds
// beyond 7 stay. An empty rectangle changes nothing and draws nothing.
TileRect editor_paint_mixed(SimState& state, std::uint32_t& random, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h, std::uint8_t mix);
// Spreads the kind from the clicked tile; with water the marked tiles are
// levelled at `level` (use_level) or at the clicked tile's mean height.
FillOutcome editor_fill(SimState& state, std::uint32_t& random, std::int32_t column, std::int32_t row,
                        std::uint8_t kind, FillMatch match, bool adjacent, bool use_level,
                        std::int32_t level);

}  // namespace kelvo::sim
