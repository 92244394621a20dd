/*
 * Empty definitions that give the Map Options opener and handler something to link.
 */
#include "vesk-game/editor/modals.hpp"

namespace kelvo::game {

void open_map_options(App&) {}

void map_options_action(App&, std::uint32_t, MapOptionsForm) {}

}  // namespace kelvo::game
