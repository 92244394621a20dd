/*
 * Feeds small text tables to the parser as raw bytes and checks the texts, named lists and error
 * lines that come back. A line that starts with a digit after trimming must be a complete entry, a
 * number and a quoted text, or the whole parse fails; other lines are skipped, though a comment
 * may name a list. Lookups then go by number, or by list name and index. The last test lays one
 * map of texts over another without parsing.
 */
#include "vesk-formats/text_table.hpp"

#include <gtest/gtest.h>

namespace kelvo::formats {
namespace {

std::expected<TextTable, TextTableError> parse(std::string_view s) {
  return TextTable::parse(Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(TextTable, LineEndsEscapesAndTrimming) {
  auto lf = parse("1 \"one\"\n2\"two\"\n  3   \"three\"  \n4 \"last\"");
  auto crlf = parse("1 \"one\"\r\n2\"two\"\r\n  3   \"three\"  \r\n4 \"last\"\r\n");
  ASSERT_TRUE(lf);
  ASSERT_TRUE(crlf);
  EXPECT_EQ(lf->texts, crlf->texts);
  EXPECT_EQ(lf->texts.size(), 4u);
  EXPECT_EQ(lf->get(2), "two");
  EXPECT_EQ(lf->get(4), "last");

  struct Case {
    std::string_view line;
    std::string_view text;
  };
  // The text runs from the first quote to the last one on the line, so inner quotes need no escape
  // and a backslash right before the closing quote stays as it is. Bytes above 0x7F come out as
  // UTF-8: 0xE9 becomes é.
  const Case cases[] = {
      {R"(7 "a\"b")", "a\"b"},
      {R"(7 "a\nb")", "a\nb"},
      {R"(7 "a\tb")", "a\tb"},
      {R"(7 "ab\")", "ab\\"},
      {R"(7 "a\\b")", "a\\b"},
      {R"(7 "a\qb")", "aqb"},
      {R"(7 "say "hi" now")", "say \"hi\" now"},
      {R"(7 "")", ""},
      {"7 \"caf\xE9\"", "caf\u00e9"},
      {"7 \"x\"\xA0\x85", "x"},
      {"\xA0 7 \" padded \" \t", " padded "},
      {"07 \"leading zero\"", "leading zero"},
  };
  for (const Case& c : cases) {
    auto t = parse(c.line);
    ASSERT_TRUE(t) << c.line;
    EXPECT_EQ(t->get(7), c.text) << c.line;
  }
}

TEST(TextTable, SkippedLinesAndNumberRange) {
  // The limit is on the value and not on the digits: twenty digits with ten leading zeros still
  // give 4294967295, the highest id.
  auto t = parse(
      "-1 \"minus\"\n+2 \"plus\"\nabc \"letters\"\n\"5\"\n; 3 \"comment\"\n\n"
      "00000000004294967295 \"max\"\n0 \"zero\"\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->texts.size(), 2u);
  EXPECT_EQ(t->get(4294967295u), "max");
  EXPECT_EQ(t->get(0), "zero");
}

TEST(TextTable, BadEntriesFailWithTheirLineNumber) {
  struct Case {
    std::string_view file;
    std::size_t line;
  };
  const Case cases[] = {
      {"1 \"ok\"\n\n; comment\n\r\n4294967296 \"too big\"\n", 5},
      {"99999999999 \"eleven digits\"", 1},
      {"1 \"ok\"\n2 \"", 2},
      {"3 text without quotes", 1},
      {"4 \"open", 1},
      {"5", 1},
      {"6 \"a\" trailing", 1},
      {"; tLIST_0\n\n7 'single'\n", 3},
  };
  for (const Case& c : cases) {
    auto t = parse(c.file);
    ASSERT_FALSE(t) << c.file;
    EXPECT_EQ(t.error().line, c.line) << c.file;
  }
  EXPECT_EQ(parse("x\n1 'a'").error().text(), "bad text table entry on line 2");
}

TEST(TextTable, NamedLists) {
  auto t = parse(
      "; tTEMP_COMPANY_NAMES_0 and more words\n"
      "1000 \"First Co\"\n"
      "1001 \"Second Co\"\n"
      ";tIGNORED_0\n"
      "; tCARGO_0\n"  // replaces the pending marker before it
      "2000 \"Coal\"\n"
      "; t_0\n"
      "3000 \"nameless\"\n"
      "; x_0\n"   // not a marker: does not start with t
      "; tA_1\n"  // not a marker: does not end in _0
      "4000 \"plain\"\n"
      "; tCARGO_0\n"
      "2000 \"Coal again\"\n"
      "2001 \"Grain\"\n");
  ASSERT_TRUE(t);
  // The entry after a marker sets the list's first id, and the index is added to it: 1000 + 1
  // finds "Second Co", while 1002 has no text.
  EXPECT_EQ(t->get_in("TEMP_COMPANY_NAMES", 1), "Second Co");
  EXPECT_EQ(t->get_in("TEMP_COMPANY_NAMES", 2), std::nullopt);
  EXPECT_EQ(t->get_in("temp_company_names", 0), std::nullopt);
  EXPECT_EQ(t->get_in("IGNORED", 0), std::nullopt);
  EXPECT_EQ(t->get_in("", 0), "nameless");
  // Two lists named CARGO; the later answers, and the repeated 2000 keeps its later text.
  EXPECT_EQ(t->get_in("CARGO", 1), "Grain");
  EXPECT_EQ(t->get_in("CARGO", 0), "Coal again");
  ASSERT_EQ(t->lists.size(), 4u);
  EXPECT_EQ(t->lists[1], (NamedList{"CARGO", 2000}));
}

TEST(TextTable, NamedListIndexWrapsIn32Bits) {
  auto t = parse("0 \"zero\"\n; tWRAP_0\n4294967295 \"top\"\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get_in("WRAP", 0), "top");
  // 4294967295 + 1 wraps to 0, so index 1 finds the entry numbered 0.
  EXPECT_EQ(t->get_in("WRAP", 1), "zero");
}

TEST(TextTable, CollectLaysTranslationOver) {
  std::map<std::uint32_t, std::string> a{{1, "one"}, {2, "two"}, {5, "five"}};
  const std::map<std::uint32_t, std::string> b{{2, "zwei"}, {3, "drei"}, {5, ""}};
  // Ids in both maps take the second map's text, even an empty one as for 5. Id 1, which it lacks,
  // is returned and erased from the first; id 3 is not added.
  EXPECT_EQ(text_table_collect(a, b), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(a, (std::map<std::uint32_t, std::string>{{1, "one"}, {2, "zwei"}, {5, ""}}));
}

}  // namespace
}  // namespace kelvo::formats
