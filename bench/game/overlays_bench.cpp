// The overlays: opening the load list over 200 saves set beside listing the
// folder and reading one save's details; one settings change and one typed
// save-name character set beside a rebuild with the same overlay open.
#include "bench_game.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/save_files.hpp"

#include <benchmark/benchmark.h>
#include <stdexcept>

namespace {

using namespace kelvo;

constexpr int SAVE_TRIOS = 200;

bench::BenchGame& overlay_game() {
  static bench::BenchGame g("overlays", "DEMO.GAM", game::PixelSize{1280, 800}, false);
  static const bool filled = [] {
    // Real saves, so that a listed entry's side file and picture are read.
    const auto demo = core::read_file(g.dir / "games" / "DEMO.GAM");
    if (!demo) throw std::runtime_error("cannot read DEMO.GAM");
    bench::write_save_trios(*g.app->saves_dir, SAVE_TRIOS, *demo);
    return true;
  }();
  benchmark::DoNotOptimize(filled);
  return g;
}

void BM_ListSavesAndOneEntry(benchmark::State& state) {
  game::App& app = *overlay_game().app;
  for (auto _ : state) {
    auto entries = game::list_saves_dir(*app.saves_dir);
    if (entries.size() != SAVE_TRIOS) state.SkipWithError("wrong entry count");
    auto details = game::save_list_entry(entries.front());
    if (!details.thumbnail) state.SkipWithError("no picture read");
    benchmark::DoNotOptimize(details);
  }
}
BENCHMARK(BM_ListSavesAndOneEntry)->Unit(benchmark::kMillisecond);

void BM_OpenLoadList(benchmark::State& state) {
  game::App& app = *overlay_game().app;
  for (auto _ : state) {
    game::SaveListState::open(app, game::SaveListMode::Load);
    if (app.save_list()->rows.size() < SAVE_TRIOS) state.SkipWithError("wrong row count");
  }
  app.overlay.reset();
}
BENCHMARK(BM_OpenLoadList)->Unit(benchmark::kMillisecond);

void BM_RebuildWithOptions(benchmark::State& state) {
  game::App& app = *overlay_game().app;
  game::OptionsOverlay::open_named(app, "audio");
  for (auto _ : state) app.rebuild_ui();
  app.overlay.reset();
}
BENCHMARK(BM_RebuildWithOptions)->Unit(benchmark::kMicrosecond);

void BM_ApplyMasterVolume(benchmark::State& state) {
  game::App& app = *overlay_game().app;
  game::OptionsOverlay::open_named(app, "audio");
  std::int32_t d = -1;
  for (auto _ : state) {
    game::OptionsOverlay::apply(app, game::ROW_MASTER,
                                game::OptionChange{.kind = game::OptionChange::Kind::Step, .amount = d});
    d = -d;
    if (app.requests.size() != 1) state.SkipWithError("not one waiting save");
  }
  app.requests.clear();
  app.audio_commands.clear();
  app.overlay.reset();
}
BENCHMARK(BM_ApplyMasterVolume)->Unit(benchmark::kMicrosecond);

void BM_RebuildWithSaveList(benchmark::State& state) {
  game::App& app = *overlay_game().app;
  game::SaveListState::open(app, game::SaveListMode::Save);
  for (auto _ : state) app.rebuild_ui();
  app.overlay.reset();
}
BENCHMARK(BM_RebuildWithSaveList)->Unit(benchmark::kMicrosecond);

// One character typed and taken back again: two rebuilds' worth, so the
// ratio is against twice the rebuild.
void BM_TypeAndEraseSaveNameChar(benchmark::State& state) {
  game::App& app = *overlay_game().app;
  game::SaveListState::open(app, game::SaveListMode::Save);
  const std::string name = app.save_list()->name;
  for (auto _ : state) {
    app.key_input(game::key_from_name("KeyA"), true, false, "a");
    app.key_input(game::KEY_BACKSPACE, true, false, {});
  }
  if (app.save_list()->name != name) state.SkipWithError("the name changed");
  app.overlay.reset();
}
BENCHMARK(BM_TypeAndEraseSaveNameChar)->Unit(benchmark::kMicrosecond);

}  // namespace
