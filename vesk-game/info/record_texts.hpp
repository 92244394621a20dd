#pragma once
// Names of records for the interface, read from the records' own
// single-byte (ISO 8859-1) name windows.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/world.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

class App;
struct Lang;

// The record's bytes from `at`, `length` long or up to the record's end.
core::Bytes name_window(core::Bytes record, std::size_t at, std::size_t length);
// A name window up to its first zero byte, each byte one character.
std::string cstr_text(core::Bytes window);
// The Place record's name, "-" for no record or an empty name.
std::string place_label(const sim::World& world, std::uint64_t place);
// The Company record's name, "-" for no record or an empty name.
std::string company_name(const sim::World& world, std::uint64_t company);
// The Station record's name, "-" for no record or an empty name.
std::string station_name(const sim::World& world, std::uint64_t station);

// The Person record's name, "-" for no record or an empty name.
std::string person_name(const sim::World& world, std::uint64_t person);
// The name of the company's chairman, "-" for no company, no person or an
// empty name.
std::string chairman_name(const sim::World& world, std::uint64_t company);

// The Train record's name, else "Train N" with its own id.
std::string train_label(const Lang& lang, core::Bytes train);
// The engine type's name from the text table, else "Engine N".
std::string engine_name(const formats::DataTables& tables, const Lang& lang, std::uint32_t engine);
// engine_name, or "-" for a type of 128 or more.
std::string engine_label(const formats::DataTables& tables, const Lang& lang, std::int8_t type);
// The cargo type's name, its first character upper-cased; "Cargo N" where
// the table has none.
std::string cargo_name(const Lang& lang, std::uint8_t type);
std::string city_type_name(const Lang& lang, std::uint8_t type);
// The name of a station's building by its size bits (1 and 2).
std::string station_building_name(const Lang& lang, std::uint32_t improvements);
// "N mph" of the Train record's speed.
std::string speed_text(const Lang& lang, core::Bytes train);

struct HumanPlayer {
  std::string name;
  double cash = 0;  // 0 for a stored value that is not finite
  std::int32_t person_id = 0;
  std::int32_t score = 0;
  std::int32_t company_id = 0;  // 0 for none
  bool human = false;
};

// The first person marked human in pool order, else the first person; none
// without persons. Callers check `human` where it matters.
std::optional<HumanPlayer> human_player(const sim::World& world);
// The person id of human_player when that person is marked human.
std::optional<std::int32_t> human_player_id(const sim::World& world);

// "$1,234", "-$1,234,568": whole dollars, halves away from zero, saturated
// to 64 bits; "$0" for a value that is not finite.
std::string group_digits(double value);
// A count grouped as money is, without the "$": "1,234", "-1,234".
std::string money_text_plain(std::int64_t value);
std::string i8_to_string(std::int8_t value);
std::string i32_to_string(std::int32_t value);
// "$12.50", "$-0.25": two decimals, rounded from the exact value.
std::string per_share_text(double value);
// "7.0%" of a rate of 0.07.
std::string percent_text(float rate);
// Backslash-n pairs become line breaks; white space is trimmed at both ends.
std::string unescape_newlines(std::string_view text);
// Each "%s" from the left takes the next value; those without one vanish.
std::string replace_percent_s(std::string_view text, std::span<const std::string> values);

// The text of a refused finance command (codes 0 to 21; others read as 0).
std::string finance_refusal_text(const App& app, const sim::FinanceRefusal& refusal);
// The grade of a credit rating, clamped to 0..10, trimmed.
std::string credit_rating_name(const App& app, std::int32_t rating);
// The notice of a finance event (kinds 9 to 16); empty for other kinds.
std::string finance_notice_text(const App& app, const sim::SimEvent& event);
// The rows of a finished vote: in favour, then against.
std::vector<std::string> merger_vote_text(const App& app, const sim::VoteTally& tally);
// One side of a vote: its holders, the shares no person holds and the total.
std::vector<std::string> stock_holder_rows(const App& app, std::string_view heading,
                                           const std::vector<sim::VoteHolding>& holdings, std::int32_t other,
                                           std::int32_t total);

}  // namespace kelvo::game
