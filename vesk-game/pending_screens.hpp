#pragma once
// The screens and dialogs whose own builders come later: their records with
// the fields the application core reads and writes, and the least each
// builder must do so a game can be opened, played, saved and loaded. The
// `App` methods of these screens are declared with the `App` and defined in
// pending_screens.cpp.

#include "vesk-game/listings.hpp"
#include "vesk-game/save_files.hpp"
#include "vesk-game/state/dialog_frame.hpp"
#include "vesk-game/state/dialogs.hpp"
#include "vesk-game/state/mainwin.hpp"
#include "vesk-game/state/tools.hpp"
#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::game {

class App;
struct SaveListRow;

// ---- menus and options ----

struct GameSetup {
  std::uint8_t computer_players = 0;
  std::int32_t value_a = 20;
  std::int32_t value_b = 10;
  std::uint8_t preset = 0;
  std::uint8_t financial_level = 0;
  std::uint8_t industrial_level = 0;
  bool sandbox = false;
  bool operator==(const GameSetup&) const = default;
};

enum class MenuPage : std::uint8_t {
  Main = 0,
  SinglePlayer = 1,
  Editor = 2,
  NewScenario = 3,
  Campaign = 4,
  LoadGame = 5,
  SavedGames = 6,
  Scores = 7,
  Credits = 8,
};

struct MenuState {
  MenuPage page = MenuPage::Main;
  std::optional<std::size_t> list_node;  // the menu's list in the last build
  std::vector<GameFileRow> files;
  std::optional<std::uint64_t> selected;
  std::optional<std::uint64_t> selected_backup;
  std::uint8_t sub_view = 0;  // 0 main, 1 map, 2 options
  GameSetup setup;
  GameSetup setup_backup;
  std::uint8_t campaign = 0;
  std::uint64_t campaign_map = 0;
  std::uint8_t campaign_difficulty = 0;
  std::uint8_t campaign_choice = 0;
  std::optional<LoadedGameFile> preview;
  std::optional<std::string> edited_text;
};

struct OptionsOverlay {
  std::uint8_t tab = 0;
  bool capturing = false;
  bool add = false;
  std::uint8_t action = 0;
  std::uint64_t selected_key_row = 0;
};

// One change of a settings row of the Options overlay.
struct OptionChange {
  enum class Kind : std::uint8_t { Activate = 0, Choose = 1, Step = 3 };
  Kind kind = Kind::Activate;
  std::uint64_t value = 0;  // Choose
  std::int32_t step = 0;    // Step
  bool operator==(const OptionChange&) const = default;
};

// The menu's list holds the maps, then the saves; the first press on a row
// selects it, the second opens it.
inline constexpr std::uint32_t MENU_LIST_ACTION = 10;
inline constexpr std::uint32_t MENU_LOAD_ACTION = 413;
inline constexpr std::uint32_t MENU_QUIT_ACTION = 3;

// ---- the in-game screen and its dialogs ----

inline constexpr std::uint32_t DIALOG_CLOSE_ACTION = 700;
inline constexpr std::uint32_t OVERVIEW_ACTION = 320;
inline constexpr std::uint32_t STATUS_BUTTON_FIRST = 20;
inline constexpr std::uint32_t STATUS_BUTTON_LAST = 24;

// ---- building tools, information pages, map editor ----

struct ToolPreview {
  std::vector<std::pair<std::int32_t, std::int32_t>> tiles{};
  std::vector<std::pair<std::int32_t, std::int32_t>> footprint{};
  std::optional<std::uint8_t> refusal{};
  std::uint32_t footprint_kind = 0;  // 1: a station footprint with its catchment
  std::pair<std::int32_t, std::int32_t> centre{};
  std::int32_t catchment_radius = 0;
  double cost = 0;
  std::optional<std::string> refusal_message{};
};

struct InfoPageState {
  std::int32_t kind = -1;  // -1: no page shown
  std::uint32_t id = 0;
  std::uint64_t first_row = 0;
  std::int32_t day = 0;
};

enum class EditorModalKind : std::uint8_t {
  NewMap,
  OpenMap,
  SaveMapAs,
  UnsavedChanges,
  MapOptions,
  ScenarioRules,
  PlaceEditor,
  TerritorySetup,
};

inline constexpr std::uint8_t EDITOR_TOOL_HEIGHT = 1;
inline constexpr std::uint8_t EDITOR_TOOL_PAINT = 2;
inline constexpr std::uint8_t EDITOR_TOOL_TREES = 4;

struct EditorState {
  std::string status;
  float refresh_ms = 0;
  bool changed = false;
  bool overview_outdated = false;
  bool drag_active = false;
  // The tools, the open modal and the pointer's drag.
  std::optional<EditorModalKind> modal;
  std::uint8_t tool = EDITOR_TOOL_HEIGHT;
  std::uint64_t sub_mode = 0;
  std::uint64_t brush = 0;  // 0 to 4
  std::uint64_t terrain_slot = 0;
  std::uint64_t mix = 0;
  std::uint64_t tree_kind = 0;
  std::uint64_t palette_scroll = 0;
  std::uint64_t palette_item = 0;
  std::uint64_t architecture = 0;
  std::uint64_t territory = 0;
  std::uint8_t fill_match = 0;
  bool dirty = false;
  std::pair<std::int32_t, std::int32_t> drag_tile{};
  float drag_start_y = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> hover;
  bool redraw_map = false;
  bool redraw_overview = false;
  // Row selections of the modals.
  std::uint64_t open_map_row = 0;
  std::array<std::uint64_t, 2> rules_rows{};
  bool rules_second_shown = false;
  std::uint64_t place_row = 0;
  std::uint64_t options_player_row = 0;
  std::uint64_t options_secondary = 0;
  std::optional<std::string> options_text;
};

// The covering object of a tile: (kind, id); none until the information
// pages are built.
std::optional<std::pair<std::uint8_t, std::uint32_t>> industry_covering_tile(const App& app, std::int32_t x,
                                                                             std::int32_t y);

// The information pages' tables of the main window's list box, in the
// order of the world's id lists, one row id per row; empty until those
// pages are built.
ListBoxTable stations_list(const App& app);
ListBoxTable trains_list(const App& app);
ListBoxTable players_table(const App& app);
ListBoxTable company_table(const App& app);
// The finance page of a company at a date; none until the pages are built.
std::optional<ui::UiPage> finances_page(const App& app, std::uint32_t company, const sim::GameDate& date);
// The title of the information page of a covering object (kind, id).
std::string info_page_title(const App& app, std::uint8_t kind, std::uint32_t id);

// ---- builders ----

// The building tools' dialogs (tags 2 to 7), above the dimming layer.
void build_dialog_ui(App& app, const Dialog& dialog);
// A finance dialog's content; none when its company or other object has gone.
std::optional<FinanceContent> finance_dialog_ui(const App& app, const Dialog::Finance& dialog);

void menu_ui(App& app);
void overlay_ui(App& app);
void info_page_ui(App& app);
void build_editor_screen(App& app);
// The list label of a save-list row.
std::string save_kind_suffix(const App& app, const SaveListRow& row);

}  // namespace kelvo::game
