#pragma once
// What the building tools' dialogs show on the demo save: the scenario
// switches of their buttons, two of the human company's stations with
// different improvements and a computer company's station, buildings to buy
// and one already owned, and rights held in part.

#include "tools/make-game/maps.hpp"
#include "tools/make-game/text_table_writer.hpp"
#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

void add_build_dialog_data(formats::Map& map, const MapPlan& plan);
// Some of the dialogs' game texts; the others stay missing so that their
// English fallbacks show.
void add_build_dialog_texts(LngWriter& w);

}  // namespace kelvo::mkgame
