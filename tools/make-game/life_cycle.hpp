#pragma once
// What the year end and a new game read beyond the other steps' data:
// persons that know their own ids, a scenario's start date and player slots,
// the price index, the review switches, and in saves the companies' history,
// bonds, owned industries, territory modifiers and worn track.

#include "tools/make-game/maps.hpp"
#include "tools/make-game/text_table_writer.hpp"

namespace kelvo::mkgame {

void fill_life_cycle(formats::Map& map, const MapPlan& plan);
// The personas' names and biographies (PERSONA_TEXTS on, a pair per persona).
void add_persona_texts(LngWriter& w);

}  // namespace kelvo::mkgame
