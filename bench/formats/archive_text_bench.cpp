// Lookups across an archive set and parsing of the text table.

#include "tools/make-game/qba_writer.hpp"
#include "tools/make-game/text_table_writer.hpp"
#include "vesk-formats/qba.hpp"
#include "vesk-formats/text_table.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace kelvo;

constexpr int ENTRIES = 5000;
constexpr int PATCH_ENTRIES = 1000;  // the rest sit in the base archive

std::string entry_name(int i) {
  return fmt::format("sheet{:04}.imb", i);
}

// A patch archive and a base archive, 5,000 entries in all.
struct ArchiveFixture {
  std::vector<core::ByteVec> files;
  std::vector<formats::QbaArchive> set;
  ArchiveFixture() {
    std::vector<mkgame::ArchiveEntry> patch, base;
    for (int i = 0; i < ENTRIES; ++i) {
      (i < PATCH_ENTRIES ? patch : base)
          .push_back({entry_name(i), core::ByteVec(16, static_cast<std::uint8_t>(i))});
    }
    files.push_back(mkgame::qba_write(patch));
    files.push_back(mkgame::qba_write(base));
    for (const auto& f : files) set.push_back(formats::QbaArchive::parse(f).value());
  }
};

const ArchiveFixture& archives() {
  static const ArchiveFixture fixture;
  return fixture;
}

void BM_QbaFind(benchmark::State& state) {
  const auto& set = archives().set;
  const std::string name =
      state.range(0) < ENTRIES ? entry_name(static_cast<int>(state.range(0))) : "missing.imb";
  for (auto _ : state) benchmark::DoNotOptimize(formats::qba_find(set, name));
}
// First entry, middle of the base archive, last entry, and a name no archive holds.
BENCHMARK(BM_QbaFind)->Arg(0)->Arg(ENTRIES / 2)->Arg(ENTRIES - 1)->Arg(ENTRIES);

void BM_QbaParseDirectory(benchmark::State& state) {
  const auto& base = archives().files[1];
  for (auto _ : state) benchmark::DoNotOptimize(formats::QbaArchive::parse(base));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(base.size()));
}
BENCHMARK(BM_QbaParseDirectory);

// A text table the size of a full game's: 5,000 texts, some in lists.
core::ByteVec large_text_table() {
  mkgame::LngWriter w;
  w.comment("benchmark table");
  for (std::uint32_t i = 0; i < 5000; ++i) {
    if (i % 500 == 0) w.list(fmt::format("LIST_{}", i / 500));
    w.crlf(i % 3 == 0)
        .entry(i, fmt::format("Text number {} with an escape\\n and a few more words in it.", i));
  }
  return w.bytes();
}

void BM_TextTableParse(benchmark::State& state) {
  const core::ByteVec bytes = state.range(0) == 0 ? mkgame::synthetic_text_table() : large_text_table();
  for (auto _ : state) benchmark::DoNotOptimize(formats::TextTable::parse(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
// 0: the synthetic game's default2.lng; 1: a 5,000-text table.
BENCHMARK(BM_TextTableParse)->Arg(0)->Arg(1);

}  // namespace
