#pragma once
// The map editor's modal dialogs: New Map, Open Map, Unsaved changes, Map
// Options, Scenario Rules and Territory Setup, and the dispatch of their
// buttons.

#include <cstdint>

namespace kelvo::game {

class App;

bool editor_modal_dispatch(App& app, std::uint32_t id);
void open_new_map_modal(App& app);
void open_open_map_modal(App& app);
void open_map_options(App& app);
void open_rules_modal(App& app);
void open_unsaved_changes(App& app, std::uint8_t intent);
void open_new_territory(App& app);
void open_edit_territory(App& app);
void rules_select(App& app, std::uint64_t row);

}  // namespace kelvo::game
