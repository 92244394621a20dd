#pragma once
// Terrain tables (every terrain kind with its class and texture layer) and
// the terrain grid: the per-tile ground cells from which the map view draws
// the ground, with river, road and ground transition layers.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/map.hpp"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelvo::formats {

inline constexpr int TERRAIN_CLASSES = 19;
inline constexpr int TERRAIN_KINDS = 613;
inline constexpr int TERRAIN_LAYERS = 225;
// Kind words above this hold a kind beyond the tables: class 0, no layer.
inline constexpr std::uint16_t TERRAIN_MAX_WORD = 39231;
inline constexpr int WATER_CLASS = 18;

struct TerrainClassRecord {
  std::int32_t first_base = 0;
  std::int32_t first_alternate = 0;
  std::int32_t first_third = 0;
  std::int32_t first_fourth = 0;
  std::int32_t end = 0;  // one past the last own kind
};

struct TerrainTables {
  std::array<TerrainClassRecord, TERRAIN_CLASSES> classes{};
  // First pair kind of class i toward class j, 0 where there is none.
  std::array<std::array<std::int32_t, TERRAIN_CLASSES>, TERRAIN_CLASSES> pair_start{};
  std::array<std::uint16_t, TERRAIN_KINDS> layer{};
  std::array<std::uint16_t, TERRAIN_CLASSES> base_layer{};
  std::array<std::uint8_t, TERRAIN_KINDS> class_of{};

  // Class of a kind word (0 above TERRAIN_MAX_WORD).
  int word_class(std::uint16_t word) const { return word > TERRAIN_MAX_WORD ? 0 : class_of[word >> 6]; }
  // Whether a kind lies among its class's own kinds.
  bool is_own(int cls, int kind) const { return kind >= classes[cls].first_base && kind < classes[cls].end; }
};

// The shared tables, built on the first call.
const TerrainTables& terrain_tables();
TerrainTables terrain_tables_build();

// Class of a terrain kind as numbered in version 9020 files.
int terrain_class(int kind_9020);

// Inclusive range of kinds a tile of class `cls` at column a, row b is drawn from.
std::pair<int, int> terrain_variant(int cls, std::int32_t a, std::int32_t b);

struct MaskPiece {
  int piece = 0;  // 0 corner, 1 one side, 2 two sides, 3 three sides, 4 all round
  int turn = 0;
  bool operator==(const MaskPiece&) const = default;
};
// Piece and turn of the first run of the 8-neighbour mask (bit 0 north,
// clockwise); removes that run from the mask.
MaskPiece neighbour_mask_variant(std::uint8_t& mask);

// The simulation's range generator (range_rng.hpp) as the terrain uses it:
// one 15-bit draw, and a range of at most 32768 values.
std::uint32_t terrain_rng_draw(std::uint32_t& state);
int terrain_rng_range(std::uint32_t& state, int lo, int hi);

// Layer entry: bits 0-2 slot, 3-5 flags, 6-15 layer, 16-17 turn.
inline constexpr std::uint32_t layer_entry(std::uint32_t layer, std::uint32_t slot_and_flags,
                                           std::uint32_t turn) {
  return layer << 6 | slot_and_flags | turn << 16;
}
inline constexpr std::uint32_t SLOT_GROUND = 0;
inline constexpr std::uint32_t SLOT_RIVER = 2 | 16;
inline constexpr std::uint32_t SLOT_ROAD = 3 | 8 | 16;

inline constexpr std::uint8_t TILE_ROAD = 0x20;  // tile byte 3; a flood clears it
// Tile byte 6: the cell carries layers (a shore mark after a flood).
inline constexpr std::uint8_t TILE_LAYERED = 0x80;
// Tile byte 2: the kind lies outside its class's variants, or the cell is layered.
inline constexpr std::uint8_t TILE_OFF_VARIANT = 0x40;

struct TerrainCell {
  std::vector<std::uint32_t> layers;  // in descending slot order
  std::uint16_t word = 0;             // kind word
  std::uint8_t byte2 = 0;             // bit 6: decoration flag
  std::uint8_t byte3 = 0;             // bit 5: road
  std::uint8_t byte6 = 0;             // bit 7: layer flag
  bool operator==(const TerrainCell&) const = default;
};

// The cells of a rectangle of a map (the whole map unless made as a
// window): cells are addressed by their place on the map, the map's edges
// stay its edges, and a neighbour on the map but outside the rectangle
// reads as a blank cell.
class TerrainGrid {
 public:
  TerrainGrid() = default;
  TerrainGrid(std::uint64_t width, std::uint64_t height);
  // The `width` x `height` cells from (col0, row0) of a map of
  // `map_width` x `map_height` tiles.
  static TerrainGrid window(std::uint64_t map_width, std::uint64_t map_height, std::uint64_t col0,
                            std::uint64_t row0, std::uint64_t width, std::uint64_t height);

  // The rectangle's size and first column and row.
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  std::uint64_t first_col() const { return col0_; }
  std::uint64_t first_row() const { return row0_; }
  const std::vector<TerrainCell>& cells() const { return cells_; }
  const TerrainCell& cell(std::int64_t col, std::int64_t row) const;
  TerrainCell& cell(std::int64_t col, std::int64_t row);

  void rebuild_all(std::uint32_t& rng);
  void rebuild_rect(std::int64_t col, std::int64_t row, std::int64_t w, std::int64_t h, std::uint32_t& rng);
  void rebuild_rivers();
  void rebuild_roads();
  bool clear_slot(std::int64_t col, std::int64_t row, std::uint32_t slot, bool all, std::uint32_t& rng);
  void refresh_cell(std::int64_t col, std::int64_t row);
  std::uint16_t reroll_variant(std::int64_t col, std::int64_t row, std::uint32_t& rng);
  int cell_class(std::int64_t col, std::int64_t row) const;
  void insert_layer(std::int64_t col, std::int64_t row, std::uint32_t entry);

  bool operator==(const TerrainGrid&) const = default;

 private:
  bool inside(std::int64_t col, std::int64_t row) const;
  // Whether the rectangle holds the place: one left of or above it wraps
  // past its size.
  bool held(std::int64_t col, std::int64_t row) const {
    return static_cast<std::uint64_t>(col) - col0_ < width_ &&
           static_cast<std::uint64_t>(row) - row0_ < height_;
  }
  // A neighbour on the map: its cell, or a blank one outside the rectangle.
  const TerrainCell& seen(std::int64_t col, std::int64_t row) const {
    static constexpr TerrainCell blank{};
    const std::uint64_t x = static_cast<std::uint64_t>(col) - col0_,
                        y = static_cast<std::uint64_t>(row) - row0_;
    return x < width_ && y < height_ ? cells_[y * width_ + x] : blank;
  }
  void keep_own(TerrainCell& c, std::uint32_t& rng) const;
  void transition_cell(std::int64_t col, std::int64_t row, std::uint32_t& rng);
  void road_cell(std::int64_t col, std::int64_t row);
  void river_cell(std::int64_t col, std::int64_t row);

  std::uint64_t width_ = 0;
  std::uint64_t height_ = 0;
  std::uint64_t col0_ = 0;
  std::uint64_t row0_ = 0;
  std::uint64_t map_width_ = 0;
  std::uint64_t map_height_ = 0;
  std::vector<TerrainCell> cells_;
};

// A grid whose cells copy the tiles (10 bytes each, row-major) unchanged:
// the layout of version 9032 maps.
TerrainGrid ground_grid_new(std::uint64_t width, std::uint64_t height, Bytes tiles);
// The window (col0, row0, width, height) of the map whose tiles are `tiles`
// (the whole map's, row-major), its cells copying those tiles unchanged.
TerrainGrid ground_grid_window(std::uint64_t map_width, std::uint64_t map_height, std::uint64_t col0,
                               std::uint64_t row0, std::uint64_t width, std::uint64_t height, Bytes tiles);
// A grid from version 9020 tiles, whose kinds are renumbered into classes
// and given fresh variants.
TerrainGrid terrain_grid_from_map(std::uint64_t width, std::uint64_t height, Bytes tiles, std::uint32_t& rng);

// Writes every cell's terrain word (tile bytes 0 to 3) and terrain byte
// (tile byte 6) back into the tiles, for the tiles the grid covers.
void terrain_grid_store(const TerrainGrid& grid, MutBytes tiles);

// Lays the territory borders into the cells of the rectangle (inclusive,
// clamped to the grid): a land cell gets border pieces toward each higher
// neighbouring territory that shows its border, lowest first. Old border
// layers are removed first. `territories` holds one byte per cell. A
// territory record too short to say whether it shows its border shows none.
void territory_border_pass(TerrainGrid& grid, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                           std::int64_t y1, Bytes territories, const RecordPool& territory_pool);
// The same for the version conversion, where such a record is a broken invariant.
void territory_border_pass_b(TerrainGrid& grid, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                             std::int64_t y1, Bytes territories, const RecordPool& territory_pool);

// The same from a map's tiles.
TerrainGrid ground_grid_new(std::uint64_t width, std::uint64_t height, const Map& map);
TerrainGrid terrain_grid_from_map(std::uint64_t width, std::uint64_t height, const Map& map,
                                  std::uint32_t& rng);

}  // namespace kelvo::formats
