#include "vesk-sim/tick/flood.hpp"

#include "sim_small_map.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
using test::class_at;
using test::class_word;
using test::corner_of;
using test::set_corner;
using test::small_world;
using test::tile_of;
namespace tile = formats::tile_field;

// Lowers the corners of the tiles x0..x1, y0..y1 to `h`.
void dig(World& w, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int16_t h) {
  for (std::int32_t y = y0; y <= y1 + 1; ++y)
    for (std::int32_t x = x0; x <= x1 + 1; ++x) set_corner(w, x, y, h);
}

void flood(World& w, std::uint8_t territory, std::int32_t rise, const FloodServices& f = FloodServices()) {
  scenario_flood(*w.state, w.clock, w.random, w.game_random, territory, rise, f);
}

// Fakes that record each call, then do what the real step does where the
// flood relies on it.
struct Recorder {
  std::vector<std::string> calls;
  FloodServices services() {
    FloodServices f;
    f.field_flags_grid = [this](SimState& s) {
      calls.push_back("field_flags_grid");
      return ByteVec(s.map.tile_count(), 0);
    };
    f.town_area_scan = [this](SimState&, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
      calls.push_back(fmt::format("town_area_scan {} {} {} {}", x0, y0, x1, y1));
      return TownAreaScan{x0, y0, 0, 0, {}};
    };
    f.building_destroy = [this](SimState&, std::uint32_t&, GameClock, std::uint32_t&, TrainStep,
                                std::uint32_t id) {
      calls.push_back(fmt::format("building_destroy {}", id));
    };
    f.flood_terrain_pass = [this](const formats::Map& m) {
      calls.push_back("flood_terrain_pass");
      return ByteVec(m.tile_count(), 0);
    };
    f.fields_terrain_refresh = [this](SimState&, FieldState&, std::uint32_t&, std::int32_t x, std::int32_t y,
                                      std::int32_t w, std::int32_t h, std::optional<Bytes>) {
      calls.push_back(fmt::format("fields_terrain_refresh {} {} {} {}", x, y, w, h));
    };
    f.track_tile_remove_trains = [this](OpContext&, std::int32_t x, std::int32_t y) {
      calls.push_back(fmt::format("track_tile_remove_trains {} {}", x, y));
    };
    f.bulldoze_track_at = [this](OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t*,
                                 std::int32_t&) {
      calls.push_back(fmt::format("bulldoze_area {} {} deferred {}", x, y, ctx.deferred_rebuild));
    };
    f.station_networks_rebuild = [this](OpContext&) { calls.push_back("station_networks_rebuild"); };
    f.station_routes_refresh = [this](OpContext&) { calls.push_back("station_routes_refresh"); };
    f.river_fix_piece = [this](SimState&, std::int32_t x, std::int32_t y, bool) {
      calls.push_back(fmt::format("river_fix_piece {} {}", x, y));
    };
    f.tiles_mark_structures = [this](formats::Map& m, const TileRect& r) {
      calls.push_back(fmt::format("tiles_mark_structures {} {} {} {}", r.x0, r.y0, r.x1, r.y1));
      tiles_mark_structures(m, r);
    };
    f.tiles_mark_flat = [this](formats::Map& m, const TileRect& r) {
      calls.push_back(fmt::format("tiles_mark_flat {} {} {} {}", r.x0, r.y0, r.x1, r.y1));
      tiles_mark_flat(m, r);
    };
    f.tile_reroll_variant = [this](formats::Map& m, std::uint32_t& rng, std::int32_t x, std::int32_t y,
                                   int cls) {
      calls.push_back(fmt::format("tile_reroll_variant {} {} {}", x, y, cls));
      return tile_reroll_variant(m, rng, x, y, cls);
    };
    f.editor_coast_pass = [this](formats::Map& m, std::uint32_t& rng, std::int32_t x0, std::int32_t y0,
                                 std::int32_t x1, std::int32_t y1) {
      calls.push_back(fmt::format("editor_coast_pass {} {} {} {}", x0, y0, x1, y1));
      editor_coast_pass(m, rng, x0, y0, x1, y1);
    };
    return f;
  }
};

// An 8 x 6 map at height 100 with a pit of two tiles, (2, 2) and (3, 2), at
// height 0; the pit's west tile lies in territory 5.
World pit_world() {
  World w = small_world(8, 6, 100);
  dig(w, 2, 2, 3, 2, 0);
  put(tile_of(w, 2, 2), tile::TERRITORY, 5);
  return w;
}

TEST(Flood, CallsItsStepsInOrderOverThePit) {
  World w = pit_world();
  formats::Map& m = w.state->map;
  // Track, a road and a building on the west tile; a station on it whose
  // building is 7; a river through the east tile into the dry (4, 2).
  put(tile_of(w, 2, 2), tile::TRACK, 1);
  tile_of(w, 2, 2)[tile::TREES.offset] |= formats::TILE_ROAD;
  const auto station = m.pool(PoolKind::Station).records.front().id;
  put(MutBytes(m.pool(PoolKind::Station).get(station)->bytes), formats::station_record::BUILDING, 7);
  tile_mark_add(m, 2, 2, formats::struct_record::KIND_OWNER, static_cast<std::int32_t>(station));
  const auto industry = m.pool(PoolKind::Industry).records.front().id;
  tile_mark_add(m, 2, 2, formats::struct_record::KIND_MARKED, static_cast<std::int32_t>(industry));
  tile_of(w, 3, 2)[0] |= tile::RIVER;
  tile_of(w, 4, 2)[0] |= tile::RIVER;

  Recorder rec;
  flood(w, 5, 10, rec.services());
  const std::vector<std::string> expected{
      "field_flags_grid",
      "flood_terrain_pass",
      "track_tile_remove_trains 2 2",
      "track_tile_remove_trains 3 2",
      "building_destroy 7",
      "bulldoze_area 2 2 deferred 1",
      fmt::format("building_destroy {}", industry),
      "tiles_mark_structures 2 2 2 2",
      "tile_reroll_variant 2 2 18",
      "river_fix_piece 4 2",
      "tile_reroll_variant 3 2 18",
      "town_area_scan 0 0 7 5",
      "field_flags_grid",
      "station_networks_rebuild",
      "station_routes_refresh",
      "editor_coast_pass 1 1 4 3",
      "town_area_scan 0 0 7 5",
      "field_flags_grid",
      "fields_terrain_refresh 0 0 6 5",
      "tiles_mark_flat 0 0 6 5",
  };
  EXPECT_EQ(rec.calls, expected);
  EXPECT_EQ(w.state->counters.hit_count("scenario_flood"), 1u);

  // Both pit tiles are water at level 0 / 4 + 10 with their corners; the
  // river and the road are gone; the coast around them is beach.
  for (std::int32_t x : {2, 3}) EXPECT_EQ(class_at(w, x, 2), formats::WATER_CLASS);
  for (std::int32_t y : {2, 3})
    for (std::int32_t x : {2, 3, 4}) EXPECT_EQ(corner_of(w, x, y), 10) << x << "," << y;
  EXPECT_EQ(corner_of(w, 5, 2), 100);
  EXPECT_EQ(tile_of(w, 3, 2)[0] & tile::RIVER, 0);
  EXPECT_EQ(tile_of(w, 2, 2)[tile::TREES.offset] & formats::TILE_ROAD, 0);
  EXPECT_EQ(class_at(w, 1, 2), 0);
  EXPECT_EQ(class_at(w, 0, 2), test::GRASS);
  // The dry river tile keeps its river and gets the shore mark.
  EXPECT_EQ(tile_of(w, 4, 2)[tile::MARKS.offset] & formats::TILE_LAYERED, formats::TILE_LAYERED);
  EXPECT_EQ(w.state->pending_marks, (TileRect{0, 0, 6, 5}));
}

TEST(Flood, LevelTruncatesTowardZeroAndCornersAreClamped) {
  struct Case {
    std::int16_t pit;
    std::int32_t rise;
    std::int16_t corner;
  };
  // Corner heights of a one-tile pit at (3, 3); its sum decides the level.
  const Case cases[] = {
      {-2, 1, -1},       // sum -8: -2 + 1
      {-300, 1, -255},   // -299 clamped
      {100, 1000, 510},  // 1025 clamped
  };
  for (const Case& c : cases) {
    World w = small_world(8, 8, 500);
    dig(w, 3, 3, 3, 3, c.pit);
    put(tile_of(w, 3, 3), tile::TERRITORY, 2);
    flood(w, 2, c.rise);
    EXPECT_EQ(corner_of(w, 3, 3), c.corner) << c.pit << " " << c.rise;
  }
  // A sum of -6 gives -1 (not -2) before the rise.
  World w = small_world(8, 8, 500);
  set_corner(w, 3, 3, -1);
  set_corner(w, 4, 3, -1);
  set_corner(w, 3, 4, -2);
  set_corner(w, 4, 4, -2);
  put(tile_of(w, 3, 3), tile::TERRITORY, 2);
  flood(w, 2, 1);
  EXPECT_EQ(corner_of(w, 3, 3), 0);
}

TEST(Flood, AHugeRiseFloodsEverythingWithoutOverflow) {
  World w = small_world(5, 4, 400);
  put(tile_of(w, 4, 3), tile::TERRITORY, 2);
  flood(w, 2, std::numeric_limits<std::int32_t>::max());
  for (std::int32_t y = 0; y < 4; ++y)
    for (std::int32_t x = 0; x < 5; ++x) EXPECT_EQ(class_at(w, x, y), formats::WATER_CLASS);
  EXPECT_EQ(corner_of(w, 0, 0), 510);
  // Every rectangle stayed on the map.
  EXPECT_EQ(w.state->pending_marks, (TileRect{0, 0, 4, 3}));
}

TEST(Flood, APitFloodsAloneAndTheFirstLowestTileStarts) {
  World w = small_world(8, 6, 100);
  dig(w, 1, 1, 1, 1, 0);
  dig(w, 5, 4, 5, 4, 0);
  put(tile_of(w, 1, 1), tile::TERRITORY, 3);
  put(tile_of(w, 5, 4), tile::TERRITORY, 3);
  flood(w, 3, 20);  // threshold 80: every neighbour sums at least 100
  for (std::int32_t y = 0; y < 6; ++y)
    for (std::int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(class_at(w, x, y) == formats::WATER_CLASS, x == 1 && y == 1) << x << "," << y;
}

TEST(Flood, ATerritoryWithoutTilesChangesNothing) {
  World w = pit_world();
  const formats::Map before = formats::pool_records_clone(w.state->map);
  const OpCounters counters = w.state->counters;
  flood(w, 9, 10);
  EXPECT_EQ(w.state->map.tiles, before.tiles);
  EXPECT_EQ(w.state->map.elevations, before.elevations);
  EXPECT_EQ(w.state->counters, counters);
}

TEST(Flood, WaterKeepsItsKindButLosesItsRiverAndTakesTheLevel) {
  World w = pit_world();
  const std::uint16_t water = class_word(formats::WATER_CLASS, 3, 2) | tile::RIVER;
  put(tile_of(w, 3, 2), tile::KIND, water);
  // A stale shore mark on the water tile goes: its river is gone and
  // nothing else marks it.
  tile_of(w, 3, 2)[tile::MARKS.offset] |= formats::TILE_LAYERED;
  // The shore marks alone: the terrain refresh around the flood lays its
  // own layers afterwards.
  Recorder rec;
  flood(w, 5, 4, rec.services());
  EXPECT_EQ(get(Bytes(tile_of(w, 3, 2)), tile::KIND), water & ~tile::RIVER);
  EXPECT_EQ(corner_of(w, 4, 2), 4);
  EXPECT_EQ(tile_of(w, 3, 2)[tile::MARKS.offset] & formats::TILE_LAYERED, 0);
  EXPECT_EQ(tile_of(w, 3, 2)[tile::FLAGS.offset] & formats::TILE_OFF_VARIANT, 0);
  // With the town area marking it, the shore mark is set.
  World w2 = pit_world();
  put(tile_of(w2, 3, 2), tile::KIND, water);
  FloodServices f = rec.services();
  f.field_flags_grid = [](SimState& s) { return ByteVec(s.map.tile_count(), 1); };
  flood(w2, 5, 4, f);
  EXPECT_EQ(tile_of(w2, 3, 2)[tile::MARKS.offset] & formats::TILE_LAYERED, formats::TILE_LAYERED);
  EXPECT_EQ(tile_of(w2, 3, 2)[tile::FLAGS.offset] & formats::TILE_OFF_VARIANT, formats::TILE_OFF_VARIANT);
}

TEST(Flood, ItsStepsLeaveNoGaps) {
  World w = pit_world();
  flood(w, 5, 10);
  EXPECT_TRUE(w.state->counters.gaps.empty());
}

}  // namespace
}  // namespace kelvo::sim
