/*
 * Stations are put up through the building code, station_remove is called, and the station,
 * building, company and train records are read back from the pools. Together the tests follow one
 * removal through the links, tile marks, accounts and train routes that refer to the station. What
 * a check compares against is read before the call, because the removal changes the very records
 * it comes from.
 */
#include "build_fixture.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/build/demolish.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tilemark.hpp"

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace st = formats::station_record;
namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace tile = formats::tile_field;
namespace rs = formats::route_stop;

constexpr std::int32_t STATION_TYPE = 2;

// Both companies are made by member initialisers, which run after the base fixture is constructed
// and in the order written, so a exists before computer.
struct StationRemoveTest : test::BuildFixture {
  std::int32_t a = add_company();
  std::int32_t computer = add_company(false);

  // building_create_at gives the id of an Industry record, so the station's id is read from that
  // record's STATION field. A test that needs the building again goes back through the station's
  // BUILDING field.
  std::int32_t station_at(std::int32_t x, std::int32_t y, std::int32_t c) {
    const std::int32_t b = building_create_at(ctx, {.x = x, .y = y, .type = STATION_TYPE, .company = c});
    return formats::get(Bytes(record(PoolKind::Industry, b)), ind::STATION);
  }
  std::int32_t company_i32(std::int32_t c, formats::Field<std::int32_t> f) {
    return formats::get(Bytes(record(PoolKind::Company, c)), f);
  }
  std::int32_t train(std::int32_t owner, std::vector<std::uint16_t> stops) {
    return static_cast<std::int32_t>(
        mkgame::add_train(map, {.owner = owner, .stations = stops, .cargo_cars = {}}));
  }
  // Stops lie end to end as raw bytes, so the flags of stop s are at s * rs::SIZE plus the field's
  // offset. s counts from 0 and must name a stop the route already has; the bit is or-ed in, so
  // the other flags stay.
  void keep_stop(std::int32_t t, std::size_t s) {
    for (auto& e : map.train_extras)
      if (e.train_id == static_cast<std::uint64_t>(t)) e.stops[s * rs::SIZE + rs::FLAGS.offset] |= 0x08;
  }
};

TEST_F(StationRemoveTest, TheCascadeTakesLinksMarksValueAndMainStation) {
  // The order matters: the first station built is expected to be the main station, and the second
  // is there to take over when it goes.
  const std::int32_t s = station_at(10, 10, a);
  const std::int32_t other = station_at(30, 10, a);
  const std::int32_t b = formats::get(Bytes(record(PoolKind::Station, s)), st::BUILDING);
  const std::int32_t x = formats::get(Bytes(record(PoolKind::Station, s)), st::COLUMN);
  const std::int32_t y = formats::get(Bytes(record(PoolKind::Station, s)), st::ROW);
  const std::int32_t value = formats::get(Bytes(record(PoolKind::Industry, b)), ind::PRICE_PAID);
  const double buildings = formats::get(Bytes(record(PoolKind::Company, a)), co::ACCOUNTS.at(1));
  const double cash = formats::get(Bytes(record(PoolKind::Company, a)), co::ACCOUNTS.at(0));
  // These asserts keep the later checks meaningful: without a main station and a link to begin
  // with, the change of main station and the drop to 0 links would prove nothing.
  ASSERT_EQ(company_i32(a, co::MAIN_STATION), s);
  ASSERT_GT(formats::get(Bytes(record(PoolKind::Industry, b)), ind::LINKED_STATIONS), 0);
  station_remove(ctx, s);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Station, s)), st::CLOSED), 1);
  EXPECT_EQ(company_i32(a, co::STATION_COUNT), 1);
  EXPECT_EQ(company_i32(a, co::MAIN_STATION), other);
  // The price paid leaves account 1 and appears as a loss in entry 5 of the year's income, while
  // account 0 stays as it was: nothing is paid out for the building.
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, a)), co::ACCOUNTS.at(1)), buildings - value);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, a)), co::INCOME_OF_YEAR.at(5)), -value);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, a)), co::ACCOUNTS.at(0)), cash);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Industry, b)), ind::LINKED_STATIONS), 0);
  EXPECT_FALSE(tile_mark_value(map, x, y, 4).has_value());
  EXPECT_EQ(at(x, y)[tile::MARKS.offset] & tile::MARK_STATION_TRACK, 0);
  // A second removal returns at once, uncounted.
  station_remove(ctx, s);
  EXPECT_EQ(world.state->counters.hit_count("station_remove"), 1u);
  // The last station gone: main station 0, no network.
  station_remove(ctx, other);
  EXPECT_EQ(company_i32(a, co::MAIN_STATION), 0);
  EXPECT_EQ(company_i32(a, co::MAIN_NETWORK), 0);
}

TEST_F(StationRemoveTest, ABuildingWithoutItsOwnStationMovesNoMoney) {
  const std::int32_t s = station_at(10, 10, a);
  const std::int32_t b = formats::get(Bytes(record(PoolKind::Station, s)), st::BUILDING);
  // With this flag set the station still closes, but the building's links, the company's station
  // count and account 1 must stay as they were.
  formats::put(record(PoolKind::Industry, b), ind::NO_STATION, std::uint8_t{1});
  // The company is held as bytes of its own, so the values from before the removal can still be
  // read afterwards.
  const ByteVec company = record(PoolKind::Company, a).vec();
  const std::uint8_t links = formats::get(Bytes(record(PoolKind::Industry, b)), ind::LINKED_STATIONS);
  station_remove(ctx, s);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Station, s)), st::CLOSED), 1);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Industry, b)), ind::LINKED_STATIONS), links);
  EXPECT_EQ(company_i32(a, co::STATION_COUNT), formats::get(Bytes(company), co::STATION_COUNT));
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, a)), co::ACCOUNTS.at(1)),
            formats::get(Bytes(company), co::ACCOUNTS.at(1)));
}

TEST_F(StationRemoveTest, TrainsLoseTheirStopsAndAreReviewed) {
  const auto s = static_cast<std::uint16_t>(station_at(10, 10, a));
  const auto p = static_cast<std::uint16_t>(station_at(20, 10, a));
  const auto q = static_cast<std::uint16_t>(station_at(30, 10, a));
  // Station s comes twice with q between, so deleting one stop shifts the index of any stop after
  // it. A removal that loses its place would leave an s behind or drop p or q.
  const std::int32_t human = train(a, {p, s, q, s});
  const std::int32_t ai = train(computer, {p, s, q, s});
  const std::int32_t kept = train(a, {p, s});
  // Index 1 is the stop at s, the one the removal would otherwise take.
  keep_stop(kept, 1);
  station_remove(ctx, s);
  // Stops 3 and 1 of both routes go.
  const auto stations = [&](std::int32_t t) {
    std::vector<std::uint16_t> out;
    for (const formats::RouteStop& r : ctx.view.route_stops_load(t)) out.push_back(r.station);
    return out;
  };
  EXPECT_EQ(stations(human), (std::vector<std::uint16_t>{p, q}));
  EXPECT_EQ(stations(ai), (std::vector<std::uint16_t>{p, q}));
  EXPECT_EQ(stations(kept), (std::vector<std::uint16_t>{p, s}));  // its stop at s is kept
  // The computer company's train is not on the track: no review gives it new stops.
  EXPECT_EQ(world.state->counters.hit_count("ai_pick_stop"), 0u);
}

}  // namespace
}  // namespace kelvo::sim
