/*
 * Checks the translation catalogue reader on TOML written inline: what a good file yields, which
 * defaults fill gaps, and which error, down to its exact text, a bad file gives. Each test calls
 * Translation::parse and looks only at its result or error, so the tests share no state and can
 * run in any order.
 */
#include "vesk-formats/translation.hpp"

#include <gtest/gtest.h>

namespace kelvo::formats {
namespace {

TEST(Translation, ReadsMetaAndBothIdTables) {
  // Ids 99 and 98 pass the key check, but their values are not strings, so they are left out
  // without an error. "+12" needs its quotes because a bare TOML key cannot hold a plus sign.
  auto t = Translation::parse(R"(
[meta]
locale = "de"
language = "Deutsch"
source = "ignored"

[glossary]
terms = ["Gleis"]

[strings]
451 = "In Ordnung"
"+12" = "Zwölf"
99 = 5
98 = { nested = "x" }

[app]
100000 = "Speichern"
)");
  ASSERT_TRUE(t) << t.error().text();
  EXPECT_EQ(t->locale, "de");
  EXPECT_EQ(t->language, "Deutsch");
  EXPECT_EQ(t->strings, (std::map<std::uint32_t, std::string>{{12, "Zwölf"}, {451, "In Ordnung"}}));
  EXPECT_EQ(t->app, (std::map<std::uint32_t, std::string>{{100000, "Speichern"}}));
}

TEST(Translation, OnlyMetaAndKeyOrder) {
  // `strings = 1` stands below the [meta] header, so it belongs to [meta] and the root has no
  // `strings` at all. The number given as `language` is no string, so the locale takes its place.
  auto bare = Translation::parse("[meta]\nlocale = \"pt-BR\"\nlanguage = 3\nstrings = 1\n");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->language, "pt-BR");
  EXPECT_TRUE(bare->strings.empty());
  EXPECT_TRUE(bare->app.empty());

  // "07" sorts before "7": the text of key 7 is kept.
  auto twice = Translation::parse("[meta]\nlocale = \"es\"\n[strings]\n7 = \"siete\"\n07 = \"cero siete\"\n");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->strings.at(7), "siete");
  // `strings` that is not a table reads as empty.
  auto scalar = Translation::parse("strings = \"x\"\n[meta]\nlocale = \"ru\"\n");
  ASSERT_TRUE(scalar);
  EXPECT_TRUE(scalar->strings.empty());
}

TEST(Translation, FailuresAndTheirTexts) {
  struct Case {
    std::string_view toml;
    std::string_view text;
  };
  // "+" fails because nothing is left once the sign is removed, and 4294967296 is one more than 32
  // bits can hold. The empty key leaves two spaces in a row in its message.
  const Case cases[] = {
      {"[strings]\n1 = \"x\"\n", "[meta] has no `locale`"},
      {"meta = 1\n", "[meta] has no `locale`"},
      {"[meta]\nlocale = 5\n", "[meta] has no `locale`"},
      {"[meta]\nlanguage = \"x\"\n", "[meta] has no `locale`"},
      {"[meta]\nlocale = \"de\"\n[app]\nabc = \"x\"\n", "key abc in [app] is not a numeric id"},
      {"[meta]\nlocale = \"de\"\n[strings]\n-1 = \"x\"\n", "key -1 in [strings] is not a numeric id"},
      {"[meta]\nlocale = \"de\"\n[strings]\n\"+\" = \"x\"\n", "key + in [strings] is not a numeric id"},
      {"[meta]\nlocale = \"de\"\n[strings]\n\"1.5\" = \"x\"\n", "key 1.5 in [strings] is not a numeric id"},
      {"[meta]\nlocale = \"de\"\n[strings]\n4294967296 = \"x\"\n",
       "key 4294967296 in [strings] is not a numeric id"},
      {"[meta]\nlocale = \"de\"\n[strings]\n\"\" = \"x\"\n", "key  in [strings] is not a numeric id"},
  };
  for (const Case& c : cases) {
    auto t = Translation::parse(c.toml);
    ASSERT_FALSE(t) << c.toml;
    EXPECT_EQ(t.error().text(), c.text) << c.toml;
  }
  // Strings keys are checked before app keys, and 4294967295 is accepted.
  auto both =
      Translation::parse("[meta]\nlocale = \"de\"\n[strings]\n4294967295 = \"x\"\nq = 1\n[app]\nz = 1\n");
  ASSERT_FALSE(both);
  // The value of `q` is a number, which alone would be skipped, but the key is judged before its
  // value.
  EXPECT_EQ(both.error().text(), "key q in [strings] is not a numeric id");
}

TEST(Translation, InvalidTomlAndBadUtf8) {
  // In turn: an unclosed table header, a byte that UTF-8 never uses, and a key defined twice.
  const std::string_view bad[] = {"[meta\nlocale = \"de\"\n", "[meta]\nlocale = \"d\xFF\"\n",
                                  "[meta]\nlocale = \"de\"\nlocale = \"es\"\n"};
  for (std::string_view text : bad) {
    auto t = Translation::parse(text);
    ASSERT_FALSE(t);
    ASSERT_TRUE(std::holds_alternative<TranslationError::InvalidToml>(t.error().value)) << t.error().text();
    EXPECT_TRUE(t.error().text().starts_with("invalid translation file: ")) << t.error().text();
  }
}

}  // namespace
}  // namespace kelvo::formats
