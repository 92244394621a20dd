// The close view on the large save (tile 330,169 at full zoom, 1280 x 800)
// as a player watches it: frames of one display interval each (the update,
// with the simulation's steps when the game runs, then the frame drawn and
// read back). Sixty frames with the game at top speed, their median and
// worst, set beside a frame with the game paused, whose map picture is the
// kept one.
#include "bench_game.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-render/offscreen.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

using namespace kelvo;

constexpr std::uint32_t W = 1280;
constexpr std::uint32_t H = 800;
constexpr float FRAME_MS = 1000.0F / 60.0F;
constexpr std::size_t RUN_FRAMES = 60;
constexpr float FOCUS_X = 330, FOCUS_Y = 169;

struct Fixture {
  bench::BenchGame demo{"close-view", "LARGE.GAM", game::PixelSize{W, H}, true};
  std::optional<game::App>& app = demo.app;
  std::optional<game::DrawContext> ctx;

  Fixture() {
    game::GameSession* g = app->game();
    if (g == nullptr || !g->world.state) std::abort();
    g->camera.zoom = render::SPRITE_ZOOM;
    g->camera.rotation = 0;
    game::centre_view_on(g->camera, g->world.state->map, FOCUS_X, FOCUS_Y, app->window_size, app->ui_scale);
    app->update(0);
    ctx.emplace(bench::offscreen_context(*app, W, H));
    frame();  // the view's first picture, drawn whole
  }
  ~Fixture() { ctx.reset(); }

  void set_speed(std::uint8_t speed) {
    app->game()->world.command(sim::WorldCommand::set_speed(false, static_cast<std::int8_t>(speed)));
  }
  double update_ms = 0;  // of the last frame
  double draw_ms = 0;
  // One frame; its time in milliseconds.
  double frame() {
    const auto start = std::chrono::steady_clock::now();
    app->update(FRAME_MS);
    const auto mid = std::chrono::steady_clock::now();
    if (!game::render_offscreen(*ctx, *app, W, H)) std::abort();
    const auto end = std::chrono::steady_clock::now();
    update_ms = std::chrono::duration<double, std::milli>(mid - start).count();
    draw_ms = std::chrono::duration<double, std::milli>(end - mid).count();
    return std::chrono::duration<double, std::milli>(end - start).count();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Each iteration sixty frames at top speed; the counters give the median
// and the worst frame of all of them.
void BM_CloseViewRunningFrames(benchmark::State& state) {
  Fixture& f = fixture();
  f.set_speed(sim::MAX_SPEED);
  std::vector<double> ms;
  std::uint64_t whole = 0, scene_changes = 0;
  double worst = 0, worst_update = 0, worst_draw = 0, worst_new_scene = 0;
  for (auto _ : state)
    for (std::size_t k = 0; k < RUN_FRAMES; ++k) {
      const render::Scene* before = f.ctx->renderer->scene().get();
      ms.push_back(f.frame());
      if (ms.back() > worst) {
        worst = ms.back();
        worst_update = f.update_ms;
        worst_draw = f.draw_ms;
      }
      whole += f.ctx->renderer->last_frame().kept ? 0 : 1;
      if (f.ctx->renderer->scene().get() == before) continue;
      ++scene_changes;
      worst_new_scene = std::max(worst_new_scene, f.draw_ms);
    }
  f.set_speed(0);
  state.counters["whole_frames"] = static_cast<double>(whole);
  state.counters["new_scenes"] = static_cast<double>(scene_changes);
  std::ranges::sort(ms);
  state.counters["frames"] = static_cast<double>(ms.size());
  state.counters["median_ms"] = ms.empty() ? 0 : ms[ms.size() / 2];
  state.counters["worst_ms"] = ms.empty() ? 0 : ms.back();
  // The worst frame's parts: the update (the simulation's steps) and the
  // drawing (the scene handed over, the map and interface drawn, read back).
  state.counters["worst_update_ms"] = worst_update;
  state.counters["worst_draw_ms"] = worst_draw;
  // The drawing of the worst frame that took a rebuilt scene (its tiles and
  // sprites placed again), whichever frame was the worst.
  state.counters["worst_new_scene_draw_ms"] = worst_new_scene;
}
BENCHMARK(BM_CloseViewRunningFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The baseline: the game paused, no step, the map picture kept.
void BM_CloseViewKeptFrame(benchmark::State& state) {
  Fixture& f = fixture();
  f.set_speed(0);
  f.frame();
  for (auto _ : state) benchmark::DoNotOptimize(f.frame());
}
BENCHMARK(BM_CloseViewKeptFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
