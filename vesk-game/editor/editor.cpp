/*
 * Defines the editor's key handler, which accepts every key and does nothing.
 */
#include "vesk-game/editor/editor.hpp"

namespace kelvo::game {

void editor_key(App&, std::uint8_t, std::string_view) {}

}  // namespace kelvo::game
