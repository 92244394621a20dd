/*
 * Tests how a train standing at its stop takes cargo lots, from the work on the whole train down
 * to picking one lot for one car. The fixture builds two stations, a train with three ore cars and
 * an industry linked to the first station. A lot alone is not enough to load: a test also sets the
 * industry's pile counter and the station's supply count. The kit and the view work on the same
 * world state, so what one writes the other reads.
 */
#include "vesk-sim/trains/loading.hpp"
#include "supply_fixture.hpp"
#include "train_fixture.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-sim/trains/arrive.hpp"
#include "vesk-sim/trains/motion.hpp"

namespace kelvo::sim::test {
namespace {

// Cargo 17 is tested separately because taking one of its lots from a pile also raises the
// station's SPECIAL_LOADED count.
constexpr std::uint8_t ORE = 5, MARKED = 17;
constexpr std::uint8_t MINE = 3;

struct Loading : Rails {
  RecordKit kit;
  std::int32_t a = 0, b = 0, t = 0, mine = 0;
  std::vector<std::int32_t> cars;  // the cargo cars

  void SetUp() override {
    a = station(10, 10);
    b = station(20, 10);
    t = train({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)}, 1, {ORE, ORE, ORE});
    // start has to come before the kit is filled in, because the kit borrows raw pointers to the
    // world state and the view. The fixture stays their owner.
    start();
    kit.s = world->state.get();
    kit.v = view.get();
    kit.empty_types();
    // Ore becomes output slot 0 and the marked cargo slot 1, so PILES.at(0) and PILES.at(1) are
    // their pile counters in the tests.
    for (std::uint8_t c : {ORE, MARKED}) {
      ProductionSlot p;
      p.output_cargo = c;
      kit.slot(MINE, c == ORE ? 0 : 1, p);
    }
    mine = kit.industry(MINE);
    kit.link(a, mine);
    set(t, tr::PLACED, 1);
    car_set(lead(t), cr::PLACED, 1);
    // The train stands on A's tile and its current stop is A, which station_work needs before it
    // does anything. The 100000 below is the base of the expected dwell end, and bit 0x20 in the
    // flags is there to be cleared.
    stand(t, 10, 10);
    set(t, tr::CURRENT_STOP, 0);
    set(t, tr::LAST_UPDATE, 100000);
    set(t, tr::DWELL_END, 0);
    set(t, tr::FLAGS, 0x21);
    // The chain runs from the lead car through BEHIND until 0. Only ore cars are kept, in
    // front-to-back order, so cars[0] is the first to load.
    for (std::int32_t c = lead(t); c != 0; c = car(c, cr::BEHIND))
      if (car(c, cr::CAR_TYPE) == mkgame::cargo_car_type(ORE)) cars.push_back(c);
    ASSERT_EQ(cars.size(), 3u);
  }
  void supply(std::int16_t n) { kit.put(PoolKind::Station, a, st::SUPPLY_COUNT.at(ORE), n); }
  std::int32_t lot_of(std::int32_t c) const { return car(c, cr::LOT); }
  // Adds up the weights car by car, independently of the stored train weight. It stops only at a
  // BEHIND of 0, so it must not be used on a looping chain.
  std::int32_t weights() const {
    std::int32_t w = 0;
    for (std::int32_t c = lead(t); c != 0; c = car(c, cr::BEHIND)) w += car_weight(*view, c);
    return w;
  }
};

TEST_F(Loading, EmptyCarsTakeTheOldestLotsAndTheTrainStaysTheLoadingTime) {
  // The lots are made in the order 5000, 3000, 4000, so neither creation order nor its reverse
  // gives the expected 3000, 4000, 5000.
  const std::int32_t newer = kit.pile(mine, ORE, 5000);
  const std::int32_t oldest = kit.pile(mine, ORE, 3000);
  const std::int32_t middle = kit.pile(mine, ORE, 4000);
  kit.pile(mine, MARKED, 1000);  // another cargo
  kit.put(PoolKind::Industry, mine, ind::PILES.at(0), 3);
  supply(3);
  station_work(*view, t);

  EXPECT_EQ(lot_of(cars[0]), oldest);
  EXPECT_EQ(lot_of(cars[1]), middle);
  EXPECT_EQ(lot_of(cars[2]), newer);
  EXPECT_EQ(kit.get(PoolKind::Lot, oldest, lt::KEPT), a);  // the loading station's number
  EXPECT_EQ(kit.get(PoolKind::Lot, oldest, lt::CAR), car(cars[0], cr::OWN_ID));
  EXPECT_EQ(kit.get(PoolKind::Lot, oldest, lt::LOADED_AT), static_cast<std::int32_t>(view->clock));
  EXPECT_EQ(kit.get(PoolKind::Industry, mine, ind::PILES.at(0)), 0);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_LOADING);
  double f = view->view_cost_factor(41, get(t, tr::OWNER), 0, get(t, tr::TERRITORY));
  // The factor is a divisor, so this floor limits the stay. A factor of 1 gives 3 * 2880 = 8640
  // for three loads; the floor of 0.25 gives at most 34560.
  if (0.25 > f) f = 0.25;
  EXPECT_EQ(get(t, tr::DWELL_END), 100000 + core::trunc_i32(3 * 2880 / f));
  EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), weights());
  // Only bit 0x20 is cleared: 0x21 becomes 0x01.
  EXPECT_EQ(get(t, tr::FLAGS), 0x01);

  // Loaded cars are never loaded again: nothing more happens.
  kit.pile(mine, ORE, 10);
  kit.put(PoolKind::Industry, mine, ind::PILES.at(0), 1);
  station_work(*view, t);
  EXPECT_EQ(lot_of(cars[0]), oldest);
  EXPECT_EQ(get(t, tr::DWELL_END), 100000 + core::trunc_i32(3 * 2880 / f));
}

// The stop step reads the cars' counts and the speed inputs from the work:
// the counts as the cars are left, the call just before the first load.
TEST_F(Loading, TheWorkCountsTheCarsItLeavesAndCallsAheadOfTheFirstLoad) {
  kit.pile(mine, ORE, 3000);
  kit.pile(mine, ORE, 4000);
  kit.put(PoolKind::Industry, mine, ind::PILES.at(0), 2);
  supply(2);
  // The lot starts at -1 so that a hook that never ran cannot be mistaken for one that saw an
  // empty car, which reads 0.
  struct Seen {
    const Loading* f;
    int calls = 0;
    std::int32_t lot = -1;
  } seen{this};
  // The hook is a function with a separate data pointer, so the lambda captures nothing and
  // reaches the test's state through p.
  const BeforeCarLoad hook{[](void* p) {
                             auto& s = *static_cast<Seen*>(p);
                             ++s.calls;
                             s.lot = s.f->lot_of(s.f->cars[0]);
                           },
                           &seen};
  const std::optional<LoadCounts> loading = station_work(*view, t, hook);
  ASSERT_TRUE(loading);
  // Two cars are loaded but the hook runs once, while the first car is still empty.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.lot, 0);
  EXPECT_EQ(loading->cargo_cars, 3);
  EXPECT_EQ(loading->loaded, 2);
  EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), weights());
  const std::optional<LoadCounts> again = station_work(*view, t, hook);
  EXPECT_EQ(seen.calls, 1);  // nothing loaded, no call
  ASSERT_TRUE(again);
  EXPECT_EQ(again->loaded, 2);
  stand(t, 20, 10);  // another station's tile
  EXPECT_FALSE(station_work(*view, t, hook));
}

// A looping chain from a file lists cars more than once: the weights still
// count each listing as loaded once the car is.
TEST_F(Loading, ALoopingChainWeighsItsLoadedCarsAtEveryListing) {
  kit.pile(mine, ORE, 3000);
  kit.put(PoolKind::Industry, mine, ind::PILES.at(0), 1);
  supply(1);
  // The last ore car now points back to the first, so a walk along BEHIND never reaches 0. That is
  // why the test compares with train_weights_refresh instead of the weights helper.
  car_set(cars[2], cr::BEHIND, static_cast<std::int16_t>(cars[0]));
  station_work(*view, t);
  EXPECT_NE(lot_of(cars[0]), 0);
  const std::int32_t weight = get(t, tr::TRAIN_WEIGHT);
  train_weights_refresh(*view, t);
  EXPECT_EQ(weight, get(t, tr::TRAIN_WEIGHT));
}

TEST_F(Loading, AWaypointOrAnotherStationsTileLeavesTheTrainAlone) {
  kit.pile(mine, ORE, 10);
  kit.put(PoolKind::Industry, mine, ind::PILES.at(0), 1);
  supply(1);
  set(t, tr::TRAIN_WEIGHT, 12345);
  stand(t, 20, 10);  // at B while the stop is A
  station_work(*view, t);
  EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), 12345);
  stand(t, 10, 10);
  // Bit 0x08 in the first stop's flags makes it a waypoint. The offset is used without a stop
  // index because the current stop is 0.
  for (auto& e : world->state->map.train_extras)
    if (e.train_id == static_cast<std::uint64_t>(t)) e.stops[formats::route_stop::FLAGS.offset] |= 0x08;
  station_work(*view, t);
  EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), 12345);
  EXPECT_EQ(get(t, tr::FLAGS), 0x21);
  EXPECT_EQ(lot_of(cars[0]), 0);
}

TEST_F(Loading, NothingLoadedStillRefreshesWeightsButNotTheDwell) {
  struct Case {
    std::int16_t supply;
    std::uint8_t option_a, option_b;
    std::uint8_t flags;
  };
  kit.pile(mine, ORE, 10);
  kit.put(PoolKind::Industry, mine, ind::PILES.at(0), 1);
  // The flags and the weight are reset in each round because the work changes them. With a supply
  // of 0, or with option_b set, bit 0x20 is still cleared; with option_a set it stays. The weight
  // of 1 is wrong on purpose, so a refresh shows.
  for (const Case& k : {Case{0, 0, 0, 0x01}, Case{1, 0, 1, 0x01}, Case{0, 1, 0, 0x21}}) {
    supply(k.supply);
    view->option_a = k.option_a;
    view->option_b = k.option_b;
    set(t, tr::FLAGS, 0x21);
    set(t, tr::TRAIN_WEIGHT, 1);
    station_work(*view, t);
    EXPECT_EQ(lot_of(cars[0]), 0);
    EXPECT_EQ(get(t, tr::DWELL_END), 0);
    EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), weights());
    EXPECT_EQ(get(t, tr::FLAGS), k.flags);
  }
  // One gap over all three rounds together.
  EXPECT_EQ(gaps("station_work_570229"), 1u);
}

TEST_F(Loading, ACountWithoutALotLeavesTheCarEmpty) {
  supply(2);  // no lot anywhere
  EXPECT_FALSE(car_load_generic(*view, cars[0], a));
  EXPECT_EQ(lot_of(cars[0]), 0);
  // A failed load must not use up the count.
  EXPECT_EQ(kit.cell(a, st::SUPPLY_COUNT, ORE), 2);
  // A lot waiting elsewhere, still named by the list, is not taken.
  const std::int32_t stray = kit.drop(a, ORE, 10);
  kit.put(PoolKind::Lot, stray, lt::WAITING_AT, static_cast<std::uint16_t>(b));
  EXPECT_FALSE(car_load_generic(*view, cars[0], a));
}

TEST_F(Loading, DroppedLotsKeepTheirStationAndOnlyPileLotsMarkCargo17) {
  const std::int32_t dropped = kit.drop(a, MARKED, 100);
  // The lot gets B as its kept station although it is taken at A. A lot from a pile would have A
  // written here, as the first test shows.
  kit.put(PoolKind::Lot, dropped, lt::KEPT, static_cast<std::uint16_t>(b));
  EXPECT_EQ(lot_take_for_car(*view, a, MARKED, 77), dropped);
  EXPECT_EQ(kit.get(PoolKind::Lot, dropped, lt::KEPT), b);
  EXPECT_EQ(kit.get(PoolKind::Lot, dropped, lt::CAR), 77);
  EXPECT_EQ(kit.get(PoolKind::Station, a, st::SPECIAL_LOADED), 0);

  const std::int32_t piled = kit.pile(mine, MARKED, 50);
  kit.put(PoolKind::Industry, mine, ind::PILES.at(1), 4);
  EXPECT_EQ(lot_take_for_car(*view, a, MARKED, 78), piled);
  EXPECT_EQ(kit.get(PoolKind::Industry, mine, ind::PILES.at(1)), 3);
  EXPECT_EQ(kit.get(PoolKind::Station, a, st::SPECIAL_LOADED), 1);
  // An empty pile counter of the slot hides the pile.
  kit.put(PoolKind::Station, a, st::DROPPED_LOTS, 0);
  kit.pile(mine, MARKED, 1);
  kit.put(PoolKind::Industry, mine, ind::PILES.at(1), 0);
  EXPECT_EQ(lot_take_for_car(*view, a, MARKED, 79), 0);
}

}  // namespace
}  // namespace kelvo::sim::test
