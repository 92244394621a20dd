#pragma once
// Running the scenario rules of one trigger kind: who each rule is checked
// for, its condition or date, the texts it posts, the effects it applies and
// the rules that later undo temporary effects.
// Owns: the condition language, scenario rules with their effects and texts,
// and the map editor's operations on the world.
// Calls: build/ (placing and removing buildings, stations and tile marks),
// economy/ (finance and town effects of rules), tick/ (the board review and
// floods that effects start).

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelvo::sim {

class World;

// What a firing rule posts.
struct RuleOutput {
  std::string text;
  std::string subtitle;
  std::string buttons;
  std::uint8_t output_kind = 0;  // 0 dialog, 1 newspaper, 2 choice
  std::uint8_t trigger = 0;
  std::int32_t player = 0;
  std::int32_t company = 0;
  std::int32_t territory = 0;
};

// Which variable or effect slot an effect changes.
enum class EffectScopeKind : std::uint8_t { Game = 0, Company = 1, Player = 2, Territory = 3 };

// What a run of the rules works on. It owns the rule state for the run; the
// runner leaves it here when it is done.
struct EventRunCtx {
  std::optional<RuleState> rules;
  SimState& state;
  std::uint32_t& game_random;
  World& answers;  // questions go to the player through World::ask_player
  GameClock clock = 0;

  // Posts one output; a question answers 0 (the first button) or 1.
  std::uint8_t post_message(const RuleOutput& output);
  std::int32_t company_owner(std::int32_t company) const;
  std::int32_t economy_state() const;
  std::int32_t company_loads(std::int32_t company) const;
  void replace_outputs(RuleState next) { rules = std::move(next); }

  // The effects' changes to records; an absent record changes nothing.
  void add_company_cash(std::int32_t company, std::int32_t amount);
  void adjust_company_account(std::int32_t company, std::int32_t amount, bool add);
  void change_variable(EffectScopeKind kind, std::int32_t id, std::size_t index, std::int32_t value,
                       bool add);
  void set_territory_bytes(std::int32_t territory, std::span<const std::size_t> offsets, std::uint8_t value);
  void set_effect_slot(EffectScopeKind kind, std::int32_t id, std::size_t position, std::int16_t value);
  void run_op_effect(std::int32_t company, std::int32_t territory, std::uint8_t k, bool second_family,
                     std::uint32_t& random);
};

// Runs the working rules of the kind in list order; sets a fired rule's flag
// and appends the rules that undo temporary effects at the end of the list.
void run_scenario_events(std::uint8_t kind, EventRunCtx& ctx, std::uint32_t& range_random);

}  // namespace kelvo::sim
