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

// The title of the information page of what a map tile shows (a
// `MapObjectKind` and its id); empty without a game to read.
std::string info_page_title(const App& app, std::uint8_t kind, std::uint32_t id);

// Draws the session's page over the game; the shown list's scroll is kept
// within its rows.
void info_page_ui(App& app);

}  // namespace kelvo::game
