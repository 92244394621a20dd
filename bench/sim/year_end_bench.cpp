// The year end of the large save at the last minute of December, against
// its budget of a tenth of one simulation step's 100 ms slot.
#include "sim_tables.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-sim/tick/year_end.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

namespace {

using kelvo::bench::tables;

void BM_LargeYearEnd(benchmark::State& st) {
  const kelvo::formats::Map save = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true));
  kelvo::sim::World start = kelvo::sim::World::from_loaded(save, tables(), 1);
  start.clock = (start.clock / kelvo::sim::MINUTES_PER_YEAR + 1) * kelvo::sim::MINUTES_PER_YEAR - 1;
  for (auto _ : st) {
    st.PauseTiming();
    kelvo::sim::World w = start.clone();
    st.ResumeTiming();
    kelvo::sim::sim_year_end(*w.state, w);
    benchmark::DoNotOptimize(w.clock);
  }
}
BENCHMARK(BM_LargeYearEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
