/*
 * Tests how farm fields are laid over terrain and taken off again. building_fields_apply saves the
 * tile under each field cell in a chain of pool records, then changes the land as the building
 * kind demands; saved_tiles_restore follows the chain from its head to put the land back. Most
 * tests drive this on a 12 x 10 map through the fixture's apply(), and check the tiles, the flags,
 * the pending rectangle and the random state, which shows whether a draw took place. The last test
 * checks the same chains in the demo save.
 */
#include "vesk-sim/build/farm_fields.hpp"
#include "sim_small_map.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/saved_tile.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/tilemark.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace kelvo::sim {
namespace {

using namespace test;
namespace tile = formats::tile_field;
namespace saved = formats::saved_tile_record;
using formats::get;
using formats::put;

// A 2 x 2 farm of the synthetic tables: every solid cell is a field cell.
constexpr std::uint32_t FARM_TYPE = 34;
// This is the farm's lower right tile: the field cells have offsets -1 and 0, so the farm covers
// tiles 4 to 5 on both axes.
constexpr std::int32_t GX = 5, GY = 5;

// Member order matters: `flags` takes its size from the map, one byte for each of the 120 tiles,
// and `fields` is built on `flags`, where the tests read the outcome.
struct FarmFields : ::testing::Test {
  World world = small_world(12, 10, 0);
  SimState& state = *world.state;
  formats::Map& map = state.map;
  ByteVec flags = ByteVec(map.tile_count(), 0);
  FieldState fields{flags, {}};
  std::uint32_t random = 77;

  std::uint16_t apply(std::uint8_t kind, std::int32_t gx = GX, std::int32_t gy = GY) {
    return building_fields_apply(state, fields, state.tables.image, random, FARM_TYPE, kind, gx, gy, 0);
  }
  MutBytes at(std::int32_t x, std::int32_t y) { return tile_of(world, x, y); }
  // Terrain bytes 0..3 of the farm's tiles (the marks byte is re-marked).
  ByteVec farm_tiles() {
    ByteVec out;
    for (std::int32_t y = GY - 1; y <= GY; ++y)
      for (std::int32_t x = GX - 1; x <= GX; ++x)
        out.insert(out.end(), at(x, y).begin(), at(x, y).begin() + 4);
    return out;
  }
  // The chain's records from its head, as (dx, dy).
  std::vector<std::pair<int, int>> chain(std::uint16_t head) {
    std::vector<std::pair<int, int>> out;
    // Id 0 ends a chain. The cap of 100 keeps a chain that loops from hanging the test.
    for (std::uint16_t id = head; id != 0 && out.size() < 100;) {
      const auto& r = map.pools[SAVED_TILE_POOL].get(id)->bytes;
      out.emplace_back(get(r, saved::DX), get(r, saved::DY));
      id = get(r, saved::NEXT);
    }
    return out;
  }
};

TEST_F(FarmFields, SynthFarmTypeHasFieldCells) {
  const formats::DataImage& image = state.tables.image;
  for (std::uint32_t r = 0; r < 2; ++r)
    for (std::uint32_t c = 0; c < 2; ++c)
      EXPECT_NE(building_type_footprint_cell(image, FARM_TYPE, r, c) & CELL_FIELD, 0);
}

TEST_F(FarmFields, KindWithoutRuleOnlySavesEveryFieldCell) {
  map.pools[SAVED_TILE_POOL].record_size = 9;  // a wider pool's records are zero-filled to its size
  const ByteVec before = map.tiles;
  const std::uint16_t head = apply(0);
  // A push makes the new record the head, so the chain reads in reverse order of saving: (0, 0)
  // was saved first and (-1, -1) last.
  EXPECT_EQ(chain(head), (std::vector<std::pair<int, int>>{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}));
  EXPECT_EQ(map.pools[SAVED_TILE_POOL].get(head)->bytes.size(), 9u);
  EXPECT_EQ(map.tiles, before);
  EXPECT_EQ(random, 77u);
}

TEST_F(FarmFields, SavedTileHoldsTerrainBitsAndRestoreGivesThemBack) {
  // The patterns show which bits are kept. The kind loses its low four bits, 0xABCD >> 4 = 0x0ABC,
  // and the other two bytes are packed as 9 << 4 | 6 = 0x96, without the 0x30 and 0x20 above them.
  put(at(4, 4), tile::KIND, 0xABCD);
  at(4, 4)[tile::FLAGS.offset] = 0x36;
  at(4, 4)[tile::TREES.offset] = 0x29;
  const std::uint16_t head = saved_tile_push(map, 0, 5, 5, -1, -1);
  const auto& r = map.pools[SAVED_TILE_POOL].get(head)->bytes;
  EXPECT_EQ(r.size(), saved::STORED_SIZE);
  EXPECT_EQ(get(r, saved::BITS), 0x96);  // overlay nibble 6 under byte 3's low bits 9
  EXPECT_EQ(get(r, saved::TERRAIN), 0x0ABC);
  EXPECT_EQ(get(r, saved::NEXT), 0);
  // Off the map: zero bits, still chained.
  const std::uint16_t off = saved_tile_push(map, head, 0, 0, -1, 0);
  const auto& o = map.pools[SAVED_TILE_POOL].get(off)->bytes;
  EXPECT_EQ(get(o, saved::DX), -1);
  EXPECT_EQ(get(o, saved::BITS), 0);
  EXPECT_EQ(get(o, saved::TERRAIN), 0);
  EXPECT_EQ(get(o, saved::NEXT), head);
}

TEST_F(FarmFields, VariantKindRerollsRefreshesAndRestoreGivesTheLandBack) {
  const ByteVec before = farm_tiles();
  const std::uint16_t head = apply(11);
  for (std::int32_t y = GY - 1; y <= GY; ++y)
    for (std::int32_t x = GX - 1; x <= GX; ++x) {
      EXPECT_EQ(class_at(world, x, y), 10) << x << "," << y;
      EXPECT_EQ(get(Bytes(at(x, y)), tile::KIND) & 0x30, 0);
    }
  // Rerolled tiles grow the pending rectangle up and left; the refresh by its area.
  EXPECT_EQ(state.pending_marks, (TileRect{3, 3, 6, 6}));
  EXPECT_EQ(flags[static_cast<std::size_t>(GY * 12 + GX + 1)], 1);  // the field ring beside the farm
  saved_tiles_restore(map, head, GX, GY);
  EXPECT_EQ(farm_tiles(), before);
  // Restoring also frees the records, so a head must not be used again afterwards.
  EXPECT_EQ(map.pools[SAVED_TILE_POOL].get(head), nullptr);
}

TEST_F(FarmFields, TilesAlreadyInRangeKeepTheirKindButLoseBits4And5) {
  std::vector<std::uint16_t> kinds;
  for (std::int32_t y = GY - 1; y <= GY; ++y)
    for (std::int32_t x = GX - 1; x <= GX; ++x) {
      // OR-ing in 0x30 sets bits 4 and 5, which apply() has to clear, while the part above them,
      // kept here by >> 6, has to survive.
      put(at(x, y), tile::KIND, static_cast<std::uint16_t>(class_word(10, x, y) | 0x30));
      kinds.push_back(class_word(10, x, y) >> 6);
    }
  apply(11);
  std::size_t i = 0;
  for (std::int32_t y = GY - 1; y <= GY; ++y)
    for (std::int32_t x = GX - 1; x <= GX; ++x) {
      EXPECT_EQ(get(Bytes(at(x, y)), tile::KIND) >> 6, kinds[i++]);
      EXPECT_EQ(get(Bytes(at(x, y)), tile::KIND) & 0x30, 0);
    }
  EXPECT_EQ(state.pending_marks, (TileRect{3, 3, 6, 6}));  // the terrain around was still refreshed
}

TEST_F(FarmFields, OverlayKindLaysOnLandOnly) {
  apply(10);
  for (std::int32_t y = GY - 1; y <= GY; ++y)
    for (std::int32_t x = GX - 1; x <= GX; ++x) {
      EXPECT_EQ(at(x, y)[tile::FLAGS.offset] & 0x0F, 12);
      const int d = at(x, y)[tile::TREES.offset] & 0x1F;
      // The low five bits may hold anything but 3 to 6.
      EXPECT_TRUE(d <= 2 || d >= 7) << d;
    }
  EXPECT_NE(random, 77u);
}

// Water (and a road) refuse the overlay without a draw, but are saved and
// their surroundings re-marked: a stale overlay beside them goes.
TEST_F(FarmFields, OverlayRefusedOnWaterAndRoadStillSavesAndRemarks) {
  for (std::int32_t y = GY - 1; y <= GY; ++y)
    for (std::int32_t x = GX - 1; x <= GX; ++x)
      put(at(x, y), tile::KIND, class_word(formats::WATER_CLASS, x, y));
  at(GX, GY)[tile::TREES.offset] = tile::TREES_KEEP_BLOCKED;
  // Tile (6, 6) touches the farm only at the corner of (5, 5), so the loss of its overlay shows
  // that the re-marking reaches diagonal neighbours too.
  at(GX + 1, GY + 1)[tile::FLAGS.offset] = 5;
  const ByteVec before = farm_tiles();
  const std::uint16_t head = apply(10);
  EXPECT_EQ(farm_tiles(), before);
  EXPECT_EQ(random, 77u);
  EXPECT_EQ(chain(head).size(), 4u);
  EXPECT_EQ(at(GX + 1, GY + 1)[tile::FLAGS.offset] & 0x0F, 0);
}

TEST_F(FarmFields, FieldsOffTheMapAreSavedWithZeroBitsAndSkippedOnRestore) {
  // At the map corner the offsets (-1, -1), (0, -1) and (-1, 0) fall outside and only (0, 0) is
  // real, hence three zero records out of four.
  const std::uint16_t head = apply(11, 0, 0);
  EXPECT_EQ(chain(head).size(), 4u);
  std::size_t zero = 0;
  for (std::uint16_t id = head; id != 0;) {
    const auto& r = map.pools[SAVED_TILE_POOL].get(id)->bytes;
    zero += get(r, saved::BITS) == 0 && get(r, saved::TERRAIN) == 0;
    id = get(r, saved::NEXT);
  }
  EXPECT_EQ(zero, 3u);
  EXPECT_EQ(class_at(world, 0, 0), 10);
  saved_tiles_restore(map, head, 0, 0);
  EXPECT_EQ(class_at(world, 0, 0), GRASS);
}

TEST_F(FarmFields, RefreshAtTheLeftEdgeWorksOnTheClampedOuterArea) {
  // The filler 7 tells tiles that were written from those left alone.
  std::ranges::fill(flags, 7);
  fields_terrain_refresh(state, fields, random, 0, 4, 1, 1);
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 0; x < 12; ++x) {
      // The area is the single tile (0, 4). Flags are rewritten from one tile before it to two
      // after it: rows 3 to 6, and columns -1 to 2, clamped to 0 to 2.
      const bool outer = x <= 2 && y >= 3 && y <= 6;
      EXPECT_EQ(flags[static_cast<std::size_t>(y * 12 + x)] != 7, outer) << x << "," << y;
    }
  EXPECT_EQ(state.pending_marks, (TileRect{0, 4, 0, 4}));
  // An area wholly off the map does nothing.
  fields_terrain_refresh(state, fields, random, 20, 4, 3, 3);
  EXPECT_EQ(state.pending_marks, (TileRect{0, 4, 0, 4}));
}

TEST_F(FarmFields, FieldFlagsFollowTheRebuiltTerrainAndLeaveTilesAlone) {
  const TownMask none{};
  // Without field tiles or a town mask, no flag is set.
  EXPECT_EQ(field_flags_compute(map, none, 1), ByteVec(map.tile_count(), 0));
  for (std::int32_t y = 4; y <= 5; ++y)
    for (std::int32_t x = 4; x <= 5; ++x) put(at(x, y), tile::KIND, class_word(10, x, y));
  const ByteVec before = map.tiles;
  const ByteVec town(4, 1);
  const ByteVec got = field_flags_compute(map, TownMask{0, 0, 2, 2, town}, 1);
  EXPECT_EQ(map.tiles, before);
  EXPECT_EQ(got[3 * 12 + 4], 1);  // beside the field kind
  EXPECT_EQ(got[4 * 12 + 4], 0);  // on it
  EXPECT_EQ(got[0], 0);
}

TEST_F(FarmFields, FloodPassFlagsTheLowerTerritoryAtAShownBorder) {
  formats::RecordPool& pool = map.pool(formats::PoolKind::Territory);
  // The pool is replaced so that the ids are known: allocation must hand out 1 to 5 in order, and
  // only territory 5 shows its border. empty() is not given the kind, so it is set separately.
  pool = formats::RecordPool::empty(16, formats::territory_record::STORED_SIZE, 8, false);
  pool.kind = formats::PoolKind::Territory;
  for (std::uint32_t id = 1; id <= 5; ++id) {
    ByteVec rec(formats::territory_record::STORED_SIZE, 0);
    put(rec, formats::territory_record::SHOWS_BORDER, id == 5 ? 1 : 0);
    ASSERT_EQ(formats::pool_alloc(pool, std::move(rec)), id);
  }
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 0; x < 12; ++x) put(at(x, y), tile::TERRITORY, x < 6 ? 2 : 5);
  const ByteVec before = map.tiles;
  const ByteVec got = flood_terrain_pass(map);
  EXPECT_EQ(map.tiles, before);
  for (std::int32_t y = 0; y < 10; ++y)
    for (std::int32_t x = 0; x < 12; ++x)
      EXPECT_EQ(got[static_cast<std::size_t>(y * 12 + x)], x == 5 ? 1 : 0);
}

}  // namespace
}  // namespace kelvo::sim

namespace kelvo::sim {
namespace {

// The demo save's farms: one of each farm kind, each chained to one saved
// tile per field cell, and giving their land back when restored.
TEST(FarmFieldsData, DemoSaveFarmsHoldTheirSavedTiles) {
  formats::Map map = test::demo_save();
  const formats::DataImage& image = test::tables().image;
  std::set<std::uint8_t> kinds;
  for (const auto& r : map.pool(formats::PoolKind::Industry).records) {
    const auto type = formats::get(Bytes(r.bytes), formats::industry_record::TYPE);
    const std::uint16_t head = formats::get(Bytes(r.bytes), formats::industry_record::SAVED_TILES);
    // Head 0 means that the building has no saved tiles, so it is not counted as a farm.
    if (head == 0) continue;
    kinds.insert(building_type_kind(image, type));
    std::size_t cells = 0;
    for (std::uint32_t row = 0; row < 10; ++row)
      for (std::uint32_t c = 0; c < 10; ++c)
        cells += (building_type_footprint_cell(image, type, row, c) & CELL_FIELD) != 0;
    std::size_t chained = 0;
    // The count may pass `cells` by one at most, so a looping chain still ends and fails the
    // comparison: with 4 cells it stops at 5.
    for (std::uint16_t id = head; id != 0 && chained <= cells; ++chained)
      id = formats::get(Bytes(map.pools[SAVED_TILE_POOL].get(id)->bytes), formats::saved_tile_record::NEXT);
    EXPECT_EQ(chained, cells) << r.id;
    const std::int16_t x = formats::get(Bytes(r.bytes), formats::industry_record::X);
    const std::int16_t y = formats::get(Bytes(r.bytes), formats::industry_record::Y);
    // Restoring frees saved tile records only, so the loop over the Industry records can go on.
    saved_tiles_restore(map, head, x, y);
    const Bytes t = map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
    EXPECT_EQ(t[formats::tile_field::FLAGS.offset] & 0x0F, 0) << r.id;
    const int cls = formats::terrain_tables().word_class(formats::get(t, formats::tile_field::KIND));
    // On the farm's own tile, neither an overlay nor a class from 9 to 11 may remain; class 10 is
    // what kind 11 lays in the tests above.
    EXPECT_TRUE(cls < 9 || cls > 11) << r.id << " class " << cls;
  }
  // The sets must match exactly, so a farm kind added to or dropped from the demo save has to be
  // changed here as well.
  EXPECT_EQ(kinds, (std::set<std::uint8_t>{10, 11, 16, 29, 30, 33}));
}

}  // namespace
}  // namespace kelvo::sim
