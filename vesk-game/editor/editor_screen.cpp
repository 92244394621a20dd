#include "vesk-game/editor/editor_screen.hpp"

namespace kelvo::game {

void build_editor_screen(App&) {}

}  // namespace kelvo::game
