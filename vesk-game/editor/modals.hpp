#pragma once
// The map editor's dialogs still to come: Map Options. Its opener and
// handler do nothing yet; the other dialogs have their own modules.

#include "vesk-game/editor/modal.hpp"
#include "vesk-game/editor/place_dialog.hpp"
#include "vesk-game/editor/rules_dialog.hpp"
#include "vesk-game/editor/territory_dialog.hpp"

#include <cstdint>
#include <memory>

namespace kelvo::game {

class App;

// The Map Options tab ids, from the first tab on.
inline constexpr std::uint32_t MAP_OPTIONS_FIRST_TAB = 7380;

void open_map_options(App& app);

void map_options_action(App& app, std::uint32_t id, MapOptionsForm form);

}  // namespace kelvo::game
