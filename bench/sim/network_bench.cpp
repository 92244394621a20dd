// Station networks on the large save: a straight company line with 20 to
// 200 stations along it, where each rebuild tests every later station from
// the first; and route searches that detour round water or follow a long
// existing line, against a breadth-first search over the same cells.
#include "baseline.hpp"
#include "grid_bfs.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <utility>

namespace {

using kelvo::sim::World;
namespace tile = kelvo::formats::tile_field;
namespace fm = kelvo::formats;
using fm::PoolKind;

constexpr std::int32_t ROW = 40;
constexpr std::int32_t FIRST = 10;
constexpr std::int32_t LINE = 220;
constexpr int GRASS = 3;

kelvo::MutBytes tile_at(World& w, std::int32_t x, std::int32_t y) {
  auto& m = w.state->map;
  return m.tile(static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x));
}

void set_class(World& w, std::int32_t x, std::int32_t y, int cls) {
  kelvo::MutBytes t = tile_at(w, x, y);
  for (std::size_t i = 0; i < tile::SIZE; ++i) t[i] = 0;
  fm::put(t, tile::KIND, static_cast<std::uint16_t>(fm::terrain_variant(cls, x, y).first << 6));
}

World large_save() {
  auto exe = fm::ExeImage::parse(kelvo::mkgame::make_exe(kelvo::mkgame::make_data_image()));
  auto tables = fm::load_data_tables(exe.value()).value();
  return World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)), tables, 1);
}

// The large save with open grass from row ROW - 30 to ROW + 30, a straight
// line of track along ROW and the Station pool emptied.
World prepared() {
  World w = large_save();
  for (std::int32_t y = ROW - 30; y <= ROW + 30; ++y)
    for (std::int32_t x = 0; x < FIRST + LINE + 10; ++x) set_class(w, x, y, GRASS);
  for (std::uint64_t id : w.state->map.pool(PoolKind::Station).order())
    w.state->map.pool(PoolKind::Station).free(id);
  for (std::int32_t x = FIRST; x < FIRST + LINE; ++x) {
    kelvo::ByteVec rec(fm::track_record::STORED_SIZE, 0);
    fm::put(rec, fm::track_record::CONNECTION,
            static_cast<std::uint8_t>((x + 1 < FIRST + LINE ? 0x04 : 0) | (x > FIRST ? 0x40 : 0)));
    const auto id = fm::pool_alloc(w.state->map.pool(PoolKind::Track), std::move(rec)).value();
    fm::put(tile_at(w, x, ROW), tile::TRACK, static_cast<std::uint16_t>(id));
    tile_at(w, x, ROW)[tile::FLAGS.offset] |= tile::FLAG_HAS_TRACK;
  }
  return w;
}

World& base() {
  static World w = prepared();
  return w;
}

void BM_StationNetworksRebuild(benchmark::State& st) {
  const auto n = static_cast<std::int32_t>(st.range(0));
  World w = base();
  for (std::int32_t i = 0; i < n; ++i) {
    kelvo::ByteVec rec(fm::station_record::STORED_SIZE, 0);
    fm::put(rec, fm::station_record::COLUMN, static_cast<std::uint32_t>(FIRST + i * (LINE - 1) / (n - 1)));
    fm::put(rec, fm::station_record::ROW, static_cast<std::uint32_t>(ROW));
    (void)fm::pool_alloc(w.state->map.pool(PoolKind::Station), std::move(rec));
  }
  for (auto _ : st) {
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    kelvo::sim::station_networks_rebuild(run.ctx());
  }
  // One network: the first station searches to each of the others.
  const double searches = n - 1;
  st.counters["searches"] = searches;
  st.counters["us/search"] = benchmark::Counter(searches * static_cast<double>(st.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StationNetworksRebuild)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The large save as it stands, its long line and its many short lines each a
// network of its own: what every station placed there waits for.
void BM_StationNetworksRebuildLargeSave(benchmark::State& st) {
  World w = large_save();
  for (auto _ : st) {
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    kelvo::sim::station_networks_rebuild(run.ctx());
  }
  st.counters["stations"] = static_cast<double>(w.state->map.pool(PoolKind::Station).records.size());
}
BENCHMARK(BM_StationNetworksRebuildLargeSave)->Unit(benchmark::kMillisecond);

bool passable(World& w, std::int32_t x, std::int32_t y, bool along_track) {
  const kelvo::Bytes t = tile_at(w, x, y);
  if (along_track) return fm::get(t, tile::TRACK) != 0;
  return fm::terrain_tables().word_class(fm::get(t, tile::KIND)) != fm::WATER_CLASS;
}

kelvo::bench::BfsResult bfs(World& w, std::int32_t fx, std::int32_t fy, std::int32_t tx, std::int32_t ty,
                            bool along_track) {
  return kelvo::bench::grid_bfs(
      fx, fy, tx, ty, 8, [&](std::int32_t x, std::int32_t y) { return passable(w, x, y, along_track); });
}

// Case 0: new track round a water wall across the way, open at its south
// end inside the searched rectangle (8 rows either side of the ends' row);
// case 1: along the long line's existing track.
World& detour_world() {
  static World w = [] {
    World d = base();
    for (std::int32_t y = ROW - 25; y <= ROW - 5; ++y) set_class(d, FIRST + 60, y, fm::WATER_CLASS);
    return d;
  }();
  return w;
}

struct Case {
  World* world;
  kelvo::sim::RouteRequest request;
  bool along_track;
};
Case bench_case(std::int64_t k) {
  if (k == 0)
    return {&detour_world(),
            {.from_x = FIRST + 10,
             .from_y = ROW - 10,
             .to_x = FIRST + 110,
             .to_y = ROW - 10,
             .new_track = 1,
             .want_path = 1},
            false};
  return {
      &base(), {.from_x = FIRST, .from_y = ROW, .to_x = FIRST + LINE - 1, .to_y = ROW, .want_path = 1}, true};
}

void BM_PathSearchCase(benchmark::State& st) {
  Case c = bench_case(st.range(0));
  World& w = *c.world;
  const kelvo::sim::RouteRequest& q = c.request;
  const kelvo::bench::Baseline baseline = kelvo::bench::time_baseline([&] {
    const auto r = bfs(w, q.from_x, q.from_y, q.to_x, q.to_y, c.along_track);
    return std::pair{r.visited, r.reached};
  });
  std::size_t cells = 0;
  int found = 0;
  kelvo::bench::run_against(st, baseline, "cells", [&] {
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    const auto r = kelvo::sim::path_search(run.ctx(), q);
    cells = r.path.size();
    found = r.found;
  });
  st.counters["found"] = found;
  st.counters["path_cells"] = static_cast<double>(cells);
  st.counters["searches/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PathSearchCase)->ArgName("detour0_line1")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
