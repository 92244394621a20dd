#pragma once
// The game texts the in-game screens read besides those of the dialogs and
// the main window: news headlines, control panel and tool labels, finance
// notices, the founding dialog and the economy states' names.

#include "tools/make-game/text_table_writer.hpp"

namespace kelvo::mkgame {

void add_screen_texts(LngWriter& w);
// Some of the front-end menu's texts, so that lookups and fallbacks both run;
// the campaign's first two titles and the first map's bonuses.
void add_menu_texts(LngWriter& w);

}  // namespace kelvo::mkgame
