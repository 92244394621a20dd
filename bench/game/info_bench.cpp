// On the large save: the territory page beside a plain count of its tiles;
// the object lookup on a tile that nothing covers (every building and place
// walked) beside a plain read of their areas; and money texts beside plain
// integer formatting; every page builder over every record of its pool
// beside a plain scan that formats the fields they show into as many cells.
#include "bench_game.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/info.hpp"
#include "vesk-game/info/record_texts.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>

namespace {

using namespace kelvo;
using formats::PoolKind;

// Members are initialised in the order they are declared, so `large` has to come first: `context`
// and `map` are both taken from its app and stay valid only as long as it does.
struct Fixture {
  bench::BenchGame large{"info", "LARGE.GAM", game::PixelSize{1280, 800}, false};
  game::PageContext context = *game::page_context(*large.app);
  const formats::Map& map = large.app->game()->world.state->map;
  std::uint32_t territory = 0;
  std::pair<std::int32_t, std::int32_t> bare{-1, -1};  // a tile no building or place covers
  std::vector<double> amounts;

  Fixture() {
    territory = static_cast<std::uint32_t>(map.pool(PoolKind::Territory).order().front());
    // Tiles are numbered row by row. On a map 100 wide, tile 205 is x = 5, y = 2. The search stops
    // at the first hit, because `bare.first` is then no longer negative.
    for (std::size_t i = 0; i < map.tile_count() && bare.first < 0; ++i) {
      const auto x = static_cast<std::int32_t>(i % map.width), y = static_cast<std::int32_t>(i / map.width);
      const auto found = game::map_object_at_tile(context, x, y);
      // A territory answer still counts as bare, since it means that neither a building nor a
      // place was found on the tile.
      if (!found || found->first == game::MapObjectKind::Territory) bare = {x, y};
    }
    // Without a bare tile the lookup benchmark would ask for tile (-1, -1) and time something
    // else, so the run ends here.
    if (bare.first < 0) std::abort();
    // Signs alternate and sizes grow, so the texts differ in length: 0, then -104729.25, then
    // 209458.5, up to about a thousand million in size.
    for (int i = 0; i < 10000; ++i) amounts.push_back((i % 2 ? -1.0 : 1.0) * (i * 104729.0 + 0.25 * i));
  }
};

// The save is loaded on the first call and kept. Each benchmark calls this before its timed loop,
// so loading is not measured, and repeated runs of a benchmark share one fixture.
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
  // Reset on each pass, so after the loop it holds the tiles of the last pass, not a total over
  // all iterations.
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
  // The number of records in the two pools, under the same counter name as the hand-read baseline,
  // so the two results can be set side by side.
  st.counters["records"] = static_cast<double>(f.map.pool(PoolKind::Industry).records.size() +
                                               f.map.pool(PoolKind::Place).records.size());
}

// The four area fields of every building and place, read by hand.
void BM_ReadBuildingAndPlaceAreas(benchmark::State& st) {
  Fixture& f = fixture();
  std::uint64_t visited = 0;
  for (auto _ : st) {
    // Each area value is 16 bits wide and four are added per record, so the 64-bit sum has ample
    // room for whole pools.
    std::int64_t sum = 0;
    visited = 0;
    for (PoolKind kind : {PoolKind::Industry, PoolKind::Place}) {
      const formats::RecordPool& pool = f.map.pool(kind);
      const formats::FieldArray<std::int16_t> area =
          kind == PoolKind::Industry ? formats::industry_record::COVERED : formats::place_record::AREA;
      // The walk follows the stored id order and looks each id up. An id with no record is skipped
      // and not counted in `visited`.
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
  // Only too few visits spoil the comparison. An id listed twice is counted twice, so `visited`
  // may exceed the pool sizes without an error.
  if (visited < all) st.SkipWithError("the baseline missed records");
  st.counters["records"] = static_cast<double>(visited);
}

void BM_GroupDigits10000(benchmark::State& st) {
  Fixture& f = fixture();
  // One iteration formats all 10,000 amounts, so the reported time is for the whole batch. The
  // amounts were made in the fixture and cost nothing here.
  for (auto _ : st)
    for (double a : f.amounts) benchmark::DoNotOptimize(game::group_digits(a));
}

void BM_FormatIntegers10000(benchmark::State& st) {
  Fixture& f = fixture();
  // The cast drops the fraction towards zero, so -104729.25 is written as -104729.
  for (auto _ : st)
    for (double a : f.amounts) benchmark::DoNotOptimize(fmt::format("{}", static_cast<std::int64_t>(a)));
}

// The three overloads build on each other: a page counts its tables, and a table counts its rows.
// Each must be declared before the one that calls it.
std::size_t cells_of(const std::vector<std::string>& row) {
  return row.size();
}
std::size_t cells_of(const game::InfoTable& t) {
  std::size_t n = 0;
  for (const auto& row : t.table.rows) n += cells_of(row);
  return n;
}
// Adds up both columns of the page. Three key and value pairs, a table of two rows with four cells
// each and one paragraph give 6 + 8 + 1 = 15. Any other kind of block adds nothing, and table
// headings are not counted.
std::size_t cells_of(const game::InfoDetail& d) {
  std::size_t n = 0;
  for (const auto* side : {&d.page.left, &d.page.right})
    for (const game::InfoBlock& b : *side) {
      if (const auto* kv = std::get_if<ui::UiTextBlock::KeyValues>(&b.value)) n += 2 * kv->pairs.size();
      if (const auto* t = std::get_if<game::InfoTable>(&b.value)) n += cells_of(*t);
      if (std::holds_alternative<ui::UiTextBlock::Paragraph>(b.value)) ++n;
    }
  return n;
}

// Every list once and every detail page of every record, through one context.
std::size_t build_all_pages(const game::PageContext& c, const formats::Map& map) {
  std::size_t cells = 0;
  // The braced list builds all six tables before the first is counted, and they stay alive until
  // the loop ends.
  for (const game::InfoTable& t : {game::stations_list(c), game::trains_list(c), game::players_table(c),
                                   game::company_table(c), game::industries_list(c), game::cities_list(c)})
    cells += cells_of(t);
  // Takes a page builder as a parameter, and the builder's return type picks the `cells_of`
  // overload. Persons have no call below; their pool is counted only in the benchmark's `records`.
  const auto each = [&](PoolKind kind, auto&& page) {
    for (std::uint64_t id : map.pool(kind).order())
      cells += cells_of(page(c, static_cast<std::uint32_t>(id)));
  };
  each(PoolKind::Company, game::finances_page);
  each(PoolKind::Station, game::station_page);
  each(PoolKind::Train, game::train_page);
  each(PoolKind::Industry, game::industry_page);
  each(PoolKind::Place, game::city_page);
  return cells;
}

void BM_AllInfoPages(benchmark::State& st) {
  Fixture& f = fixture();
  std::size_t cells = 0;
  // The assignment keeps the count of the last pass for the counter below.
  for (auto _ : st) benchmark::DoNotOptimize(cells = build_all_pages(f.context, f.map));
  st.counters["cells"] = static_cast<double>(cells);
  st.counters["records"] = static_cast<double>(
      f.map.pool(PoolKind::Station).order().size() + f.map.pool(PoolKind::Train).order().size() +
      f.map.pool(PoolKind::Industry).order().size() + f.map.pool(PoolKind::Place).order().size() +
      f.map.pool(PoolKind::Company).order().size() + f.map.pool(PoolKind::Person).order().size());
}

// The fields the pages show, read record by record and formatted into a
// reused vector of strings, pass after pass until it has written as many
// cells as the pages hold.
void BM_PlainScanOfPageFields(benchmark::State& st) {
  Fixture& f = fixture();
  // The pages are built once ahead of the timed loop, only to learn how many cells the baseline
  // has to write.
  const std::size_t target = build_all_pages(f.context, f.map);
  std::vector<std::string> out(target);
  std::size_t written = 0;
  namespace sr = formats::station_record;
  namespace tr = formats::train_record;
  namespace co = formats::company_record;
  for (auto _ : st) {
    written = 0;
    const auto put = [&](auto v) {
      // Once the target is reached, further values are read but neither formatted nor stored, so
      // `out` is never overrun. The pass then runs on to its end, because only the `while` below
      // tests the count.
      if (written < target) out[written++] = fmt::format("{}", v);
    };
    // The loop ends only if a pass writes something, so at least one of the six pools must hold a
    // record when the target is above zero.
    while (written < target) {
      for (PoolKind kind : {PoolKind::Station, PoolKind::Train, PoolKind::Industry, PoolKind::Place,
                            PoolKind::Company, PoolKind::Person}) {
        const formats::RecordPool& pool = f.map.pool(kind);
        for (std::uint64_t id : pool.order()) {
          const formats::PoolRecord* r = pool.find(id);
          if (r == nullptr) continue;
          const core::Bytes b(r->bytes);
          switch (kind) {
            case PoolKind::Station:
              put(formats::get_padded(b, sr::COMPANY));
              put(formats::get_padded(b, sr::SERVICES));
              // With the two fields above, a station gives 2 + 3 x CARGO_KINDS cells.
              for (std::size_t i = 0; i < sr::CARGO_KINDS; ++i) {
                put(formats::get_padded(b, sr::SUPPLY_COUNT.at(i)));
                put(formats::get_padded(b, sr::SUPPLY_FLAG.at(i)));
                put(formats::get_padded(b, sr::DEMAND.at(i)));
              }
              break;
            case PoolKind::Train:
              // A braced list needs one common type for its elements, so a field of another type
              // has to be put by a call of its own. A train gives five cells.
              for (auto field : {tr::FIRST_CAR, tr::OWNER, tr::TRAIN_WEIGHT})
                put(formats::get_padded(b, field));
              put(formats::get_padded(b, tr::SPEED_MPH));
              put(formats::get_padded(b, tr::ENGINE_YEAR));
              break;
            case PoolKind::Industry:
              put(formats::get_padded(b, formats::industry_record::INDUSTRY_TYPE));
              put(formats::get_padded(b, formats::industry_record::LEVEL_PERCENT));
              for (std::size_t j = 0; j < 8; ++j)
                put(formats::get_padded(b, formats::industry_record::INPUT_STOCKS.at(j)));
              break;
            case PoolKind::Place:
              put(formats::get_padded(b, formats::place_record::GROWTH_INDEX));
              put(formats::get_padded(b, formats::place_record::HOUSES));
              put(formats::get_padded(b, formats::place_record::BONUS));
              break;
            case PoolKind::Company:
              // 13 x 3 values here and 8 accounts below make 47 cells for a company, against 10
              // for an industry and 3 for a place.
              for (std::size_t k = 0; k < 13; ++k) {
                put(formats::get_padded(b, co::INCOME_OF_YEAR.at(k)));
                put(formats::get_padded(b, co::PAST_INCOME.at(k)));
                put(formats::get_padded(b, co::LIFETIME_INCOME.at(k)));
              }
              for (std::size_t k = 0; k < 8; ++k) put(formats::get_padded(b, co::ACCOUNTS.at(k)));
              break;
            // Only persons get here. A kind added to the list above without its own case would be
            // read as a person record.
            default:
              put(formats::get_padded(b, formats::person_record::CASH));
              break;
          }
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
  if (written < target) st.SkipWithError("the baseline wrote fewer cells than the pages hold");
  st.counters["cells"] = static_cast<double>(written);
}

}  // namespace

// Each measured benchmark is registered next to its baseline, so the pairs stand together in the
// results.
BENCHMARK(BM_AllInfoPages);
BENCHMARK(BM_PlainScanOfPageFields);
BENCHMARK(BM_TerritoryPage);
BENCHMARK(BM_CountTerritoryTiles);
BENCHMARK(BM_MapObjectOnABareTile);
BENCHMARK(BM_ReadBuildingAndPlaceAreas);
BENCHMARK(BM_GroupDigits10000);
BENCHMARK(BM_FormatIntegers10000);
