// The yearly town step of the large save once its towns are filled, beside
// single site tests on the same map, and the initial fill of the large
// scenario. The step spends its time in site tests: its time per site test
// should stay within three times a single test's.
#include "sim_tables.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-sim/economy/town.hpp"
#include "vesk-sim/economy/towns.hpp"
#include "vesk-sim/tick/new_game_fill.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

namespace pl = kelvo::formats::place_record;
using kelvo::formats::PoolKind;
using kelvo::sim::MINUTES_PER_YEAR;
using kelvo::sim::World;

std::uint64_t site_tests = 0;

}  // namespace

// The step's site tests read the scan. The link (bench/CMakeLists.txt)
// routes calls of `town_site_test_a` through this counting wrapper; the
// names are that function's symbol.
extern "C" bool
__real__ZN5kelvo3sim16town_site_test_aERKNS0_8SimStateERKNS0_8TownScanERKNS_7formats9DataImageEiijb(
    const kelvo::sim::SimState&, const kelvo::sim::TownScan&, const kelvo::formats::DataImage&, std::int32_t,
    std::int32_t, std::uint32_t, bool);
extern "C" bool
__wrap__ZN5kelvo3sim16town_site_test_aERKNS0_8SimStateERKNS0_8TownScanERKNS_7formats9DataImageEiijb(
    const kelvo::sim::SimState& state, const kelvo::sim::TownScan& scan,
    const kelvo::formats::DataImage& image, std::int32_t x, std::int32_t y, std::uint32_t type, bool strict) {
  ++site_tests;
  return __real__ZN5kelvo3sim16town_site_test_aERKNS0_8SimStateERKNS0_8TownScanERKNS_7formats9DataImageEiijb(
      state, scan, image, x, y, type, strict);
}

namespace {

using kelvo::bench::tables;

// The large save after the initial step filled its towns, at the last
// minute of its year. Filled towns sit at their targets, so the year ahead
// has a stronger economy (twice the economy factor): towns grow and the
// step runs its site tests.
const World& filled_large_save() {
  static const World w = [] {
    namespace g = kelvo::formats::global_field;
    World f = World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)), tables(), 1);
    kelvo::sim::town_year_step(*f.state, f, true);
    f.clock = (f.clock / MINUTES_PER_YEAR + 1) * MINUTES_PER_YEAR - 1;
    kelvo::core::MutBytes global(f.state->map.global);
    kelvo::formats::put(global, g::PRICE_INDEX,
                        2 * kelvo::formats::get(kelvo::core::Bytes(global), g::PRICE_INDEX));
    return f;
  }();
  return w;
}

std::int32_t town_buildings(const World& w) {
  return kelvo::formats::get(kelvo::core::Bytes(w.state->map.global),
                             kelvo::formats::global_field::BUILDINGS_CREATED);
}

void BM_LargeTownYearStep(benchmark::State& st) {
  const World& start = filled_large_save();
  std::uint64_t tests = 0;
  std::int64_t grown = 0;
  for (auto _ : st) {
    st.PauseTiming();
    World w = start.clone();
    site_tests = 0;
    st.ResumeTiming();
    kelvo::sim::town_year_step(*w.state, w, false);
    st.PauseTiming();
    tests += site_tests;
    grown += town_buildings(w) - town_buildings(start);
    st.ResumeTiming();
  }
  const auto n = static_cast<double>(st.iterations());
  st.counters["site_tests"] = static_cast<double>(tests) / n;
  st.counters["buildings_added"] = static_cast<double>(grown) / n;
  st.counters["per_site_test"] = benchmark::Counter(
      static_cast<double>(tests), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["town_buildings_before"] = town_buildings(start);
}
BENCHMARK(BM_LargeTownYearStep)->Unit(benchmark::kMillisecond)->UseRealTime();

// Site tests without the scan at tiles of every town's rectangle, by the
// building types towns build.
void BM_LargeSingleSiteTest(benchmark::State& st) {
  const World& w = filled_large_save();
  struct Site {
    std::int32_t x, y;
    std::uint32_t type;
  };
  std::vector<Site> sites;
  std::uint32_t k = 0;
  for (const kelvo::formats::PoolRecord& p : w.state->map.pool(PoolKind::Place).records) {
    const kelvo::core::Bytes b = p.bytes;
    const std::int32_t x0 = kelvo::formats::get(b, pl::AREA.at(0)),
                       y0 = kelvo::formats::get(b, pl::AREA.at(1));
    const std::int32_t x1 = kelvo::formats::get(b, pl::AREA.at(2)),
                       y1 = kelvo::formats::get(b, pl::AREA.at(3));
    for (std::int32_t y = y0; y <= y1; y += 3)
      for (std::int32_t x = x0; x <= x1; x += 3, ++k)
        sites.push_back({x, y, 24 + k % (kelvo::formats::BUILDING_TYPE_COUNT - 24)});
  }
  const kelvo::formats::DataImage& image = w.state->tables.image;
  std::int64_t fits = 0;
  for (auto _ : st)
    for (const Site& s : sites) fits += kelvo::sim::town_site_test_b(*w.state, image, s.x, s.y, s.type, true);
  benchmark::DoNotOptimize(fits);
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(sites.size()));
  st.counters["per_site_test"] =
      benchmark::Counter(static_cast<double>(st.iterations() * sites.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LargeSingleSiteTest)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The new-game set-up's initial step on the large scenario, whose towns
// start empty, after the set-up has given the towns their tiles.
void BM_LargeScenarioInitialFill(benchmark::State& st) {
  static const World start = [] {
    World w = World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(false)), tables(), 1);
    kelvo::sim::town_tiles_assign(*w.state);
    kelvo::sim::territory_land_count(*w.state);
    return w;
  }();
  std::int64_t built = 0;
  std::uint64_t tests = 0;
  for (auto _ : st) {
    st.PauseTiming();
    World w = start.clone();
    site_tests = 0;
    st.ResumeTiming();
    kelvo::sim::town_year_step(*w.state, w, true);
    st.PauseTiming();
    built += town_buildings(w) - town_buildings(start);
    tests += site_tests;
    st.ResumeTiming();
  }
  const auto n = static_cast<double>(st.iterations());
  st.counters["buildings_added"] = static_cast<double>(built) / n;
  st.counters["site_tests"] = static_cast<double>(tests) / n;
}
BENCHMARK(BM_LargeScenarioInitialFill)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
