// Record reads and writes through the train-step view on the demo save,
// beside the same accesses on a plain array of the same records.
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using kelvo::formats::PoolKind;
using kelvo::sim::World;

constexpr std::int64_t ACCESSES = 1000000;
constexpr std::size_t OFFSET = 120;

World& demo() {
  static World w = [] {
    auto exe = kelvo::formats::ExeImage::parse(kelvo::mkgame::make_exe(kelvo::mkgame::make_data_image()));
    auto tables = kelvo::formats::load_data_tables(exe.value()).value();
    auto map = kelvo::mkgame::build_map(kelvo::mkgame::demo_map_plan(kelvo::formats::MAP_VERSION_9032, true));
    return World::from_loaded(map, tables, 1);
  }();
  return w;
}

// The station ids in a scattered order, so neither side reads one record over and over.
std::vector<std::int32_t> ids() {
  std::vector<std::int32_t> out;
  for (const auto& r : demo().state->map.pool(PoolKind::Station).records)
    out.push_back(static_cast<std::int32_t>(r.id));
  std::vector<std::int32_t> mixed;
  for (std::size_t i = 0; i < out.size(); ++i) mixed.push_back(out[(i * 7) % out.size()]);
  return mixed;
}

void BM_ViewReadWrite(benchmark::State& state) {
  World& w = demo();
  const auto list = ids();
  kelvo::sim::TrainStepView view(*w.state, w.random, w.game_random, w.clock);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < ACCESSES / 2; ++i) {
      const std::int32_t id = list[static_cast<std::size_t>(i) % list.size()];
      const std::uint32_t v = view.record_u32(PoolKind::Station, id, OFFSET);
      view.record_put<std::uint32_t>(PoolKind::Station, id, OFFSET, v + 1);
    }
  }
  state.SetItemsProcessed(state.iterations() * ACCESSES);
}
BENCHMARK(BM_ViewReadWrite)->Unit(benchmark::kMillisecond);

void BM_PlainArrayReadWrite(benchmark::State& state) {
  World& w = demo();
  const auto list = ids();
  const auto& records = w.state->map.pool(PoolKind::Station).records;
  const std::size_t size = records.front().bytes.size();
  // Records laid out one after the other, found by id through a dense index.
  std::vector<std::uint8_t> flat(records.size() * size);
  std::vector<std::uint32_t> slot(records.back().id + 1, 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(flat.data() + i * size, records[i].bytes.data(), size);
    slot[records[i].id] = static_cast<std::uint32_t>(i);
  }
  for (auto _ : state) {
    for (std::int64_t i = 0; i < ACCESSES / 2; ++i) {
      const std::int32_t id = list[static_cast<std::size_t>(i) % list.size()];
      std::uint8_t* p = flat.data() + std::size_t{slot[static_cast<std::size_t>(id)]} * size + OFFSET;
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      v += 1;
      std::memcpy(p, &v, 4);
    }
    benchmark::DoNotOptimize(flat.data());
  }
  state.SetItemsProcessed(state.iterations() * ACCESSES);
}
BENCHMARK(BM_PlainArrayReadWrite)->Unit(benchmark::kMillisecond);

}  // namespace
