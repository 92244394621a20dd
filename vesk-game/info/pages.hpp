#pragma once
// The information pages: the page shown over the game and what lies under
// a map tile.

#include "vesk-game/screen/mainwin.hpp"
#include "vesk-sim/state.hpp"
#include "vesk-ui/builders.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo::game {

class App;

// The information page over the game: which page and record it shows, the
// list's first row and the game day its content was made. The game session
// holds one; its type opens it, builds it and takes its buttons, rows and
// keys.
struct InfoPageState {
  std::int32_t kind = -1;  // -1: no page shown
  std::uint32_t id = 0;
  std::uint64_t first_row = 0;
  std::int32_t day = 0;

  // Opens the page of (kind, id) over the game; the same list keeps its
  // scroll.
  static void open(App& app, std::int32_t kind, std::uint32_t id);
  // Opens the page of a tab, or closes it when it is the page shown.
  static void open_tab(App& app, std::uint8_t tab);
  // Opens the page of an --info name with its default record; false for an
  // unknown name or outside a game.
  static bool open_named(App& app, std::string_view name);
  // Draws the session's page over the game; the shown list's scroll is kept
  // within its rows.
  static void build(App& app);
  // A button of the shown page, or a tab from anywhere in the game; false
  // for another id.
  static bool action(App& app, std::uint32_t id);
  // `row` counts from the first row shown.
  static void open_row(App& app, std::uint64_t row);
  // -1: the previous company, +1: the next, round the company list.
  static void step(App& app, std::int32_t delta);
  // A key while a page is shown; true when the key was the page's.
  static bool press_key(App& app, std::uint8_t key);
  // The company a finance page of `id` shows; 0 for none.
  static std::int32_t company(const App& app, std::uint32_t id);
};

// The title of the information page of what a map tile shows (a
// `MapObjectKind` and its id); empty without a game to read.
std::string info_page_title(const App& app, std::uint8_t kind, std::uint32_t id);

}  // namespace kelvo::game
