/*
 * Parses a TOML translation catalogue into a locale, a language name and two tables of texts by
 * number. Translation::parse turns a syntax error into a value, insists on a locale, then has
 * read_id_table go through each id table. The first failure is returned, and
 * TranslationError::text words it for display.
 */
#include "vesk-formats/translation.hpp"

#include "vesk-core/try.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace kelvo::formats {

namespace {

// A whole-key unsigned 32-bit decimal number: an optional '+', then digits.
std::optional<std::uint32_t> numeric_id(std::string_view key) {
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked at each digit, so the 64-bit value never overflows: 4294967295 passes, and one more
    // digit or one higher is refused.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

std::expected<std::map<std::uint32_t, std::string>, TranslationError> read_id_table(const toml::table& root,
                                                                                    std::string_view name) {
  std::map<std::uint32_t, std::string> out;
  const toml::table* table = root[name].as_table();
  if (!table) return out;
  // Keys in ascending byte order, so that of two keys naming one number
  // ("7" and "07") the later in that order wins.
  std::vector<std::string_view> keys;
  // The views point into the keys of `table`, so they hold only while the parsed root lives.
  for (const auto& [key, value] : *table) keys.push_back(key.str());
  std::sort(keys.begin(), keys.end());
  for (std::string_view key : keys) {
    auto id = numeric_id(key);
    if (!id)
      return std::unexpected(
          TranslationError{TranslationError::NonNumericKey{std::string(key), std::string(name)}});
    // A value that is not a string is skipped, but only after its key has passed. With "07" and
    // "7" both strings, 07 is stored first and 7 then overwrites it.
    if (auto text = table->get(key)->value<std::string>()) out.insert_or_assign(*id, std::move(*text));
  }
  return out;
}

}  // namespace

std::string TranslationError::text() const {
  if (const auto* t = std::get_if<InvalidToml>(&value))
    return fmt::format("invalid translation file: {}", t->message);
  if (std::holds_alternative<NoLocale>(value)) return "[meta] has no `locale`";
  const auto& k = std::get<NonNumericKey>(value);
  return fmt::format("key {} in [{}] is not a numeric id", k.key, k.table);
}

std::expected<Translation, TranslationError> Translation::parse(std::string_view text) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return std::unexpected(TranslationError{TranslationError::InvalidToml{
        fmt::format("{} (line {}, column {})", e.description(), at.line, at.column)}});
  }
  const toml::table* meta = root["meta"].as_table();
  // Missing [meta], missing `locale` and a `locale` that is no string all end up as an empty
  // optional and so as NoLocale.
  std::optional<std::string> locale = meta ? (*meta)["locale"].value<std::string>() : std::nullopt;
  if (!locale) return std::unexpected(TranslationError{TranslationError::NoLocale{}});

  Translation out;
  // Must come before the locale is moved out on the next statement, since it may copy it.
  out.language = (*meta)["language"].value<std::string>().value_or(*locale);
  out.locale = std::move(*locale);
  // Read ahead of [app], so a bad key here is the one reported when both tables have one.
  KELVO_TRY(strings, read_id_table(root, "strings"));
  KELVO_TRY(app, read_id_table(root, "app"));
  out.strings = std::move(strings);
  out.app = std::move(app);
  return out;
}

}  // namespace kelvo::formats
