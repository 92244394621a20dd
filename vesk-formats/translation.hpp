#pragma once
// A translation catalogue: TOML with [meta] (locale, language), [strings]
// (texts of the game's text table by number) and [app] (the engine's own
// texts by number).

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace kelvo::formats {

struct TranslationError {
  struct InvalidToml {
    std::string message;  // the TOML reader's message
  };
  struct NoLocale {};
  struct NonNumericKey {
    std::string key;
    std::string table;
  };
  std::variant<InvalidToml, NoLocale, NonNumericKey> value;

  std::string text() const;
};

struct Translation {
  std::string locale;
  std::string language;  // the locale when [meta] has no string `language`
  std::map<std::uint32_t, std::string> strings;
  std::map<std::uint32_t, std::string> app;

  static std::expected<Translation, TranslationError> parse(std::string_view text);
};

}  // namespace kelvo::formats
