// The frame's event drain with 100 mixed events (log lines, message and
// newspaper dialogs, names looked up in the records, one rebuild at the
// end), set beside one rebuild of the same screen.
#include "bench_game.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/event_fields.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace kelvo;
namespace f = sim::event_field;

struct Fixture {
  bench::BenchGame demo{"dialogs", "DEMO.GAM", game::PixelSize{1280, 800}, false};
  std::optional<game::App>& app = demo.app;
  std::vector<sim::SimEvent> events;

  Fixture() {
    const std::int32_t company = game::player_company(*app->game()->world.state).value_or(1);
    for (std::uint8_t i = 0; i < 100; ++i) {
      sim::SimEvent e;
      e.bytes[f::KIND] = std::array<std::uint8_t, 5>{2, 5, 6, 7, 8}[i % 5];
      sim::put(e, f::COMPANY, company);
      sim::put(e, f::CONNECTED_FIRST, 1);
      sim::put(e, f::CONNECTED_SECOND, 2);
      events.push_back(e);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Timed by hand around the drain alone: pausing the benchmark's timers costs
// tens of microseconds on a loaded machine, as much as the drain itself.
void BM_DrainHundredEvents(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    game::GameSession& g = *fx.app->game();
    g.dialogs.clear();
    g.message_log.clear();
    g.world.state->events = fx.events;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(fx.app->drain_sim_events());
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_RebuildSameScreen(benchmark::State& state) {
  Fixture& fx = fixture();
  game::GameSession& g = *fx.app->game();
  g.dialogs.clear();
  g.world.state->events = fx.events;
  fx.app->drain_sim_events();  // the screen the drain leaves
  for (auto _ : state) fx.app->rebuild_ui();
}

BENCHMARK(BM_DrainHundredEvents)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_RebuildSameScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
