#pragma once
// Scenario rules as an author stores them: condition text with its tokens
// and operands, the scopes it reads and ranges over, include flags, texts,
// output kind, effects, permanence and delays. Serves the synthetic maps,
// the tests and the benchmarks.

#include "vesk-formats/map.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::mkgame {

// One word of a compiled condition: its name-table row and, for a number
// (row 90), its value.
struct RuleWord {
  std::int32_t row = 0;
  std::int32_t value = 0;
};
inline constexpr std::int32_t NUMBER_ROW = 90;
constexpr RuleWord number(std::int32_t v) {
  return {NUMBER_ROW, v};
}

class RuleBuilder {
 public:
  RuleBuilder(const formats::Map& map, std::uint32_t trigger, std::string_view condition,
              std::initializer_list<RuleWord> words);
  RuleBuilder(const formats::Map& map, std::uint32_t trigger, std::string_view condition,
              std::vector<std::int32_t> tokens, std::vector<std::int32_t> operands);

  // What the condition reads (the stored scope fields).
  RuleBuilder& reads(bool company, bool player, bool territory);
  RuleBuilder& each_company();
  RuleBuilder& each_player();
  RuleBuilder& each_territory();
  // Include flags: only human (or only computer) companies and players.
  RuleBuilder& humans_only();
  RuleBuilder& computers_only();
  RuleBuilder& only_once();
  RuleBuilder& show_if_false();
  RuleBuilder& message_once_per_check();
  RuleBuilder& texts(std::string_view text, std::string_view subtitle = {}, std::string_view buttons = {},
                     std::string_view comment = {});
  RuleBuilder& output(std::uint32_t kind);  // 0 dialog, 1 newspaper, 2 choice
  RuleBuilder& effect(std::size_t array, std::size_t position, std::int8_t value);
  // The array's effects are undone after `months`.
  RuleBuilder& temporary(std::size_t array, std::uint32_t months);
  formats::EventFileRecord build() const { return rule_; }

 private:
  formats::EventFileRecord rule_;
};

// The synthetic effect definitions: which positions the rules editor offers,
// which are one-shot (never undone), the value range it offers and the
// text id of an offered effect's name in default2.lng.
inline constexpr std::uint32_t EFFECT_NAMES_BASE = 6000;
bool effect_one_shot(std::uint32_t position);
bool effect_listed(std::uint32_t position);
std::pair<std::int8_t, std::int8_t> effect_range(std::uint32_t position);
std::string effect_name(std::uint32_t position);

// The rules of maps/RULES.MP2, in their stored order.
std::vector<formats::EventFileRecord> valley_rules(const formats::Map& map);
// The demo valley with those rules in place of the demo's.
formats::Map rules_map();

// What a campaign map asks: found a railroad and hold `cash` when month
// `month` closes, for the grade at effect position `grade` (1 bronze, 2
// silver, 3 gold); without a railroad by then the map is lost.
struct CampaignGoal {
  std::string_view briefing;  // one paragraph, shown when the map starts
  std::int32_t month = 2;
  std::int32_t cash = 0;
  std::size_t grade = 3;
  std::string_view won;  // the outcome text of the win
};
// A campaign map's rules: its briefing, its win and its loss.
std::vector<formats::EventFileRecord> campaign_rules(const formats::Map& map, const CampaignGoal& goal);

}  // namespace kelvo::mkgame
