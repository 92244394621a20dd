#pragma once
// What a firing rule does: the effects of one of its two arrays, applied in
// position order for the firing's player, company and territory, and the
// rule that later takes temporary effects back.

#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/scenario/event.hpp"
#include "vesk-sim/scenario/run.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvo::sim {

// Effect positions that the rules treat apart from the generic slots.
namespace effect_pos {
inline constexpr std::size_t WIN_FIRST = 1;
inline constexpr std::size_t WIN_LAST = 3;
inline constexpr std::size_t LOSE = 4;
inline constexpr std::size_t COMPANY_CASH = 5;
inline constexpr std::size_t PLAYER_CASH = 6;
inline constexpr std::size_t ECONOMY = 7;
}  // namespace effect_pos

// Outcomes: 1 to 3 the human player won with that grade, 4 he lost.
inline constexpr std::uint8_t OUTCOME_LOST = 4;

// An effect value as money: 1..10 thousands, then steps of ten thousand,
// a hundred thousand and a million, keeping the sign.
std::int32_t money_scale(std::int8_t v);

struct EffectScope {
  std::int32_t player = 0;
  std::int32_t company = 0;
  std::int32_t territory = 0;
  std::int32_t fired_value = 0;  // what -100 stands for where an effect reads it
};

// One effect the rules editor offers.
struct EffectDefinition {
  std::uint16_t position = 0;
  std::int8_t min = 0;
  std::int8_t max = 0;
  bool instant = false;
  bool operator==(const EffectDefinition&) const = default;
};
std::vector<EffectDefinition> effect_definition_list(std::span<const formats::ConditionRow> rows);

// Applies array `which` of the rule for the scope: may set the outcome in
// `rules`, and gives the rule that undoes it when it must be undone.
std::optional<ScenarioEvent> apply_effects(EventRunCtx& ctx, RuleState& rules, const ScenarioEvent& rule,
                                           std::size_t which, const EffectScope& scope,
                                           std::uint32_t& random);

// The scheduled rule that takes back the array's effects after its delay.
ScenarioEvent undo_event(std::span<const formats::ConditionRow> rows, const EffectArray& applied,
                         std::uint32_t delay_months, GameClock clock, std::int32_t player,
                         std::int32_t company);

}  // namespace kelvo::sim
