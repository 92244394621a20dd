// Opening a file list: list_maps reads every map whole to title it, set
// beside reading the same files whole; and the saves list over many trios.
#include "bench_game.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/listings.hpp"
#include "vesk-game/app/save_files.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace kelvo;

constexpr int MAP_COPIES = 50;
constexpr int SAVE_TRIOS = 200;

// A scratch folder removed when the benchmark ends.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "kelvo-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const Scratch& scratch() {
  static const Scratch s;
  return s;
}

// A game folder whose maps/ holds MAP_COPIES copies of LARGE.MP2.
const fs::path& game_with_maps() {
  static const fs::path dir = [] {
    fs::path game = scratch().root / "game";
    fs::create_directories(game / "maps");
    core::ByteVec large = mkgame::build_map(mkgame::large_map_plan()).to_bytes();
    for (int i = 0; i < MAP_COPIES; ++i)
      if (!core::write_file_atomic(game / "maps" / fmt::format("LARGE{:02}.MP2", i), large))
        throw std::runtime_error("cannot write the maps");
    return game;
  }();
  return dir;
}

// A saves folder with SAVE_TRIOS trios, each with a full-size picture.
const fs::path& saves_folder() {
  static const fs::path dir = [] {
    fs::path saves = scratch().root / "saves";
    bench::write_save_trios(saves, SAVE_TRIOS);
    return saves;
  }();
  return dir;
}

void BM_ReadMapsWhole(benchmark::State& state) {
  const fs::path& game = game_with_maps();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& path : game::list_dir_sorted(game / "maps", {"map", "mp2"})) {
      auto file = core::read_file(path);
      bytes += static_cast<std::int64_t>(file->size());
      benchmark::DoNotOptimize(file->data());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadMapsWhole)->Unit(benchmark::kMillisecond);

void BM_ListMaps(benchmark::State& state) {
  const fs::path& game = game_with_maps();
  for (auto _ : state) {
    auto rows = game::list_maps(game);
    if (rows.size() != MAP_COPIES) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_ListMaps)->Unit(benchmark::kMillisecond);

void BM_ListSavesDir(benchmark::State& state) {
  const fs::path& saves = saves_folder();
  for (auto _ : state) {
    auto entries = game::list_saves_dir(saves);
    if (entries.size() != SAVE_TRIOS) state.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_ListSavesDir)->Unit(benchmark::kMillisecond);

}  // namespace
