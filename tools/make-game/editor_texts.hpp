#pragma once
// The game texts the map editor reads: the Add palette's special rows, its
// refusals, the new place's name and the terrain swatches' names.

#include "tools/make-game/text_table_writer.hpp"

namespace kelvo::mkgame {

void add_editor_texts(LngWriter& w);

}  // namespace kelvo::mkgame
