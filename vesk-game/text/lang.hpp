#pragma once
// The interface's languages: the translation catalogues (five built in, more
// from a folder), the choice of one for a wanted language tag, and the
// lookup of every text in it with English as the fallback.

#include "vesk-formats/text_table.hpp"
#include "vesk-formats/translation.hpp"
#include "vesk-game/startup/cli.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::game {

using Catalogue = formats::Translation;

// ---- catalogues and the choice of language ----

// KELVO_LANG_DIR as it stands, else the folder `lang` beside the program.
std::optional<std::filesystem::path> lang_dir(const EnvLookup& env);
// The tag of the first usable one of LC_ALL, LC_MESSAGES and LANG.
std::optional<std::string> system_locale(const EnvLookup& env);
// "en_US.UTF-8" -> "en-US"; nothing for C, POSIX or an empty tag.
std::optional<std::string> normalize_locale(std::string_view text);
// The built-in catalogues, then the folder's *.toml files, stably sorted by
// tag. A file that cannot be read, is not UTF-8 or does not parse is
// reported on `err` ("i18n: skipping {file}: {why}") and left out.
std::vector<Catalogue> load_catalogues(const std::optional<std::filesystem::path>& folder, std::ostream& err);
// The tag of the catalogue that serves `wanted`, else "en".
std::string resolve_language(std::string_view wanted, std::span<const Catalogue> catalogues);
// True when English or a catalogue serves `wanted`, or when it asks for no
// language at all (C, POSIX, an empty tag).
bool language_served(std::string_view wanted, std::span<const Catalogue> catalogues);
// Says "i18n: no catalogue for language {wanted}; using English" when
// neither English nor a catalogue serves a language asked for by name (C,
// POSIX and an empty tag ask for none).
void report_unserved_language(std::string_view wanted, std::span<const Catalogue> catalogues,
                              std::ostream& err);
// Appends the parsed catalogue, or reports "i18n: skipping {name}: {why}".
void push_catalogue(std::vector<Catalogue>& list, std::string_view name, std::string_view text,
                    std::ostream& err);

// ---- text lookup ----

inline constexpr std::uint32_t PROGRAM_TEXT_BASE = 100000;
inline constexpr std::size_t PROGRAM_TEXT_COUNT = 498;
// The engine's own English texts; the one at position i has the number
// PROGRAM_TEXT_BASE + i, which is how catalogues translate it. A text the
// program no longer shows leaves its position empty, so that the numbers
// after it keep their translations.
extern const std::array<std::string_view, PROGRAM_TEXT_COUNT> program_texts;
// The positions that hold a text.
std::size_t program_text_live_count();

struct Lang {
  std::vector<Catalogue> catalogues;
  std::string tag = "en";
  std::optional<formats::TextTable> base;     // the game's default2.lng
  std::optional<formats::TextTable> current;  // base with the language's [strings] laid over it
  std::map<std::uint32_t, std::string> app;   // the language's program texts

  static Lang load(const std::filesystem::path& game_dir, std::vector<Catalogue> catalogues,
                   std::string_view wanted, std::ostream& err);
  // Switches in any case; what stays English is reported on `err`.
  void set_language(std::string_view wanted, std::ostream& err);

  std::string text(std::uint32_t number, std::string_view english) const;
  // The same text where no copy is needed; it lives as long as the catalogue
  // (or `english`).
  std::string_view text_view(std::uint32_t number, std::string_view english) const;
  std::string app_text(std::string_view literal) const;
  std::string app_fmt(std::string_view literal, std::span<const std::string_view> args) const;
  std::string app_fmt(std::string_view literal, std::initializer_list<std::string_view> args) const {
    return app_fmt(literal, std::span<const std::string_view>(args.begin(), args.size()));
  }
  // (tag, name) of English and of every catalogue, for the options page.
  std::vector<std::pair<std::string, std::string>> languages() const;
};

// Replaces %1..%9 by the arguments; a placeholder without one is dropped.
std::string fill_placeholders(std::string_view tmpl, std::span<const std::string_view> args);
// "March 5, 1850" in English; month 0 reads as 1, above 12 as 12.
std::string format_date(const Lang& lang, std::uint8_t month, std::uint8_t day, std::uint16_t year);

}  // namespace kelvo::game
