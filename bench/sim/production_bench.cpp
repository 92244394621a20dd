// One week's industry production over every industry of the large save
// (recount and production tick on a copy of each record, written back),
// beside a plain loop that copies each Industry record, walks its lot list
// and writes it back; and the first week of a copy whose slot clocks are all
// 0, whose slots catch up from minute 0.
#include "sim_tables.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-sim/economy/industry.hpp"
#include "vesk-sim/tick/week_end.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

namespace {

using kelvo::formats::PoolKind;
using kelvo::sim::World;
namespace ind = kelvo::formats::industry_record;
namespace lot = kelvo::formats::lot_record;

using kelvo::bench::tables;

// Times a week of production on throwaway copies of the Industry and Lot pools, taken from one
// const world built on first use. Each iteration copies the pools with the clock stopped, then
// runs the week, so every pass starts from the same records. The two production benchmarks differ
// only in whether the slot clocks are zeroed first; the reference loop does the same copying and
// writing back without the production rules.
const World& large() {
  static const World w =
      World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)), tables(), 1);
  return w;
}

kelvo::sim::ProductionContext context(const World& w) {
  kelvo::sim::ProductionContext ctx;
  ctx.type_rows = w.state->industry_types;
  ctx.figures = kelvo::sim::week_territory_table(*w.state);
  ctx.now = w.clock;
  // Whole years only, as the integer division drops the minutes of the current year.
  ctx.year = static_cast<std::uint16_t>(w.clock / kelvo::sim::MINUTES_PER_YEAR);
  ctx.economy_factor = 1.0f;
  return ctx;
}

struct Pools {
  kelvo::formats::RecordPool industries;
  kelvo::formats::RecordPool lots;
};

// Copies both pools by value, so neither the zeroed clocks nor the lots a week adds reach the
// shared world.
Pools pools_of(const World& w, bool clocks_at_zero) {
  Pools p{w.state->map.pool(PoolKind::Industry), w.state->map.pool(PoolKind::Lot)};
  if (clocks_at_zero)
    for (auto& r : p.industries.records)
      for (std::size_t h = 0; h < ind::PRODUCTION_CLOCKS.count; ++h)
        kelvo::formats::put(r.bytes, ind::PRODUCTION_CLOCKS.at(h), std::uint32_t{0});
  return p;
}

std::size_t week(Pools& p, const kelvo::sim::ProductionContext& ctx, kelvo::sim::OpCounters& hits) {
  std::size_t made = 0;
  for (auto& r : p.industries.records) {
    // Records of type 0 are passed over without being copied or ticked.
    if (kelvo::formats::get(kelvo::core::Bytes(r.bytes), ind::INDUSTRY_TYPE) == 0) continue;
    kelvo::core::ByteVec copy = r.bytes.vec();
    // The recount comes first and works on the same copy, so the tick sees the piles it leaves.
    kelvo::sim::industry_recount_piles(copy, p.lots, ctx);
    made += kelvo::sim::industry_production_tick(copy, p.lots, ctx, hits).size();
    // Moving hands the copy's buffer over, which spares a second copy of the bytes.
    r.bytes = std::move(copy);
  }
  return made;
}

void run_week(benchmark::State& state, bool clocks_at_zero) {
  const World& w = large();
  const kelvo::sim::ProductionContext ctx = context(w);
  kelvo::sim::OpCounters hits;
  std::size_t lots_before = 0, lots_after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Pools p = pools_of(w, clocks_at_zero);
    lots_before = p.lots.records.size();
    state.ResumeTiming();
    benchmark::DoNotOptimize(week(p, ctx, hits));
    lots_after = p.lots.records.size();
  }
  state.counters["industries"] = static_cast<double>(w.state->map.pool(PoolKind::Industry).records.size());
  // The growth of the Lot pool in the last iteration, not a sum over all of them.
  state.counters["lots_made"] = static_cast<double>(lots_after - lots_before);
}

void BM_LargeWeekProduction(benchmark::State& state) {
  run_week(state, false);
}
BENCHMARK(BM_LargeWeekProduction)->Unit(benchmark::kMicrosecond);

void BM_LargeFirstWeekFromClockZero(benchmark::State& state) {
  run_week(state, true);
}
BENCHMARK(BM_LargeFirstWeekFromClockZero)->Unit(benchmark::kMillisecond);

// The reference: each record copied, its lot list walked, written back.
void BM_LargePlainIndustryLoop(benchmark::State& state) {
  const World& w = large();
  for (auto _ : state) {
    state.PauseTiming();
    Pools p = pools_of(w, false);
    state.ResumeTiming();
    std::size_t seen = 0;
    for (auto& r : p.industries.records) {
      kelvo::core::ByteVec copy = r.bytes.vec();
      std::uint16_t id = kelvo::formats::get(kelvo::core::Bytes(copy), ind::FIRST_LOT);
      // Id 0 ends the list. The bound on n stops a list that loops back on itself: with 3 lots in
      // the pool the walk takes at most 4 steps.
      for (std::size_t n = 0; id != 0 && n <= p.lots.records.size(); ++n, ++seen) {
        const auto* l = p.lots.get(id);
        // An id with no record in the pool ends this industry's walk early.
        if (!l) break;
        id = kelvo::formats::get(kelvo::core::Bytes(l->bytes), lot::NEXT);
      }
      r.bytes = std::move(copy);
    }
    // Using the count keeps the compiler from dropping the list walk as dead code.
    benchmark::DoNotOptimize(seen);
  }
}
BENCHMARK(BM_LargePlainIndustryLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
