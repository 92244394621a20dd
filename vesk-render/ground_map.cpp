#include "vesk-render/ground_map.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"

#include <algorithm>
#include <utility>

namespace kelvo::render {

namespace {

using core::Bytes;

// Connection code (Track byte 0) to the layer of its piece in "tracks.imb".
constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 50> TRACK_PIECES{{
    {1, 0},    {2, 9},    {4, 52},   {8, 57},   {9, 2},    {16, 39},  {17, 1},   {18, 41},  {19, 43},
    {21, 63},  {25, 4},   {32, 44},  {33, 3},   {34, 10},  {35, 11},  {36, 53},  {38, 12},  {42, 38},
    {49, 5},   {50, 45},  {51, 7},   {64, 21},  {66, 23},  {68, 22},  {69, 19},  {70, 25},  {72, 24},
    {76, 26},  {81, 37},  {84, 50},  {85, 6},   {98, 46},  {100, 55}, {102, 28}, {128, 29}, {132, 54},
    {136, 30}, {137, 32}, {138, 51}, {140, 58}, {144, 40}, {145, 42}, {152, 59}, {153, 8},  {162, 64},
    {168, 20}, {170, 13}, {196, 56}, {200, 31}, {204, 27},
}};
// Pieces of the second track sheet follow the padded first one.
constexpr std::uint16_t SECOND_SHEET_OFFSET = 65;
// Ground overlays whose piece lies in this window are shore pieces.
constexpr std::uint32_t SHORE_FIRST = 5;
constexpr std::uint32_t SHORE_PIECES = 8;

constexpr std::uint32_t overlay_code(OverlayStack stack, std::uint32_t turns, std::uint32_t layer) {
  return static_cast<std::uint32_t>(stack) << 14 | turns << 12 | (layer & 0xFFF);
}

bool is_water(const formats::TerrainTables& t, std::uint16_t code) {
  return code <= formats::TERRAIN_MAX_WORD && t.class_of[code >> 6] == formats::WATER_CLASS;
}

}  // namespace

formats::TerrainGrid terrain_grid_for_map(const formats::Map& map) {
  std::uint32_t seed = TERRAIN_SEED;
  formats::TerrainGrid grid = map.version > formats::MAP_VERSION_9020
                                  ? formats::ground_grid_new(map.width, map.height, map)
                                  : formats::terrain_grid_from_map(map.width, map.height, map, seed);
  grid.rebuild_all(seed);
  return grid;
}

std::optional<std::uint16_t> track_piece_layer(std::uint8_t code) {
  for (auto [c, layer] : TRACK_PIECES)
    if (c == code) return layer;
  return std::nullopt;
}

std::optional<std::uint16_t> tile_track_layer(Bytes tile, const formats::RecordPool& tracks) {
  // The id takes both bytes: maps with more than 255 Track records use them.
  const std::uint16_t id = formats::get(tile, formats::tile_field::TRACK);
  const formats::PoolRecord* rec = tracks.get(id);
  if (rec == nullptr || rec->bytes.empty()) return std::nullopt;
  auto layer = track_piece_layer(formats::get(rec->bytes, formats::track_record::CONNECTION));
  if (!layer) return std::nullopt;
  if (rec->bytes.size() >= formats::track_record::SHEET_FLAGS.end() &&
      (formats::get(rec->bytes, formats::track_record::SHEET_FLAGS) & formats::track_record::SECOND_SHEET) !=
          0)
    *layer = static_cast<std::uint16_t>(*layer + SECOND_SHEET_OFFSET);
  return layer;
}

std::array<std::uint32_t, 4> tile_overlays(const formats::TerrainCell& cell) {
  std::array<std::uint32_t, 4> slots{NO_LAYER, NO_LAYER, NO_LAYER, NO_LAYER};
  std::size_t used = 0;
  for (std::uint32_t code : cell.layers) {
    if (used == slots.size()) break;
    const std::uint32_t v = code & 0xFFFF, k = (v >> 3) & 7, turns = (code >> 16) & 3, piece = v >> 6;
    std::uint32_t out = 0;
    if (k == 3) {
      out = overlay_code(OverlayStack::Road, turns, piece);
    } else if (k == 2) {
      out = overlay_code(OverlayStack::River, turns, piece);
    } else if (k == 0) {
      const bool shore = piece >= SHORE_FIRST && piece - SHORE_FIRST < SHORE_PIECES;
      out = shore ? overlay_code(OverlayStack::Shore, turns, piece - SHORE_FIRST)
                  : overlay_code(OverlayStack::Ground, turns, piece);
    } else {
      continue;  // other layers (territory borders) are not drawn on the ground
    }
    slots[used++] = out;
  }
  return slots;
}

GroundMap build_ground_map(const formats::Map& map, const formats::RecordPool& tracks,
                           const formats::TerrainGrid& grid, std::size_t ground_layers) {
  const formats::TerrainTables& t = formats::terrain_tables();
  const std::size_t count = map.width * map.height;
  core::check_invariant(grid.cells().size() == count && map.tile_count() == count,
                        "the terrain grid and the tiles hold one entry per tile");
  GroundMap out;
  out.water.resize(count);
  out.looks.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const formats::TerrainCell& cell = grid.cells()[i];
    out.water[i] = is_water(t, cell.word) ? 1 : 0;
    TileLook& look = out.looks[i];
    look.track = tile_track_layer(map.tile(i), tracks);
    look.overlays = tile_overlays(cell);
    const std::uint16_t g = cell.word <= formats::TERRAIN_MAX_WORD ? t.layer[cell.word >> 6] : 0;
    set_ground_look(look, g, cell.word, ground_layers);
  }
  return out;
}

void set_ground_look(TileLook& look, std::uint16_t g, std::uint16_t code, std::size_t ground_layers) {
  if (g <= LAST_GROUND_LOOK) {
    look.ground =
        ground_layers == 0 ? 0 : static_cast<std::uint16_t>(std::min<std::size_t>(g, ground_layers - 1));
    look.water.reset();
    look.turns = static_cast<std::uint8_t>((code >> 4) & 3);
  } else {
    look.ground.reset();
    look.water = static_cast<std::uint16_t>(g - (LAST_GROUND_LOOK + 1));
    look.turns = 0;
  }
}

}  // namespace kelvo::render
