#include "vesk-game/tools/build_dialogs.hpp"

#include "vesk-formats/records/station.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/tools/player.hpp"

#include <array>

namespace kelvo::game {

void build_dialog_ui(App& app, const Dialog&) {
  const std::array<ButtonSpec, 1> ok{ButtonSpec{app.lang.text(451, "OK"), DIALOG_CLOSE_ACTION, true}};
  message_layout(app, {}, app.lang.app_text(PLACEHOLDER_PANEL_TEXT), ok);
}

std::optional<std::uint32_t> route_target_count(const App&, std::uint32_t) {
  return std::nullopt;
}

std::vector<std::uint32_t> player_stations(const App&) {
  return {};
}

std::optional<std::uint32_t> nearest_player_station(const App&, float, float) {
  return std::nullopt;
}

// The player's own station opens its dialog; another's, its information page.
void App::open_station(std::uint32_t station) {
  GameSession* g = game();
  if (g == nullptr) return;
  if (construction_allowed(*g)) {
    const sim::SimState& state = *g->world.state;
    const formats::PoolRecord* r = state.map.pool(formats::PoolKind::Station).find(station);
    if (r != nullptr && r->bytes.size() >= formats::station_record::COMPANY.end() &&
        formats::get(core::Bytes(r->bytes), formats::station_record::COMPANY) == player_company(state)) {
      push_dialog(Dialog{Dialog::StationDialog{station}});
      return;
    }
  }
  open_info_page(5, station);
}

void App::replace_top_dialog(Dialog dialog) {
  GameSession* g = game();
  if (g == nullptr || g->dialogs.empty()) return;
  g->dialogs.back() = std::move(dialog);
  rebuild_ui();
}

void App::buy_station_improvements(std::uint32_t, std::uint32_t) {}
void App::buy_train(std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t) {}
void App::route_add_stop(std::uint32_t, std::uint32_t, std::uint32_t) {}
void App::trade_building(std::uint32_t, bool) {}
void App::buy_rights(std::uint32_t, std::uint8_t) {}

}  // namespace kelvo::game
