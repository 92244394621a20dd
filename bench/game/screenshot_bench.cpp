// The off-screen mode's benchmark frame on the large save at 1920 x 1080
// (one App::update of 16.7 ms, then the frame drawn and read back), set
// beside drawing and reading back the same frame alone.
#include "bench_game.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-render/offscreen.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace kelvo;

constexpr std::uint32_t W = 1920;
constexpr std::uint32_t H = 1080;

struct Fixture {
  bench::BenchGame demo{"screenshot", "LARGE.GAM", game::PixelSize{W, H}, true};
  std::optional<game::App>& app = demo.app;
  std::optional<game::DrawContext> ctx;

  Fixture() {
    app->update(0);
    auto dq = render::headless_gpu();
    if (!dq) std::abort();
    ctx.emplace(game::DrawContext{
        ui::UiRenderer::create(dq->device, dq->queue, render::OFFSCREEN_FORMAT, app->artwork.skin),
        std::nullopt, dq->device, dq->queue, W, H, render::OFFSCREEN_FORMAT});
  }
  ~Fixture() { ctx.reset(); }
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
