// One game year of the large save through World::update in steps of 320
// minutes, in game days per second, beside the game's own pace at top speed
// (ten steps a second of trunc(speed factor 10 x 320) minutes), with the
// trains it steps at the start and at the end of the year.
#include "sim_tables.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

namespace {

using kelvo::sim::MINUTES_PER_DAY;
using kelvo::sim::MINUTES_PER_YEAR;

constexpr std::int32_t STEP = 320;

using kelvo::bench::tables;

const kelvo::formats::Map& large_save() {
  static const kelvo::formats::Map m = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true));
  return m;
}

void BM_LargeYear(benchmark::State& st) {
  const kelvo::sim::World start = kelvo::sim::World::from_loaded(large_save(), tables(), 1);
  std::size_t trains_at_end = 0;
  for (auto _ : st) {
    st.PauseTiming();
    kelvo::sim::World w = start.clone();
    st.ResumeTiming();
    for (std::int32_t done = 0; done < MINUTES_PER_YEAR; done += STEP) w.update(STEP);
    benchmark::DoNotOptimize(w.clock);
    trains_at_end = w.state->map.pool(kelvo::formats::PoolKind::Train).records.size();
  }
  // The computer companies buy trains during the year: the step covers both counts.
  st.counters["trains_at_start"] =
      double(start.state->map.pool(kelvo::formats::PoolKind::Train).records.size());
  st.counters["trains_at_end"] = double(trains_at_end);
  const double days = double(MINUTES_PER_YEAR) / MINUTES_PER_DAY;
  st.counters["game_days_per_s"] =
      benchmark::Counter(days * double(st.iterations()), benchmark::Counter::kIsRate);
  const double top = 10.0 * double(kelvo::core::trunc_sat(double(tables().speed_factors[10]) * STEP));
  st.counters["top_speed_days_per_s"] = top / MINUTES_PER_DAY;
}
BENCHMARK(BM_LargeYear)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
