/*
 * Runs the editor's height brush, terrain painting, fill, tree and river tools on small worlds
 * built in memory and checks their exact results. A test shapes the ground through corner heights
 * and tile words, calls a tool on the world's state, then reads back heights, classes, flags and
 * the returned rectangle. The painting, fill and tree tools also take a generator state that the
 * test owns, so several tests count how far it advanced as part of the result.
 */
#include "sim_small_map.hpp"
#include "vesk-core/range_rng.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace kelvo::sim {
namespace {

using test::class_at;
using test::class_word;
using test::corner_of;
using test::set_corner;
using test::small_world;
using test::tile_of;
namespace tile = formats::tile_field;

constexpr int DESERT = 1, WASTELAND = 2, BEACH = 0;

// How many generator steps lead from `from` to `to` (at most `limit`).
int steps_between(std::uint32_t from, std::uint32_t to, int limit = 10000) {
  // Compares before stepping, so equal states give 0 and `limit` itself is still tried. `from` is
  // a copy, and the caller's generator does not move.
  for (int n = 0; n <= limit; ++n, core::range_rng_step(from))
    if (from == to) return n;
  return -1;
}

// Replaces only the tile's class word. The corner heights stay, so a lake made this way is as high
// as the land around it.
void make_water(World& w, std::int32_t x, std::int32_t y) {
  put(tile_of(w, x, y), tile::KIND, class_word(formats::WATER_CLASS, x, y));
}

// The expected steps fit (strength × (radius - distance) + radius / 2) / radius, cut towards zero.
// With radius 5, strength 2 at distance 1 gives (8 + 2) / 5 = 2, while strength -2 at distance 0
// gives (-10 + 2) / 5 = -1. Lowering is therefore weaker than raising.
TEST(HeightBrush, RaiseLowerStepsFallOffWithDistanceAndRoundUpwards) {
  struct Case {
    std::int32_t strength;
    std::array<int, 6> deltas;  // at distances 0 to 5 along the row
  };
  for (const Case& c : {Case{2, {2, 2, 1, 1, 0, 0}}, Case{-2, {-1, -1, 0, 0, 0, 0}}}) {
    World w = small_world(20, 20, 100);
    const TileRect r = editor_terrain_brush(*w.state, HeightBrushMode::RaiseLower, 10, 10, 5, c.strength);
    // The rectangle reaches one past the radius on each side: 10 - 5 - 1 = 4 and 10 + 5 + 1 = 16.
    EXPECT_EQ(r, (TileRect{4, 4, 16, 16}));
    for (int d = 0; d < 6; ++d)
      EXPECT_EQ(corner_of(w, 10 + d, 10), 100 + c.deltas[d]) << c.strength << " " << d;
  }
}

TEST(HeightBrush, LevelModesStepTowardsTheirTarget) {
  World w = small_world(20, 20, 100);
  // A step of 20 would carry 10 past zero, so the corner stops at 0. From -30 the same step falls
  // short and ends at -10.
  set_corner(w, 10, 10, 10);
  editor_terrain_brush(*w.state, HeightBrushMode::ToLevelZero, 10, 10, 5, 20);
  EXPECT_EQ(corner_of(w, 10, 10), 0);
  set_corner(w, 10, 10, -30);
  editor_terrain_brush(*w.state, HeightBrushMode::ToLevelZero, 10, 10, 5, 20);
  EXPECT_EQ(corner_of(w, 10, 10), -10);
  EXPECT_EQ(corner_of(w, 14, 10), 92);  // step 4 at distance 4, twice

  // Flatten takes its target from the corner under the cursor, here 100. At distance 1 the step is
  // (15 × 4 + 2) / 5 = 12, so 90 stops at 100 and 80 reaches only 92.
  World f = small_world(20, 20, 100);
  set_corner(f, 11, 10, 90);
  set_corner(f, 10, 11, 80);
  editor_terrain_brush(*f.state, HeightBrushMode::Flatten, 10, 10, 5, 15);
  EXPECT_EQ(corner_of(f, 11, 10), 100);
  EXPECT_EQ(corner_of(f, 10, 11), 92);
  EXPECT_EQ(corner_of(f, 10, 10), 100);
  // Off the grid the target is 0.
  editor_terrain_brush(*f.state, HeightBrushMode::Flatten, -2, 10, 5, 15);
  EXPECT_EQ(corner_of(f, 0, 10), 100 - 9);  // distance 2: step 9
}

TEST(HeightBrush, HeightsStayWithinTheRange) {
  // Heights are held between -255 and 510: 505 + 10 is cut to 510, and -250 - 20 to -255.
  World w = small_world(6, 6, 505);
  editor_terrain_brush(*w.state, HeightBrushMode::RaiseLower, 3, 3, 1, 10);
  EXPECT_EQ(corner_of(w, 3, 3), 510);
  set_corner(w, 3, 3, -250);
  editor_terrain_brush(*w.state, HeightBrushMode::RaiseLower, 3, 3, 1, -20);
  EXPECT_EQ(corner_of(w, 3, 3), -255);
}

TEST(HeightBrush, SmoothingPullsASpikeTowardsItsNeighboursAwayFromTheEdge) {
  World w = small_world(9, 9, 0);
  set_corner(w, 4, 4, 100);
  editor_terrain_brush(*w.state, HeightBrushMode::Smooth, 4, 4, 1, 45);
  // The neighbours are 0, so only the corner's own share of 64 - 33 = 31 parts counts. 3132 >> 6
  // gives 48.
  EXPECT_EQ(corner_of(w, 4, 4), 48);  // q = 33: (31 × 100 + 32) >> 6

  // The outer ring and the second-last row and column never change.
  World e = small_world(6, 6, 0);
  // A 6 by 6 map has 7 by 7 corners, so index 5 is the second-last and 6 the last. The loop frames
  // the inner corners 1 to 4 with 200 and leaves them at 0.
  for (std::int32_t i = 0; i <= 6; ++i) {
    set_corner(e, i, 0, 200);
    set_corner(e, 0, i, 200);
    set_corner(e, 5, i, 200);
    set_corner(e, i, 5, 200);
  }
  const std::vector<std::uint16_t> before = e.state->map.elevations;
  editor_terrain_brush(*e.state, HeightBrushMode::Smooth, 3, 3, 20, 45);
  for (std::int32_t i = 0; i <= 6; ++i) {
    EXPECT_EQ(corner_of(e, i, 0), 200);
    EXPECT_EQ(corner_of(e, 5, i), 200);
    // In the last row only the ends of columns 0 and 5 were set to 200 above; the rest must still
    // be 0.
    EXPECT_EQ(corner_of(e, i, 6), i == 0 || i == 5 ? 200 : 0);
  }
  EXPECT_NE(e.state->map.elevations, before);  // the inner corners moved up
}

TEST(HeightBrush, AnyArgumentsEndAndChangeOnlyCoveredCorners) {
  World w = small_world(8, 8, 100);
  const std::vector<std::uint16_t> flat = w.state->map.elevations;
  // Radius 0 moves no corner but still reports one tile around the cursor. A negative radius gives
  // an inverted rectangle, 3 + 7 - 1 = 9 down to 3 - 7 + 1 = -3.
  EXPECT_EQ(editor_terrain_brush(*w.state, HeightBrushMode::RaiseLower, 3, 3, 0, 50), (TileRect{2, 2, 4, 4}));
  EXPECT_EQ(editor_terrain_brush(*w.state, HeightBrushMode::Smooth, 3, 3, -7, 50), (TileRect{9, 9, -3, -3}));
  EXPECT_EQ(w.state->map.elevations, flat);
  for (HeightBrushMode m : {HeightBrushMode::RaiseLower, HeightBrushMode::Smooth, HeightBrushMode::Flatten})
    editor_terrain_brush(*w.state, m, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN);
  // Smoothing flat ground leaves it flat, so corner (0, 0) is still 100 for the check below.
  editor_terrain_brush(*w.state, HeightBrushMode::Smooth, 4, 4, INT32_MAX, INT32_MAX);
  editor_terrain_brush(*w.state, HeightBrushMode::RaiseLower, -1, -1, 2, 5);
  EXPECT_EQ(corner_of(w, 0, 0), 100 + 3);  // distance 1 from (-1, -1): step (5 + 1) / 2
  EXPECT_EQ(tile_corner_height_sum(w.state->map, 0, 0),
            corner_of(w, 0, 0) + corner_of(w, 1, 0) + corner_of(w, 0, 1) + corner_of(w, 1, 1));
}

TEST(TerrainPaint, SolidPaintClampsAndKeepsOwnVariants) {
  World w = small_world(6, 6, 100);
  std::uint32_t rng = 5;
  // The brush spans columns 4 to 8 and rows -2 to 1. Cut to the map, that leaves columns 4 to 5
  // and rows 0 to 1, both ends included.
  const PaintOutcome o = editor_paint_terrain(*w.state, rng, 4, -2, 5, 4, DESERT);
  EXPECT_EQ(o.rect, (TileRect{4, 0, 5, 1}));
  EXPECT_TRUE(o.changed);
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(class_at(w, x, y), x >= 4 && y <= 1 ? DESERT : test::GRASS);
  // Tiles that already have the class keep their variant. The repeat reports no change and must
  // not advance the generator either.
  const std::uint32_t after = rng;
  EXPECT_FALSE(editor_paint_terrain(*w.state, rng, 4, 0, 2, 2, DESERT).changed);
  EXPECT_EQ(rng, after);
  EXPECT_FALSE(editor_paint_terrain(*w.state, rng, 2, 2, 0, 3, DESERT).changed);
}

TEST(TerrainPaint, MixedPaintOfOneTileDrawsOnceAndSparesWaterAndBeach) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    World w = small_world(4, 4, 100);
    std::uint32_t rng = seed, copy = seed;
    // Predicts the tool's first draw on a copy of the seed. In mix 0 a value of 70 still gives
    // desert and 71 gives wasteland.
    const std::uint32_t t = core::range_rng_draw(copy) % 100;
    editor_paint_mixed(*w.state, rng, 1, 1, 1, 1, 0);
    EXPECT_EQ(class_at(w, 1, 1), t <= 70 ? DESERT : WASTELAND) << t;
    EXPECT_GE(steps_between(seed, rng), 1);
    EXPECT_LE(steps_between(seed, rng), 2);  // the draw, and one for the variant
  }
  World w = small_world(8, 8, 100);
  make_water(w, 2, 2);
  put(tile_of(w, 3, 2), tile::KIND, class_word(BEACH, 3, 2));
  std::uint32_t rng = 9;
  // Mix 17 lays classes 6 and 7. The brush covers the whole map, so water and beach survive
  // because they are spared, not because they were missed.
  EXPECT_EQ(editor_paint_mixed(*w.state, rng, 0, 0, 8, 8, 17), (TileRect{0, 0, 7, 7}));
  EXPECT_EQ(class_at(w, 2, 2), formats::WATER_CLASS);
  EXPECT_EQ(class_at(w, 3, 2), BEACH);
  for (std::int32_t x = 4; x < 8; ++x) EXPECT_TRUE(class_at(w, x, 5) == 6 || class_at(w, x, 5) == 7);
  // An empty brush changes nothing and draws nothing.
  const ByteVec tiles = w.state->map.tiles;
  const std::uint32_t kept = rng;
  // Zero, negative and extreme sizes count as empty, whichever side has them.
  for (auto [bw, bh] : {std::pair{0, 5}, {5, -1}, {INT32_MIN, INT32_MIN}})
    editor_paint_mixed(*w.state, rng, 1, 1, bw, bh, 3);
  EXPECT_EQ(rng, kept);
  EXPECT_EQ(w.state->map.tiles, tiles);
  EXPECT_EQ(paint_mix_text(0), (std::vector<std::string>{"desert 70", "wasteland 30"}));
  EXPECT_EQ(paint_mix_text(99), (std::vector<std::string>{"lush grass 15", "swamp 85"}));
}

TEST(TerrainFill, AdjacentFillStopsAtTheShoreAndTheWholeMapFillDoesNot) {
  // Two lakes: (2..3, 2..3) and (7, 7).
  const auto lakes = [] {
    World w = small_world(10, 10, 100);
    for (auto [x, y] : {std::pair{2, 2}, {3, 2}, {2, 3}, {3, 3}, {7, 7}}) make_water(w, x, y);
    return w;
  };
  World w = lakes();
  std::uint32_t rng = 3;
  // The first flag after the match mode limits the fill to tiles connected to the clicked one, so
  // the separate lake at (7, 7) stays water.
  const FillOutcome o = editor_fill(*w.state, rng, 2, 2, DESERT, FillMatch::Match, true, false, 0);
  EXPECT_EQ(o, (FillOutcome{true, TileRect{0, 0, 6, 6}, AreaRect{0, 0, 6, 6}}));
  EXPECT_EQ(class_at(w, 3, 3), DESERT);
  EXPECT_EQ(class_at(w, 7, 7), formats::WATER_CLASS);
  EXPECT_EQ(class_at(w, 4, 2), test::GRASS);

  World all = lakes();
  const FillOutcome a = editor_fill(*all.state, rng, 2, 2, DESERT, FillMatch::Match, false, false, 0);
  // On a map 10 tiles wide the tile rectangle ends at the last index, 9, while the area rectangle
  // says 10.
  EXPECT_EQ(a, (FillOutcome{true, TileRect{0, 0, 9, 9}, AreaRect{0, 0, 10, 10}}));
  EXPECT_EQ(class_at(all, 7, 7), DESERT);
  EXPECT_EQ(class_at(all, 4, 2), test::GRASS);

  // Column 10 is just past the last column and row -1 just before the first; both modes refuse
  // such a click.
  EXPECT_FALSE(editor_fill(*all.state, rng, 10, 0, DESERT, FillMatch::Match, true, false, 0).changed);
  EXPECT_FALSE(editor_fill(*all.state, rng, 0, -1, DESERT, FillMatch::Match, false, false, 0).changed);

  // The same fill again finds nothing to change, alone or over the map, and
  // the World method then answers false, so the editor keeps no undo step.
  const ByteVec filled = all.state->map.tiles;
  for (bool adjacent : {true, false}) {
    EXPECT_FALSE(editor_fill(*all.state, rng, 2, 2, DESERT, FillMatch::Match, adjacent, false, 0).changed)
        << adjacent;
    EXPECT_FALSE(all.editor_fill(2, 2, DESERT, FillMatch::Match, adjacent)) << adjacent;
  }
  EXPECT_EQ(all.state->map.tiles, filled);
}

TEST(TerrainFill, WaterLevelsTheMarkedTilesAndBeachRingsThem) {
  for (auto [height, level] : {std::pair{10, 10}, {-10, -10}}) {
    World w = small_world(8, 8, static_cast<std::int16_t>(height));
    set_corner(w, 3, 3, static_cast<std::int16_t>(height + 2 * (height > 0 ? 1 : -1)));  // sums 42 and -42
    std::uint32_t rng = 1;
    editor_fill(*w.state, rng, 3, 3, formats::WATER_CLASS, FillMatch::Above, true, false, 0);
    // The water level is the clicked tile's corner sum shifted right by 2. 42 >> 2 is 10, but -42
    // >> 2 rounds down to -11, where a division would give -10.
    const int expected = height > 0 ? 10 : -11;
    EXPECT_EQ(corner_of(w, 3, 3), expected) << level;
  }
  // A valley: Below from its floor spreads over every tile at most as high.
  World v = small_world(8, 8, 50);
  // Only corner row 4 drops to 0, so tile rows 3 and 4 both sum to 100 and the others to 200. The
  // fill takes these two rows, and row 2 becomes beach.
  for (std::int32_t x = 0; x <= 8; ++x) set_corner(v, x, 4, 0);
  std::uint32_t rng = 1;
  editor_fill(*v.state, rng, 2, 3, formats::WATER_CLASS, FillMatch::Below, true, false, 0);
  for (std::int32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(class_at(v, x, 3), formats::WATER_CLASS);
    EXPECT_EQ(class_at(v, x, 4), formats::WATER_CLASS);
    EXPECT_EQ(class_at(v, x, 2), BEACH);
    EXPECT_EQ(class_at(v, x, 0), test::GRASS);
  }
  EXPECT_EQ(corner_of(v, 0, 4), 25);  // (50 + 50 + 0 + 0) >> 2 at the clicked tile
}

TEST(EditorTrees, TheBrushIsRoundAndDrawsOncePerGrowableTile) {
  // Up to radius 2 the brush is a full square. At radius 5 the 11 by 11 square has 121 tiles and
  // loses 3 at each corner, leaving 109.
  for (auto [radius, tiles] : {std::pair{0, 1}, {1, 9}, {2, 25}, {5, 109}}) {
    World w = small_world(30, 30, 100);
    std::uint32_t rng = 7;
    const TileRect r = editor_trees(*w.state, rng, 15, 15, radius, 1, 9);
    EXPECT_EQ(steps_between(7, rng), tiles) << radius;
    EXPECT_EQ(r, (TileRect{14 - radius, 14 - radius, 16 + radius, 16 + radius}));
  }
  // Water, road and (for all but kind 4) beach tiles are left alone, with no draw.
  World w = small_world(4, 1, 100);
  make_water(w, 0, 0);
  tile_of(w, 1, 0)[tile::TREES.offset] = formats::TILE_ROAD;
  put(tile_of(w, 2, 0), tile::KIND, class_word(BEACH, 2, 0));
  std::uint32_t rng = 7;
  // The brush covers columns 0 to 2: water, road and beach. Kind 9 may grow on none of them, while
  // kind 4 draws once, for the beach.
  editor_trees(*w.state, rng, 1, 0, 1, 1, 9);
  EXPECT_EQ(steps_between(7, rng), 0);
  editor_trees(*w.state, rng, 1, 0, 1, 1, 4);
  EXPECT_EQ(steps_between(7, rng), 1);
}

TEST(EditorTrees, AddingThickensUpTo8AndCuttingThins) {
  // Seeds whose first draw passes kind 7's threshold of 92, and one that fails it.
  std::uint32_t pass = 0, fail = 0;
  // Seed 0 serves as "not found yet", so the search starts at 1. It tests a copy, because drawing
  // changes the state.
  for (std::uint32_t s = 1; pass == 0 || fail == 0; ++s) {
    std::uint32_t c = s;
    (core::range_rng_draw(c) % 101 >= 92 ? pass : fail) = s;
  }
  World w = small_world(3, 3, 100);
  std::uint32_t rng = fail;
  editor_trees(*w.state, rng, 1, 1, 0, 1, 7);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::FLAGS.offset] & 0x0F, 0);
  // Each call advances `rng`, so it is set back to the passing seed before every step that needs
  // the draw to succeed.
  rng = pass;
  editor_trees(*w.state, rng, 1, 1, 0, 1, 7);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::FLAGS.offset] & 0x0F, 7);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::TREES.offset] & 0x1F, 1);

  tile_of(w, 1, 1)[tile::TREES.offset] = 0x48;  // density 8 and a kept bit
  rng = pass;
  editor_trees(*w.state, rng, 1, 1, 0, 1, 7);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::TREES.offset], 0x48);
  tile_of(w, 1, 1)[tile::TREES.offset] = 0x41;
  rng = pass;
  // Cutting density 1 clears the kind but leaves the tree byte at 0x41, so bare ground is told by
  // the kind, not by the density.
  editor_trees(*w.state, rng, 1, 1, 0, -1, 7);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::FLAGS.offset] & 0x0F, 0);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::TREES.offset], 0x41);
  // Cutting kind 3 removes it outright.
  tile_of(w, 1, 1)[tile::FLAGS.offset] = 3;
  tile_of(w, 1, 1)[tile::TREES.offset] = 5;
  rng = pass;
  editor_trees(*w.state, rng, 1, 1, 0, -1, 7);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::FLAGS.offset] & 0x0F, 0);
  editor_trees(*w.state, rng, INT32_MAX, INT32_MIN, INT32_MAX, 1, 7);
}

// Bit 0 of the tile's first byte marks a river; the two bits above it hold the direction, 0 to 3.
int river_dir(World& w, std::int32_t x, std::int32_t y) {
  return (tile_of(w, x, y)[0] >> 1) & 3;
}

TEST(EditorRiver, ARiverLaidTileByTileRunsAwayFromEachNewTile) {
  World w = small_world(10, 10, 100);
  EXPECT_EQ(editor_toggle_river(*w.state, 5, 2, true), (TileRect{4, 1, 6, 3}));
  EXPECT_EQ(river_dir(w, 5, 2), 0);
  // A lone river tile already counts 1, so the count starts there and each link adds to it. That
  // is why the edge tile below, linked only to the outside, counts 2.
  EXPECT_EQ(river_neighbours(w.state->map, 5, 2).count, 1);
  editor_toggle_river(*w.state, 5, 3, true);
  const TileRect r = editor_toggle_river(*w.state, 5, 4, true);
  // The rectangle covers the whole river in rows 2 to 4 plus one tile around it, not just the
  // clicked tile.
  EXPECT_EQ(r, (TileRect{4, 1, 6, 5}));
  for (std::int32_t y = 2; y <= 4; ++y) EXPECT_EQ(river_dir(w, 5, y), 0) << y;
  // Clicking a river tile again turns it, and the river follows.
  editor_toggle_river(*w.state, 5, 3, true);
  for (std::int32_t y = 2; y <= 4; ++y) EXPECT_EQ(river_dir(w, 5, y), 2) << y;
  // Removing: the tile loses its river; clicking off the river or the map does nothing.
  editor_toggle_river(*w.state, 5, 4, false);
  EXPECT_EQ(tile_of(w, 5, 4)[0] & 1, 0);
  // A click that does nothing returns the clicked position alone, even off the map, without the
  // usual margin.
  EXPECT_EQ(editor_toggle_river(*w.state, 1, 1, false), (TileRect{1, 1, 1, 1}));
  EXPECT_EQ(editor_toggle_river(*w.state, -3, 1, true), (TileRect{-3, 1, -3, 1}));
  // The outside counts as a connection.
  const RiverLinks edge = river_neighbours(w.state->map, 0, 5);
  EXPECT_TRUE(edge.flags[3]);
  EXPECT_EQ(edge.count, 2);
}

}  // namespace
}  // namespace kelvo::sim
