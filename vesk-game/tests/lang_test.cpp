/*
 * Checks the path from a locale setting to the text on the screen. A locale name is normalised to
 * a tag, the built-in catalogues are joined with those of a folder, and the wanted tag is resolved
 * to one of them. Lang then lays that catalogue over the game's own text table and the program's
 * English texts, and falls back to English where a translation is lacking. Reports go to a stream
 * that the caller passes in, so the tests can compare them word for word. The files needed are
 * written to temporary folders or come from the synthetic game folder.
 */
#include "vesk-game/text/lang.hpp"

#include "temp_dir.hpp"
#include "tools/make-game/text_table_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>

namespace kelvo::game {
namespace {

using testing::TempDir;

const std::filesystem::path GAME = KELVO_TEST_GAME;

// Stands in for the process environment, so no test depends on the machine's locale. The lookup
// owns its map, which lets it outlive the call that made it.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

Catalogue catalogue(std::string locale, std::map<std::uint32_t, std::string> strings = {},
                    std::map<std::uint32_t, std::string> app = {}) {
  // The locale serves as the language's display name too. The first map is keyed by the game's
  // text numbers, the second by the program's own, which start at 100000.
  return Catalogue{locale, locale, std::move(strings), std::move(app)};
}

// Keeps order and repeats, since both are part of what the catalogue tests check.
std::vector<std::string> locales(const std::vector<Catalogue>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.locale);
  return out;
}

TEST(LangLocale, NormalizesTags) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"en_US.UTF-8", "en-US"}, {"de_DE@euro", "de-DE"},      {"C.UTF-8", std::nullopt}, {"C", std::nullopt},
      {"POSIX", std::nullopt},  {"posix", "posix"},           {".UTF-8", std::nullopt},  {"", std::nullopt},
      {"pt_br", "pt-br"},       {"zh_Hans_CN", "zh-Hans-CN"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_locale(c.in), c.out) << c.in;
}

TEST(LangLocale, SystemLocaleTakesTheFirstUsableVariable) {
  // "C" in LC_ALL does not settle the matter: the search goes on to the next variable, as it does
  // for an empty value or one that is not UTF-8.
  EXPECT_EQ(system_locale(env_of({{"LC_ALL", "C"}, {"LANG", "ru_RU.UTF-8"}})), "ru-RU");
  EXPECT_EQ(system_locale(env_of({{"LC_ALL", ""}, {"LC_MESSAGES", "de_AT"}, {"LANG", "fr"}})), "de-AT");
  EXPECT_EQ(system_locale(env_of({{"LC_ALL", "\xff\xfe"}, {"LANG", "es_ES"}})), "es-ES");
  EXPECT_EQ(system_locale(env_of({{"LANG", "C.UTF-8"}})), std::nullopt);
  EXPECT_EQ(system_locale(env_of({})), std::nullopt);
}

TEST(LangLocale, LangDirIsTheVariableAsItStands) {
  // The folder need not exist. load_catalogues copes with a missing one without a report.
  EXPECT_EQ(lang_dir(env_of({{"KELVO_LANG_DIR", "/no/such/folder"}})),
            std::filesystem::path("/no/such/folder"));
}

TEST(LangCatalogues, BuiltInCataloguesTranslateEveryProgramText) {
  std::ostringstream err;
  // Without a folder just the built-in catalogues are loaded.
  auto list = load_catalogues(std::nullopt, err);
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(locales(list), (std::vector<std::string>{"de", "es", "pt-BR", "ru", "zh-CN"}));
  for (const auto& c : list) {
    // The built-in catalogues translate the program's texts and none of the game's.
    EXPECT_TRUE(c.strings.empty()) << c.locale;
    ASSERT_EQ(c.app.size(), program_text_live_count()) << c.locale;
    EXPECT_EQ(c.app.rbegin()->first, PROGRAM_TEXT_BASE + PROGRAM_TEXT_COUNT - 1);
    // Each translation keeps the placeholders of its English text.
    for (std::uint32_t i = 0; i < PROGRAM_TEXT_COUNT; ++i) {
      // An empty English text marks a number no longer in use, which must not have a translation.
      if (program_texts[i].empty()) {
        EXPECT_FALSE(c.app.contains(PROGRAM_TEXT_BASE + i)) << c.locale << " " << i;
        continue;
      }
      // Collects which placeholders occur, not their order or number, since a translation may move
      // them: "%2 de %1" matches "%1 %2". Writing k + 1 < size avoids size() - 1, which would wrap
      // round for an empty text.
      auto marks = [](std::string_view t) {
        std::set<char> out;
        for (std::size_t k = 0; k + 1 < t.size(); ++k)
          if (t[k] == '%' && t[k + 1] >= '1' && t[k + 1] <= '9') out.insert(t[k + 1]);
        return out;
      };
      EXPECT_EQ(marks(c.app.at(PROGRAM_TEXT_BASE + i)), marks(program_texts[i])) << c.locale << " " << i;
    }
  }
}

TEST(LangCatalogues, ProgramTextsAreFixed) {
  // The set merges equal texts, so its size matches the live count only if no two texts in use are
  // the same. app_text is given the English text, so a repeat would leave its number unclear.
  std::set<std::string_view> live(program_texts.begin(), program_texts.end());
  live.erase("");
  EXPECT_EQ(live.size(), program_text_live_count());
  // Eight numbers are out of use. Dropping a text means emptying its entry and raising this
  // figure, not removing the entry.
  EXPECT_EQ(PROGRAM_TEXT_COUNT - program_text_live_count(), 8u);
  EXPECT_EQ(program_texts[0], "");  // a text no longer shown keeps the numbers after it
  EXPECT_EQ(program_texts[7], "%1 %2, %3");
  EXPECT_EQ(program_texts[101], "");
  EXPECT_EQ(program_texts[250], "Press the new key for \"%1\" (Esc cancels).");
  EXPECT_EQ(program_texts[492], "At most 32 players.");
  // The pages' notes on what they leave out, at their numbers.
  const std::map<std::size_t, std::string_view> notes{
      {88, "TODO: population and cargo demand per place are not decoded in the save."},
      {109, "TODO: profit, cargo carried per stop and the schedule status are not decoded in the save yet."},
      {110, "TODO: territory effects, company rights and goodwill are not decoded here."},
      {143, "TODO: these options are kept but not applied to the simulation yet."},
      {147, "TODO: the bonuses of this campaign are not decoded."},
      {148, "TODO: the high scores list is not built yet."},
      {149, "TODO: the credits are not built yet."},
  };
  for (const auto& [at, text] : notes) EXPECT_EQ(program_texts[at], text) << at;
  for (std::size_t i = 0; i < PROGRAM_TEXT_COUNT; ++i)
    if (program_texts[i].find("TODO") != std::string_view::npos) {
      EXPECT_TRUE(notes.contains(i)) << i;
    }
}

TEST(LangCatalogues, FolderCataloguesJoinInTagOrderAndBrokenOnesCostOnlyThemselves) {
  TempDir t;
  // The letter a is written as \x61 because a hex escape takes in every hex digit after it, and
  // \xa7a would be read as one number.
  t.write("fr.toml", "[meta]\nlocale = \"fr\"\nlanguage = \"Fran\xc3\xa7\x61is\"\n");
  t.write("de.toml", "[meta]\nlocale = \"de\"\nlanguage = \"Deutsch (Ordner)\"\n");
  // The ending is compared with its case, so this file is neither loaded nor reported.
  t.write("notes.TOML", "[meta]\nlocale = \"xx\"\n");
  t.write("broken.toml", "[meta\n");
  t.write("latin1.toml", "[meta]\nlocale = \"l\xe9\"\n");
  std::filesystem::create_symlink(t / "nowhere", t / "gone.toml");
  // Opening a pipe for reading waits until something writes to it, so the loader must look at the
  // file type first or this test would hang.
  ASSERT_EQ(::mkfifo((t / "pipe.toml").c_str(), 0600), 0);
  std::filesystem::create_directories(t / "dir.toml");  // a folder is no file: not reported
  std::ostringstream err;
  auto list = load_catalogues(t.path(), err);
  // The list is sorted by tag, and the built-in "de" comes before the folder's, which is therefore
  // list[1].
  EXPECT_EQ(locales(list), (std::vector<std::string>{"de", "de", "es", "fr", "pt-BR", "ru", "zh-CN"}));
  EXPECT_EQ(list[1].language, "Deutsch (Ordner)");
  const std::string reports = err.str();
  const std::string broken =
      fmt::format("i18n: skipping {}: invalid translation file: ", (t / "broken.toml").string());
  ASSERT_TRUE(reports.starts_with(broken)) << reports;
  // Cuts off the line about broken.toml, whose ending is the parser's own wording. The others
  // follow in file name order: gone, latin1, pipe.
  EXPECT_EQ(
      reports.substr(reports.find('\n') + 1),
      fmt::format("i18n: skipping {}: No such file or directory\n"
                  "i18n: skipping {}: stream did not contain valid UTF-8\n"
                  "i18n: skipping {}: not a regular file\n",
                  (t / "gone.toml").string(), (t / "latin1.toml").string(), (t / "pipe.toml").string()));
  // The folder's German is listed but never chosen.
  EXPECT_EQ(resolve_language("de", list), "de");
  std::ostringstream none;
  EXPECT_EQ(load_catalogues(t / "missing", none).size(), 5u);
  EXPECT_EQ(none.str(), "");
}

TEST(LangCatalogues, ResolvesWantedTags) {
  std::ostringstream err;
  auto list = load_catalogues(std::nullopt, err);
  struct Case {
    const char* wanted;
    const char* tag;
  } cases[] = {
      {"ru-RU", "ru"}, {"ZH-cn", "zh-CN"}, {"zh-TW", "zh-CN"}, {"pt-PT", "pt-BR"}, {"de_AT.UTF-8", "de"},
      {"EN", "en"},    {"en-GB", "en"},    {"", "en"},         {"C", "en"},        {"xx", "en"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_language(c.wanted, list), c.tag) << c.wanted;
}

TEST(LangCatalogues, ReportsAnAskedLanguageThatNothingServes) {
  std::ostringstream quiet;
  auto list = load_catalogues(std::nullopt, quiet);
  // Added so that "fr" and "fr_BE" are served by a catalogue for another region.
  list.push_back(catalogue("fr-CA"));
  struct Case {
    const char* wanted;
    bool reported;
  } cases[] = {
      {"xx", true},     {"english", true},  {"it_IT.UTF-8", true}, {"de", false},    {"de-CH", false},
      {"fr", false},    {"fr_BE", false},   {"en", false},         {"EN-gb", false}, {"C", false},
      {"POSIX", false}, {"C.UTF-8", false}, {"", false},
  };
  for (const auto& c : cases) {
    std::ostringstream err;
    report_unserved_language(c.wanted, list, err);
    EXPECT_EQ(err.str(),
              c.reported ? fmt::format("i18n: no catalogue for language {}; using English\n", c.wanted) : "")
        << c.wanted;
  }
}

TEST(LangLookup, SyntheticFolderInEnglishAndInBuiltInLanguages) {
  std::ostringstream err;
  Lang lang = Lang::load(GAME, load_catalogues(std::nullopt, err), "en", err);
  ASSERT_TRUE(lang.base);
  EXPECT_EQ(lang.tag, "en");
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(lang.text(451, "x"), "Okay");
  // The table has no text 3, so the caller's own text comes back.
  EXPECT_EQ(lang.text(3, "fallback"), "fallback");
  EXPECT_EQ(lang.text(mkgame::REFUSED_TEXT, "x"), "The company's purse is too thin to build that.");
  EXPECT_EQ(format_date(lang, 3, 5, 1850), "March 5, 1850");
  EXPECT_EQ(lang.app_text("Save Game"), "Save Game");

  // set_language takes a raw locale name and stores the resolved tag.
  lang.set_language("de_DE.UTF-8", err);
  EXPECT_EQ(lang.tag, "de");
  // The game's texts have no German here: one report, no [app] report.
  EXPECT_TRUE(err.str().starts_with("i18n: de: ")) << err.str();
  EXPECT_NE(err.str().find(" ids are not translated and stay English (first: ["), std::string::npos);
  EXPECT_EQ(err.str().find("[app]"), std::string::npos);
  EXPECT_EQ(lang.app.size(), program_text_live_count());
  // "Save Game" is program text 255, so its translation has the number 100000 + 255.
  EXPECT_EQ(lang.app_text("Save Game"), lang.app.at(100255));
  EXPECT_EQ(lang.text(451, "x"), "Okay");

  // A new stream, because err still holds the German report.
  std::ostringstream quiet;
  lang.set_language("en", quiet);
  EXPECT_EQ(quiet.str(), "");
  EXPECT_EQ(lang.current->texts, lang.base->texts);
  EXPECT_TRUE(lang.app.empty());
  EXPECT_EQ(lang.app_text("Save Game"), "Save Game");

  auto names = lang.languages();
  // English and the five built-in languages. English comes first, which puts pt-BR at 3 after de
  // and es.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], (std::pair<std::string, std::string>{"en", "English"}));
  EXPECT_EQ(names[3].first, "pt-BR");
}

TEST(LangLookup, ReportsWhatStaysEnglish) {
  TempDir t;
  mkgame::LngWriter w;
  std::map<std::uint32_t, std::string> strings;
  for (std::uint32_t n = 1; n <= 2000; ++n) {
    w.entry(n, fmt::format("text {}", n));
    // Leaves out 300, 600, 900, 1200, 1500 and 1800. The report counts all six but names just the
    // first five.
    if (n % 300 != 0) strings[n] = fmt::format("texte {}", n);
  }
  // The game's table has no such number, so this translation is not used and the caller's text is
  // returned.
  strings[9999] = "only in the catalogue";
  auto bytes = w.bytes();
  // The size is passed along because the table is binary and may hold zero bytes.
  t.write("default2.lng", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

  std::vector<Catalogue> list{catalogue("fr", strings), catalogue("en")};
  std::ostringstream err;
  Lang lang = Lang::load(t.path(), list, "fr", err);
  EXPECT_EQ(
      err.str(),
      "i18n: fr: 6 of 2000 ids are not translated and stay English (first: [300, 600, 900, 1200, 1500])\n" +
          fmt::format("i18n: fr: {0} of {0} [app] strings are not translated and stay English\n",
                      program_text_live_count()));
  EXPECT_EQ(lang.text(1, "x"), "texte 1");
  EXPECT_EQ(lang.text(300, "x"), "text 300");
  EXPECT_EQ(lang.text(9999, "x"), "x");
  // A catalogue tagged "en" replaces English and is not offered twice.
  EXPECT_EQ(lang.languages().size(), 2u);
}

TEST(LangLookup, WithoutTheGameTableEveryGameTextIsTheCallersEnglish) {
  TempDir t;
  // 100000 is a number no longer in use: its translation counts for nothing.
  std::map<std::uint32_t, std::string> app{
      {100000, "Men\xc3\xba"}, {100001, "Guardar"}, {100007, "%2 de %1 de %3 (%4)"}};
  std::ostringstream err;
  Lang lang = Lang::load(t.path(), {catalogue("es", {{1443, "marzo"}}, app)}, "es", err);
  EXPECT_FALSE(lang.base);
  // Two of the three translations have a number in use, hence the live count less 2.
  EXPECT_EQ(err.str(), fmt::format("i18n: es: {} of {} [app] strings are not translated and stay English\n",
                                   program_text_live_count() - 2, program_text_live_count()));
  // The catalogue has "marzo" for this number, but without the game's table the translations of
  // game texts are not used. The program's own texts do not depend on it.
  EXPECT_EQ(lang.text(1443, "March"), "March");
  EXPECT_EQ(lang.app_text("Save"), "Guardar");
  EXPECT_EQ(lang.app_text("Language"), "Language");
  EXPECT_EQ(lang.app_text(""), "");
  EXPECT_EQ(lang.app_text("Not a program text"), "Not a program text");
  // The date template gets the month as %1, the day as %2, the year as %3 and the short month name
  // as %4. The Spanish order applies, but the month names stay English.
  EXPECT_EQ(format_date(lang, 3, 5, 1850), "5 de March de 1850 (Mar)");
  // "Saved %1" is not translated here, so the English template is filled instead.
  EXPECT_EQ(lang.app_fmt("Saved %1", {"x.GAM"}), "Saved x.GAM");
}

TEST(LangLookup, DatesTakeMonthNamesFromTheTranslatedTable) {
  TempDir t;
  mkgame::LngWriter w;
  // The long month names start at 1441, so March is 1441 + 3 - 1 = 1443. 1428 is the short name of
  // March.
  w.entry(1428, "Mrz").entry(1443, "Maerz").entry(1441, "Janvier");
  auto bytes = w.bytes();
  t.write("default2.lng", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::ostringstream err;
  Lang lang = Lang::load(t.path(), {catalogue("de", {{1443, "M\xc3\xa4rz"}}, {{100007, "%2. %1 %3 (%4)"}})},
                         "en", err);
  EXPECT_EQ(format_date(lang, 3, 5, 1850), "Maerz 5, 1850");
  // A month outside 1 to 12 is moved to the nearest end: 0 gives January and 13 gives December.
  // The table has no December, so that name is the built-in English one.
  EXPECT_EQ(format_date(lang, 0, 7, 1901), "Janvier 7, 1901");
  EXPECT_EQ(format_date(lang, 13, 31, 65535), "December 31, 65535");
  lang.set_language("de", err);
  // The long name comes from the catalogue. The short one is not translated there and comes from
  // the game's table.
  EXPECT_EQ(format_date(lang, 3, 5, 1850), "5. M\xc3\xa4rz 1850 (Mrz)");
}

TEST(LangFormat, FillsPlaceholders) {
  struct Case {
    const char* tmpl;
    std::vector<std::string_view> args;
    const char* out;
  } cases[] = {
      {"%1 of %2", {"3"}, "3 of "}, {"%%1", {"x"}, "%x"},
      {"%12", {"a"}, "a2"},         {"%0 and 100%", {"a"}, "%0 and 100%"},
      {"%9%1", {"a"}, "a"},         {"%2 %1", {"a", "b"}, "b a"},
      {"%1", {"%2"}, "%2"},         {"", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.tmpl, c.args), c.out) << c.tmpl;
}

}  // namespace
}  // namespace kelvo::game
