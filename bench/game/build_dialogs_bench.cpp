// One rebuild with a building dialog on top set beside one with a message
// on top: the station dialog with its picture cached, the train purchase,
// and the route editor on the large save, whose map is drawn anew each time.
#include "bench_game.hpp"
#include "vesk-game/tools/build_dialogs.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace kelvo;

struct Fixture {
  bench::BenchGame game;
  Fixture(const char* file) : game("build-dialogs", file, game::PixelSize{1280, 800}, true) {}
  // A rebuild with the dialog on top; aborts when the save has none to show.
  void top(std::string_view name) {
    game::GameSession& g = *game.app->game();
    g.dialogs.clear();
    if (name == "message") {
      game.app->push_dialog(
          game::Dialog{game::Dialog::Message{"Title", "A message for the benchmark.", {{"OK"}}}});
    } else if (!game::BuildDialogs::open_named(*game.app, name)) {
      std::abort();
    }
  }
};

Fixture& demo() {
  static Fixture f("DEMO.GAM");
  return f;
}

Fixture& large() {
  static Fixture f("LARGE.GAM");
  return f;
}

void rebuild(benchmark::State& state, Fixture& fx, std::string_view name) {
  fx.top(name);
  fx.game.app->rebuild_ui();  // the station picture is drawn once, then cached
  for (auto _ : state) fx.game.app->rebuild_ui();
}

void BM_RebuildMessage(benchmark::State& state) {
  rebuild(state, demo(), "message");
}
void BM_RebuildStationDialog(benchmark::State& state) {
  rebuild(state, demo(), "station");
}
void BM_RebuildTrainPurchase(benchmark::State& state) {
  rebuild(state, demo(), "train-buy");
}
void BM_RebuildMessageLarge(benchmark::State& state) {
  rebuild(state, large(), "message");
}
void BM_RebuildRouteEditorLarge(benchmark::State& state) {
  rebuild(state, large(), "train-edit");
}

BENCHMARK(BM_RebuildMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildStationDialog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildTrainPurchase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildMessageLarge)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildRouteEditorLarge)->Unit(benchmark::kMicrosecond);

}  // namespace
