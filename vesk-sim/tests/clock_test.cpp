/*
 * Checks how the clock advance cuts a span of minutes into passes and runs day, week, month and
 * year ends between them. Recorded replaces the calendar hooks, so that each call leaves a line of
 * text with the clock it saw; other tests keep the real hooks and read the hit counters. Expected
 * times are built with the calendar of 28-day months. The later tests feed the advance short
 * blocks, damaged links and a clock near its limit, where it must still come to an end.
 */
#include "vesk-sim/tick/clock.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"
#include "vesk-sim/view.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kelvo::sim {
namespace {

using test::demo_world;

using test::at;

// A world whose calendar services write what they were called with.
struct Recorded {
  // The hooks set below keep a pointer to this object, so it must not be copied or moved after
  // construction.
  World world = demo_world();
  std::vector<std::string> calls;

  Recorded() {
    auto& c = world.hooks.calendar;
    c.week_end = [this](SimState&, World& w) { calls.push_back(fmt::format("week {}", w.clock)); };
    // The month end owns the last minute of day 28. The replacement adds that minute and writes
    // the date, as otherwise the clock would fall one minute behind the span asked for.
    c.month_end = [this](SimState& s, World& w) {
      calls.push_back(fmt::format("month {}", w.clock));
      w.clock += 1;
      write_date(s.map, w.clock);
    };
    c.anim_step = [this](TrainStepView& v, std::int32_t id) {
      calls.push_back(fmt::format("anim {} at {}", id, v.clock));
    };
    c.train_step = [this](TrainStepView& v, std::int32_t id, std::uint32_t n, std::uint8_t flag) {
      calls.push_back(fmt::format("train {} {} {} at {}", id, n, flag, v.clock));
    };
  }
  // Sets the clock directly and clears the counters, so one object can be advanced from any time
  // and counts only this call. The list of calls is not cleared.
  void advance(GameClock from, std::int32_t n) {
    world.clock = from;
    world.state->counters = {};
    world.hooks.advance(*world.state, world, n);
  }
  std::uint64_t hits(std::string_view name) const { return world.state->counters.hit_count(name); }
  // The pass minutes given to the trains, one entry per pass.
  std::vector<std::uint32_t> train_passes() const {
    std::vector<std::uint32_t> out;
    // The blank after the id keeps train 1 from matching train 10. The number that follows the
    // prefix is the length of the pass.
    const std::string first = fmt::format("train {} ", pool_first_id(world.state->map.pool(PoolKind::Train)));
    for (const auto& c : calls)
      if (c.starts_with(first)) out.push_back(static_cast<std::uint32_t>(std::stoul(c.substr(first.size()))));
    return out;
  }
};

// A day end takes the minute after 23:59 for itself, and the passes cover the rest. From 23:00,
// 120 minutes split into 59, the day end's 1 and 60. Three whole days give three passes of 1439
// and a last one of 0, while a request for 0 minutes makes no pass at all.
TEST(Clock, PassesSplitAtDayEnds) {
  struct Case {
    GameClock from;
    std::int32_t n;
    std::vector<std::uint32_t> passes;
    std::uint64_t advances;
    std::uint64_t day_ends;
  };
  const Case cases[] = {
      {at(1, 1, 3, 12, 0), 0, {}, 1, 0},
      {at(1, 1, 3, 12, 0), 60, {60}, 1, 0},
      {at(1, 1, 3, 23, 0), 120, {59, 60}, 2, 1},
      {at(1, 1, 3, 23, 59), 1, {0}, 2, 1},
      {at(1, 1, 1, 0, 0), 3 * MINUTES_PER_DAY, {1439, 1439, 1439, 0}, 4, 3},
  };
  for (const Case& c : cases) {
    Recorded r;
    r.advance(c.from, c.n);
    EXPECT_EQ(r.world.clock, c.from + c.n);
    EXPECT_EQ(r.train_passes(), c.passes) << c.from << " + " << c.n;
    EXPECT_EQ(r.hits("sim_advance"), c.advances);
    EXPECT_EQ(r.hits("linear_pass"), c.passes.size());
    EXPECT_EQ(r.hits("day_end"), c.day_ends);
    // The clock was set on the world only, so the map's own copy is held to the result just where
    // time has moved.
    if (c.n > 0) {
      EXPECT_EQ(r.world.state->map.clock_minutes, c.from + c.n);
    }
  }
}

// All animated objects step before the first train, each group in the order of its links. They see
// 10:30, the end of the pass, because the clock moves before the steps run.
TEST(Clock, EveryObjectStepsInPoolOrderSeeingTheEndOfThePass) {
  Recorded r;
  const auto& anims = r.world.state->map.pool(PoolKind::Anim);
  const auto& trains = r.world.state->map.pool(PoolKind::Train);
  ASSERT_GT(trains.live_count, 0u);
  r.advance(at(1, 2, 3, 10, 0), 30);
  std::vector<std::string> want;
  for (auto id : anims.order()) want.push_back(fmt::format("anim {} at {}", id, at(1, 2, 3, 10, 30)));
  for (auto id : trains.order()) want.push_back(fmt::format("train {} 30 1 at {}", id, at(1, 2, 3, 10, 30)));
  EXPECT_EQ(r.calls, want);
  EXPECT_EQ(r.hits("train_step"), trains.live_count);
  EXPECT_EQ(r.hits("anim_object_step"), anims.live_count);
}

TEST(Clock, WeekAndMonthEndsRunInsideTheirDayEnds) {
  Recorded r;
  // Objects and trains are silenced so that the list holds calendar calls only.
  r.world.hooks.calendar.anim_step = [](TrainStepView&, std::int32_t) {};
  r.world.hooks.calendar.train_step = [](TrainStepView&, std::int32_t, std::uint32_t, std::uint8_t) {};
  r.advance(at(3, 5, 1, 0, 0), MINUTES_PER_MONTH + 10);
  // On day 28 the week end comes before the month end, and both still see 23:59. The 10 minutes
  // beyond the month land on the first day of the next one.
  EXPECT_EQ(r.calls, (std::vector<std::string>{
                         fmt::format("week {}", at(3, 5, 7, 23, 59)),
                         fmt::format("week {}", at(3, 5, 14, 23, 59)),
                         fmt::format("week {}", at(3, 5, 21, 23, 59)),
                         fmt::format("week {}", at(3, 5, 28, 23, 59)),
                         fmt::format("month {}", at(3, 5, 28, 23, 59)),
                     }));
  EXPECT_EQ(r.world.clock, at(3, 6, 1, 0, 10));
  EXPECT_EQ(r.hits("day_end"), 28u);
}

// Uses the real hooks. Of the 61 minutes, 59 lead up to 23:59, one is the year end's and the last
// gives 00:01 on the first day of year 5.
TEST(Clock, DecemberHandsTheLastMinuteToTheYearEnd) {
  World w = demo_world();
  w.clock = at(4, 12, 28, 23, 0);
  w.hooks.advance(*w.state, w, 61);
  EXPECT_EQ(w.clock, at(5, 1, 1, 0, 1));
  EXPECT_EQ(w.state->counters.hit_count("sim_year_end"), 1u);
  EXPECT_EQ(w.state->counters.hit_count("sim_month_end"), 1u);
  EXPECT_EQ(w.state->map.year, 5);
}

// A block too short for a field is left alone and not extended. The global block stays as it was
// while the map's minute still moves to 5. The cut header still holds the first option but not the
// second, which then reads as 0.
TEST(Clock, ShortBlocksTakeNoDateOrOptions) {
  World w = demo_world();
  w.state->map.global.resize(21);
  w.state->map.header.resize(34550);
  formats::put(w.state->map.header, formats::header_field::OPTION_A, 7);
  std::vector<int> options;
  w.hooks.calendar.anim_step = [&](TrainStepView& v, std::int32_t) { options = {v.option_a, v.option_b}; };
  const auto before = w.state->map.global;
  w.clock = at(2, 1, 1, 0, 0);
  w.hooks.advance(*w.state, w, 5);
  EXPECT_EQ(w.state->map.global, before);
  EXPECT_EQ(w.state->map.minute, 5);
  EXPECT_EQ(options, (std::vector<int>{7, 0}));
}

// The walk allows one step more than there are records, so the loop gives 1, 2, 3, 1 and stops
// after four visits. Without links it ignores the chain and takes the records in stored order.
TEST(Clock, LoopingLinksStopAfterTheRecordCount) {
  formats::RecordPool pool = formats::RecordPool::empty(8, 4, 8, true);
  for (std::uint64_t id : {1, 2, 3}) pool.records.push_back({core::ByteVec(4), id});
  pool.live_count = 3;
  pool.head = 1;
  pool.next[1] = 2;
  pool.next[2] = 3;
  pool.next[3] = 1;  // a loop
  int visits = 0;
  pool_walk(pool, [&](std::int32_t) { ++visits; });
  EXPECT_EQ(visits, 4);
  pool.linked = false;
  std::vector<std::int32_t> ids;
  pool_walk(pool, [&](std::int32_t id) { ids.push_back(id); });
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
}

// The reader accepts one-sided links (a walk that skips a record); freeing a
// train then leaves its slot on the walk, and the pass steps records only.
TEST(Clock, APassSkipsAFreeSlotLeftOnTheWalk) {
  World w = demo_world();
  formats::RecordPool& trains = w.state->map.pool(PoolKind::Train);
  // A third train, a bare record like one just bought, behind the save's two.
  core::ByteVec bare(formats::train_record::STORED_SIZE, 0);
  formats::put(bare, formats::train_record::HELD_NEWEST, std::int16_t{-1});
  formats::put(bare, formats::train_record::HELD_OLDEST, std::int16_t{-1});
  ASSERT_TRUE(formats::pool_alloc(trains, std::move(bare)).has_value());
  // The order has to be taken before the links are bent, since afterwards the walk no longer
  // reaches the second train.
  const std::vector<std::uint64_t> ids = trains.order();
  ASSERT_GE(ids.size(), 3u);
  trains.next[ids[0]] = static_cast<std::uint16_t>(ids[2]);  // the walk skips ids[1]
  trains.free(ids[2]);  // unlinks through ids[1]: ids[0] still leads to it
  w.state->counters = {};
  w.clock = at(1, 2, 3, 10, 0);
  w.hooks.advance(*w.state, w, 30);
  // Two trains drop out: ids[1] because the walk passes it by, and ids[2] because its slot is
  // free. With three trains, one step is left.
  EXPECT_EQ(w.state->counters.hit_count("train_step"), ids.size() - 2);
}

// The last day of the clock's range has 128 minutes; a damaged file may start
// in it, and play may reach it.
TEST(Clock, TheClockStopsAtItsLastMinute) {
  constexpr GameClock LAST = std::numeric_limits<GameClock>::max();
  // The starts lie inside the shortened last day, in the day before it, so that a day end is
  // crossed, and on the last minute itself. Two more days would pass the type's maximum each time,
  // so the advance has to stop and not wrap.
  for (const GameClock from : {LAST - 100, LAST - 1500, LAST}) {
    World w = demo_world();
    w.clock = from;
    w.hooks.advance(*w.state, w, 2 * MINUTES_PER_DAY);
    EXPECT_EQ(w.clock, LAST) << from;
  }
}

// The year sits in the low bits, and month and day count from 1, so year 0 with both at 1 is
// minute 0. One year is 12 * 28 * 1440 = 483840 minutes.
TEST(Clock, PackedDatesRoundTrip) {
  EXPECT_EQ(packed_date_to_minutes(std::uint64_t{1} << 16 | std::uint64_t{1} << 24), 0);
  EXPECT_EQ(packed_date_to_minutes(1 | std::uint64_t{1} << 16 | std::uint64_t{1} << 24), 483840);
  for (GameClock t : {0, 1439, at(1, 1, 1, 0, 0), at(1800, 12, 28, 23, 59), at(2000, 7, 14, 13, 37)})
    EXPECT_EQ(packed_date_to_minutes(game_date_of(t)), t);
}

}  // namespace
}  // namespace kelvo::sim
