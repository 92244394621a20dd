#pragma once
// The main game window: the bottom bar with the radar, the messages and the
// centre panel (the list box or a tool's control panel), the toolbar, camera
// and speed rows and the status line, with the measures they share.

#include "vesk-game/screen/action_id.hpp"
#include "vesk-ui/builders.hpp"
#include "vesk-ui/ui.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::game {

class App;
struct GameSession;

// What the list box of the centre panel shows.
enum class ListKind : std::uint64_t { Stations = 0, Trains = 1, Players = 2, Companies = 3 };
inline constexpr std::uint64_t LIST_KIND_COUNT = 4;

// The game screen's own actions.
enum class GameScreenAction : std::uint32_t {
  Pause = 20,  // the speed row: pause or resume, one step faster, slower
  Faster = 21,
  Slower = 22,
  QuickSave = 23,
  MainMenu = 24,
  FirstToolbarEntry = 300,  // + the entry of the toolbar's eight
  LastToolbarEntry = 307,
  TurnRight = 310,  // the camera row
  TurnLeft = 311,
  ZoomOut = 312,
  ZoomIn = 313,
  Overview = 320,      // pressed at a position
  FirstListTab = 330,  // + the list's kind
  LastListTab = 333,
  List = 340,  // a row picked, or the picked row opened
  ListView = 341,
  Briefing = 342,
};

// Node handles of the last build that the per-frame refresh writes through.
struct MainWindowNodes {
  std::optional<std::size_t> date_label;
  std::optional<std::size_t> cash_label;
  std::optional<std::size_t> speed_label;
  std::optional<std::size_t> pause_button;
  std::optional<std::size_t> status_label;
  std::optional<std::size_t> help_label;
  std::optional<std::size_t> radar;
  std::optional<std::size_t> list;
  std::vector<std::pair<std::uint64_t, std::string>> help;
};

// The camera and window of the last radar drawing.
struct RadarCache {
  bool valid = false;
  float centre_x = 0;
  float centre_y = 0;
  float zoom = 0;
  std::uint8_t rotation = 0;
  std::uint32_t window_w = 0;
  std::uint32_t window_h = 0;
};

// The list box's table: columns, rows of cells and one id per row.
struct ListBoxTable {
  std::vector<ui::UiColumn> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::uint32_t> ids;
};

// The window's measures in logical pixels.
struct MainMeasures {
  float width = 0;
  float height = 0;
  float scale = 1;  // size factor
  float title_h = 0;
  float bar_h = 0;  // the control panel's height
  float pad = 0;
  float content_h = 0;
  float box_side = 0;  // side of the radar and messages boxes
  float panel_w = 0;   // centre panel width
};
MainMeasures main_measures(float w, float h);

// The list box's measures inside a centre panel.
struct ListMeasures {
  float tab_h = 0;   // R
  float area_h = 0;  // G
  float row_h = 0;   // r
  float font = 0;    // f
  std::uint64_t visible = 1;
  std::uint64_t first = 0;  // the first shown row
  std::uint64_t shown = 0;
};
ListMeasures list_measures(const MainMeasures& m, std::uint64_t rows, std::uint64_t scroll);

// The list box table of a kind (a kind past the last one shows companies).
ListBoxTable list_box_rows(const App& app, std::uint64_t kind);
// The absolute row of the j-th shown row of the session's list box.
std::uint64_t list_row_of_shown(const App& app, const GameSession& game, std::uint64_t shown_row);
// The table's first max(2, columns) columns, in the header and every row.
void cut_columns(ListBoxTable& table, std::size_t columns);
// The messages box's lines: the newest twelve log entries, wrapped.
std::vector<std::string> message_lines(const GameSession& game, std::size_t width);

// Builds the window into the App's tree with the list box showing `rows`.
void build_main_window_with(App& app, const ListBoxTable& rows);
// The status line's own buttons: the speed row, Quick Save and Main Menu;
// false for another id.
bool game_screen_click(App& app, GameSession& game, std::uint32_t id);

// The text style of a class at a factor of its size.
ui::TextStyle scaled_style(ui::TextClass cls, float factor);

}  // namespace kelvo::game
