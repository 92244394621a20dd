#pragma once
// Scenario Rules: the map's rule list and the selected rule's trigger,
// condition, switches, output, texts and effects. Every change is written
// into the world's rules at once; Cancel puts the map back as it was when
// the dialog opened.

#include "vesk-formats/data_tables.hpp"
#include "vesk-game/editor/modal.hpp"
#include "vesk-sim/scenario/event.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvo::game {

class App;
struct Lang;

// Scenario Rules' own buttons and toggles (OK, Cancel, the text fields and
// the rule and effect lists are `ModalAction`'s).
enum class RuleAction : std::uint32_t {
  AddRule = 7510,
  DeleteRule = 7511,
  RuleUp = 7512,
  RuleDown = 7513,
  CopyRule = 7514,
  FirstTrigger = 7520,  // the eight "When" toggles
  LastTrigger = 7527,
  FirstOutput = 7530,  // Dialog, Newspaper, Choice
  LastOutput = 7532,
  OnlyOnce = 7535,  // the eleven switches, in the order shown
  EachCompany = 7536,
  EachPlayer = 7537,
  EachTerritory = 7538,
  AiCompanies = 7539,
  HumanCompanies = 7540,
  AiPlayers = 7541,
  HumanPlayers = 7542,
  ShowIfFalse = 7543,
  MessageOncePerCheck = 7544,
  FirstTerritoryOnly = 7545,
  FirstButtonEffects = 7546,  // a Choice's two effect groups
  SecondButtonEffects = 7547,
  EffectDown = 7551,
  EffectUp = 7552,
  RemoveEffect = 7553,
  AddEffect = 7554,  // opens the picker
  UseEffect = 7555,  // the picker's choice
  Permanent = 7556,
  DelayDown = 7557,
  DelayUp = 7558,
  EffectDown10 = 7559,
  EffectUp10 = 7560,
};

// The rules' working views, in stored order.
std::vector<sim::ScenarioEvent> rules_to_edit_views(const std::vector<formats::EventFileRecord>& rules);
// The ids of the effects with a value in that group, ascending.
std::vector<std::uint16_t> rule_used_effects(const sim::ScenarioEvent& rule, std::uint64_t group);
// Why the rule's switches keep one of its effects from acting, if they do.
std::optional<std::string> effect_scope_hint(const Lang& lang, const sim::ScenarioEvent& rule,
                                             std::span<const std::uint16_t> used,
                                             const std::vector<formats::ConditionRow>* table);

void open_rules_modal(App& app);
void rules_select(App& app, std::uint64_t row);
void rules_action(App& app, std::uint32_t id, std::unique_ptr<RuleForm> form);
void build_rules_modal(App& app, const FormContext& f, const RuleForm& form);

}  // namespace kelvo::game
