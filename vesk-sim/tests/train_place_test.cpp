/*
 * Checks where a train's cars end up when they are put on the map: at the current stop, at an
 * explicit ring step, or behind the car in front. Each test adds its train to the map, calls
 * start(), places the lead car with train_place_head and reads back the train, ring, car and tile
 * records. Car positions carry 16 fraction bits along a step, and the straight steps here are 64
 * long, so 32 << 16 is the middle.
 */
#include "train_fixture.hpp"

#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/trains/motion.hpp"

namespace kelvo::sim::test {
namespace {

constexpr std::int32_t PLACE_ROW = 36;

// SetUp stops short of start(), because each test still has to add its own train to the map.
struct Placing : Rails {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  void SetUp() override {
    row_track(PLACE_ROW, 20, 40);
    a = station(20, PLACE_ROW);
    b = station(40, PLACE_ROW);
  }
  // The tile's link names a Struct record, whose VALUE is the car's id; 0 means no car is marked
  // there.
  std::int32_t car_marked(std::int32_t x, std::int32_t y) const {
    const std::uint16_t s = view->tile_link(x, y, cr::MARKER_KIND);
    return s == 0 ? 0 : view->record_get(PoolKind::Struct, s, formats::struct_record::VALUE);
  }
};

TEST_F(Placing, TrainPlacedAtItsCurrentStopsStationKeepsTheStopAndHoldsOneStep) {
  const std::int32_t t = train({a, b});
  start();
  // Position 0 names no tile, so the place comes from stop 0, which is station a on column 20.
  train_place_head(*view, t, 0);
  const std::int32_t m = lead(t);
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 0);
  EXPECT_EQ(get(t, tr::PLACED), 1);
  EXPECT_EQ(get(t, tr::LAST_STATION), a);
  EXPECT_EQ(get(t, tr::RING_HEAD), 0);
  EXPECT_EQ(get(t, tr::VALID_COUNT), 1);
  EXPECT_EQ(get(t, tr::PATH_VALID), 1u);
  // Only the low three flag bits are compared; the step may carry others.
  EXPECT_EQ((Step{step(t, 0).x, step(t, 0).y, step(t, 0).entry, step(t, 0).exit, step(t, 0).flags & 7}),
            (Step{20, PLACE_ROW, 6, 2, 0}));
  EXPECT_EQ(get(t, tr::HELD_NEWEST), 0);
  EXPECT_EQ(get(t, tr::HELD_OLDEST), 0);
  EXPECT_EQ(holders(20, PLACE_ROW), (std::vector<std::uint16_t>{static_cast<std::uint16_t>(t)}));
  EXPECT_EQ(car(m, cr::PLACED), 1);
  EXPECT_EQ(car(m, cr::ENTRY_SIDE), 6);
  EXPECT_EQ(car(m, cr::EXIT_SIDE), 2);
  EXPECT_EQ(car(m, cr::STEP_LENGTH), 64 << 16);
  EXPECT_EQ(car(m, cr::POSITION), 32 << 16);
  EXPECT_EQ(car(m, cr::POINT_X), 32);
  EXPECT_EQ(car(m, cr::HEADING), 2);
  EXPECT_EQ(car(m, cr::CLAIMED_COLUMN), 20);
  EXPECT_EQ(car_marked(20, PLACE_ROW), m);
}

TEST_F(Placing, WaypointWithoutTrackOrOffTheMapLeavesTheTrainOff) {
  for (const auto& [x, y] : {std::pair<std::int16_t, std::int16_t>{21, PLACE_ROW + 3}, {-4, PLACE_ROW}}) {
    SCOPED_TRACE(x);
    // SetUp runs once per test, not per case, so each case starts from a new save. That also drops
    // the row of track and the stations, which is why the train gets a placeholder station 0 that
    // waypoint() then overrides.
    map = demo_save();
    const std::int32_t t = train({0});
    waypoint(t, 0, x, y);
    start();
    if (x >= 0) {
      ASSERT_EQ(view->tile_track_id(x, y), 0);
    }
    // Compared afterwards to show that the failed placement left no P80 record behind.
    const std::uint64_t held = world->state->map.pool(PoolKind::P80).live_count;
    train_place_head(*view, t, 0);
    EXPECT_EQ(get(t, tr::PLACED), 0);
    EXPECT_EQ(car(lead(t), cr::PLACED), 0);
    EXPECT_EQ(get(t, tr::HELD_NEWEST), -1);
    EXPECT_EQ(world->state->map.pool(PoolKind::P80).live_count, held);
    // The count is 1 in both cases because each has a new world with its own counters.
    EXPECT_EQ(gaps("train_place_head"), 1u);
    // The view has to go before the next start() replaces the world it was built on.
    view.reset();
  }
}

TEST_F(Placing, ExplicitPlacementOnAValidPathTakesThatStep) {
  const std::int32_t t = train({a, b});
  start();
  ring_east(t, PLACE_ROW, 21, 10);
  // The ring starts at column 21, so step 5 lies on column 26 and tile and step agree.
  train_place_head(*view, t, packed_position(26, PLACE_ROW, 5));
  const std::int32_t m = lead(t);
  EXPECT_EQ(car(m, cr::RING_INDEX), 5);
  EXPECT_EQ(car(m, cr::COLUMN), 26);
  // Placement at a stop leaves a single valid step; the untouched 10 shows the ring was kept.
  EXPECT_EQ(get(t, tr::VALID_COUNT), 10);  // no search ran
  EXPECT_EQ(get(t, tr::HELD_NEWEST), 5);
  EXPECT_EQ(get(t, tr::HELD_OLDEST), 5);
  EXPECT_EQ(holders(26, PLACE_ROW).size(), 1u);
  EXPECT_TRUE(holders(25, PLACE_ROW).empty());
}

TEST_F(Placing, FollowersStandHalfTwoCarLengthsBehindWhenTheyFit) {
  const std::int32_t t = train({a, b}, 3);  // an engine without a tender
  start();
  ring_east(t, PLACE_ROW, 21, 10);
  train_place_head(*view, t, packed_position(29, PLACE_ROW, 8));
  const std::int32_t engine = lead(t);
  const std::uint8_t type = mkgame::cargo_car_type(2);
  // The distance between the two cars' middles: half of one length plus half of the other.
  const std::int32_t half = static_cast<std::int32_t>(view->car_half_length(car(engine, cr::CAR_TYPE)) +
                                                      view->car_half_length(type));
  // The engine is already placed, so attaching also places the new car behind it.
  train_attach_car(*view, t, type, 0);
  const std::int32_t c = get(t, tr::LAST_CAR);
  ASSERT_NE(c, engine);
  EXPECT_EQ(car(c, cr::PLACED), 1);
  EXPECT_EQ(car(c, cr::RING_INDEX), 8);
  EXPECT_EQ(car(c, cr::POSITION), (32 << 16) - half);
  EXPECT_EQ(car(c, cr::CLAIMS_PENDING), 0);
  // Both cars stand on this tile, so the check asks only for some marker, not whose.
  EXPECT_EQ(car_marked(29, PLACE_ROW) != 0, true);
  // The same car on a stop half-step before its middle waits.
  view->record_put(PoolKind::Car, c, cr::PLACED, std::uint8_t{0});
  view->ring_step_flags_set(t, 8, 1);
  car_place_behind(*view, c);
  EXPECT_EQ(car(c, cr::PLACED), 0);
  // With the engine near its step's start the car reaches back beyond the
  // oldest step of a short ring; a longer ring takes it on the step before.
  view->ring_step_flags_set(t, 8, 0);
  // 5 << 16 less half falls below 0, so the car belongs on step 7. ring_east left the head at 9: a
  // count of 2 covers only steps 8 and 9, while 10 reaches back to step 0.
  car_set(engine, cr::POSITION, 5 << 16);
  set(t, tr::VALID_COUNT, 2);
  car_place_behind(*view, c);
  EXPECT_EQ(car(c, cr::PLACED), 0);
  set(t, tr::VALID_COUNT, 10);
  car_place_behind(*view, c);
  EXPECT_EQ(car(c, cr::PLACED), 1);
  EXPECT_EQ(car(c, cr::RING_INDEX), 7);
  // The negative remainder is counted back from the end of step 7, hence the added step length of
  // 64 << 16.
  EXPECT_EQ(car(c, cr::POSITION), (5 << 16) - half + (64 << 16));
}

}  // namespace
}  // namespace kelvo::sim::test
