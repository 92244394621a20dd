/*
 * Builds scenario rules by chained calls and uses them for the valley's and the campaign maps'
 * rule lists. The constructor takes a base record from make_rule and sets defaults; the calls
 * after it overwrite fields of that one record, so on the same field the later call wins, and
 * build hands out a copy. The effect functions stand apart: they answer from the position number
 * alone, and the builder does not consult them.
 */
#include "tools/make-game/rule_builder.hpp"

#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/rule.hpp"

#include <fmt/format.h>

namespace kelvo::mkgame {

namespace {

namespace r = formats::rule_field;
using formats::put;

// Name-table rows the valley's rules use.
enum Row : std::int32_t {
  // The enum is unscoped, so a row converts to RuleWord's integer without a cast, and {TRUE}
  // leaves the value at 0.
  TRUE = 1,
  GAME_YEAR = 9,
  GAME_MONTH = 10,
  COMPANY_CASH = 23,
  PLAYER_CONTROLS_ANY_COMPANY = 57,
  AT_LEAST = 76,
  EQUAL = 80,
  AND = 84,
};

constexpr std::uint32_t BRIEFING = 6;
constexpr std::uint32_t COMPANY_CREATED = 5;
constexpr std::uint32_t START_OF_MONTH = 2;
constexpr std::uint32_t END_OF_MONTH = 3;
constexpr std::uint32_t STATUS_LINE = 7;

// Keeps the text and its raw form in step. The raw form ends in a zero byte, so an empty text is
// stored as one byte, not none.
void set_text(formats::EventFileRecord& rule, std::size_t i, std::string_view text) {
  rule.texts[i] = text;
  rule.texts_raw[i].assign(text.begin(), text.end());
  rule.texts_raw[i].push_back(0);
}

}  // namespace

namespace {
std::vector<std::int32_t> rows_of(std::initializer_list<RuleWord> words) {
  std::vector<std::int32_t> out;
  for (const RuleWord& w : words) out.push_back(w.row);
  return out;
}
std::vector<std::int32_t> values_of(std::initializer_list<RuleWord> words) {
  std::vector<std::int32_t> out;
  for (const RuleWord& w : words) out.push_back(w.value);
  return out;
}
}  // namespace

// Splits the words into two lists of equal length, so operand i belongs to token i. "GameMonth =
// 2" gives tokens 10, 80, 90 and operands 0, 0, 2.
RuleBuilder::RuleBuilder(const formats::Map& map, std::uint32_t trigger, std::string_view condition,
                         std::initializer_list<RuleWord> words)
    : RuleBuilder(map, trigger, condition, rows_of(words), values_of(words)) {}

RuleBuilder::RuleBuilder(const formats::Map& map, std::uint32_t trigger, std::string_view condition,
                         std::vector<std::int32_t> tokens, std::vector<std::int32_t> operands) {
  // No texts are passed here; the loop below sets each one empty, which also gives it its closing
  // zero byte.
  rule_ = make_rule(map, trigger, condition, std::move(tokens), {});
  rule_.operands = std::move(operands);
  rule_.condition_raw.push_back(0);
  for (std::size_t i = 0; i < rule_.texts.size(); ++i) set_text(rule_, i, "");
  // A new rule includes human and computer companies and players, and both effect arrays are
  // permanent. The calls humans_only, computers_only and temporary work by clearing these flags.
  const core::MutBytes f(rule_.fixed);
  for (const auto flag :
       {r::AI_COMPANIES, r::HUMAN_COMPANIES, r::AI_PLAYERS, r::HUMAN_PLAYERS, r::PERMANENT_0, r::PERMANENT_1})
    put(f, flag, 1u);
}

// Writes all three scopes each time, so a second call replaces the first instead of adding to it.
RuleBuilder& RuleBuilder::reads(bool company, bool player, bool territory) {
  const core::MutBytes f(rule_.fixed);
  put(f, r::COMPANY_SCOPE, company ? 1u : 0u);
  put(f, r::PLAYER_SCOPE, player ? 1u : 0u);
  put(f, r::TERRITORY_SCOPE, territory ? 1u : 0u);
  return *this;
}

// What a rule ranges over is stored apart from what its condition reads. The valley's siding rule
// ranges over companies although its condition reads only the month.
RuleBuilder& RuleBuilder::each_company() {
  put(core::MutBytes(rule_.fixed), r::USES_COMPANY, 1u);
  return *this;
}
RuleBuilder& RuleBuilder::each_player() {
  put(core::MutBytes(rule_.fixed), r::USES_PLAYER, 1u);
  return *this;
}
RuleBuilder& RuleBuilder::each_territory() {
  put(core::MutBytes(rule_.fixed), r::USES_TERRITORY, 1u);
  return *this;
}

// Clears the computer flags and does not set the human ones again. Chained with computers_only it
// would leave no company or player included.
RuleBuilder& RuleBuilder::humans_only() {
  put(core::MutBytes(rule_.fixed), r::AI_COMPANIES, 0u);
  put(core::MutBytes(rule_.fixed), r::AI_PLAYERS, 0u);
  return *this;
}
RuleBuilder& RuleBuilder::computers_only() {
  put(core::MutBytes(rule_.fixed), r::HUMAN_COMPANIES, 0u);
  put(core::MutBytes(rule_.fixed), r::HUMAN_PLAYERS, 0u);
  return *this;
}

RuleBuilder& RuleBuilder::only_once() {
  put(core::MutBytes(rule_.fixed), r::ONLY_ONCE, 1u);
  return *this;
}
RuleBuilder& RuleBuilder::show_if_false() {
  put(core::MutBytes(rule_.fixed), r::SHOW_IF_FALSE, 1u);
  return *this;
}
RuleBuilder& RuleBuilder::message_once_per_check() {
  put(core::MutBytes(rule_.fixed), r::MESSAGE_ONCE_PER_CHECK, 1u);
  return *this;
}

// Rewrites all four texts, so an argument left out empties its text rather than keeping an earlier
// one.
RuleBuilder& RuleBuilder::texts(std::string_view text, std::string_view subtitle, std::string_view buttons,
                                std::string_view comment) {
  set_text(rule_, 0, text);
  set_text(rule_, 1, subtitle);
  set_text(rule_, 2, buttons);
  set_text(rule_, 3, comment);
  return *this;
}

RuleBuilder& RuleBuilder::output(std::uint32_t kind) {
  put(core::MutBytes(rule_.fixed), r::OUTPUT_KIND, kind);
  return *this;
}

// Any array number other than 0 means the second array. The position is the effect's number, so
// effect(0, 3, 1) stores 1 at "Win with gold".
RuleBuilder& RuleBuilder::effect(std::size_t array, std::size_t position, std::int8_t value) {
  put(core::MutBytes(rule_.fixed), (array == 0 ? r::EFFECTS_0 : r::EFFECTS_1).at(position), value);
  return *this;
}

// Permanence and delay belong to the whole array, so all effects in it end together; an effect
// that should last goes in the other array. The winter boost stores a delay of 2 for array 0.
RuleBuilder& RuleBuilder::temporary(std::size_t array, std::uint32_t months) {
  const core::MutBytes f(rule_.fixed);
  put(f, array == 0 ? r::PERMANENT_0 : r::PERMANENT_1, 0u);
  put(f, array == 0 ? r::DELAY_MONTHS_0 : r::DELAY_MONTHS_1, months);
  return *this;
}

// The ranges have gaps: 234 lies between two of them and is neither one-shot nor listed.
bool effect_one_shot(std::uint32_t n) {
  return (n >= 1 && n <= 7) || (n >= 50 && n <= 59) || (n >= 189 && n <= 192) || n == 233 ||
         (n >= 235 && n <= 272) || (n >= 297 && n <= 303);
}

// From 8 to 188 every fourth position is offered, and the one-shot positions 50 to 59 besides: 52
// passes both tests, 53 only as one-shot, 61 neither.
bool effect_listed(std::uint32_t n) {
  return effect_one_shot(n) || (n >= 8 && n <= 188 && n % 4 == 0) || (n >= 193 && n <= 232);
}

// Positions that no test names get the last range, and that includes positions the editor does not
// list, such as 9.
std::pair<std::int8_t, std::int8_t> effect_range(std::uint32_t n) {
  if (n >= 1 && n <= 4) return {1, 1};
  if (n == 5 || n == 6) return {-127, 127};
  if (n == 7) return {-4, 4};
  if ((n >= 50 && n <= 59) || (n >= 236 && n <= 240)) return {-1, 1};
  if (n == 233 || n == 235) return {1, 100};
  if ((n >= 241 && n <= 272) || (n >= 297 && n <= 303)) return {-100, 100};
  return {-99, 100};
}

std::string effect_name(std::uint32_t n) {
  switch (n) {
    case 1:
      return "Win with bronze";
    case 2:
      return "Win with silver";
    case 3:
      return "Win with gold";
    case 4:
      return "Lose the game";
    case 5:
      return "Company cash";
    case 6:
      return "Player cash";
    case 7:
      return "Economy";
    case 233:
      return "Flood the territory";
    default:
      break;
  }
  // Managers are numbered from 1, so 193 gives "Hire manager 1" and 232 gives 40, while a rule
  // variable keeps its position as its number.
  if (n >= 193 && n <= 232) return "Hire manager " + std::to_string(n - 192);
  if (n >= 241 && n <= 272) return "Rule variable " + std::to_string(n);
  return "Effect " + std::to_string(n);
}

// Condition text and words are given separately and nothing here compares them, so a change to one
// must be made in the other. The win and the defeat are both checked when February ends: a human
// company with 10000 wins, a human player without a company loses, and one whose company holds
// less meets neither rule.
std::vector<formats::EventFileRecord> valley_rules(const formats::Map& map) {
  return {
      RuleBuilder(map, BRIEFING, "True", {{TRUE}})
          .texts("Welcome to the valley. Found a railroad before the end of February.", "", "", "Briefing")
          .build(),
      RuleBuilder(map, COMPANY_CREATED, "CompanyCash", {{COMPANY_CASH}})
          .reads(true, false, false)
          .each_company()
          .humans_only()
          .only_once()
          .texts("Your railroad opens with (TRIGGER_MONEY); the council adds $50,000.", "", "", "Grant")
          .effect(0, 5, 14)
          .build(),
      RuleBuilder(map, END_OF_MONTH, "GameMonth = 1", {{GAME_MONTH}, {EQUAL}, number(1)})
          .only_once()
          .texts("", "", "", "Winter boost")
          .effect(0, 100, 10)
          .temporary(0, 2)
          .build(),
      RuleBuilder(map, START_OF_MONTH, "GameMonth = 2", {{GAME_MONTH}, {EQUAL}, number(2)})
          .output(1)
          .texts("Rail Fever in the Valley", "Investors queue at every depot.", "", "Gazette")
          .build(),
      RuleBuilder(map, START_OF_MONTH, "GameMonth = 2", {{GAME_MONTH}, {EQUAL}, number(2)})
          .each_company()
          .humans_only()
          .output(2)
          .texts("The mill asks for a siding. Build it?", "Build it", "Decline", "Siding")
          .effect(0, 5, -5)
          .build(),
      RuleBuilder(map, END_OF_MONTH, "CompanyCash >= 10000 AND GameMonth = 2",
                  {{COMPANY_CASH}, {AT_LEAST}, number(10000), {AND}, {GAME_MONTH}, {EQUAL}, number(2)})
          .reads(true, false, false)
          .each_company()
          .humans_only()
          .texts("The valley is yours.", "", "", "Gold")
          .effect(0, 3, 1)
          .build(),
      RuleBuilder(
          map, END_OF_MONTH, "PlayerControlsAnyCompany = 0 AND GameMonth = 2",
          {{PLAYER_CONTROLS_ANY_COMPANY}, {EQUAL}, number(0), {AND}, {GAME_MONTH}, {EQUAL}, number(2)})
          .reads(false, true, false)
          .each_player()
          .humans_only()
          .texts("No railroad was founded in time.", "", "", "Defeat")
          .effect(0, 4, 1)
          .build(),
      RuleBuilder(map, STATUS_LINE, "GameYear >= 1900", {{GAME_YEAR}, {AT_LEAST}, number(1900)})
          .show_if_false()
          .texts("Century reached: (TRIGGER_TF)", "", "", "Century")
          .build(),
  };
}

// Cash and month go into both the text and the words, so the two agree for any goal. With 50000
// and 2 the win reads "CompanyCash >= 50000 AND GameMonth = 2". The win ranges over human
// companies and the loss over human players, as a player without a company could not be reached
// through companies.
std::vector<formats::EventFileRecord> campaign_rules(const formats::Map& map, const CampaignGoal& goal) {
  // The rule keeps its own copy of the condition text.
  const std::string won_when = fmt::format("CompanyCash >= {} AND GameMonth = {}", goal.cash, goal.month);
  const std::string lost_when = fmt::format("PlayerControlsAnyCompany = 0 AND GameMonth = {}", goal.month);
  return {
      RuleBuilder(map, BRIEFING, "True", {{TRUE}}).texts(goal.briefing, "", "", "Briefing").build(),
      RuleBuilder(
          map, END_OF_MONTH, won_when,
          {{COMPANY_CASH}, {AT_LEAST}, number(goal.cash), {AND}, {GAME_MONTH}, {EQUAL}, number(goal.month)})
          .reads(true, false, false)
          .each_company()
          .humans_only()
          .texts(goal.won, "", "", "Win")
          .effect(0, goal.grade, 1)
          .build(),
      RuleBuilder(map, END_OF_MONTH, lost_when,
                  {{PLAYER_CONTROLS_ANY_COMPANY},
                   {EQUAL},
                   number(0),
                   {AND},
                   {GAME_MONTH},
                   {EQUAL},
                   number(goal.month)})
          .reads(false, true, false)
          .each_player()
          .humans_only()
          .texts("No railroad was founded in time.", "", "", "Defeat")
          .effect(0, 4, 1)
          .build(),
  };
}

formats::Map rules_map() {
  MapPlan plan = demo_map_plan();
  plan.short_name = "Valley Rules";
  formats::Map map = build_map(plan);
  // The rules are made from the finished map, and the assignment drops those that build_map gave
  // it.
  map.rules = valley_rules(map);
  return map;
}

}  // namespace kelvo::mkgame
