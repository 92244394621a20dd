/*
 * Exercises the track path search, from its parts up to whole trains. The first tests check the
 * geometry of a path across one tile, the open set ordered by cost and the price of a single step.
 * The rest lay track and create a train, call start(), stand the train on a tile and run
 * train_path_search, then read back the ring of steps and the stop, goal, no-path and retry
 * fields. Sides and headings count 0 to 7 clockwise from north, rows grow southwards, and side ^ 4
 * is the opposite side.
 */
#include "train_fixture.hpp"
#include "vesk-sim/trains/path.hpp"
#include "vesk-sim/trains/tile_path.hpp"

namespace kelvo::sim::test {
namespace {

TEST(TilePath, LengthsByShapeAndKind) {
  const formats::DataImage& img = tables().image;
  // Sides 1 and 5 join opposite corners: 64 times the square root of 2 is about 90.5, held as 90.
  EXPECT_EQ(tile_path_length(img, 1, 5, 0), 90);
  EXPECT_EQ(tile_path_length(img, 0, 4, 2), 64);
  EXPECT_EQ(tile_path_length(img, 0, 3, 0), 80);
  // The synthetic turn table holds 1 where (8 entry + exit) is a multiple of 3.
  EXPECT_EQ(tile_path_length(img, 0, 3, 1), 91);  // cell 3: 1
  // Kinds 1 and 2 take opposite lengths of the pair 91 and 69. A table value of 1 gives kind 1 the
  // longer path; a 0, as in cell 8 * 0 + 5, swaps the two.
  EXPECT_EQ(tile_path_length(img, 0, 3, 2), 69);
  EXPECT_EQ(tile_path_length(img, 0, 5, 1), 69);  // cell 5: 0
  EXPECT_EQ(tile_path_length(img, 0, 5, 2), 91);
  EXPECT_EQ(tile_path_length(img, 0, 5, 3), 91);
}

TEST(TilePath, PointsStayInsideTheTileAndTurnTowardsTheExit) {
  const formats::DataImage& img = tables().image;
  for (std::uint8_t s = 0; s < 8; ++s) {
    // A path leaves straight across or one side to either hand of that: entry 0 has exits 4, 3 and
    // 5. The & 7 wraps the numbering, so entry 6 has 2, 1 and 3.
    for (std::uint8_t e : {static_cast<std::uint8_t>(s ^ 4), static_cast<std::uint8_t>((s + 3) & 7),
                           static_cast<std::uint8_t>((s + 5) & 7)}) {
      const bool straight = e == (s ^ 4);
      for (std::uint8_t k = 0; k < (straight ? 3 : 1); ++k) {
        const std::int32_t length = tile_path_length(img, s, e, k);
        for (std::int32_t d = 0; d < length; ++d) {
          const PathPoint p = tile_path_point(img, s, e, d, k);
          ASSERT_TRUE(p.x >= 0 && p.x <= 63 && p.y >= 0 && p.y <= 63)
              << int(s) << "->" << int(e) << " kind " << int(k) << " at " << d << ": " << p.x << "," << p.y;
        }
        // Distances run from 0 to length - 1, so this is the last point on the tile, where the
        // heading must already be the exit side.
        EXPECT_EQ(tile_path_point(img, s, e, length - 1, k).heading, e);
      }
      if (!straight) {
        // A turn starts out heading straight away from its entry side: entry 0 begins with heading
        // 4 and ends with 3 or 5.
        EXPECT_EQ(tile_path_point(img, s, e, 0, 0).heading, s ^ 4);
      }
    }
  }
  // A straight path entered from the west runs east along the middle; past
  // its end it goes on into the next tile.
  EXPECT_EQ(tile_path_point(img, 6, 2, 10, 0).x, 10);
  EXPECT_EQ(tile_path_point(img, 6, 2, 10, 0).y, 32);
  EXPECT_EQ(tile_path_point(img, 6, 2, 70, 0).x, 70);
}

TEST(PathOpenSet, EqualCostsPopNewestFirstAndOnlyCheaperStatesRequeue) {
  PathOpenSet open;
  open.max_column = 9;
  open.max_row = 9;
  path_open_insert(open, 1, 1, 2, 0, 9);
  path_open_insert(open, 2, 2, 2, 0, 9);
  path_open_insert(open, 3, 3, 2, 0, 8);
  path_open_insert(open, 2, 2, 2, 0, 10);  // dearer than recorded: ignored
  path_open_insert(open, 10, 1, 2, 0, 1);  // outside the box
  // Direction 3 has no record on this tile yet, so only the cost limit can turn this entry away.
  path_open_insert(open, 1, 1, 3, 0, PathOpenSet::COST_LIMIT + 1);
  EXPECT_EQ(open.count, 3);
  PathEntry e;
  ASSERT_TRUE(open.pop(e));
  EXPECT_EQ(e.column, 3);
  ASSERT_TRUE(open.pop(e));
  EXPECT_EQ(e.column, 2);                 // the later of the two at cost 9
  path_open_insert(open, 1, 1, 2, 5, 7);  // cheaper: recorded and queued again
  // The record is kept per tile with one parent per direction, so the cheaper insert replaces
  // parent 0 by 5 for direction 2.
  EXPECT_EQ(open.closed.find(1, 1)->parent[2], 5);
  ASSERT_TRUE(open.pop(e));
  EXPECT_EQ(e.cost, 9u);  // the cursor never runs back to a lower bucket
  // The entry queued at cost 7 lies below the cursor, which stands at 9, so pop reports an empty
  // set. Adding a positive step cost to a popped cost cannot queue below the cursor.
  EXPECT_FALSE(open.pop(e));
  EXPECT_EQ(open.closed.find(5, 5), nullptr);
}

// An empty subclass gives the cost test a suite name of its own while it reuses the Rails set-up.
struct StepCostRails : Rails {};

// The price is a product: 2 for an even exit or 3 for an odd one, times 3 if the exit is opposite
// to the forward direction, times 3 again on foreign track. Exit 1 with forward 5 on foreign track
// gives 3 * 3 * 3 = 27.
TEST_F(StepCostRails, ForeignTrackAndReversalsCostMore) {
  track(20, 30, E | W);
  track(21, 30, E | W, company + 1);
  start();
  const std::int32_t c = company;
  // exit, forward, tile: own even, own odd, own reversal, foreign.
  EXPECT_EQ(track_step_cost(*view, 20, 30, 2, 2, c), 2);
  EXPECT_EQ(track_step_cost(*view, 20, 30, 3, 2, c), 3);
  EXPECT_EQ(track_step_cost(*view, 20, 30, 6, 2, c), 6);
  EXPECT_EQ(track_step_cost(*view, 20, 30, 1, 5, c), 9);
  EXPECT_EQ(track_step_cost(*view, 21, 30, 2, 2, c), 6);
  EXPECT_EQ(track_step_cost(*view, 21, 30, 3, 2, c), 9);
  EXPECT_EQ(track_step_cost(*view, 21, 30, 6, 2, c), 18);
  EXPECT_EQ(track_step_cost(*view, 21, 30, 1, 5, c), 27);
  EXPECT_EQ(track_step_cost(*view, 21, 30, 6, 2, 0), 6);  // no company: all track is own
  EXPECT_EQ(track_step_cost(*view, 22, 31, 2, 2, c), 6);  // no track counts as foreign
  EXPECT_EQ(track_dirs_at(*view, 20, 30), E | W);
  EXPECT_EQ(track_dirs_at(*view, -1, 30), 0);
}

// Both routes cover 11 tiles, so ownership decides. At the step prices above, nine foreign tiles
// in row 30 cost at least 9 * 6 = 54, while nine own tiles in row 31 cost at most 9 * 3 = 27.
TEST_F(Rails, SearchPrefersOwnTrackAndAdvancesPastTheStopItStandsAt) {
  track(20, 30, E | SE);
  for (std::int32_t x = 21; x <= 29; ++x) track(x, 30, E | W, company + 1);
  track(30, 30, W | SW);
  track(21, 31, NW | E);
  for (std::int32_t x = 22; x <= 28; ++x) track(x, 31, E | W);
  track(29, 31, W | NE);
  const std::int32_t t = train({station(20, 30), station(30, 30)});
  start();
  stand(t, 20, 30);
  ASSERT_TRUE(train_path_search(*view, t));
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 1);  // it stood at stop 0's station
  const auto r = ring(t);
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(get(t, tr::RING_HEAD), 10);
  // The mask compares only flag bits 1 and 8. No tile comes before the first step, so its entry is
  // the side opposite its exit, 7 for 3.
  EXPECT_EQ((Step{r[0].x, r[0].y, r[0].entry, r[0].exit, r[0].flags & 9}), (Step{20, 30, 7, 3, 1}));
  EXPECT_EQ((Step{r[1].x, r[1].y, r[1].entry, r[1].exit, r[1].flags & 9}), (Step{21, 31, 7, 2, 0}));
  EXPECT_EQ((Step{r[9].x, r[9].y, r[9].entry, r[9].exit, r[9].flags & 9}), (Step{29, 31, 6, 1, 0}));
  // The route ends here, so the exit is the side opposite entry 5, although the tile has no track
  // towards side 1.
  EXPECT_EQ((Step{r[10].x, r[10].y, r[10].entry, r[10].exit, r[10].flags & 9}), (Step{30, 30, 5, 1, 9}));
  EXPECT_EQ(get(t, tr::TRIP_GOAL), 11);
  EXPECT_EQ(get(t, tr::PATH_VALID), 1u);
}

TEST_F(Rails, SearchAppendsOnlyTheFreeRingSteps) {
  row_track(32, 10, 60);
  const std::int32_t t = train({station(10, 32), station(60, 32)});
  start();
  stand(t, 10, 32);
  set(t, tr::CURRENT_STOP, std::int8_t{1});
  ASSERT_TRUE(train_path_search(*view, t));
  EXPECT_EQ(get(t, tr::VALID_COUNT), 32);
  EXPECT_EQ(step(t, 31).x, 41);
  EXPECT_EQ(step(t, 31).flags & 9, 0);  // not the target
  // The goal covers the whole route, not just the 32 steps that fit: columns 10 to 60, starting
  // tile included, are 51 tiles.
  EXPECT_EQ(get(t, tr::TRIP_GOAL), 51);
  EXPECT_FALSE(train_path_search(*view, t));  // a full ring
  // Two steps consumed: the search goes on from the head step and adds two.
  set(t, tr::VALID_COUNT, 30);
  set(t, tr::TILES_SINCE_RESET, std::int16_t{5});
  ASSERT_TRUE(train_path_search(*view, t));
  // The head was slot 31, so the two new steps wrap round to slots 0 and 1.
  EXPECT_EQ(get(t, tr::RING_HEAD), 1);
  EXPECT_EQ(get(t, tr::VALID_COUNT), 32);
  EXPECT_EQ(step(t, 0).x, 42);
  EXPECT_EQ(step(t, 1).x, 43);
  // The head step at column 41 is not counted again: 60 - 41 = 19 tiles remain, added to the 5 run
  // since the reset.
  EXPECT_EQ(get(t, tr::TRIP_GOAL), 5 + 19);
  // A ring shorter than 32 steps that is full: nothing written, flags cleared.
  for (auto& e : world->state->map.train_extras)
    if (e.train_id == static_cast<std::uint64_t>(t)) e.ring.assign(20 * 8, 0);
  set(t, tr::RING_SIZE, 20);
  view->ring_step_set(t, 19, 45, 32, 6, 2);
  set(t, tr::RING_HEAD, 19);
  set(t, tr::VALID_COUNT, 20);
  set(t, tr::NO_PATH, std::uint8_t{1});
  set(t, tr::RETRY, std::uint8_t{1});
  const auto before = world->state->map.train_extras;
  // Unlike a count of 32, a full ring of 20 does not stop the search. It starts from the head step
  // at column 45, finds the way and updates the goal by 60 - 45 = 15.
  ASSERT_TRUE(train_path_search(*view, t));
  EXPECT_EQ(world->state->map.train_extras.back().ring, before.back().ring);
  EXPECT_EQ(get(t, tr::VALID_COUNT), 20);
  EXPECT_EQ(get(t, tr::TRIP_GOAL), 5 + 15);
  EXPECT_EQ(get(t, tr::NO_PATH), 0);
  EXPECT_EQ(get(t, tr::RETRY), 0);
}

// Coming from the east, the train enters (25, 25) by side 2 and can leave by 6, 5 or 7, but not by
// 1. It has to run on to the dead end at (24, 25) and return by side 6, from where exit 1 is open.
TEST_F(Rails, SearchTurnsBackOverADeadEndWithTwoSteps) {
  track(24, 25, E);
  track(25, 25, E | W | NE);
  row_track(25, 26, 27);
  track(28, 25, W);
  track(26, 24, SW | NE);
  track(27, 23, SW);
  const std::int32_t t = train({0});
  waypoint(t, 0, 27, 23);
  start();
  stand(t, 28, 25);
  ASSERT_TRUE(train_path_search(*view, t));
  std::vector<Step> got;
  for (const Step& s : ring(t)) got.push_back({s.x, s.y, s.entry, s.exit, s.flags & 9});
  const std::vector<Step> want{{28, 25, 2, 6, 1}, {27, 25, 2, 6, 0}, {26, 25, 2, 6, 0},
                               {25, 25, 2, 6, 0}, {24, 25, 2, 6, 1}, {24, 25, 6, 2, 8},
                               {25, 25, 6, 1, 0}, {26, 24, 5, 1, 0}, {27, 23, 5, 1, 9}};
  // The second step on the dead end keeps the car where it halted: its
  // keep-position bit comes with the fresh ring's fill.
  EXPECT_EQ(got, want);
}

TEST_F(Rails, SearchKeepsOutOfTheBorderWhileAllTrackLiesInside) {
  row_track(40, 1, 6);
  const std::int32_t t = train({0});
  waypoint(t, 0, 1, 40);
  start();
  stand(t, 6, 40);
  MutBytes global(world->state->map.global);
  const std::uint32_t inside[4] = {10, 10, 50, 50};
  // The limits claim that all track lies within 10 to 50, yet the row spans columns 1 to 6, so the
  // search finds no way. Row 40 is inside them.
  for (std::size_t k = 0; k < 4; ++k) formats::put(global, formats::global_field::LIMITS.at(k), inside[k]);
  EXPECT_FALSE(train_path_search(*view, t));
  EXPECT_EQ(get(t, tr::NO_PATH), 1);
  EXPECT_FALSE(train_path_search(*view, t));  // not again until construction asks
  formats::put(global, formats::global_field::LIMITS.at(0), 1u);
  set(t, tr::RETRY, std::uint8_t{1});
  EXPECT_TRUE(train_path_search(*view, t));
  EXPECT_EQ(get(t, tr::NO_PATH), 0);
}

TEST_F(Rails, SearchNeedsRunningRightsInTerritories) {
  row_track(34, 20, 25);
  const std::int32_t t = train({station(20, 34), station(25, 34)});
  start();
  stand(t, 20, 34);
  set(t, tr::CURRENT_STOP, std::int8_t{1});
  // The general right stays off to the end, so the later success rests on the territory flags
  // alone.
  view->record_put(PoolKind::Company, company, formats::company_record::RUN_TRAINS_EVERYWHERE, 0);
  for (std::size_t k = 0; k < formats::company_record::TERRITORY_ACCESS.count; ++k)
    view->record_put(PoolKind::Company, company, formats::company_record::TERRITORY_ACCESS.at(k), 0);
  EXPECT_FALSE(train_path_search(*view, t));
  EXPECT_EQ(get(t, tr::NO_PATH), 1);
  for (std::size_t k = 0; k < formats::company_record::TERRITORY_ACCESS.count; ++k)
    view->record_put(PoolKind::Company, company, formats::company_record::TERRITORY_ACCESS.at(k), 1);
  set(t, tr::RETRY, std::uint8_t{1});
  EXPECT_TRUE(train_path_search(*view, t));
}

TEST_F(Rails, ElectricEnginesRunOnlyOnElectrifiedTrack) {
  row_track(34, 20, 25);
  const std::int32_t t = train({station(20, 34), station(25, 34)}, 7);
  start();
  ASSERT_EQ(car_engine_class(*view, lead(t)), ELECTRIC_ENGINE_CLASS);
  stand(t, 20, 34);
  set(t, tr::CURRENT_STOP, std::int8_t{1});
  EXPECT_FALSE(train_path_search(*view, t));
  for (std::int32_t x = 20; x <= 25; ++x)
    view->record_put(PoolKind::Track, track_at(x, 34), trk::SHEET_FLAGS, trk::ELECTRIFIED);
  EXPECT_FALSE(train_path_search(*view, t));  // the no-path flag holds until a retry
  set(t, tr::RETRY, std::uint8_t{1});
  EXPECT_TRUE(train_path_search(*view, t));
  EXPECT_EQ(get(t, tr::RETRY), 0);
  // One plain tile in the middle cuts the route, so electrified track at both ends is not enough.
  view->record_put(PoolKind::Track, track_at(22, 34), trk::SHEET_FLAGS, 0);
  set(t, tr::PATH_VALID, 0u);
  set(t, tr::RETRY, std::uint8_t{1});
  EXPECT_FALSE(train_path_search(*view, t));
  EXPECT_EQ(get(t, tr::NO_PATH), 1);
}

TEST_F(Rails, TrainWhoseStopsAllLieUnderItGivesUpWithoutTheFlag) {
  row_track(34, 20, 25);
  const std::uint16_t a = station(20, 34);
  const std::int32_t t = train({a, a});
  start();
  stand(t, 20, 34);
  EXPECT_FALSE(train_path_search(*view, t));
  EXPECT_EQ(get(t, tr::CURRENT_STOP), 1);  // three advances: 1, 0, 1
  // With the flag clear, a later search is not held back until a retry, as it is after a failed
  // route.
  EXPECT_EQ(get(t, tr::NO_PATH), 0);
  EXPECT_EQ(get(t, tr::PATH_VALID), 0u);
}

}  // namespace
}  // namespace kelvo::sim::test
