#include "vesk-game/editor/editor.hpp"

namespace kelvo::game {

void editor_edit_at(App&, std::int32_t, std::int32_t, bool) {}
void editor_undo_push(GameSession&) {}
void editor_key(App&, std::uint8_t, std::string_view) {}
std::expected<void, std::string> editor_new_map(App&, std::uint32_t, std::uint32_t, std::uint8_t,
                                                std::string_view) {
  return std::unexpected("the map editor is not built yet");
}
void editor_undo(App&) {}
void editor_save(App&, bool) {}
void editor_quit(App&) {}

}  // namespace kelvo::game
