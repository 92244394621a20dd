#pragma once
// The new-scenario page's panels: the main set-up panel and, beside it or in
// its place, the Map view (the map list with the selected map's picture and
// briefing) or the Options view (sandbox, the two models, the revenue
// modifiers).

#include "vesk-game/menus/front_menu.hpp"

namespace kelvo::game {

// The number of computer players the preview's map brings.
std::uint64_t scenario_computer_players(const std::optional<MapPreview>& preview);

void new_game_setup_ui(App& app, ui::Ui& tree, std::size_t parent, float w, float h, float s, float top,
                       HelpTexts& help);

}  // namespace kelvo::game
