// Refreshing the tile marks over all of the large save, which every load and
// save with pending marks runs, beside building that map's terrain grid; and
// the whole-map re-marking an older save's rebuild runs.
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

namespace {

using kelvo::formats::Map;
using kelvo::sim::World;

// One World, built on the first call and kept for the whole run, serves all three benchmarks, so
// building the save stays outside their timed loops. The refresh and the re-marking work on that
// world's map in place, pass after pass, with no reset between iterations or benchmarks. The grid
// build takes the map by const reference and makes its own grid each time.
World& large() {
  static World w = [] {
    auto exe = kelvo::formats::ExeImage::parse(kelvo::mkgame::make_exe(kelvo::mkgame::make_data_image()));
    auto tables = kelvo::formats::load_data_tables(exe.value()).value();
    return World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)), tables, 1);
  }();
  return w;
}

// Both corners belong to the rectangle: a map 500 tiles wide gives x1 = 499.
kelvo::sim::TileRect whole(const Map& m) {
  return {0, 0, static_cast<std::int32_t>(m.width) - 1, static_cast<std::int32_t>(m.height) - 1};
}

void BM_RefreshMarksLarge(benchmark::State& st) {
  World& w = large();
  for (auto _ : st) {
    kelvo::sim::tiles_refresh_marks(w.state->counters, w.state->map, whole(w.state->map));
    benchmark::DoNotOptimize(w.state->map.tiles.data());
  }
}
BENCHMARK(BM_RefreshMarksLarge)->Unit(benchmark::kMillisecond);

void BM_TerrainGridLarge(benchmark::State& st) {
  const Map& m = large().state->map;
  for (auto _ : st) {
    kelvo::formats::TerrainGrid g = kelvo::formats::ground_grid_new(m.width, m.height, m);
    // Seeded afresh in each iteration, so every rebuild starts from the same random state.
    std::uint32_t rng = 1;
    g.rebuild_all(rng);
    benchmark::DoNotOptimize(g.cells().data());
  }
}
BENCHMARK(BM_TerrainGridLarge)->Unit(benchmark::kMillisecond);

void BM_MarkAreaLarge(benchmark::State& st) {
  World& w = large();
  for (auto _ : st) {
    // The run is built inside the timed loop, so its set-up and teardown count towards the result.
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    const auto r = whole(w.state->map);
    kelvo::sim::tiles_mark_area(run.ctx(), r.x0, r.y0, r.x1, r.y1);
    benchmark::DoNotOptimize(w.state->map.tiles.data());
  }
}
BENCHMARK(BM_MarkAreaLarge)->Unit(benchmark::kMillisecond);

}  // namespace
