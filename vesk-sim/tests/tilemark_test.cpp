#include "vesk-sim/build/tilemark.hpp"
#include "sim_fixture.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/saved_tile.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace tile = formats::tile_field;
namespace chain = formats::struct_record;
namespace saved = formats::saved_tile_record;

constexpr std::size_t MARKS = tile::MARKS.offset;
constexpr std::size_t FLAGS = tile::FLAGS.offset;
constexpr std::size_t TREES = tile::TREES.offset;

struct TileMarkFixture : ::testing::Test {
  formats::Map map = test::demo_save();

  MutBytes tile(std::int32_t x, std::int32_t y) {
    return map.tile(static_cast<std::size_t>(y) * map.width + x);
  }
  std::vector<std::uint8_t> kinds(std::int32_t x, std::int32_t y) {
    std::vector<std::uint8_t> out;
    std::uint16_t id = get(tile(x, y), tile::CHAIN);
    while (id != 0 && out.size() < 100) {
      const auto* r = map.pool(PoolKind::Struct).get(id);
      out.push_back(get(r->bytes, chain::KIND));
      id = get(r->bytes, chain::NEXT);
    }
    return out;
  }
  void flatten() { std::fill(map.elevations.begin(), map.elevations.end(), std::uint16_t{40}); }
};

TEST_F(TileMarkFixture, ChainsKeepKindOrderAndTheBuildingBit) {
  put(tile(3, 3), tile::CHAIN, 0);
  tile(3, 3)[FLAGS] &= ~0x10;
  for (std::uint8_t k : {2, 5, 3, 5}) tile_mark_add(map, 3, 3, k, 100 + k);
  EXPECT_EQ(kinds(3, 3), (std::vector<std::uint8_t>{5, 5, 3, 2}));
  EXPECT_EQ(tile(3, 3)[FLAGS] & 0x10, 0x10);
  tile_mark_add(map, 3, 3, 3, 7);
  tile_mark_remove(map, 3, 3, 3, 103);
  EXPECT_EQ(tile(3, 3)[FLAGS] & 0x10, 0x10);  // another building mark remains
  tile_mark_remove(map, 3, 3, 3, 7);
  EXPECT_EQ(tile(3, 3)[FLAGS] & 0x10, 0);
  tile(3, 3)[FLAGS] |= 0x10;
  tile_mark_remove(map, 3, 3, 3, 7);  // no such mark: even a stale bit stays
  EXPECT_EQ(tile(3, 3)[FLAGS] & 0x10, 0x10);
  EXPECT_EQ(tile_mark_value(map, 3, 3, 5), 105);
  EXPECT_EQ(tile_mark_value(map, 3, 3, 9), std::nullopt);
  EXPECT_EQ(tile_mark_value(map, -1, 3, 5), std::nullopt);
  EXPECT_EQ(tile_mark_value(map, 3, static_cast<std::int32_t>(map.height), 5), std::nullopt);
}

TEST_F(TileMarkFixture, LoopingChainsEndAndBuildingsMustExist) {
  put(tile(2, 2), tile::CHAIN, 0);
  const std::uint16_t a = tile_mark_add(map, 2, 2, 3, 0);
  const std::uint16_t b = tile_mark_add(map, 2, 2, 2, 0);
  put(map.pool(PoolKind::Struct).get(b)->bytes, chain::NEXT, a);  // a -> b -> a
  EXPECT_EQ(tile_mark_value(map, 2, 2, 9), std::nullopt);
  EXPECT_FALSE(tile_has_building(map, 2, 2));  // value 0
  tile_mark_remove(map, 2, 2, 7, 1);
  tile_mark_add(map, 2, 2, 1, 1);
  const auto industry = static_cast<std::int32_t>(map.pool(PoolKind::Industry).records.front().id);
  put(map.pool(PoolKind::Struct).get(a)->bytes, chain::VALUE, industry);
  EXPECT_TRUE(tile_has_building(map, 2, 2));
  put(map.pool(PoolKind::Struct).get(a)->bytes, chain::VALUE, 9999);
  EXPECT_FALSE(tile_has_building(map, 2, 2));
}

// A kind-1 mark named by a new Anim record, added and removed at once,
// stored or churned; false when the check refuses the chain.
bool churn_matches_storing(const formats::Map& start, std::int32_t x, std::int32_t y) {
  formats::Map stored = start, churned = start;
  const std::optional<bool> marked = tile_mark_churn_check(churned, x, y, 1, churned.pool(PoolKind::Anim));
  if (!marked) return false;
  const auto value = formats::pool_alloc_free(churned.pool(PoolKind::Anim));
  formats::PoolChurn marks(churned.pool(PoolKind::Struct));
  tile_mark_churn(churned, marks, x, y, *marked);
  const auto id =
      formats::pool_alloc(stored.pool(PoolKind::Anim), ByteVec(formats::anim_record::STORED_SIZE, 0));
  EXPECT_EQ(value.value(), id.value());
  const auto v = static_cast<std::int32_t>(*id);
  tile_mark_add(stored, x, y, 1, v);
  tile_mark_remove(stored, x, y, 1, v);
  stored.pool(PoolKind::Anim).free(*id);
  EXPECT_EQ(churned.tiles, stored.tiles);
  EXPECT_EQ(churned.to_bytes(), stored.to_bytes());
  return true;
}

TEST_F(TileMarkFixture, AMarkGoneAtOnceLeavesWhatStoringItLeaves) {
  auto& marks = map.pool(PoolKind::Struct);
  auto& anims = map.pool(PoolKind::Anim);
  const auto live_anim = static_cast<std::int32_t>(
      formats::pool_alloc(anims, ByteVec(formats::anim_record::STORED_SIZE, 0)).value());
  formats::RecordPool ahead = anims;
  const auto next_anim = static_cast<std::int32_t>(formats::pool_alloc_free(ahead).value());
  auto chain = [&](std::int32_t x, std::initializer_list<std::pair<std::uint8_t, std::int32_t>> kinds) {
    put(tile(x, 3), tile::CHAIN, 0);
    std::vector<std::uint16_t> ids;
    for (const auto& [k, v] : kinds) ids.push_back(tile_mark_add(map, x, 3, k, v));
    return ids;
  };
  chain(1, {});
  tile(1, 3)[FLAGS] |= 0x10;  // a stale building bit is recomputed
  chain(2, {{5, 9}, {3, 4}, {1, live_anim}, {0, 2}});
  const auto unsorted = chain(3, {{0, 2}, {3, 4}});
  put(tile(3, 3), tile::CHAIN, unsorted[0]);  // the building mark after the lower kind
  put(marks.get(unsorted[0])->bytes, chain::NEXT, unsorted[1]);
  put(marks.get(unsorted[1])->bytes, chain::NEXT, 0);
  chain(4, {{1, next_anim}});  // a stale mark the removal would take instead
  const auto looped = chain(5, {{3, 4}, {2, 1}});
  put(marks.get(looped[1])->bytes, chain::NEXT, looped[0]);
  const auto broken = chain(6, {{2, 1}});
  put(marks.get(broken[0])->bytes, chain::NEXT, 0xFFF0);  // names a missing record
  const auto after_stop = chain(7, {{0, 1}});
  put(marks.get(after_stop[0])->bytes, chain::NEXT, 0xFFF0);
  struct Case {
    std::int32_t x;
    bool churned;
  };
  for (const Case& c : {Case{1, true}, Case{2, true}, Case{3, true}, Case{4, false}, Case{5, false},
                        Case{6, false}, Case{7, true}}) {
    EXPECT_EQ(churn_matches_storing(map, c.x, 3), c.churned) << c.x;
  }
  EXPECT_FALSE(tile_mark_churn_check(map, -1, 3, 1, anims));
}

// A mark that moves leaves what its removal and then its addition leave:
// from the head or the middle of a chain, onto the same tile, without the
// mark, off a looping or broken chain, onto a chain that names the record
// moved, a building mark, and a record behind a free bit; in a pool with
// many free slots and in one nearly full (whose free slots are listed).
TEST_F(TileMarkFixture, AMarkThatMovesLeavesWhatRemovingAndAddingLeave) {
  for (const bool nearly_full : {false, true}) {
    formats::Map start = map;
    auto& marks = start.pool(PoolKind::Struct);
    auto at = [&](std::int32_t x, std::int32_t y) {
      return start.tile(static_cast<std::size_t>(y) * start.width + x);
    };
    auto chain = [&](std::int32_t x, std::initializer_list<std::pair<std::uint8_t, std::int32_t>> kinds) {
      put(at(x, 4), tile::CHAIN, 0);
      std::vector<std::uint16_t> ids;
      for (const auto& [k, v] : kinds) ids.push_back(tile_mark_add(start, x, 4, k, v));
      return ids;
    };
    chain(1, {{2, 11}});
    chain(2, {{5, 9}, {4, 3}, {2, 12}, {2, 13}, {0, 2}});
    chain(3, {{3, 8}, {2, 14}});
    const auto looped = chain(4, {{3, 4}, {2, 1}, {2, 15}});
    put(marks.get(looped[2])->bytes, chain::NEXT, looped[0]);
    const auto broken = chain(5, {{2, 16}, {1, 1}});
    put(marks.get(broken[1])->bytes, chain::NEXT, 0xFFF0);
    const auto shared = chain(6, {{4, 1}, {2, 17}});
    put(at(7, 4), tile::CHAIN, shared[1]);  // another tile's chain names the moving record
    const auto stale = chain(8, {{2, 18}});
    marks.free_bitmap[stale[0] / 8] |= static_cast<std::uint8_t>(1u << (stale[0] % 8));
    chain(9, {});
    if (nearly_full)
      while (marks.capacity - marks.live_count > 40) tile_mark_add(start, 20, 20, 0, 0);
    struct Case {
      std::int32_t from, to;
      std::uint8_t kind;
      std::int32_t value;
    };
    for (const Case& c : {Case{1, 2, 2, 11}, Case{2, 3, 2, 13}, Case{2, 2, 2, 12}, Case{9, 2, 2, 99},
                          Case{4, 1, 2, 15}, Case{4, 3, 2, 1}, Case{5, 9, 2, 16}, Case{6, 7, 2, 17},
                          Case{3, 9, 3, 8}, Case{2, 3, 5, 9}, Case{8, 1, 2, 18}}) {
      formats::Map stored = start, moved = start;
      tile_mark_remove(stored, c.from, 4, c.kind, c.value);
      tile_mark_add(stored, c.to, 4, c.kind, c.value);
      tile_mark_move(moved, c.from, 4, c.to, 4, c.kind, c.value);
      EXPECT_EQ(moved.tiles, stored.tiles) << nearly_full << c.from << c.to;
      EXPECT_EQ(moved.to_bytes(), stored.to_bytes()) << nearly_full << c.from << c.to;
      EXPECT_EQ(moved.pool(PoolKind::Struct).free_bitmap.listing(),
                stored.pool(PoolKind::Struct).free_bitmap.listing());
    }
  }
}

// The kept answer follows every change the check reads: marks added and
// removed, a chain head written by hand, a named slot taken, another tile.
TEST_F(TileMarkFixture, KeptChurnAnswerFollowsTheChainAndTheNamedSlots) {
  auto& anims = map.pool(PoolKind::Anim);
  MarkChurnMemo memo;
  const auto same = [&](std::int32_t x, std::optional<bool> want) {
    EXPECT_EQ(tile_mark_churn_check(map, x, 3, 1, anims), want) << x;
    EXPECT_EQ(memo.check(map, x, 3, 1, anims), want) << x;
  };
  put(tile(2, 3), tile::CHAIN, 0);
  put(tile(3, 3), tile::CHAIN, 0);
  put(tile(4, 3), tile::CHAIN, 0);
  same(2, false);
  const std::uint16_t building = tile_mark_add(map, 2, 3, 3, 7);
  same(2, true);
  same(3, false);
  put(tile(3, 3), tile::CHAIN, building);
  same(3, true);
  formats::RecordPool ahead = anims;
  const auto next_anim = static_cast<std::int32_t>(formats::pool_alloc_free(ahead).value());
  tile_mark_add(map, 4, 3, 1, next_anim);  // names the slot a new object would take
  same(4, std::nullopt);
  ASSERT_EQ(formats::pool_alloc(anims, ByteVec(formats::anim_record::STORED_SIZE, 0)).value(),
            static_cast<std::uint32_t>(next_anim));
  same(4, false);
  // A mark put behind the head, another taken away: the head and the count
  // stay, only the pool's writes tell.
  same(2, true);
  formats::RecordPool later = anims;
  const auto free_anim = static_cast<std::int32_t>(formats::pool_alloc_free(later).value());
  tile_mark_remove(map, 4, 3, 1, next_anim);
  tile_mark_add(map, 2, 3, 1, free_anim);
  same(2, std::nullopt);
  tile_mark_remove(map, 2, 3, 1, free_anim);
  tile_mark_remove(map, 2, 3, 3, 7);
  put(tile(3, 3), tile::CHAIN, 0);
  same(2, false);
  EXPECT_EQ(memo.check(map, -1, 3, 1, anims), std::nullopt);
}

TEST_F(TileMarkFixture, FlatMapIsEvenlyShadedAndRowOneIsAnEdge) {
  flatten();
  const TileRect all{-5, -5, 1 << 20, 1 << 20};
  OpCounters counters;
  tiles_refresh_marks(counters, map, all);
  tiles_mark_flat(map, all);
  tiles_mark_structures(map, all);
  for (std::int32_t y = 0; y < static_cast<std::int32_t>(map.height); ++y) {
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(map.width); ++x) {
      EXPECT_EQ(tile_shade(map, x, y), 16);
      EXPECT_EQ(tile(x, y)[MARKS] & 0x21, 0x21) << x << "," << y;
      if (y <= 1) {
        EXPECT_EQ(tile(x, y)[MARKS] & 0x08, 0x08);
      }
    }
  }
  // A slope breaks the even shade around it, not far away.
  map.elevations[5 * (map.width + 1) + 5] = 200;
  tiles_refresh_marks(counters, map, all);
  EXPECT_EQ(tile(4, 4)[MARKS] & 0x20, 0);
  EXPECT_EQ(tile(12, 12)[MARKS] & 0x20, 0x20);
  // Wholly off the map: nothing changes.
  const formats::Map before = map;
  tiles_refresh_marks(counters, map, {-9, -9, -1, -1});
  tiles_mark_structures(map, {static_cast<std::int32_t>(map.width), 0, 1 << 20, 3});
  EXPECT_EQ(map.tiles, before.tiles);
}

TEST_F(TileMarkFixture, ARefreshOfTheChangedTilesLeavesWhatAWholeRefreshGives) {
  flatten();
  const TileRect all{0, 0, 1 << 20, 1 << 20};
  OpCounters counters;
  tiles_refresh_marks(counters, map, all);
  // One corner raised: the four tiles around it change their shade, and
  // their neighbours' blocks take them in.
  map.elevations[5 * (map.width + 1) + 5] = 200;
  tiles_refresh_marks(counters, map, {4, 4, 5, 5});
  formats::Map whole = map;
  tiles_refresh_marks(counters, whole, all);
  EXPECT_EQ(map.tiles, whole.tiles);
  EXPECT_EQ(tile(3, 3)[MARKS] & 0x20, 0);
  // The same at the map's corner, where the widened rectangle is clamped.
  map.elevations[0] = 200;
  tiles_refresh_marks(counters, map, {0, 0, 0, 0});
  whole = map;
  tiles_refresh_marks(counters, whole, all);
  EXPECT_EQ(map.tiles, whole.tiles);
}

TEST_F(TileMarkFixture, OccupiedOverlayAndEdgeBits) {
  const std::int32_t x = 6, y = 6;
  // A kind of an open land class.
  std::uint16_t land = 0;
  for (std::uint16_t k = 1; k < 613 && land == 0; ++k) {
    const int c = formats::terrain_tables().word_class(static_cast<std::uint16_t>(k << 6));
    if (c != 0 && c != 9 && c != 10 && c != 11 && c != formats::WATER_CLASS)
      land = static_cast<std::uint16_t>(k << 6);
  }
  ASSERT_NE(land, 0);
  for (std::int32_t dy = -1; dy <= 1; ++dy)
    for (std::int32_t dx = -1; dx <= 1; ++dx) {
      MutBytes t = tile(x + dx, y + dy);
      put(t, tile::KIND, land);
      put(t, tile::TRACK, 0);
      put(t, tile::CHAIN, 0);
      t[FLAGS] = 1;  // overlay kind 1
      t[TREES] = 3;  // variant 3
    }
  const TileRect r{x - 1, y - 1, x + 1, y + 1};
  tiles_mark_structures(map, r);
  EXPECT_EQ(tile(x, y)[MARKS] & 0x1C, 0x04);  // overlay, no edge, not occupied
  put(tile(x + 1, y), tile::TRACK, 12);       // track next door
  tiles_mark_structures(map, r);
  EXPECT_EQ(tile(x + 1, y)[MARKS] & 0x14, 0x10);
  EXPECT_EQ(tile(x, y)[MARKS] & 0x08, 0x08);
  tile(x, y)[TREES] = 0;  // variant 0 clears kinds 1, 2, 4..9
  tiles_mark_structures(map, r);
  EXPECT_EQ(tile(x, y)[FLAGS] & 0x0F, 0);
  EXPECT_EQ(tile(x, y)[MARKS] & 0x04, 0);
}

TEST_F(TileMarkFixture, SavedTilesComeBackAndOffMapOnesAreOnlyFreed) {
  formats::RecordPool& pool = map.pools[SAVED_TILE_POOL];
  pool = formats::RecordPool::empty(8, 7, 8, false);
  const auto rec = [](std::int8_t dx, std::int8_t dy, std::uint8_t nib, std::uint16_t terrain,
                      std::uint16_t next) {
    core::ByteVec b(7, 0);
    put(b, saved::DX, dx);
    put(b, saved::DY, dy);
    put(b, saved::BITS, nib);
    put(b, saved::TERRAIN, terrain);
    put(b, saved::NEXT, next);
    return b;
  };
  const auto second = formats::pool_alloc(pool, rec(-100, 0, 0, 0, 0)).value();
  const auto first =
      formats::pool_alloc(pool, rec(1, 2, 0x35, 0x123, static_cast<std::uint16_t>(second))).value();
  MutBytes t = tile(5, 6);
  put(t, tile::KIND, 0xFFF7);
  t[FLAGS] = 0xF0;
  t[TREES] = 0xFF;
  saved_tiles_restore(map, static_cast<std::uint16_t>(first), 4, 4);
  EXPECT_EQ(get(t, tile::KIND), (0x123 << 4) | 7);
  EXPECT_EQ(t[FLAGS], 0xF5);
  EXPECT_EQ(t[TREES], 0xE3);
  EXPECT_TRUE(pool.records.empty());
}

}  // namespace
}  // namespace kelvo::sim
