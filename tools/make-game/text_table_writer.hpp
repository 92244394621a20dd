#pragma once
// Writes the text table default2.lng: numbered texts in ISO 8859-1, with
// named lists opened by marker comments.

#include "tools/make-game/make_game.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelvo::mkgame {

// Builds a .lng file line by line from UTF-8 text.
class LngWriter {
 public:
  // Lines after this call end in CR LF (true) or LF alone (false).
  LngWriter& crlf(bool on) {
    crlf_ = on;
    return *this;
  }
  LngWriter& comment(std::string_view text);
  LngWriter& blank();
  // A marker comment: the next entry is entry 0 of the list `name`.
  LngWriter& list(std::string_view name);
  LngWriter& entry(std::uint32_t number, std::string_view text);
  // A list marker followed by one entry per text, numbered from `base`.
  LngWriter& list_entries(std::string_view name, std::uint32_t base, std::span<const std::string_view> texts);
  // The file in ISO 8859-1; characters beyond U+00FF become '?'.
  core::ByteVec bytes() const;

 private:
  void line(std::string_view text);
  std::string out_;
  bool crlf_ = false;
};

// The ids and named lists of the synthetic default2.lng.
inline constexpr std::string_view COMPANY_NAMES_LIST = "TEMP_COMPANY_NAMES";
inline constexpr std::string_view CARGO_LIST = "CARGO_TYPES";
inline constexpr std::string_view STATION_BUILDINGS_LIST = "STATION_BUILDINGS";
inline constexpr std::string_view CITY_TYPE_LIST = "CITY_TYPE";
inline constexpr std::string_view CITY_SIZE_LIST = "CITY_SIZE";
inline constexpr std::uint32_t COMPANY_NAMES_BASE = 5000;
inline constexpr std::uint32_t CARGO_BASE = 5100;
// The cargo names of the CARGO_TYPES list, cargo 0 first.
inline constexpr std::array<std::string_view, 44> CARGO_NAMES = {
    "Passengers", "Mail",        "Livestock", "Grain",
    "Timber",     "Paper",       "Coal",      "Iron Ore",
    "Steel",      "Oil",         "Fuel",      "Goods",
    "Food",       "Milk",        "Cheese",    "Wool",
    "Textiles",   "Clothing",    "Sugar",     "Sugar Cane",
    "Cotton",     "Rubber",      "Tires",     "Bauxite",
    "Aluminium",  "Copper",      "Salt",      "Fish",
    "Fruit",      "Vegetables",  "Chemicals", "Fertilizer",
    "Gravel",     "Cement",      "Bricks",    "Glass",
    "Machinery",  "Automobiles", "Weapons",   "Uranium",
    "Nitrate",    "Coffee",      "tea",       "Caf\u00e9 Beans",
};
inline constexpr std::uint32_t STATION_BUILDINGS_BASE = 5200;
inline constexpr std::uint32_t CITY_TYPE_BASE = 5300;
inline constexpr std::uint32_t CITY_SIZE_BASE = 5350;
inline constexpr std::uint32_t SHORT_MONTHS_BASE = 1426;   // Jan..Dec
inline constexpr std::uint32_t FULL_MONTHS_BASE = 1441;    // January..December
inline constexpr std::uint32_t INDUSTRY_NAMES_BASE = 920;  // by industry type, 0..37
inline constexpr std::uint32_t FIRST_LATER_INDUSTRY = 38;
inline constexpr std::uint32_t LATER_INDUSTRY_NAMES_BASE = 2972;  // by industry type, 38..52
// Persona names and biographies, a pair per persona, clear of the later
// industry types' names (2972 + type, up to 3024).
inline constexpr std::uint32_t PERSONA_TEXTS = 3100;
inline constexpr std::uint32_t REFUSED_TEXT = 394;  // a construction refused for money

// The synthetic game's text table, as bytes.
core::ByteVec synthetic_text_table();
// Step: writes default2.lng.
std::expected<void, std::string> write_text_table(GameFolder& folder);

}  // namespace kelvo::mkgame
