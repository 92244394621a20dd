/*
 * Checks how a stopped train's cars are brought in line with the cargo slots of its current stop,
 * and how those slots are chosen for a train run by the computer. `Consist::make` lays a line from
 * A to B, builds the train and sets the slots, after which a test changes a few fields and calls
 * `train_consist` or `train_cargo_choice`. The first may rewrite the slots through the second,
 * then compares them with the cars, rebuilds or trims the train, and updates its dwell, flags and
 * weight. The results are read back from the car chain and the stop's bytes.
 */
#include "vesk-sim/trains/consist.hpp"
#include "supply_fixture.hpp"
#include "train_fixture.hpp"
#include "vesk-sim/trains/arrive.hpp"
#include "vesk-sim/trains/unload_rules.hpp"

namespace kelvo::sim::test {
namespace {

using Cargos = std::vector<std::uint8_t>;

struct Consist : Rails {
  // The kit has no world or view until `make` fills in both pointers, so `load` and `supplies` may
  // only be called after it.
  RecordKit kit;
  std::int32_t a = 0, b = 0, t = 0;

  // A train from A to B with cargo cars of the cargos, its stop at A asking for `slots`.
  void make(const Cargos& cars, const Cargos& slots) {
    row_track(10, 5, 25);
    a = station(10, 10);
    b = station(20, 10);
    t = train({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b)}, 1, cars);
    start();
    kit.s = world->state.get();
    kit.v = view.get();
    // The times set below differ on purpose: a DWELL_END that moves from 0 to 100000 shows that
    // the cars were changed.
    set_slots(0, slots);
    set(t, tr::CURRENT_STOP, 0);
    set(t, tr::LAST_UPDATE, 100000);
    set(t, tr::DWELL_END, 0);
  }
  formats::TrainExtras& extras() {
    for (auto& e : world->state->map.train_extras)
      if (e.train_id == static_cast<std::uint64_t>(t)) return e;
    throw std::logic_error("no extras");
  }
  // The stops lie one after another in a single byte buffer, so stop `s` begins at `s` times the
  // stop size. Only as many cargo entries are written as there are slots; older ones beyond the
  // count stay in the bytes and are ignored by `slots`.
  void set_slots(std::size_t s, const Cargos& slots) {
    MutBytes stop =
        core::sub(MutBytes(extras().stops), s * formats::route_stop::SIZE, formats::route_stop::SIZE);
    formats::put(stop, formats::route_stop::SLOT_COUNT, static_cast<std::uint8_t>(slots.size()));
    for (std::size_t k = 0; k < slots.size(); ++k)
      formats::put(stop, formats::route_stop::CARGO.at(k), slots[k]);
  }
  Cargos slots(std::size_t s = 0) const {
    Cargos out;
    for (std::size_t k = 0; k < view->stop_field_u8(t, s, formats::route_stop::SLOT_COUNT.offset); ++k)
      out.push_back(view->stop_field_u8(t, s, formats::route_stop::CARGO.at(k).offset));
    return out;
  }
  std::vector<std::int32_t> cargo_cars() const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 0; i < train_cargo_car_count(*view, t); ++i)
      out.push_back(
          static_cast<std::int32_t>(train_cargo_car(world->state->map, world->state->tables.image, t, i)));
    return out;
  }
  Cargos car_cargos() const {
    Cargos out;
    for (std::int32_t c : cargo_cars())
      out.push_back(car_cargo_type(world->state->map, world->state->tables.image, c));
    return out;
  }
  // A lot loaded at A on the car.
  std::int32_t load(std::int32_t c, std::uint8_t cargo) {
    const std::int32_t l = kit.add(PoolKind::Lot, lt::STORED_SIZE);
    kit.put(PoolKind::Lot, l, lt::CARGO, cargo);
    kit.put(PoolKind::Lot, l, lt::LOADING_STATION, static_cast<std::uint16_t>(a));
    kit.put(PoolKind::Lot, l, lt::CAR, car(c, cr::OWN_ID));
    car_set(c, cr::LOT, l);
    return l;
  }
  // Puts the train's lead car on A's tile, where the station work loads.
  void stand_at_a() {
    ring_east(t, 10, 5, 8);
    set(t, tr::PLACED, 1);
    car_set(lead(t), cr::PLACED, 1);
    stand(t, 10, 10);
  }
  // Walks from the lead car along BEHIND until 0, so it also weighs cars that `cargo_cars` leaves
  // out, such as the engine.
  std::int32_t weights() const {
    std::int32_t w = 0;
    for (std::int32_t c = lead(t); c != 0; c = car(c, cr::BEHIND)) w += car_weight(*view, c);
    return w;
  }
};

// The second car carries 4 where the slot asks for 3, so everything from there on is replaced,
// even the third car, whose cargo already fits. Its lot has to move to the new car, while the lot
// of cargo 4 has nowhere to go.
TEST_F(Consist, RebuildFromTheFirstMismatchCarriesLotsOverAndDropsTheRest) {
  make({3, 4, 9}, {3, 3, 9});
  const std::vector<std::int32_t> before = cargo_cars();
  const std::int32_t lot4 = load(before[1], 4);
  const std::int32_t lot9 = load(before[2], 9);
  set(t, tr::FLAGS, 0xFF);
  set(t, tr::CONSIST_MARK, 7);
  train_consist(*view, t);

  EXPECT_EQ(car_cargos(), (Cargos{3, 3, 9}));
  const std::vector<std::int32_t> after = cargo_cars();
  EXPECT_EQ(after[0], before[0]);  // the matching head of the consist stays
  EXPECT_EQ(car(after[1], cr::LOT), 0);
  EXPECT_EQ(car(after[2], cr::LOT), lot9);  // the new kind-9 car takes the released car's lot
  EXPECT_EQ(kit.get(PoolKind::Lot, lot9, lt::CAR), car(after[2], cr::OWN_ID));
  EXPECT_FALSE(view->record_exists(PoolKind::Lot, lot4));  // no car of its cargo: dropped
  EXPECT_EQ(get(t, tr::LAST_CAR), after[2]);

  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_CONSIST);
  EXPECT_EQ(get(t, tr::DWELL_END), 100000);  // the last update, as no dwell was due
  EXPECT_EQ(get(t, tr::CONSIST_MARK), 0);
  EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), weights());
  // 0xFF loses 0x03, the two special-car bits, and 0x20, the cargo flag, which leaves 0xDC.
  EXPECT_EQ(get(t, tr::FLAGS), 0xDC);  // no special cars, the cargo flag cleared, the rest kept
  EXPECT_EQ(gaps("train_consist_570229"), 0u);
}

TEST_F(Consist, AMatchingConsistOnlyRunsTheStationWork) {
  make({3, 4, 9}, {3, 4, 9});
  // The train has to stand on the station's tile here, as this test also expects the station work
  // to run.
  stand_at_a();
  const std::vector<std::int32_t> before = cargo_cars();
  set(t, tr::FLAGS, 0x23);
  set(t, tr::CONSIST_MARK, 7);
  train_consist(*view, t);
  EXPECT_EQ(cargo_cars(), before);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_CONSIST);
  EXPECT_EQ(get(t, tr::DWELL_END), 0);     // nothing loaded, nothing changed
  EXPECT_EQ(get(t, tr::CONSIST_MARK), 0);  // the station work ran
  EXPECT_EQ(get(t, tr::FLAGS), 0x03);      // ... and its cargo flag; the special-car bits stay
}

// Both remaining cars match, so they keep their ids and their lots. Removing the tail still counts
// as a change and sets the dwell.
TEST_F(Consist, FewerSlotsOnlyTrimTheTail) {
  make({3, 4, 9}, {3, 4});
  const std::vector<std::int32_t> before = cargo_cars();
  const std::int32_t lot3 = load(before[0], 3);
  train_consist(*view, t);
  EXPECT_EQ(cargo_cars(), (std::vector<std::int32_t>{before[0], before[1]}));
  EXPECT_EQ(car(before[0], cr::LOT), lot3);
  EXPECT_FALSE(view->record_exists(PoolKind::Car, before[2]));
  EXPECT_EQ(get(t, tr::DWELL_END), 100000);
  EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), weights());
}

TEST_F(Consist, SpecialCarsSetTheirFlagAndAYearWithoutACarTypeTakesTypeZero) {
  make({3}, {44, 43});
  view->year = 1861;  // the kind-44 car runs from 1860, no car of cargo 43 before 1980
  set(t, tr::FLAGS, 0);
  // The slot for cargo 43 finds no type in 1861 and falls back to type 0. That car is still
  // coupled on as the last one, but it is not a cargo car, so only 44 shows up in the cargos.
  train_consist(*view, t);
  const std::vector<std::int32_t> cars = cargo_cars();
  EXPECT_EQ(car_cargos(), (Cargos{44}));  // type 0 is an engine row: no cargo car
  EXPECT_EQ(car(get(t, tr::LAST_CAR), cr::CAR_TYPE), 0);
  EXPECT_EQ(get(t, tr::FLAGS), tr::FLAG_SPECIAL_A);
  EXPECT_EQ(car_type_for_cargo(world->state->tables.image, 44, 1859), 0);
  EXPECT_EQ(car_type_for_cargo(world->state->tables.image, 3, 1861), mkgame::cargo_car_type(3));
}

TEST_F(Consist, TheFirstOptionLeavesTheCargoFlagAndCountsItsGapOnce) {
  // Slot 4 against a first car of 3 forces a rebuild from the start, and one slot for two cars
  // forces a trim. The gap must still be counted once and not twice.
  make({3, 4}, {4});
  view->option_a = 1;
  set(t, tr::FLAGS, 0x20);
  train_consist(*view, t);  // a rebuild and a trim: two kinds of change
  EXPECT_EQ(car_cargos(), (Cargos{4}));
  EXPECT_EQ(get(t, tr::FLAGS), 0x20);
  EXPECT_EQ(gaps("train_consist_570229"), 1u);
}

// Cargo 7 fills the cars and slots at the start and is never supplied in these tests, so a 7 left
// in a slot means the choice did not touch it.
struct CargoChoice : Consist {
  void SetUp() override {
    make({7, 7}, {7, 7});
    set(t, tr::OWNER, 0);  // no chairman: run by the computer
  }
  void supplies(std::int32_t s, std::size_t c, std::int16_t n) {
    kit.put(PoolKind::Station, s, st::SUPPLY_COUNT.at(c), n);
  }
  void demands(std::size_t c, std::uint8_t level) {
    kit.put(PoolKind::Station, b, st::ACCEPTS.at(c), 1);
    kit.put(PoolKind::Station, b, st::CARGO_LEVEL.at(c), level);
  }
};

TEST_F(CargoChoice, SlotsFollowWhatTheStationSuppliesAndTheNextOneDemands) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::int16_t>> supply;
    std::vector<std::pair<std::size_t, std::uint8_t>> demand;
    Cargos slots, chosen;
  };
  // Each slot given a cargo uses up one of its lots. With one lot each of 5 and 9, the first slot
  // takes 5 and the second has only 9 left. When 6 and 8 tie at level 3, 6 goes first, then 8, and
  // the undemanded 4 gets no slot.
  const Case cases[] = {
      {"three lots of one cargo fill both slots", {{5, 3}}, {}, {7, 7}, {5, 5}},
      {"one lot each: the next supplied cargo", {{5, 1}, {9, 1}}, {}, {7, 7}, {5, 9}},
      {"a supplied slot keeps its cargo", {{9, 1}, {5, 1}}, {}, {9, 7}, {9, 5}},
      {"a slot above 43 is chosen too", {{5, 3}}, {}, {44, 7}, {5, 5}},
      {"the next station's level decides", {{4, 1}, {6, 1}}, {{6, 2}}, {7, 7}, {6, 4}},
      {"equal levels: the lower cargo", {{4, 1}, {6, 1}, {8, 1}}, {{8, 3}, {6, 3}}, {7, 7}, {6, 8}},
      {"no demand: the lowest supplied cargo", {{8, 1}, {4, 1}}, {}, {7, 7}, {4, 8}},
      {"nothing supplied: the slots stay", {}, {{5, 9}}, {7, 7}, {7, 7}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Clears the supplies at A and the accept marks at B, but not the levels at B. The level 3 of
    // cargo 8 is therefore still stored in the "no demand" case, where 4 is chosen before 8: a
    // level without its accept mark does not count.
    for (std::size_t c = 0; c < st::CARGO_KINDS; ++c) {
      supplies(a, c, 0);
      kit.put(PoolKind::Station, b, st::ACCEPTS.at(c), 0);
    }
    for (auto [c, n] : k.supply) supplies(a, c, n);
    for (auto [c, level] : k.demand) demands(c, level);
    set_slots(0, k.slots);
    train_cargo_choice(*view, t);
    EXPECT_EQ(slots(), k.chosen);
  }
}

TEST_F(CargoChoice, HumansWaypointsAndStationlessStopsKeepTheirSlots) {
  // Three lots of cargo 5 would turn the slots into {5, 5}, as the first case above shows, so
  // unchanged slots prove that no choice was made.
  supplies(a, 5, 3);
  set(t, tr::OWNER, company);
  ASSERT_TRUE(company_is_human(*view, company));
  train_cargo_choice(*view, t);
  EXPECT_EQ(slots(), (Cargos{7, 7}));

  set(t, tr::OWNER, 0);
  extras().stops[formats::route_stop::SIZE + formats::route_stop::FLAGS.offset] |=
      formats::route_stop::FLAG_WAYPOINT;
  train_consist(*view, t);  // the next stop is a waypoint: no choice, but the comparison runs
  EXPECT_EQ(slots(), (Cargos{7, 7}));
  EXPECT_EQ(car_cargos(), (Cargos{7, 7}));

  // The waypoint flag of the second stop is cleared again, so that the missing station at the
  // first stop is the only reason left to skip the choice.
  extras().stops[formats::route_stop::SIZE + formats::route_stop::FLAGS.offset] = 0;
  formats::put(MutBytes(extras().stops), formats::route_stop::STATION, std::uint16_t{0});
  train_cargo_choice(*view, t);
  EXPECT_EQ(slots(), (Cargos{7, 7}));
}

// Runs the whole chain in one call: the choice writes 5 into both slots, the comparison then finds
// cars of cargo 7, and the rebuild replaces them.
TEST_F(CargoChoice, TheChoiceRebuildsTheConsist) {
  supplies(a, 5, 3);
  train_consist(*view, t);
  EXPECT_EQ(slots(), (Cargos{5, 5}));
  EXPECT_EQ(slots(1), (Cargos{7, 7}));  // only the current stop's slots are chosen
  EXPECT_EQ(car_cargos(), (Cargos{5, 5}));
}

}  // namespace
}  // namespace kelvo::sim::test
