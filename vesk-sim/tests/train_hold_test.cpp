#include "train_fixture.hpp"

#include "vesk-formats/map.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-sim/trains/motion.hpp"

namespace kelvo::sim::test {
namespace {

constexpr std::int32_t ROW = 30;
constexpr std::int32_t X0 = 10;

// A train on a long line whose ring runs east over 32 tiles from X0.
struct Held : Rails {
  std::int32_t t = 0;
  std::int32_t other = 0;
  void SetUp() override {
    row_track(ROW, X0 - 1, X0 + 40);
    t = train({station(X0 - 1, ROW)});
    other = train({station(X0 + 40, ROW)});
    start();
    ring_east(t, ROW, X0, 32);
    set(t, tr::PLACED, std::uint8_t{1});
  }
  std::vector<std::int32_t> held_columns() const {
    std::vector<std::int32_t> out;
    for (std::int32_t x = X0; x < X0 + 32; ++x)
      if (!holders(x, ROW).empty()) out.push_back(x);
    return out;
  }
  std::vector<std::int32_t> columns(std::int32_t from, std::int32_t to) const {
    std::vector<std::int32_t> out;
    for (std::int32_t j = from; j <= to; ++j) out.push_back(X0 + j);
    return out;
  }
};

TEST_F(Held, SpanEndsFollowTheHeadAndTheTail) {
  set(t, tr::RING_HEAD, 12);
  train_occupancy_set(*view, t, 9, 5);
  EXPECT_EQ(held_columns(), columns(5, 9));
  train_occupancy_set(*view, t, 11, 7);
  EXPECT_EQ(held_columns(), columns(7, 11));
  EXPECT_EQ(get(t, tr::HELD_NEWEST), 11);
  EXPECT_EQ(get(t, tr::HELD_OLDEST), 7);
  EXPECT_EQ(lane(X0 + 6, ROW, 0), 0);
  EXPECT_EQ(lane(X0 + 11, ROW, 0), t);
  // The front car stands back on its step: released from the newest end.
  train_occupancy_set(*view, t, 9, -1);
  EXPECT_EQ(held_columns(), columns(7, 9));
  EXPECT_EQ(holders(X0 + 8, ROW), (std::vector<std::uint16_t>{static_cast<std::uint16_t>(t)}));
}

TEST_F(Held, SpanAcrossTheRingEndAndReleaseAll) {
  const std::uint64_t p80s = world->state->map.pool(PoolKind::P80).live_count;
  set(t, tr::RING_HEAD, 1);
  train_occupancy_set(*view, t, 1, 30);
  EXPECT_EQ(held_columns(), (std::vector<std::int32_t>{X0, X0 + 1, X0 + 30, X0 + 31}));
  train_occupancy_set(*view, t, -1, 31);  // age(31) = 2 < age(30) = 3
  EXPECT_EQ(held_columns(), (std::vector<std::int32_t>{X0, X0 + 1, X0 + 31}));
  train_occupancy_set(*view, t, -1, -1);
  EXPECT_TRUE(held_columns().empty());
  EXPECT_EQ(get(t, tr::HELD_NEWEST), -1);
  EXPECT_EQ(get(t, tr::HELD_OLDEST), -1);
  EXPECT_EQ(lane(X0 + 31, ROW, 0), 0);
  // Nothing held: releasing everything again does nothing.
  train_occupancy_set(*view, t, -1, -1);
  EXPECT_EQ(world->state->map.pool(PoolKind::P80).live_count, p80s);
  train_occupancy_set(*view, t, 4, 4);
  EXPECT_EQ(held_columns(), (std::vector<std::int32_t>{X0 + 4}));
}

TEST_F(Held, DoubleTrackLanesAndATilePassedTwice) {
  const std::int32_t k = track_at(X0 + 3, ROW);
  view->record_put(PoolKind::Track, k, trk::SHEET_FLAGS, trk::SECOND_SHEET);
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(0), static_cast<std::uint16_t>(other));
  view->record_put(PoolKind::Track, k, trk::LANE_EXIT.at(0), 2);
  step_occupy(*view, t, 3);
  EXPECT_EQ(lane(X0 + 3, ROW, 0), other);
  EXPECT_EQ(lane(X0 + 3, ROW, 1), t);
  // The train already in lane 0 with the same exit keeps lane 0.
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(0), static_cast<std::uint16_t>(t));
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(1), static_cast<std::uint16_t>(other));
  step_occupy(*view, t, 3);
  EXPECT_EQ(lane(X0 + 3, ROW, 0), t);
  EXPECT_EQ(lane(X0 + 3, ROW, 1), other);
  // One tile, two steps through it with other exits: two P80 records.
  view->ring_step_set(t, 4, X0 + 3, ROW, 2, 6);
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(1), 0);
  step_occupy(*view, t, 4);
  EXPECT_EQ(holders(X0 + 3, ROW).size(), 3u);
  EXPECT_EQ(lane(X0 + 3, ROW, 1), t);
  step_release(*view, t, 4);  // only the lane with exit 6 is cleared
  EXPECT_EQ(lane(X0 + 3, ROW, 0), t);
  EXPECT_EQ(lane(X0 + 3, ROW, 1), 0);
  // Single track: the lane stays while any record of the train is left.
  view->record_put(PoolKind::Track, k, trk::SHEET_FLAGS, 0);
  step_occupy(*view, t, 4);
  step_release(*view, t, 3);
  EXPECT_EQ(lane(X0 + 3, ROW, 0), t);
  step_release(*view, t, 3);
  step_release(*view, t, 4);
  EXPECT_EQ(lane(X0 + 3, ROW, 0), 0);
  EXPECT_TRUE(holders(X0 + 3, ROW).empty());
  step_release(*view, t, 4);  // not held: nothing happens
  // A step over a tile without track holds nothing and stops nothing.
  const std::uint64_t p80s = world->state->map.pool(PoolKind::P80).live_count;
  view->ring_step_set(t, 5, X0 + 3, ROW + 2, 2, 6);
  ASSERT_EQ(view->tile_track_id(X0 + 3, ROW + 2), 0u);
  step_occupy(*view, t, 5);
  step_release(*view, t, 5);
  EXPECT_EQ(world->state->map.pool(PoolKind::P80).live_count, p80s);
}

TEST_F(Held, RefreshHoldsFromTheFrontCarToTheLastCarWithoutClaims) {
  // engine, tender, two cargo cars on steps 10, 9, 8, 7, each in the middle.
  std::vector<std::int32_t> cars;
  for (std::int32_t c = lead(other); c != 0 && cars.size() < 8; c = car(c, cr::BEHIND)) cars.push_back(c);
  ASSERT_GE(cars.size(), 2u);
  const std::int32_t t2 = other;
  ring_east(t2, ROW, X0, 32);
  set(t2, tr::PLACED, std::uint8_t{1});
  set(t2, tr::RING_HEAD, 12);
  // Two cargo cars behind the engine and its tender, not placed yet.
  train_attach_car(*view, t2, mkgame::cargo_car_type(2), 0);
  train_attach_car(*view, t2, mkgame::cargo_car_type(2), 0);
  cars.clear();
  for (std::int32_t c = lead(t2); c != 0 && cars.size() < 8; c = car(c, cr::BEHIND)) cars.push_back(c);
  ASSERT_EQ(cars.size(), 4u);
  for (std::size_t i = 0; i < cars.size(); ++i) {
    car_set(cars[i], cr::RING_INDEX, static_cast<std::int16_t>(10 - i));
    car_set(cars[i], cr::POSITION, 32 << 16);
    car_set(cars[i], cr::STEP_LENGTH, 64 << 16);
    car_set(cars[i], cr::PLACED, std::uint8_t{1});
    car_set(cars[i], cr::CLAIMS_PENDING, std::uint8_t{i >= 2});
  }
  train_occupancy_refresh(*view, t2);
  EXPECT_EQ(get(t2, tr::HELD_NEWEST), 10);
  EXPECT_EQ(get(t2, tr::HELD_OLDEST), 9);  // the tender's rear end
  // The front car's front reaching its step end takes the next step.
  car_set(cars[0], cr::POSITION, 60 << 16);
  train_occupancy_refresh(*view, t2);
  EXPECT_EQ(get(t2, tr::HELD_NEWEST), 11);
  // No car placed at all: the span stays as it is.
  for (std::int32_t c : cars) car_set(c, cr::PLACED, std::uint8_t{0});
  train_occupancy_refresh(*view, t2);
  EXPECT_EQ(get(t2, tr::HELD_NEWEST), 11);
  EXPECT_EQ(get(t2, tr::HELD_OLDEST), 9);
}

TEST_F(Held, ReleasedCarsLeaveTheChainTheirTileAndTheirLot) {
  std::vector<std::int32_t> cars;
  for (std::int32_t c = lead(other); c != 0 && cars.size() < 8; c = car(c, cr::BEHIND)) cars.push_back(c);
  ASSERT_EQ(cars.size(), 2u);  // engine and tender
  const std::int32_t engine = cars[0];
  const std::int32_t tender = cars[1];
  car_set(engine, cr::PLACED, std::uint8_t{1});
  car_set(engine, cr::COLUMN, std::int16_t{X0 + 2});
  car_set(engine, cr::ROW, std::int16_t{ROW});
  view->tile_mark_add(X0 + 2, ROW, cr::MARKER_KIND, engine);
  car_set(engine, cr::LOT, 4242);  // a lot that is gone: its loading station reads 0
  set(other, tr::HALTED, std::uint8_t{1});
  set(other, tr::HALT_REASON, std::uint8_t{2});
  train_release_car(*view, other, engine);
  EXPECT_EQ(get(other, tr::FIRST_CAR), tender);
  EXPECT_EQ(car(tender, cr::IN_FRONT), 0);
  EXPECT_EQ(view->tile_link(X0 + 2, ROW, cr::MARKER_KIND), 0);
  EXPECT_FALSE(view->record_exists(PoolKind::Car, engine));
  ASSERT_TRUE(view->removed_cars.contains(static_cast<std::uint32_t>(engine)));
  EXPECT_EQ(formats::get(Bytes(view->removed_cars.at(static_cast<std::uint32_t>(engine))), cr::LOT), 4242);
  // Halted for another reason: the lot is dropped at the station.
  set(other, tr::HALT_REASON, std::uint8_t{5});
  car_set(tender, cr::LOT, 4243);
  train_release_car(*view, other, tender);
  EXPECT_EQ(get(other, tr::FIRST_CAR), 0);
  EXPECT_EQ(get(other, tr::LAST_CAR), 0);
  // A car of a new chain reuses a released id with its bytes; a short
  // remembered array fills only its own length.
  ByteVec remembered(10, 0xEE);
  remembered[9] = 77;
  for (std::uint32_t id = 1; id < 5000; ++id)
    if (!view->record_exists(PoolKind::Car, static_cast<std::int32_t>(id)))
      view->removed_cars[id] = remembered;
  train_attach_car(*view, other, mkgame::cargo_car_type(2), 0);
  const std::int32_t again = get(other, tr::FIRST_CAR);
  EXPECT_EQ(get(other, tr::LAST_CAR), again);
  EXPECT_EQ(car(again, cr::PLACED), 0);
  EXPECT_EQ(car(again, cr::COLUMN), 77);
  EXPECT_EQ(car(again, cr::CAR_TYPE), mkgame::cargo_car_type(2));
  EXPECT_EQ(car(again, cr::TRAIN), other);
  EXPECT_FALSE(view->removed_cars.contains(static_cast<std::uint32_t>(again)));
  EXPECT_EQ(car(again, cr::CLAIMS_PENDING), 1);  // a cargo car
  EXPECT_EQ(car(again, cr::HALF_STEP_COLUMN), -1);
}

TEST_F(Held, TakingACarOffTheMapKeepsItInTheTrain) {
  const std::int32_t c = lead(other);
  car_set(c, cr::PLACED, std::uint8_t{1});
  car_set(c, cr::COLUMN, std::int16_t{X0 + 5});
  car_set(c, cr::ROW, std::int16_t{ROW});
  view->tile_mark_add(X0 + 5, ROW, cr::MARKER_KIND, car(c, cr::OWN_ID));
  car_set(c, cr::PROBE_DEPTH, std::uint16_t{1});
  car_take_off_map(*view, c);
  EXPECT_EQ(car(c, cr::PLACED), 0);
  EXPECT_NE(view->tile_link(X0 + 5, ROW, cr::MARKER_KIND), 0);  // during a probe the marker stays
  car_set(c, cr::PLACED, std::uint8_t{1});
  car_set(c, cr::PROBE_DEPTH, std::uint16_t{0});
  car_take_off_map(*view, c);
  EXPECT_EQ(view->tile_link(X0 + 5, ROW, cr::MARKER_KIND), 0);
  EXPECT_TRUE(view->record_exists(PoolKind::Car, c));
}

// Route upkeep.

TEST_F(Held, GotoStopResetsTheTripAndCutsTheRing) {
  const std::int32_t c = lead(t);
  car_set(c, cr::PLACED, std::uint8_t{1});
  set(t, tr::STOP_COUNT, std::uint8_t{3});
  for (auto& e : world->state->map.train_extras)
    if (e.train_id == static_cast<std::uint64_t>(t)) e.stops.resize(3 * formats::route_stop::SIZE, 0);
  set(t, tr::DWELL_END, 50);
  set(t, tr::HALT_REASON, std::uint8_t{2});
  set(t, tr::TILES_SINCE_RESET, std::int16_t{4});
  set(t, tr::NO_PATH, std::uint8_t{1});
  set(t, tr::CONSIST_MARK, 5);
  train_goto_stop(*view, t, 0, false);  // the stop it heads for
  train_goto_stop(*view, t, -2, false);
  EXPECT_EQ(get(t, tr::DWELL_END), 50);
  EXPECT_EQ(get(t, tr::TILES_SINCE_RESET), 4);
  train_goto_stop(*view, t, 2, false);
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 2);
  EXPECT_EQ(get(t, tr::DWELL_END), 0);
  // The trip's statistics restart with the lead car's tile.
  EXPECT_EQ(get(t, tr::TILES_SINCE_RESET), 1);
  EXPECT_EQ(get(t, tr::LAST_LEAD_COLUMN), car(c, cr::COLUMN));
  EXPECT_EQ(get(t, tr::NO_PATH), 0);
  EXPECT_EQ(get(t, tr::CONSIST_MARK), 0);
  EXPECT_EQ(car(c, cr::HALF_STEP_COLUMN), -1);
  train_goto_stop(*view, t, 3, true);  // past the end: stop 0, with the ring cut back
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 0);
  EXPECT_EQ(get(t, tr::RING_HEAD), -1);  // nothing held
}

TEST_F(Held, RouteFreeCutsTheRingBackToTheLeadCarsStep) {
  car_set(lead(t), cr::PLACED, std::uint8_t{1});
  struct Case {
    std::int32_t head, front, count, want_head, want_count;
  };
  for (const Case c : {Case{9, 5, 7, 5, 3}, Case{9, 9, 7, 9, 7}, Case{2, 30, 10, 30, 6}}) {
    set(t, tr::RING_HEAD, c.head);
    set(t, tr::HELD_NEWEST, static_cast<std::int16_t>(c.front));
    set(t, tr::VALID_COUNT, c.count);
    train_route_free(*view, t);
    EXPECT_EQ(get(t, tr::RING_HEAD), c.want_head);
    EXPECT_EQ(get(t, tr::VALID_COUNT), c.want_count);
  }
  EXPECT_EQ(gaps("train_route_free"), 0u);
  // Waypoints without track, on or off the map, stay in the route.
  set(t, tr::STOP_COUNT, std::uint8_t{2});
  auto& extras = world->state->map.train_extras;
  for (auto& e : extras)
    if (e.train_id == static_cast<std::uint64_t>(t)) {
      e.stops.assign(2 * formats::route_stop::SIZE, 0);
      for (std::size_t s = 0; s < 2; ++s) {
        MutBytes stop =
            core::sub(MutBytes(e.stops), s * formats::route_stop::SIZE, formats::route_stop::SIZE);
        formats::put(stop, formats::route_stop::FLAGS, formats::route_stop::FLAG_WAYPOINT);
        formats::put(stop, formats::route_stop::COLUMN, std::int16_t(s == 0 ? -40 : X0 + 5));
        formats::put(stop, formats::route_stop::ROW, std::int16_t{ROW + 2});
      }
    }
  ASSERT_EQ(view->tile_track_id(X0 + 5, ROW + 2), 0);
  train_route_free(*view, t);
  EXPECT_EQ(gaps("train_stop_delete"), 2u);
  // A lead car off the track: nothing cut, the traction flag refreshed.
  car_set(lead(t), cr::PLACED, std::uint8_t{0});
  set(t, tr::FLAGS, tr::FLAG_TRACTION);
  train_route_free(*view, t);
  EXPECT_EQ(gaps("train_route_free"), 1u);
  EXPECT_EQ(get(t, tr::RING_HEAD), 30);
  EXPECT_EQ(get(t, tr::FLAGS), 0);
}

TEST_F(Rails, TractionFlagMarksElectricEnginesWithoutPower) {
  row_track(34, 20, 25);
  const std::int32_t e = train({station(20, 34)}, 7);
  const std::int32_t s = train({station(25, 34)}, 1);
  start();
  for (std::int32_t t : {e, s}) {
    set(t, tr::PLACED, std::uint8_t{1});
    car_set(lead(t), cr::PLACED, std::uint8_t{1});
    stand(t, 22, 34);
    traction_flag_update(*view, t);
  }
  EXPECT_EQ(get(e, tr::FLAGS) & tr::FLAG_TRACTION, tr::FLAG_TRACTION);
  EXPECT_EQ(get(s, tr::FLAGS) & tr::FLAG_TRACTION, 0);
  view->record_put(PoolKind::Track, track_at(22, 34), trk::SHEET_FLAGS, trk::ELECTRIFIED);
  traction_flag_update(*view, e);
  EXPECT_EQ(get(e, tr::FLAGS) & tr::FLAG_TRACTION, 0);
}

// Conflicts.

TEST_F(Held, ConflictsByLanesExitsAndCrossingPaths) {
  const std::int32_t x = X0 + 20;
  const std::int32_t k = track_at(x, ROW);
  EXPECT_FALSE(track_conflict(*view, x, ROW + 5, t, 6, 2).blocked);  // no track
  set(t, tr::PRIORITY, std::uint8_t{1});
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(0), static_cast<std::uint16_t>(other));
  view->record_put(PoolKind::Track, k, trk::LANE_ENTRY.at(0), 2);
  view->record_put(PoolKind::Track, k, trk::LANE_EXIT.at(0), 6);
  const TrackConflict single = track_conflict(*view, x, ROW, t, 6, 2);
  EXPECT_TRUE(single.blocked);
  EXPECT_EQ(single.other, other);
  EXPECT_FALSE(track_conflict(*view, x, ROW, other, 6, 2).blocked);  // its own lane
  view->record_put(PoolKind::Track, k, trk::SHEET_FLAGS, trk::SECOND_SHEET);
  EXPECT_FALSE(track_conflict(*view, x, ROW, t, 6, 2).blocked);  // the other way on a plain piece
  EXPECT_TRUE(track_conflict(*view, x, ROW, t, 2, 6).blocked);   // the same exit
  EXPECT_TRUE(track_conflict(*view, x, ROW, t, 3, 7).blocked);   // an exit next to it
  // A crossing piece: paths 0-4 and 2-6 cross, 0-4 and 5-7 do not.
  view->record_put(PoolKind::Track, k, trk::CONNECTION, std::uint8_t{N | E | S | W | SW | NW});
  EXPECT_TRUE(track_conflict(*view, x, ROW, t, 0, 4).blocked);
  view->record_put(PoolKind::Track, k, trk::LANE_ENTRY.at(0), 5);
  view->record_put(PoolKind::Track, k, trk::LANE_EXIT.at(0), 7);
  EXPECT_FALSE(track_conflict(*view, x, ROW, t, 0, 4).blocked);
}

TEST_F(Held, HigherPriorityHaltsTheHolderAndMissingHoldersAreCleared) {
  const std::int32_t x = X0 + 20;
  const std::int32_t k = track_at(x, ROW);
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(0), static_cast<std::uint16_t>(other));
  set(other, tr::PRIORITY, std::uint8_t{3});
  for (std::uint8_t own : {0, 1, 3}) {
    set(t, tr::PRIORITY, own);
    EXPECT_TRUE(track_conflict(*view, x, ROW, t, 6, 2).blocked) << int(own);
  }
  set(other, tr::PRIORITY, std::uint8_t{2});
  EXPECT_FALSE(track_conflict(*view, x, ROW, t, 6, 2).blocked);
  EXPECT_EQ(get(other, tr::HALTED), 1);
  EXPECT_EQ(get(other, tr::HALT_REASON), 1);
  EXPECT_EQ(get(other, tr::CONFLICT), 1);
  // A lane naming a train that is gone is free, and cleared.
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(0), std::uint16_t{9999});
  EXPECT_FALSE(track_conflict(*view, x, ROW, t, 6, 2).blocked);
  EXPECT_EQ(lane(x, ROW, 0), 0);
}

TEST_F(Held, ClaimCheckWaitsForTheCarInFront) {
  const std::int32_t engine = lead(other);
  const std::int32_t tender = car(engine, cr::BEHIND);
  ring_east(other, ROW, X0, 32);
  car_set(tender, cr::CLAIMS_PENDING, std::uint8_t{1});
  car_set(engine, cr::CLAIMS_PENDING, std::uint8_t{1});
  for (std::int32_t c : {engine, tender}) {
    car_set(c, cr::COLUMN, std::int16_t{X0 + 3});
    car_set(c, cr::ROW, std::int16_t{ROW});
    car_set(c, cr::RING_INDEX, std::int16_t{3});
    car_set(c, cr::POSITION, 32 << 16);
    car_set(c, cr::ENTRY_SIDE, std::uint8_t{6});
    car_set(c, cr::EXIT_SIDE, std::uint8_t{2});
  }
  car_claim_check(*view, tender, other);
  EXPECT_EQ(car(tender, cr::CLAIMS_PENDING), 1);
  car_claim_check(*view, engine, other);
  EXPECT_EQ(car(engine, cr::CLAIMS_PENDING), 0);
  // Another train on the rear step blocks.
  const std::int32_t k = track_at(X0 + 2, ROW);
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(0), static_cast<std::uint16_t>(t));
  car_set(tender, cr::POSITION, 5 << 16);
  car_claim_check(*view, tender, other);
  EXPECT_EQ(car(tender, cr::CLAIMS_PENDING), 1);
  view->record_put(PoolKind::Track, k, trk::LANE_TRAIN.at(0), 0);
  car_claim_check(*view, tender, other);
  EXPECT_EQ(car(tender, cr::CLAIMS_PENDING), 0);
}

}  // namespace
}  // namespace kelvo::sim::test
