// On the large save: the territory page beside a plain count of its tiles;
// the object lookup on a tile that nothing covers (every building and place
// walked) beside a plain read of their areas; and money texts beside plain
// integer formatting.
#include "bench_game.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/info/info.hpp"
#include "vesk-game/info/record_texts.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>

namespace {

using namespace kelvo;
using formats::PoolKind;

struct Fixture {
  bench::BenchGame large{"info", "LARGE.GAM", game::PixelSize{1280, 800}, false};
  game::PageContext context = *game::page_context(*large.app);
  const formats::Map& map = large.app->game()->world.state->map;
  std::uint32_t territory = 0;
  std::pair<std::int32_t, std::int32_t> bare{-1, -1};  // a tile no building or place covers
  std::vector<double> amounts;

  Fixture() {
    territory = static_cast<std::uint32_t>(map.pool(PoolKind::Territory).order().front());
    for (std::size_t i = 0; i < map.tile_count() && bare.first < 0; ++i) {
      const auto x = static_cast<std::int32_t>(i % map.width), y = static_cast<std::int32_t>(i / map.width);
      const auto found = game::map_object_at_tile(context, x, y);
      if (!found || found->first == game::MapObjectKind::Territory) bare = {x, y};
    }
    if (bare.first < 0) std::abort();
    for (int i = 0; i < 10000; ++i) amounts.push_back((i % 2 ? -1.0 : 1.0) * (i * 104729.0 + 0.25 * i));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_TerritoryPage(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st) benchmark::DoNotOptimize(game::territory_page(f.context, f.territory));
  st.counters["tiles"] = static_cast<double>(f.map.tile_count());
}

// The tiles whose territory byte is the territory's id, counted by hand.
void BM_CountTerritoryTiles(benchmark::State& st) {
  Fixture& f = fixture();
  std::uint64_t visited = 0;
  for (auto _ : st) {
    std::uint64_t n = 0;
    visited = 0;
    for (std::size_t i = 0; i < f.map.tile_count(); ++i, ++visited)
      n += formats::get(f.map.tile(i), formats::tile_field::TERRITORY) == f.territory;
    benchmark::DoNotOptimize(n);
  }
  if (visited != f.map.tile_count()) st.SkipWithError("the baseline missed tiles");
  st.counters["tiles"] = static_cast<double>(visited);
}

void BM_MapObjectOnABareTile(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st)
    benchmark::DoNotOptimize(game::map_object_at_tile(f.context, f.bare.first, f.bare.second));
  st.counters["records"] = static_cast<double>(f.map.pool(PoolKind::Industry).records.size() +
                                               f.map.pool(PoolKind::Place).records.size());
}

// The four area fields of every building and place, read by hand.
void BM_ReadBuildingAndPlaceAreas(benchmark::State& st) {
  Fixture& f = fixture();
  std::uint64_t visited = 0;
  for (auto _ : st) {
    std::int64_t sum = 0;
    visited = 0;
    for (PoolKind kind : {PoolKind::Industry, PoolKind::Place}) {
      const formats::RecordPool& pool = f.map.pool(kind);
      const formats::FieldArray<std::int16_t> area =
          kind == PoolKind::Industry ? formats::industry_record::COVERED : formats::place_record::AREA;
      for (std::uint64_t id : pool.order_ids)
        if (const formats::PoolRecord* r = pool.find(id)) {
          ++visited;
          for (std::size_t k = 0; k < 4; ++k) sum += formats::get(core::Bytes(r->bytes), area.at(k));
        }
    }
    benchmark::DoNotOptimize(sum);
  }
  const std::size_t all =
      f.map.pool(PoolKind::Industry).records.size() + f.map.pool(PoolKind::Place).records.size();
  if (visited < all) st.SkipWithError("the baseline missed records");
  st.counters["records"] = static_cast<double>(visited);
}

void BM_GroupDigits10000(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st)
    for (double a : f.amounts) benchmark::DoNotOptimize(game::group_digits(a));
}

void BM_FormatIntegers10000(benchmark::State& st) {
  Fixture& f = fixture();
  for (auto _ : st)
    for (double a : f.amounts) benchmark::DoNotOptimize(fmt::format("{}", static_cast<std::int64_t>(a)));
}

}  // namespace

BENCHMARK(BM_TerritoryPage);
BENCHMARK(BM_CountTerritoryTiles);
BENCHMARK(BM_MapObjectOnABareTile);
BENCHMARK(BM_ReadBuildingAndPlaceAreas);
BENCHMARK(BM_GroupDigits10000);
BENCHMARK(BM_FormatIntegers10000);
