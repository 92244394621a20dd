#pragma once
// The game texts of the map editor's Map Options: page tabs, player labels
// and refusals, check-list counts and help, restriction and manager names,
// port cargo names and the robbers page.

#include "tools/make-game/text_table_writer.hpp"

namespace kelvo::mkgame {

void add_map_options_texts(LngWriter& w);

}  // namespace kelvo::mkgame
