/*
 * Checks the steps from map data to drawable terrain: the look of a tile (overlays, track, ground
 * or water), the mesh built from a map and one look per tile, and the packing of look codes into
 * vertices. Small builders make just enough of a cell, pool, tile or map for each test. Expected
 * codes are spelled out bit by bit, so a changed layout fails here.
 */
#include "tools/make-game/maps.hpp"
#include "vesk-render/ground_map.hpp"
#include "vesk-render/mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo::render {
namespace {

using formats::Map;
using formats::RecordPool;

// Builds a raw cell layer with k from bit 3, piece from bit 6 and turns from bit 16; piece 1023 is
// the largest that stays clear of turns.
constexpr std::uint32_t layer_code(std::uint32_t piece, std::uint32_t k, std::uint32_t turns) {
  return piece << 6 | k << 3 | turns << 16;
}

TEST(GroundMap, OverlaysInCellOrderFourAtMost) {
  formats::TerrainCell cell;
  // The layer with k 1 gives no overlay, so piece 9 takes the second slot. k 3 and 2 become stacks
  // 2 and 1; with k 0 the piece decides, and 7 is a shore piece: stack 3, layer 7 - 5 = 2. Piece
  // 31 finds all four slots taken.
  cell.layers = {layer_code(12, 3, 1), layer_code(4, 1, 0),  layer_code(9, 2, 2),
                 layer_code(7, 0, 3),  layer_code(30, 0, 0), layer_code(31, 0, 0)};
  const auto o = tile_overlays(cell);
  EXPECT_EQ(o[0], 2u << 14 | 1u << 12 | 12u);
  EXPECT_EQ(o[1], 1u << 14 | 2u << 12 | 9u);
  EXPECT_EQ(o[2], 3u << 14 | 3u << 12 | 2u);
  EXPECT_EQ(o[3], 0u << 14 | 30u);
  formats::TerrainCell bare;
  bare.layers = {layer_code(5, 0, 0), layer_code(13, 0, 0), layer_code(4, 0, 0)};
  const auto b = tile_overlays(bare);
  EXPECT_EQ(b[0], 3u << 14 | 0u);  // the first shore piece
  EXPECT_EQ(b[1], 13u);            // just past the shore pieces
  EXPECT_EQ(b[2], 4u);             // just before them
  EXPECT_EQ(b[3], NO_LAYER);
}

// Gives the records consecutive ids from first_id, using up the ids before it, which start at 1,
// with zeroed records.
RecordPool track_pool(std::vector<core::ByteVec> records, std::uint64_t first_id = 1) {
  RecordPool pool = RecordPool::empty(first_id + records.size() + 1, 36, 16, false);
  for (std::uint64_t n = 0; n < first_id - 1; ++n) (void)formats::pool_alloc(pool, core::ByteVec(36, 0));
  for (auto& r : records) (void)formats::pool_alloc(pool, std::move(r));
  return pool;
}

core::ByteVec tile_with_track(std::uint16_t id) {
  core::ByteVec tile(10, 0);
  core::put_le<std::uint16_t>(tile, 7, id);
  return tile;
}

TEST(GroundMap, TrackPieces) {
  core::ByteVec single(36, 0), second(36, 0), unknown(36, 0), shorter{17};
  single[0] = 17;
  second[0] = 17;
  second[35] = 1;
  unknown[0] = 3;
  RecordPool pool = track_pool({single, second, unknown, shorter, core::ByteVec{}});
  // Byte 0 picks the layer, 17 giving 1, and a 1 in byte 35 moves that to 66. An unlisted piece,
  // an empty record, id 0 and an id past the pool give no track.
  EXPECT_EQ(tile_track_layer(tile_with_track(1), pool), 1);
  EXPECT_EQ(tile_track_layer(tile_with_track(2), pool), 66);
  EXPECT_EQ(tile_track_layer(tile_with_track(3), pool), std::nullopt);
  EXPECT_EQ(tile_track_layer(tile_with_track(4), pool), 1);  // too short for byte 35
  EXPECT_EQ(tile_track_layer(tile_with_track(5), pool), std::nullopt);
  EXPECT_EQ(tile_track_layer(tile_with_track(0), pool), std::nullopt);
  EXPECT_EQ(tile_track_layer(tile_with_track(99), pool), std::nullopt);

  // Both id bytes count: id 300 is not id 44.
  core::ByteVec far(36, 0);
  far[0] = 68;
  // 300 is 0x012C, whose low byte is 44; the pool holds a zeroed record at that id.
  RecordPool big = track_pool({far}, 300);
  EXPECT_EQ(tile_track_layer(tile_with_track(300), big), 22);
  EXPECT_EQ(tile_track_layer(tile_with_track(44), big), std::nullopt);
  EXPECT_EQ(track_piece_layer(204), 27);
  EXPECT_EQ(track_piece_layer(0), std::nullopt);
}

TEST(GroundMap, GroundOrWaterLooks) {
  struct Case {
    std::uint16_t g;
    std::size_t layers;
    std::optional<std::uint16_t> ground, water;
    std::uint8_t turns;
  };
  const std::uint16_t code = 0x30;  // turns 3
  // From 221 on a value is water counted from 0 (236 - 221 = 15) and takes no turns. Ground is
  // held to the last layer, 200 becoming 49 of 50, and an empty array gives 0.
  for (const Case& c : {Case{220, 225, 220, {}, 3}, Case{221, 225, {}, 0, 0}, Case{236, 225, {}, 15, 0},
                        Case{200, 50, 49, {}, 3}, Case{7, 0, 0, {}, 3}}) {
    TileLook look;
    set_ground_look(look, c.g, code, c.layers);
    EXPECT_EQ(look.ground, c.ground) << c.g;
    EXPECT_EQ(look.water, c.water) << c.g;
    EXPECT_EQ(look.turns, c.turns) << c.g;
  }
}

// Needs (w + 1) * (h + 1) elevations, one per tile corner; negative ones wrap when stored
// unsigned.
Map tiny_map(std::uint64_t w, std::uint64_t h, std::vector<std::int16_t> elevations) {
  Map map;
  map.width = w;
  map.height = h;
  map.version = formats::MAP_VERSION_9032;
  map.tiles.assign(w * h * 10, 0);
  for (std::int16_t e : elevations) map.elevations.push_back(static_cast<std::uint16_t>(e));
  return map;
}

TEST(TerrainMesh, OneTileWithOneSidedNormals) {
  Map map = tiny_map(1, 1, {0, 40, 0, 40});
  TileLook look;
  look.ground = 5;
  look.track = 66;
  look.turns = 2;
  look.overlays[0] = 7;
  TerrainMesh mesh = TerrainMesh::build(map, HEIGHT_SCALE, std::vector<TileLook>{look});
  ASSERT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(*mesh.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
  const VsIn& v = mesh.vertices[1];
  EXPECT_EQ(vertex_position(mesh, 1), (std::array<float, 3>{1, 40 * HEIGHT_SCALE, 0}));
  // The map ends at this corner, so its slope comes from the single step to corner 0: a rise of dx
  // over one tile.
  const float dx = 40 * HEIGHT_SCALE, len = std::sqrt(dx * dx + 1);
  EXPECT_FLOAT_EQ(v.normal[0], -dx / len);
  EXPECT_FLOAT_EQ(v.normal[1], 1 / len);
  EXPECT_FLOAT_EQ(v.normal[2], 0);
  EXPECT_EQ(unpack_codes(v.layers), (std::array<std::uint32_t, 4>{5, NO_LAYER, 66, 2}));
  EXPECT_EQ(unpack_codes(v.overlays), (std::array<std::uint32_t, 4>{7, NO_LAYER, NO_LAYER, NO_LAYER}));
  EXPECT_FLOAT_EQ(mesh.max_height, 40 * HEIGHT_SCALE);
}

TEST(TerrainMesh, FlatAndSunkenMaps) {
  for (std::int16_t e : {std::int16_t{0}, std::int16_t{-300}}) {
    Map map = tiny_map(2, 2, std::vector<std::int16_t>(9, e));
    TerrainMesh mesh = TerrainMesh::build(map, HEIGHT_SCALE, std::vector<TileLook>(4));
    // Tiles share no vertices: 4 tiles make 16, though the map has 9 corners. The greatest height
    // stays 0 when all ground lies below it.
    EXPECT_EQ(mesh.vertices.size(), 16u);
    EXPECT_EQ(mesh.indices->size(), 24u);
    EXPECT_EQ(mesh.max_height, 0.0f);
    for (const VsIn& v : mesh.vertices.flat()) {
      EXPECT_EQ(v.normal, (std::array<float, 3>{0, 1, 0}));
      EXPECT_EQ(v.height, float(e) * HEIGHT_SCALE);  // read as signed
    }
  }
}

// The widest codes the looks are made with fit a packed vertex and come
// back as they were; a code that would not fit stops rather than showing
// another layer.
TEST(TerrainMesh, LookCodesPackInSixteenBits) {
  TileLook last_water;
  set_ground_look(last_water, 0xFFFF, 0, 221);
  formats::TerrainCell widest;
  widest.layers = {layer_code(1023, 3, 3), layer_code(1023, 2, 3), layer_code(12, 0, 3),
                   layer_code(1023, 0, 3)};
  const std::vector<std::array<std::uint32_t, 4>> cases = {
      {NO_LAYER, *last_water.water, NO_LAYER, 3},
      tile_overlays(widest),
      {NO_LAYER, NO_LAYER, NO_LAYER, NO_LAYER},
      {0xFFFE, 0, 0xFFFE, 0},
  };
  for (const auto& codes : cases) EXPECT_EQ(unpack_codes(pack_codes(codes)), codes);
  // The first is stack 2, turns 3, layer 1023: 0x8000 + 0x3000 + 0x3FF. Piece 12 is the last shore
  // piece, layer 7.
  EXPECT_EQ(tile_overlays(widest), (std::array<std::uint32_t, 4>{0xB3FF, 0x73FF, 0xF007, 0x33FF}));
  // Refused although it has just sixteen bits, so the highest layer code that packs is 0xFFFE.
  EXPECT_DEATH(pack_codes({0xFFFF, 0, 0, 0}), "a look code fits in 16 bits");
  EXPECT_DEATH(pack_codes({0, 0, 0, 0x10000}), "a look code fits in 16 bits");
}

TEST(TerrainGrid, SameMapSameGrid) {
  const Map map = mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9020));
  EXPECT_EQ(terrain_grid_for_map(map), terrain_grid_for_map(map));
}

}  // namespace
}  // namespace kelvo::render
