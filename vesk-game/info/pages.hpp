#pragma once
// The information pages: the page shown over the game and what lies under
// a map tile.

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

// The title of the information page of a covering object (kind, id).
std::string info_page_title(const App& app, std::uint8_t kind, std::uint32_t id);

void info_page_ui(App& app);
// Whether the page screen can be drawn; a page that shows nothing must not
// be opened, or it would take the game's input while the map shows.
bool info_pages_drawn();

}  // namespace kelvo::game
