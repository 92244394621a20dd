#pragma once
// Building types' footprints: their extents and centre cell, where a building
// of a type covers the map, the marks and levelled ground under it, and
// whether a type fits at a position.

#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Footprint cell bits.
inline constexpr std::uint16_t CELL_SOLID = 0x0003;
inline constexpr std::uint16_t CELL_ENTRANCE = 0x0010;
inline constexpr std::uint16_t CELL_ANCHOR = 0x0020;
inline constexpr std::uint16_t CELL_FIELD = 0x0040;  // a farm field lies under it
inline constexpr std::uint16_t CELL_LEVELLED = 0x00C1;
inline constexpr std::uint16_t CELL_MARKED = 0x00C3;
inline constexpr std::uint16_t CELL_COVERED = 0x03C3;
inline constexpr std::uint16_t CELL_ON_LAND = 0x02C1;
inline constexpr std::uint16_t CELL_ON_WATER = 0x0102;
inline constexpr std::uint8_t PLACEMENT_FITS = 0;
inline constexpr std::uint8_t PLACEMENT_REFUSED = 2;

struct FootprintBounds {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t centre_column = 0;
  std::int32_t centre_row = 0;
  bool operator==(const FootprintBounds&) const = default;
};

struct FootprintGeometry {
  std::array<std::int16_t, 4> corner_x{};  // per direction 0..3; -1 without a solid cell
  std::array<std::int16_t, 4> corner_y{};
  std::array<std::int16_t, 4> covered{};  // min x, min y, max x, max y
  std::int16_t anchor_x = 0;
  std::int16_t anchor_y = 0;
  std::int16_t centre_x = 0;
  std::int16_t centre_y = 0;
  std::int16_t centre_cell_x = 0;
  std::int16_t centre_cell_y = 0;
  bool operator==(const FootprintGeometry&) const = default;
};

// Types must be below 122; the rows are read from the data image.
std::uint8_t building_type_kind(const formats::DataImage& image, std::uint32_t type);
std::uint16_t building_type_footprint_cell(const formats::DataImage& image, std::uint32_t type,
                                           std::uint32_t r, std::uint32_t c);
// A type's 10 x 10 footprint cells read at once: site tests walk them for
// every candidate tile, and one checked read beats a hundred.
struct FootprintCells {
  std::array<std::uint16_t, 100> cells{};
  std::uint16_t at(std::uint32_t r, std::uint32_t c) const { return cells[r * 10 + c]; }
};
FootprintCells building_type_footprint(const formats::DataImage& image, std::uint32_t type);
FootprintBounds building_type_bounds(const formats::DataImage& image, std::uint32_t type);
// Calls f(r, c, cell) for every footprint cell sharing a bit with mask, rows
// outer, until f answers false.
template <typename F>
void footprint_each_cell(const formats::DataImage& image, std::uint32_t type, std::uint16_t mask, F f) {
  const FootprintCells cells = building_type_footprint(image, type);
  for (std::uint32_t r = 0; r < 10; ++r)
    for (std::uint32_t c = 0; c < 10; ++c)
      if (const std::uint16_t cell = cells.at(r, c); (cell & mask) != 0)
        if (!f(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c), cell)) return;
}
bool footprint_any_cell(const formats::DataImage& image, std::uint32_t type, std::uint16_t mask);
FootprintGeometry footprint_geometry(const formats::DataImage& image, std::uint32_t type, std::int32_t x,
                                     std::int32_t y, std::int32_t map_width, std::int32_t map_height);
// Writes the geometry into the building's Industry record.
void footprint_geometry_store(MutBytes record, const FootprintGeometry& g);
// Marks the covered tiles on the map with the building (kind 3).
void footprint_marks_add(formats::Map& map, const formats::DataImage& image, std::uint32_t type,
                         std::int32_t building, std::int32_t gx, std::int32_t gy);
// Evens out the corners under the building's levelled cells.
void footprint_level_ground(formats::Map& map, const formats::DataImage& image, std::uint32_t type,
                            std::int32_t gx, std::int32_t gy);
// building_placement_check (declared with the command executor) answers
// PLACEMENT_FITS or PLACEMENT_REFUSED for (x, y, type, company); company 0
// is no company. Reads only.

}  // namespace kelvo::sim
