#pragma once
// What each tile of the map view shows: a ground layer or a water look, up
// to four overlays (river, road, shore, ground transitions), a track piece
// and the ground's quarter turns.

#include "vesk-formats/map.hpp"
#include "vesk-formats/pool.hpp"
#include "vesk-formats/terrain.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::render {

inline constexpr std::uint32_t NO_LAYER = 0xFFFFFFFF;
// Every grid built for display starts its random state here, so a map
// always looks the same.
inline constexpr std::uint32_t TERRAIN_SEED = 0x5645534B;
// Ground looks above this are water looks (look - 221).
inline constexpr std::uint16_t LAST_GROUND_LOOK = 220;

enum class OverlayStack : std::uint32_t { Ground = 0, River = 1, Road = 2, Shore = 3 };

struct TileLook {
  std::optional<std::uint16_t> ground;
  std::optional<std::uint16_t> water;
  std::optional<std::uint16_t> track;
  std::array<std::uint32_t, 4> overlays{NO_LAYER, NO_LAYER, NO_LAYER, NO_LAYER};  // first on top
  std::uint8_t turns = 0;
  bool operator==(const TileLook&) const = default;
};

struct GroundMap {
  std::vector<std::uint8_t> water;  // one per tile, 1 = water
  std::vector<TileLook> looks;      // row-major, one per tile
};

formats::TerrainGrid terrain_grid_for_map(const formats::Map& map);

// The track layer of a connection code, none for a code without a piece.
std::optional<std::uint16_t> track_piece_layer(std::uint8_t code);
// The layer of "tracks.imb"/"trackd.imb" a tile's Track record draws.
std::optional<std::uint16_t> tile_track_layer(core::Bytes tile, const formats::RecordPool& tracks);
std::array<std::uint32_t, 4> tile_overlays(const formats::TerrainCell& cell);
// Ground layer (clamped to the layers there are) or water look of ground
// look g, for a cell whose code is `code`.
void set_ground_look(TileLook& look, std::uint16_t g, std::uint16_t code, std::size_t ground_layers);

GroundMap build_ground_map(const formats::Map& map, const formats::RecordPool& tracks,
                           const formats::TerrainGrid& grid, std::size_t ground_layers);

}  // namespace kelvo::render
