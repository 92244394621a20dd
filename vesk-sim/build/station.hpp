#pragma once
// The buildings a station serves, and the lookups station creation and the
// computer companies' site search need: the place a station is named after,
// the human player's company, a tile's corner heights and the anchor that
// puts a station type's entrance on a tile.

#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// A cell counts for the catchment with any of these bits in its low byte.
inline constexpr std::uint8_t CATCHMENT_CELL = 0x43;
// A building further than the radius plus this by its anchor is not examined.
inline constexpr std::int32_t CATCHMENT_COARSE_MARGIN = 11;

struct CatchmentEntry {
  std::uint32_t type = 0;
  std::int32_t anchor_x = 0;
  std::int32_t anchor_y = 0;
  std::int32_t gx = 0;
  std::int32_t gy = 0;
};

struct CatchmentHit {
  bool inside = false;
  std::int32_t distance = 0;
  bool operator==(const CatchmentHit&) const = default;
};

// Links the station to every building in its catchment. A size class or a
// building type read from a file beyond the tables gets no link.
void station_link_buildings(OpContext& ctx, std::int32_t station);
// Size class 0..2 and a type below 122; anything else is a broken invariant.
CatchmentHit station_catchment_test(const OpContext& ctx, std::int32_t x, std::int32_t y,
                                    std::uint32_t size_class, const CatchmentEntry& entry);
// The nearest town (or label, with the second industry set) to name a station
// after; -1 when none.
std::int32_t nearest_place(const OpContext& ctx, std::int32_t x, std::int32_t y);
// The first active company with a human chairman; 0 when none.
std::int32_t first_human_company(const OpContext& ctx);
// The elevation of the tile's corners k (mod 4); 0 beyond the grid.
std::array<std::int32_t, 4> tile_corner_heights(const formats::Map& map, std::array<std::uint32_t, 4> corners,
                                                std::int32_t x, std::int32_t y);
struct Anchor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Anchor&) const = default;
};
// Where to place the type so that its entrance cell lands on (x, y).
Anchor entrance_anchor(const formats::DataImage& image, std::uint32_t type, std::int32_t x, std::int32_t y);

}  // namespace kelvo::sim
