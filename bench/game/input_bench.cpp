// A pointer move over the demo map with a building tool selected and the
// hover tile unchanged (one tile pick, no rebuild), set beside the tile pick
// alone.
#include "tools/make-game/make_game.hpp"
#include "vesk-game/app/app.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using namespace kelvo;

// A fixed pixel in the 1280 x 800 window, halfway across and somewhat above the middle. Both
// benchmarks use it, so they pick the same tile.
constexpr float X = 640;
constexpr float Y = 300;

// Makes the demo game once per process. The process id in the name keeps two runs at the same time
// out of each other's folder.
const fs::path& demo_folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kelvo-bench-input-" + std::to_string(::getpid()));
    if (auto made = mkgame::make_game(d); !made) throw std::runtime_error(made.error());
    return d;
  }();
  return dir;
}

game::App& demo_app() {
  static game::App app = [] {
    auto assets = render::Assets::open(demo_folder());
    if (!assets) throw std::runtime_error("cannot open the demo archives");
    game::AppSetup setup{game::Config::defaults(),
                         demo_folder(),
                         game::PixelSize{1280, 800},
                         100,
                         false,
                         std::make_shared<const render::Assets>(std::move(*assets)),
                         game::Artwork{}};
    game::App a = game::App::make(std::move(setup));
    if (auto opened = a.open_game(demo_folder() / "games/DEMO.GAM"); !opened)
      throw std::runtime_error(opened.error().text());
    // The tools belong to the open game, so this has to follow `open_game`. The move after it sets
    // the hover tile, which leaves the timed moves with nothing new to find.
    a.game()->tools.current = game::BuildTool::Station;
    a.mouse_moved(X, Y);
    return a;
  }();
  return app;
}

void BM_MouseMovedSameTile(benchmark::State& state) {
  game::App& app = demo_app();
  // Without a hover tile the loop would time a pointer off the map.
  if (!app.game()->tools.hover) throw std::runtime_error("the pointer is not over the map");
  for (auto _ : state) app.mouse_moved(X, Y);
}
BENCHMARK(BM_MouseMovedSameTile);

void BM_ScreenToTile(benchmark::State& state) {
  game::App& app = demo_app();
  const game::GameSession& g = *app.game();
  // The size must match the window size given in `demo_app`, or the pick would differ from the one
  // in the move.
  for (auto _ : state)
    benchmark::DoNotOptimize(render::screen_to_tile(g.camera, 1280, 800, X, Y, g.world.state->map));
}
BENCHMARK(BM_ScreenToTile);

}  // namespace
