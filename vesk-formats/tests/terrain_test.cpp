#include "vesk-formats/terrain.hpp"

#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/territory.hpp"

#include "tools/make-game/landscape.hpp"
#include "tools/make-game/maps.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kelvo::formats {
namespace {

std::uint16_t word_of(int kind, int low = 0) {
  return static_cast<std::uint16_t>(kind << 6 | low);
}

TEST(TerrainTables, ClassRecordsLayersAndPairs) {
  const TerrainTables& t = terrain_tables();
  EXPECT_EQ(&t, &terrain_tables());
  struct Row {
    int cls, base, alt, third, fourth, end;
    std::uint16_t base_layer;
  };
  for (const Row& r : {Row{0, 0, 3, 3, 5, 13, 0}, Row{3, 86, 92, 95, 97, 97, 29},
                       Row{7, 251, 257, 261, 263, 263, 100}, Row{9, 317, 322, 322, 322, 334, 119},
                       Row{17, 554, 559, 559, 559, 571, 204}, Row{18, 590, 594, 594, 594, 594, 221}}) {
    const TerrainClassRecord& c = t.classes[r.cls];
    EXPECT_EQ(c.first_base, r.base) << r.cls;
    EXPECT_EQ(c.first_alternate, r.alt) << r.cls;
    EXPECT_EQ(c.first_third, r.third) << r.cls;
    EXPECT_EQ(c.first_fourth, r.fourth) << r.cls;
    EXPECT_EQ(c.end, r.end) << r.cls;
    EXPECT_EQ(t.base_layer[r.cls], r.base_layer) << r.cls;
  }
  EXPECT_EQ(t.pair_start[3][4], 116);
  EXPECT_EQ(t.pair_start[3][7], 125);
  EXPECT_EQ(t.pair_start[4][3], 158);
  EXPECT_EQ(t.pair_start[7][6], 288);
  EXPECT_EQ(t.pair_start[3][8], 0);
  // Pair kinds of either class share the pair's layers.
  EXPECT_EQ(t.layer[116], 40);
  EXPECT_EQ(t.layer[158 + 2], 42);
  EXPECT_EQ(t.layer[248], 97);
  EXPECT_EQ(t.layer[290], 99);
  // Edge kinds show the neighbour class's base layer.
  EXPECT_EQ(t.layer[612], 221);
  EXPECT_EQ(t.class_of[612], 18);
  EXPECT_EQ(t.layer[594], 0);
  EXPECT_EQ(t.layer[13 + 5], t.base_layer[5]);
  EXPECT_EQ(t.layer[593], 224);
  EXPECT_EQ(t.word_class(39231), 18);
  EXPECT_EQ(t.word_class(39232), 0);
  EXPECT_EQ(t.word_class(0xFFFF), 0);
}

TEST(TerrainTables, OldKindClasses) {
  const std::pair<int, int> cases[] = {{0, 0},    {26, 0},   {27, 1},   {70, 2},   {71, 3},
                                       {250, 7},  {271, 8},  {272, 9},  {364, 11}, {365, 12},
                                       {388, 12}, {389, 18}, {406, 18}, {407, 0},  {-1, 0}};
  for (auto [kind, cls] : cases) EXPECT_EQ(terrain_class(kind), cls) << kind;
}

TEST(TerrainTablesDeathTest, VariantOfAClassBeyondTheTableStops) {
  EXPECT_DEATH(terrain_variant(19, 0, 0), "terrain class within the class table");
  EXPECT_DEATH(terrain_variant(-1, 0, 0), "terrain class within the class table");
}

TEST(TerrainTables, VariantRanges) {
  EXPECT_EQ(terrain_variant(3, 0, 0), (std::pair{86, 91}));
  // Find a position where h mod 40 is 1, and one where h is negative.
  bool found_alt = false, found_negative = false;
  for (std::int32_t a = 0; a < 64; ++a) {
    for (std::int32_t b = 0; b < 64; ++b) {
      const std::int32_t h = static_cast<std::int32_t>(static_cast<std::uint32_t>(b) * 1103515245u -
                                                       static_cast<std::uint32_t>(a) * 967938816u);
      auto range = terrain_variant(3, a, b);
      if (h % 40 == 1) {
        found_alt = true;
        EXPECT_EQ(range, (std::pair{92, 94}));
        EXPECT_EQ(terrain_variant(0, a, b), (std::pair{0, 2}));
      } else {
        EXPECT_EQ(range, (std::pair{86, 91}));
      }
      if (h < 0 && h % 40 == -39) found_negative = true;  // -39 = 1 modulo 40, yet no alternate
    }
  }
  EXPECT_TRUE(found_alt);
  EXPECT_TRUE(found_negative);
}

TEST(TerrainTables, NeighbourMaskPieces) {
  struct Case {
    std::uint8_t mask;
    std::vector<MaskPiece> pieces;
  };
  const Case cases[] = {
      {0x01, {{1, 1}}},         {0x22, {{0, 0}, {0, 2}}}, {0x7F, {{4, 0}}}, {0xFF, {{4, 0}}},
      {0x08, {{0, 3}}},         {0x80, {{0, 1}}},         {0x05, {{2, 1}}},  // north and east: bits 7 to 3
      {0x15, {{3, 1}}},                                                      // north, east, south
      {0x11, {{1, 3}, {1, 1}}},  // north and south: the run after the first gap comes first
  };
  for (const Case& c : cases) {
    std::uint8_t m = c.mask;
    std::vector<MaskPiece> got;
    while (m != 0 && got.size() < 8) got.push_back(neighbour_mask_variant(m));
    EXPECT_EQ(got, c.pieces) << int(c.mask);
  }
}

// A grid of the given class per cell (base variant), optionally with words.
TerrainGrid grid_of(const std::vector<std::string>& rows) {
  const TerrainTables& t = terrain_tables();
  TerrainGrid g(rows[0].size(), rows.size());
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      const char ch = rows[y][x];
      const int cls = ch >= 'a' ? 10 + (ch - 'a') : ch - '0';
      g.cell(std::int64_t(x), std::int64_t(y)).word = word_of(t.classes[cls].first_base);
    }
  }
  return g;
}

TEST(TerrainGrid, CellOperations) {
  const TerrainTables& t = terrain_tables();
  TerrainGrid g = grid_of({"33", "33"});
  std::uint32_t rng = 1;
  g.insert_layer(0, 0, layer_entry(5, SLOT_GROUND, 1));
  g.insert_layer(0, 0, layer_entry(6, SLOT_RIVER, 0));
  g.insert_layer(0, 0, layer_entry(7, SLOT_GROUND, 2));
  g.insert_layer(0, 0, layer_entry(8, SLOT_ROAD, 0));
  EXPECT_EQ(g.cell(0, 0).layers,
            (std::vector<std::uint32_t>{layer_entry(8, SLOT_ROAD, 0), layer_entry(6, SLOT_RIVER, 0),
                                        layer_entry(7, SLOT_GROUND, 2), layer_entry(5, SLOT_GROUND, 1)}));
  EXPECT_EQ(g.cell(0, 0).byte6 & 0x80, 0x80);
  EXPECT_EQ(g.cell(0, 0).byte2 & 0x40, 0x40);

  EXPECT_TRUE(g.clear_slot(0, 0, 0, false, rng));
  EXPECT_EQ(g.cell(0, 0).layers.size(), 2u);
  EXPECT_FALSE(g.clear_slot(0, 0, 0, false, rng));
  EXPECT_TRUE(g.clear_slot(0, 0, 1, true, rng));
  EXPECT_EQ(g.cell(0, 0).byte6 & 0x80, 0);
  EXPECT_EQ(g.cell(0, 0).byte2 & 0x40, 0);

  // A pair kind is made own again when slot 0 is cleared, without a refresh.
  g.cell(1, 0).word = word_of(117, 0x3F);
  g.cell(1, 0).byte2 = 0;
  EXPECT_FALSE(g.clear_slot(1, 0, 0, false, rng));
  EXPECT_TRUE(t.is_own(3, g.cell(1, 0).word >> 6));
  EXPECT_LT(g.cell(1, 0).word >> 6, 92);
  EXPECT_EQ(g.cell(1, 0).word & 0x3F, 0x3F);
  EXPECT_EQ(g.cell(1, 0).byte2, 0);

  // A cell without entries whose kind is an edge kind shows decoration.
  g.cell(0, 1).word = word_of(t.classes[3].end + 4);
  g.refresh_cell(0, 1);
  EXPECT_EQ(g.cell(0, 1).byte2 & 0x40, 0x40);
  g.cell(0, 1).word = word_of(t.classes[3].end);  // the end itself counts inside
  g.refresh_cell(0, 1);
  EXPECT_EQ(g.cell(0, 1).byte2 & 0x40, 0);

  g.cell(1, 1).word = word_of(0, 0x3F);
  const std::uint16_t old = g.reroll_variant(1, 1, rng);
  EXPECT_EQ(old, word_of(0, 0x3F));
  EXPECT_LE(g.cell(1, 1).word >> 6, 2);
  EXPECT_EQ(g.cell(1, 1).word & 0x3F, 0x0F);
  EXPECT_EQ(g.cell_class(1, 1), 0);
  g.cell(1, 1).word = 40000;
  EXPECT_EQ(g.cell_class(1, 1), 0);
}

TEST(TerrainGrid, RiverPass) {
  const TerrainTables& t = terrain_tables();
  TerrainGrid g = grid_of({"3333", "3333", "3333", "3333"});
  auto river = [&](int x, int y, int dir) { g.cell(x, y).word |= static_cast<std::uint16_t>(1 | dir << 1); };
  river(1, 0, 2);  // row 0: the north side counts as a river
  river(1, 1, 2);
  river(2, 2, 0);  // only river neighbour: none; east neighbour added below
  river(3, 2, 0);
  g.rebuild_rivers();
  auto entries = [&](int x, int y) { return g.cell(x, y).layers; };
  // (1,0) direction 2 with north (edge) and south: piece 0, turn 0.
  ASSERT_EQ(entries(1, 0).size(), 1u);
  EXPECT_EQ(entries(1, 0)[0] & 0xFFFF0007, std::uint32_t(2));
  const std::uint32_t layer10 = (entries(1, 0)[0] >> 6) & 0x3FF;
  EXPECT_TRUE(layer10 == 0 || layer10 == 9 || layer10 == 12 || layer10 == 15 || layer10 == 16 ||
              layer10 == 17);
  // (2,2) direction 0, river only to the east (3,2 is inside, and 3,2 has the map edge east).
  ASSERT_EQ(entries(2, 2).size(), 1u);
  EXPECT_EQ(entries(2, 2)[0], layer_entry(0, SLOT_RIVER, 0));
  EXPECT_TRUE(entries(0, 0).empty());

  // A river mouth in water flowing north into water: layer 7, turn 0; the
  // slot-0 layer 11 becomes layer 6.
  TerrainGrid w = grid_of({"i", "i", "i"});  // 'i' is class 18
  w.cell(0, 1).word |= 1;
  w.cell(0, 1).layers = {layer_entry(11, SLOT_GROUND | 8, 3)};
  w.rebuild_rivers();
  EXPECT_EQ(w.cell(0, 1).layers,
            (std::vector<std::uint32_t>{layer_entry(7, SLOT_RIVER, 0), layer_entry(6, SLOT_GROUND | 8, 3)}));
  // Flowing south into the last row counts as outside: layer 0, turn 2.
  w.cell(0, 1).word = static_cast<std::uint16_t>(word_of(t.classes[18].first_base) | 1 | 2 << 1);
  w.rebuild_rivers();
  EXPECT_EQ(w.cell(0, 1).layers.front(), layer_entry(0, SLOT_RIVER, 2));
}

TEST(TerrainGrid, RoadPass) {
  TerrainGrid g = grid_of({"333", "333", "333"});
  for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}}) g.cell(x, y).byte3 |= TILE_ROAD;
  g.rebuild_roads();
  auto road = [&](int x, int y) { return g.cell(x, y).layers.at(0); };
  // Corner (0,0): north and west are map edges, east and south roads: all four present: a crossing.
  EXPECT_EQ(road(0, 0), layer_entry(3, SLOT_ROAD, 0));
  // (2,1): west road, east edge, north (2,0) and south (2,2) no road: e = W|E = 10 -> piece 0 turn 1.
  const std::uint32_t e21 = road(2, 1);
  EXPECT_EQ(e21 & 0x3F, SLOT_ROAD);
  EXPECT_EQ(e21 >> 16, 1u);
  EXPECT_TRUE(g.cell(2, 2).layers.empty());
  EXPECT_EQ(g.cell(2, 2).byte6 & 0x80, 0);
  EXPECT_EQ(g.cell(1, 1).byte6 & 0x80, 0x80);
}

TEST(TerrainGrid, TransitionsLayPairsOverlaysAndRings) {
  const TerrainTables& t = terrain_tables();
  std::uint32_t rng = 7;
  // Class 4 to the north of class 3: the class-3 cell takes a pair kind.
  TerrainGrid g = grid_of({"4", "3"});
  g.rebuild_rect(0, 0, 1, 2, rng);
  const TerrainCell& c = g.cell(0, 1);
  EXPECT_EQ(c.word >> 6, t.pair_start[3][4] + 0);  // l > g: G = Q = 0
  EXPECT_EQ((c.word >> 4) & 3, 0);
  EXPECT_TRUE(c.layers.empty());
  // And the class-4 cell sees class 3 only to its south: nothing.
  EXPECT_EQ(g.cell(0, 0).word >> 6, t.classes[4].first_base);

  // Class 8 has no pairs: an overlay of class 3's third group instead.
  TerrainGrid o = grid_of({"33", "38"});
  o.rebuild_rect(0, 0, 2, 2, rng);
  // All three corner neighbours of class 3 around a class-8 cell: form 2,
  // the cell becomes edge kind 3 of class 8 with class 8's third group.
  EXPECT_EQ(o.cell(1, 1).word >> 6, t.classes[8].end + 3);
  EXPECT_EQ(o.cell(1, 1).layers,
            (std::vector<std::uint32_t>{layer_entry(t.layer[t.classes[8].first_third], 0, 3)}));

  // A ring class next to grass: fourth-group pieces with turn 0.
  TerrainGrid r = grid_of({"9", "3"});
  r.rebuild_rect(0, 0, 1, 2, rng);
  EXPECT_EQ(r.cell(0, 1).layers,
            (std::vector<std::uint32_t>{layer_entry(t.layer[t.classes[9].first_fourth + 3 * 1 + 1], 0, 0)}));
  EXPECT_TRUE(r.cell(0, 0).layers.empty());  // ring classes take nothing

  // Water next to sand: shore pieces of class 0's fourth group.
  TerrainGrid s = grid_of({"0", "i"});
  s.rebuild_rect(0, 0, 1, 2, rng);
  ASSERT_EQ(s.cell(0, 1).layers.size(), 1u);
  const std::uint32_t shore = (s.cell(0, 1).layers[0] >> 6) & 0x3FF;
  EXPECT_TRUE(shore == t.layer[t.classes[0].first_fourth + 1] ||
              shore == t.layer[t.classes[0].first_fourth + 6]);
}

TEST(TerrainGrid, RectangleClipping) {
  std::uint32_t rng = 3;
  TerrainGrid base = grid_of({"3444", "3444", "3444"});
  auto changed = [&](std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    TerrainGrid g = base;
    g.rebuild_rect(x, y, w, h, rng);
    std::vector<int> cols;
    for (int c = 0; c < 4; ++c)
      if (!(g.cell(c, 1) == base.cell(c, 1))) cols.push_back(c);
    return cols;
  };
  EXPECT_EQ(changed(1, 0, 3, 3), (std::vector<int>{1}));
  EXPECT_EQ(changed(5, 0, 2, 3), (std::vector<int>{}));
  EXPECT_EQ(changed(1, 0, 0, 3), (std::vector<int>{}));
  EXPECT_EQ(changed(0, 0, 0, 3), (std::vector<int>{}));  // covers column 0, which has nothing to do
  EXPECT_EQ(changed(-1, -1, 3, 3), (std::vector<int>{1}));
  EXPECT_EQ(changed(1, 1, 100, 100), (std::vector<int>{1}));
}

TEST(TerrainGrid, BuildersCopyOrRenumberTiles) {
  ByteVec tiles(2 * 1 * TILE_SIZE, 0);
  put_le<std::uint16_t>(tiles, 0, word_of(100, 0x35));  // old kind 100: class 3
  tiles[2] = 0x41;
  tiles[3] = 0x20;
  tiles[6] = 0x80;
  put_le<std::uint16_t>(tiles, 10, word_of(400, 0x01));  // old kind 400: class 18
  TerrainGrid copy = ground_grid_new(2, 1, tiles);
  EXPECT_EQ(copy.cell(0, 0).word, word_of(100, 0x35));
  EXPECT_EQ(copy.cell(0, 0).byte2, 0x41);
  EXPECT_EQ(copy.cell(0, 0).byte3, 0x20);
  EXPECT_EQ(copy.cell(0, 0).byte6, 0x80);
  std::uint32_t rng = 5;
  TerrainGrid old = terrain_grid_from_map(2, 1, tiles, rng);
  const TerrainTables& t = terrain_tables();
  EXPECT_EQ(old.cell_class(0, 0), 3);
  EXPECT_TRUE(t.is_own(3, old.cell(0, 0).word >> 6));
  EXPECT_EQ(old.cell(0, 0).word & 0x3F, 0x05);
  EXPECT_EQ(old.cell_class(1, 0), 18);
  EXPECT_EQ(old.cell(1, 0).word & 0x3F, 0x01);
}

}  // namespace
}  // namespace kelvo::formats

namespace kelvo::formats {
namespace {

constexpr std::uint32_t SEED = 0x5645534B;

TerrainGrid built(std::uint64_t w, std::uint64_t h, const ByteVec& tiles) {
  std::uint32_t rng = SEED;
  TerrainGrid g = ground_grid_new(w, h, tiles);
  g.rebuild_all(rng);
  return g;
}

TEST(TerrainGrid, LandscapeBuildsEveryKindOfCell) {
  const int W = 96, H = 80;
  const ByteVec tiles = mkgame::landscape_tiles(W, H, 3);
  const TerrainGrid g = built(W, H, tiles);
  EXPECT_EQ(g, built(W, H, tiles));  // the same map always gives the same grid
  const TerrainTables& t = terrain_tables();
  std::set<int> classes;
  int rivers = 0, roads = 0, transitions = 0, pairs = 0;
  for (const TerrainCell& c : g.cells()) {
    const int cls = t.word_class(c.word), kind = c.word >> 6;
    classes.insert(cls);
    const bool own = t.is_own(cls, kind);
    const bool edge = kind >= t.classes[cls].end && kind < t.classes[cls].end + TERRAIN_CLASSES;
    const bool pair = !own && !edge;
    pairs += pair;
    EXPECT_TRUE(own || edge || pair);
    for (std::uint32_t e : c.layers) {
      rivers += (e & 7) == 2;
      roads += (e & 7) == 3;
      transitions += (e & 7) == 0;
    }
    if (!c.layers.empty()) {
      EXPECT_EQ(c.byte6 & 0x80, 0x80);
    }
  }
  EXPECT_GE(classes.size(), 10u);
  EXPECT_GT(rivers, 0);
  EXPECT_GT(roads, 0);
  EXPECT_GT(transitions, 0);
  EXPECT_GT(pairs, 0);
}

TEST(TerrainGrid, RebuildAfterARectangleChangeMatchesAFreshBuild) {
  const int W = 96, H = 80;
  const ByteVec tiles = mkgame::landscape_tiles(W, H, 3);
  const TerrainTables& t = terrain_tables();
  struct Rect {
    int x, y, w, h, cls;
  };
  for (const Rect& r :
       {Rect{60, 20, 10, 10, 6}, Rect{40, 50, 7, 5, 9}, Rect{W - 4, H - 3, 4, 3, 7}, Rect{0, 70, 3, 10, 3}}) {
    ByteVec changed = tiles;
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        const std::size_t at = (std::size_t(y) * W + x) * TILE_SIZE;
        const auto word =
            static_cast<std::uint16_t>(t.classes[r.cls].first_base << 6 | (get_u16(changed, at) & 0x3F));
        put_le<std::uint16_t>(changed, at, word);
      }
    const TerrainGrid fresh = built(W, H, changed);
    TerrainGrid grid = built(W, H, tiles);
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x)
        grid.cell(x, y).word = get_u16(changed, (std::size_t(y) * W + x) * TILE_SIZE);
    std::uint32_t rng = SEED;
    grid.rebuild_rect(r.x - 1, r.y - 1, r.w + 2, r.h + 2, rng);
    // Layers and classes match everywhere; kinds match except that a plain
    // own kind may have been drawn afresh (a cell whose kind is made own
    // again takes a random base variant).
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const TerrainCell& a = fresh.cell(x, y);
        const TerrainCell& b = grid.cell(x, y);
        ASSERT_EQ(a.layers, b.layers) << x << "," << y;
        const int ca = t.word_class(a.word), cb = t.word_class(b.word);
        ASSERT_EQ(ca, cb) << x << "," << y;
        if (t.is_own(ca, a.word >> 6) && t.is_own(cb, b.word >> 6)) {
          ASSERT_EQ(a.word & 0xF, b.word & 0xF) << x << "," << y;
        } else {
          ASSERT_EQ(a.word, b.word) << x << "," << y;
        }
      }
  }
}

TEST(TerrainGrid, DemoMapsOfBothVersions) {
  const TerrainTables& t = terrain_tables();
  for (std::uint32_t version : {MAP_VERSION_9032, MAP_VERSION_9020}) {
    const Map map = mkgame::build_map(mkgame::demo_map_plan(version));
    std::uint32_t rng = SEED;
    TerrainGrid g = version == MAP_VERSION_9032 ? ground_grid_new(map.width, map.height, map)
                                                : terrain_grid_from_map(map.width, map.height, map, rng);
    g.rebuild_all(rng);
    ASSERT_EQ(g.cells().size(), map.width * map.height);
    std::set<int> classes;
    for (const TerrainCell& c : g.cells()) {
      classes.insert(t.word_class(c.word));
      EXPECT_LE(c.word, TERRAIN_MAX_WORD);
    }
    EXPECT_GE(classes.size(), 2u) << version;
    // The old numbering puts water at 389 to 406; the demo map of version
    // 9020 holds kinds of the new numbering, so only the new one has water.
    if (version == MAP_VERSION_9032) {
      EXPECT_TRUE(classes.contains(WATER_CLASS));
    }
  }
}

TEST(TerrainGrid, FullRebuildReachesTheLastRowAndColumn) {
  // Only the last cell of the last row has a class-3 corner to blend.
  TerrainGrid g = grid_of({"3333", "3333", "3334"});
  std::uint32_t rng = SEED;
  g.rebuild_all(rng);
  const TerrainTables& t = terrain_tables();
  EXPECT_EQ(g.cell(3, 2).word >> 6, t.pair_start[4][3] + 0);  // form 2, l < g: G = 0, F = 3
  EXPECT_EQ((g.cell(3, 2).word >> 4) & 3, 3);
  EXPECT_EQ(g.cell(3, 1).word >> 6, t.classes[3].first_base);
}

TEST(TerrainRng, DrawsAreTheSharedGenerator) {
  std::uint32_t shared = 99, terrain = 99;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(terrain_rng_range(terrain, 2, 9), range_rng_range(shared, 2, 9));
    EXPECT_EQ(terrain_rng_draw(terrain), range_rng_draw(shared));
  }
  EXPECT_EQ(terrain, shared);
}

TEST(TerrainRngDeathTest, BadRangesStop) {
  std::uint32_t s = 1;
  EXPECT_DEATH(terrain_rng_range(s, 0, 32768), "terrain random range");
}

}  // namespace
}  // namespace kelvo::formats

namespace kelvo::formats {
namespace {

// A territory pool whose ids 1 to `count` exist; those in `shown` show their border.
RecordPool territories(std::uint32_t count, std::set<std::uint32_t> shown) {
  RecordPool pool = RecordPool::empty(16, territory_record::STORED_SIZE, 8, false);
  pool.kind = PoolKind::Territory;
  for (std::uint32_t id = 1; id <= count; ++id) {
    ByteVec rec(territory_record::STORED_SIZE, 0);
    rec[territory_record::SHOWS_BORDER.offset] = shown.contains(id) ? 1 : 0;
    EXPECT_EQ(pool_alloc(pool, std::move(rec)).value(), id);
  }
  return pool;
}

std::size_t border_layers(const TerrainCell& c) {
  return static_cast<std::size_t>(
      std::ranges::count_if(c.layers, [](std::uint32_t e) { return (e & 7) == 1; }));
}

TEST(TerritoryBorders, LowerTerritoryDrawsTowardEachHigherShownOne) {
  TerrainGrid g = grid_of({"333", "33i"});
  const ByteVec terr{2, 5, 5, 2, 2, 5};
  const RecordPool pool = territories(5, {5});
  territory_border_pass_b(g, 0, 0, 2, 1, terr, pool);
  EXPECT_EQ(border_layers(g.cell(0, 0)), 1u);  // one piece toward (1, 0)
  EXPECT_EQ(border_layers(g.cell(1, 0)), 0u);  // the higher territory draws nothing
  EXPECT_EQ(border_layers(g.cell(2, 1)), 0u);  // water never
  const TerrainGrid once = g;
  territory_border_pass_b(g, -5, -5, 50, 50, terr, pool);  // clamped, and old borders removed first
  EXPECT_EQ(g, once);

  // Hidden borders and a single territory give nothing.
  TerrainGrid h = grid_of({"333", "33i"});
  territory_border_pass_b(h, 0, 0, 2, 1, terr, territories(5, {}));
  territory_border_pass_b(h, 0, 0, 2, 1, ByteVec(6, 1), territories(5, {1, 2, 3, 4, 5}));
  for (const TerrainCell& c : h.cells()) EXPECT_EQ(border_layers(c), 0u);
}

TEST(TerritoryBorders, EveryHigherTerritoryInTurn) {
  TerrainGrid g = grid_of({"333"});
  const ByteVec terr{3, 1, 2};
  territory_border_pass_b(g, 0, 0, 2, 0, terr, territories(3, {2, 3}));
  EXPECT_EQ(border_layers(g.cell(1, 0)), 2u);  // toward 3 on the left and 2 on the right
  EXPECT_EQ(border_layers(g.cell(2, 0)), 0u);  // its only neighbour is lower
  EXPECT_EQ(border_layers(g.cell(0, 0)), 0u);
}

// The editor's pass and the conversion's differ only on a territory record
// too short to hold the border byte: passed over, or a broken invariant.
TEST(TerritoryBorders, ShortRecordPassedOverOnlyByTheEditorPass) {
  const ByteVec terr{2, 5, 5, 2, 2, 5};
  TerrainGrid a = grid_of({"333", "33i"});
  TerrainGrid b = a;
  territory_border_pass(a, 0, 0, 2, 1, terr, territories(5, {5}));
  territory_border_pass_b(b, 0, 0, 2, 1, terr, territories(5, {5}));
  EXPECT_EQ(a, b);

  RecordPool short_pool = territories(5, {5});
  short_pool.get(5)->bytes.resize(territory_record::SHOWS_BORDER.offset);
  TerrainGrid c = grid_of({"333", "33i"});
  territory_border_pass(c, 0, 0, 2, 1, terr, short_pool);
  for (const TerrainCell& cell : c.cells()) EXPECT_EQ(border_layers(cell), 0u);
  EXPECT_DEATH(territory_border_pass_b(c, 0, 0, 2, 1, terr, short_pool), "territory records hold byte 36");
}

TEST(TerrainGridStore, WritesWordAndTerrainBytesOnly) {
  TerrainGrid g(2, 1);
  g.cell(1, 0).word = 0x1234;
  g.cell(1, 0).byte2 = 0x56;
  g.cell(1, 0).byte3 = 0x78;
  g.cell(1, 0).byte6 = 0x9A;
  ByteVec tiles(2 * TILE_SIZE, 0xEE);
  terrain_grid_store(g, tiles);
  EXPECT_EQ(ByteVec(tiles.begin() + 10, tiles.end()),
            (ByteVec{0x34, 0x12, 0x56, 0x78, 0xEE, 0xEE, 0x9A, 0xEE, 0xEE, 0xEE}));
}

}  // namespace
}  // namespace kelvo::formats
