/*
 * Exercises the confiscation of a company's track, trains, stations and industries, and the
 * removal of trains from flooded track. The `Confiscate` tests write records straight into the
 * pools, so a case can hold ids and links that do not fit together, then call the operations
 * through `ctx` and read the records back. The `DemoLine` tests run them on the demo save, whose
 * train really holds track, and compare counts over the whole map. Ids tie it together: a tile
 * names its track piece, the piece names the head of a P80 list, and each P80 record names a train
 * and the next record.
 */
#include "vesk-sim/tick/confiscate.hpp"
#include "build_fixture.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/p80.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/tick/track_trains.hpp"

#include <array>
#include <limits>
#include <optional>
#include <utility>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace tile = formats::tile_field;
namespace track = formats::track_record;
namespace p80 = formats::p80_record;
namespace tr = formats::train_record;
namespace car = formats::car_record;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace g = formats::global_field;

constexpr std::uint8_t NORTH = 1 << 0, EAST = 1 << 2, WEST = 1 << 6;

// Both companies are created by member initialisers, so they exist before a test body runs, and
// `a` always comes before `b` in the company list. Tests that shorten the list rely on that order.
struct Confiscate : test::BuildFixture {
  std::int32_t a = add_company();
  std::int32_t b = add_company();

  bool exists(PoolKind kind, std::int32_t id) { return map.pool(kind).get(static_cast<std::uint64_t>(id)); }
  // A train without cars or held track; placed ones have their lead car at (x, y).
  std::int32_t train(std::int32_t owner, bool placed = false, std::int32_t x = -1, std::int32_t y = -1) {
    // A negative x means no car record is made and FIRST_CAR stays 0, so `train(a, true)` gives a
    // train that is placed but has no lead car.
    const std::int32_t lead = x < 0 ? 0 : add(PoolKind::Car, car::STORED_SIZE, [&](ByteVec& r) {
      put(r, car::COLUMN, static_cast<std::int16_t>(x));
      put(r, car::ROW, static_cast<std::int16_t>(y));
    });
    return add(PoolKind::Train, tr::STORED_SIZE, [&](ByteVec& r) {
      put(r, tr::OWNER, owner);
      put(r, tr::PLACED, std::uint8_t{placed});
      put(r, tr::FIRST_CAR, lead);
      put(r, tr::HELD_NEWEST, std::int16_t{-1});
      put(r, tr::HELD_OLDEST, std::int16_t{-1});
    });
  }
  // A piece at (x, y) with the given directions, owned by `owner`.
  std::int32_t piece(std::int32_t x, std::int32_t y, std::uint8_t bits, std::uint8_t owner = 0) {
    // Only this one piece is written and its neighbours are left alone, so a joint can exist on
    // one side only, as with the piece at (4, 5) in the flood test.
    const std::int32_t id = add(PoolKind::Track, track::STORED_SIZE, [&](ByteVec& r) {
      put(r, track::CONNECTION, bits);
      put(r, track::OWNER, owner);
    });
    put(at(x, y), tile::TRACK, static_cast<std::uint16_t>(id));
    return id;
  }
  // Puts a P80 record naming the train in front of the tile's list.
  std::int32_t occupy(std::int32_t x, std::int32_t y, std::int32_t t) {
    // The old head is copied out before the new record is added, and the track record is looked up
    // again afterwards, so the reference `k` is not used once the pools have changed. Each call
    // pushes to the front: occupying with 1, 2, 3 gives the list 3, 2, 1.
    auto& k = record(PoolKind::Track, track_id(x, y));
    const std::uint16_t head = get(Bytes(k), track::P80_HEAD);
    const std::int32_t id = add(PoolKind::P80, p80::STORED_SIZE, [&](ByteVec& r) {
      put(r, p80::TRAIN, static_cast<std::uint16_t>(t));
      put(r, p80::NEXT, head);
    });
    put(record(PoolKind::Track, track_id(x, y)), track::P80_HEAD, static_cast<std::uint16_t>(id));
    return id;
  }
  std::uint16_t head_at(std::int32_t x, std::int32_t y) {
    return get(Bytes(record(PoolKind::Track, track_id(x, y))), track::P80_HEAD);
  }
  std::int32_t industry(std::int16_t owner, std::uint8_t type, std::uint8_t territory) {
    return add(PoolKind::Industry, ind::STORED_SIZE, [&](ByteVec& r) {
      put(r, ind::OWNER, owner);
      put(r, ind::INDUSTRY_TYPE, type);
      put(r, ind::TERRITORY, territory);
    });
  }
  std::int16_t industry_owner(std::int32_t i) {
    return get(Bytes(record(PoolKind::Industry, i)), ind::OWNER);
  }
};

// The list reads 999, 0, `kept` from the head. The first two name no train, so their records are
// freed and the loop goes on. Deleting `kept` does not unlink its record, because the train holds
// no track, so the head stays the same and the loop must stop there instead of running forever.
// The counter of 1 shows that deletion was tried once.
TEST_F(Confiscate, TheDeletionLoopFreesBadHeadsAndStopsWhenADeletionLeavesTheHead) {
  piece(5, 5, EAST);
  const std::int32_t kept = train(b);
  const std::int32_t stuck = occupy(5, 5, kept);  // deleting `kept` leaves this record
  const std::int32_t no_train = occupy(5, 5, 0);
  const std::int32_t gone = occupy(5, 5, 999);
  track_tile_trains_delete(ctx, 5, 5);
  EXPECT_FALSE(exists(PoolKind::P80, gone));
  EXPECT_FALSE(exists(PoolKind::P80, no_train));
  EXPECT_FALSE(exists(PoolKind::Train, kept));
  EXPECT_EQ(head_at(5, 5), stuck);
  EXPECT_EQ(world.state->counters.hit_count("train_delete"), 1u);
  // A head naming a missing record is dropped with what it would link to.
  put(record(PoolKind::Track, track_id(5, 5)), track::P80_HEAD, std::uint16_t{500});
  // Record 500 does not exist, so there is no next link to follow. The head becomes 0, which is an
  // empty list, and no further train deletion is counted.
  track_tile_trains_delete(ctx, 5, 5);
  EXPECT_EQ(head_at(5, 5), 0);
  EXPECT_EQ(world.state->counters.hit_count("train_delete"), 1u);
}

// The bits of the flooded piece alone decide which neighbours are visited. From (5, 5) with EAST
// and NORTH these are (6, 5) and (5, 4), north being the smaller y. What a neighbour's own bits
// say makes no difference either way.
TEST_F(Confiscate, AFloodTakesTheTrainsOfThePieceAndOfTheTilesItConnectsTo) {
  piece(5, 5, EAST | NORTH);
  piece(6, 5, WEST);
  piece(4, 5, EAST);  // joined toward the piece, but the piece has no west bit
  piece(5, 4, 0);
  const std::array<std::int32_t, 4> on{train(a), train(a), train(b), train(b)};  // here, east, west, north
  occupy(5, 5, on[0]);
  occupy(6, 5, on[1]);
  occupy(4, 5, on[2]);
  occupy(5, 4, on[3]);
  track_tile_remove_trains(ctx, 5, 5);
  EXPECT_FALSE(exists(PoolKind::Train, on[0]));
  EXPECT_FALSE(exists(PoolKind::Train, on[1]));
  EXPECT_TRUE(exists(PoolKind::Train, on[2]));
  EXPECT_FALSE(exists(PoolKind::Train, on[3]));  // a piece without bits is still visited as a neighbour
  // A piece without directions removes nothing, not even the train on it.
  piece(20, 20, 0);
  const std::int32_t stays = train(a);
  occupy(20, 20, stays);
  track_tile_remove_trains(ctx, 20, 20);
  track_tile_remove_trains(ctx, 30, 20);  // no track at all
  EXPECT_TRUE(exists(PoolKind::Train, stays));
  // On the map's edge the neighbour beyond it is skipped.
  piece(0, 10, WEST | EAST);
  piece(1, 10, WEST);
  const std::int32_t east = train(a);
  occupy(1, 10, east);
  // Going west from x = 0 would lead to x = -1. That step is skipped without ending the walk, so
  // the train to the east is still removed.
  track_tile_remove_trains(ctx, 0, 10);
  EXPECT_FALSE(exists(PoolKind::Train, east));
}

TEST_F(Confiscate, TrackWithoutTheFlagBecomesOwnerlessAndKeepsItsTrains) {
  track_row(10, 5, 15, static_cast<std::uint8_t>(a));
  track_row(12, 5, 15, static_cast<std::uint8_t>(b));
  const std::int32_t t = train(b);
  occupy(7, 10, t);
  // The arguments after the context are company, territory, kind and flag. Kind 1 is track, and
  // without the flag only the owner field changes, which is why another company's train on the
  // line survives.
  confiscate_dispatch(ctx, static_cast<std::uint32_t>(a), 0, 1, false);
  for (std::int32_t x = 5; x <= 15; ++x) {
    EXPECT_EQ(get(Bytes(record(PoolKind::Track, track_id(x, 10))), track::OWNER), 0) << x;
    EXPECT_EQ(get(Bytes(record(PoolKind::Track, track_id(x, 12))), track::OWNER), b) << x;
  }
  EXPECT_TRUE(exists(PoolKind::Train, t));
}

// The row runs from x = 5 to 15 and only 5 to 9 lie in territory 2. The tile at x = 10, next to
// the removed stretch, is checked by neither loop.
TEST_F(Confiscate, TrackWithTheFlagGoesInItsTerritoryWithEveryTrainOnIt) {
  track_row(10, 5, 15, static_cast<std::uint8_t>(a));
  for (std::int32_t x = 5; x <= 9; ++x) put(at(x, 10), tile::TERRITORY, std::uint8_t{2});
  const std::int32_t inside = train(b), outside = train(a);
  occupy(6, 10, inside);
  occupy(12, 10, outside);
  confiscate_track(ctx, static_cast<std::uint32_t>(a), 2, true);
  for (std::int32_t x = 5; x <= 9; ++x) EXPECT_EQ(track_id(x, 10), 0) << x;
  for (std::int32_t x = 11; x <= 15; ++x) EXPECT_NE(track_id(x, 10), 0) << x;
  EXPECT_FALSE(exists(PoolKind::Train, inside));  // whoever owns it
  EXPECT_TRUE(exists(PoolKind::Train, outside));
}

// `unplaced` has no lead car either, so by position alone it would count as standing on (0, 0) in
// territory 2. That it survives the first call shows the PLACED field is checked as well.
// Territory 0 drops the position test altogether, so the second call takes unplaced trains and
// those off the map too.
TEST_F(Confiscate, TrainsGoByOwnerAndWithATerritoryOnlyWhenPlacedInIt) {
  put(at(0, 0), tile::TERRITORY, std::uint8_t{2});
  put(at(8, 8), tile::TERRITORY, std::uint8_t{2});
  const std::int32_t unplaced = train(a);
  const std::int32_t there = train(a, true, 8, 8);
  const std::int32_t elsewhere = train(a, true, 9, 8);
  const std::int32_t no_lead = train(a, true);  // counts as standing on (0, 0)
  const std::int32_t off_map = train(a, true, 300, 8);
  const std::int32_t other = train(b, true, 8, 8);
  confiscate_trains(ctx, static_cast<std::uint32_t>(a), 2);
  EXPECT_FALSE(exists(PoolKind::Train, there));
  EXPECT_FALSE(exists(PoolKind::Train, no_lead));
  for (std::int32_t t : {unplaced, elsewhere, off_map, other}) EXPECT_TRUE(exists(PoolKind::Train, t)) << t;
  confiscate_trains(ctx, static_cast<std::uint32_t>(a), 0);
  for (std::int32_t t : {unplaced, elsewhere, off_map}) EXPECT_FALSE(exists(PoolKind::Train, t)) << t;
  EXPECT_TRUE(exists(PoolKind::Train, other));
}

TEST_F(Confiscate, StationsBecomeOwnerlessWithTheirBuildingsOrWithTheFlagOnlyCountTheGap) {
  const std::int32_t mine = add_station(5, 5, a), far = add_station(9, 5, a), theirs = add_station(7, 5, b);
  const auto building = [&](std::int32_t s) {
    return get(Bytes(record(PoolKind::Station, s)), st::BUILDING);
  };
  // The buildings are given the same owner as their stations, so that a later owner of 0 can only
  // come from the confiscation. `far` is the one station outside territory 2.
  for (std::int32_t s : {mine, far, theirs}) {
    put(record(PoolKind::Station, s), st::TERRITORY, s == far ? 3u : 2u);
    put(record(PoolKind::Industry, building(s)), ind::OWNER,
        static_cast<std::int16_t>(get(Bytes(record(PoolKind::Station, s)), st::COMPANY)));
  }
  // Of the three stations only `mine` has both the right company and the right territory, hence a
  // gap count of 1. The flagged run changes nothing, so the same stations can be used again for
  // the run without the flag.
  confiscate_dispatch(ctx, static_cast<std::uint32_t>(a), 2, 3, true);
  EXPECT_EQ(world.state->counters.gap_count("confiscate_destroy_station"), 1u);
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, mine)), st::COMPANY), a);
  confiscate_dispatch(ctx, static_cast<std::uint32_t>(a), 2, 3, false);
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, mine)), st::COMPANY), 0);
  EXPECT_EQ(industry_owner(building(mine)), 0);
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, far)), st::COMPANY), a);
  EXPECT_EQ(industry_owner(building(far)), a);
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, theirs)), st::COMPANY), b);
}

// Each of the three industries that stay differs from `taken` in a single field: type 0 instead of
// 5, territory 3 instead of 2, or the other owner. A failure therefore points at the condition
// that broke.
TEST_F(Confiscate, OnlyIndustriesThatCanBeTakenGoInTheirTerritory) {
  const std::int32_t taken = industry(static_cast<std::int16_t>(a), 5, 2);
  const std::int32_t station_building = industry(static_cast<std::int16_t>(a), 0, 2);
  const std::int32_t far = industry(static_cast<std::int16_t>(a), 5, 3);
  const std::int32_t theirs = industry(static_cast<std::int16_t>(b), 5, 2);
  confiscate_dispatch(ctx, static_cast<std::uint32_t>(a), 2, 4, false);
  EXPECT_EQ(industry_owner(taken), 0);
  EXPECT_EQ(industry_owner(station_building), a);
  EXPECT_EQ(industry_owner(far), a);
  EXPECT_EQ(industry_owner(theirs), b);
}

TEST_F(Confiscate, CompanyZeroMeansTheListAndAnyOtherIdOneCompanyIfItExists) {
  struct Case {
    std::uint32_t company;
    std::int32_t listed;  // the global count
    bool a_taken, b_taken;
  };
  const std::uint32_t ua = static_cast<std::uint32_t>(a);
  // With company 0 the global count limits the list: 2 reaches both companies, 1 reaches only `a`,
  // and 0 or -4 reaches none. A company given by id ignores the count, as `ua` with a count of 0
  // shows. Ids are compared in full, so 0x80000000 + `ua` must not be cut down to `ua`.
  for (const Case& c :
       {Case{0, 2, true, true}, Case{0, 1, true, false}, Case{0, 0, false, false}, Case{0, -4, false, false},
        Case{ua, 0, true, false}, Case{999, 2, false, false}, Case{0x80000000u + ua, 2, false, false},
        Case{std::numeric_limits<std::uint32_t>::max(), 2, false, false}}) {
    put(map.global, g::COMPANY_COUNT, c.listed);
    const std::int32_t x = industry(static_cast<std::int16_t>(a), 5, 0);
    const std::int32_t y = industry(static_cast<std::int16_t>(b), 5, 0);
    confiscate_industries(ctx, c.company, 0);
    EXPECT_EQ(industry_owner(x) == 0, c.a_taken) << c.company << " " << c.listed;
    EXPECT_EQ(industry_owner(y) == 0, c.b_taken) << c.company << " " << c.listed;
    // Clearing the owners keeps industries that a case left alone from being picked up in the
    // following rounds.
    put(record(PoolKind::Industry, x), ind::OWNER, std::int16_t{0});
    put(record(PoolKind::Industry, y), ind::OWNER, std::int16_t{0});
  }
  put(map.global, g::COMPANY_COUNT, 2);
  EXPECT_EQ(company_ids(ctx), (std::vector<std::uint32_t>{ua, static_cast<std::uint32_t>(b)}));
}

// Kinds 0 and 9 lie outside the four single kinds, 1 to 4, and must behave alike. `on_track`
// belongs to `b`, so only the flagged track step can remove it, while `owned` stands on no track
// and falls to the train step.
TEST_F(Confiscate, AnyOtherKindRunsAllFourWithTheFlag) {
  add_station(20, 20, a);  // kept: the flag only counts the gap
  for (std::uint8_t kind : {std::uint8_t{0}, std::uint8_t{9}}) {
    track_row(10, 5, 8, static_cast<std::uint8_t>(a));
    const std::int32_t on_track = train(b), owned = train(a);
    occupy(6, 10, on_track);
    const std::int32_t i = industry(static_cast<std::int16_t>(a), 5, 0);
    // The station survives each round and is counted again, so the count is compared with its
    // value at the start of the round.
    const std::uint64_t gaps = world.state->counters.gap_count("confiscate_destroy_station");
    confiscate_dispatch(ctx, static_cast<std::uint32_t>(a), 0, kind, true);
    EXPECT_EQ(track_id(6, 10), 0);
    EXPECT_FALSE(exists(PoolKind::Train, on_track));
    EXPECT_FALSE(exists(PoolKind::Train, owned));
    EXPECT_EQ(world.state->counters.gap_count("confiscate_destroy_station"), gaps + 1);
    EXPECT_EQ(industry_owner(i), 0);
  }
}

// The demo save's train stands on its company's line, holding the track under it.
struct DemoLine {
  // Members are initialised in the order they are declared, and each one here reads those above
  // it: `s` and `m` refer into `w`, `t` comes from `m`, and `owner` from `t`. Reordering them
  // would read members that are not set up yet.
  World w = test::demo_world();
  SimState& s = *w.state;
  const formats::Map& m = s.map;
  std::int32_t t = static_cast<std::int32_t>(m.pool(PoolKind::Train).order_ids.back());
  std::int32_t owner =
      get(Bytes(m.pool(PoolKind::Train).get(static_cast<std::uint64_t>(t))->bytes), tr::OWNER);

  // Goes from tiles to pieces, so it counts what the map still refers to and not what is left in
  // the pool. A tile whose track id finds no record adds nothing, and `test` is not called for it.
  template <typename Test>
  std::int32_t count_tiles(Test&& test) const {
    std::int32_t n = 0;
    for (std::size_t i = 0; i < m.tile_count(); ++i) {
      const formats::PoolRecord* k = m.pool(PoolKind::Track).get(get(m.tile(i), tile::TRACK));
      n += k != nullptr && test(Bytes(k->bytes));
    }
    return n;
  }
  std::int32_t own_track() const {
    return count_tiles([&](Bytes k) { return get(k, track::OWNER) == owner; });
  }
  // Looks only at the head of each tile's list, so a record of the train further down would not be
  // counted.
  std::int32_t held_by_train() const {
    return count_tiles([&](Bytes k) {
      const formats::PoolRecord* p = m.pool(PoolKind::P80).get(get(k, track::P80_HEAD));
      return p != nullptr && get(Bytes(p->bytes), p80::TRAIN) == t;
    });
  }
  std::int32_t own_stations() const {
    std::int32_t n = 0;
    for (const auto& r : m.pool(PoolKind::Station).records) n += get(Bytes(r.bytes), st::COMPANY) == owner;
    return n;
  }
  bool train_left() const { return m.pool(PoolKind::Train).get(static_cast<std::uint64_t>(t)) != nullptr; }
  void effect(std::uint8_t kind, bool flag) {
    effect_confiscate_any(s, w.clock, w.random, w.game_random, static_cast<std::uint32_t>(owner), 0, kind,
                          flag);
  }
};

// Each block loads its own demo world, because a confiscation changes the world for good. The
// ASSERT checks at the top make sure there is something to lose, otherwise the later checks for 0
// would pass without proving anything.
TEST(ConfiscateDemo, TheLinesCompanyLosesWhatTheKindSays) {
  {
    DemoLine d;
    ASSERT_GT(d.own_track(), 0);
    ASSERT_GT(d.held_by_train(), 0);
    ASSERT_GT(d.own_stations(), 0);
    const std::int32_t ownerless = d.count_tiles([](Bytes k) { return get(k, track::OWNER) == 0; });
    const std::int32_t own = d.own_track();
    d.effect(1, false);
    EXPECT_EQ(d.own_track(), 0);
    // The ownerless pieces must grow by exactly the number the company had, so no piece was
    // deleted or handed to another company.
    EXPECT_EQ(d.count_tiles([](Bytes k) { return get(k, track::OWNER) == 0; }), ownerless + own);
    EXPECT_TRUE(d.train_left());
  }
  {
    DemoLine d;
    const std::int32_t tracks = d.count_tiles([](Bytes) { return true; });
    const std::int32_t own = d.own_track();
    effect_confiscate_1_2(d.s, d.w.clock, d.w.random, d.w.game_random, static_cast<std::uint32_t>(d.owner),
                          0);
    EXPECT_FALSE(d.train_left());
    EXPECT_EQ(d.own_track(), 0);
    // An upper bound and not an equality: all the company's own tiles must be gone, but the test
    // allows further ones to go with them.
    EXPECT_LE(d.count_tiles([](Bytes) { return true; }), tracks - own);
  }
  {
    DemoLine d;
    d.effect(2, false);
    EXPECT_FALSE(d.train_left());
    EXPECT_GT(d.own_track(), 0);
  }
  {
    DemoLine d;
    d.effect(3, false);
    EXPECT_EQ(d.own_stations(), 0);
    EXPECT_TRUE(d.train_left());
  }
}

TEST(FloodDemo, AFloodedLineTileTakesTheTrainAndEveryTileItHeld) {
  DemoLine d;
  const std::size_t trains = d.m.pool(PoolKind::Train).records.size();
  std::optional<std::pair<std::int32_t, std::int32_t>> under;
  // Finds the first tile whose list is headed by the train. The index runs row by row, so x is the
  // remainder and y the quotient: with a width of 100, index 203 is (3, 2).
  for (std::size_t i = 0; i < d.m.tile_count() && !under; ++i) {
    const formats::PoolRecord* k = d.m.pool(PoolKind::Track).get(get(d.m.tile(i), tile::TRACK));
    const formats::PoolRecord* p =
        k ? d.m.pool(PoolKind::P80).get(get(Bytes(k->bytes), track::P80_HEAD)) : nullptr;
    if (p && get(Bytes(p->bytes), p80::TRAIN) == d.t)
      under = {static_cast<std::int32_t>(i % d.m.width), static_cast<std::int32_t>(i / d.m.width)};
  }
  ASSERT_TRUE(under);
  {
    // `track_tile_remove_trains` needs a context, which the run provides. The inner braces end the
    // run before the checks read the map.
    OpRun run(d.s, d.w.clock, d.w.random, d.w.game_random);
    track_tile_remove_trains(run.ctx(), under->first, under->second);
  }
  EXPECT_FALSE(d.train_left());
  // The flood hits one tile, yet the count covers the whole map: deleting the train has to release
  // every tile it held.
  EXPECT_EQ(d.held_by_train(), 0);
  EXPECT_EQ(d.m.pool(PoolKind::Train).records.size(), trains - 1);
}

}  // namespace
}  // namespace kelvo::sim
