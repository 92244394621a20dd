#include "vesk-game/menus/front_menu.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/panel.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/tools/player.hpp"

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;
using namespace menu_panel;

}  // namespace

void menu_ui(App& app) {
  auto* menu = std::get_if<MenuState>(&app.screen);
  if (menu == nullptr) return;
  menu->files = list_maps(app.game_dir);
  std::vector<GameFileRow> saves = list_game_saves(app.game_dir, app.saves_dir);
  menu->files.insert(menu->files.end(), saves.begin(), saves.end());
  std::vector<std::string> rows;
  for (const GameFileRow& f : menu->files) rows.push_back(f.title);
  const std::size_t root = app.ui.root(NodeKind{NodeKind::Panel{PANEL_FRAMED, PANEL_COLOUR}},
                                       NodeLayout{.width = 480, .height = 420, .anchor = ANCHOR_CENTRE});
  menu->list_node = app.ui.child(root,
                                 NodeKind{NodeKind::List{.selected = menu->selected,
                                                         .rows = std::move(rows),
                                                         .style = ui::text_style(1),
                                                         .row_height = ROW_HEIGHT,
                                                         .action = MENU_LIST_ACTION}},
                                 NodeLayout{.offset_x = 16, .offset_y = 16, .width = 448, .height = 330});
  button(app.ui, root, app.lang.app_text("Load Game"), MENU_LOAD_ACTION, 16, 366);
  button(app.ui, root, app.lang.app_text("Quit"), MENU_QUIT_ACTION, 344, 366);
}

std::optional<LoadedGameFile> load_map_preview(const GameFileRow&) {
  return std::nullopt;
}

void App::open_menu_page(MenuPage page) {
  MenuState menu;
  menu.page = page;
  screen = std::move(menu);
  rebuild_ui();
}

void App::select_menu_entry(std::uint64_t row) {
  auto* menu = std::get_if<MenuState>(&screen);
  if (menu == nullptr) return;
  menu->selected = row;
  rebuild_ui();
}

void App::launch_selected() {}
void App::start_campaign_map() {}

// The opening of a newly started or loaded game.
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

}  // namespace kelvo::game
