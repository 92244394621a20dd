#include "vesk-game/editor/modals.hpp"

namespace kelvo::game {

void open_rules_modal(App&) {}
void open_place_editor(App&, std::uint16_t, bool) {}
void open_new_territory(App&) {}
void open_edit_territory(App&) {}
void rules_select(App&, std::uint64_t) {}

void rules_action(App&, std::uint32_t, std::unique_ptr<RulesForm>) {}
void place_editor_action(App&, std::uint32_t, std::unique_ptr<PlaceForm>) {}
void territory_editor_action(App&, std::uint32_t, std::unique_ptr<TerritoryForm>) {}

}  // namespace kelvo::game
