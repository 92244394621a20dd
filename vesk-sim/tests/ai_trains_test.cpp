/*
 * Tests how a computer company chooses a train's stops, how many trains it wants and how it looks
 * after those it has. Stops sets up stations with given supplies and calls ai_pick_stop and
 * ai_train_target directly; Fleet adds two stations and runs the ai_manage_trains pass over trains
 * made by hand. The supply factor travels in ctx.carried_f32, which both the picks and the pass
 * can change, so a test sets it again before a call that depends on it.
 */
#include "build_fixture.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/station_estimate.hpp"
#include "vesk-sim/ai/trains.hpp"
#include "vesk-sim/trains/train.hpp"

#include <cmath>
#include <limits>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace co = formats::company_record;
namespace st = formats::station_record;
namespace tr = formats::train_record;
namespace rs = formats::route_stop;
namespace g = formats::global_field;

struct Stops : test::BuildFixture {
  std::int32_t c = add_company(false, 500'000);
  std::int32_t other = add_company(false, 500'000);
  Stops() {
    ctx.acting_company = c;
    ctx.carried_f32 = 1.0f;
    ctx.view.year = 1860;
  }
  std::int32_t station(std::int32_t x, std::int32_t y, std::int32_t owner, std::vector<float> supply = {}) {
    const std::int32_t s = add_station(x, y, owner);
    for (std::size_t k = 0; k < supply.size(); ++k)
      put(record(PoolKind::Station, s), st::SUPPLY_ESTIMATE.at(k), supply[k]);
    return s;
  }
  std::vector<std::uint8_t> cars(const StopChoice& r) {
    return {r.stop.cargo.begin(), r.stop.cargo.begin() + r.stop.slot_count};
  }
  // Builds a first stop by hand as if an earlier pick had found it, so that the rules for the
  // second stop can be tested alone. Its one car matters: the cargo decides whether the distance
  // limit applies.
  StopChoice after(std::int32_t s, std::uint8_t first_cargo = 0) {
    StopChoice p{.found = 1};
    p.stop.station = static_cast<std::uint16_t>(s);
    p.stop.slot_count = 1;
    p.stop.cargo[0] = first_cargo;
    return p;
  }
};

TEST_F(Stops, TheFirstStopIsOwnAndTheSecondAnotherCompanysOnlyInModeOne) {
  const std::int32_t own = station(5, 10, c, {1, 1});
  const std::int32_t theirs = station(25, 10, other, {50, 50});
  track_row(10, 5, 25, static_cast<std::uint8_t>(c));
  EXPECT_EQ(ai_pick_stop(ctx, {}, 1).stop.station, own);
  ctx.carried_f32 = 1.0f;
  EXPECT_EQ(ai_pick_stop(ctx, after(own), 0).found, 0);
  EXPECT_FLOAT_EQ(ctx.carried_f32, 5.0f);  // four failed scans raised it
  ctx.carried_f32 = 1.0f;
  // 5 is binary 101 and its low two bits are 01, so it acts as mode 1 and lets the other company's
  // station in.
  const StopChoice r = ai_pick_stop(ctx, after(own), 5);  // only the low two bits count
  EXPECT_EQ(r.found, 1);
  EXPECT_EQ(r.stop.station, theirs);
}

TEST_F(Stops, ASecondStationNeedsARouteMostlyOnOwnTrackAndNotTooLong) {
  const std::int32_t a = station(5, 10, c, {1});
  const std::int32_t b = station(25, 10, c, {9});
  ctx.carried_f32 = 5.0f;                              // no rescans
  EXPECT_EQ(ai_pick_stop(ctx, after(a), 0).found, 0);  // no track at all
  track_row(10, 5, 25, static_cast<std::uint8_t>(c));
  const auto owner = [&](std::int32_t x0, std::int32_t who) {
    for (std::int32_t x = x0; x <= 25; ++x)
      put(record(PoolKind::Track, track_id(x, 10)), formats::track_record::OWNER,
          static_cast<std::uint8_t>(who));
  };
  // Columns 13 to 25 are 13 cells, columns 20 to 25 only 6. Three eighths of the 21 cells is
  // 7.875, so the first split is refused and the second passes.
  owner(13, other);
  EXPECT_EQ(ai_pick_stop(ctx, after(a), 0).found, 0);  // 13 of 21 cells off own track
  owner(13, c);
  owner(20, other);
  EXPECT_EQ(ai_pick_stop(ctx, after(a), 0).stop.station, b);  // about 6 of 21: within three eighths
}

TEST_F(Stops, FreightStopsLookNoFartherThanFortyTiles) {
  const std::int32_t a = station(2, 2, c, {1});
  station(37, 27, c, {9});  // 43 tiles away
  ctx.carried_f32 = 5.0f;
  const std::uint32_t seed = world.random;
  // No track joins the two stations, so the random state alone shows how far a scan got. It moves
  // for cargo 1, which means that the draw comes before the route check. The distance is 35
  // columns and 25 rows, the root of 1850 or about 43.
  ai_pick_stop(ctx, after(a, 2), 0);
  EXPECT_EQ(ctx.view.random, seed);  // skipped before its draw
  ai_pick_stop(ctx, after(a, 1), 0);
  EXPECT_NE(ctx.view.random, seed);
}

TEST_F(Stops, TheSupplyFactorRisesOnePerEmptyScanUpToFive) {
  station(5, 10, c);  // offers nothing
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float from, to;
  };
  // From 1 the factor climbs through 2, 3 and 4 to 5; 4.5 takes one step to 5.5, and 7 is already
  // past the limit. Adding 1 changes neither minus infinity nor -0x1p25f, where a float is too
  // coarse to hold the sum, so the scans must also end when the factor stops moving, or they would
  // go on forever.
  for (const Case k :
       {Case{1, 5}, Case{4.5f, 5.5f}, Case{7, 7}, Case{-inf, -inf}, Case{-0x1p25f, -0x1p25f}}) {
    ctx.carried_f32 = k.from;
    EXPECT_EQ(ai_pick_stop(ctx, {}, 0).found, 0) << k.from;
    EXPECT_EQ(ctx.carried_f32, k.to) << k.from;
  }
}

TEST_F(Stops, CarsAreSharedAmongTheBestCargosByYear) {
  station(5, 10, c, {0, 0, 10, 9});
  struct Case {
    std::int16_t year;
    std::vector<std::uint8_t> cars;
  };
  // Cargo 2 offers 10 and cargo 3 offers 9. There are two cars in 1834 and three in the later
  // years; the third goes to cargo 2 in 1840 but to cargo 3 in 1850.
  for (const Case& k : {Case{1834, {2, 3}}, Case{1840, {2, 2, 3}}, Case{1850, {2, 3, 3}}}) {
    ctx.view.year = k.year;
    EXPECT_EQ(cars(ai_pick_stop(ctx, {}, 0)), k.cars) << k.year;
  }
  // Worth more than the first station whatever the random factor.
  const std::int32_t single = station(9, 10, c, {0, 0, 0, 0, 0, 40});
  ctx.view.year = 1860;
  const StopChoice r = ai_pick_stop(ctx, {}, 0);
  EXPECT_EQ(r.stop.station, single);
  EXPECT_EQ(cars(r), (std::vector<std::uint8_t>{5, 5, 5}));
}

TEST_F(Stops, TheTrainTargetFollowsYearTrackAndStations) {
  put(record(PoolKind::Company, c), co::TRACK_SINGLE, 500);  // track allows 100
  struct Case {
    std::int16_t year;
    float own;
    std::int32_t owned;
    std::int32_t target;
  };
  // demand (min(1.15 own, own) + 2) × 0.2 = 3 at own 13
  for (const Case& k :
       {Case{1850, 13, 0, 3}, Case{2100, 13, 0, 2}, Case{2300, 13, 0, 2}, Case{1850, 13, 9, 9},
        Case{1700, 13, 0, 13}, Case{1650, 13, 0, 660}, Case{1000, 13, 0, 660}}) {
    // In 1850 the demand is (13 + 2) × 0.2 = 3, and nine owned stations lift the target to 9. The
    // far years come in pairs with equal targets: 2 for 2100 and 2300, 660 for 1650 and 1000.
    ctx.view.year = k.year;
    put(record(PoolKind::Company, c), co::STATION_COUNT, k.owned);
    EXPECT_EQ(ai_train_target(ctx, c, k.own, 0), k.target) << k.year;
  }
}

struct Fleet : Stops {
  std::int32_t a = station(5, 10, c, {});
  std::int32_t b = station(25, 10, c, {});
  // The engine's year is set apart from the 1850 the train is made with, so that a test can age
  // the engine alone.
  std::int32_t train(std::uint16_t engine_year, std::vector<std::uint8_t> cargo = {2}) {
    const auto t = static_cast<std::int32_t>(mkgame::add_train(
        map,
        {.owner = c, .stations = {std::uint16_t(a), std::uint16_t(b)}, .cargo_cars = cargo, .year = 1850}));
    put(record(PoolKind::Train, t), tr::ENGINE_YEAR, engine_year);
    put(record(PoolKind::Train, t), tr::STOP_YEAR, std::uint16_t{1860});
    return t;
  }
  std::uint16_t engine_year(std::int32_t t) {
    return get(Bytes(record(PoolKind::Train, t)), tr::ENGINE_YEAR);
  }
  Fleet() {
    // The pass gives up early for a company whose stations supply nothing, so station a gets a
    // supply of 8 of cargo 2.
    put(record(PoolKind::Station, a), st::SUPPLY_COUNT.at(2), std::int16_t{8});
    put(map.global, g::TRAINS_ALLOWED, std::uint8_t{0});
  }
};

TEST_F(Fleet, EnginesOf26YearsAreRenewedOnceAYearWhileCashAllows) {
  const std::int32_t old = train(1834), young = train(1835);
  // The old creation year shows that the engine's age counts and not the train's: 1860 - 1834 = 26
  // is renewed, 1860 - 1835 = 25 is not.
  put(record(PoolKind::Train, young), tr::CREATION_YEAR, std::int16_t{1800});
  ai_manage_trains(ctx);
  EXPECT_EQ(engine_year(old), 1860);
  EXPECT_EQ(engine_year(young), 1835);
  EXPECT_EQ(get(Bytes(record(PoolKind::Company, c)), co::VALUE_16963), 1860);
  EXPECT_FLOAT_EQ(ctx.carried_f32, 0.0f);
  ctx.view.year = 1861;  // young is 26 now, but the company is too deep in debt
  put(record(PoolKind::Company, c), co::CASH, -100001.0);
  ai_manage_trains(ctx);
  EXPECT_EQ(engine_year(young), 1835);
}

TEST_F(Fleet, TheReviewPassEstimatesSupplyAndCommittedLoad) {
  const std::int32_t t = train(1850, {2, 3});
  const std::int32_t lone = train(1850);
  while (get(Bytes(record(PoolKind::Train, lone)), tr::STOP_COUNT) > 1) stop_delete(ctx, lone, 0);
  // A stop entry claiming more than ten cars counts ten.
  for (auto& e : map.train_extras)
    if (e.train_id == std::uint64_t(t)) e.stops[rs::SLOT_COUNT.offset] = 200;
  put(record(PoolKind::Train, t), tr::TRIP_TIME, 0.0f);
  put(record(PoolKind::Station, a), st::PRODUCTION_RATE.at(2), 4.0f);
  // Kept for comparison, because a train with a single stop has no trip to measure and the pass
  // must leave its figure alone.
  const float lone_speed = get(Bytes(record(PoolKind::Train, lone)), tr::SPEED_FIGURE);
  ai_manage_trains(ctx);
  const Bytes s = record(PoolKind::Station, a);
  EXPECT_FLOAT_EQ(get(s, st::SUPPLY_ESTIMATE.at(2)), (8 * 1.5f + 4) * 0.5f);
  EXPECT_FLOAT_EQ(get(Bytes(record(PoolKind::Train, t)), tr::TRIP_TIME), 2.0f);
  EXPECT_FLOAT_EQ(get(Bytes(record(PoolKind::Train, t)), tr::SPEED_FIGURE), 85.0f);
  EXPECT_FLOAT_EQ(get(Bytes(record(PoolKind::Train, lone)), tr::SPEED_FIGURE), lone_speed);  // one stop
  // The entry's ten cargo bytes, of which the four empty slots name no cargo:
  // six entries of half a load each at the first stop.
  float committed = 0;
  for (std::size_t k = 0; k < st::CARGO_KINDS; ++k) committed += get(s, st::COMMITTED_LOAD.at(k));
  EXPECT_FLOAT_EQ(committed, 6 * 0.5f);
}

TEST_F(Fleet, ACompanyWithoutOwnSupplyLeavesTheFactorAndItsTrains) {
  put(record(PoolKind::Station, a), st::SUPPLY_COUNT.at(2), std::int16_t{0});
  put(map.global, g::TRAINS_ALLOWED, std::uint8_t{1});
  const std::int32_t old = train(1800);
  ctx.carried_f32 = 3.0f;
  ai_manage_trains(ctx);
  // A full pass leaves the factor at 0, as in the renewal test. The 3 still standing here shows
  // that the pass ended early, before it renewed a 60-year-old engine or bought a train.
  EXPECT_FLOAT_EQ(ctx.carried_f32, 3.0f);
  EXPECT_EQ(engine_year(old), 1800);
  EXPECT_EQ(map.pool(PoolKind::Train).order().size(), 1u);
}

TEST_F(Fleet, ANewRouteReplacesTheStopsAndMarksTheLastOne) {
  const std::int32_t t = train(1850);
  formats::RouteStop first{.station = std::uint16_t(a), .slot_count = 1, .cargo = {2}};
  formats::RouteStop second{
      .station = std::uint16_t(b), .flags = rs::FLAG_WAYPOINT | 0x80, .column = 3, .row = 4};
  train_set_route(ctx, t, first, second);
  const std::vector<formats::RouteStop> stops = ctx.view.route_stops_load(t);
  ASSERT_EQ(stops.size(), 2u);
  // The stops are stored in the reverse order of the arguments: second lands at index 0, loses
  // 0x80 and gains 0x40, while first follows unchanged.
  EXPECT_EQ(stops[0].flags, rs::FLAG_WAYPOINT | 0x40);
  EXPECT_EQ(stops[1], first);
  EXPECT_EQ(get(Bytes(record(PoolKind::Train, t)), tr::BASE_PRIORITY), 2);
  // Unplaced trains keep their route in a review.
  EXPECT_FALSE(train_route_review(ctx, t));
  EXPECT_EQ(ctx.view.route_stops_load(t).size(), 2u);
}

}  // namespace
}  // namespace kelvo::sim
