// The front-end menu: its first frame (a new App on the main page, drawn
// and read back at 1920 x 1080) set beside one frame of the game screen; a
// rebuild of the Map view over 100 maps set beside a rebuild of the main
// page (a rebuild reads no file); and opening the new-scenario page set
// beside listing the maps and reading one preview.
#include "bench_game.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-game/menus/menu_start.hpp"
#include "vesk-render/offscreen.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>

namespace {

using namespace kelvo;

constexpr std::uint32_t W = 1920;
constexpr std::uint32_t H = 1080;
constexpr int MAP_COPIES = 100;

game::AppSetup setup_of(const game::App& app) {
  return game::AppSetup{
      game::Config::defaults(), app.game_dir, game::PixelSize{W, H}, 100, false, app.assets, app.artwork};
}

struct Fixture {
  bench::BenchGame demo{"menu", "DEMO.GAM", game::PixelSize{W, H}, true};
  std::optional<game::App>& app = demo.app;
  std::optional<game::DrawContext> ctx;
  std::optional<game::App> menu;

  Fixture() {
    app->update(0);
    ctx.emplace(bench::offscreen_context(*app, W, H));
    // The game's first frame uploads its scene; the goal compares later ones.
    if (!game::render_offscreen(*ctx, *app, W, H)) std::abort();
    // The maps folder holds MAP_COPIES copies of the demo map and nothing else.
    const std::filesystem::path maps = demo.dir / "maps";
    const std::filesystem::path one = maps / "DEMO.MP2";
    const std::filesystem::path kept = demo.dir / "DEMO.MP2";
    std::filesystem::rename(one, kept);
    std::filesystem::remove_all(maps);
    std::filesystem::create_directories(maps);
    for (int i = 0; i < MAP_COPIES; ++i)
      std::filesystem::copy_file(kept, maps / fmt::format("M{:03}.MP2", i));
    menu.emplace(game::App::make(setup_of(*app)));
  }
  ~Fixture() { ctx.reset(); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_GameFrame(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state)
    if (!game::render_offscreen(*fx.ctx, *fx.app, W, H)) state.SkipWithError("render failed");
}

void BM_MenuFirstFrame(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    game::App app = game::App::make(setup_of(*fx.app));
    if (!game::render_offscreen(*fx.ctx, app, W, H)) state.SkipWithError("render failed");
  }
}

void BM_RebuildMainPage(benchmark::State& state) {
  game::App& app = *fixture().menu;
  game::MenuState::open(app, game::MenuPage::Main);
  for (auto _ : state) app.rebuild_ui();
}

void BM_RebuildMapView(benchmark::State& state) {
  game::App& app = *fixture().menu;
  if (!game::MenuState::open_named(app, "map")) state.SkipWithError("no map view");
  if (std::get<game::MenuState>(app.screen).entries.size() != MAP_COPIES)
    state.SkipWithError("wrong map count");
  for (auto _ : state) app.rebuild_ui();
}

void BM_OpenNewScenarioPage(benchmark::State& state) {
  game::App& app = *fixture().menu;
  for (auto _ : state) {
    game::MenuState::open(app, game::MenuPage::NewScenario);
    if (std::get<game::MenuState>(app.screen).entries.size() != MAP_COPIES)
      state.SkipWithError("wrong map count");
  }
}

void BM_ListMapsAndOnePreview(benchmark::State& state) {
  const std::filesystem::path dir = fixture().demo.dir;
  for (auto _ : state) {
    std::vector<game::MenuEntry> maps = game::list_maps(dir);
    if (maps.size() != MAP_COPIES) state.SkipWithError("wrong map count");
    auto preview = game::load_map_preview(maps.front());
    benchmark::DoNotOptimize(preview);
  }
}

}  // namespace

BENCHMARK(BM_GameFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MenuFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RebuildMainPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildMapView)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenNewScenarioPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListMapsAndOnePreview)->Unit(benchmark::kMillisecond);
