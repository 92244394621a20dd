// The opening of a newly started or loaded game, and the refresh after a
// command changed the world.

#include "vesk-game/app.hpp"
#include "vesk-game/player.hpp"
#include "vesk-game/state/founding.hpp"

namespace kelvo::game {

void App::show_opening() {
  GameSession* g = game();
  if (g == nullptr) return;
  if (!g->world.state || !player_company(*g->world.state))
    if (std::optional<Dialog> founding = default_company_name(*this))
      g->dialogs.push_back(std::move(*founding));
  const bool briefed = drain_sim_events();
  if ((g = game()) == nullptr) return;
  if (!briefed && g->info && (!g->info->goals.empty() || !g->info->briefing_rules.empty()))
    g->dialogs.push_back(Dialog{Dialog::Goals{}});
  rebuild_ui();
}

void App::after_command() {
  GameSession* g = game();
  if (g == nullptr) return;
  if (g->world.state) {
    live_snapshot = render::live_snapshot(*g->world.state);
    snapshot_reset = true;
    refresh_world_hash(*g);
    g->player_cash = read_player_cash(*g->world.state);
  }
  g->tool_preview.reset();
  rebuild_ui();
}

}  // namespace kelvo::game
