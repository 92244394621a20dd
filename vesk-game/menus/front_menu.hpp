#pragma once
// The front-end menu: its pages and state and the builder of its screen
// shell with the main, single-player, editor, saved-game and placeholder
// pages. The new-scenario page is drawn by setup_pages, the campaign page by
// campaign; the lists and the starts live in menu_start.

#include "vesk-game/app/listings.hpp"
#include "vesk-game/menus/game_setup.hpp"
#include "vesk-game/screen/action_id.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::ui {
struct Ui;
}

namespace kelvo::game {

class App;

enum class MenuPage : std::uint8_t {
  Main = 0,
  SinglePlayer = 1,
  Editor = 2,
  NewScenario = 3,
  Campaign = 4,
  LoadScenario = 5,
  LoadCampaign = 6,
  HighScores = 7,
  Credits = 8,
};

// The page a command-line name opens ("map" and "options" open the set-up
// page, whose dialogs the caller opens); none for an unknown name.
std::optional<MenuPage> menu_page_named(std::string_view name);

// One row of a menu list.
using MenuEntry = GameFileRow;

struct MenuState {
  std::vector<MenuEntry> entries;
  std::optional<MapPreview> preview;
  std::optional<std::string> notice;
  GameSetup setup;
  GameSetup setup_backup;
  std::uint64_t selected_row = 0;
  std::uint64_t saved_row = 0;
  std::uint64_t campaign = 0;  // 0 classic, 1 Quellmark
  std::uint64_t campaign_difficulty = 0;
  std::uint64_t campaign_row = 0;
  std::uint64_t starting_bonus = 0;
  SetupView setup_view = SetupView::Main;
  MenuPage page = MenuPage::Main;

  // Shows a page of the menu, keeping what the menu shown holds; a page
  // with a list reads it afresh (menu_start).
  static void open(App& app, MenuPage page);
  // A page by its command-line name, opening the set-up page's map or
  // options view for "map" and "options"; false for an unknown name.
  static bool open_named(App& app, std::string_view name);
  // A row picked in the scenario map list, with its preview.
  static void select_entry(App& app, std::uint64_t row);
  // Starts the selected scenario map with the set-up.
  static void launch_selected(App& app);
  // Starts the selected campaign map, or first shows the notice that the
  // classic campaign is played in order (campaign).
  static void start_campaign_map(App& app);
};

using HelpTexts = std::vector<std::pair<std::size_t, std::string>>;

// Where the menu's button columns stand, in logical pixels.
struct ColumnGeometry {
  float x = 0;
  float top = 0;
  float width = 0;
  float button_height = 0;
  float gap = 0;
};

// The menu's measures of one build: logical window size, scale and the top
// limit of its panels.
struct MenuFrame {
  float w = 0;
  float h = 0;
  float s = 1;
  float m = 0;  // top limit
  ColumnGeometry columns;
};

// The front menu's actions; the set-up and campaign pages have their own.
enum class MenuAction : std::uint32_t {
  Quit = 3,
  List = 10,  // a row of the saves list picked, or opened
  Ok = 11,
  Back = 12,
  FirstLanguage = 200,  // + the language's place in the language row
  LastLanguage = 231,
  SinglePlayer = 400,
  MultiPlayer = 401,
  Editor = 402,
  HighScores = 403,
  Credits = 404,
  NewCampaign = 410,
  LoadCampaign = 411,
  NewScenario = 412,
  LoadScenario = 413,
  NewMap = 414,
  LoadMap = 415,
  Options = 497,
};
inline constexpr std::uint32_t ACCEL_C = 'c';
inline constexpr std::uint32_t ACCEL_O = 'o';

// The menu scale of a logical window height.
float menu_scale(float h);
ColumnGeometry menu_column_layout(float w, float h, float s, float m);

void menu_ui(App& app);
// A click on a menu page: Quit, Back, the list's row and OK, the main and
// single-player columns, the editor's New Map and Load Map, the language row
// and Options, then the set-up and campaign pages' own actions; false for an
// id no menu page owns.
bool front_menu_click(App& app, std::uint32_t id);
void main_menu_page_ui(App& app, ui::Ui& tree, std::size_t root, const ColumnGeometry& g,
                       std::uint32_t highlight, bool highlighted, HelpTexts& help);
void single_player_page_ui(App& app, ui::Ui& tree, std::size_t root, const ColumnGeometry& g,
                           HelpTexts& help);

// A dark square box of side `side` at (x, y) with the preview's picture
// scaled into it, aspect kept, centred.
void boxed_picture(ui::Ui& tree, std::size_t parent, const MapPreview& preview, float x, float y, float side);
// The text in upper case (full Unicode mapping).
std::string upper_text(std::string_view text);
// The text in lower case (full Unicode mapping); invalid bytes replaced first.
std::string lower_text(std::string_view text);

// Text width estimate of the language row: per character 0.72 of the font
// size below U+2E80, 1.05 from there on (returned per unit of font size).
float estimated_text_factor(std::string_view text);

}  // namespace kelvo::game
