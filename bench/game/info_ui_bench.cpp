// On the large save at 1920 x 1080: a widget rebuild with each of the
// eleven information pages open (its default record) beside the same
// rebuild with no page; and thirty game days of frames at the top speed
// with the trains list open beside the same days with no page.
#include "bench_game.hpp"
#include "vesk-game/info/info_ui.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace kelvo;

constexpr game::PixelSize FULL_HD{1920, 1080};
constexpr float FRAME_MS = 16.7F;
constexpr std::int32_t DAYS = 30;

game::App& ready(bench::BenchGame& b) {
  game::GameSession& g = *b.app->game();
  g.dialogs.clear();
  b.app->rebuild_ui();
  return *b.app;
}

void BM_RebuildNoPage(benchmark::State& st) {
  static bench::BenchGame large{"infoui", "LARGE.GAM", FULL_HD, false};
  game::App& app = ready(large);
  app.game()->info_page.kind = -1;
  for (auto _ : st) app.rebuild_ui();
  st.counters["nodes"] = static_cast<double>(app.ui.nodes.size());
}

void BM_RebuildWithPage(benchmark::State& st) {
  static bench::BenchGame large{"infoui-page", "LARGE.GAM", FULL_HD, false};
  game::App& app = ready(large);
  const std::string_view name = game::INFO_KINDS.at(static_cast<std::size_t>(st.range(0))).name;
  if (!game::InfoPageState::open_named(app, name)) std::abort();
  for (auto _ : st) app.rebuild_ui();
  st.SetLabel(std::string(name));
  st.counters["nodes"] = static_cast<double>(app.ui.nodes.size());
}

// Frames at the top speed until the clock has moved on `DAYS` days; each
// iteration starts from the save again so both sides play the same days.
void thirty_days(benchmark::State& st, bool page) {
  static bench::BenchGame large{"infoui-days", "LARGE.GAM", FULL_HD, false};
  game::App& app = ready(large);
  game::GameSession& start = *app.game();
  const sim::World saved = start.world;
  std::int64_t frames = 0;
  for (auto _ : st) {
    st.PauseTiming();
    app.game()->world = saved;
    app.game()->world.command(sim::WorldCommand::set_speed(false, sim::MAX_SPEED));
    app.game()->info_page.kind = -1;
    if (page && !game::InfoPageState::open_named(app, "trains")) std::abort();
    const std::int64_t end =
        std::int64_t{app.game()->world.clock} + std::int64_t{DAYS} * sim::MINUTES_PER_DAY;
    st.ResumeTiming();
    while (app.game() != nullptr && app.game()->world.clock < end) {
      app.game()->dialogs.clear();
      app.update(FRAME_MS);
      ++frames;
    }
  }
  st.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}

void BM_ThirtyDaysNoPage(benchmark::State& st) {
  thirty_days(st, false);
}
void BM_ThirtyDaysTrainsList(benchmark::State& st) {
  thirty_days(st, true);
}

}  // namespace

BENCHMARK(BM_RebuildNoPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildWithPage)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThirtyDaysNoPage)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThirtyDaysTrainsList)->Iterations(3)->Unit(benchmark::kMillisecond);
