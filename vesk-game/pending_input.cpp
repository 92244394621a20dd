/*
 * Answers calls from the input handlers and carries out those that change the open dialog, the
 * overlay or the menu. Methods that edit a dialog or the menu look it up afresh on each call and
 * leave things alone when it is not there. Replacing the top dialog, closing the overlay and
 * making a menu choice end in rebuild_ui(), so that the shown tree is built again from the changed
 * state.
 */
#include "vesk-game/pending_input.hpp"

#include "vesk-formats/records/station.hpp"
#include "vesk-game/player.hpp"
#include "vesk-game/state/founding.hpp"

namespace kelvo::game {

namespace {
constexpr std::uint32_t REFUSED = 1;
}  // namespace

// The map is not read and no range is checked: (-1, 5) comes back as (-1, 5).
std::pair<std::int32_t, std::int32_t> industry_at_tile(const formats::Map&, std::int32_t x, std::int32_t y) {
  return {x, y};
}

std::string refusal_text(const App& app, std::uint8_t, std::uint32_t fallback) {
  return app.lang.text(fallback, "The command was refused.");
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

std::optional<LoadedGameFile> load_map_preview(const GameFileRow&) {
  return std::nullopt;
}

void editor_edit_at(App&, std::int32_t, std::int32_t, bool) {}
void editor_undo_push(GameSession&) {}
bool editor_modal_dispatch(App&, std::uint32_t) {
  return false;
}
void editor_key(App&, std::uint8_t, std::string_view) {}
// The result is on the error side for any size or name, so a caller has to test it first; value()
// on it would throw.
std::expected<void, std::string> editor_new_map(App&, std::uint32_t, std::uint32_t, std::uint8_t,
                                                std::string_view) {
  return std::unexpected("the map editor is not built yet");
}
void editor_undo(App&) {}
void editor_save(App&, bool) {}
void editor_quit(App&) {}
void open_new_map_modal(App&) {}
void open_open_map_modal(App&) {}
void open_map_options(App&) {}
void open_rules_modal(App&) {}
void open_unsaved_changes(App&, std::uint8_t) {}
void open_new_territory(App&) {}
void open_edit_territory(App&) {}
void rules_select(App&, std::uint64_t) {}

// The player's own station opens its dialog; another's, its information page.
void App::open_station(std::uint32_t station) {
  GameSession* g = game();
  if (g == nullptr) return;
  // This test has to come before world.state is dereferenced. When it fails, even the player's own
  // station gets the information page.
  if (construction_allowed(*g)) {
    const sim::SimState& state = *g->world.state;
    const formats::PoolRecord* r = state.map.pool(formats::PoolKind::Station).find(station);
    // The size test guards the read of a record that ends before its company field. player_company
    // may be empty, and an empty optional equals no value, so without a player company control
    // falls through to the page.
    if (r != nullptr && r->bytes.size() >= formats::station_record::COMPANY.end() &&
        formats::get(core::Bytes(r->bytes), formats::station_record::COMPANY) == player_company(state)) {
      push_dialog(Dialog{Dialog::StationDialog{station}});
      return;
    }
  }
  open_info_page(5, station);
}

// The dialog is swapped in place, so the stack keeps its depth and the dialogs below are
// untouched. The empty test is needed because back() on an empty stack is undefined.
void App::replace_top_dialog(Dialog dialog) {
  GameSession* g = game();
  if (g == nullptr || g->dialogs.empty()) return;
  g->dialogs.back() = std::move(dialog);
  rebuild_ui();
}

void App::capital_adjust(std::int32_t steps) {
  GameSession* g = game();
  if (g == nullptr || g->dialogs.empty()) return;
  // Only the top dialog is looked at, so a StartCompany dialog covered by another stays as it is.
  // The call below needs its game:: prefix, as the bare name would find this method.
  if (auto* d = std::get_if<Dialog::StartCompany>(&g->dialogs.back().value))
    game::capital_adjust(d->terms, steps);
}

void App::capital_adjust_outside(std::int32_t steps) {
  GameSession* g = game();
  if (g == nullptr || g->dialogs.empty()) return;
  if (auto* d = std::get_if<Dialog::StartCompany>(&g->dialogs.back().value))
    game::capital_adjust_outside(d->terms, steps);
}

void App::finance_dialog_action(std::uint32_t) {}
void App::buy_station_improvements(std::uint32_t, std::uint32_t) {}
void App::buy_train(std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t) {}
void App::route_add_stop(std::uint32_t, std::uint32_t, std::uint32_t) {}
std::uint32_t App::run_command(const sim::PlayerCommand&) {
  return REFUSED;
}
void App::trade_building(std::uint32_t, bool) {}
void App::buy_rights(std::uint32_t, std::uint8_t) {}

void App::open_info_page(std::int32_t, std::uint32_t) {}

void App::open_info_tab(std::uint8_t) {}
void App::info_open_row(std::uint64_t) {}
void App::info_step(std::int32_t) {}

bool App::options_pointer(const ui::UiEvent&) {
  return false;
}

void App::options_key_input(std::uint8_t key, bool repeat) {
  // Repeats of a held Escape are ignored; only a fresh press closes the overlay, which is reset
  // before the rebuild reads it.
  if (key == KEY_ESCAPE && !repeat) {
    overlay.reset();
    rebuild_ui();
  }
}

void App::apply_option(std::uint8_t, OptionChange) {}
void App::commit_tab_defaults(std::uint8_t) {}
void App::launch_selected() {}

void App::select_menu_entry(std::uint64_t row) {
  auto* menu = std::get_if<MenuState>(&screen);
  if (menu == nullptr) return;
  // The row is kept as given, with no comparison to menu->files.
  menu->selected = row;
  rebuild_ui();
}

// Ids count up from 461, so 462 stores level 1. An id below 461 would wrap: 460 stores 255.
void App::set_financial_model(std::uint32_t id) {
  if (auto* menu = std::get_if<MenuState>(&screen))
    menu->setup.financial_level = static_cast<std::uint8_t>(id - 461);
  rebuild_ui();
}

// Ids count up from 464 here, so 466 stores level 2.
void App::set_industrial_model(std::uint32_t id) {
  if (auto* menu = std::get_if<MenuState>(&screen))
    menu->setup.industrial_level = static_cast<std::uint8_t>(id - 464);
  rebuild_ui();
}

void App::step_setup_value(std::uint32_t) {}
void App::start_campaign_map() {}

}  // namespace kelvo::game
