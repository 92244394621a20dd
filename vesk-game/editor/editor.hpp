#pragma once
// The map editor: its state in the game session and its life cycle
// (editor_state), its map tools (map_tools), the modal frame and form
// widgets (modal), the file dialogs (file_dialogs), Scenario Rules
// (rules_dialog), the place editor (place_dialog), Territory Setup
// (territory_dialog), the screen and the dialogs still to come (modals).
// It calls the World's editing methods and
// the map writer, the application's saves folder and map listing, and the
// renderer's scene, radar and picking.

#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/file_dialogs.hpp"
#include "vesk-game/editor/map_tools.hpp"
#include "vesk-game/editor/modal.hpp"
#include "vesk-game/editor/place_dialog.hpp"
#include "vesk-game/editor/rules_dialog.hpp"
#include "vesk-game/editor/territory_dialog.hpp"

#include <cstdint>
#include <string_view>

namespace kelvo::game {

void editor_key(App& app, std::uint8_t key, std::string_view text);

}  // namespace kelvo::game
