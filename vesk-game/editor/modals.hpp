#pragma once
// The map editor's dialogs still to come: Scenario Rules, the place editor
// and Territory Setup. Their openers and handlers do nothing yet.

#include "vesk-game/editor/modal.hpp"

#include <cstdint>
#include <memory>

namespace kelvo::game {

class App;

void open_rules_modal(App& app);
void open_place_editor(App& app, std::uint16_t place, bool is_new);
void open_new_territory(App& app);
void open_edit_territory(App& app);
void rules_select(App& app, std::uint64_t row);

void rules_action(App& app, std::uint32_t id, std::unique_ptr<RulesForm> form);
void place_editor_action(App& app, std::uint32_t id, std::unique_ptr<PlaceForm> form);
void territory_editor_action(App& app, std::uint32_t id, std::unique_ptr<TerritoryForm> form);

}  // namespace kelvo::game
