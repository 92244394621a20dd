// A record found by id through the train-step view, as every field read of
// the step finds it, beside a plain indexed array read of the same records:
// the large save's biggest pool, every record read once a run in an order
// scattered over the whole pool, so that neither side reads a few records
// that stay in the cache.
#include "baseline.hpp"
#include "sim_tables.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using kelvo::formats::PoolKind;
using kelvo::sim::World;

// The first four bytes: every record kind is at least that long.
constexpr std::size_t OFFSET = 0;

using kelvo::bench::tables;

World& large() {
  static World w =
      World::from_loaded(kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)), tables(), 1);
  return w;
}

PoolKind biggest_pool(const World& w) {
  PoolKind best = PoolKind::Struct;
  for (std::size_t k = 0; k < kelvo::formats::POOL_KIND_COUNT; ++k) {
    const auto kind = static_cast<PoolKind>(k);
    if (w.state->map.pool(kind).records.size() > w.state->map.pool(best).records.size()) best = kind;
  }
  return best;
}

// Every id of the pool once, in a stride order that jumps across the pool.
std::vector<std::int32_t> scattered_ids(const kelvo::formats::RecordPool& pool) {
  std::vector<std::int32_t> ids;
  for (const auto& r : pool.records)
    if (r.id != 0 && r.bytes.size() >= OFFSET + 4) ids.push_back(static_cast<std::int32_t>(r.id));
  std::vector<std::int32_t> out(ids.size());
  // 7919 is prime: coprime with any count it does not divide.
  std::size_t stride = 7919;
  while (!ids.empty() && std::gcd(stride, ids.size()) != 1) ++stride;
  for (std::size_t i = 0; i < ids.size(); ++i) out[i] = ids[(i * stride) % ids.size()];
  return out;
}

void BM_RecordFindScattered(benchmark::State& st) {
  World& w = large();
  const PoolKind kind = biggest_pool(w);
  const kelvo::formats::RecordPool& pool = w.state->map.pool(kind);
  const std::vector<std::int32_t> ids = scattered_ids(pool);

  // The baseline: the same records' bytes one after another in id order,
  // found through a dense index by id, read in the same order.
  const std::size_t size = pool.records.front().bytes.size();
  std::vector<std::uint8_t> flat;
  std::vector<std::uint32_t> slot;
  for (const auto& r : pool.records) {
    if (r.id >= slot.size()) slot.resize(r.id + 1, 0);
    slot[r.id] = static_cast<std::uint32_t>(flat.size() / size);
    flat.insert(flat.end(), r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(size));
  }
  const kelvo::bench::Baseline baseline = kelvo::bench::time_baseline([&] {
    std::uint32_t sum = 0;
    std::size_t read = 0;
    for (const std::int32_t id : ids) {
      std::uint32_t v;
      std::memcpy(&v, flat.data() + std::size_t{slot[static_cast<std::size_t>(id)]} * size + OFFSET, 4);
      sum += v;
      ++read;
    }
    benchmark::DoNotOptimize(sum);
    return std::pair{read, read == pool.records.size() - (pool.records.find(0) != nullptr)};
  });

  kelvo::sim::TrainStepView view(*w.state, w.random, w.game_random, w.clock);
  kelvo::bench::run_against(st, baseline, "records", [&] {
    std::uint32_t sum = 0;
    for (const std::int32_t id : ids) sum += view.record_u32(kind, id, OFFSET);
    benchmark::DoNotOptimize(sum);
  });
  st.counters["pool_kind"] = static_cast<double>(kind);
  st.counters["records_read"] = static_cast<double>(ids.size());
}
BENCHMARK(BM_RecordFindScattered)->Unit(benchmark::kMicrosecond);

}  // namespace
