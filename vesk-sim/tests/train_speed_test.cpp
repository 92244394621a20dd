#include "train_fixture.hpp"

#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/rng.hpp"

#include <bit>

namespace kelvo::sim::test {
namespace {

constexpr std::int32_t ROW = 36;

TEST(SpeedFactor, DownhillFactorIsTheLiteralNotTheSinglePrecisionValue) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(NEAR_SEVEN_TENTHS), 0x3FE666666A000000u);
  EXPECT_NE(NEAR_SEVEN_TENTHS, double{0.7f});
}

TEST(SpeedFactor, EnginePhysics) {
  EngineRow e;
  e.top_speed = 35;  // top speed
  e.power = 110;     // power
  e.allowance = 18;  // first weight allowance
  const SpeedModifiers plain;
  const std::int32_t top = 35 << 16;
  struct Case {
    std::int32_t weight;
    float grade;
    std::uint8_t curve;
    std::int32_t age;
    std::int32_t speed;
  };
  for (const Case& c : {
           Case{10, 0.0f, 0, 0, top},                        // within the allowances: load 0
           Case{10, 0.0f, 0, 50, top * 3 / 4},               // age 50 takes a quarter
           Case{10, 0.0f, 0, 80, top * 3 / 4},               // and no more
           Case{10, 0.0f, 0, -10, 2408448},                  // a later purchase year speeds up
           Case{10, 0.0f, 1, 0, core::trunc_i32(top * 0.6)}  // a curve: weight 14 still within
       }) {
    SCOPED_TRACE(c.age);
    EXPECT_EQ(train_speed_factor(e, c.weight, c.grade, c.curve, c.age, plain), c.speed);
  }
  // The curve counts the weight 1.4 times: 13 is within the allowance, 14 is not.
  EXPECT_EQ(train_speed_factor(e, 13, 0, 1, 0, plain), core::trunc_i32(top * 0.6));
  EXPECT_LT(train_speed_factor(e, 14, 0, 1, 0, plain), core::trunc_i32(top * 0.6));
  // Below -0.03 the grade factor is fixed; above it a steeper slope helps more.
  const auto at = [&](float grade) { return train_speed_factor(e, 100, grade, 0, 0, plain); };
  EXPECT_EQ(at(-0.031f), at(-0.5f));
  EXPECT_LT(at(-0.029f), at(-0.031f));
  EXPECT_LT(at(0.01f), at(0.0f));
  // Never below one unit, even without a top speed.
  e.top_speed = 0;
  EXPECT_EQ(train_speed_factor(e, 10, 0, 0, 0, plain), 65536);
}

// A train standing at station A of a line from 20 to 30, its three cargo
// cars behind the engine and tender.
struct Stop : Rails {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::int32_t t = 0;
  std::int32_t now = 0;
  void SetUp() override {
    row_track(ROW, 20, 30);
    a = station(20, ROW);
    b = station(30, ROW);
    t = train({a, b}, 1, {2, 2, 2});
    start();
    train_place_head(*view, t, 0);
    now = view->clock;
    set(t, tr::LAST_UPDATE, now - 10);
  }
  void stop_flags(std::uint32_t s, std::uint8_t flags) {
    for (auto& e : world->state->map.train_extras)
      if (e.train_id == static_cast<std::uint64_t>(t))
        formats::put(core::sub(MutBytes(e.stops), s * formats::route_stop::SIZE, formats::route_stop::SIZE),
                     formats::route_stop::FLAGS, flags);
  }
  void slot_count(std::uint32_t s, std::uint8_t n) {
    for (auto& e : world->state->map.train_extras)
      if (e.train_id == static_cast<std::uint64_t>(t))
        formats::put(core::sub(MutBytes(e.stops), s * formats::route_stop::SIZE, formats::route_stop::SIZE),
                     formats::route_stop::SLOT_COUNT, n);
  }
  // Halted after the consist change: the station work and the departure test are next.
  void loading() {
    set(t, tr::HALTED, std::uint8_t{1});
    set(t, tr::HALT_REASON, tr::HALT_CONSIST);
    set(t, tr::DWELL_END, now - 20);
  }
  std::vector<std::int32_t> cargo_cars() const {
    std::vector<std::int32_t> out;
    for (std::int32_t c = car(lead(t), cr::BEHIND); c != 0; c = car(c, cr::BEHIND))
      if (car(c, cr::CAR_TYPE) == mkgame::cargo_car_type(2)) out.push_back(c);
    return out;
  }
};

TEST_F(Stop, TargetSpeedOfARunningAndAHeldTrain) {
  const TargetSpeed running = train_target_speed(*view, t);
  EXPECT_EQ(running.mode, 0);
  EXPECT_GT(running.speed, 0);
  set(t, tr::ROBBERY_HOLD, std::uint8_t{1});
  const TargetSpeed held = train_target_speed(*view, t);
  EXPECT_EQ(held.speed, 0);
  EXPECT_EQ(held.mode, 2);
  set(t, tr::ROBBERY_HOLD, std::uint8_t{0});
  car_set(lead(t), cr::EXIT_SIDE, std::uint8_t{3});  // a curve under the engine
  EXPECT_EQ(train_target_speed(*view, t).mode, 1);
}

// A view that keeps the speed price factors keeps them apart by territory:
// a train moved into a territory with a speed modifier runs as fast as it
// does when nothing is kept.
TEST_F(Stop, KeptSpeedFactorsAreKeptApartByTerritory) {
  namespace te = formats::territory_record;
  constexpr std::size_t MODIFIER_SPEED = 35;
  const std::uint8_t first = get(t, tr::TERRITORY);
  std::int32_t other = 0;
  for (const std::uint64_t id : world->state->map.pool(PoolKind::Territory).order())
    if (id != first && id < 256) other = static_cast<std::int32_t>(id);
  ASSERT_NE(other, 0);
  view->record_put(PoolKind::Territory, other, te::MODIFIERS.at(MODIFIER_SPEED), std::int16_t{50});
  view->keep_speed_factors();
  const auto speed_in = [&](std::int32_t territory, bool keep) {
    std::vector<TrainStepView::SpeedFactorSlot> kept = std::move(view->speed_factors);
    view->speed_factors.clear();
    if (keep) view->speed_factors = std::move(kept);
    set(t, tr::TERRITORY, static_cast<std::uint8_t>(territory));
    const std::int32_t speed = train_target_speed(*view, t).speed;
    if (!keep) view->speed_factors = std::move(kept);
    return speed;
  };
  const std::int32_t plain = speed_in(first, true);
  const std::int32_t faster = speed_in(other, false);
  EXPECT_GT(faster, plain);
  EXPECT_EQ(speed_in(other, true), faster);
  EXPECT_EQ(speed_in(first, true), plain);
}

TEST_F(Stop, HoldEndsAtItsMinuteAndPriorityIsRestored) {
  set(t, tr::BREAKDOWN_HOLD, std::uint8_t{1});
  set(t, tr::HOLD_END, static_cast<std::uint32_t>(now + 1));
  set(t, tr::PRIORITY, std::uint8_t{0});
  set(t, tr::LAST_LEAD_COLUMN, std::int16_t{20});
  set(t, tr::LAST_LEAD_ROW, std::int16_t{ROW});
  train_arrival_step(*view, t, now);
  EXPECT_EQ(get(t, tr::BREAKDOWN_HOLD), 1);
  set(t, tr::HOLD_END, static_cast<std::uint32_t>(now));
  train_arrival_step(*view, t, now);
  EXPECT_EQ(get(t, tr::BREAKDOWN_HOLD), 0);
  EXPECT_EQ(get(t, tr::PRIORITY), get(t, tr::BASE_PRIORITY) + 4);  // on its own track
}

TEST_F(Stop, SpeedApproachesTheTarget) {
  const std::int32_t target = train_target_speed(*view, t).speed;
  // A dwell end equal to now no longer holds a running train.
  set(t, tr::DWELL_END, now);
  train_arrival_step(*view, t, now);
  const std::int32_t after = get(t, tr::SPEED);
  EXPECT_GT(after, 0);
  EXPECT_LT(after, target);
  EXPECT_EQ(get(t, tr::LAST_UPDATE), now);
  // With a negative target and at least the time constant elapsed the
  // fraction becomes 2: twice the way to the target.
  set(t, tr::SPEED_FIGURE, -85.0f);
  const std::int32_t negative = train_target_speed(*view, t).speed;
  set(t, tr::SPEED, 0);
  set(t, tr::DWELL_END, 0);
  set(t, tr::LAST_UPDATE, now - 1000000);
  train_arrival_step(*view, t, now);
  EXPECT_EQ(get(t, tr::SPEED), 2 * negative);
}

TEST_F(Stop, BrokenDownAndWreckedHalveTheTimeConstantOnce) {
  std::vector<std::int32_t> speeds;
  for (const auto& [broken, wrecked] : {std::pair{1, 0}, {1, 1}, {0, 1}}) {
    set(t, tr::BREAKDOWN_HOLD, static_cast<std::uint8_t>(broken));
    set(t, tr::WRECKED, static_cast<std::uint8_t>(wrecked));
    set(t, tr::HOLD_END, static_cast<std::uint32_t>(now + 100));
    set(t, tr::SPEED, 1000000);
    set(t, tr::LAST_UPDATE, now - 10);
    train_arrival_step(*view, t, now);
    speeds.push_back(get(t, tr::SPEED));
  }
  EXPECT_LT(speeds[0], 1000000);
  EXPECT_EQ(speeds[1], speeds[0]);
  EXPECT_EQ(speeds[2], speeds[0]);
}

TEST_F(Stop, DwellEndEqualToTheLastStampHoldsForOneMoreCall) {
  set(t, tr::HALTED, std::uint8_t{1});
  set(t, tr::HALT_REASON, tr::HALT_UNLOADED);
  set(t, tr::DWELL_END, now - 10);  // the last stamp
  set(t, tr::SPEED, 500);
  slot_count(0, 2);  // the consist change, when it runs, drops a car
  train_arrival_step(*view, t, now);
  EXPECT_EQ(cargo_cars().size(), 3u);
  EXPECT_EQ(get(t, tr::SPEED), 0);
  EXPECT_EQ(get(t, tr::LAST_UPDATE), now);
  train_arrival_step(*view, t, now + 5);
  EXPECT_EQ(cargo_cars().size(), 2u);  // then the consist change, the station work and departure
  EXPECT_EQ(get(t, tr::HALTED), 0);
}

TEST_F(Stop, ArrivalReasonRunsTheUnloadingFirst) {
  set(t, tr::HALTED, std::uint8_t{1});
  set(t, tr::HALT_REASON, tr::HALT_ARRIVED);
  set(t, tr::DWELL_END, now - 20);
  slot_count(0, 2);
  train_arrival_step(*view, t, now);
  EXPECT_EQ(cargo_cars().size(), 3u);  // the unloading's dwell runs first
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_UNLOADED);
  EXPECT_EQ(get(t, tr::LAST_STATION),
            view->stop_field_u16(t, static_cast<std::uint32_t>(get(t, tr::CURRENT_STOP)), 0));
  EXPECT_GT(get(t, tr::DWELL_END), now);
}

// The station work refreshes the weights before the train leaves in the same
// step: the speed it leaves with follows the weight it stood with.
TEST_F(Stop, DepartureSpeedFollowsTheWeightBeforeTheStationWork) {
  const core::ByteVec standing = view->record_bytes(PoolKind::Train, t);
  const auto leave_with = [&](std::int32_t weight) {
    view->record_write(PoolKind::Train, t, 0, standing);
    loading();
    set(t, tr::SPEED, 0);
    set(t, tr::TRAIN_WEIGHT, weight);
    const std::int32_t fresh = [&] {
      train_weights_refresh(*view, t);
      return get(t, tr::TRAIN_WEIGHT);
    }();
    set(t, tr::TRAIN_WEIGHT, weight);
    train_arrival_step(*view, t, now);
    EXPECT_EQ(get(t, tr::HALTED), 0);
    EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), fresh);
    return get(t, tr::SPEED);
  };
  const std::int32_t light = leave_with(0);
  const std::int32_t heavy = leave_with(1000000);
  EXPECT_GT(light, 0);
  EXPECT_LT(heavy, light);
}

TEST_F(Stop, LoadWaitAndDeparture) {
  const std::vector<std::int32_t> cars = cargo_cars();
  ASSERT_EQ(cars.size(), 3u);
  stop_flags(0, 0x40);  // half the cargo cars, rounded up
  car_set(cars[0], cr::LOT, 7);
  loading();
  train_arrival_step(*view, t, now);
  EXPECT_EQ(get(t, tr::HALTED), 1);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_LOAD_WAIT);
  car_set(cars[2], cr::LOT, 8);
  std::uint32_t expected = world->game_random;
  game_rng_draw(expected);
  train_arrival_step(*view, t, now + 1);
  EXPECT_EQ(get(t, tr::HALTED), 0);
  EXPECT_EQ(world->game_random, expected);  // one draw per departure
  EXPECT_EQ(get(t, tr::DEPARTURE), now + 1);
  EXPECT_EQ(get(t, tr::TRIP_START), 0);  // only from stop 1
  EXPECT_EQ(get(t, tr::RESET_DUE), 1);
  EXPECT_EQ(get(t, tr::DWELL_END), 0);
  // Mode 3 never waits, and a waypoint has no load wait.
  car_set(cars[2], cr::LOT, 0);
  for (std::uint8_t flags : {std::uint8_t{0xC0}, std::uint8_t{0x48}}) {
    SCOPED_TRACE(int{flags});
    stop_flags(0, flags);
    loading();
    train_arrival_step(*view, t, now + 2);
    EXPECT_EQ(get(t, tr::HALTED), 0);
  }
  // A departure from stop 1 also starts the trip.
  set(t, tr::CURRENT_STOP, std::int8_t{1});
  loading();
  train_arrival_step(*view, t, now + 3);
  EXPECT_EQ(get(t, tr::HALTED), 0);
  EXPECT_EQ(get(t, tr::TRIP_START), now + 3);
  EXPECT_EQ(get(t, tr::DEPARTURE), now + 3);
}

}  // namespace
}  // namespace kelvo::sim::test
