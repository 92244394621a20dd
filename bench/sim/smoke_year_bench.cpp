// A year's smoke work on the large save: in passes of 320 minutes, the
// stored objects step and every train's cars give off the objects that fell
// due, as the linear pass runs them (the trains stand, so only the smoke
// work is timed), beside the baseline of making the same number of the
// game generator's draws one by one, which every object makes in full.
#include "baseline.hpp"
#include "sim_tables.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/anim/anim.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tick/clock.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

namespace {

using kelvo::formats::PoolKind;
using kelvo::sim::World;

constexpr std::int32_t STEP = 320;

using kelvo::bench::tables;

const World& large() {
  static const World w =
      World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)), tables(), 1);
  return w;
}

void smoke_year(World& w) {
  const kelvo::formats::RecordPool& anims = w.state->map.pool(PoolKind::Anim);
  const kelvo::formats::RecordPool& trains = w.state->map.pool(PoolKind::Train);
  for (std::int32_t done = 0; done < kelvo::sim::MINUTES_PER_YEAR; done += STEP) {
    w.clock = kelvo::core::wrap_add(w.clock, STEP);
    kelvo::sim::TrainStepView view(*w.state, w.random, w.game_random, w.clock);
    kelvo::sim::pool_walk(anims, [&](std::int32_t id) { kelvo::sim::anim_object_step(view, id); });
    kelvo::sim::pool_walk(trains, [&](std::int32_t id) {
      const std::int32_t lead = view.record_get(PoolKind::Train, id, kelvo::formats::train_record::FIRST_CAR);
      if (lead != 0) kelvo::sim::anim_cars_effects(view, lead);
    });
    view.write_back();
  }
}

// The draws between two generator states, counted by stepping: the
// generator's period is 2^32, so a year's draws come well within it.
std::uint64_t draws_between(std::uint32_t from, std::uint32_t to) {
  std::uint64_t n = 0;
  for (; from != to && n < (std::uint64_t{1} << 32); ++n) kelvo::sim::game_rng_draw(from);
  return n;
}

void BM_SmokeYear(benchmark::State& st) {
  World probe = large().clone();
  const std::uint32_t before = probe.game_random;
  smoke_year(probe);
  const std::uint64_t draws = draws_between(before, probe.game_random);
  const std::size_t objects_left = probe.state->map.pool(PoolKind::Anim).records.size();

  const kelvo::bench::Baseline baseline = kelvo::bench::time_baseline([&] {
    std::uint32_t state = before;
    std::uint32_t sum = 0;
    std::uint64_t made = 0;
    for (; made < draws; ++made) sum += kelvo::sim::game_rng_draw(state);
    benchmark::DoNotOptimize(sum);
    return std::pair{static_cast<std::size_t>(made), state == probe.game_random};
  });
  st.counters["baseline_draws"] = static_cast<double>(baseline.work);
  if (!baseline.complete) {
    st.SkipWithError("baseline draws end at another generator state: no ratio");
    return;
  }
  double seconds = 0;
  for (auto _ : st) {
    st.PauseTiming();
    World w = large().clone();
    st.ResumeTiming();
    const double start = kelvo::bench::cpu_seconds();
    smoke_year(w);
    seconds += kelvo::bench::cpu_seconds() - start;
    benchmark::DoNotOptimize(w.game_random);
  }
  st.counters["trains"] = static_cast<double>(large().state->map.pool(PoolKind::Train).records.size());
  st.counters["objects_stored_at_end"] = static_cast<double>(objects_left);
  st.counters["x_baseline"] = seconds / static_cast<double>(st.iterations()) / baseline.seconds;
}
BENCHMARK(BM_SmokeYear)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
