// The computer companies on the large save: a game year with them against
// the same year with every computer player out of play, and their line
// builder's dry runs between towns against the breadth-first walk between
// the town centres (a dry run holds two site choices, the reservations and
// one new-track search).
#include "baseline.hpp"
#include "grid_bfs.hpp"
#include "sim_tables.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/ai/build.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <utility>

namespace {

using kelvo::bench::tables;
using kelvo::formats::PoolKind;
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

// The large save with its computer players out of play: neither persons nor
// companies take turns.
kelvo::formats::Map without_computers() {
  kelvo::formats::Map m = large_save();
  for (auto& p : m.pool(PoolKind::Person).records)
    if (kelvo::formats::get(kelvo::core::Bytes(p.bytes), per::HUMAN) == 0)
      kelvo::formats::put(p.bytes, per::PRESENT, 0u);
  for (auto& c : m.pool(PoolKind::Company).records) {
    const std::int32_t chairman = kelvo::formats::get(kelvo::core::Bytes(c.bytes), co::CHAIRMAN);
    const auto* p = m.pool(PoolKind::Person).get(static_cast<std::uint64_t>(std::max(chairman, 0)));
    if (!p || kelvo::formats::get(kelvo::core::Bytes(p->bytes), per::HUMAN) == 0)
      kelvo::formats::put(c.bytes, co::IN_PLAY, 0);
  }
  return m;
}

// Arg 1: with the computer players; arg 0: the baseline without them.
void BM_LargeYearComputers(benchmark::State& st) {
  const World start = World::from_loaded(st.range(0) != 0 ? large_save() : without_computers(), tables(), 1);
  for (auto _ : st) {
    st.PauseTiming();
    World w = start.clone();
    st.ResumeTiming();
    for (std::int32_t done = 0; done < MINUTES_PER_YEAR; done += STEP) w.update(STEP);
    benchmark::DoNotOptimize(w.clock);
  }
}
BENCHMARK(BM_LargeYearComputers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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

}  // namespace
