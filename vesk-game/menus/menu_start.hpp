#pragma once
// The menu's lists and its starts: switching pages loads each page's list
// (scenario maps, campaign maps, saves) and the selected map's preview; a
// start hands the file and how to start it to the game opening, and a failed
// start brings the menu back to its beginning.

#include "vesk-game/menus/front_menu.hpp"

#include <optional>

namespace kelvo::game {

// The map read and parsed for the menu's preview; none when it does not
// read or parse.
std::optional<MapPreview> load_map_preview(const MenuEntry& entry);
// The scenario maps of page 3: the game folder's maps but the campaigns'.
std::vector<MenuEntry> scenario_map_list(const std::filesystem::path& game_dir);
// Ids 10 and 11: starts the save selected in the menu's list node.
void start_menu_list_row(App& app);

}  // namespace kelvo::game
