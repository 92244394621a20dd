// The computer companies on the large save and on a new game of the large
// map: a game year with them against the same year with every computer
// player out of play, and their line builder's dry runs between towns
// against the breadth-first walk between the town centres (a dry run holds
// two site choices, the reservations and one new-track search), and the
// stop choice's searches along existing track against the same walk; the
// August and December month ends of the large save against the same month
// ends without the computer players, and the station site choice at every
// town of the large map against a 30-tile new-track search.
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
#include "vesk-sim/ai/site.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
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

// Land without a building, track or station mark on it.
bool open_ground(const World& w, std::int32_t x, std::int32_t y) {
  const auto& m = w.state->map;
  const kelvo::core::Bytes t = m.tile(static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x));
  return land(w, x, y) &&
         (t[kelvo::formats::tile_field::FLAGS.offset] & kelvo::formats::tile_field::FLAG_HAS_MARKED) == 0 &&
         kelvo::formats::get(t, kelvo::formats::tile_field::TRACK) == 0;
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

// The step of the year that ends month `month` (0-based): a world one step
// before it, from the large save.
World before_month_end(std::int32_t month) {
  World w = World::from_loaded(large_save(), tables(), 1);
  for (;;) {
    const std::int32_t now = w.clock / MINUTES_PER_MONTH;
    if ((w.clock + STEP) / MINUTES_PER_MONTH != now && now % 12 == month) return w;
    w.update(STEP);
  }
}

// Arg 0: 7 (August) or 11 (December); arg 1: with the computer players (1)
// or with their live and active flags cleared (0). The world stands one step
// before the month end; the step that runs it is timed, CPU time.
void BM_LargeMonthEndComputers(benchmark::State& st) {
  static const World august = before_month_end(7), december = before_month_end(11);
  World start = (st.range(0) == 7 ? august : december).clone();
  if (st.range(1) == 0) without_computers(start.state->map);
  double spent = 0;
  for (auto _ : st) {
    st.PauseTiming();
    World w = start.clone();
    st.ResumeTiming();
    const double before = kelvo::bench::cpu_seconds();
    w.update(STEP);
    spent += kelvo::bench::cpu_seconds() - before;
    benchmark::DoNotOptimize(w.clock);
  }
  st.counters["cpu_ms"] = spent * 1e3 / static_cast<double>(st.iterations());
}
BENCHMARK(BM_LargeMonthEndComputers)
    ->Args({7, 0})
    ->Args({7, 1})
    ->Args({11, 0})
    ->Args({11, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// The station site choice at every kind-0 town of the large map, in four
// line directions, against a 30-tile new-track search over open ground;
// the ratio is per site choice.
void BM_AiChooseSite(benchmark::State& st) {
  static const kelvo::formats::Map scenario = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan());
  static World w =
      World::from_scenario(scenario, kelvo::sim::new_game_options(scenario, {}, false, 1), tables(), 1);
  const auto& m = w.state->map;
  std::vector<std::int32_t> towns;
  for (const auto& p : m.pool(PoolKind::Place).records)
    if (kelvo::formats::get(kelvo::core::Bytes(p.bytes), pl::KIND) == 0)
      towns.push_back(static_cast<std::int32_t>(p.id));
  // Open ground: the first row from the middle down with 31 open cells in a row.
  std::optional<std::pair<std::int32_t, std::int32_t>> from;
  for (std::int32_t y = static_cast<std::int32_t>(m.height) / 2;
       !from && y < static_cast<std::int32_t>(m.height); ++y)
    for (std::int32_t x = 10, run = 0; !from && x < static_cast<std::int32_t>(m.width) - 10; ++x) {
      run = open_ground(w, x, y) ? run + 1 : 0;
      if (run == 31) from = {x - 30, y};
    }
  if (!from || towns.empty()) {
    st.SkipWithError("no open ground or no town");
    return;
  }
  const auto [fx, fy] = *from;
  const kelvo::bench::Baseline baseline = kelvo::bench::time_baseline([&] {
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    const auto r = kelvo::sim::path_search(
        run.ctx(), {.from_x = fx, .from_y = fy, .to_x = fx + 30, .to_y = fy, .new_track = 1, .want_path = 1});
    return std::pair{r.path.size(), r.found != 0};
  });
  const auto company = static_cast<std::int32_t>(m.pool(PoolKind::Company).records.back().id);
  std::size_t found = 0, choices = 0;
  const double start = kelvo::bench::cpu_seconds();
  for (auto _ : st) {
    found = 0;
    choices = 0;
    kelvo::sim::OpRun run(*w.state, w.clock, w.random, w.game_random);
    for (const std::int32_t town : towns) {
      const auto [lo, hi] = kelvo::sim::ai_station_styles(run.ctx(), town);
      for (const std::uint8_t direction : {0, 2, 4, 6}) {
        found += kelvo::sim::ai_choose_site(run.ctx(), town, company, direction, lo, hi).found ? 1 : 0;
        ++choices;
      }
    }
  }
  const double per_choice = (kelvo::bench::cpu_seconds() - start) /
                            static_cast<double>(st.iterations() * std::max<std::size_t>(choices, 1));
  st.counters["baseline_path_cells"] = static_cast<double>(baseline.work);
  st.counters["choices"] = static_cast<double>(choices);
  st.counters["found"] = static_cast<double>(found);
  if (!baseline.complete) {
    const std::string why = "the 30-tile search from (" + std::to_string(fx) + ", " + std::to_string(fy) +
                            ") found no route: no ratio";
    st.SkipWithError(why.c_str());
    return;
  }
  st.counters["x_search"] = per_choice / baseline.seconds;
}
BENCHMARK(BM_AiChooseSite)->Unit(benchmark::kMillisecond);

}  // namespace
