#pragma once
// The front-end menu: its pages and state, the builder of its screen, and
// the starting of games from its lists. Until the menu pages are built the
// screen is one list of the maps and saves with Load and Quit buttons.

#include "vesk-game/app/listings.hpp"
#include "vesk-game/menus/game_setup.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::game {

class App;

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

// The menu's list holds the maps, then the saves; the first press on a row
// selects it, the second opens it.
inline constexpr std::uint32_t MENU_LIST_ACTION = 10;
inline constexpr std::uint32_t MENU_LOAD_ACTION = 413;
inline constexpr std::uint32_t MENU_QUIT_ACTION = 3;

void menu_ui(App& app);
std::optional<LoadedGameFile> load_map_preview(const GameFileRow& row);

}  // namespace kelvo::game
