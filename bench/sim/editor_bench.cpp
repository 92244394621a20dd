// The map editor's heaviest operations on the large scenario map, each beside
// the terrain grid build of the same map (ground_grid_new and rebuild_all):
// a whole-map fill, a 512 × 512 heightmap import, a new 500 × 500 map with
// its preview, 100 strokes of the largest brushes, and one river click that
// turns a winding river of 300 tiles.
#include "sim_tables.hpp"
#include "tools/make-game/maps.hpp"
#include "tools/make-game/pcx_writer.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

namespace {

using kelvo::formats::Map;
using kelvo::sim::World;

const Map& large_map() {
  static const Map m = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan());
  return m;
}
World large_world() {
  return World::create(large_map(), kelvo::bench::tables(), 1, 1);
}

void BM_EditorGridBuild(benchmark::State& st) {
  const Map& m = large_map();
  std::size_t cells = 0;
  for (auto _ : st) {
    kelvo::formats::TerrainGrid g = kelvo::formats::ground_grid_new(m.width, m.height, m);
    std::uint32_t rng = 0x5645534B;
    g.rebuild_all(rng);
    cells = g.cells().size();
    benchmark::DoNotOptimize(g.cells().data());
  }
  st.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_EditorGridBuild)->Unit(benchmark::kMillisecond);

void BM_EditorFillWholeMap(benchmark::State& st) {
  World w = large_world();
  std::uint8_t kind = 3;
  for (auto _ : st) {
    // Every tile of the clicked kind, then back: each fill repaints much of the map.
    w.editor_fill(10, 10, kind, kelvo::sim::FillMatch::Match, false);
    kind = kind == 3 ? 5 : 3;
  }
}
BENCHMARK(BM_EditorFillWholeMap)->Unit(benchmark::kMillisecond);

void BM_EditorImportHeightmap(benchmark::State& st) {
  World w = large_world();
  kelvo::core::ByteVec greys(512 * 512);
  for (std::size_t i = 0; i < greys.size(); ++i)
    greys[i] = static_cast<std::uint8_t>((i % 512 + i / 512) / 4);
  const auto image = kelvo::sim::pcx_decode(
      kelvo::mkgame::pcx_encode_indexed(512, 512, greys, kelvo::mkgame::grey_palette()));
  for (auto _ : st) w.editor_apply_heightmap(*image, 100);
}
BENCHMARK(BM_EditorImportHeightmap)->Unit(benchmark::kMillisecond);

void BM_EditorNewMap(benchmark::State& st) {
  const std::string name = "New map";
  for (auto _ : st) {
    Map m = kelvo::sim::editor_new_map_from_template(
        large_map(), 500, 500, 5, {reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
    benchmark::DoNotOptimize(m.tiles.data());
  }
}
BENCHMARK(BM_EditorNewMap)->Unit(benchmark::kMillisecond);

void BM_EditorBrushStrokes(benchmark::State& st) {
  World w = large_world();
  for (auto _ : st)
    for (int i = 0; i < 100; ++i) {
      const std::int32_t x = 30 + (i * 37) % 450, y = 30 + (i * 53) % 450;
      switch (i % 3) {
        case 0:
          w.editor_height_brush(kelvo::sim::HeightBrushMode::Smooth, x, y, 20, 45);
          break;
        case 1:
          w.editor_paint_terrain(x, y, 20, static_cast<std::uint8_t>(3 + i % 4));
          break;
        default:
          w.editor_trees(x, y, 20, 9, 1);
          break;
      }
    }
}
BENCHMARK(BM_EditorBrushStrokes)->Unit(benchmark::kMillisecond);

void BM_EditorRiverClick(benchmark::State& st) {
  World w = large_world();
  // A river winding over 300 tiles: runs of 20 east, then 5 south.
  std::int32_t x = 40, y = 40, laid = 0;
  for (int leg = 0; laid < 299; ++leg)
    for (int k = 0; k < (leg % 2 == 0 ? 20 : 5) && laid < 299; ++k, ++laid) {
      w.editor_river(x, y, true);
      leg % 2 == 0 ? (leg % 4 == 0 ? ++x : --x) : ++y;
    }
  for (auto _ : st) w.editor_river(x, y, true);  // turns the end, and the whole river follows
}
BENCHMARK(BM_EditorRiverClick)->Unit(benchmark::kMillisecond);

}  // namespace
