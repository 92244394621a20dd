// The application's per-frame fingerprint of the map, set beside plain
// FNV-1a over as many bytes held in one block; and an autosave (three files
// with the picture) set beside writing the save bytes alone.
#include "tools/make-game/maps.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/save_files.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace kelvo;

// Built on the first call and kept until the program ends, so the hash and save benchmarks share
// one map and may hold references to it.
const formats::Map& large_game() {
  static const formats::Map map = mkgame::build_map(mkgame::large_map_plan(true));
  return map;
}

// A 4096 x 4096 map: the largest the reader accepts, tiles only.
const formats::Map& huge_map() {
  static const formats::Map map = [] {
    formats::Map m;
    m.width = 4096;
    m.height = 4096;
    m.tiles.assign(m.width * m.height * formats::TILE_SIZE, 0);
    // Writes the low eight bits of the index into every seventh byte: 0, 7, 14, and at index 259
    // the value 3. As 7 is odd, the values run through all 256 before repeating.
    for (std::size_t i = 0; i < m.tiles.size(); i += 7) m.tiles[i] = static_cast<std::uint8_t>(i);
    return m;
  }();
  return map;
}

// The bytes ui_items_hash reads of a map.
std::size_t hashed_bytes(const formats::Map& map) {
  // Seven bytes per industry, three per track and two per tile. Keep these in step with
  // ui_items_hash: they set both the reported throughput and the length of the plain FNV buffer.
  // With empty pools, 4096 x 4096 tiles give 33,554,432 bytes.
  return map.pool(formats::PoolKind::Industry).order_ids.size() * 7 +
         map.pool(formats::PoolKind::Track).order_ids.size() * 3 + map.tile_count() * 2;
}

std::uint64_t fnv(const std::vector<std::uint8_t>& bytes) {
  // The 64-bit FNV-1a offset basis, which is also the result for empty input. The product wraps
  // modulo 2^64.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
  return h;
}

// Takes the map as a function, so registering the benchmark builds nothing.
void BM_ItemsHash(benchmark::State& state, const formats::Map& (*map)()) {
  const formats::Map& m = map();  // built before the timing starts
  for (auto _ : state) benchmark::DoNotOptimize(game::ui_items_hash(m));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hashed_bytes(m)));
}

void BM_PlainFnv(benchmark::State& state, const formats::Map& (*map)()) {
  // The map only sets the length here. The fill value does not matter, since FNV does the same
  // work for each byte.
  const std::vector<std::uint8_t> bytes(hashed_bytes(map()), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(fnv(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(BM_ItemsHash, large_gam, large_game)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PlainFnv, large_gam, large_game)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ItemsHash, map_4096, huge_map)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlainFnv, map_4096, huge_map)->Unit(benchmark::kMillisecond);

struct Scratch {
  fs::path root;
  Scratch() {
    // mkdtemp replaces the six X characters in place, so the string must be writable and root is
    // taken from it afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_Autosave(benchmark::State& state) {
  Scratch s;
  const core::ByteVec bytes = large_game().to_bytes();
  const game::Thumbnail picture = game::rgba_to_rgb(game::overview_rgba(large_game()));
  const game::SaveMeta meta{
      1, game::SaveKind::autosave, "Plains Game", "Company", 1851, 4, 1, 500001, 1, {}, {}, {}};
  for (auto _ : state)
    if (!game::write_autosave(s.root, 5, bytes, meta, picture)) state.SkipWithError("autosave failed");
  // Counts the save bytes alone, not the picture or the metadata, so the rate compares directly
  // with BM_SaveBytesAlone.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_SaveBytesAlone(benchmark::State& state) {
  Scratch s;
  const core::ByteVec bytes = large_game().to_bytes();
  // Each pass after the first replaces the same file.
  for (auto _ : state)
    if (!core::write_file_atomic(s.root / "LARGE.GAM", bytes)) state.SkipWithError("write failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_Autosave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBytesAlone)->Unit(benchmark::kMillisecond);

}  // namespace
