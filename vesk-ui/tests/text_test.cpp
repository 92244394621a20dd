/*
 * Tests font lookup, character fallback, line layout and upper-casing with the embedded fonts. The
 * suite loads those fonts once into a shared FontDatabase, and the tests lay out short strings
 * through one helper with size 16 and line height 20. Expected widths are taken from a first
 * layout instead of being written down, so the layout checks compare results with each other and
 * not with font metrics.
 */
#include "vesk-ui/text.hpp"

#include "vesk-ui/fonts.hpp"

#include <gtest/gtest.h>

namespace kelvo::ui {
namespace {

class Text : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the fonts are parsed one time. The database
  // is then shared: a test that adds a face changes what later tests see.
  static void SetUpTestSuite() {
    fonts = new FontDatabase();
    for (const EmbeddedFont& f : embedded_fonts()) ASSERT_TRUE(fonts->add_memory_font(f.bytes)) << f.file;
  }
  static void TearDownTestSuite() {
    delete fonts;
    fonts = nullptr;
  }
  static TextBuffer lay(std::string_view text, std::string_view family, bool wrap = false, float box_w = 0,
                        std::uint8_t align = 0) {
    return layout_text(*fonts, {.text = text,
                                .family = family,
                                .font_size = 16,
                                .line_height = 20,
                                .wrap = wrap,
                                .box_w = box_w,
                                .align = align});
  }
  static inline FontDatabase* fonts = nullptr;
};

// Family names match without regard to case. The weights 300 and 900 must reach two different
// faces, which shows that the weight takes part in the choice.
TEST_F(Text, FamiliesResolveToTheNearestWeight) {
  const auto regular = fonts->find("libre franklin", 300);
  const auto bold = fonts->find("Libre Franklin", 900);
  ASSERT_TRUE(regular && bold);
  EXPECT_NE(*regular, *bold);
  EXPECT_EQ(fonts->find("Cormorant SC", 400).has_value(), true);  // only a bold face: the nearest
  EXPECT_FALSE(fonts->find("No Such Family", 400));
}

// A preferred face that has the character is kept. Otherwise the search goes on to other faces, so
// the Chinese character asked of Cinzel ends in Noto Sans SC.
TEST_F(Text, CharactersFallBackToAFaceThatHasThem) {
  const FaceId cinzel = *fonts->find("Cinzel", 400);
  EXPECT_EQ(fonts->face_for(U'A', cinzel), cinzel);
  EXPECT_EQ(fonts->family(fonts->face_for(U'货', cinzel)), "Noto Sans SC");
  const FaceId cormorant = *fonts->find("Cormorant SC", 700);
  const FaceId cyr = fonts->face_for(U'Ж', cormorant);
  EXPECT_EQ(fonts->family(cyr), "Cormorant SC");  // the face's own family first: its Cyrillic subset
}

TEST_F(Text, DamagedFontFilesAreSkipped) {
  static const std::uint8_t junk[] = {0, 1, 0, 0, 9, 9, 9, 9, 1, 2, 3};
  // Compared with the count before the call, because the database is shared and its size depends
  // on the embedded fonts.
  const std::size_t before = fonts->face_count();
  EXPECT_FALSE(fonts->add_memory_font(junk));
  EXPECT_EQ(fonts->face_count(), before);
}

TEST_F(Text, WrapBreaksAtWordsAndLongWordsAtCharacters) {
  const TextBuffer one = lay("one two three four five six", "Libre Franklin");
  ASSERT_EQ(one.lines.size(), 1u);
  const float full = one.lines[0].width;
  // A box of 1 / 2.5 of the unwrapped width cannot hold the text in two lines, so at least three
  // are needed whatever the font's metrics are.
  const TextBuffer wrapped = lay("one two three four five six", "Libre Franklin", true, full / 2.5f);
  EXPECT_GE(wrapped.lines.size(), 3u);
  for (const TextLine& l : wrapped.lines) EXPECT_LE(l.width, full / 2.5f);
  EXPECT_FLOAT_EQ(wrapped.lines[1].glyphs[0].y - wrapped.lines[0].glyphs[0].y, 20);

  const TextBuffer word = lay("Abcdefghijklmnop", "Libre Franklin", true, 30);
  EXPECT_GT(word.lines.size(), 2u);
  for (const TextLine& l : word.lines) EXPECT_FALSE(l.glyphs.empty());

  // A newline breaks the line even with wrapping off, and an empty text still has one line.
  EXPECT_EQ(lay("a\nb", "Libre Franklin").lines.size(), 2u);
  EXPECT_EQ(lay("", "Libre Franklin").lines.size(), 1u);
}

TEST_F(Text, AlignmentPlacesLinesInTheBox) {
  const TextBuffer left = lay("Mid", "Anton", false, 200, 0);
  const TextBuffer centre = lay("Mid", "Anton", false, 200, 1);
  const TextBuffer end = lay("Mid", "Anton", false, 200, 2);
  const float w = left.lines[0].width;
  EXPECT_NEAR(centre.lines[0].glyphs[0].x - left.lines[0].glyphs[0].x, (200 - w) / 2, 0.01);
  EXPECT_NEAR(end.lines[0].glyphs[0].x - left.lines[0].glyphs[0].x, 200 - w, 0.01);
}

TEST_F(Text, TrailingSpacesDoNotCount) {
  EXPECT_FLOAT_EQ(lay("Goods   ", "Cinzel").lines[0].width, lay("Goods", "Cinzel").lines[0].width);
}

// The first case grows, as one letter becomes two, so upper-casing cannot work letter by letter in
// place. The second must give a plain I, where Turkish rules would give a dotted one.
TEST(UpperCase, IsFullAndLocaleIndependent) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("istanbul"), "ISTANBUL");
  EXPECT_EQ(to_upper("поезд"), "ПОЕЗД");
}

}  // namespace
}  // namespace kelvo::ui
