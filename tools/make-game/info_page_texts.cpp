/*
 * Adds the information page screen's own labels to the text table, through a single chained call.
 */
#include "tools/make-game/info_page_texts.hpp"

namespace kelvo::mkgame {

void add_info_page_texts(LngWriter& w) {
  // Entry 2261 is also written by add_finance_dialog_texts with the same words, so change both
  // together.
  w.blank()
      .comment("The information page screen; Sell, Stock Holdings and most menu labels keep their fallbacks")
      .entry(111, "Finances")
      .entry(301, "Next")
      .entry(303, "Previous")
      .entry(305, "&Buy")
      .entry(41, "Stock")
      .entry(181, "Net Worth")
      .entry(2261, "Purchasing Power")
      .entry(313, "Issue Bonds")
      .entry(319, "Change Dividend")
      .entry(327, "Resign as Chairman");
}

}  // namespace kelvo::mkgame
