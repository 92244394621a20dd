// Record pool churn on the large save: animated objects spawned at a
// running train's engine and removed again (each a record of the Anim pool
// and a mark in its tile's structure chain), beside the same number of
// pushes and pops of such records on a plain vector.
#include "sim_tables.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/anim/anim.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

using kelvo::formats::PoolKind;
using kelvo::sim::World;

constexpr std::int32_t PAIRS = 100000;

using kelvo::bench::tables;

const World& large_world() {
  static const World w =
      World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)), tables(), 1);
  return w;
}

void BM_AnimSpawnRemovePairs(benchmark::State& st) {
  World w = large_world().clone();
  const auto& trains = w.state->map.pool(PoolKind::Train);
  const std::int32_t engine =
      kelvo::formats::get(kelvo::core::Bytes(trains.find(trains.order_ids.back())->bytes),
                          kelvo::formats::train_record::FIRST_CAR);
  const auto& anims = w.state->map.pool(PoolKind::Anim);
  std::size_t pairs = 0;
  for (auto _ : st) {
    kelvo::sim::TrainStepView view(*w.state, w.random, w.game_random, w.clock);
    for (std::int32_t n = 0; n < PAIRS; ++n) {
      kelvo::sim::anim_spawn(view, engine, w.clock);
      const auto id = static_cast<std::int32_t>(anims.hint);
      if (view.record_exists(PoolKind::Anim, id)) kelvo::sim::anim_remove(view, id);
    }
    view.write_back();
    pairs += PAIRS;
  }
  st.counters["anim_records"] = double(anims.records.size());
  st.counters["struct_records"] = double(w.state->map.pool(PoolKind::Struct).records.size());
  st.counters["pairs_per_s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnimSpawnRemovePairs)->Unit(benchmark::kMillisecond);

void BM_VectorPushPopPairs(benchmark::State& st) {
  using Record = std::array<std::uint8_t, kelvo::formats::anim_record::STORED_SIZE>;
  std::vector<Record> v(large_world().state->map.pool(PoolKind::Anim).records.size());
  std::size_t pairs = 0;
  for (auto _ : st) {
    for (std::int32_t n = 0; n < PAIRS; ++n) {
      Record r{};
      r[0] = static_cast<std::uint8_t>(n);
      v.push_back(r);
      benchmark::DoNotOptimize(v.back());
      v.pop_back();
    }
    pairs += PAIRS;
  }
  st.counters["pairs_per_s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VectorPushPopPairs)->Unit(benchmark::kMillisecond);

}  // namespace
