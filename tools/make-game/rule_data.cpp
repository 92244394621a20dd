/*
 * Appends a fixed set of message and goal rules to small maps of one format version. Each rule is
 * described by a spec that gives its condition twice, as the text an author typed and as a list of
 * words. One function turns a spec into a stored record and works out from the words whether the
 * condition reads a company or a player, so a spec does not state its scopes.
 */
#include "tools/make-game/rule_data.hpp"

#include "vesk-formats/records/rule.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvo::mkgame {
namespace {

namespace r = formats::rule_field;

// Rows of the condition language's name table: the stored token ids.
enum Row : std::int32_t {
  GAME_YEAR = 9,
  GAME_MONTH = 10,
  GAME_TRACK_CELLS = 15,
  COMPANY_CASH = 23,
  COMPANY_DEBT = 24,
  COMPANY_TOTAL_ASSETS = 25,
  COMPANY_NET_INCOME_THIS_YEAR = 29,
  COMPANY_LOADS_HAULED_THIS_YEAR = 31,
  PLAYER_NET_WORTH = 56,
  AT_LEAST = 76,
  AT_MOST = 77,
  MORE = 78,
  EQUAL = 80,
  OPEN = 82,
  CLOSE = 83,
  AND = 84,
  OR = 85,
  TIMES = 88,
  NUMBER = 90,
};

// Rows whose value belongs to a company or a player (the scope flags).
bool company_row(std::int32_t row) {
  // Takes the whole block from row 23 to 31, so rows between the named ones, such as 27, count as
  // company rows too.
  return row >= COMPANY_CASH && row <= COMPANY_LOADS_HAULED_THIS_YEAR;
}
bool player_row(std::int32_t row) {
  return row == PLAYER_NET_WORTH;
}

// A word that is not a number keeps the value 0 and still fills an operand slot, which keeps
// operands lined up with tokens.
struct Word {
  std::int32_t row;
  std::int32_t value = 0;  // a number's value
};
constexpr Word num(std::int32_t v) {
  return {NUMBER, v};
}

// The order gives the stored numbers: 0, 1 and 2.
enum class Output : std::uint32_t { Dialog, Newspaper, Choice };
// Positions 1 to 4 of the first effect array: the win grades, then the loss.
enum class Grade : std::uint8_t { Bronze = 1, Silver, Gold, Defeat };

// The words and texts only refer to storage elsewhere, so a spec is meant to be used within the
// call that creates it, not kept.
struct RuleSpec {
  std::uint32_t trigger;
  std::string_view condition;
  std::initializer_list<Word> words;
  std::array<std::string_view, 4> texts;  // text, subtitle, buttons, comment
  Output output = Output::Dialog;
  std::optional<Grade> grade{};
};

// For "GameMonth = 5" the tokens are 10, 80, 90, the operands 0, 0, 5, and both scopes stay 0. One
// company or player row anywhere in the words is enough to set its scope.
formats::EventFileRecord rule(const formats::Map& map, const RuleSpec& spec) {
  std::vector<std::int32_t> tokens;
  std::vector<std::int32_t> operands;
  bool company = false;
  bool player = false;
  for (const Word& w : spec.words) {
    tokens.push_back(w.row);
    operands.push_back(w.value);
    company = company || company_row(w.row);
    player = player || player_row(w.row);
  }
  formats::EventFileRecord out = make_rule(map, spec.trigger, spec.condition, std::move(tokens), spec.texts);
  out.operands = std::move(operands);
  formats::put(out.fixed, r::OUTPUT_KIND, static_cast<std::uint32_t>(spec.output));
  formats::put(out.fixed, r::COMPANY_SCOPE, std::uint32_t{company});
  formats::put(out.fixed, r::PLAYER_SCOPE, std::uint32_t{player});
  // The grade is itself the effect position: Gold writes 1 at position 3. Without a grade the
  // effects stay as make_rule left them.
  if (spec.grade)
    formats::put(out.fixed, r::EFFECTS_0.at(static_cast<std::size_t>(*spec.grade)), std::int8_t{1});
  return out;
}

// Silver, Defeat and Bronze in that order; the tabs and the joined names
// are as a scenario author types them.
void add_goals(formats::Map& map) {
  map.rules.push_back(
      rule(map, {.trigger = 3,
                 .condition = "CompanyNetIncomeThisYear\t>\t250000 AND\tCompanyLoadsHauledThisYear>=400",
                 .words = {{COMPANY_NET_INCOME_THIS_YEAR},
                           {MORE},
                           num(250000),
                           {AND},
                           {COMPANY_LOADS_HAULED_THIS_YEAR},
                           {AT_LEAST},
                           num(400)},
                 .texts = {"Earn well and haul much.", "", "", "Silver medal"},
                 .grade = Grade::Silver}));
  // Either half is enough, so from 1899 on the condition holds whatever the debt. The debt and
  // asset rows set the company scope; the year sets none.
  map.rules.push_back(rule(
      map,
      {.trigger = 1,
       .condition = "CompanyDebt>CompanyTotalAssets OR GameYear>=1899",
       .words = {{COMPANY_DEBT}, {MORE}, {COMPANY_TOTAL_ASSETS}, {OR}, {GAME_YEAR}, {AT_LEAST}, num(1899)},
       .texts = {"The charter lapses.", "", "", "Defeat"},
       .grade = Grade::Defeat}));
  // The product is stored unworked, as seven tokens 15, 76, 82, 90, 88, 90, 83 with 120 and 2 as
  // the operands of the two numbers. The limit is thus 240 cells.
  map.rules.push_back(
      rule(map, {.trigger = 0,
                 .condition = "GameTrackCells >= (120*2)",
                 .words = {{GAME_TRACK_CELLS}, {AT_LEAST}, {OPEN}, num(120), {TIMES}, num(2), {CLOSE}},
                 .texts = {"Lay a long line.", "", "", "Bronze medal"},
                 .grade = Grade::Bronze}));
}

// Gold comes last, after the lower grades and the loss.
void add_gold_goal(formats::Map& map) {
  // The one rule here that sets the player scope. Both halves must hold, so reaching 5000000 in
  // 1871 is too late.
  map.rules.push_back(rule(
      map, {.trigger = 2,
            .condition = "PlayerNetWorth>=5000000 AND GameYear<=1870",
            .words = {{PLAYER_NET_WORTH}, {AT_LEAST}, num(5000000), {AND}, {GAME_YEAR}, {AT_MOST}, num(1870)},
            .texts = {"Become the valley's richest.", "", "", "Gold medal"},
            .grade = Grade::Gold}));
}

void add_messages(formats::Map& map) {
  // An empty condition has no words, so its token and operand lists are empty and both scopes are
  // 0.
  map.rules.push_back(rule(map, {.trigger = 6,
                                 .condition = "",
                                 .words = {},
                                 .texts = {"Then lay track west to the coal fields.", "", "", "Coal"}}));
  map.rules.push_back(
      rule(map, {.trigger = 2,
                 .condition = "GameMonth = 5",
                 .words = {{GAME_MONTH}, {EQUAL}, num(5)},
                 .texts = {"Rail Fever in the Valley", "Investors queue at every depot.", "", "Gazette"},
                 .output = Output::Newspaper}));
  // For a choice the second and third texts hold the two button labels; the governor's rule below
  // gives only the first.
  map.rules.push_back(
      rule(map, {.trigger = 3,
                 .condition = "CompanyCash>100000 AND GameMonth=9",
                 .words = {{COMPANY_CASH}, {MORE}, num(100000), {AND}, {GAME_MONTH}, {EQUAL}, num(9)},
                 .texts = {"The mill asks for a siding. Build it?", "Build the siding", "Decline", "Siding"},
                 .output = Output::Choice}));
  map.rules.push_back(
      rule(map, {.trigger = 1,
                 .condition = "",
                 .words = {},
                 .texts = {"The governor thanks the railroad for its year.", "Accept", "", "Governor"},
                 .output = Output::Choice}));
}

}  // namespace

// Other versions and large maps keep their rules as they are. Each call appends, so the order of
// the calls is the stored order: four messages, three goals, then gold.
void add_rule_data(formats::Map& map, const MapPlan& plan) {
  if (plan.version != formats::MAP_VERSION_9032 || plan.large) return;
  add_messages(map);
  add_goals(map);
  add_gold_goal(map);
}

}  // namespace kelvo::mkgame
