// The rebuild of the game screen with each kind of finance dialog on top,
// beside the same rebuild with the finance frame that has nothing to show;
// and the once-per-frame offer of shareholder votes (three waiting for the
// player, one of them on the stack) beside the status line's build. The
// content alone and the share trade quote alone show how much of the heaviest
// rebuilds is the world's quote.
#include "bench_game.hpp"
#include "vesk-game/info/finance_dialogs.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/economy/ballots.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace kelvo;
using Kind = game::FinanceDialogKind;

struct Fixture {
  bench::BenchGame demo{"finance", "DEMO.GAM", game::PixelSize{1280, 800}, false};
  std::optional<game::App>& app = demo.app;
  std::int32_t own = 0;
  std::int32_t other = 0;
  std::int32_t person = 0;

  Fixture() {
    own = game::player_company(*app->game()->world.state).value_or(1);
    const std::vector<std::int32_t> others = game::merger_candidates(*app, own);
    other = others.empty() ? own : others.front();
    person = game::human_player_id(app->game()->world).value_or(0);
  }
  game::Dialog::Finance dialog(Kind kind) const {
    game::Dialog::Finance d{.kind = kind, .company = own};
    switch (kind) {
      case Kind::Dividend:
        d.dividend = 0.5F;
        break;
      case Kind::Merger:
        d.target = other;
        d.offer = 45;
        break;
      case Kind::TradeShares:
      case Kind::TradeConfirm:
      case Kind::AssumeChairmanship:
      case Kind::SpecialElection:
        d.company = other;
        break;
      case Kind::Vote:
        d.company = 1;
        d.target = person;
        d.proposal = {
            .ballot = 1, .person = person, .first = other, .second = own, .price = 80, .holding = 250};
        break;
      default:
        break;
    }
    return d;
  }
  // Three merger ballots on `other` waiting for the player alone.
  void add_ballots() {
    sim::World& w = app->game()->world;
    const auto order = w.state->map.pool(formats::PoolKind::Person).order();
    const auto at = static_cast<std::size_t>(std::find(order.begin(), order.end(), std::uint64_t(person)) -
                                             order.begin());
    w.merger_votes.clear();
    for (std::uint32_t id : {7u, 8u, 9u}) {
      sim::MergerBallot b{std::vector<std::uint8_t>(order.size(), 1),
                          std::vector<std::uint8_t>(order.size(), 0),
                          id,
                          static_cast<std::uint16_t>(own),
                          static_cast<std::uint16_t>(other),
                          40};
      if (at < b.awaited.size()) b.awaited[at] = 0;
      w.merger_votes.push_back(b);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void rebuild_with(benchmark::State& state, const game::Dialog::Finance& d) {
  Fixture& fx = fixture();
  game::GameSession& g = *fx.app->game();
  g.dialogs.assign(1, game::Dialog{d});
  for (auto _ : state) fx.app->rebuild_ui();
  state.counters["nodes"] = static_cast<double>(fx.app->ui.nodes.size());
}

void BM_RebuildFinanceGone(benchmark::State& state) {
  rebuild_with(state, game::Dialog::Finance{});
}

void BM_RebuildFinanceKind(benchmark::State& state) {
  Fixture& fx = fixture();
  const auto kind = static_cast<Kind>(state.range(0));
  const game::Dialog::Finance d = fx.dialog(kind);
  // A kind that shows the fallback measures nothing of its own.
  if (!d.content(*fx.app)) {
    state.SkipWithError("the dialog has nothing to show on this save");
    return;
  }
  rebuild_with(state, d);
}

// The dialog's content alone, and the trade quote it asks for, to show how
// much of a rebuild is the world's quote and how much the screen's own work.
void BM_FinanceView(benchmark::State& state) {
  Fixture& fx = fixture();
  const game::Dialog::Finance d = fx.dialog(static_cast<Kind>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(d.content(*fx.app));
}

void BM_TradeQuote(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(fx.app->game()->world.share_trade_quote(fx.person, fx.other));
}

void BM_ShowPendingVotes(benchmark::State& state) {
  Fixture& fx = fixture();
  game::GameSession& g = *fx.app->game();
  fx.add_ballots();
  g.dialogs.clear();
  game::FinanceDialog::show_pending_votes(*fx.app);  // the first vote is on the stack
  if (g.dialogs.size() != 1) {
    state.SkipWithError("no vote waits for the player");
    return;
  }
  const game::Dialog shown = g.dialogs.front();
  for (auto _ : state) {
    state.PauseTiming();
    g.dialogs.assign(1, shown);
    state.ResumeTiming();
    game::FinanceDialog::show_pending_votes(*fx.app);
  }
  g.world.merger_votes.clear();
}

// The steady frame: all three votes are on the stack, nothing is pushed.
void BM_ShowPendingVotesAllShown(benchmark::State& state) {
  Fixture& fx = fixture();
  game::GameSession& g = *fx.app->game();
  fx.add_ballots();
  g.dialogs.clear();
  for (int i = 0; i < 3; ++i) game::FinanceDialog::show_pending_votes(*fx.app);
  if (g.dialogs.size() != 3) {
    state.SkipWithError("fewer than three votes wait for the player");
    return;
  }
  for (auto _ : state) game::FinanceDialog::show_pending_votes(*fx.app);
  g.world.merger_votes.clear();
  g.dialogs.clear();
}

void BM_BuildStatusLine(benchmark::State& state) {
  Fixture& fx = fixture();
  fx.app->game()->dialogs.clear();
  for (auto _ : state) fx.app->build_status_line();
}

BENCHMARK(BM_RebuildFinanceGone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RebuildFinanceKind)->DenseRange(0, 13)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FinanceView)->DenseRange(0, 13)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TradeQuote)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowPendingVotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShowPendingVotesAllShown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildStatusLine)->Unit(benchmark::kMicrosecond);

}  // namespace
