// New-track route searches on the large save against a plain breadth-first
// search between the same cells over the same rectangle, which bounds what
// the route search's extra states and tests cost; the walk must reach the
// far end for the ratio to count.
#include "baseline.hpp"
#include "grid_bfs.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

using kelvo::sim::World;
namespace tile = kelvo::formats::tile_field;

World& large() {
  static World w = [] {
    auto exe = kelvo::formats::ExeImage::parse(kelvo::mkgame::make_exe(kelvo::mkgame::make_data_image()));
    auto tables = kelvo::formats::load_data_tables(exe.value()).value();
    return World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)), tables, 1);
  }();
  return w;
}

kelvo::core::Bytes tile_at(const World& w, std::int32_t x, std::int32_t y) {
  const auto& m = w.state->map;
  return m.tile(static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x));
}
bool water(const World& w, std::int32_t x, std::int32_t y) {
  return kelvo::formats::terrain_tables().word_class(kelvo::formats::get(tile_at(w, x, y), tile::KIND)) ==
         kelvo::formats::WATER_CLASS;
}
bool open(const World& w, std::int32_t x, std::int32_t y) {
  return !water(w, x, y) && (tile_at(w, x, y)[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED) == 0;
}
// The first open cell on the row from x eastwards.
std::int32_t open_from(const World& w, std::int32_t x, std::int32_t y) {
  while (!open(w, x, y)) ++x;
  return x;
}

// Breadth-first over the rectangle the route search uses.
kelvo::bench::BfsResult bfs(const World& w, std::int32_t fx, std::int32_t fy, std::int32_t tx,
                            std::int32_t ty) {
  return kelvo::bench::grid_bfs(fx, fy, tx, ty, 5 + 3,
                                [&](std::int32_t x, std::int32_t y) { return !water(w, x, y); });
}

struct Ends {
  std::int32_t fx, fy, tx, ty;
};
// The first row from the middle of the map down whose open cells `length`
// apart the breadth-first walk joins: on a row cut by water the walk stops
// early and the search it bounds has nothing to find.
Ends ends(std::int32_t length) {
  const World& w = large();
  const auto height = static_cast<std::int32_t>(w.state->map.height);
  Ends e{};
  for (std::int32_t y = height / 2; y < height - 20; ++y) {
    const std::int32_t fx = open_from(w, 20, y);
    e = {fx, y, open_from(w, fx + length, y), y};
    if (bfs(w, e.fx, e.fy, e.tx, e.ty).reached) break;
  }
  return e;
}

void BM_PathSearchNewTrack(benchmark::State& st) {
  World& w = large();
  const Ends e = ends(static_cast<std::int32_t>(st.range(0)));
  const kelvo::bench::Baseline baseline = kelvo::bench::time_baseline([&] {
    const auto r = bfs(w, e.fx, e.fy, e.tx, e.ty);
    return std::pair{r.visited, r.reached};
  });
  std::size_t cells = 0;
  int found = 0;
  kelvo::bench::run_against(st, baseline, "cells", [&] {
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    const auto r = kelvo::sim::path_search(
        run.ctx(),
        {.from_x = e.fx, .from_y = e.fy, .to_x = e.tx, .to_y = e.ty, .new_track = 1, .want_path = 1});
    cells = r.path.size();
    found = r.found;
  });
  st.counters["found"] = found;
  st.counters["path_cells"] = static_cast<double>(cells);
  st.counters["searches/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PathSearchNewTrack)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
