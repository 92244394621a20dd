/*
 * Adds one commented block of numbered game texts to a text table through a single chain of writer
 * calls.
 */
#include "tools/make-game/dialog_texts.hpp"

namespace kelvo::mkgame {

// The doubled backslash puts a backslash and an n into the text, not a real line break. Some texts
// use numbered placeholders such as %1 and others %s, so keep each entry's own form when
// rewording.
void add_dialog_texts(LngWriter& w) {
  w.blank()
      .comment("Dialogs and news")
      .entry(1309, "Goals of the Charter")
      .entry(2759, "Gold Medal")
      .entry(2760, "Silver Medal")
      .entry(2761, "Bronze Medal")
      .entry(24, "Merger\\nCompleted!")
      .entry(63, "Shares for")
      .entry(64, "Shares against")
      .entry(166, "%1 has founded the %2.")
      .entry(182, "%1 has gone bankrupt!")
      .entry(1215, "D\u00e9pression")
      .entry(1219, "Booming")
      .entry(2270, "Your broker will call the margin at the end of %s.")
      .entry(2271, "Your broker sold %s shares of %s for the margin call.")
      .entry(2272, "Your broker bought %s shares of %s back for the margin call.")
      .entry(2273, "Short squeeze in %1: %2 shares.")
      .entry(2274, "The directors have stopped the dividend.")
      .entry(2713, "The directors cut the dividend to %1.");
}

}  // namespace kelvo::mkgame
