#include "vesk-game/editor/modals.hpp"

namespace kelvo::game {

bool editor_modal_dispatch(App&, std::uint32_t) {
  return false;
}
void open_new_map_modal(App&) {}
void open_open_map_modal(App&) {}
void open_map_options(App&) {}
void open_rules_modal(App&) {}
void open_unsaved_changes(App&, std::uint8_t) {}
void open_new_territory(App&) {}
void open_edit_territory(App&) {}
void rules_select(App&, std::uint64_t) {}

}  // namespace kelvo::game
