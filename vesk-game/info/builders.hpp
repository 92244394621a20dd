#pragma once
// The content of the information pages, built from the world's raw records
// at the context's date: a company's finances and the market, and the
// stations, trains, industries and cities as lists and detail pages. The
// builders keep nothing and change nothing in the world.

#include "vesk-game/info/info.hpp"
#include "vesk-sim/fields.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

// ---- companies and the market ----

struct CompanyFigures {
  sim::CompanyRecord record;
  bool computed = false;  // shares outstanding above 0
  std::int32_t share_price = 0;
  double rating = 0;  // 0..10
  double book_value_per_share = 0;
};

// Decodes a zero-filled copy of the raw Company record (so a short record
// reads zeros) and prices it with the pages' fixed economy.
CompanyFigures company_figures(const PageContext& c, core::Bytes company);

// The grades of a credit rating score, F to AAA, and their text ids.
inline constexpr std::uint32_t FIRST_GRADE_TEXT = 1020;
inline constexpr std::array<std::string_view, 11> CREDIT_GRADES{"F",  "D",   "C", "CC", "CCC", "B",
                                                                "BB", "BBB", "A", "AA", "AAA"};
// The score rounded (halves away from zero) and clamped to 0..10; NaN is F.
std::string credit_grade(const Lang& lang, double score);

InfoTable company_table(const PageContext& c);
InfoTable players_table(const PageContext& c);

// Appends [label, this year, last year, lifetime] as money, with the row id.
void push_finance_row(InfoTable& table, std::string label, double this_year, double last_year,
                      double lifetime, std::int32_t row_id);
InfoDetail finances_page(const PageContext& c, std::uint32_t company);

// ---- stations ----

InfoTable stations_list(const PageContext& c);
InfoDetail station_page(const PageContext& c, std::uint32_t station);
// The names of the set improvement bits of [first, end) that are listed by
// name, ascending.
std::vector<std::string> collect_improvement_labels(std::uint32_t mask, std::uint32_t first,
                                                    std::uint32_t end, const PageContext& c);
// One (name, "built") pair per name.
std::vector<std::pair<std::string, std::string>> collect_info_rows(const std::vector<std::string>& names,
                                                                   const PageContext& c);
// The title of the station's page today; none without a game to read.
std::optional<std::string> station_report_today(const App& app, std::uint32_t station);

// ---- trains ----

InfoTable trains_list(const PageContext& c);
InfoDetail train_page(const PageContext& c, std::uint32_t train);
// The train's Car records in consist order: at most 64, ending at a missing
// car or one that names itself as the next.
std::vector<const formats::PoolRecord*> train_cars(const sim::World& world, core::Bytes train);
// (station, flags) of the first min(count, whole stops) 14-byte stops.
std::vector<std::pair<std::uint32_t, std::uint8_t>> collect_pairs(core::Bytes stops, std::size_t count);
// The title of the train's page today; none without a game to read.
std::optional<std::string> train_report_today(const App& app, std::uint32_t train);
// A stop's wait rule from the top two bits of its flags: 1 half a load, 2 a
// full load, else 0; with both bits set the trains wait for nothing.
std::uint8_t stop_wait_rule(std::uint8_t flags);
// "no wait", "half full" or "full", by that rule.
std::string stop_wait_text(const Lang& lang, std::uint8_t flags);

// ---- industries ----

InfoTable industries_list(const PageContext& c);
InfoDetail industry_page(const PageContext& c, std::uint32_t industry);
// Whether records of the type are industries of their own, not a station's
// building (0) or a town building (18, 39).
bool industry_listed(std::uint8_t type);
// The text id naming an industry type: 920 + type below 38, 2972 + type from 38.
std::uint32_t industry_type_text_id(std::uint8_t type);
std::string industry_type_name(const Lang& lang, std::uint8_t type);

// ---- cities ----

InfoTable cities_list(const PageContext& c);
InfoDetail city_page(const PageContext& c, std::uint32_t place);
std::string city_size_name(const Lang& lang, std::uint8_t size);

}  // namespace kelvo::game
