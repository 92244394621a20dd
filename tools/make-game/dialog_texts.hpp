#pragma once
// The game texts the in-game dialogs and the message log look up: grades,
// headings, news and finance notices, some with a backslash-n line break,
// and names with a Latin-1 letter.

#include "tools/make-game/text_table_writer.hpp"

namespace kelvo::mkgame {

void add_dialog_texts(LngWriter& w);

}  // namespace kelvo::mkgame
