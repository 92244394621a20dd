/*
 * Checks how a computer company values towns, builds its first line and extends its network, on a
 * test map with two companies. Towns and stations are placed first, then a planner is called and
 * its traces are read from the company record, the tiles, the pools and the event list. The
 * planners take a flag, 1 for a dry run and 0 for real building. One context serves a whole test,
 * so events add up over its calls.
 */
#include "build_fixture.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/ai/build.hpp"
#include "vesk-sim/ai/network.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/event_fields.hpp"

#include <limits>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace co = formats::company_record;
namespace st = formats::station_record;
namespace pl = formats::place_record;
namespace pr = formats::persona_row;

struct Network : test::BuildFixture {
  std::int32_t c = add_company(false, 2'000'000);
  std::int32_t other = add_company(false, 2'000'000);
  Network() {
    ctx.acting_company = c;
    ctx.view.year = 1860;
    persona(0, 100, 100);
  }
  // The build factor and pace of persona row 0, which every chairman here has.
  void persona(std::uint32_t, std::int32_t build, std::int32_t pace) {
    MutBytes image = world.state->tables.image.bytes_mut();
    core::put_le<std::int32_t>(image, formats::image_offset(pr::TABLE_VA + pr::BUILD_FACTOR.offset), build);
    core::put_le<std::int32_t>(image, formats::image_offset(pr::TABLE_VA + pr::PACE.offset), pace);
  }
  // The extent is a square reaching half tiles each way: (20, 15) with half 10 covers 10..30 by
  // 5..25.
  std::int32_t town(std::int16_t x, std::int16_t y, float production = 1.0f, std::uint8_t houses = 0,
                    std::int16_t half = 10) {
    const std::int32_t p =
        add_place(0, x, y, static_cast<std::int16_t>(x - half), static_cast<std::int16_t>(y - half),
                  static_cast<std::int16_t>(x + half), static_cast<std::int16_t>(y + half));
    auto& r = record(PoolKind::Place, p);
    put(r, pl::OWN_ID, static_cast<std::uint16_t>(p));
    put(r, pl::PRODUCTION, production);
    put(r, pl::HOUSES, houses);
    return p;
  }
  formats::RecordBytes& company(std::int32_t id) { return record(PoolKind::Company, id); }
  std::vector<std::uint8_t> event_kinds() {
    std::vector<std::uint8_t> out;
    for (const SimEvent& e : ctx.view.events) out.push_back(e.kind());
    return out;
  }
};

// With x1 cut to 27, (28, 15) fails on the extent although it is only 8 tiles away, while (20, 24)
// lies inside the extent and fails at 9. Distance is measured straight: 6 and 6 give 72, below 81,
// but 7 and 6 give 85.
TEST_F(Network, AStationServesATownInsideItsExtentAndNineTiles) {
  const std::int32_t p = town(20, 15, 1, 0, 10);
  put(record(PoolKind::Place, p), pl::AREA.at(2), std::int16_t{27});  // x1
  struct Case {
    std::int32_t x, y;
    bool near;
  };
  std::vector<std::uint32_t> near;
  for (const Case& k : {Case{20, 15, true}, Case{28, 15, false}, Case{27, 15, true}, Case{20, 23, true},
                        Case{20, 24, false}, Case{26, 21, true}, Case{27, 21, false}}) {
    const std::int32_t s = add_station(k.x, k.y, other);
    EXPECT_EQ(station_near_town(ctx, p, s), k.near) << k.x << "," << k.y;
    if (k.near) near.push_back(static_cast<std::uint32_t>(s));
  }
  // Numbers count from 1 among the stations that serve the town, passing over those that do not; 0
  // and numbers past the last give 0.
  EXPECT_EQ(nth_station_near_town(ctx, p, 2), near[1]);
  EXPECT_EQ(nth_station_near_town(ctx, p, 4), near[3]);
  EXPECT_EQ(nth_station_near_town(ctx, p, 5), 0u);
  EXPECT_EQ(nth_station_near_town(ctx, p, 0), 0u);
}

TEST_F(Network, TownValues) {
  struct Case {
    float f18, f58;
    std::uint8_t houses;
    std::int32_t bare;
  };
  for (const Case& k : {Case{1, 0.5f, 3, 30000}, Case{1, 0.5f, 4, 51000}, Case{1, 0.5f, 8, 60000},
                        Case{0.25f, 1, 0, -45000}}) {
    const std::int32_t p = town(20, 15, k.f18, k.houses);
    // The base is 60000 times production less linked production: 1 - 0.5 gives 30000, and 0.25 - 1
    // gives -45000, so a value can be negative. Three houses add nothing, four multiply by 1.7 and
    // eight by 2.
    put(record(PoolKind::Place, p), pl::LINKED_PRODUCTION, k.f58);
    EXPECT_EQ(ai_town_value(ctx, p, 0), k.bare);
    EXPECT_EQ(ai_town_value(ctx, p, c), k.bare);  // scale term 500000 × 0.000002
  }
  const std::int32_t p = town(20, 15, 1);
  // The bonus joins the 500000 of the scale term: 600000 × 0.000002 = 1.2, which turns 60000 into
  // 72000. Company 0 gets no scaling, so the same town still reads 60000 further down.
  put(record(PoolKind::Place, p), pl::BONUS, 100000);
  EXPECT_EQ(ai_town_value(ctx, p, c), 72000);
  // Another company's station divides by 2g + 1; the company's own or one of
  // its network makes the town worthless.
  const std::int32_t theirs = add_station(21, 15, other);
  put(record(PoolKind::Station, theirs), st::NETWORK, std::uint16_t{7});
  EXPECT_EQ(ai_town_value(ctx, p, c), 24000);
  put(company(c), co::MAIN_NETWORK, 7);
  EXPECT_EQ(ai_town_value(ctx, p, c), 0);
  // Takes the rival's station out of the company's network again, so that the next 0 comes from
  // the company's own station.
  put(company(c), co::MAIN_NETWORK, 3);
  add_station(19, 15, c);
  EXPECT_EQ(ai_town_value(ctx, p, c), 0);
  EXPECT_EQ(ai_town_value(ctx, p, 0), 60000);
  // Without the right to lay track in its territory.
  const std::int32_t q = town(10, 8);
  put(company(c), co::TERRITORY_ACCESS.at(1), std::uint8_t{1});
  EXPECT_EQ(ai_town_value(ctx, q, c), 0);
  put(record(PoolKind::Place, q), pl::KIND, std::uint8_t{1});
  EXPECT_EQ(ai_town_value(ctx, q, 0), 0);
}

TEST_F(Network, APoorUnsureCompanyPlansNothing) {
  for (auto [x, y] : {std::pair{8, 7}, {31, 7}, {8, 23}, {31, 23}})
    town(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  put(company(c), co::CASH, 349999.0);
  put(company(c), co::CHAIRMAN_FACTOR, 0.69f);
  const std::uint32_t seed = world.random;
  EXPECT_FALSE(ai_plan_first_line(ctx, 0));
  // An unchanged seed shows that the refusal comes before any draw.
  EXPECT_EQ(world.random, seed);
  EXPECT_EQ(get(Bytes(company(c)), co::FOUNDING_NEWS), 0);
  EXPECT_TRUE(ctx.view.events.empty());
  // Cash is still 349999, so a factor of 0.7 is enough by itself. The dry run that follows builds
  // nothing but does draw from the random sequence.
  put(company(c), co::CHAIRMAN_FACTOR, 0.7f);  // confident enough
  EXPECT_TRUE(ai_plan_first_line(ctx, 1));
  EXPECT_NE(world.random, seed);
}

TEST_F(Network, WithoutAPairTheFoundingNewsStillComesOnce) {
  town(8, 15);
  // One town cannot make a pair, so the plan fails, yet the founding news goes out and its flag is
  // set; that flag silences the second call. The company is not named, as no two towns were
  // joined.
  EXPECT_FALSE(ai_plan_first_line(ctx, 0));
  EXPECT_EQ(event_kinds(), std::vector<std::uint8_t>{5});
  EXPECT_EQ(get(Bytes(company(c)), co::FOUNDING_NEWS), 1);
  EXPECT_EQ(world.state->counters.gap_count("company_name_from_towns"), 0u);
  EXPECT_FALSE(ai_plan_first_line(ctx, 0));
  EXPECT_EQ(event_kinds().size(), 1u);
}

TEST_F(Network, FirstLinesAreBuiltBetweenUnservedTownsAndAnnounced) {
  for (auto [x, y] : {std::pair{8, 7}, {31, 7}, {8, 23}, {31, 23}})
    town(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
  const ByteVec tiles = map.tiles;
  EXPECT_TRUE(ai_plan_first_line(ctx, 1));  // a dry run builds and posts nothing
  EXPECT_EQ(map.tiles, tiles);
  EXPECT_TRUE(ctx.view.events.empty());
  EXPECT_TRUE(ai_plan_first_line(ctx, 0));
  EXPECT_EQ(event_kinds(), std::vector<std::uint8_t>{5});
  EXPECT_EQ(world.state->counters.gap_count("company_name_from_towns"), 1u);
  EXPECT_EQ(map.pool(PoolKind::Station).order().size(), 2u);
  // Two towns are left: the first trial takes one of them out, the second
  // finds no pair, and that ends the planning.
  EXPECT_FALSE(ai_plan_first_line(ctx, 0));
  EXPECT_EQ(event_kinds(), std::vector<std::uint8_t>{5});
  EXPECT_EQ(map.pool(PoolKind::Station).order().size(), 2u);
}

TEST_F(Network, ALaterFirstLineIsAnnouncedAsAConnection) {
  const std::vector<std::int32_t> towns{town(8, 7), town(31, 7), town(8, 23), town(31, 23)};
  put(company(c), co::FOUNDING_NEWS, std::uint8_t{1});
  EXPECT_TRUE(ai_plan_first_line(ctx, 0));
  ASSERT_EQ(event_kinds(), std::vector<std::uint8_t>{6});
  const SimEvent& e = ctx.view.events.back();
  EXPECT_EQ(get(e, event_field::COMPANY), c);
  // Which two towns are joined is left open, so each is checked only for being one of the four and
  // for having a station now.
  for (std::int32_t id : {get(e, event_field::CONNECTED_FIRST), get(e, event_field::CONNECTED_SECOND)}) {
    EXPECT_EQ(std::ranges::count(towns, id), 1);
    EXPECT_NE(nth_station_near_town(ctx, id, 1), 0u);
  }
  EXPECT_EQ(world.state->counters.gap_count("company_name_from_towns"), 0u);
}

// The extension returns false both when a gate stops it and when it finds no town, so the built
// flag tells the two apart: it is set once the gates are passed. With a build factor of 0, cash of
// 600000 counts as 400000, just enough.
TEST_F(Network, EffectiveCashAndTheStationCapGateTheExtension) {
  put(company(c), co::NETWORK_STATIONS, 2);
  persona(0, 0, 100);
  put(company(c), co::CASH, 599999.0);  // 599999 × 200 / 300 < 400000
  EXPECT_FALSE(ai_extend_network(ctx));
  EXPECT_EQ(get(Bytes(company(c)), co::BUILT_THIS_TURN), 0);
  put(company(c), co::CASH, 600000.0);
  EXPECT_FALSE(ai_extend_network(ctx));  // no town to go to
  EXPECT_EQ(get(Bytes(company(c)), co::BUILT_THIS_TURN), 1);
  struct Case {
    std::uint8_t level;
    std::int32_t owned;
    bool capped;
  };
  // The last counts allowed are 15, 20 and 24 for levels 0 to 2, and level 3 is not capped even at
  // 1000. The flag is lowered for each case, or the one before would hide a capped call.
  for (const Case& k : {Case{0, 15, false}, Case{0, 16, true}, Case{1, 20, false}, Case{1, 21, true},
                        Case{2, 24, false}, Case{2, 25, true}, Case{3, 1000, false}}) {
    put(map.header, formats::header_field::AI_LEVEL, k.level);
    put(company(c), co::STATION_COUNT, k.owned);
    put(company(c), co::BUILT_THIS_TURN, 0);
    ai_extend_network(ctx);
    EXPECT_EQ(get(Bytes(company(c)), co::BUILT_THIS_TURN), k.capped ? 0 : 1)
        << int(k.level) << " " << k.owned;
  }
}

// A company with a line between two towns and a third town nearby.
struct Extension : Network {
  std::int32_t a = town(8, 8, 5), b = town(31, 8, 5), third = town(20, 22, 5);
  Extension() {
    EXPECT_TRUE(ai_build_line(ctx, a, b, 0));
    // Brings the network figures in the company record up to date with the line just built; the
    // extension works from them, so it must not run before this.
    station_networks_rebuild(ctx);
  }
};

TEST_F(Extension, ANearbyTownGetsAStationAndTrack) {
  ASSERT_GE(get(Bytes(company(c)), co::NETWORK_STATIONS), 2);
  std::int32_t cost = -1;
  EXPECT_TRUE(ai_extend_to_town(ctx, third, 1, cost));
  EXPECT_GT(cost, 0);
  const std::size_t tracks = map.pool(PoolKind::Track).order().size();
  EXPECT_TRUE(ai_extend_network(ctx));
  EXPECT_EQ(get(Bytes(company(c)), co::STATION_COUNT), 3);
  EXPECT_GT(map.pool(PoolKind::Track).order().size(), tracks);
  EXPECT_EQ(get(Bytes(company(c)), co::BUILT_THIS_TURN), 1);  // more than a million to spend
}

TEST_F(Extension, ATownWithAStationIsJoinedToIt) {
  // The rival's station stands one tile from the town's centre, so the extension lays track to it:
  // the company's own station count stays the same and the station's tile gets track.
  add_station(20, 21, other);
  std::int32_t cost = -1;
  EXPECT_TRUE(ai_extend_to_town(ctx, third, 1, cost));
  EXPECT_GT(cost, 0);
  const std::int32_t stations = get(Bytes(company(c)), co::STATION_COUNT);
  EXPECT_TRUE(ai_extend_to_town(ctx, third, 0, cost));
  EXPECT_EQ(get(Bytes(company(c)), co::STATION_COUNT), stations);
  EXPECT_NE(track_id(20, 21), 0);
}

TEST_F(Extension, ACraftedTrackRectangleIsScannedOnlyOnTheMap) {
  std::int32_t exact = -1, crafted = -1;
  EXPECT_TRUE(ai_extend_to_town(ctx, third, 1, exact));
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  // The lows go to -2147483647 and the highs to 2147483647, and the equal cost shows that the scan
  // is cut to the map. Afterwards a low of 30 above a high of 29 leaves no cell to start from, and
  // the extension fails.
  for (std::size_t k = 0; k < 4; ++k) put(company(c), co::NETWORK_BOX.at(k), k < 2 ? -big : big);
  EXPECT_TRUE(ai_extend_to_town(ctx, third, 1, crafted));
  EXPECT_EQ(crafted, exact);
  put(company(c), co::NETWORK_BOX.at(0), 30);
  put(company(c), co::NETWORK_BOX.at(2), 29);
  EXPECT_FALSE(ai_extend_to_town(ctx, third, 1, crafted));
}

TEST_F(Extension, ThreeUnreachableTrackCellsGiveTheTownUp) {
  // Wall the third town off: every try fails, each excluding an 11 x 11 square.
  for (std::int32_t x = 0; x < std::int32_t(map.width); ++x)
    at(x, 16)[formats::tile_field::FLAGS.offset] |= 0x10;
  // Copied once the wall is up, so the comparison shows that the real attempt gives up without
  // leaving part of a track behind.
  const ByteVec tiles = map.tiles;
  std::int32_t cost = -1;
  EXPECT_FALSE(ai_extend_to_town(ctx, third, 1, cost));
  EXPECT_FALSE(ai_extend_to_town(ctx, third, 0, cost));
  EXPECT_EQ(map.tiles, tiles);
}

}  // namespace
}  // namespace kelvo::sim
