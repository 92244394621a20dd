// The settlement's liquidation of a computer person's 1,000,000 shares (1000
// forced sales and the passes they request), beside 1000 price moves of the
// same company, which are the bulk of the sales' work.
#include "sim_tables.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

namespace {

namespace kf = kelvo::formats;
namespace ks = kelvo::sim;

// The clock counts minutes: 1440 make a day, 40320 are 28 days and 483840 are twelve such months,
// so T lies three months and ten days past the start of year 1851.
constexpr ks::GameClock T = 1851 * 483840 + 3 * 40320 + 10 * 1440;
constexpr std::int32_t HOLDING = 1000000;

using kelvo::bench::tables;

// The demo save with one computer person in play, deep in deficit, holding
// a million shares of the first company, and margin trading on.
struct Market {
  ks::World world;
  std::int32_t person = 0;
  std::int32_t company = 0;
};

Market market() {
  // Built on the first call and kept, so both benchmarks load their worlds from the same map.
  static const kf::Map save =
      kelvo::mkgame::build_map(kelvo::mkgame::demo_map_plan(kf::MAP_VERSION_9032, true));
  Market m{ks::World::from_loaded(save, tables(), 1)};
  ks::SimState& s = *m.world.state;
  kf::RecordPool& persons = s.map.pool(kf::PoolKind::Person);
  // Clears every person's holdings, whatever the save gave them. It has to run before the million
  // shares are put in below, or it would wipe them too.
  for (auto& r : persons.records)
    for (std::size_t k = 0; k < kf::person_record::HOLDINGS.count; ++k)
      kf::put(kelvo::core::MutBytes(r.bytes), kf::person_record::HOLDINGS.at(k), 0);
  kf::PoolRecord& p = persons.records.back();
  m.person = static_cast<std::int32_t>(p.id);
  kf::put(kelvo::core::MutBytes(p.bytes), kf::person_record::HUMAN, 0);
  // Selling all 1,000,000 shares would have to bring 1,000,000 apiece to clear this deficit.
  kf::put(kelvo::core::MutBytes(p.bytes), kf::person_record::CASH, -1e12);
  kf::put(kelvo::core::MutBytes(p.bytes), kf::person_record::HOLDINGS.at(0), HOLDING);
  const kelvo::core::MutBytes global(s.map.global);
  kf::put(global, kf::global_field::PLAYER_COUNT, 1);
  kf::put(global, kf::global_field::PLAYER_IDS.at(0), static_cast<std::uint16_t>(m.person));
  kf::put(global, kf::global_field::MARGIN_TRADING, std::uint8_t{1});
  kf::put(global, kf::global_field::SELLING_ALLOWED, std::uint8_t{1});
  // Slot 0 of the company ids goes with slot 0 of the holdings filled above; the id itself is what
  // the pool lookup and the price moves take.
  m.company = kf::get(kelvo::core::Bytes(global), kf::global_field::COMPANY_IDS.at(0));
  kf::PoolRecord* c = s.map.pool(kf::PoolKind::Company).get(static_cast<std::uint64_t>(m.company));
  // With 10,000,000 shares in the company, HOLDING is a tenth of it.
  kf::put(kelvo::core::MutBytes(c->bytes), kf::company_record::SHARES, 10000000u);
  kf::put(kelvo::core::MutBytes(c->bytes), kf::company_record::CHAIRMAN, 0);
  return m;
}

void BM_LiquidateMillionShares(benchmark::State& st) {
  const Market start = market();
  for (auto _ : st) {
    st.PauseTiming();
    // The settlement sells the holding, so each iteration needs its own clone: a second run on the
    // same world would find nothing left to sell.
    Market m{start.world.clone(), start.person, start.company};
    st.ResumeTiming();
    ks::SettleState settle;
    ks::stock_market_settle(*m.world.state, T, m.world, settle);
    st.PauseTiming();
    const auto* p = m.world.state->map.pool(kf::PoolKind::Person).get(static_cast<std::uint64_t>(m.person));
    // Checked with the clock stopped; a settlement that leaves shares behind fails the benchmark
    // instead of reporting a time for partial work.
    if (kf::get(kelvo::core::Bytes(p->bytes), kf::person_record::HOLDINGS.at(0)) != 0)
      st.SkipWithError("the holding was not liquidated");
    st.ResumeTiming();
  }
}
BENCHMARK(BM_LiquidateMillionShares)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThousandPriceMoves(benchmark::State& st) {
  const Market start = market();
  for (auto _ : st) {
    st.PauseTiming();
    // A new clone keeps one iteration's 1000 moves from shifting the starting point of the next.
    Market m{start.world.clone(), start.person, start.company};
    st.ResumeTiming();
    // 1000 moves of -1000 add up to -1,000,000, the same size as HOLDING.
    for (int i = 0; i < 1000; ++i)
      benchmark::DoNotOptimize(ks::share_price_move(*m.world.state, T, m.company, -1000, 1));
  }
}
BENCHMARK(BM_ThousandPriceMoves)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
