/*
 * Takes the rule list out of the run context, walks it once for one trigger kind and puts it back
 * at the end. A rule that suits the game gets a RuleRun, which loops over its players, companies
 * and territories. For a scope that passes, check evaluates the condition or date, fire guards
 * against repeats, post shows the text and yields the answer, and the effects then run with that
 * answer. Undo rules gather in the RuleRun and join the list after its run. One query serves the
 * whole pass, so flood answers carry over between rules until effects run.
 */
#include "vesk-sim/scenario/run.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/sim_rng.hpp"
#include "vesk-sim/event_fields.hpp"
#include "vesk-sim/scenario/effects.hpp"
#include "vesk-sim/scenario/query.hpp"
#include "vesk-sim/scenario/texts.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace g = formats::global_field;
namespace f = event_field;

constexpr std::uint8_t OUTPUT_NEWSPAPER = 1;
constexpr std::uint8_t OUTPUT_CHOICE = 2;

// A header too short to hold the flag counts as no campaign.
bool is_campaign(const SimState& state) {
  const Bytes header(state.map.header);
  return header.size() > formats::header_field::SAVE_FLAG_SOURCE.offset &&
         formats::get(header, formats::header_field::SAVE_FLAG_SOURCE) != 0;
}

bool is_multiplayer(const SimState& state) {
  return formats::get_or_zero(Bytes(state.map.global), g::MULTIPLAYER) != 0;
}

// A campaign runs its rules whatever their player_mode. Elsewhere a mode other than 0, 1 or 2
// matches no game and the rule is not checked.
bool game_filter(const SimState& state, const ScenarioEvent& rule) {
  if (is_campaign(state)) return true;
  switch (rule.player_mode) {
    case 0:
      return true;
    case 1:
      return !is_multiplayer(state);
    case 2:
      return is_multiplayer(state);
    default:
      return false;
  }
}

// For these rules fire returns after the message, before apply_effects.
bool is_text_only(const ScenarioEvent& rule) {
  const auto t = static_cast<ScenarioTrigger>(rule.trigger);
  return t == ScenarioTrigger::Briefing || t == ScenarioTrigger::StatusLine || rule.human_company_only != 0 ||
         rule.human_player_only != 0;
}

// The end iterator is one past LOSE, so LOSE itself is among the slots tested.
bool has_outcome_effect(const EffectArray& a) {
  return std::any_of(a.begin() + effect_pos::WIN_FIRST, a.begin() + effect_pos::LOSE + 1,
                     [](std::int8_t v) { return v != 0; });
}

template <class T>
std::vector<std::int32_t> widened(const std::vector<T>& ids) {
  return {ids.begin(), ids.end()};
}

// One rule's run over its scopes.
class RuleRun {
 public:
  RuleRun(EventRunCtx& ctx, RuleState& rules, WorldQuery& query, std::uint32_t& random, std::size_t index)
      : ctx_(ctx),
        rules_(rules),
        query_(query),
        random_(random),
        index_(index),
        human_(first_human_person(ctx.state)) {}

  void run();
  std::vector<ScenarioEvent> queued;

 private:
  // Looked up by index at each use, since a stored reference would dangle once the working list
  // grew.
  ScenarioEvent& rule() { return rules_.working[index_]; }
  bool player_passes(std::int32_t p);
  bool company_passes(std::int32_t p, std::int32_t c);
  // False when the condition failed to evaluate: the rule ends for this run.
  bool check(std::int32_t p, std::int32_t c, std::int32_t t);
  void fire(std::int32_t p, std::int32_t c, std::int32_t t, std::int32_t value);
  std::uint8_t post(std::int32_t p, std::int32_t c, std::int32_t t, std::int32_t value);

  EventRunCtx& ctx_;
  RuleState& rules_;
  WorldQuery& query_;
  std::uint32_t& random_;
  std::size_t index_;
  // Found once at construction, so a rule's own effects do not change whom it treats as the human
  // during its run.
  HumanPerson human_;
  // Written back after each condition, so it carries from one scope to the next and into the text
  // tokens; a scheduled rule keeps 0.
  std::int32_t last_t2t_ = 0;
  // Set by the first message of the run; message_once_per_check reads it to silence the later
  // scopes.
  bool posted_ = false;
};

// human_player_only overrides the human_players and ai_players flags. Without each_player the only
// p is 0, which passes untested.
bool RuleRun::player_passes(std::int32_t p) {
  const ScenarioEvent& r = rule();
  if (r.each_player == 0) return true;
  if (r.human_player_only != 0) return p == static_cast<std::int32_t>(human_.person);
  return person_is_human(ctx_.state, p) ? r.human_players != 0 : r.ai_players != 0;
}

// Unless human_company_only decides first, a rule with both loops on pairs a company with its
// owner alone: company 4 of player 2 is checked at p = 2 and skipped at p = 1.
bool RuleRun::company_passes(std::int32_t p, std::int32_t c) {
  const ScenarioEvent& r = rule();
  if (r.each_company == 0) return true;
  if (r.human_company_only != 0) return c == static_cast<std::int32_t>(human_.company);
  const std::int32_t owner = ctx_.company_owner(c);
  if (!(person_is_human(ctx_.state, owner) ? r.human_companies != 0 : r.ai_companies != 0)) return false;
  return r.each_player == 0 || owner == p;
}

// An unused scope becomes the single id 0, so the nested loops still reach check. The id lists are
// copies made before the loops, so effects that add or remove a company do not alter the walk.
void RuleRun::run() {
  const ScenarioEvent& r = rule();
  const std::vector<std::int32_t> players =
      r.each_player != 0 ? widened(global_id_list_653(ctx_.state)) : std::vector<std::int32_t>{0};
  const std::vector<std::int32_t> companies =
      r.each_company != 0 ? widened(global_id_list_577(ctx_.state)) : std::vector<std::int32_t>{0};
  const std::vector<std::int32_t> territories =
      r.each_territory != 0 ? world_query_territory_ids(ctx_.state) : std::vector<std::int32_t>{0};
  for (const std::int32_t p : players) {
    if (!player_passes(p)) continue;
    for (const std::int32_t c : companies) {
      if (!company_passes(p, c)) continue;
      for (const std::int32_t t : territories) {
        if (rule().only_territory >= 1 && t != rule().only_territory) continue;
        if (!check(p, c, t)) return;
      }
    }
  }
}

bool RuleRun::check(std::int32_t p, std::int32_t c, std::int32_t t) {
  const ScenarioEvent& r = rule();
  // Separates not firing from firing with 0. A condition fires on a non-zero result and passes it
  // on, while a due date, or a status line with show_if_false, fires with 0.
  std::optional<std::int32_t> value;
  if (r.scheduled == 0) {
    ConditionContext cc{
        query_, random_, last_t2t_, c, p, t, is_text_only(r) ? std::uint8_t{1} : std::uint8_t{0}};
    const auto v = lang_eval(cc, r.tokens, r.operands);
    last_t2t_ = cc.last_t2t;
    if (!v) return false;
    if (*v != 0) value = *v;
  } else if (static_cast<std::uint32_t>(c) == r.due_company &&
             static_cast<std::uint32_t>(p) == r.due_player) {
    const GameDate now = GameDate::of(ctx_.clock);
    // A later year is enough whatever its month: with month 6 of 1850 due, 6/1850 and 1/1851 pass
    // and 5/1850 does not.
    if ((now.year == r.due_year && now.month >= r.due_month) || now.year > r.due_year) value = 0;
  }
  if (!value && r.show_if_false != 0 &&
      static_cast<ScenarioTrigger>(r.trigger) == ScenarioTrigger::StatusLine)
    value = 0;
  if (value) fire(p, c, t, *value);
  return true;
}

void RuleRun::fire(std::int32_t p, std::int32_t c, std::int32_t t, std::int32_t value) {
  {
    const ScenarioEvent& r = rule();
    const bool repeats = static_cast<ScenarioTrigger>(r.trigger) == ScenarioTrigger::Briefing ||
                         static_cast<ScenarioTrigger>(r.trigger) == ScenarioTrigger::StatusLine;
    // fired is set by the first scope that fires, so with only_once the later scopes of the same
    // run stop here too.
    if (r.only_once != 0 && r.fired == 1 && !repeats) return;
  }
  // The text goes first because the effects depend on the answer. A message that is not shown
  // gives answer 0, and the effects still run.
  const std::uint8_t answer = post(p, c, t, value);
  rule().fired = 1;
  if (is_text_only(rule())) return;
  if (auto undo = apply_effects(ctx_, rules_, rule(), answer, {p, c, t, value}, random_))
    queued.push_back(std::move(*undo));
  query_.tiles_changed();
}

std::uint8_t RuleRun::post(std::int32_t p, std::int32_t c, std::int32_t t, std::int32_t value) {
  const ScenarioEvent& r = rule();
  const auto h = static_cast<std::int32_t>(human_.person);
  // True when the scope concerns someone else: with human 3 of company 5, p = 2, c = 0 is
  // silenced, while p = 0, c = 0 and p = 0, c = 5 are not.
  const bool others = p != h && (p != 0 || c != 0) && c != static_cast<std::int32_t>(human_.company);
  const bool status = static_cast<ScenarioTrigger>(r.trigger) == ScenarioTrigger::StatusLine;
  if (core::latin1_lossy(r.text).size() < 2 || (r.message_once_per_check != 0 && posted_) ||
      (others && !status))
    return 0;
  RuleOutput out{substitute_text_tokens(ctx_, r.text, c, value, last_t2t_),
                 substitute_text_tokens(ctx_, r.subtitle, c, value, last_t2t_),
                 substitute_text_tokens(ctx_, r.buttons, c, value, last_t2t_),
                 r.output_kind,
                 r.trigger,
                 p,
                 c,
                 t};
  posted_ = true;
  if (ctx_.state.transcript) return ctx_.post_message(out);
  // A rule that ends the game keeps its text for the outcome instead of posting it. Its effects
  // have not run yet, so a non-zero outcome here comes from an earlier firing, whose text stands.
  if (has_outcome_effect(r.effects[0])) {
    if (rules_.outcome == 0) rules_.outcome_text = core::latin1_lossy(out.text);
    return 0;
  }
  if (out.output_kind == OUTPUT_CHOICE && is_multiplayer(ctx_.state)) return 0;
  return ctx_.post_message(out);
}

}  // namespace

// While a transcript is kept, the text is added there and nothing else happens: no event, no
// random step, no question.
std::uint8_t EventRunCtx::post_message(const RuleOutput& output) {
  if (state.transcript) {
    ByteVec& t = *state.transcript;
    if (t.size() > 2) t.insert(t.end(), {'\n', '\n'});
    const ByteVec text = core::latin1_lossy(output.text);
    t.insert(t.end(), text.begin(), text.end());
    return 0;
  }
  // The result of the step is not used here, but leaving it out would shift the later random
  // draws.
  if (output.output_kind == OUTPUT_NEWSPAPER) sim_rng_step(MutBytes(state.map.global), game_random);
  SimEvent e;
  put(e, f::MESSAGE_OUTPUT, output.output_kind);
  put(e, f::MESSAGE_TRIGGER, output.trigger);
  put(e, f::MESSAGE_PLAYER, static_cast<std::uint32_t>(output.player));
  put(e, f::MESSAGE_COMPANY, static_cast<std::uint32_t>(output.company));
  put(e, f::MESSAGE_TERRITORY, static_cast<std::uint32_t>(output.territory));
  e.texts = {output.text, output.subtitle, output.buttons};
  // Recorded before the question is asked, so a choice leaves its event whatever the answer.
  state.events.push_back(std::move(e));
  count_op(state.counters, "scenario_message");
  if (output.output_kind != OUTPUT_CHOICE) return 0;
  Prompt prompt{{output.text, output.subtitle, output.buttons}};
  prompt.presentation = output.output_kind;
  prompt.value32 = output.trigger;
  return answers.ask_player(prompt) ? 1 : 0;
}

// An id without a record gives owner 0, the same value that stands for no player in the scopes.
std::int32_t EventRunCtx::company_owner(std::int32_t company) const {
  const formats::PoolRecord* r = company_by_id(state, company);
  return r == nullptr ? 0 : formats::get(Bytes(r->bytes), co::CHAIRMAN);
}

std::int32_t EventRunCtx::economy_state() const {
  return formats::get_or_zero(Bytes(state.map.global), g::ECONOMY_STATE);
}

std::int32_t EventRunCtx::company_loads(std::int32_t company) const {
  const formats::PoolRecord* r = company_by_id(state, company);
  return r == nullptr ? 0 : formats::get(Bytes(r->bytes), co::DELIVERY_TOTAL.at(0));
}

void run_scenario_events(std::uint8_t kind, EventRunCtx& ctx, std::uint32_t& range_random) {
  // ctx.rules is empty from here until replace_outputs, so code called during the pass must use
  // the local list. Leaving without that last call would lose the rules.
  RuleState rules = std::exchange(ctx.rules, std::nullopt).value_or(RuleState{});
  WorldQuery query(ctx.state, ctx.game_random, ctx.clock);
  // The size is read again each time, so an undo rule appended during the pass is reached by it
  // too if its trigger matches.
  for (std::size_t i = 0; i < rules.working.size(); ++i) {
    if (rules.working[i].trigger != kind || !game_filter(ctx.state, rules.working[i])) continue;
    const std::uint8_t outcome_before = rules.outcome;
    RuleRun run(ctx, rules, query, range_random, i);
    run.run();
    // Appended in reverse: A then B queued become B, A, so if both fall due in one pass the later
    // change is undone first.
    rules.working.insert(rules.working.end(), run.queued.rbegin(), run.queued.rend());
    // Compared with the value before this rule, so an outcome already set on entry does not stop
    // the pass.
    if (rules.outcome != outcome_before) break;
  }
  ctx.replace_outputs(std::move(rules));
}

}  // namespace kelvo::sim
