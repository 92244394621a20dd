// Converting and rebuilding a large 9020 save, beside one terrain pass over
// the same map: both steps hold one terrain pass over every tile.
#include "sim_tables.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/convert/convert.hpp"
#include "vesk-sim/convert/rebuild.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

namespace {

using kelvo::formats::Map;

using kelvo::bench::tables;

// Times the load path of an old-version save, from conversion through world creation to the
// rebuild, and separately a full terrain rebuild as the yardstick. Both read one map, built on
// first use and never changed, so their times can be compared.
const Map& large_old() {
  static const Map m = [] {
    kelvo::mkgame::MapPlan plan = kelvo::mkgame::large_map_plan(true);
    plan.version = kelvo::formats::MAP_VERSION_9020;
    return kelvo::mkgame::build_map(plan);
  }();
  return m;
}

void BM_ConvertAndRebuild(benchmark::State& st) {
  for (auto _ : st) {
    // Reset in each pass, so every conversion starts from the same seed; the variable then carries
    // on into World::create.
    std::uint32_t rng = 1;
    Map m = kelvo::sim::convert_map(large_old(), rng);
    kelvo::sim::World w = kelvo::sim::World::create(m, tables(), rng, 1);
    w.state->counters = {};
    kelvo::sim::rebuild_after_load(*w.state, w, kelvo::formats::MAP_VERSION_9020);
    benchmark::DoNotOptimize(w.state->map.tiles.data());
  }
}
BENCHMARK(BM_ConvertAndRebuild)->Unit(benchmark::kMillisecond);

void BM_TerrainRebuildAll(benchmark::State& st) {
  const Map& m = large_old();
  for (auto _ : st) {
    // A fresh grid per pass, because rebuild_all works in place; its set-up is therefore part of
    // the time.
    kelvo::formats::TerrainGrid g = kelvo::formats::ground_grid_new(m.width, m.height, m);
    std::uint32_t rng = 1;
    g.rebuild_all(rng);
    benchmark::DoNotOptimize(g.cells().data());
  }
}
BENCHMARK(BM_TerrainRebuildAll)->Unit(benchmark::kMillisecond);

}  // namespace
