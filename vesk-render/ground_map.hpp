#pragma once
// What each tile of the map view shows: a ground layer or a water look, up
// to four overlays (river, road, shore, ground transitions), a track piece
// and the ground's quarter turns.

#include "vesk-formats/map.hpp"
#include "vesk-formats/pool.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-render/bands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvo::render {

inline constexpr std::uint32_t NO_LAYER = 0xFFFFFFFF;
// Every grid built for display starts its random state here, so a map
// always looks the same.
inline constexpr std::uint32_t TERRAIN_SEED = 0x5645534B;
// Ground looks above this are water looks (look - 221).
inline constexpr std::uint16_t LAST_GROUND_LOOK = 220;

enum class OverlayStack : std::uint32_t { Ground = 0, River = 1, Road = 2, Shore = 3 };

// Inclusive column and row bounds of a set of tiles.
struct TileBox {
  std::uint64_t col0 = 0;
  std::uint64_t row0 = 0;
  std::uint64_t col1 = 0;
  std::uint64_t row1 = 0;
  bool operator==(const TileBox&) const = default;
};
// Grows `box` to cover `more`; an empty box becomes `more`.
void tile_box_take_in(std::optional<TileBox>& box, const TileBox& more);

struct TileLook {
  std::optional<std::uint16_t> ground;
  std::optional<std::uint16_t> water;
  std::optional<std::uint16_t> track;
  std::array<std::uint32_t, 4> overlays{NO_LAYER, NO_LAYER, NO_LAYER, NO_LAYER};  // first on top
  std::uint8_t turns = 0;
  bool operator==(const TileLook&) const = default;
};

// Rows of tiles per band of a scene's per-tile arrays: a band copies in
// well under a millisecond, and a change of a few tiles touches one or two.
std::uint64_t rows_per_band(std::uint64_t width);

struct GroundMap {
  Bands<std::uint8_t> water;  // one per tile, 1 = water, in bands as the looks
  Bands<TileLook> looks;      // row-major, one per tile, in bands of rows_per_band
  // What redoing a part of the map needs of the whole: the cells before each
  // row (and, last, in all) whose kind takes a random draw, and the layer
  // each Track record draws (NO_LAYER for none), by id.
  std::vector<std::uint32_t> draws_before_row;
  std::vector<std::uint32_t> track_layers;
};

formats::TerrainGrid terrain_grid_for_map(const formats::Map& map);

// The track layer of a connection code, none for a code without a piece.
std::optional<std::uint16_t> track_piece_layer(std::uint8_t code);
// The layer of "tracks.imb"/"trackd.imb" a tile's Track record draws.
std::optional<std::uint16_t> tile_track_layer(core::Bytes tile, const formats::RecordPool& tracks);
// The layer each Track record of the pool draws, by id, NO_LAYER for none.
std::vector<std::uint32_t> track_layers_by_id(const formats::RecordPool& tracks);
std::array<std::uint32_t, 4> tile_overlays(const formats::TerrainCell& cell);
// Ground layer (clamped to the layers there are) or water look of ground
// look g, for a cell whose code is `code`.
void set_ground_look(TileLook& look, std::uint16_t g, std::uint16_t code, std::size_t ground_layers);

// The look of a tile from its cell of the terrain grid.
TileLook tile_look(const formats::TerrainCell& cell, core::Bytes tile, const formats::RecordPool& tracks,
                   std::size_t ground_layers);
// Whether the ground pass takes a random draw for a cell whose kind word is
// `word`: its kind is not one of its class's own.
bool ground_draws_for(std::uint16_t word);

GroundMap build_ground_map(const formats::Map& map, const formats::RecordPool& tracks,
                           const formats::TerrainGrid& grid, std::size_t ground_layers);

// The ground of `map` made from `previous` (the ground of the map before a
// change, whose tiles were `before`) by redoing only the tiles near `changed` (inclusive), the tiles
// whose road joins reach them, and the tiles of Track records whose piece
// changed. Answers none where that cannot give what a whole build would:
// when a changed row's count of random draws differs, which moves every
// draw after it, or for maps whose grid is rolled afresh from every tile.
// `redone`, when given, gets the box of tiles whose look or water changed.
// `told`, when given, is where every change lies: the tiles outside it keep
// their bytes and the Track records they name, so only its tiles' records
// are looked at.
std::optional<GroundMap> update_ground_map(const GroundMap& previous, const Bands<std::uint8_t>& before,
                                           const formats::Map& map, const formats::RecordPool& tracks,
                                           const std::optional<TileBox>& changed, std::size_t ground_layers,
                                           std::optional<TileBox>* redone,
                                           const std::optional<TileBox>& told = std::nullopt);

}  // namespace kelvo::render
