// The off-screen mode's benchmark frame on the large save at 1920 x 1080
// (one App::update of 16.7 ms, then the frame drawn and read back), set
// beside drawing and reading back the same frame alone.
#include "tools/make-game/make_game.hpp"
#include "vesk-game/app.hpp"
#include "vesk-game/gfx.hpp"
#include "vesk-render/offscreen.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace kelvo;

constexpr std::uint32_t W = 1920;
constexpr std::uint32_t H = 1080;

struct Fixture {
  fs::path dir = fs::temp_directory_path() / ("kelvo-bench-screenshot-" + std::to_string(::getpid()));
  std::optional<game::App> app;
  std::optional<game::DrawContext> ctx;

  Fixture() {
    fs::remove_all(dir);
    if (!mkgame::make_game(dir)) std::abort();
    auto assets = std::make_shared<const render::Assets>(render::Assets::open(dir).value());
    game::Artwork artwork = game::Artwork::load(*assets);
    ui::Skin skin = artwork.skin;
    game::AppSetup setup{game::Config::defaults(), dir, game::PixelSize{W, H}, 100, false, std::move(assets),
                         std::move(artwork)};
    app.emplace(game::App::make(std::move(setup), [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "KELVO_SAVES") return (dir / "saves").string();
      return std::nullopt;
    }));
    if (!app->open_game(dir / "games" / "LARGE.GAM")) std::abort();
    app->update(0);
    auto dq = render::headless_gpu();
    if (!dq) std::abort();
    ctx.emplace(game::DrawContext{
        ui::UiRenderer::create(dq->device, dq->queue, render::OFFSCREEN_FORMAT, std::move(skin)),
        std::nullopt, dq->device, dq->queue, W, H, render::OFFSCREEN_FORMAT});
  }
  ~Fixture() {
    ctx.reset();
    app.reset();
    fs::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BenchFrame(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    fx.app->update(16.7F);
    if (!game::render_offscreen(*fx.ctx, *fx.app, W, H)) state.SkipWithError("render failed");
  }
}

void BM_RenderOnly(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state)
    if (!game::render_offscreen(*fx.ctx, *fx.app, W, H)) state.SkipWithError("render failed");
}

}  // namespace

BENCHMARK(BM_BenchFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
