/*
 * Tests of the commands that buy, route, re-engine and sell trains, sell industries and buy
 * territory rights. A test prepares the map, calls begin() to get a view and an operation context,
 * runs commands through that context and reads the train, car and company records back. Engine
 * data comes from a table image that some tests patch in place. The last test does without the
 * fixture and lets a bought train run through simulated days, to show that the simulation can
 * carry on from what the commands leave behind.
 */
#include "train_fixture.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/train.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::sim {
namespace {

namespace co = formats::company_record;
namespace rs = formats::route_stop;
using test::Rails;
namespace tr = formats::train_record;
namespace cr = formats::car_record;

// Byte offsets within an engine row, for use with engine_at. The price is a 4-byte little-endian
// number. The others are single bytes: the flag for a second car, then the car types of the first
// and the second.
constexpr std::uint32_t ENGINE_ROW_PRICE = 12;
constexpr std::uint32_t ENGINE_ROW_SECOND = 43;
constexpr std::uint32_t ENGINE_ROW_CAR = 44;
constexpr std::uint32_t ENGINE_ROW_CAR2 = 45;
constexpr std::uint32_t ENGINE_TENDER = 1;  // a synthetic engine with a tender

struct TrainCommands : Rails {
  std::optional<OpContext> ctx;

  // The context is built on the view, so it can be made only after start(). Tests edit map before
  // this call and world->state->map after it.
  void begin() {
    start();
    ctx.emplace(*view);
  }
  MutBytes image() { return world->state->tables.image.bytes_mut(); }
  std::size_t engine_at(std::uint32_t engine, std::uint32_t offset) {
    return formats::image_offset(formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * engine + offset);
  }
  template <typename T>
  T company_get(formats::Field<T> f) const {
    return view->record_get(PoolKind::Company, company, f);
  }
  double cash() const { return company_get(co::CASH); }
  std::int32_t buy(std::uint32_t engine = ENGINE_TENDER) {
    const TrainCreated r = train_create(*ctx, engine, company);
    EXPECT_TRUE(r.created);
    return r.train;
  }
  std::vector<formats::RouteStop> stops(std::int32_t t) const { return view->route_stops_load(t); }
  std::vector<std::uint16_t> stations_of(std::int32_t t) const {
    std::vector<std::uint16_t> out;
    for (const auto& s : stops(t)) out.push_back(s.station);
    return out;
  }
  // A waypoint stop at the tile, appended.
  void waypoint_add(std::int32_t t, std::uint16_t x, std::uint16_t y) {
    // Inserting at the stop count appends. The station is 0 because the 1 after it makes the stop
    // a waypoint, for which the tile counts.
    stop_insert(*ctx, t, get(t, tr::STOP_COUNT), std::nullopt, 0, 1, x, y);
  }
  // The demo save's train, standing on its line and holding the track under it.
  std::int32_t demo_train() const {
    return static_cast<std::int32_t>(world->state->map.pool(PoolKind::Train).order_ids.back());
  }
  // The two modifiers combine as 1.1 * 0.95 = 1.045, so a base of 40000 gives a price of 41800.
  // The kind byte of the engine's row picks the class modifier. It writes to the running world, so
  // call it after begin().
  void engine_price(std::uint32_t engine, std::int32_t base) {
    namespace g = formats::global_field;
    core::put_le<std::int32_t>(image(), engine_at(engine, ENGINE_ROW_PRICE), base);
    const std::uint8_t kind = image()[engine_at(engine, 40)];
    formats::put(world->state->map.global, g::MODIFIERS.at(27 + kind), std::int16_t{10});
    formats::put(world->state->map.global, g::MODIFIERS.at(26), std::int16_t{-5});
  }
  std::vector<std::int32_t> cars(std::int32_t t) const {
    std::vector<std::int32_t> out;
    // Car id 0 ends the chain, and the limit of 16 ends the walk should the links ever run in a
    // circle.
    for (std::int32_t c = lead(t); c > 0 && out.size() < 16; c = car(c, cr::BEHIND)) out.push_back(c);
    return out;
  }
};

TEST_F(TrainCommands, BuyingATrainBooksTheUnroundedPriceAndStoresItTruncated) {
  namespace g = formats::global_field;
  formats::put(map.global, g::MODIFIERS.at(27), std::int16_t{10});  // engine class 0: 1.1
  formats::put(map.global, g::MODIFIERS.at(26), std::int16_t{-5});  // trains: 0.95
  begin();
  core::put_le<std::int32_t>(image(), engine_at(ENGINE_TENDER, ENGINE_ROW_PRICE), 40000);
  ASSERT_EQ(view->view_cost_factor(27, company, 0, 1), 1.1F);
  ASSERT_EQ(view->view_cost_factor(26, company, 0, 1), 0.95F);
  const double cash_before = cash();
  const double trains_before = company_get(co::ACCOUNTS.at(4));
  const std::int32_t count_before = company_get(co::TRAIN_COUNT);

  const std::int32_t t = buy();
  // This is 1.1F * 0.95F multiplied as doubles, slightly more than 1.045. The price is about
  // 41800.00038: cash and the account move by all of it, while the train record keeps 41800.
  const double price = 40000 * 1.0450000095367429;
  EXPECT_EQ(get(t, tr::VALUE), 41800);
  EXPECT_EQ(cash(), cash_before - price);
  EXPECT_EQ(company_get(co::ACCOUNTS.at(4)), trains_before + price);
  EXPECT_EQ(company_get(co::TRAIN_COUNT), count_before + 1);
  EXPECT_EQ(get(t, tr::OWNER), company);
  EXPECT_EQ(get(t, tr::OWN_ID), t);
  EXPECT_EQ(get(t, tr::CURRENT_STOP), -1);
  EXPECT_EQ(get(t, tr::STOP_COUNT), 0);
  EXPECT_EQ(get(t, tr::HALT_REASON), 3);
  EXPECT_EQ(get(t, tr::ATTACHING), 0);
  EXPECT_EQ(get(t, tr::PLACEMENT_ALLOWED), 0);
  EXPECT_EQ(get(t, tr::CREATION_YEAR), view->year);
  EXPECT_EQ(get(t, tr::LAST_UPDATE), view->clock);
  EXPECT_EQ(world->state->counters.hit_count("train_create"), 1u);
  EXPECT_TRUE(stops(t).empty());
}

TEST_F(TrainCommands, AnEngineBringsOneOrTwoCarsAndTheirWeights) {
  begin();
  const std::uint32_t engine = ENGINE_TENDER;
  const std::uint8_t first = image()[engine_at(engine, ENGINE_ROW_CAR)];
  const std::uint8_t second = image()[engine_at(engine, ENGINE_ROW_CAR2)];
  // The tender weighs apart (kind 2): it counts in both sums.
  image()[formats::image_offset(car_type::field_va(second, car_type::KIND))] = 2;
  // The flag byte alone decides whether the second car comes along, as its type stays in the row
  // in both rounds.
  for (std::uint8_t flag : {1, 0}) {
    image()[engine_at(engine, ENGINE_ROW_SECOND)] = flag;
    const std::int32_t t = buy(engine);
    const std::vector<std::int32_t> chain = cars(t);
    ASSERT_EQ(chain.size(), flag != 0 ? 2u : 1u);
    EXPECT_EQ(car(chain[0], cr::CAR_TYPE), first);
    EXPECT_EQ(get(t, tr::LAST_CAR), chain.back());
    const std::int32_t engine_weight = car_weight(*view, chain[0]);
    const std::int32_t tender_weight = flag != 0 ? car_weight(*view, chain[1]) : 0;
    if (flag != 0) {
      EXPECT_EQ(car(chain[1], cr::CAR_TYPE), second);
    }
    // With the flag at 0 the total is the engine alone, and the separate sum must be 0.
    EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), engine_weight + tender_weight);
    EXPECT_EQ(get(t, tr::KIND2_WEIGHT), tender_weight);
  }
}

TEST_F(TrainCommands, OneStationRefusesWithoutTouchingAnything) {
  // A purchase needs two stations, so they are freed from the back until one is left.
  formats::RecordPool& stations = map.pool(PoolKind::Station);
  while (stations.records.size() > 1) stations.free(stations.order_ids.back());
  begin();
  const std::size_t trains = world->state->map.pool(PoolKind::Train).records.size();
  const std::size_t extras = world->state->map.train_extras.size();
  const TrainCreated r = train_create(*ctx, ENGINE_TENDER, company);
  // The refusal must come before a train record or an extras entry is made, or one of the counts
  // below would have grown.
  EXPECT_FALSE(r.created);
  EXPECT_EQ(world->state->map.pool(PoolKind::Train).records.size(), trains);
  EXPECT_EQ(world->state->map.train_extras.size(), extras);
  EXPECT_EQ(world->state->counters.hit_count("train_create"), 0u);
}

TEST_F(TrainCommands, AReusedLowIdKeepsTheExtrasSortedAndTheOptionRecordsItsGap) {
  const std::uint64_t low = map.pool(PoolKind::Train).order_ids.front();
  map.pool(PoolKind::Train).free(low);
  map.pool(PoolKind::Train).hint = 0;  // the allocator takes the freed slot next
  // The extras are kept outside the pool, so the old entry is removed here by hand. Otherwise the
  // reused id would have two.
  std::erase_if(map.train_extras, [&](const auto& e) { return e.train_id == low; });
  formats::put(map.header, formats::header_field::OPTION_A, 1);
  begin();
  const std::int32_t t = buy();
  EXPECT_EQ(static_cast<std::uint64_t>(t), low);
  const auto& extras = world->state->map.train_extras;
  // The reused id is the lowest, so its entry belongs in front of the others; appending it would
  // break the order.
  EXPECT_TRUE(std::ranges::is_sorted(extras, {}, &formats::TrainExtras::train_id));
  EXPECT_TRUE(std::ranges::any_of(extras, [&](const auto& e) { return e.train_id == low; }));
  buy();
  EXPECT_EQ(gaps("train_create_570229"), 2u);
}

// The current stop is stored as an index, so an edit before it must move the index along with the
// stop. Only the removal of the current stop itself passes the role on, to the next stop and from
// the last one round to stop 0.
TEST_F(TrainCommands, InsertionsAndDeletionsKeepTheCurrentStop) {
  const std::uint16_t a = station(10, 10), b = station(20, 10), c = station(30, 10), d = station(40, 10);
  begin();
  const std::int32_t t = buy();
  // Without a template the stop is built from the last four arguments: station, waypoint flag,
  // column and row.
  stop_insert(*ctx, t, 0, std::nullopt, a, 0, 0, 0);
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 0);             // the first stop becomes current
  stop_insert(*ctx, t, 1, std::nullopt, b, 0, 0, 0);  // at the count: appended
  EXPECT_EQ(stations_of(t), (std::vector<std::uint16_t>{a, b}));
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 0);
  stop_insert(*ctx, t, 7, std::nullopt, c, 0, 0, 0);  // past the end: at the front
  EXPECT_EQ(stations_of(t), (std::vector<std::uint16_t>{c, a, b}));
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 1);             // still a
  stop_insert(*ctx, t, 2, std::nullopt, d, 0, 0, 0);  // after the current stop
  EXPECT_EQ(stations_of(t), (std::vector<std::uint16_t>{c, a, d, b}));
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 1);
  EXPECT_EQ(get(t, tr::STOP_COUNT), 4);
  EXPECT_EQ(get(t, tr::TRIP_TIME), 2.0F);
  EXPECT_EQ(get(t, tr::TRIP_START), view->clock);

  stop_delete(*ctx, t, 0);  // before the current stop
  EXPECT_EQ(stations_of(t), (std::vector<std::uint16_t>{a, d, b}));
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 0);
  stop_delete(*ctx, t, 0);  // the current stop: on to the next, d
  EXPECT_EQ(stations_of(t), (std::vector<std::uint16_t>{d, b}));
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 0);
  // None of these is an index into the two stops, 2 being one past the last. They are ignored and
  // not clamped.
  for (std::int32_t bad : {-1, 2, 200}) stop_delete(*ctx, t, bad);
  EXPECT_EQ(stations_of(t), (std::vector<std::uint16_t>{d, b}));
  set(t, tr::CURRENT_STOP, 1);
  stop_delete(*ctx, t, 1);  // current stop at index 1 of two: back to stop 0
  EXPECT_EQ(stations_of(t), (std::vector<std::uint16_t>{d}));
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 0);
  stop_delete(*ctx, t, 0);  // the only stop
  // A train without stops cannot go anywhere, so it is halted with a reason of its own and the
  // current stop returns to -1.
  EXPECT_EQ(get(t, tr::STOP_COUNT), 0);
  EXPECT_EQ(get(t, tr::CURRENT_STOP), -1);
  EXPECT_EQ(get(t, tr::HALTED), 1);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_NO_ROUTE);
}

TEST_F(TrainCommands, ANewStopCopiesTheCargoOfTheStopBeforeIt) {
  const std::uint16_t a = station(10, 10), b = station(20, 10);
  begin();
  const std::int32_t t = buy();
  formats::RouteStop first{
      .station = a, .slot_count = 1, .flags = 0x4D, .cargo = {5, 255, 255, 255, 255, 255}};
  stop_insert(*ctx, t, 0, first, 0, 0, 0, 0);
  EXPECT_EQ(stops(t).at(0), first);  // a template goes in unchanged
  stop_insert(*ctx, t, 1, std::nullopt, b, 0, 0, 0);
  const formats::RouteStop copy = stops(t).at(1);
  EXPECT_EQ(copy.station, b);
  EXPECT_EQ(copy.slot_count, 1);
  // 0x4D without 0x08 is 0x45. With that bit copied, the stop at station b would count as a
  // waypoint.
  EXPECT_EQ(copy.flags, 0x45);  // the waypoint bit is not copied
  EXPECT_EQ(copy.cargo, first.cargo);
}

TEST_F(TrainCommands, AFullRouteTakesNoMoreStops) {
  begin();
  const std::int32_t t = buy();
  for (std::uint16_t i = 0; i < rs::MAX_STOPS; ++i) waypoint_add(t, i, 0);
  ASSERT_EQ(get(t, tr::STOP_COUNT), 128);
  const std::int32_t length = get(t, tr::ROUTE_LENGTH);
  // Had this stop gone in at the front, the first column would read 50 and the length would have
  // grown.
  stop_insert(*ctx, t, 0, std::nullopt, 0, 1, 50, 50);
  EXPECT_EQ(get(t, tr::STOP_COUNT), 128);
  EXPECT_EQ(stops(t).front().column, 0);
  EXPECT_EQ(get(t, tr::ROUTE_LENGTH), length);
  // A copy from such a train stops at 128 as well.
  const std::int32_t u = buy();
  // With a source train given, its stops are taken over. A 0 in its place asks for the default
  // route.
  train_route_init(*ctx, u, t);
  EXPECT_EQ(stops(u), stops(t));
}

TEST_F(TrainCommands, RouteLengthRunsRoundTheRoute) {
  begin();
  const std::int32_t t = buy();
  waypoint_add(t, 0, 0);
  EXPECT_EQ(get(t, tr::ROUTE_LENGTH), 0);
  waypoint_add(t, 3, 4);
  // A leg counts its distance plus 8. The tiles lie 3 and 4 apart, so a leg is 5 + 8 = 13, and the
  // way back to the first stop doubles it to 26. A single stop has no leg, so its length is 0
  // without the 8.
  EXPECT_EQ(get(t, tr::ROUTE_LENGTH), 2 * (5 + 8));
  stop_delete(*ctx, t, 1);
  EXPECT_EQ(get(t, tr::ROUTE_LENGTH), 0);
}

TEST_F(TrainCommands, CargoSlotsAndModesAreSetPerStopOrForAll) {
  begin();
  const std::int32_t t = buy();
  for (std::uint16_t x : {1, 2, 3}) waypoint_add(t, x, 0);
  // 255 marks an empty slot. The count goes by the filled ones, so 3 and 7 make 2, while the array
  // keeps its hole and is not packed.
  const std::array<std::uint8_t, 6> slots{3, 255, 7, 255, 255, 255};
  stop_cargo_set(*ctx, t, 1, slots);
  EXPECT_EQ(stops(t)[1].slot_count, 2);
  EXPECT_EQ(stops(t)[1].cargo, slots);
  EXPECT_NE(stops(t)[0].cargo, slots);
  const std::array<std::uint8_t, 6> all{1, 2, 3, 4, 5, 6};
  // Stop 255 stands for the whole route. It cannot clash with an index, since a route holds at
  // most 128 stops.
  stop_cargo_set(*ctx, t, 255, all);
  for (const auto& s : stops(t)) {
    EXPECT_EQ(s.slot_count, 6);
    EXPECT_EQ(s.cargo, all);
  }
  const std::uint8_t flags = stops(t)[2].flags;  // a waypoint: 0x08
  // The unload mode has the bits 0x30 and the load mode 0xC0. A setter replaces its own two bits
  // and leaves the rest: 7 ends up as 0x30, the 1 after it as 0x10, and that 0x10 survives both
  // load modes below.
  stop_unload_mode_set(*ctx, t, 2, 7);
  EXPECT_EQ(stops(t)[2].flags, flags | 0x30);
  stop_unload_mode_set(*ctx, t, 2, 1);
  EXPECT_EQ(stops(t)[2].flags, flags | 0x10);
  stop_load_mode_set(*ctx, t, 2, 3);
  EXPECT_EQ(stops(t)[2].flags, flags | 0x10 | 0xC0);
  stop_load_mode_set(*ctx, t, 2, 1);
  EXPECT_EQ(stops(t)[2].flags, flags | 0x10 | 0x40);
  view->option_a = 1;
  stop_unload_mode_set(*ctx, t, 0, 0);  // the first option flag ignores the mode
  EXPECT_EQ(stops(t)[0].flags & 0x30, 0x30);
}

TEST_F(TrainCommands, ACargoEditRedoesTheArrivalOnlyAtWorkAtAStation) {
  const std::uint16_t a = station(10, 10);
  begin();
  const std::int32_t t = buy();  // halted while loading, as bought
  const formats::RouteStop at_a{.station = a, .slot_count = 1, .cargo = {4, 255, 255, 255, 255, 255}};
  stop_insert(*ctx, t, 0, at_a, 0, 0, 0, 0);
  // This stop copies cargo 4 from the one before it, so writing 4 to the whole route in the first
  // case changes nothing.
  waypoint_add(t, 12, 10);
  set(t, tr::DWELL_END, 777);
  // This state and the 777 serve as markers: redoing the arrival overwrites the dwell end and
  // draws from the game's generator.
  const std::uint32_t draws = view->game_random;
  struct Case {
    std::int32_t current;
    std::uint8_t cargo;
    bool redo;
  };
  // The same slots, no current stop, a waypoint, then a real change.
  for (const Case& k : {Case{0, 4, false}, Case{-1, 5, false}, Case{1, 6, false}, Case{0, 7, true}}) {
    set(t, tr::CURRENT_STOP, static_cast<std::int8_t>(k.current));
    // Every case after the first writes a new cargo, so only the current stop tells those apart.
    // The case that redoes the arrival has to come last, as it uses up both markers.
    stop_cargo_set(*ctx, t, 255, {k.cargo, 255, 255, 255, 255, 255});
    EXPECT_EQ(stops(t)[0].cargo[0], k.cargo);
    EXPECT_EQ(get(t, tr::DWELL_END) != 777, k.redo) << k.current << " " << int{k.cargo};
    EXPECT_EQ(view->game_random != draws, k.redo) << k.current << " " << int{k.cargo};
  }
}

TEST_F(TrainCommands, ANewTrainsDefaultRouteFollowsItsCompanysStations) {
  begin();
  const std::vector<std::uint64_t>& order = world->state->map.pool(PoolKind::Station).order_ids;
  std::vector<std::uint16_t> own;
  // Builds the expected list in pool order from the open stations of the company.
  for (std::uint64_t s : order)
    if (view->record_get(PoolKind::Station, static_cast<std::int32_t>(s), formats::station_record::COMPANY) ==
            company &&
        view->record_get(PoolKind::Station, static_cast<std::int32_t>(s), formats::station_record::CLOSED) ==
            0)
      own.push_back(static_cast<std::uint16_t>(s));
  ASSERT_GE(own.size(), 2u);
  struct Case {
    std::int32_t station_count;
    std::vector<std::uint16_t> expected;
  };
  // The stored station count picks the rule. With 0 the first two stations of the pool serve,
  // whoever owns them. With 1 there is a single stop, and with 5 there are still only two.
  for (const Case& k : {Case{0, {static_cast<std::uint16_t>(order[0]), static_cast<std::uint16_t>(order[1])}},
                        Case{1, {own[0]}}, Case{5, {own[0], own[1]}}}) {
    view->record_put(PoolKind::Company, company, co::STATION_COUNT, k.station_count);
    const std::int32_t t = buy();
    train_route_init(*ctx, t, 0);
    EXPECT_EQ(stations_of(t), k.expected) << k.station_count;
    const formats::RouteStop s = stops(t).front();
    EXPECT_EQ(s.slot_count, 2);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.cargo, (std::array<std::uint8_t, 6>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(get(t, tr::CURRENT_STOP), 0);
  }
  // The other industry set puts cargo 38 into the two slots in use, while the four beyond them
  // stay 0.
  formats::put(world->state->map.header, formats::header_field::INDUSTRY_SET, 1);
  const std::int32_t t = buy();
  train_route_init(*ctx, t, 0);
  EXPECT_EQ(stops(t).front().cargo, (std::array<std::uint8_t, 6>{38, 38, 0, 0, 0, 0}));
}

TEST_F(TrainCommands, APriorityIsSetUnlessTheTrainIsInASpecialState) {
  begin();
  const std::int32_t t = buy();
  set(t, tr::SPEED_FIGURE, 1000.0F);  // above the threshold
  // BASE_PRIORITY keeps what was asked for, while PRIORITY depends on the speed figure as well: at
  // 1000 it becomes 3 like the base, at -1000 it is 0 although the base becomes 4.
  train_set_priority(*ctx, t, 3);
  EXPECT_EQ(get(t, tr::BASE_PRIORITY), 3);
  EXPECT_EQ(get(t, tr::PRIORITY), 3);
  set(t, tr::SPEED_FIGURE, -1000.0F);
  train_set_priority(*ctx, t, 4);
  EXPECT_EQ(get(t, tr::BASE_PRIORITY), 4);
  EXPECT_EQ(get(t, tr::PRIORITY), 0);
  // Each state is set alone and cleared again, so each must block the change by itself and leave
  // the base at 4.
  for (auto state : {tr::WRECKED, tr::BREAKDOWN_HOLD, tr::ROBBERY_HOLD}) {
    set(t, state, 1);
    train_set_priority(*ctx, t, 1);
    EXPECT_EQ(get(t, tr::BASE_PRIORITY), 4);
    set(t, state, 0);
  }
}

TEST_F(TrainCommands, SellingATrainTakesEverythingAndBooksOnlyItsValue) {
  begin();
  const std::int32_t t = demo_train();
  ASSERT_EQ(get(t, tr::OWNER), company);
  ASSERT_NE(get(t, tr::PLACED), 0);
  const std::vector<std::int32_t> chain = cars(t);
  ASSERT_EQ(chain.size(), 4u);
  std::vector<std::pair<std::int32_t, std::int32_t>> tiles;
  // The positions are noted now because the car records go with the train, and it is the tiles
  // that must be checked afterwards.
  for (std::int32_t c : chain) tiles.emplace_back(car(c, cr::COLUMN), car(c, cr::ROW));
  // Makes sure there is a hold to release, or the empty tiles after the sale would prove nothing.
  ASSERT_FALSE(holders(tiles[0].first, tiles[0].second).empty());
  set(t, tr::VALUE, 1234);
  set(t, tr::UPGRADE_CLEARED, 9u);
  // The stored count starts at 0 although the train exists. The sale takes one off without a
  // floor, so it ends at -1.
  view->record_put(PoolKind::Company, company, co::TRAIN_COUNT, 0);
  const double cash_before = cash(), trains_before = company_get(co::ACCOUNTS.at(4));
  const double year_before = company_get(co::INCOME_OF_YEAR.at(6));
  const double life_before = company_get(co::LIFETIME_INCOME.at(6));
  const std::size_t car_count = world->state->map.pool(PoolKind::Car).records.size();

  train_delete(*ctx, t);
  EXPECT_FALSE(view->record_exists(PoolKind::Train, t));
  EXPECT_TRUE(std::ranges::none_of(world->state->map.train_extras, [&](const auto& e) {
    return e.train_id == static_cast<std::uint64_t>(t);
  }));
  EXPECT_EQ(world->state->map.pool(PoolKind::Car).records.size(), car_count - chain.size());
  for (auto [x, y] : tiles) {
    EXPECT_EQ(view->tile_link(x, y, cr::MARKER_KIND), 0) << x;
    EXPECT_TRUE(holders(x, y).empty()) << x;
    EXPECT_EQ(lane(x, y, 0), 0) << x;
  }
  EXPECT_EQ(cash(), cash_before);  // no money back
  // The value is written off: 1234 leaves the train account and lowers the income of the year and
  // of the lifetime by the same amount.
  EXPECT_EQ(company_get(co::ACCOUNTS.at(4)), trains_before - 1234);
  EXPECT_EQ(company_get(co::INCOME_OF_YEAR.at(6)), year_before - 1234);
  EXPECT_EQ(company_get(co::LIFETIME_INCOME.at(6)), life_before - 1234);
  EXPECT_EQ(company_get(co::TRAIN_COUNT), -1);
  EXPECT_EQ(world->state->counters.hit_count("train_delete"), 1u);
  // EXPECT_DEATH runs the call in a child process, so the abort does not end the test run. The
  // backslashes keep the brackets from being read as a character set.
  EXPECT_DEATH(train_delete(*ctx, t), fmt::format("write to missing record Train\\[{}\\]", t));
}

TEST_F(TrainCommands, ANewEngineTakesTheOldOnesPlaceAndTheCargoCarsFollow) {
  begin();
  const std::int32_t t = demo_train();
  const std::uint32_t engine = 2;  // with a tender
  engine_price(engine, 40000);
  const std::vector<std::int32_t> old = cars(t);
  // Read before the swap, which replaces the car that holds this position.
  const std::int32_t column = car(old[0], cr::COLUMN), row = car(old[0], cr::ROW);
  set(t, tr::VALUE, 5000);
  set(t, tr::SUPPLY_B, 40.0F);
  const std::uint8_t reason = get(t, tr::HALT_REASON);
  const double cash_before = cash(), trains_before = company_get(co::ACCOUNTS.at(4));

  train_replace_engine(*ctx, t, engine);
  EXPECT_EQ(get(t, tr::VALUE), 41800);
  // The whole price of 41800 is booked here, without the fraction that a purchase carries along.
  // The old engine brings no cash; its 5000 only leaves the account.
  EXPECT_EQ(cash(), cash_before - 41800);
  EXPECT_EQ(company_get(co::ACCOUNTS.at(4)), trains_before - 5000 + 41800);
  EXPECT_EQ(get(t, tr::ENGINE_YEAR), view->year);
  EXPECT_EQ(get(t, tr::SUPPLY_B), 100.0F);
  EXPECT_EQ(get(t, tr::HALTED), 1);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_BLOCKED);
  // The swap halts the train with a reason of its own, so the former one is kept in SAVED_REASON.
  EXPECT_EQ(get(t, tr::SAVED_REASON), reason);
  const std::vector<std::int32_t> now = cars(t);
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(car(now[0], cr::CAR_TYPE), mkgame::engine_car_type(engine));
  EXPECT_EQ(car(now[1], cr::CAR_TYPE), mkgame::tender_car_type(engine));
  // The cargo cars keep their records and ids. Only the first of them needs a new link to the car
  // in front.
  EXPECT_EQ((std::vector<std::int32_t>{now[2], now[3]}), (std::vector<std::int32_t>{old[2], old[3]}));
  EXPECT_EQ(car(now[2], cr::IN_FRONT), now[1]);
  EXPECT_EQ(get(t, tr::LAST_CAR), old[3]);
  // The new engine stands where the old one stood.
  EXPECT_EQ(car(now[0], cr::COLUMN), column);
  EXPECT_EQ(car(now[0], cr::ROW), row);
  EXPECT_EQ(car(now[0], cr::PLACED), 1);
  EXPECT_EQ(get(t, tr::PLACED), 1);  // placing the head puts the train back on the track
  // The first cargo car is off the track after the swap, even though the train as a whole counts
  // as placed.
  EXPECT_EQ(car(now[2], cr::PLACED), 0);
  EXPECT_EQ(world->state->counters.hit_count("train_replace_engine"), 1u);
}

TEST_F(TrainCommands, AnEngineOnlyTrainOffTheTrackGetsJustTheNewCars) {
  begin();
  const std::int32_t t = buy();  // engine and tender, not placed
  const std::uint32_t engine = 3;
  // The first round goes from two cars to one and the second from one back to two, so a tender is
  // both dropped and added.
  for (std::uint8_t flag : {0, 1}) {
    image()[engine_at(engine, ENGINE_ROW_SECOND)] = flag;
    train_replace_engine(*ctx, t, engine);
    const std::vector<std::int32_t> now = cars(t);
    ASSERT_EQ(now.size(), flag != 0 ? 2u : 1u);
    EXPECT_EQ(car(now[0], cr::CAR_TYPE), image()[engine_at(engine, ENGINE_ROW_CAR)]);
    EXPECT_EQ(car(now[0], cr::PLACED), 0);
    // With no cargo cars to hook on, the last new car has to end the chain itself.
    EXPECT_EQ(car(now.back(), cr::BEHIND), 0);
    EXPECT_EQ(get(t, tr::LAST_CAR), now.back());
  }
}

TEST_F(TrainCommands, AnIndustryIsSoldForTheLargerHalfOfItsValue) {
  namespace ind = formats::industry_record;
  begin();
  const auto& industries = world->state->map.pool(PoolKind::Industry).order_ids;
  const auto mine = static_cast<std::int32_t>(industries[0]);
  const auto theirs = static_cast<std::int32_t>(industries[1]);
  view->record_put(PoolKind::Industry, mine, ind::OWNER, static_cast<std::int16_t>(company));
  // An odd price shows which way the halves go: 10001 splits into 5001 paid out in cash and 5000
  // booked as a loss.
  view->record_put(PoolKind::Industry, mine, ind::PRICE_PAID, 10001);
  view->record_put(PoolKind::Industry, theirs, ind::OWNER, static_cast<std::int16_t>(company + 1));
  view->record_put(PoolKind::Industry, theirs, ind::PRICE_PAID, 500);
  const double cash_before = cash(), owned = company_get(co::ACCOUNTS.at(5));
  const double book = company_get(co::ACCOUNTS.at(7)), year = company_get(co::INCOME_OF_YEAR.at(3));
  const double life = company_get(co::LIFETIME_INCOME.at(3));

  industry_sell(*ctx, company, theirs);  // not ours: nothing
  industry_sell(*ctx, company, 0);
  EXPECT_EQ(cash(), cash_before);
  EXPECT_EQ(view->record_get(PoolKind::Industry, theirs, ind::OWNER), company + 1);
  industry_sell(*ctx, company, mine);
  EXPECT_EQ(cash(), cash_before + 5001);
  // The account gives up the full price paid, not just the part that came back as cash.
  EXPECT_EQ(company_get(co::ACCOUNTS.at(5)), owned - 10001);
  EXPECT_EQ(company_get(co::ACCOUNTS.at(7)), book + 5000);
  EXPECT_EQ(company_get(co::INCOME_OF_YEAR.at(3)), year - 5000);
  EXPECT_EQ(company_get(co::LIFETIME_INCOME.at(3)), life - 5000);
  // With the owner back at 0, the company no longer has this industry to sell.
  EXPECT_EQ(view->record_get(PoolKind::Industry, mine, ind::OWNER), 0);
}

TEST_F(TrainCommands, BuyingRightsGrantsEachRequestedBitAndBooksThePriceOnce) {
  namespace te = formats::territory_record;
  begin();
  const auto territory = static_cast<std::int32_t>(world->state->map.pool(PoolKind::Territory).order_ids[0]);
  // The access array is indexed by the territory's own number, which is not the record id that the
  // purchase takes.
  const std::int32_t number = view->record_get(PoolKind::Territory, territory, te::ID);
  const auto access = co::TERRITORY_ACCESS.at(static_cast<std::size_t>(number));
  struct Case {
    std::uint8_t rights;
    std::int32_t price;
  };
  // Rights are a set of bits: 5 is 1 + 4, and 15 is all four. The price covers the whole request,
  // so 15 costs 1000 and not four times that, and a request without bits still costs its 300.
  for (const Case& k : {Case{5, 700}, Case{0, 300}, Case{15, 1000}}) {
    // Cleared in each round, or the bits of 5 would still be there when 0 is requested.
    view->record_put(PoolKind::Company, company, access, std::uint8_t{0});
    const double cash_before = cash(), rights_before = company_get(co::ACCOUNTS.at(2));
    territory_rights_buy(*ctx, company, territory, k.rights, k.price);
    EXPECT_EQ(view->company_territory_rights(company, number), k.rights) << int{k.rights};
    EXPECT_EQ(cash(), cash_before - k.price);
    EXPECT_EQ(company_get(co::ACCOUNTS.at(2)), rights_before + k.price);
  }
}

// One single-track line carries one train: the generated one is sold, and a
// train bought, routed and started by the commands takes over the line.
TEST(TrainCommandRun, ABoughtTrainShuttlesOnTheDemoLine) {
  World w = test::demo_world();
  const formats::Map& map = w.state->map;
  auto train_u8 = [&](std::int32_t t, formats::Field<std::uint8_t> f) {
    return formats::get(Bytes(map.pool(PoolKind::Train).get(static_cast<std::uint64_t>(t))->bytes), f);
  };
  auto train_u16 = [&](std::int32_t t, formats::Field<std::uint16_t> f) {
    return formats::get(Bytes(map.pool(PoolKind::Train).get(static_cast<std::uint64_t>(t))->bytes), f);
  };
  const auto generated = static_cast<std::int32_t>(map.pool(PoolKind::Train).order_ids.back());
  const std::int32_t owner = formats::get(
      Bytes(map.pool(PoolKind::Train).get(static_cast<std::uint64_t>(generated))->bytes), tr::OWNER);
  // Loaded before the sale, since the route goes with the train.
  const std::vector<formats::RouteStop> line = [&] {
    TrainStepView v(*w.state, w.random, w.game_random, w.clock);
    return v.route_stops_load(generated);
  }();
  std::int32_t t = 0;
  {
    // The commands work on the world's own clock and random states. The run ends with this block,
    // before the simulation moves on.
    OpRun run(*w.state, w.clock, w.random, w.game_random);
    train_delete(run.ctx(), generated);
    const TrainCreated bought = train_create(run.ctx(), ENGINE_TENDER, owner);
    ASSERT_TRUE(bought.created);
    t = bought.train;
    train_route_init(run.ctx(), t, 0);
    // A bought train starts with this flag at 0 and without a place on the track, so it is set
    // here to let the train start.
    run.view().record_put(PoolKind::Train, t, tr::PLACEMENT_ALLOWED, 1);  // started
  }
  // The company's own two stations, those of the generated train's line.
  const std::vector<std::uint8_t> stops(train_extras_of(map, t).stops.begin(),
                                        train_extras_of(map, t).stops.end());
  ASSERT_EQ(stops.size(), 2 * rs::SIZE);
  // A stored stop begins with its station as a 16-bit number, so the second station lies one stop
  // size further on.
  EXPECT_EQ(core::get_u16(stops, 0), line[0].station);
  EXPECT_EQ(core::get_u16(stops, rs::SIZE), line[1].station);
  std::vector<std::uint16_t> arrivals;
  // Runs for at most 20 days in steps of an hour. An arrival shows only as a change of
  // LAST_STATION, so two arrivals in a row at one station would count once.
  for (std::int32_t hour = 0; hour < 24 * 20 && arrivals.size() < 3; ++hour) {
    const std::uint16_t before = train_u16(t, tr::LAST_STATION);
    w.advance(60);
    if (train_u16(t, tr::LAST_STATION) != before) arrivals.push_back(train_u16(t, tr::LAST_STATION));
  }
  EXPECT_EQ(train_u8(t, tr::PLACED), 1);
  ASSERT_EQ(arrivals.size(), 3u);
  // The first arrival may be at either end of the line. From then on the two ends must alternate.
  EXPECT_EQ(arrivals[1], arrivals[0] == line[0].station ? line[1].station : line[0].station);
  EXPECT_EQ(arrivals[2], arrivals[0]);
  const formats::Map saved = w.to_save();
  // The save must parse from its bytes and give the same bytes again, with the train made by the
  // commands in it.
  auto back = formats::Map::parse(saved.to_bytes());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->to_bytes(), saved.to_bytes());
}

}  // namespace
}  // namespace kelvo::sim
