// The off-screen mode's benchmark frame on the large save at 1920 x 1080
// (one App::update of 16.7 ms, then the frame drawn and read back), set
// beside drawing and reading back the same frame alone. And the off-screen
// run of the front menu, from its arguments to the written picture, set
// beside the set-up it cannot do without: the GPU device and the artwork.
#include "bench_game.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-game/startup/cli.hpp"
#include "vesk-render/offscreen.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>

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
    ctx.emplace(bench::offscreen_context(*app, W, H));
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

// A game folder, and beside it one for the picture and the settings (never
// written inside the game's own folder).
struct GameFolder {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvo-bench-startup-" + std::to_string(::getpid()));
  std::filesystem::path out = dir.string() + "-out";
  GameFolder() {
    std::filesystem::remove_all(dir);
    if (!mkgame::make_game(dir)) std::abort();
  }
  ~GameFolder() {
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(out);
  }
};

const GameFolder& game_folder() {
  static const GameFolder f;
  return f;
}

// Everything of `kelvo --screenshot menu.png --screen menu` after the
// process has started: arguments, settings, archives, artwork, GPU device,
// the menu's build and frame, the picture written.
void BM_MenuScreenshotRun(benchmark::State& state) {
  const std::filesystem::path& dir = game_folder().dir;
  const std::filesystem::path& out_dir = game_folder().out;
  const std::vector<std::string> words{
      "--screenshot", (out_dir / "menu.png").string(), "--screen", "menu", "--size", "960x540", "--game-dir",
      dir.string()};
  const std::string config = (out_dir / "config.toml").string();
  const game::EnvLookup env = [config](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "KELVO_CONFIG") return config;
    return std::nullopt;
  };
  const auto parsed = game::parse_args(words, env, "bench");
  if (!std::holds_alternative<game::Args>(parsed)) return state.SkipWithError("the arguments were refused");
  for (auto _ : state) {
    std::ostringstream out, err;
    if (game::run_program(std::get<game::Args>(parsed), env, out, err) != 0)
      return state.SkipWithError(err.str().c_str());
  }
}

// The GPU device (instance, adapter, device) and the artwork (archives
// opened, pictures decoded and packed) alone.
void BM_GpuAndArtworkSetUp(benchmark::State& state) {
  const std::filesystem::path& dir = game_folder().dir;
  for (auto _ : state) {
    auto assets = render::Assets::open(dir);
    if (!assets) return state.SkipWithError("cannot open the archives");
    game::Artwork artwork = game::Artwork::load(*assets);
    auto dq = render::headless_gpu();
    if (!dq) return state.SkipWithError("no GPU device");
    benchmark::DoNotOptimize(artwork);
  }
}

}  // namespace

BENCHMARK(BM_MenuScreenshotRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpuAndArtworkSetUp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BenchFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
