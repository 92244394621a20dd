// Whole-file passes over the large synthetic map, beside a plain copy of the
// same number of bytes.
#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>

namespace {

using kelvo::core::ByteVec;
using kelvo::formats::Map;

const ByteVec& large_file() {
  static const ByteVec file = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true)).to_bytes();
  return file;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * large_file().size()));
}

void BM_MapCopy(benchmark::State& state) {
  const ByteVec& file = large_file();
  for (auto _ : state) {
    ByteVec copy(file.size());
    std::memcpy(copy.data(), file.data(), file.size());
    benchmark::DoNotOptimize(copy.data());
  }
  set_bytes(state);
}
BENCHMARK(BM_MapCopy);

// Parsing into a fresh map; the old map is dropped outside the timing, as a
// load builds a new world before the previous one goes.
void BM_MapParse(benchmark::State& state) {
  const ByteVec& file = large_file();
  std::optional<Map> map;
  for (auto _ : state) {
    map = Map::parse(file).value();
    benchmark::DoNotOptimize(map);
    state.PauseTiming();
    map.reset();
    state.ResumeTiming();
  }
  set_bytes(state);
}
BENCHMARK(BM_MapParse);

void BM_MapParseAndDrop(benchmark::State& state) {
  const ByteVec& file = large_file();
  for (auto _ : state) {
    auto map = Map::parse(file);
    benchmark::DoNotOptimize(map);
  }
  set_bytes(state);
}
BENCHMARK(BM_MapParseAndDrop);

void BM_MapWrite(benchmark::State& state) {
  const Map map = Map::parse(large_file()).value();
  for (auto _ : state) {
    ByteVec bytes = map.to_bytes();
    benchmark::DoNotOptimize(bytes.data());
  }
  set_bytes(state);
}
BENCHMARK(BM_MapWrite);

void BM_MapChecksum(benchmark::State& state) {
  const ByteVec& file = large_file();
  for (auto _ : state) benchmark::DoNotOptimize(kelvo::formats::map_checksum(file));
  set_bytes(state);
}
BENCHMARK(BM_MapChecksum);

}  // namespace
