#pragma once
// The information pages: the page shown over the game, the tables of the
// main window's list box, the finance page, and what lies under a map
// tile.

#include "vesk-game/screen/mainwin.hpp"
#include "vesk-sim/state.hpp"
#include "vesk-ui/builders.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kelvo::game {

class App;

struct InfoPageState {
  std::int32_t kind = -1;  // -1: no page shown
  std::uint32_t id = 0;
  std::uint64_t first_row = 0;
  std::int32_t day = 0;
};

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

void info_page_ui(App& app);
// Whether the page screen can be drawn; a page that shows nothing must not
// be opened, or it would take the game's input while the map shows.
bool info_pages_drawn();

}  // namespace kelvo::game
