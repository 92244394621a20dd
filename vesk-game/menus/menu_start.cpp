/*
 * Switches the menu between its pages, loading the list and preview each one needs, and starts
 * games from the rows picked there. The menu state lives in the app's screen slot, which a page
 * switch replaces and a started game can take over, so pointers into it are fetched again after
 * such calls and paths are copied out first. Scenario starts carry the set-up along, while saves
 * are started without options. Both go through App::start_game_file, which ends in show_opening
 * or, on failure, in a fresh main menu.
 */
#include "vesk-game/menus/menu_start.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/campaign.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/screen/radar.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iostream>

namespace kelvo::game {
namespace {

// The row kept within a list of `count` rows (0 for an empty one).
std::uint64_t clamp_row(std::uint64_t row, std::size_t count) {
  // The test for an empty list matters because count - 1 would wrap there. A remembered row 7 in a
  // list of five becomes 4.
  return count == 0 ? 0 : std::min<std::uint64_t>(row, count - 1);
}

std::optional<MapPreview> preview_of(const std::vector<MenuEntry>& entries, std::uint64_t row) {
  // Covers the empty list too, where the clamped row 0 is still past the end.
  if (row >= entries.size()) return std::nullopt;
  return load_map_preview(entries[row]);
}

}  // namespace

// Reads the whole file and builds the summary and picture from the parsed map; a failure in either
// step means no preview and is not reported.
std::optional<MapPreview> load_map_preview(const MenuEntry& entry) {
  auto bytes = core::read_file(entry.path);
  if (!bytes) return std::nullopt;
  auto map = formats::Map::parse(*bytes);
  if (!map) return std::nullopt;
  MapPreview p = map_summary(*map, *bytes, entry.title);
  p.picture = radar_picture(*map);
  // The pixels are put behind a shared pointer to const, so copies of the preview share one
  // buffer.
  p.picture_rgba = std::make_shared<const std::vector<std::uint8_t>>(overview_rgba(p.picture).pixels);
  return p;
}

std::vector<MenuEntry> scenario_map_list(const std::filesystem::path& game_dir) {
  std::vector<MenuEntry> maps = list_maps(game_dir);
  // Maps whose file name begins with '#' are left out of the scenario list.
  std::erase_if(maps, [](const MenuEntry& e) { return e.path.filename().native().starts_with('#'); });
  return maps;
}

void MenuState::open(App& app, MenuPage page) {
  MenuState next;
  if (auto* menu = std::get_if<MenuState>(&app.screen)) {
    // Moves the old state over so that the set-up, the selected rows and the campaign choice
    // survive a page switch. app.screen holds a moved-from menu until the assignment near the end.
    // The entries are cleared, so a page without a list does not keep the last page's rows.
    next = std::move(*menu);
    next.entries.clear();
  }
  switch (page) {
    case MenuPage::LoadScenario:
    case MenuPage::LoadCampaign:
      next.entries = list_game_saves(app.game_dir, app.saves_dir);
      break;
    case MenuPage::NewScenario:
      next.entries = scenario_map_list(app.game_dir);
      // The folder is read afresh and may hold fewer maps than before, so the remembered row is
      // limited before the preview is loaded from it.
      next.selected_row = clamp_row(next.selected_row, next.entries.size());
      next.setup_view = SetupView::Main;
      next.preview = preview_of(next.entries, next.selected_row);
      break;
    case MenuPage::Campaign:
      next.entries = campaign_map_list(app.game_dir, next.campaign);
      next.campaign_row = clamp_row(next.campaign_row, next.entries.size());
      next.preview = preview_of(next.entries, next.campaign_row);
      break;
    default:
      break;
  }
  next.page = page;
  app.screen = std::move(next);
  app.rebuild_ui();
}

bool MenuState::open_named(App& app, std::string_view name) {
  const std::optional<MenuPage> page = menu_page_named(name);
  if (!page) return false;
  open(app, *page);
  // Looked up after open, which has put a new state into the screen.
  auto* menu = std::get_if<MenuState>(&app.screen);
  if (menu == nullptr || (name != "map" && name != "options")) return true;
  // Goes through the same action as a click, so the row or the set-up is backed up and Cancel
  // works in the view opened this way.
  setup_action(app, action_id(name == "map" ? SetupAction::MapView : SetupAction::OptionsView));
  return true;
}

void MenuState::select_entry(App& app, std::uint64_t row) {
  if (auto* menu = std::get_if<MenuState>(&app.screen)) {
    // The row is stored unchecked; one past the end just has no preview, and launch_selected
    // refuses it.
    menu->selected_row = row;
    menu->preview = preview_of(menu->entries, row);
  }
  app.rebuild_ui();
}

void MenuState::launch_selected(App& app) {
  auto* menu = std::get_if<MenuState>(&app.screen);
  if (menu == nullptr || menu->selected_row >= menu->entries.size()) return;
  // A copy, because the entry belongs to the menu screen, which the start may replace while the
  // path is still in use.
  const std::filesystem::path path = menu->entries[menu->selected_row].path;
  app.start_game_file(path, GameStart{GameStart::Scenario{menu->setup}});
}

// Opens a scenario or a save, with the options telling how to start. When that fails, the reason
// goes to the error stream and the menu begins again at its main page with default values, so an
// edited set-up is lost.
void App::start_game_file(const std::filesystem::path& path, std::optional<GameStart> options) {
  auto opened = open_game(path, std::move(options));
  if (opened) {
    show_opening();
    return;
  }
  std::cerr << fmt::format("cannot start {}: {}\n", path.string(), opened.error().text());
  screen = MenuState{};
  rebuild_ui();
}

void start_menu_list_row(App& app) {
  const auto* menu = std::get_if<MenuState>(&app.screen);
  // The selection is read from the list node on screen, not from the menu state. The stored node
  // index is checked against the current nodes before it is used.
  if (menu == nullptr || !app.menu_list || *app.menu_list >= app.ui.nodes.size()) return;
  const auto* list = app.ui.nodes[*app.menu_list].kind.get<ui::NodeKind::List>();
  if (list == nullptr || !list->selected || *list->selected >= menu->entries.size()) return;
  const std::filesystem::path path = menu->entries[*list->selected].path;
  app.start_game_file(path, std::nullopt);
}

// The opening of a newly started or loaded game.
void App::show_opening() {
  GameSession* g = game();
  if (g == nullptr) return;
  // Without a world state or a player's company, a founding dialog is queued first, if one can be
  // made, ahead of the goals.
  if (!g->world.state || !player_company(*g->world.state))
    if (std::optional<Dialog> founding = default_company_name(*this))
      g->dialogs.push_back(std::move(*founding));
  const bool briefed = drain_sim_events();
  // Fetched again because draining the events works on the whole app, and the earlier pointer may
  // no longer hold.
  if ((g = game()) == nullptr) return;
  // Goals are shown here only if the drained events did not already brief the player and there is
  // something to show.
  if (!briefed && g->info && (!g->info->goals.empty() || !g->info->briefing_rules.empty()))
    g->dialogs.push_back(Dialog{Dialog::Goals{}});
  rebuild_ui();
}

}  // namespace kelvo::game
