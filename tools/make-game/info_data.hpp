#pragma once
// What the information pages read of the synthetic game: names for every
// company and person, a station's supply and demand, a town's connection
// bonus, and some of the pages' game texts (the others keep their English
// fallbacks).

#include "tools/make-game/maps.hpp"
#include "tools/make-game/text_table_writer.hpp"

namespace kelvo::mkgame {

void add_info_data(formats::Map& map, const MapPlan& plan);
void add_info_texts(LngWriter& w);

}  // namespace kelvo::mkgame
