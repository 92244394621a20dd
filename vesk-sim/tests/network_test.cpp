#include "vesk-sim/build/network.hpp"
#include "build_fixture.hpp"

namespace kelvo::sim {
namespace {

namespace station = formats::station_record;
namespace company = formats::company_record;
namespace place = formats::place_record;
using formats::PoolKind;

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
  EXPECT_EQ(company_field(a, company::NETWORK_STATIONS), 3);
  EXPECT_EQ(company_field(b, company::NETWORK_STATIONS), 1);
  // Serving counts read the main networks of the previous rebuild: now a
  // serves network 1 through its main station and b through its own s3.
  station_networks_rebuild(ctx);
  EXPECT_EQ(serving(s1), 1);
  EXPECT_EQ(serving(s3), 2);
  EXPECT_EQ(serving(s2), 1);
  EXPECT_EQ(serving(gone), 0);
}

TEST_F(NetworkTest, ATownBonusIsPaidOnceWhenTheNetworkReachesAnotherTown) {
  const std::int32_t a = add_company();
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
  add_station(5, 12, a, town);
  add_station(30, 12, a, other);
  station_networks_rebuild(ctx);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, town)), place::BONUS), 0);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, other)), place::BONUS), 0);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, a)), company::ACCOUNTS.at(0)), cash + 12000);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, a)), company::INCOME_OF_YEAR.at(4)), 12000);
  EXPECT_EQ(label(s1), 1);
}

TEST_F(NetworkTest, NetworksAHundredApartShareACounter) {
  const std::int32_t a = add_company();
  std::vector<std::int32_t> stations;
  for (std::int32_t i = 0; i < 101; ++i) stations.push_back(add_station(i % 40, i / 40, a));
  formats::put(record(PoolKind::Company, a), company::MAIN_STATION, stations.back());
  station_networks_rebuild(ctx);
  EXPECT_EQ(label(stations.back()), 101);
  EXPECT_EQ(company_field(a, company::NETWORK_STATIONS), 2);  // networks 1 and 101
}

TEST_F(NetworkTest, PlaceAtTileFallsBackToARegionBeyondTheTownRadius) {
  // Size class 0 reaches squared distance 9.
  const std::int32_t region = add_place(1, 0, 0, 0, 0, 39, 29);
  const std::int32_t town = add_place(0, 10, 10, 0, 0, 39, 29, 0);
  EXPECT_EQ(place_at_tile(ctx, 12, 12, false), town);
  EXPECT_EQ(place_at_tile(ctx, 14, 10, false), region);
  EXPECT_EQ(place_at_tile(ctx, 39, 29, false), region);
  // Out of every box: nothing, unless any box holds it.
  const std::int32_t far = add_place(1, 50, 50, 45, 45, 60, 60);
  EXPECT_EQ(place_at_tile(ctx, 70, 70, false), 0);
  EXPECT_EQ(place_at_tile(ctx, 55, 55, false), far);
  EXPECT_EQ(place_at_tile(ctx, 70, 70, true), far);
  // A size class from a file beyond the radius table holds nothing.
  formats::put(record(PoolKind::Place, town), place::ARCHITECTURE, 9);
  EXPECT_EQ(place_at_tile(ctx, 10, 10, false), region);
}

TEST_F(NetworkTest, TrainsAreFreedAndAskedToReplan) {
  for (int i = 0; i < 3; ++i) add(PoolKind::Train, formats::train_record::STORED_SIZE, [](ByteVec&) {});
  ctx.view.carry.consist_refresh_pending = 1;
  station_routes_refresh(ctx);
  trains_replan_all(ctx);
  // Trains without a path have nothing to cut back: no gap either.
  EXPECT_EQ(world.state->counters.gap_count("train_route_free"), 0u);
  EXPECT_EQ(ctx.view.carry.consist_refresh_pending, 0);
  for (std::uint64_t t : map.pool(PoolKind::Train).order())
    EXPECT_EQ(formats::get(Bytes(map.pool(PoolKind::Train).get(t)->bytes), formats::train_record::RETRY), 1);
}

}  // namespace
}  // namespace kelvo::sim
