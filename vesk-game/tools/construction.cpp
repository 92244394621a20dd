#include "vesk-game/tools/construction.hpp"

#include "vesk-game/app/app.hpp"

namespace kelvo::game {

namespace {
constexpr std::uint32_t REFUSED = 1;
}  // namespace

std::pair<std::int32_t, std::int32_t> industry_at_tile(const formats::Map&, std::int32_t x, std::int32_t y) {
  return {x, y};
}

void App::tool_pointer() {}
void App::commit_tool() {}

std::uint32_t App::run_command(const sim::PlayerCommand&) {
  return REFUSED;
}

// The refresh after a command changed the world.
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
