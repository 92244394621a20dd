// The large save's running trains, each loading at its producer's station
// and delivering at its consumer's: the game as it runs at top speed over
// whole game days (station passes and monthly costs included), in game days
// per second beside the game's own pace (ten steps a second of trunc(speed
// factor 10 x 320) minutes); the train step alone, one view per pass over
// every train in pool order; and the cost of a train step as the number of
// running trains on the same map grows from 50 to 400, which a simulation
// linear in trains keeps flat.
#include "sim_tables.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <map>

namespace {

using kelvo::formats::PoolKind;
using kelvo::sim::MINUTES_PER_DAY;
using kelvo::sim::World;

constexpr std::int32_t STEP = 320;
constexpr std::int32_t WARM_UP_DAYS = 4;
constexpr std::int32_t RUN_DAYS = 30;
constexpr std::int32_t COUNT_RUN_DAYS = 10;
constexpr std::uint32_t PASS_MINUTES = 60;

using kelvo::bench::tables;

std::int32_t top_speed_step() {
  return static_cast<std::int32_t>(kelvo::core::trunc_sat(double(tables().speed_factors[10]) * STEP));
}

void advance_days(World& w, std::int32_t days) {
  const std::int32_t step = top_speed_step();
  for (std::int32_t done = 0; done < days * MINUTES_PER_DAY; done += step) w.advance(step);
}

// The large save with that many running lines after the warm-up, with
// every train placed and moving.
World warm_large(std::int32_t lines) {
  kelvo::mkgame::MapPlan plan = kelvo::mkgame::large_map_plan(true);
  plan.running_line_count = lines;
  World world = World::from_loaded(kelvo::mkgame::build_map(plan), tables(), 1);
  advance_days(world, WARM_UP_DAYS);
  return world;
}

const World& warmed() {
  static const World w = warm_large(kelvo::mkgame::RUNNING_LINES);
  return w;
}

std::size_t placed_trains(const World& w) {
  std::size_t n = 0;
  for (const auto& r : w.state->map.pool(PoolKind::Train).records)
    n += kelvo::formats::get(r.bytes, kelvo::formats::train_record::PLACED) != 0;
  return n;
}

std::uint32_t lots_delivered(const World& w) {
  return kelvo::formats::get(kelvo::core::Bytes(w.state->map.global),
                             kelvo::formats::global_field::LOTS_DELIVERED);
}

void BM_LargeTrainsTopSpeed(benchmark::State& st) {
  const World& start = warmed();
  std::uint32_t delivered = 0;
  for (auto _ : st) {
    st.PauseTiming();
    World w = start.clone();
    st.ResumeTiming();
    advance_days(w, RUN_DAYS);
    benchmark::DoNotOptimize(w.clock);
    delivered = lots_delivered(w) - lots_delivered(start);
  }
  st.counters["placed_trains"] = double(placed_trains(start));
  st.counters["lots_delivered"] = double(delivered);
  st.counters["game_days_per_s"] =
      benchmark::Counter(double(RUN_DAYS) * double(st.iterations()), benchmark::Counter::kIsRate);
  const double pace = 10.0 * top_speed_step() / MINUTES_PER_DAY;
  st.counters["goal_days_per_s"] = 100.0 * pace;
}
BENCHMARK(BM_LargeTrainsTopSpeed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeTrainStepPass(benchmark::State& st) {
  World w = warmed().clone();
  std::size_t trains = 0;
  for (auto _ : st) {
    const kelvo::sim::GameClock target = kelvo::core::wrap_add(w.clock, std::int32_t{PASS_MINUTES});
    kelvo::sim::TrainStepView view(*w.state, w.random, w.game_random, target);
    // The order is copied: a step may add or drop records.
    const std::vector<std::uint64_t> order = w.state->map.pool(PoolKind::Train).order_ids;
    for (std::uint64_t id : order)
      kelvo::sim::train_step(view, static_cast<std::int32_t>(id), PASS_MINUTES, 1);
    view.write_back();
    w.clock = target;
    trains = order.size();
  }
  st.counters["train_steps_per_s"] =
      benchmark::Counter(double(trains) * double(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["game_days_per_s"] = benchmark::Counter(
      double(PASS_MINUTES) / MINUTES_PER_DAY * double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LargeTrainStepPass)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TrainStepCostByCount(benchmark::State& st) {
  static std::map<std::int64_t, World> worlds;
  auto it = worlds.find(st.range(0));
  if (it == worlds.end())
    it = worlds.emplace(st.range(0), warm_large(static_cast<std::int32_t>(st.range(0)))).first;
  const World& start = it->second;
  std::uint64_t steps = 0;
  for (auto _ : st) {
    st.PauseTiming();
    World w = start.clone();
    const std::uint64_t before = w.state->counters.hit_count("train_step");
    st.ResumeTiming();
    advance_days(w, COUNT_RUN_DAYS);
    benchmark::DoNotOptimize(w.clock);
    steps += w.state->counters.hit_count("train_step") - before;
  }
  st.counters["placed_trains"] = double(placed_trains(start));
  st.counters["game_days_per_s"] =
      benchmark::Counter(double(COUNT_RUN_DAYS) * double(st.iterations()), benchmark::Counter::kIsRate);
  // Seconds per million train steps: microseconds per train step.
  st.counters["us_per_train_step"] =
      benchmark::Counter(double(steps) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Processor time: the machines are shared, and the step is single-threaded.
BENCHMARK(BM_TrainStepCostByCount)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
