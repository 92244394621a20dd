#pragma once
// Some of the information page screen's own game texts: tab and button
// labels (one marking an accelerator letter with "&"), the market summary's
// words and a few finance menu labels. The others keep their English
// fallbacks.

#include "tools/make-game/text_table_writer.hpp"

namespace kelvo::mkgame {

void add_info_page_texts(LngWriter& w);

}  // namespace kelvo::mkgame
