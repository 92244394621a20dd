/*
 * Runs the rules of one trigger kind on a working set that is kept in the state between firings
 * and built from the stored rules when there is none. The stored fired flags are copied in first,
 * the hook then runs with the set in its context, and flags and appended rules are written back.
 * Stored and working rules are paired by position, so neither list may be reordered on its own.
 */
#include "vesk-sim/tick/triggers.hpp"

#include "vesk-formats/records/rule.hpp"
#include "vesk-sim/scenario/run.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace r = formats::rule_field;

RuleState make_rule_state(const SimState& state) {
  RuleState rules;
  rules.working.reserve(state.map.rules.size());
  for (const formats::EventFileRecord& stored : state.map.rules)
    rules.working.push_back(ScenarioEvent::from_file_record(stored));
  rules.effect_rows = state.tables.condition_rows;
  return rules;
}

// Only the low byte of the stored flag is read and written; a record too
// short to hold it reads as not fired and is left as it is.
bool stored_fired(const formats::EventFileRecord& stored) {
  return stored.fixed.size() >= r::FIRED_LOW.end() && formats::get(Bytes(stored.fixed), r::FIRED_LOW) != 0;
}
void store_fired(formats::EventFileRecord& stored, std::uint8_t fired) {
  if (stored.fixed.size() >= r::FIRED_LOW.end()) formats::put(MutBytes(stored.fixed), r::FIRED_LOW, fired);
}

void flags_in(const std::vector<formats::EventFileRecord>& stored, std::vector<ScenarioEvent>& working) {
  const std::size_t n = std::min(stored.size(), working.size());
  for (std::size_t i = 0; i < n; ++i) working[i].fired = stored_fired(stored[i]) ? 1 : 0;
}

void flags_out(const std::vector<ScenarioEvent>& working, std::vector<formats::EventFileRecord>& stored) {
  const std::size_t n = std::min(stored.size(), working.size());
  for (std::size_t i = 0; i < n; ++i) store_fired(stored[i], working[i].fired);
}

void store_appended(SimState& state, const std::vector<ScenarioEvent>& working) {
  for (std::size_t i = state.map.rules.size(); i < working.size(); ++i) {
    state.map.rules.push_back(event_file_record_from_event(working[i]));
    count_op(state.counters, "scenario_undo_rule");
  }
}

}  // namespace

void event_fire_trigger(SimState& state, World& world, std::uint8_t kind) {
  if (state.map.rules.empty()) return;
  // The set is moved out for the run, so state.rules is empty while the hook works.
  std::optional<RuleState> taken = std::exchange(state.rules, std::nullopt);
  if (!taken) taken = make_rule_state(state);
  flags_in(state.map.rules, taken->working);
  EventRunCtx ctx{std::move(taken), state, world.game_random, world, world.clock};
  world.hooks.run_events(kind, ctx, world.random);
  // With 5 stored and 7 working rules, five flags go back and entries 5 and 6 are appended. If the
  // hook leaves no set behind, the next firing builds a new one from the stored rules.
  if (ctx.rules) {
    flags_out(ctx.rules->working, state.map.rules);
    store_appended(state, ctx.rules->working);
    state.rules = std::move(ctx.rules);
  }
  count_op(state.counters, "event_fire_trigger");
}

}  // namespace kelvo::sim
