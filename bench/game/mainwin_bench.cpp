// The main window's per-frame refresh with an unchanged camera beside
// writing the same labels by hand; the refresh after a pan beside drawing
// the radar alone; and the window's build with a 1,000-row list beside the
// same build with 10 rows.
#include "bench_game.hpp"
#include "vesk-game/info/record_texts.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace kelvo;

// `app` refers into `demo`, so `demo` must stay declared before it.
struct Fixture {
  bench::BenchGame demo{"mainwin", "DEMO.GAM", game::PixelSize{1280, 800}, false};
  std::optional<game::App>& app = demo.app;

  Fixture() {
    // Dialogs go first, so that the rebuild makes the window without them. The labels and the
    // radar used below come from this state.
    app->game()->dialogs.clear();
    // The cash label baseline formats the same number, so change both together.
    app->game()->player_cash = 1234567;
    app->rebuild_ui();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_StatusLineUnchanged(benchmark::State& state) {
  game::App& app = *fixture().app;
  for (auto _ : state) app.build_status_line();
}

// The same five labels and the help strip written with set_text.
void BM_SetTextSameLabels(benchmark::State& state) {
  game::App& app = *fixture().app;
  // The label ids are dereferenced unchecked below, so the window must have been built, which the
  // fixture does.
  const game::MainWindowNodes& n = app.game()->main_nodes;
  for (auto _ : state) {
    const sim::GameDate d = sim::GameDate::of(app.game()->world.clock);
    app.ui.set_text(*n.date_label, game::format_date(app.lang, d.month, d.day, d.year));
    app.ui.set_text(*n.speed_label, "Speed: 3");
    app.ui.set_text(*n.cash_label, game::group_digits(1234567));
    app.ui.set_text_str(*n.pause_button, "II");
    app.ui.set_text(*n.status_label, std::string());
    app.ui.set_text(*n.help_label, std::string());
  }
}

void BM_StatusLineAfterPan(benchmark::State& state) {
  game::App& app = *fixture().app;
  game::GameSession& g = *app.game();
  for (auto _ : state) {
    // A tiny step on each iteration keeps the camera changing. It is not put back, so the shared
    // camera drifts by about 1 in 1,000 iterations.
    g.camera.centre_x += 0.001F;
    app.build_status_line();
  }
}

void BM_DrawRadarAlone(benchmark::State& state) {
  game::App& app = *fixture().app;
  game::GameSession& g = *app.game();
  for (auto _ : state) {
    // The same step as in the refresh above, so the two differ only in what is done after it.
    g.camera.centre_x += 0.001F;
    benchmark::DoNotOptimize(
        game::draw_radar(*g.overview_radar, g.camera, app.window_size.first, app.window_size.second));
  }
}

// Row 20 reads "Station 20", "140", "7", "Fair" and has id 21. Every row needs one id and one text
// per column.
game::ListBoxTable table(std::size_t rows) {
  game::ListBoxTable t;
  t.columns = {{"Station", 2, false}, {"Cargo", 1, true}, {"Waiting", 1, true}, {"Rating", 1, true}};
  for (std::size_t i = 0; i < rows; ++i) {
    t.rows.push_back({"Station " + std::to_string(i), std::to_string(i * 7), std::to_string(i % 13), "Fair"});
    t.ids.push_back(static_cast<std::uint32_t>(i + 1));
  }
  return t;
}

void BM_BuildMainWindow(benchmark::State& state) {
  game::App& app = *fixture().app;
  const game::ListBoxTable rows = table(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Each iteration starts from an empty `Ui`, laid out to the window size, so nodes of earlier
    // builds do not pile up. This replaces the shared fixture's window, and the benchmark is
    // registered last.
    app.ui = ui::Ui(app.ui_scale);
    app.ui.layout(app.window_size.first, app.window_size.second);
    game::build_main_window_with(app, rows);
  }
}

BENCHMARK(BM_StatusLineUnchanged);
BENCHMARK(BM_SetTextSameLabels);
BENCHMARK(BM_StatusLineAfterPan);
BENCHMARK(BM_DrawRadarAlone);
BENCHMARK(BM_BuildMainWindow)->Arg(10)->Arg(1000);

}  // namespace
