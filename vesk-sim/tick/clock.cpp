#include "vesk-sim/tick/clock.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <limits>

namespace kelvo::sim {

namespace {

constexpr std::string_view CLOCK = "minute clock and calendar steps";
constexpr std::int32_t LAST_MINUTE_OF_DAY = MINUTES_PER_DAY - 1;

bool same_day(const GameDate& a, const GameDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

// One linear pass: the clock moves to the target first, so every step sees
// the time at the end of the pass; then the objects and the trains step.
void linear_pass(SimState& state, World& world, GameClock target, std::uint32_t minutes) {
  count_op(state.counters, "linear_pass");
  world.clock = target;
  write_date(state.map, target);
  const CalendarServices& calendar = world.hooks.calendar;
  TrainStepView view(state, world.random, world.game_random, target);
  view.keep_speed_factors();
  // Every object and train bumps its counter: each is found once a pass,
  // when first bumped, so that a pass without any adds no entry.
  std::uint64_t* anim_steps = nullptr;
  std::uint64_t* train_steps = nullptr;
  const auto bump = [&](std::uint64_t*& count, std::string_view name) {
    if (count == nullptr) count = &state.counters.hit_entry(name);
    ++*count;
  };
  pool_walk(state.map.pool(PoolKind::Anim), [&](std::int32_t id) {
    calendar.anim_step(view, id);
    bump(anim_steps, "anim_object_step");
  });
  pool_walk(state.map.pool(PoolKind::Train), [&](std::int32_t id) {
    calendar.train_step(view, id, minutes, 1);
    bump(train_steps, "train_step");
  });
  view.write_back();
}

}  // namespace

std::int32_t pool_first_id(const formats::RecordPool& pool) {
  if (pool.live_count == 0) return 0;
  if (pool.linked) return pool.head;
  for (const auto& r : pool.records)
    if (r.id != 0) return static_cast<std::int32_t>(r.id);
  return 0;
}

std::int32_t pool_next_id(const formats::RecordPool& pool, std::int32_t id) {
  if (pool.linked) {
    const auto k = static_cast<std::size_t>(id);
    return id >= 0 && k < pool.next.size() ? pool.next[k] : 0;
  }
  if (id < 0) return 0;
  const formats::PoolRecord* r = pool.records.next_after(static_cast<std::uint64_t>(id));
  return r ? static_cast<std::int32_t>(r->id) : 0;
}

void sim_advance(SimState& state, World& world, std::int32_t minutes) {
  count_op(state.counters, "sim_advance");
  // The clock stops at its last minute: a target past it would wrap round to
  // a date before the clock, whose day end never comes.
  const std::int64_t room = std::int64_t{std::numeric_limits<GameClock>::max()} - world.clock;
  if (minutes > room) minutes = static_cast<std::int32_t>(room);
  if (minutes <= 0) return;
  std::int64_t n = minutes;
  GameClock target = core::wrap_add(world.clock, minutes);
  if (!same_day(GameDate::of(target), GameDate::of(world.clock))) {
    const GameDate now = GameDate::of(world.clock);
    const std::int32_t m = now.hour * 60 + now.minute;
    sim_advance(state, world, LAST_MINUTE_OF_DAY - m);
    day_end(state, world);
    n += m - MINUTES_PER_DAY;
    const GameDate goal = GameDate::of(target);
    while (!same_day(GameDate::of(world.clock), goal)) {
      sim_advance(state, world, LAST_MINUTE_OF_DAY);
      day_end(state, world);
      n -= MINUTES_PER_DAY;
    }
    target = core::wrap_add(world.clock, static_cast<std::int32_t>(n));
  }
  linear_pass(state, world, target, static_cast<std::uint32_t>(n));
}

void day_end(SimState& state, World& world) {
  count_op(state.counters, "day_end");
  const std::int32_t day =
      core::mod(core::mod(world.clock, MINUTES_PER_YEAR), MINUTES_PER_MONTH) / MINUTES_PER_DAY + 1;
  const CalendarServices& calendar = world.hooks.calendar;
  if (day % 7 == 0) calendar.week_end(state, world);
  if (day == 28) {
    calendar.month_end(state, world);
    return;
  }
  world.clock = core::wrap_add(world.clock, 1);
  write_date(state.map, world.clock);
}

}  // namespace kelvo::sim
