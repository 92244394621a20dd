// The map editor on the large scenario map: an undo snapshot set beside one
// copy of the map record, the building preview beside one copy of the
// world, and Open Map over 100 own maps beside listing the game's maps
// alone.
#include "bench_game.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/listings.hpp"
#include "vesk-game/editor/editor.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace kelvo;

constexpr int OWN_MAPS = 100;

bench::BenchGame& editor_game() {
  static bench::BenchGame g = [] {
    return bench::BenchGame("editor", "LARGE.GAM", game::PixelSize{1280, 800}, false);
  }();
  static const bool opened = [] {
    if (!game::editor_open_path(*g.app, g.dir / "maps/LARGE.MP2")) std::abort();
    std::filesystem::create_directories(g.dir / "saves/maps");
    for (int i = 0; i < OWN_MAPS; ++i)
      if (!core::write_file_atomic(g.dir / "saves/maps" / fmt::format("own map {:03}.MP2", i), core::Bytes{}))
        std::abort();
    return true;
  }();
  (void)opened;
  return g;
}

void BM_UndoPush(benchmark::State& state) {
  game::App& app = *editor_game().app;
  for (auto _ : state) game::editor_undo_push(app);
  app.game()->editor->undo.clear();
}

void BM_MapCopy(benchmark::State& state) {
  const formats::Map& map = editor_game().app->game()->world.state->map;
  for (auto _ : state) {
    formats::Map copy = map;
    benchmark::DoNotOptimize(copy.tiles.data());
  }
}

void BM_BuildingFits(benchmark::State& state) {
  game::App& app = *editor_game().app;
  const std::uint32_t type = app.game()->editor->palette.front().building_type;
  for (auto _ : state) benchmark::DoNotOptimize(game::editor_building_fits(app, type, 200, 200));
}

void BM_WorldClone(benchmark::State& state) {
  const sim::World& world = editor_game().app->game()->world;
  for (auto _ : state) {
    sim::World copy = world.clone();
    benchmark::DoNotOptimize(copy.state.get());
  }
}

void BM_OpenMapDialog(benchmark::State& state) {
  game::App& app = *editor_game().app;
  std::size_t rows = 0;
  for (auto _ : state) {
    game::open_open_map_modal(app);
    rows = std::get<game::OpenMapForm>(app.game()->editor->modal->value).entries.size();
    game::editor_close_modal(app);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListGameMaps(benchmark::State& state) {
  const std::filesystem::path dir = editor_game().dir;
  std::size_t rows = 0;
  for (auto _ : state) rows = game::list_maps(dir).size();
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_UndoPush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildingFits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldClone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMapDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListGameMaps)->Unit(benchmark::kMillisecond);

}  // namespace
