// The computer companies on the large save and on a new game of the large
// map: a game year with them against the same year with every computer
// player out of play, and their line builder's dry runs between towns
// against the breadth-first walk between the town centres (a dry run holds
// two site choices, the reservations and one new-track search), and the
// stop choice's searches along existing track against the same walk.
#include "baseline.hpp"
#include "grid_bfs.hpp"
#include "sim_tables.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/ai/build.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace {

using kelvo::bench::tables;
using kelvo::formats::PoolKind;
using kelvo::sim::MINUTES_PER_MONTH;
using kelvo::sim::MINUTES_PER_YEAR;
using kelvo::sim::World;
namespace co = kelvo::formats::company_record;
namespace per = kelvo::formats::person_record;
namespace pl = kelvo::formats::place_record;

constexpr std::int32_t STEP = 320;

const kelvo::formats::Map& large_save() {
  static const kelvo::formats::Map m = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true));
  return m;
}

// Computer players out of play: neither persons nor companies take turns.
void without_computers(kelvo::formats::Map& m) {
  for (auto& p : m.pool(PoolKind::Person).records)
    if (kelvo::formats::get(kelvo::core::Bytes(p.bytes), per::HUMAN) == 0)
      kelvo::formats::put(p.bytes, per::PRESENT, 0u);
  for (auto& c : m.pool(PoolKind::Company).records) {
    const std::int32_t chairman = kelvo::formats::get(kelvo::core::Bytes(c.bytes), co::CHAIRMAN);
    const auto* p = m.pool(PoolKind::Person).get(static_cast<std::uint64_t>(std::max(chairman, 0)));
    if (!p || kelvo::formats::get(kelvo::core::Bytes(p->bytes), per::HUMAN) == 0)
      kelvo::formats::put(c.bytes, co::IN_PLAY, 0);
  }
}

// One game year in steps of 320 minutes, with the CPU time of the costliest
// step that ends a month as "costliest_month_end_ms".
void run_year(benchmark::State& st, const World& start) {
  double costliest = 0;
  for (auto _ : st) {
    st.PauseTiming();
    World w = start.clone();
    st.ResumeTiming();
    for (std::int32_t done = 0; done < MINUTES_PER_YEAR; done += STEP) {
      const std::int32_t month = w.clock / MINUTES_PER_MONTH;
      const double before = kelvo::bench::cpu_seconds();
      w.update(STEP);
      if (w.clock / MINUTES_PER_MONTH != month)
        costliest = std::max(costliest, kelvo::bench::cpu_seconds() - before);
    }
    benchmark::DoNotOptimize(w.clock);
  }
  st.counters["costliest_month_end_ms"] = costliest * 1e3;
}

// Arg 1: with the computer players; arg 0: the baseline without them.
void BM_LargeYearComputers(benchmark::State& st) {
  kelvo::formats::Map m = large_save();
  if (st.range(0) == 0) without_computers(m);
  run_year(st, World::from_loaded(m, tables(), 1));
}
BENCHMARK(BM_LargeYearComputers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A new game's first year on the large map, whose computer players build
// their first lines in it; the baseline clears them after the set-up.
void BM_LargeNewGameYearComputers(benchmark::State& st) {
  const kelvo::formats::Map scenario = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan());
  World start =
      World::from_scenario(scenario, kelvo::sim::new_game_options(scenario, {}, false, 1), tables(), 1);
  if (st.range(0) == 0) without_computers(start.state->map);
  run_year(st, start);
}
BENCHMARK(BM_LargeNewGameYearComputers)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

World& large() {
  static World w = World::from_loaded(large_save(), tables(), 1);
  return w;
}

struct Pair {
  std::int32_t a = 0, b = 0;
  std::int32_t ax = 0, ay = 0, bx = 0, by = 0;
};

// The first two towns whose centres lie about `length` tiles apart.
std::optional<Pair> towns(std::int32_t length) {
  const kelvo::formats::Map& m = large().state->map;
  std::vector<Pair> found;
  for (const auto& p : m.pool(PoolKind::Place).records)
    for (const auto& q : m.pool(PoolKind::Place).records) {
      if (p.id >= q.id) continue;
      const kelvo::core::Bytes a = p.bytes, b = q.bytes;
      const Pair e{static_cast<std::int32_t>(p.id),    static_cast<std::int32_t>(q.id),
                   kelvo::formats::get(a, pl::COLUMN), kelvo::formats::get(a, pl::ROW),
                   kelvo::formats::get(b, pl::COLUMN), kelvo::formats::get(b, pl::ROW)};
      const double d = std::hypot(e.bx - e.ax, e.by - e.ay);
      if (std::abs(d - length) <= 5) return e;
    }
  return std::nullopt;
}

bool land(const World& w, std::int32_t x, std::int32_t y) {
  const auto& m = w.state->map;
  return kelvo::formats::terrain_tables().word_class(
             kelvo::formats::get(m.tile(static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x)),
                                 kelvo::formats::tile_field::KIND)) != kelvo::formats::WATER_CLASS;
}

void BM_AiBuildLineDryRun(benchmark::State& st) {
  World& w = large();
  const std::optional<Pair> p = towns(static_cast<std::int32_t>(st.range(0)));
  if (!p) {
    st.SkipWithError("no towns that far apart");
    return;
  }
  const kelvo::bench::Baseline baseline = kelvo::bench::time_baseline([&] {
    const auto r = kelvo::bench::grid_bfs(p->ax, p->ay, p->bx, p->by, 8,
                                          [&](std::int32_t x, std::int32_t y) { return land(w, x, y); });
    return std::pair{r.visited, r.reached};
  });
  const auto company = static_cast<std::int32_t>(w.state->map.pool(PoolKind::Company).records.back().id);
  std::int32_t cost = 0;
  bool built = false;
  kelvo::bench::run_against(st, baseline, "cells", [&] {
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    run.ctx().acting_company = company;
    built = kelvo::sim::ai_build_line(run.ctx(), p->a, p->b, 1, &cost);
  });
  st.counters["found"] = built ? 1 : 0;
  st.counters["cost"] = cost;
}
BENCHMARK(BM_AiBuildLineDryRun)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMillisecond);

// The existing-track search the stop choice runs between two stations of
// the large save's long line, `length` tiles apart, against the walk over
// the land between them.
void BM_AiExistingTrackSearch(benchmark::State& st) {
  namespace st_rec = kelvo::formats::station_record;
  World& w = large();
  const auto& m = w.state->map;
  const auto owner = static_cast<std::int32_t>(m.pool(PoolKind::Company).records[1].id);
  std::vector<std::pair<std::int32_t, std::int32_t>> stations;
  for (const auto& s : m.pool(PoolKind::Station).records) {
    const kelvo::core::Bytes b = s.bytes;
    if (kelvo::formats::get(b, st_rec::COMPANY) == owner)
      stations.emplace_back(static_cast<std::int32_t>(kelvo::formats::get(b, st_rec::COLUMN)),
                            static_cast<std::int32_t>(kelvo::formats::get(b, st_rec::ROW)));
  }
  const auto length = static_cast<std::int32_t>(st.range(0));
  std::optional<std::pair<std::pair<std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>>> ends;
  for (const auto& a : stations)
    for (const auto& b : stations)
      if (!ends && a.second == b.second && b.first - a.first == length) ends = {a, b};
  if (!ends) {
    st.SkipWithError("no stations of the long line that far apart");
    return;
  }
  const auto [ax, ay] = ends->first;
  const auto [bx, by] = ends->second;
  const kelvo::bench::Baseline baseline = kelvo::bench::time_baseline([&] {
    const auto r = kelvo::bench::grid_bfs(ax, ay, bx, by, 8,
                                          [&](std::int32_t x, std::int32_t y) { return land(w, x, y); });
    return std::pair{r.visited, r.reached};
  });
  int found = 0;
  kelvo::bench::run_against(st, baseline, "cells", [&] {
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    found = kelvo::sim::path_search(run.ctx(), {.from_x = ax, .from_y = ay, .to_x = bx, .to_y = by}).found;
  });
  st.counters["found"] = found;
}
BENCHMARK(BM_AiExistingTrackSearch)->Arg(24)->Arg(42)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
