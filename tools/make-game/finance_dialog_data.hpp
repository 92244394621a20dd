#pragma once
// What the finance dialogs show of the demo save: the two managers the
// player's company may hire (one free, one working for a computer company)
// and the dialogs' game texts, one of them with a backslash-n line break and
// one empty (the others keep their English fallbacks).

#include "tools/make-game/maps.hpp"
#include "tools/make-game/text_table_writer.hpp"

namespace kelvo::mkgame {

void add_finance_dialog_data(formats::Map& map, const MapPlan& plan);
void add_finance_dialog_texts(LngWriter& w);

}  // namespace kelvo::mkgame
