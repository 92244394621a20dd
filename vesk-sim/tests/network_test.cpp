/*
 * Checks how stations are grouped into networks along laid track, and what follows from the
 * grouping: company totals, serving counts and town bonuses. station_networks_rebuild writes the
 * labels into the station records; small hand-built maps pin down its rules, and two larger tests
 * compare it with pairwise_labels, a slow reference that runs a route search for pairs of
 * stations. Both sides return a map from station id to label, so one comparison covers a whole
 * pool. The closing cases test the place lookup for a tile and the call that asks trains to plan
 * again.
 */
#include "vesk-sim/build/network.hpp"
#include "build_fixture.hpp"
#include "vesk-sim/ai/path.hpp"

#include <map>
#include <random>

namespace kelvo::sim {
namespace {

namespace station = formats::station_record;
namespace company = formats::company_record;
namespace place = formats::place_record;
using formats::PoolKind;

// Labels as a route search between each pair gives them: each open station,
// in pool order, starts a network and takes every later unlabelled station
// to which a search from it along laid track finds a way.
std::map<std::uint64_t, std::uint16_t> pairwise_labels(OpContext& ctx) {
  const formats::RecordPool& pool = ctx.view.state().map.pool(PoolKind::Station);
  const std::vector<std::uint64_t> order = pool.order();
  const auto field = [&](std::uint64_t s, formats::Field<std::uint32_t> f) {
    return static_cast<std::int32_t>(formats::get(Bytes(pool.get(s)->bytes), f));
  };
  std::map<std::uint64_t, std::uint16_t> labels;
  std::uint16_t label = 1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::uint64_t c = order[i];
    // Reading labels[c] first also inserts a 0 for a station not seen yet, so closed stations that
    // nothing reaches still have a key. Without it the comparison with rebuilt_labels, which lists
    // every station, would fail.
    if (labels[c] != 0 || formats::get(Bytes(pool.get(c)->bytes), station::CLOSED) != 0) continue;
    labels[c] = label;
    // Closed stations may be taken as targets though they never start a network. A closed station
    // that stands earlier in pool order than every station that reaches it keeps label 0.
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      const std::uint64_t b = order[j];
      if (labels[b] != 0) continue;
      // The search runs from the network's first station to b and not back. On one-way track the
      // two directions can differ, so swapping the ends would change the labels.
      const RouteRequest r{.from_x = field(c, station::COLUMN),
                           .from_y = field(c, station::ROW),
                           .to_x = field(b, station::COLUMN),
                           .to_y = field(b, station::ROW)};
      if (path_search(ctx, r).found != 0) labels[b] = label;
    }
    // Reached only after an open station started a network, so labels run 1, 2, 3 without gaps.
    ++label;
  }
  return labels;
}

std::map<std::uint64_t, std::uint16_t> rebuilt_labels(OpContext& ctx) {
  // The rebuild stores its result in the station records; the loop below just collects it in the
  // shape pairwise_labels returns.
  station_networks_rebuild(ctx);
  const formats::RecordPool& pool = ctx.view.state().map.pool(PoolKind::Station);
  std::map<std::uint64_t, std::uint16_t> labels;
  for (std::uint64_t s : pool.order()) labels[s] = formats::get(Bytes(pool.get(s)->bytes), station::NETWORK);
  return labels;
}

struct NetworkTest : test::BuildFixture {
  std::uint16_t label(std::int32_t s) {
    return formats::get(Bytes(record(PoolKind::Station, s)), station::NETWORK);
  }
  std::int32_t serving(std::int32_t s) {
    return formats::get(Bytes(record(PoolKind::Station, s)), station::SERVING);
  }
  template <typename T>
  T company_field(std::int32_t c, formats::Field<T> f) {
    return formats::get(Bytes(record(PoolKind::Company, c)), f);
  }
};

TEST_F(NetworkTest, WithoutStationsCompaniesLoseTheirNetworkAndTheTriggerIsQueued) {
  const std::int32_t c = add_company();
  // Leftovers from an earlier state: a main station that is not in the pool and totals that no
  // longer hold. The rebuild must reset the totals even though it has no station to visit.
  formats::put(record(PoolKind::Company, c), company::MAIN_STATION, 77);
  formats::put(record(PoolKind::Company, c), company::MAIN_NETWORK, 5);
  formats::put(record(PoolKind::Company, c), company::NETWORK_STATIONS, 9);
  station_networks_rebuild(ctx);
  EXPECT_EQ(company_field(c, company::MAIN_NETWORK), 0);
  EXPECT_EQ(company_field(c, company::NETWORK_STATIONS), 0);
  EXPECT_EQ(ctx.triggers, (std::vector<std::uint8_t>{TRIGGER_TRACK_CHANGED}));
  EXPECT_EQ(world.state->counters.hit_count("station_networks_rebuild"), 1u);
}

TEST_F(NetworkTest, TrackJoinsStationsIntoOneNetwork) {
  const std::int32_t a = add_company(), b = add_company(false);
  // Row 10 from column 5 to 15, which passes under s1, s3 and the closed station but not under s2.
  track_row(10, 5, 15);
  const std::int32_t s1 = add_station(5, 10, a);
  const std::int32_t s2 = add_station(20, 20, b);  // no track to it
  const std::int32_t s3 = add_station(15, 10, b);
  const std::int32_t gone = add_station(10, 10, a);
  formats::put(record(PoolKind::Station, gone), station::CLOSED, 1);
  formats::put(record(PoolKind::Company, a), company::MAIN_STATION, s1);
  formats::put(record(PoolKind::Company, b), company::MAIN_STATION, s2);
  station_networks_rebuild(ctx);
  EXPECT_EQ(label(s1), 1);
  EXPECT_EQ(label(s2), 2);
  EXPECT_EQ(label(s3), 1);
  EXPECT_EQ(label(gone), 1);  // reached from a live station, though removed
  EXPECT_EQ(company_field(a, company::MAIN_NETWORK), 1);
  // The closed station counts too: s1, s3 and gone make 3.
  EXPECT_EQ(company_field(a, company::NETWORK_STATIONS), 3);
  EXPECT_EQ(company_field(b, company::NETWORK_STATIONS), 1);
  // Serving counts read the main networks of the previous rebuild: now a
  // serves network 1 through its main station and b through its own s3.
  station_networks_rebuild(ctx);
  // Company a counts once at s1, although it both owns the station and has its main network there.
  // Station s3 counts a through that network and b as its owner, which makes 2. A closed station
  // serves nobody.
  EXPECT_EQ(serving(s1), 1);
  EXPECT_EQ(serving(s3), 2);
  EXPECT_EQ(serving(s2), 1);
  EXPECT_EQ(serving(gone), 0);
}

TEST_F(NetworkTest, ATownBonusIsPaidOnceWhenTheNetworkReachesAnotherTown) {
  const std::int32_t a = add_company();
  // Kind 0 is a town and kind 1 a region; then come the centre, the box, the size class and the
  // bonus.
  const std::int32_t town = add_place(0, 5, 10, 0, 0, 9, 29, 2, 5000);
  const std::int32_t region = add_place(1, 15, 10, 10, 0, 20, 29);
  const std::int32_t other = add_place(0, 30, 10, 25, 0, 39, 29, 2, 7000);
  track_row(10, 5, 15);
  track_row(12, 5, 30);
  const std::int32_t s1 = add_station(5, 10, a, town);
  add_station(15, 10, a, region);
  station_networks_rebuild(ctx);
  // A region is not another town.
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, town)), place::BONUS), 5000);
  const double cash = formats::get(Bytes(record(PoolKind::Company, a)), company::ACCOUNTS.at(0));
  // These two stations lie on the row 12 track, which runs on to column 30 and so joins the two
  // towns.
  add_station(5, 12, a, town);
  add_station(30, 12, a, other);
  station_networks_rebuild(ctx);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, town)), place::BONUS), 0);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, other)), place::BONUS), 0);
  // Both towns pay out together, 5000 + 7000 = 12000, and their bonuses are set to 0 so that a
  // later rebuild has nothing left to pay.
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, a)), company::ACCOUNTS.at(0)), cash + 12000);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, a)), company::INCOME_OF_YEAR.at(4)), 12000);
  EXPECT_EQ(label(s1), 1);
}

TEST_F(NetworkTest, ATownInAnotherNetworkEarnsNoBonus) {
  const std::int32_t a = add_company();
  const std::int32_t town = add_place(0, 5, 10, 0, 0, 9, 29, 2, 5000);
  const std::int32_t region = add_place(1, 15, 10, 10, 0, 20, 29);
  const std::int32_t other = add_place(0, 30, 10, 25, 0, 39, 29, 2, 7000);
  track_row(10, 5, 15);
  track_row(20, 26, 34);
  add_station(5, 10, a, town);
  add_station(15, 10, a, region);
  // Both stations of this network belong to the same town, so it joins no two towns, just as the
  // first network joins a town and a region.
  add_station(26, 20, a, other);
  add_station(34, 20, a, other);
  station_networks_rebuild(ctx);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, town)), place::BONUS), 5000);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, other)), place::BONUS), 7000);
}

TEST_F(NetworkTest, NetworksAHundredApartShareACounter) {
  const std::int32_t a = add_company();
  std::vector<std::int32_t> stations;
  // No track is laid, so each of the 101 stations becomes a network of its own. The last one is
  // the company's main station and gets label 101.
  for (std::int32_t i = 0; i < 101; ++i) stations.push_back(add_station(i % 40, i / 40, a));
  formats::put(record(PoolKind::Company, a), company::MAIN_STATION, stations.back());
  station_networks_rebuild(ctx);
  EXPECT_EQ(label(stations.back()), 101);
  EXPECT_EQ(company_field(a, company::NETWORK_STATIONS), 2);  // networks 1 and 101
}

// Random track, one-way and dead-ended pieces included, so that being joined
// is often neither symmetric nor transitive; stations on shared tiles,
// removed, or off the map; with and without the margin the map's play
// limits keep along its edges.
TEST_F(NetworkTest, LabelsAreThoseOfARouteSearchBetweenEachPair) {
  namespace t = formats::track_record;
  namespace g = formats::global_field;
  // One track record for each set of exits, with bit d standing for direction d. Tiles share these
  // records by id, and piece[0] stays 0, which means no track.
  std::array<std::uint16_t, 256> piece{};
  for (std::size_t mask = 1; mask < 256; ++mask)
    piece[mask] = static_cast<std::uint16_t>(add(PoolKind::Track, t::STORED_SIZE, [&](ByteVec& r) {
      formats::put(r, t::CONNECTION, static_cast<std::uint8_t>(mask));
    }));
  // The fixed seed makes a failing round repeat in the next run. The distribution's results may
  // still differ between standard libraries.
  std::mt19937 rng(54);
  const auto pick = [&](std::int32_t n) {
    return std::uniform_int_distribution<std::int32_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 150; ++round) {
    // Each round starts without stations. The track needs no clearing, since the loop below writes
    // every tile.
    for (std::uint64_t s : map.pool(PoolKind::Station).order()) map.pool(PoolKind::Station).free(s);
    const bool inner = round % 2 == 1;
    // Odd rounds set the four limits to 3, 3, 20 and 20, even rounds set them all to 0.
    for (std::size_t k = 0; k < 4; ++k)
      formats::put(map.global, g::LIMITS.at(k), static_cast<std::uint32_t>(inner ? (k < 2 ? 3 : 20) : 0));
    // Mostly two-way straight and curved pieces, some at random.
    const std::int32_t density = 40 + pick(50);
    for (std::int32_t y = 0; y < 30; ++y)
      for (std::int32_t x = 0; x < 40; ++x) {
        std::uint8_t mask = 0;
        if (pick(100) < density) {
          const std::int32_t d = pick(8);
          // One track tile in four gets any set of exits at all. The others get two exits that are
          // 3, 4 or 5 eighths of a turn apart: for d = 6 the second is 1, 2 or 3, and 6 with 2 is
          // a straight east-west piece.
          mask = pick(4) == 0 ? static_cast<std::uint8_t>(1 + pick(255))
                              : static_cast<std::uint8_t>(1u << d | 1u << ((d + 3 + pick(3)) & 7));
        }
        formats::put(at(x, y), formats::tile_field::TRACK, piece[mask]);
      }
    const std::int32_t stations = 2 + pick(40);
    for (std::int32_t i = 0; i < stations; ++i) {
      // About one station in ten lands at column 40 to 42, beyond the last column, 39.
      const std::int32_t x = pick(10) == 0 ? 40 + pick(3) : pick(40);
      const std::int32_t s = add_station(x, pick(30), 1);
      if (pick(6) == 0) formats::put(record(PoolKind::Station, s), station::CLOSED, 1);
      // Now and then a second station is put in the same column on the top or bottom row, which
      // lies outside the inner limits of the odd rounds.
      if (pick(5) == 0) add_station(x, pick(2) == 0 ? 0 : 29, 1);
    }
    const auto expected = pairwise_labels(ctx);
    ASSERT_EQ(rebuilt_labels(ctx), expected) << "round " << round;
  }
}

TEST(NetworkLargeSave, LabelsAreThoseOfARouteSearchBetweenEachPairAfterChanges) {
  World w = World::from_loaded(mkgame::build_map(mkgame::large_map_plan(true)), test::tables(), 5);
  formats::Map& m = w.state->map;
  OpRun run{*w.state, w.clock, w.random, w.game_random};
  // Collected once and used through all changes. The cuts below edit the track records and leave
  // the tiles' track ids alone, so the list stays valid.
  std::vector<std::size_t> track_cells;
  for (std::size_t i = 0; i < m.width * m.height; ++i)
    if (formats::get(Bytes(m.tile(i)), formats::tile_field::TRACK) != 0) track_cells.push_back(i);
  ASSERT_FALSE(track_cells.empty());
  std::mt19937 rng(54);
  const auto any_track = [&] {
    return track_cells[std::uniform_int_distribution<std::size_t>(0, track_cells.size() - 1)(rng)];
  };
  for (int change = 0; change < 4; ++change) {
    // The first pass compares the labels on the map as it was built; the three that follow each
    // add to the changes before them.
    if (change > 0) {
      // A station on the track, and a line cut or made one-way somewhere.
      const std::size_t cell = any_track();
      // All other fields stay zero, so CLOSED is 0 and the new station counts as open.
      ByteVec rec(station::STORED_SIZE, 0);
      formats::put(rec, station::COLUMN, static_cast<std::uint32_t>(cell % m.width));
      formats::put(rec, station::ROW, static_cast<std::uint32_t>(cell / m.width));
      ASSERT_TRUE(formats::pool_alloc(m.pool(PoolKind::Station), std::move(rec)).has_value());
      for (int cut = 0; cut < 3; ++cut) {
        const std::uint16_t id = formats::get(Bytes(m.tile(any_track())), formats::tile_field::TRACK);
        auto& piece = m.pool(PoolKind::Track).get(id)->bytes;
        const std::uint8_t mask = formats::get(Bytes(piece), formats::track_record::CONNECTION);
        // Clears the lowest exit bit: 68, exits 2 and 6, becomes 64, which leaves exit 6 alone. A
        // piece already cut down to 0 stays 0.
        formats::put(piece, formats::track_record::CONNECTION, static_cast<std::uint8_t>(mask & (mask - 1)));
      }
    }
    const auto expected = pairwise_labels(run.ctx());
    ASSERT_EQ(rebuilt_labels(run.ctx()), expected) << "change " << change;
  }
}

TEST_F(NetworkTest, PlaceAtTileFallsBackToARegionBeyondTheTownRadius) {
  // Size class 0 reaches squared distance 9.
  const std::int32_t region = add_place(1, 0, 0, 0, 0, 39, 29);
  const std::int32_t town = add_place(0, 10, 10, 0, 0, 39, 29, 0);
  // Distance squared is 2 * 2 + 2 * 2 = 8, within 9. At (14, 10) it is 4 * 4 = 16, so the region
  // takes the tile although the town's box covers it as well.
  EXPECT_EQ(place_at_tile(ctx, 12, 12, false), town);
  EXPECT_EQ(place_at_tile(ctx, 14, 10, false), region);
  EXPECT_EQ(place_at_tile(ctx, 39, 29, false), region);
  // Out of every box: nothing, unless any box holds it.
  const std::int32_t far = add_place(1, 50, 50, 45, 45, 60, 60);
  EXPECT_EQ(place_at_tile(ctx, 70, 70, false), 0);
  EXPECT_EQ(place_at_tile(ctx, 55, 55, false), far);
  // With the last argument true a tile outside every box still gets a place instead of 0.
  EXPECT_EQ(place_at_tile(ctx, 70, 70, true), far);
  // A size class from a file beyond the radius table holds nothing.
  formats::put(record(PoolKind::Place, town), place::ARCHITECTURE, 9);
  // Even the town's own centre goes to the region now, because the unknown size class gives the
  // town no reach.
  EXPECT_EQ(place_at_tile(ctx, 10, 10, false), region);
}

TEST_F(NetworkTest, TrainsAreFreedAndAskedToReplan) {
  // Blank records: these trains have no path, so the calls below must manage without one.
  for (int i = 0; i < 3; ++i) add(PoolKind::Train, formats::train_record::STORED_SIZE, [](ByteVec&) {});
  ctx.view.carry.consist_refresh_pending = 1;
  station_routes_refresh(ctx);
  trains_replan_all(ctx);
  // Trains without a path have nothing to cut back: no gap either.
  EXPECT_EQ(world.state->counters.gap_count("train_route_free"), 0u);
  // Between them the two calls clear the pending refresh and set RETRY on all three trains.
  EXPECT_EQ(ctx.view.carry.consist_refresh_pending, 0);
  for (std::uint64_t t : map.pool(PoolKind::Train).order())
    EXPECT_EQ(formats::get(Bytes(map.pool(PoolKind::Train).get(t)->bytes), formats::train_record::RETRY), 1);
}

}  // namespace
}  // namespace kelvo::sim
