/*
 * Tests how the computer player joins two towns by rail, on a small map with places and a company
 * set up by the fixture. The same call is made as a dry run (1) and as a real build (0), and the
 * tests compare what each leaves in the tiles and pools. Marked tiles serve both as obstacles and
 * as the trace of reservations, so counting them shows whether a run put everything back.
 */
#include "build_fixture.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/ai/build.hpp"
#include "vesk-sim/ai/network.hpp"
#include "vesk-sim/build/footprint.hpp"

namespace kelvo::sim {
namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace co = formats::company_record;
namespace st = formats::station_record;
namespace tile = formats::tile_field;
namespace pl = formats::place_record;

// Two towns on open grass, a computer company with money to build.
struct Line : test::BuildFixture {
  // Initialised before the constructor body, which makes this company the one that acts in every
  // test.
  std::int32_t c = add_company(false, 2'000'000);
  Line() { ctx.acting_company = c; }
  // The town's bounds reach 5 tiles from its centre each way, so close to the map's edge they can
  // be negative.
  std::int32_t town(std::int16_t x, std::int16_t y) {
    const std::int32_t p =
        add_place(0, x, y, static_cast<std::int16_t>(x - 5), static_cast<std::int16_t>(y - 5),
                  static_cast<std::int16_t>(x + 5), static_cast<std::int16_t>(y + 5));
    put(record(PoolKind::Place, p), pl::OWN_ID, static_cast<std::uint16_t>(p));
    return p;
  }
  std::vector<std::int32_t> stations_of(std::int32_t owner) {
    std::vector<std::int32_t> out;
    for (std::uint64_t id : map.pool(PoolKind::Station).order())
      if (get(Bytes(record(PoolKind::Station, std::int32_t(id))), st::COMPANY) == owner)
        out.push_back(std::int32_t(id));
    return out;
  }
  std::size_t structure_bits() {
    std::size_t n = 0;
    for (std::size_t t = 0; t < map.width * map.height; ++t)
      if ((map.tile(t)[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED) != 0) ++n;
    return n;
  }
  // A wall of marked tiles down column x.
  void wall(std::int32_t x) {
    for (std::int32_t y = 0; y < std::int32_t(map.height); ++y)
      at(x, y)[tile::FLAGS.offset] |= tile::FLAG_HAS_MARKED;
  }
};

TEST_F(Line, ADryRunPricesTheLineAndLeavesTheMapAsFound) {
  const std::int32_t a = town(8, 15), b = town(31, 15);
  // A full copy of the tile bytes, so that even a reservation left behind by the dry run would
  // show.
  const ByteVec tiles = map.tiles;
  std::int32_t cost = -1;
  EXPECT_TRUE(ai_build_line(ctx, a, b, 1, &cost));
  EXPECT_EQ(map.tiles, tiles);
  EXPECT_TRUE(map.pool(PoolKind::Track).order().empty());
  EXPECT_TRUE(map.pool(PoolKind::Station).order().empty());
  // At least the two stations' price: station types are direction + 8 × style.
  std::int32_t cheapest = ai_building_price(ctx, 0);
  for (std::uint32_t t = 1; t < 24; ++t) cheapest = std::min(cheapest, ai_building_price(ctx, t));
  EXPECT_GT(cost, 2 * cheapest);
  EXPECT_TRUE(ai_build_line(ctx, a, b, 1));  // without a cost slot only the answer
  // No route: nothing written.
  wall(20);
  // Reset to -1, a value no price has, to show that a refused line leaves the cost slot unwritten.
  cost = -1;
  EXPECT_FALSE(ai_build_line(ctx, a, b, 1, &cost));
  EXPECT_EQ(cost, -1);
}

TEST_F(Line, ARealBuildLaysTrackAndBothStations) {
  const std::int32_t a = town(8, 15), b = town(31, 15);
  EXPECT_TRUE(ai_build_line(ctx, a, b, 0));
  const std::vector<std::int32_t> own = stations_of(c);
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(own.size(), 2u);
  // Pins the order as well: the first station in the pool serves a, the second b.
  EXPECT_TRUE(station_near_town(ctx, a, own[0]));
  EXPECT_TRUE(station_near_town(ctx, b, own[1]));
  EXPECT_GT(map.pool(PoolKind::Track).order().size(), 15u);
  EXPECT_EQ(get(Bytes(record(PoolKind::Company, c)), co::STATION_COUNT), 2);
  EXPECT_EQ(world.state->counters.hit_count("ai_station_upgrades"), 2u);
}

TEST_F(Line, LinesThatCannotBeBuiltAreRefused) {
  // Centres 7 apart: the sites cannot lie 8 apart.
  EXPECT_FALSE(ai_build_line(ctx, town(15, 15), town(22, 15), 1));
  // A town in the map's corner has no site.
  EXPECT_FALSE(ai_build_line(ctx, town(1, 1), town(30, 15), 1));
  // The real build over a blocked map lays nothing and builds no station.
  wall(20);
  EXPECT_FALSE(ai_build_line(ctx, town(8, 10), town(31, 10), 0));
  EXPECT_TRUE(map.pool(PoolKind::Station).order().empty());
  // The wall alone accounts for one marked tile per row, so an equal count means the refused build
  // left no mark of its own.
  EXPECT_EQ(structure_bits(), map.height);
}

TEST_F(Line, ACellReservedTwiceGetsItsFirstBitBack) {
  ReservationList list;
  ai_reserve_footprint(ctx, list, 2, 20, 15);
  ASSERT_GE(list.size(), 2u);
  // The first round only finds out which cell the footprint takes first; that cell is then marked
  // by hand, so that one cell has a bit worth restoring.
  const Reservation first = list.front();
  ai_reservations_restore(ctx, list);
  EXPECT_EQ(structure_bits(), 0u);
  at(first.x, first.y)[tile::FLAGS.offset] |= tile::FLAG_HAS_MARKED;
  ai_reserve_footprint(ctx, list, 2, 20, 15);
  const std::size_t once = list.size();
  ai_reserve_footprint(ctx, list, 2, 20, 15);
  EXPECT_EQ(list.size(), 2 * once);
  // The second reservation's entries start at index once.
  EXPECT_EQ(list[once].old_bit, tile::FLAG_HAS_MARKED);  // the second time every cell is marked
  EXPECT_EQ(structure_bits(), once);
  ai_reservations_restore(ctx, list);
  // Each cell now has two entries, and the second says marked. The first entry must have the last
  // word: if the second did, all the cells would stay marked instead of the single one set by
  // hand.
  EXPECT_EQ(structure_bits(), 1u);
  EXPECT_NE(at(first.x, first.y)[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED, 0);
}

TEST_F(Line, AFullIndustryPoolLeavesTheStationsUnbuilt) {
  const std::int32_t a = town(8, 15), b = town(31, 15);
  formats::RecordPool& pool = map.pool(PoolKind::Industry);
  // Allocates empty records until the pool refuses one.
  while (formats::pool_alloc(pool, ByteVec(pool.record_size, 0))) {
  }
  // The answer is true although no station stands, so a caller cannot take it as proof of
  // stations; the track is laid all the same.
  EXPECT_TRUE(ai_build_line(ctx, a, b, 0));
  EXPECT_TRUE(stations_of(c).empty());
  EXPECT_FALSE(map.pool(PoolKind::Track).order().empty());
}

}  // namespace
}  // namespace kelvo::sim
