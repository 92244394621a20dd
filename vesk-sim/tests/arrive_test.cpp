/*
 * Tests what happens when a loaded train reaches a station: the border wait, the unloading, and
 * the booking of revenue, fees and track shares. The fixture builds one train with three lots, and
 * the tests enter at one of several levels: train_reach_station, which may hold the train first,
 * train_unload_at_station, which handles the whole train, industry_receive_cargo for a single lot,
 * or train_book_income for a single amount. Most checks compare with balances read before the
 * call, because the world's accounts need not start at zero. All expected revenue is built on
 * `price`, which SetUp replaces with the quoted earnings of one lot.
 */
#include "train_fixture.hpp"

#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/trains/arrive.hpp"
#include "vesk-sim/trains/unload_rules.hpp"

namespace kelvo::sim::test {
namespace {

namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace lt = formats::lot_record;
namespace co = formats::company_record;
namespace terr = formats::territory_record;

// Serves as the cargo of the cars and lots and as the row of the cargo table whose price SetUp
// overwrites, so the three must stay the same.
constexpr std::uint8_t CARGO = 2;

// A train of three cars of CARGO standing at B, its second stop, each car
// carrying a lot loaded at A from the producer P.
struct Drop : Rails {
  // The train runs from a to b. `cars` and `lots` run in parallel: lots[i] rides in cars[i].
  std::uint16_t a = 0, b = 0;
  std::int32_t t = 0, producer = 0, other = 0, third = 0;
  std::vector<std::int32_t> cars, lots;
  std::int32_t price = 0;
  // Stations, train and producer are added to `map` before start(); after it the fixture works
  // through `world` and `view`. The price must be in the image before the lot is quoted, and the
  // quote needs the lots loaded. The trip fields come last: ten tiles, all on own track, departed
  // 1000 minutes ago.
  void SetUp() override {
    a = station(10, 40);
    b = station(30, 40);
    t = train({a, b}, 1, {CARGO, CARGO, CARGO});
    producer = static_cast<std::int32_t>(mkgame::add_record(map, PoolKind::Industry));
    start();
    const auto& companies = world->state->map.pool(PoolKind::Company).records;
    other = static_cast<std::int32_t>(companies[1].id);
    third = static_cast<std::int32_t>(companies[2].id);
    // A price that outweighs the station fees.
    price = 50000;
    core::put_le<std::int32_t>(
        world->state->tables.image.bytes_mut(),
        formats::image_offset(formats::CARGO_TABLE_VA + formats::CARGO_ROW_SIZE * CARGO), price);
    // Both stations and the producer share territory 1, so a test gets no border wait unless it
    // moves a station away.
    for (std::uint16_t s : {a, b}) view->record_put(PoolKind::Station, s, st::TERRITORY, 1u);
    view->record_put(PoolKind::Industry, producer, ind::TERRITORY, 1);
    for (std::int32_t i = 0; i < 3; ++i) {
      const auto c =
          static_cast<std::int32_t>(train_cargo_car(world->state->map, world->state->tables.image, t, i));
      cars.push_back(c);
      lots.push_back(load(c));
    }
    // From here on `price` is what one of these lots earns at B.
    price = industry_receive_cargo(*view, b, static_cast<std::uint32_t>(lots[0]), true).revenue;
    set(t, tr::CURRENT_STOP, std::int8_t{1});
    set(t, tr::LAST_STATION, a);
    set(t, tr::LAST_UPDATE, view->clock);
    set(t, tr::DEPARTURE, view->clock - 1000);
    set(t, tr::TRIP_START, view->clock - 1000);
    set(t, tr::TILES_SINCE_RESET, std::int16_t{10});
    set(t, tr::OWN_TRACK_TILES, std::int16_t{10});
  }
  // Puts a new lot at the head of the producer's chain: NEXT takes the old first lot, then
  // FIRST_LOT takes the new id. After SetUp the chain reads lots[2], lots[1], lots[0], while the
  // cars are listed the other way round, so unloading in car order has to unlink from the tail of
  // the chain.
  std::int32_t load(std::int32_t c) {
    ByteVec l(lt::STORED_SIZE, 0);
    formats::put(l, lt::CARGO, CARGO);
    formats::put(l, lt::INDUSTRY, static_cast<std::uint16_t>(producer));
    formats::put(l, lt::LOADING_STATION, a);
    formats::put(l, lt::CAR, static_cast<std::uint16_t>(c));
    // 3 * 1440 = 4320 minutes, which makes the lot three days old.
    formats::put(l, lt::CREATED, static_cast<std::uint32_t>(view->clock - 3 * 1440));
    formats::put(l, lt::NEXT, view->record_get(PoolKind::Industry, producer, ind::FIRST_LOT));
    const auto id =
        static_cast<std::int32_t>(formats::pool_alloc(world->state->map.pool(PoolKind::Lot), l).value());
    view->record_put(PoolKind::Industry, producer, ind::FIRST_LOT, static_cast<std::uint16_t>(id));
    car_set(c, cr::LOT, id);
    return id;
  }
  double account(std::int32_t c, std::size_t i) const {
    return view->record_get(PoolKind::Company, c, co::INCOME_OF_YEAR.at(i));
  }
  std::int32_t income(std::size_t k) const { return get(t, tr::INCOME_THIS_YEAR.at(k)); }
  std::int32_t last_update() const { return get(t, tr::LAST_UPDATE); }
};

TEST_F(Drop, BorderWaitsBetweenRegions) {
  // Different REMAP values place territories 1 and 2 in different regions; B then moves to
  // territory 2, so the trip from A crosses a border.
  view->record_put(PoolKind::Territory, 1, terr::REMAP, 1);
  view->record_put(PoolKind::Territory, 2, terr::REMAP, 2);
  view->record_put(PoolKind::Station, b, st::TERRITORY, 2u);
  train_reach_station(*view, t);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_ARRIVED);
  // 3 * 11520 = 34560 minutes, or 24 days, for this train of three cars. The update time is read
  // after the call, so the check holds for whatever time the arrival wrote.
  EXPECT_EQ(get(t, tr::DWELL_END), last_update() + 3 * 11520);
  EXPECT_EQ(view->record_get(PoolKind::Station, b, st::REACHED), 1);
  EXPECT_EQ(car(cars[0], cr::LOT), lots[0]);  // nothing delivered yet
  // A station with the short border wait.
  view->record_put(PoolKind::Station, b, st::SERVICES, st::SHORT_BORDER_WAIT);
  // The lots are still aboard, so the same arrival can be run again; the wait is now halved to 3 *
  // 5760 = 17280 minutes.
  train_reach_station(*view, t);
  EXPECT_EQ(get(t, tr::DWELL_END), last_update() + 3 * 5760);
  // The header switch lets the cargo through at once.
  formats::put(MutBytes(world->state->map.header), formats::header_field::NO_BORDER_WAIT, 1);
  train_reach_station(*view, t);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_UNLOADED);
  EXPECT_EQ(car(cars[0], cr::LOT), 0);
}

TEST_F(Drop, DeliveryAtOwnStations) {
  // The balances and counts are read before the arrival, since the checks below look at the
  // growth.
  const std::uint32_t world_lots =
      formats::get(Bytes(world->state->map.global), formats::global_field::LOTS_DELIVERED);
  const double cash = view->company_cash(company);
  // Accounts 0 and 1 are added together, so the check does not depend on which of the two takes
  // the delivery revenue.
  const double fees = account(company, 2), revenue = account(company, 0) + account(company, 1);
  const std::uint16_t territory_cars = view->record_get(PoolKind::Territory, 1, terr::YEAR_COUNT);
  train_reach_station(*view, t);  // same region: no wait
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_UNLOADED);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(car(cars[i], cr::LOT), 0);
    // A delivered lot leaves the pool as well as the car.
    EXPECT_FALSE(view->record_exists(PoolKind::Lot, lots[i]));
  }
  // All three lots must be unlinked, or the producer would keep pointing at a freed record.
  EXPECT_EQ(view->record_get(PoolKind::Industry, producer, ind::FIRST_LOT), 0);
  EXPECT_EQ(view->record_get(PoolKind::Station, b, st::LOTS_DELIVERED), 3);
  EXPECT_EQ(view->record_get(PoolKind::Station, a, st::LOTS_SHIPPED), 3);
  EXPECT_EQ(formats::get(Bytes(world->state->map.global), formats::global_field::LOTS_DELIVERED),
            world_lots + 3);
  // The fees at the company's own stations go to its account 2 and are not charged.
  EXPECT_EQ(account(company, 2) - fees, 12000.0);
  EXPECT_EQ(income(0), 3 * price);
  EXPECT_EQ(view->record_get(PoolKind::Train, t, tr::INCOME_LIFETIME.at(0)), 3 * price);
  EXPECT_EQ(account(company, 1) + account(company, 0) - revenue, 3.0 * price);
  // The cash grows by the revenue and also by the 12000 in fees: 3 lots at 2 stations with 2000
  // each, all earned by the train's own company.
  EXPECT_EQ(view->company_cash(company), cash + 3.0 * price + 12000.0);
  // The dwell: 2880 per car and one more, at a loading speed of 1.
  EXPECT_EQ(get(t, tr::DWELL_END), last_update() + 4 * 2880);
  EXPECT_EQ(get(t, tr::LAST_STATION), b);
  EXPECT_EQ(view->record_get(PoolKind::Company, company, co::DELIVERY_YEAR.at(0)), 3);
  EXPECT_EQ(view->record_get(PoolKind::Company, company, co::DELIVERY_TOTAL.at(1)), 300);
  EXPECT_EQ(view->record_get(PoolKind::Territory, 1, terr::YEAR_COUNT), territory_cars + 3);
  EXPECT_EQ(view->record_get(PoolKind::Station, b, st::REVENUE_DELIVERED), 3 * price);
  EXPECT_EQ(view->record_get(PoolKind::Station, a, st::REVENUE_SHIPPED), 3 * price);
}

TEST_F(Drop, FeesAtForeignStationsAndTheSplitByTrackUse) {
  // With both stations in other hands the fees become a real cost to the train's company. The trip
  // covers 4 tiles on its own track and 6 on the third company's; the second owner entry is 0 and
  // names no company.
  view->record_put(PoolKind::Station, a, st::COMPANY, other);
  view->record_put(PoolKind::Station, b, st::COMPANY, third);
  view->record_put(PoolKind::Company, third, co::IN_PLAY, 1);
  set(t, tr::OWN_TRACK_TILES, std::int16_t{4});
  set(t, tr::FOREIGN_OWNER_COUNT, std::uint8_t{2});
  set(t, tr::FOREIGN_OWNERS.at(0), static_cast<std::int16_t>(third));
  set(t, tr::FOREIGN_TILES.at(0), std::int16_t{6});
  set(t, tr::FOREIGN_OWNERS.at(1), std::int16_t{0});
  const double before_other = account(other, 2), before_third = account(third, 2);
  const double track_before = account(third, 4);
  train_unload_at_station(*view, t);
  // 2000 for each of the three lots.
  EXPECT_EQ(account(other, 2) - before_other, 6000.0);
  EXPECT_EQ(account(third, 2) - before_third, 6000.0);
  // The fees come off before the track owners get their part, so the split is made on the net
  // amount.
  const std::int32_t net = 3 * price - 12000;
  ASSERT_GT(net, 0);
  // 6 of 10 tiles give 0.6. It is widened from single precision, because the double 0.6 is a
  // slightly different number and would shift the expected share.
  EXPECT_DOUBLE_EQ(account(third, 4) - track_before, double{0.6f} * net);
  // The train keeps 0.4 of the net. The product is rounded to single precision first and then cut
  // to a whole number; the other order could differ by one or more on large amounts.
  EXPECT_EQ(income(0), core::trunc_i32(double{core::single(net * double{0.4f})}));
}

TEST_F(Drop, AFeeOwedToACompanyWithoutRecordIsBookedToNobody) {
  // A damaged save: the station names a company that does not exist.
  constexpr std::int32_t MISSING = 127;
  // Guards the setup: if the demo world held a company 127, the test would prove nothing.
  ASSERT_FALSE(view->record_exists(PoolKind::Company, MISSING));
  view->record_put(PoolKind::Station, b, st::COMPANY, MISSING);
  const double fees = account(company, 2);
  train_unload_at_station(*view, t);
  EXPECT_EQ(account(company, 2) - fees, 6000.0);  // the fee at its own station A only
  EXPECT_FALSE(view->record_exists(PoolKind::Company, MISSING));
  // The missing payee does not stop the delivery.
  EXPECT_EQ(view->record_get(PoolKind::Station, b, st::LOTS_DELIVERED), 3);
}

TEST_F(Drop, ATripOfNoTilesBooksNoShares) {
  // The track owner is in play, so the trip length of zero is what keeps a share from being
  // booked. With no tiles a share has no divisor, and the cash must stay a finite number.
  view->record_put(PoolKind::Company, other, co::IN_PLAY, 1);
  set(t, tr::TILES_SINCE_RESET, std::int16_t{0});
  set(t, tr::FOREIGN_OWNER_COUNT, std::uint8_t{1});
  set(t, tr::FOREIGN_OWNERS.at(0), static_cast<std::int16_t>(other));
  const double track_before = account(other, 4);
  train_unload_at_station(*view, t);
  EXPECT_EQ(account(other, 4), track_before);
  EXPECT_EQ(income(0), 0);
  EXPECT_TRUE(std::isfinite(view->company_cash(company)));
  EXPECT_EQ(view->record_get(PoolKind::Station, b, st::LOTS_DELIVERED), 3);
}

TEST_F(Drop, SpeedTripTimeAndTheFirstUnload) {
  set(t, tr::DEPARTURE, view->clock);   // under a minute: speed 30
  set(t, tr::TRIP_START, view->clock);  // trip time 0: the floor
  set(t, tr::LAST_STATION, std::uint16_t{0});
  // Together with the cleared previous station, this leaves both ends of the trip without an owner
  // to receive the fees.
  view->record_put(PoolKind::Station, b, st::COMPANY, 0);
  const double cash = view->company_cash(company);
  const std::int32_t weighted = view->record_get(PoolKind::Company, company, co::DELIVERY_YEAR.at(2));
  train_unload_at_station(*view, t);
  EXPECT_EQ(get(t, tr::TRIP_TIME), 0.5f);
  // Slot 2 weights the delivered amount by speed: 300 at speed 30 adds 9000.
  EXPECT_EQ(view->record_get(PoolKind::Company, company, co::DELIVERY_YEAR.at(2)) - weighted, 30 * 300);
  // No previous station: the departures half of block 0; both fees charged, booked to nobody.
  const auto block0 = *TrainStepView::company_territory_block(0);
  // The three lots count under departures of block 0, as no station of origin supplies a
  // territory.
  EXPECT_EQ(view->record_i16(PoolKind::Company, company, block0 + co::territory_stats::DEPARTURES_YEAR), 3);
  // The fees are charged although nobody receives them: revenue less 3 * 2 * 2000, rounded to
  // single precision and then truncated.
  EXPECT_EQ(view->company_cash(company), cash + core::trunc_i32(double{core::single(3.0 * price - 12000)}));
}

TEST_F(Drop, TerritoriesOutsideTheBlocksAreSkipped) {
  view->record_put(PoolKind::Station, b, st::TERRITORY, 32u);  // one past the blocks
  set(t, tr::LAST_STATION, std::uint16_t{0});
  // A full copy of the company record, so that a stray write shows up wherever it lands in the
  // compared range.
  const ByteVec before = view->record_bytes(PoolKind::Company, company);
  train_unload_at_station(*view, t);
  const ByteVec after = view->record_bytes(PoolKind::Company, company);
  // Block 32 would reach the goodwill and the account tables from 16921.
  const auto block32 = co::TERRITORY_ACCESS.offset + 32 * co::TERRITORY_ACCESS.stride;
  // Compares from where block 32 would begin up to the income table, which the delivery itself may
  // change.
  EXPECT_TRUE(std::equal(before.begin() + block32, before.begin() + co::INCOME_OF_YEAR.offset,
                         after.begin() + block32));
  EXPECT_EQ(view->record_get(PoolKind::Company, company, co::DELIVERY_YEAR.at(0)), 3);
  // A station in territory 0 delivers without a Territory record.
  load(cars[0]);
  view->record_put(PoolKind::Station, b, st::TERRITORY, 0u);
  train_unload_at_station(*view, t);
  // Only cars[0] was loaded again, so the count goes from 3 to 4.
  EXPECT_EQ(view->record_get(PoolKind::Company, company, co::DELIVERY_YEAR.at(0)), 4);
}

TEST_F(Drop, WaypointsAndTransfersKeepTheLots) {
  // The offset SIZE + 3 skips the first stop and reaches the flag byte of the second, which is B,
  // the train's current stop.
  for (auto& e : world->state->map.train_extras)
    if (e.train_id == static_cast<std::uint64_t>(t))
      e.stops[formats::route_stop::SIZE + 3] = formats::route_stop::FLAG_WAYPOINT;
  train_unload_at_station(*view, t);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_UNLOADED);
  // A waypoint costs no time: the dwell ends at the moment of the update, and A remains the last
  // station.
  EXPECT_EQ(get(t, tr::DWELL_END), last_update());
  EXPECT_EQ(get(t, tr::LAST_STATION), a);
  for (auto& e : world->state->map.train_extras)
    if (e.train_id == static_cast<std::uint64_t>(t)) e.stops[formats::route_stop::SIZE + 3] = 0x10;
  train_unload_at_station(*view, t);  // B accepts nothing: every car is dropped for transfer
  EXPECT_EQ(gaps("station_drop_lot"), 3u);
  // The drop is only counted as a gap, so each lot stays in its car while the train notes B as the
  // transfer station.
  EXPECT_EQ(car(cars[2], cr::LOT), lots[2]);
  EXPECT_EQ(get(t, tr::TRANSFER_STATION), b);
}

TEST_F(Drop, QuoteOnlyChangesNothing) {
  // The quote must leave the map bytes and the operation counters as they were. The real call
  // comes afterwards on the same lot, since it may consume the lot and nothing could be quoted
  // then.
  const ByteVec before = world->state->map.to_bytes();
  const OpCounters counters = world->state->counters;
  const CargoReceipt quote = industry_receive_cargo(*view, b, static_cast<std::uint32_t>(lots[0]), true);
  EXPECT_TRUE(world->state->map.to_bytes() == before);
  EXPECT_TRUE(world->state->counters == counters);
  const CargoReceipt real = industry_receive_cargo(*view, b, static_cast<std::uint32_t>(lots[0]), false);
  EXPECT_EQ(quote.revenue, real.revenue);
  EXPECT_EQ(quote.paid, real.paid);
  EXPECT_EQ(quote.industry, real.industry);
}

TEST_F(Drop, CargoZeroBonusAndTheLotAtItsOwnStation) {
  view->record_put(PoolKind::Lot, lots[0], lt::CARGO, 0);
  view->record_put(PoolKind::Station, b, st::SERVICES, st::BONUS_B | st::BONUS_C);
  const formats::DataImage& img = world->state->tables.image;
  // Quoted before the real delivery to learn the revenue without the bonus.
  const std::int32_t r0 = industry_receive_cargo(*view, b, static_cast<std::uint32_t>(lots[0]), true).revenue;
  // The first part is truncated before the second is added, and the sum is truncated again. With
  // parts of 100.6 and 50.6 this gives 100 + 50.6 = 150, while truncating only the plain sum of
  // 151.2 would give 151.
  const std::int32_t bonus =
      core::trunc_i32(core::trunc_i32(img.read_f64(0x5356D0) * r0) + img.read_f64(0x535470) * r0);
  const double fees = account(company, 2);
  industry_receive_cargo(*view, b, static_cast<std::uint32_t>(lots[0]), false);
  EXPECT_EQ(account(company, 2) - fees, bonus);
  // The station counts the bonus as delivered revenue, though the quote leaves it out.
  EXPECT_EQ(view->record_get(PoolKind::Station, b, st::REVENUE_DELIVERED), r0 + bonus);
  // Unloaded where it was loaded while young: the return to the pile is a gap.
  industry_receive_cargo(*view, a, static_cast<std::uint32_t>(lots[1]), false);
  EXPECT_EQ(gaps("lot_return_to_pile"), 1u);
  EXPECT_TRUE(view->record_exists(PoolKind::Lot, lots[1]));
}

TEST_F(Drop, IncomeCategoriesBookTheirSlotsAndAccounts) {
  const double cash = view->company_cash(company);
  const double a7 = account(company, 7), a1 = account(company, 1);
  // A cost in category 2 goes to slot 2 of this year and of the lifetime, to the costs since the
  // last unload, and to company account 7.
  train_book_income(*view, t, 2, -50);
  EXPECT_EQ(income(2), -50);
  EXPECT_EQ(get(t, tr::INCOME_LIFETIME.at(2)), -50);
  EXPECT_EQ(get(t, tr::COSTS_SINCE_UNLOAD), -50);
  EXPECT_EQ(account(company, 7) - a7, -50.0);
  // Category 102 lies outside the income slots: it is booked in slot 0 and in company account 1.
  train_book_income(*view, t, 102, 70);
  EXPECT_EQ(income(0), 70);
  EXPECT_EQ(account(company, 1) - a1, 70.0);
  // -50 and +70 leave the cash 20 higher.
  EXPECT_EQ(view->company_cash(company), cash + 20.0);
}

}  // namespace
}  // namespace kelvo::sim::test
