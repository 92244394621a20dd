/*
 * Drives single trains through the simulation's step, halt and departure functions and checks the
 * records they leave behind. Most cases use a fixture that lays a straight line, adds an unplaced
 * train and opens a view over the world; hold_line then makes the train a placed one by writing
 * its ring, held span and lead car straight into the records. Tests and tested functions share
 * those records through the view, so a case sets fields, makes a call and reads the fields back.
 * Lane entries in the track records show which tiles a train holds. Other cases check height and
 * ring arithmetic, and the last two look at the whole demo world.
 */
#include "vesk-sim/trains/motion.hpp"
#include "sim_fixture.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/unload_rules.hpp"
#include "vesk-sim/view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <tuple>

namespace kelvo::sim {
namespace {

namespace tr = formats::train_record;
namespace cr = formats::car_record;
namespace trk = formats::track_record;
using formats::PoolKind;

// Ring step j of hold_line lies on this row at column LINE_FIRST + j. The fixture's line ends at
// LINE_FIRST + 5, so the held span must not run past column 15.
constexpr std::int32_t LINE_ROW = 6;
constexpr std::int32_t LINE_FIRST = 10;

// A small world built from the demo save: a straight line of own track, a
// train on it (unplaced, three cars of cargo 2 behind an engine with a
// tender), and a view over it.
struct TrainFixture : ::testing::Test {
  formats::Map map = [] {
    formats::Map m = test::demo_save();
    const mkgame::Line line = mkgame::lay_straight_line(
        m, {.row = LINE_ROW, .first_column = LINE_FIRST, .last_column = LINE_FIRST + 5, .company = 1});
    mkgame::add_train(m, {.owner = 1,
                          .engine = 1,
                          .stations = {static_cast<std::uint16_t>(line.station_a),
                                       static_cast<std::uint16_t>(line.station_b)},
                          .cargo_cars = {2, 2, 2},
                          .clock = m.clock_minutes,
                          .year = m.year});
    return m;
  }();
  // Members are initialised in declaration order, so map, world, view and train must stay in this
  // order: each is built from the ones before it.
  World world = World::from_loaded(map, test::tables(), 5);
  TrainStepView view{*world.state, world.random, world.game_random, world.clock};
  // The train added last is the last id in pool order. Its extras are likewise the last entry of
  // train_extras, which slot_count and hold_line rely on.
  std::int32_t train = static_cast<std::int32_t>(world.state->map.pool(PoolKind::Train).order_ids.back());

  template <typename T>
  T get(formats::Field<T> f) const {
    return view.record_get(PoolKind::Train, train, f);
  }
  template <typename T>
  void set(formats::Field<T> f, T v) {
    view.record_put(PoolKind::Train, train, f, v);
  }
  std::int32_t lead() const { return get(tr::FIRST_CAR); }
  std::uint64_t gaps(std::string_view name) const { return world.state->counters.gap_count(name); }
  // The number of cargo slots of the train's first stop.
  void slot_count(std::uint8_t n) {
    // The write goes to the start of the stop bytes, which is the first stop. A step that
    // refreshes the consist then brings the number of cargo cars to this value.
    formats::put(MutBytes(world.state->map.train_extras.back().stops), formats::route_stop::SLOT_COUNT, n);
  }

  // Puts the train's held span over ring steps 0..n-1 along the line.
  void hold_line(std::int32_t n) {
    auto& extras = world.state->map.train_extras.back();
    // Room for 32 steps of eight elements each, cleared so that nothing is left from an earlier
    // path. Ring indexes therefore run from 0 to 31, as the wrap in the ring_oldest_valid test
    // shows.
    extras.ring.assign(32 * 8, 0);
    set(tr::PATH_VALID, 1u);
    // Columns grow with j, so each step is entered by side 6 and left by side 2: the train runs
    // east.
    for (std::int32_t j = 0; j < n; ++j)
      view.ring_step_set(train, static_cast<std::uint32_t>(j), static_cast<std::uint16_t>(LINE_FIRST + j),
                         LINE_ROW, 6, 2);
    set(tr::RING_HEAD, n - 1);
    set(tr::HELD_OLDEST, std::int16_t{0});
    set(tr::HELD_NEWEST, static_cast<std::int16_t>(n - 1));
    set(tr::PLACED, std::uint8_t{1});
    set(tr::VALID_COUNT, n);
    // The engine stands in the middle of the newest step.
    const std::int32_t c = lead();
    // The car's ring index, column, row and sides must agree with the newest ring step written
    // above, because the engine is meant to stand on it. The cars behind it are not touched.
    view.record_put(PoolKind::Car, c, cr::RING_INDEX, static_cast<std::int16_t>(n - 1));
    view.record_put(PoolKind::Car, c, cr::COLUMN, static_cast<std::int16_t>(LINE_FIRST + n - 1));
    view.record_put(PoolKind::Car, c, cr::ROW, static_cast<std::int16_t>(LINE_ROW));
    view.record_put(PoolKind::Car, c, cr::ENTRY_SIDE, std::uint8_t{6});
    view.record_put(PoolKind::Car, c, cr::EXIT_SIDE, std::uint8_t{2});
    view.record_put(PoolKind::Car, c, cr::STEP_LENGTH, 64 << 16);
    // Half of the step length. From here the engine can move 32 << 16 = 2097152 units before it
    // leaves the step.
    view.record_put(PoolKind::Car, c, cr::POSITION, 32 << 16);
    view.record_put(PoolKind::Car, c, cr::PLACED, std::uint8_t{1});
  }
  std::int32_t track_at(std::int32_t j) const { return view.tile_track_id(LINE_FIRST + j, LINE_ROW); }
  // The id of the train that holds lane k under ring step j, or 0 when the lane is free.
  std::uint16_t lane(std::int32_t j, std::size_t k) const {
    return view.record_get(PoolKind::Track, track_at(j), trk::LANE_TRAIN.at(k));
  }
};

TEST_F(TrainFixture, UnplacedTrainRefreshesItsConsistAndIsPlaced) {
  set(tr::TIME_CURSOR, 77);
  slot_count(2);
  // The third argument is the length of the step in minutes. The last one allows the stop work
  // when it is 1; with 0 a placed train keeps its old LAST_UPDATE, as the dwell test below shows.
  train_step(view, train, 30, 1);
  EXPECT_EQ(train_cargo_car_count(view, train), 2);  // the consist follows the slots
  EXPECT_EQ(gaps("train_place_head"), 0u);
  EXPECT_EQ(get(tr::PLACED), 1);
  EXPECT_EQ(get(tr::LAST_UPDATE), view.clock);  // placed: stop work runs
  EXPECT_EQ(get(tr::HALT_REASON), tr::HALT_CONSIST);
  EXPECT_EQ(get(tr::TIME_CURSOR), 0);
  EXPECT_EQ(get(tr::FLAGS) & tr::FLAG_TRACTION, 0);
}

TEST_F(TrainFixture, TrainWithoutStopsRunsOnlyTheEndPhase) {
  set(tr::STOP_COUNT, std::uint8_t{0});
  // The slot count of 1 would cut the consist from three cars to one if the stop were looked at.
  // The pending value of 3 is not a number of repeats: the first step clears it to 0, so the
  // second finds nothing to refresh.
  view.carry.consist_refresh_pending = 3;
  slot_count(1);
  train_step(view, train, 30, 1);
  train_step(view, train, 30, 1);
  EXPECT_EQ(train_cargo_car_count(view, train), 3);  // no consist change
  EXPECT_EQ(gaps("train_consist_refresh"), 1u);      // once, then cleared
  EXPECT_EQ(view.carry.consist_refresh_pending, 0);
}

TEST_F(TrainFixture, WreckIsDeletedAtItsHoldEndAndNothingElseRuns) {
  set(tr::WRECKED, std::uint8_t{1});
  set(tr::TIME_CURSOR, 77);
  set(tr::HOLD_END, static_cast<std::uint32_t>(view.clock) + 1);
  // Two slots against three cars make a normal step visible: if it runs, the consist drops to two.
  slot_count(2);
  train_step(view, train, 30, 1);
  EXPECT_EQ(view.counters().hit_count("train_delete"), 0u);
  EXPECT_EQ(train_cargo_car_count(view, train), 2);  // a future hold end: the step runs normally
  set(tr::HOLD_END, static_cast<std::uint32_t>(view.clock));
  set(tr::TIME_CURSOR, 77);
  // The hold end now equals the clock, which already counts as reached; one minute later, as
  // above, did not. After this call the train's record is gone, so its fields must not be read any
  // more.
  train_step(view, train, 30, 1);
  EXPECT_EQ(view.counters().hit_count("train_delete"), 1u);
  EXPECT_FALSE(view.record_exists(PoolKind::Train, train));  // and no end phase after it
}

TEST_F(TrainFixture, HaltedTrainWaitsForItsDwellThenDeparts) {
  hold_line(3);
  set(tr::HALTED, std::uint8_t{1});
  set(tr::DWELL_END, 5);
  set(tr::SPEED, 200000);
  const std::int32_t position = view.record_get(PoolKind::Car, lead(), cr::POSITION);
  // With a dwell end of 5 the train stays halted: the engine keeps its position and no lane is
  // taken.
  train_step(view, train, 10, 0);
  EXPECT_EQ(view.record_get(PoolKind::Car, lead(), cr::POSITION), position);
  EXPECT_EQ(get(tr::HALTED), 1);
  EXPECT_EQ(lane(0, 0), 0);

  set(tr::DWELL_END, 0);
  set(tr::LAST_UPDATE, 1);
  train_step(view, train, 10, 0);  // stop work skipped, yet it departs
  EXPECT_EQ(get(tr::LAST_UPDATE), 1);
  EXPECT_EQ(get(tr::HALTED), 0);
  // Departing takes the first lane under the whole held span, not just under the engine.
  for (std::int32_t j = 0; j < 3; ++j) EXPECT_EQ(lane(j, 0), train) << j;
  // 200000 x 0.01105 x 10 minutes = 22100 in 10 minutes.
  EXPECT_EQ(get(tr::STEP_RATE), 2210);
  // The move of 22100 is far below the 2097152 units left in the step, so the engine stays on the
  // same ring step and the position can be compared directly.
  EXPECT_EQ(view.record_get(PoolKind::Car, lead(), cr::POSITION), position + 22100);
  EXPECT_EQ(get(tr::TIME_CURSOR), 0);
}

TEST_F(TrainFixture, ZeroMinuteStepMovesNothing) {
  hold_line(1);
  set(tr::SPEED, 2000000);
  set(tr::STEP_RATE, 55);
  // The rate is worked out anew even when no time passes, so the old 55 gives way to 0. Stop work
  // is still allowed and stamps LAST_UPDATE.
  train_step(view, train, 0, 1);
  EXPECT_EQ(get(tr::STEP_RATE), 0);
  EXPECT_EQ(get(tr::LAST_UPDATE), view.clock);
}

TEST_F(TrainFixture, RunningTrainWithoutPriorityIsHalted) {
  hold_line(2);
  set(tr::BASE_PRIORITY, std::uint8_t{0});
  set(tr::INCIDENT_TILES, std::int16_t{12});
  set(tr::SPEED, 5);
  // Without priority the step halts the train before it reaches the incident check, so the count
  // of 12 survives. With priority 2 the same step gets there and resets it.
  train_step(view, train, 10, 1);
  EXPECT_EQ(get(tr::HALTED), 1);
  EXPECT_EQ(get(tr::HALT_REASON), tr::HALT_NO_PRIORITY);
  EXPECT_EQ(get(tr::INCIDENT_TILES), 12);  // no incident check
  set(tr::BASE_PRIORITY, std::uint8_t{2});
  set(tr::HALTED, std::uint8_t{0});
  train_step(view, train, 10, 1);
  EXPECT_EQ(get(tr::INCIDENT_TILES), 0);  // the check ran and restarted the count
}

TEST_F(TrainFixture, SetStateRestoresASavedReason) {
  hold_line(2);
  set(tr::SAVED_REASON, std::uint8_t{2});
  set(tr::LAST_UPDATE, 5000);
  // The last three arguments are the halted value, the conflict value and the reason. This asks
  // for a release, but a saved reason wins: the train is halted with reason 2, the dwell end is
  // set 1000 past the last update, 5000 + 1000 = 6000, and the saved reason is used up.
  train_set_state(view, train, 0, 0, 0);
  EXPECT_EQ(get(tr::HALT_REASON), 2);
  EXPECT_EQ(get(tr::DWELL_END), 6000);
  EXPECT_EQ(get(tr::HALTED), 1);
  EXPECT_EQ(get(tr::SAVED_REASON), 0);
  // The same halted value again: only the reason bytes change.
  view.record_put(PoolKind::Track, track_at(0), trk::LANE_TRAIN.at(0), std::uint16_t{99});
  train_set_state(view, train, 1, 1, 4);
  EXPECT_EQ(get(tr::HALT_REASON), 4);
  EXPECT_EQ(get(tr::CONFLICT), 1);
  EXPECT_EQ(lane(0, 0), 99);
}

TEST_F(TrainFixture, ReleaseTakesFreeLanesAndHaltClearsThem) {
  hold_line(3);
  set(tr::HALTED, std::uint8_t{1});
  // Three cases along one span: step 0 is free, step 1 is single track held by train 99, and step
  // 2 becomes double track with its first lane held by train 98.
  view.record_put(PoolKind::Track, track_at(1), trk::LANE_TRAIN.at(0), std::uint16_t{99});
  const std::int32_t double_track = track_at(2);
  view.record_put(PoolKind::Track, double_track, trk::LANE_TRAIN.at(0), std::uint16_t{98});
  view.record_put(PoolKind::Track, double_track, trk::SHEET_FLAGS, trk::SECOND_SHEET);
  train_set_state(view, train, 0, 0, 0);
  EXPECT_EQ(lane(0, 0), train);
  EXPECT_EQ(view.record_get(PoolKind::Track, track_at(0), trk::LANE_ENTRY.at(0)), 6);
  EXPECT_EQ(view.record_get(PoolKind::Track, track_at(0), trk::LANE_EXIT.at(0)), 2);
  EXPECT_EQ(lane(1, 0), 99);  // single track held by another train: left alone
  EXPECT_EQ(lane(1, 1), 0);
  EXPECT_EQ(lane(2, 0), 98);
  EXPECT_EQ(lane(2, 1), train);  // double track: the second lane
  // Halting clears the lanes that carry this train's own id, in the second lane as well as the
  // first. The entry of train 99 inside the same span must survive.
  train_set_state(view, train, 1, 0, 1);
  EXPECT_EQ(lane(0, 0), 0);
  EXPECT_EQ(lane(1, 0), 99);
  EXPECT_EQ(lane(2, 1), 0);
}

TEST_F(TrainFixture, DepartureRefusals) {
  hold_line(2);
  set(tr::HALTED, std::uint8_t{1});
  // Neither id belongs to a train, and the answer is a plain refusal. Contrast train_set_state,
  // which stops the process for an unknown id.
  EXPECT_FALSE(train_try_depart(view, 0));
  EXPECT_FALSE(train_try_depart(view, 9999));
  set(tr::HALT_REASON, tr::HALT_NO_ROUTE);
  set(tr::NO_PATH, std::uint8_t{1});
  EXPECT_FALSE(train_try_depart(view, train));
  set(tr::NO_PATH, std::uint8_t{0});
  set(tr::BASE_PRIORITY, std::uint8_t{0});
  EXPECT_FALSE(train_try_depart(view, train));
  set(tr::BASE_PRIORITY, std::uint8_t{2});
  set(tr::HELD_NEWEST, std::int16_t{-1});
  set(tr::HELD_OLDEST, std::int16_t{-1});
  EXPECT_FALSE(train_try_depart(view, train));  // placed but holding nothing
  EXPECT_EQ(get(tr::HALT_REASON), tr::HALT_BLOCKED);
  set(tr::HELD_OLDEST, std::int16_t{0});
  set(tr::HELD_NEWEST, std::int16_t{1});
  set(tr::SAVED_REASON, std::uint8_t{3});
  // Departing goes through the same release as train_set_state, so the saved reason 3 turns it
  // into a halt and is cleared by doing so. That is why the identical call below succeeds.
  EXPECT_FALSE(train_try_depart(view, train));  // the saved reason halts it again
  EXPECT_EQ(get(tr::HALT_REASON), 3);
  EXPECT_TRUE(train_try_depart(view, train));
}

TEST_F(TrainFixture, TrainsWithoutExtrasStop) {
  // Removes the extras of the fixture's train while its record stays in the pool. Each
  // EXPECT_DEATH runs its statement in a child process, so the checks do not disturb one another.
  world.state->map.train_extras.pop_back();
  EXPECT_DEATH(train_set_state(view, train, 1, 0, 1), fmt::format("train {} has no extras", train));
  EXPECT_DEATH(train_try_depart(view, train), fmt::format("train {} has no extras", train));
  EXPECT_DEATH(train_set_state(view, 9999, 1, 0, 1), "train 9999 has no extras");
}

TEST_F(TrainFixture, WeightsAndGrades) {
  // The cars form a chain through BEHIND: engine, tender, then the first cargo car.
  const std::int32_t tender = view.record_get(PoolKind::Car, lead(), cr::BEHIND);
  const std::int32_t cargo_car = view.record_get(PoolKind::Car, tender, cr::BEHIND);
  EXPECT_EQ(car_weight(view, cargo_car), 8);  // the synthetic cargo cars: 8 empty, 20 loaded
  // Any lot other than 0 makes the car count as loaded; here the weight goes from 8 to 20. Option
  // b gives the same 20 with the lot back at 0.
  view.record_put(PoolKind::Car, cargo_car, cr::LOT, 4);
  EXPECT_EQ(car_weight(view, cargo_car), 20);
  view.record_put(PoolKind::Car, cargo_car, cr::LOT, 0);
  view.option_b = 1;  // every car weighs loaded
  EXPECT_EQ(car_weight(view, cargo_car), 20);
  EXPECT_EQ(car_weight(view, lead()), 18);
  EXPECT_EQ(car_weight(view, -3), car_weight(view, 0));  // a missing car is of type 0
  // Off the track: the default grade.
  const double fallback = view.state().tables.image.read_f32(0x53500C);
  // The default is read from the same data image the view uses. It applies until both the train
  // and a car of it are marked as placed, which the next steps establish one at a time.
  EXPECT_EQ(train_grade(view, train), fallback);
  set(tr::PLACED, std::uint8_t{1});
  EXPECT_EQ(train_grade(view, train), fallback);  // placed train, cars not on the track
  view.record_put(PoolKind::Car, lead(), cr::PLACED, std::uint8_t{1});
  view.record_put(PoolKind::Car, lead(), cr::COLUMN, std::int16_t{LINE_FIRST});
  view.record_put(PoolKind::Car, lead(), cr::ROW, std::int16_t{LINE_ROW});
  EXPECT_EQ(train_grade(view, train), 0.0);  // the line's corners are level
}

TEST(HeightInterpolate, CornersAndEdgeMiddles) {
  // The results fit exit height minus entry height, times 0.005. An odd side is a single corner
  // and an even side the mean of its two corners. From 6 to 2 with {0, 40, 40, 0}, side 6 gives (0
  // + 0) >> 1 = 0 and side 2 gives (40 + 40) >> 1 = 40, a rise of 40. Opposite edges take no
  // further factor, corner to corner takes 0.7092, and an edge to a corner 0.85.
  EXPECT_DOUBLE_EQ(height_interpolate({0, 0, 0, 200}, 1, 5), 200 * 0.005 * 0.7092);
  // The shift rounds down, where a division by 2 would round -1 towards zero and lose the slope.
  EXPECT_DOUBLE_EQ(height_interpolate({-1, 0, 0, 0}, 2, 6), -0.005);  // (-1 + 0) >> 1 = -1
  EXPECT_DOUBLE_EQ(height_interpolate({0, 40, 40, 0}, 6, 2), 40 * 0.005);
  EXPECT_DOUBLE_EQ(height_interpolate({0, 40, 40, 0}, 6, 1), 40 * 0.005 * 0.85);
}

TEST(RingSteps, OldestValidStep) {
  // Head minus count plus one, wrapped to 32 steps: 3 - 5 + 1 = -1 becomes 31. An empty ring with
  // head -1 gives 0.
  EXPECT_EQ(ring_oldest_valid(3, 5), 31);
  EXPECT_EQ(ring_oldest_valid(10, 1), 10);
  EXPECT_EQ(ring_oldest_valid(-1, 0), 0);
}

TEST_F(TrainFixture, CompanyTests) {
  const auto& m = world.state->map;
  const auto company = static_cast<std::int32_t>(m.pool(PoolKind::Company).records.front().id);
  EXPECT_TRUE(company_is_human(view, company));  // the demo save's line company
  EXPECT_TRUE(is_viewed_company(m, company));
  EXPECT_FALSE(is_viewed_company(m, company + 1));
  // Ids without a company record, 0 among them, count as not human instead of failing.
  EXPECT_FALSE(company_is_human(view, 0));
  EXPECT_FALSE(company_is_human(view, 9999));
  const auto other = static_cast<std::int32_t>(m.pool(PoolKind::Company).records.back().id);
  EXPECT_FALSE(company_is_human(view, other));  // no chairman
}

TEST_F(TrainFixture, EngineRowsDecode) {
  const EngineRow e = engine_row_load(view.state().tables.image, 1);
  EXPECT_TRUE(e.present);
  EXPECT_EQ(e.first_year, 1840);
  EXPECT_EQ(e.top_speed, 35);
  EXPECT_EQ(e.engine_class, 0);
  // A negative index is accepted as long as its row lies inside the data image, as -15 does below;
  // -560 falls in front of it and stops the process.
  EXPECT_DEATH((void)engine_row_load(view.state().tables.image, -560), "VA below the data image");

  // The view's rows, kept while it lives, are the table's own, also for
  // engines that share a place in the view's small table (1, 17, -15).
  for (const std::int32_t engine : {1, 17, 1, -15, 17, 2, 1}) {
    // The three ids differ by multiples of 16. Alternating between them makes each push out the
    // one before, so a lookup that compared the place alone and not the engine would return the
    // wrong row.
    const EngineRow kept = view.engine_row(engine);
    const EngineRow loaded = engine_row_load(view.state().tables.image, engine);
    EXPECT_EQ(kept, loaded) << engine;
  }
}

TEST(DemoSave, HoldsTheLineAndItsTrain) {
  World world = test::demo_world();
  TrainStepView view{*world.state, world.random, world.game_random, world.clock};
  const auto t = static_cast<std::int32_t>(world.state->map.pool(PoolKind::Train).order_ids.back());
  const auto stops = view.route_stops_load(t);
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(view.record_get(PoolKind::Train, t, tr::PLACEMENT_ALLOWED), 1);
  // Placed and running east towards B, with a path under its cars.
  EXPECT_EQ(view.record_get(PoolKind::Train, t, tr::PLACED), 1);
  EXPECT_EQ(view.record_get(PoolKind::Train, t, tr::CURRENT_STOP), 1);
  EXPECT_EQ(view.record_get(PoolKind::Train, t, tr::PATH_VALID), 1u);
  EXPECT_EQ(view.record_get(PoolKind::Train, t, tr::VALID_COUNT), 4);
  std::int32_t cars = 0;
  for (std::int32_t c = view.record_get(PoolKind::Train, t, tr::FIRST_CAR); c != 0;
       c = view.record_get(PoolKind::Car, c, cr::BEHIND))
    ++cars;
  EXPECT_EQ(cars, 4);  // engine, tender and two cargo cars
  for (const formats::RouteStop& s : stops) {
    EXPECT_EQ(s.slot_count, 2);
    const std::int32_t x = view.record_get(PoolKind::Station, s.station, formats::station_record::COLUMN);
    const std::int32_t y = view.record_get(PoolKind::Station, s.station, formats::station_record::ROW);
    EXPECT_NE(view.tile_track_id(x, y), 0);
    EXPECT_EQ(view.tile_link(x, y, formats::struct_record::KIND_OWNER) != 0, true);
  }
  EXPECT_TRUE(company_is_human(view, view.record_get(PoolKind::Train, t, tr::OWNER)));
}

TEST(DemoSave, AdvanceStepsEveryTrainAndSavesUnchanged) {
  World world = test::demo_world();
  // Counted before the day runs. The product below holds only if no train is added or deleted
  // meanwhile, since each linear pass must step every train once.
  const std::size_t trains = world.state->map.pool(PoolKind::Train).live_count;
  world.advance(MINUTES_PER_DAY);
  const auto& c = world.state->counters;
  EXPECT_EQ(c.hit_count("train_step"), trains * c.hit_count("linear_pass"));
  EXPECT_EQ(c.gap_count("train_place_head"), 0u);  // every train finds track at its stop
  const formats::Map saved = world.to_save();
  // Saving, parsing and saving again must give the same bytes. The assertion on the parse has to
  // come first, because back is dereferenced after it.
  auto back = formats::Map::parse(saved.to_bytes());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->to_bytes(), saved.to_bytes());
}

}  // namespace
}  // namespace kelvo::sim
