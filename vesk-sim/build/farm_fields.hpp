#pragma once
// Farm fields: the field overlays and field terrain that some buildings lay
// on the tiles under their field cells, the saved tiles that give the land
// back when the building goes, the terrain refresh around changed fields,
// and the two whole-map flag grids the town code and the flood read (field
// flags and territory borders). Everything works on the state's map on the
// main thread.

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>

namespace kelvo::sim {

// A byte grid over a rectangle of the map (the town area scan): cells with
// the value 1 count as town.
struct TownMask {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bytes cells;  // width * height bytes, row by row
  // The byte at a map tile; 0 outside the rectangle or past the bytes.
  std::uint8_t at(std::int64_t col, std::int64_t row) const;
};

// What the field code reads and writes besides the tiles; the state's
// pending rectangle is only ever grown.
struct FieldState {
  MutBytes flags;  // one byte per map tile, 1 where a field lies
  TownMask town;
};

// Highest overlay kind a field rule may lay.
inline constexpr std::uint8_t OVERLAY_KIND_MAX = 13;

// Lays the fields of a building of type `type` (kind byte `kind`) whose
// centre tile is (gx, gy): every field cell's tile is saved onto the chain
// that starts at `head`, then gets its kind's overlay or terrain variant.
// Answers the new chain head.
std::uint16_t building_fields_apply(SimState& state, FieldState& fields, const formats::DataImage& image,
                                    std::uint32_t& random, std::uint32_t type, std::uint8_t kind,
                                    std::int32_t gx, std::int32_t gy, std::uint16_t head);

// Saves tile (x + dx, y + dy) in front of the chain `head` and answers the
// new head; a tile off the map is saved with zero bits. A pool that cannot
// grow saves nothing and answers `head`.
std::uint16_t saved_tile_push(formats::Map& map, std::uint16_t head, std::int32_t x, std::int32_t y,
                              std::int32_t dx, std::int32_t dy);

// Gives the tile a terrain kind of class `cls` when its kind is not one of
// that class's variants there, and clears bits 4 and 5 of its terrain value.
void tile_variant_reroll(formats::Map& map, std::optional<TileRect>& pending, std::uint32_t& random,
                         std::int32_t x, std::int32_t y, int cls);

// Lays overlay kind `overlay` on a land tile without a road, when the
// kind's chance lets it; the tiles around are re-marked in every case.
void tile_overlay_set(formats::Map& map, std::uint32_t& random, std::int32_t x, std::int32_t y,
                      std::uint8_t overlay);

// Recomputes the terrain of [x, x + width - 1] x [y, y + height - 1] from
// the fields, rivers, roads, town and territory borders around it, and the
// field flags with it. `border` (one byte per map tile) stands in for the
// territory-edge pass when given.
void fields_terrain_refresh(SimState& state, FieldState& fields, std::uint32_t& random, std::int32_t x,
                            std::int32_t y, std::int32_t width, std::int32_t height,
                            std::optional<Bytes> border = std::nullopt);

// One byte per map tile, 1 where the terrain rebuilt around the town mask
// lays a field. The tiles are not changed.
ByteVec field_flags_compute(const formats::Map& map, const TownMask& town, std::uint32_t seed);

// One byte per map tile, 1 where a territory border is drawn. The tiles are
// not changed.
ByteVec flood_terrain_pass(const formats::Map& map);

// Every tile's territory byte, row by row.
ByteVec tile_territories(const formats::Map& map);

}  // namespace kelvo::sim
