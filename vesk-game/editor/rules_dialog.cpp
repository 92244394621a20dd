/*
 * Edits the scenario's rules in place while the dialog is open. A button on the selected rule
 * decodes its file record into an event, changes that and encodes it back over the old record; the
 * list buttons add, remove and move whole records. The form keeps only the selection, the typed
 * condition and a snapshot of the map, which OK compares with the live rules to decide on an undo
 * entry. Each action stores the form back as the open modal, and this must happen before
 * rules_select, which works on the stored form.
 */
#include "vesk-game/editor/rules_dialog.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/scenario/effects.hpp"
#include "vesk-sim/scenario/scenario_edit.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>

namespace kelvo::game {
namespace {

constexpr ui::Rgba8 GREEN = ui::Rgba8::from_u32(0xff8ae09a);
constexpr ui::Rgba8 RED = ui::Rgba8::from_u32(0xff7a8cf0);
constexpr std::size_t CONDITION_CHARS = 40;
// Shown as a word instead of a number, but only for effects whose lowest value is also -100.
constexpr std::int8_t TRIGGER_VALUE = -100;
constexpr std::uint32_t MAX_MONTHS = 120;
constexpr std::uint8_t CHOICE = 2;
constexpr float COLUMN_STEP = 30;
constexpr float STEP_BUTTON = 26;
// The index is the trigger number stored in the rule, so the order is part of the data.
constexpr std::array<std::string_view, 8> TRIGGER_NAMES{
    "Start of year",   "End of year", "Start of month", "End of month", "Track or station changed",
    "Company created", "Briefing",    "Status line"};
// The order must follow the action ids from OnlyOnce on, because build_rule_form derives each
// toggle's id from its index here.
constexpr std::array<std::string_view, 11> SWITCHES{"Only once",
                                                    "Each company",
                                                    "Each player",
                                                    "Each territory",
                                                    "AI companies",
                                                    "Human companies",
                                                    "AI players",
                                                    "Human players",
                                                    "Show if false (status)",
                                                    "Message once per check",
                                                    "First territory only"};
// The index is the stored output kind; index 2 has to stay equal to CHOICE.
constexpr std::array<std::string_view, 3> OUTPUTS{"Dialog", "Newspaper", "Choice"};

// The flag behind a switch toggle, none for another id.
template <class Rule>
auto switch_field(Rule& v, std::uint32_t id) -> decltype(&v.only_once) {
  switch (id) {
    case action_id(RuleAction::OnlyOnce):
      return &v.only_once;
    case action_id(RuleAction::EachCompany):
      return &v.each_company;
    case action_id(RuleAction::EachPlayer):
      return &v.each_player;
    case action_id(RuleAction::EachTerritory):
      return &v.each_territory;
    case action_id(RuleAction::AiCompanies):
      return &v.ai_companies;
    case action_id(RuleAction::HumanCompanies):
      return &v.human_companies;
    case action_id(RuleAction::AiPlayers):
      return &v.ai_players;
    case action_id(RuleAction::HumanPlayers):
      return &v.human_players;
    case action_id(RuleAction::ShowIfFalse):
      return &v.show_if_false;
    case action_id(RuleAction::MessageOncePerCheck):
      return &v.message_once_per_check;
    default:
      return nullptr;
  }
}

// How far an effect's value steps under a -, +, -10 or +10 button; none
// for another id.
std::optional<std::int32_t> effect_step(std::uint32_t id) {
  switch (id) {
    case action_id(RuleAction::EffectDown):
      return -1;
    case action_id(RuleAction::EffectUp):
      return 1;
    case action_id(RuleAction::EffectDown10):
      return -10;
    case action_id(RuleAction::EffectUp10):
      return 10;
    default:
      return std::nullopt;
  }
}

bool switch_on(const sim::ScenarioEvent& v, std::uint32_t id) {
  // Values of 0 and below count as off, matching apply, which turns these into 1 and a positive
  // value into 0.
  if (id == action_id(RuleAction::FirstTerritoryOnly)) return v.only_territory >= 1;
  const std::uint8_t* f = switch_field(v, id);
  return f != nullptr && *f != 0;
}

// Null while no data tables are loaded. Effects then show as numbers, the picker is empty and
// values cannot be stepped.
const formats::DataTables* tables_of(const App& app) {
  return app.data_tables ? &*app.data_tables : nullptr;
}

const formats::ConditionRow* effect_row_of(const formats::DataTables* t, std::uint16_t id) {
  if (t == nullptr || id >= t->condition_rows.size()) return nullptr;
  return &t->condition_rows[id];
}

// Falls back to the bare number, such as #12, when the effect has no table row or its text is
// empty.
std::string effect_name(const App& app, const formats::DataTables* t, std::uint16_t id) {
  if (const formats::ConditionRow* row = effect_row_of(t, id)) {
    std::string name = game_text(app.lang, row->at14);
    if (!name.empty()) return name;
  }
  return fmt::format("#{}", id);
}

std::string trigger_name(const App& app, std::uint8_t trigger) {
  // A trigger number past the table shows the last name: 9 is drawn as Status line.
  return app.lang.app_text(TRIGGER_NAMES[std::min<std::size_t>(trigger, TRIGGER_NAMES.size() - 1)]);
}

// Rows count from 1. The condition is cut to 40 characters, which char_prefix_bytes converts to
// the byte count that substr needs.
std::string rule_row_text(const App& app, std::size_t i, const sim::ScenarioEvent& v) {
  std::string condition =
      v.condition.empty() ? "-" : v.condition.substr(0, char_prefix_bytes(v.condition, CONDITION_CHARS));
  // Conditions may hold tabs and line breaks, which a row cannot show.
  std::replace_if(
      condition.begin(), condition.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return fmt::format("{:>2}  {}  {}", i + 1, trigger_name(app, v.trigger), condition);
}

std::string value_text(std::int8_t value, const formats::ConditionRow* row) {
  // With a minimum of -50, or without a table row, the same value prints as -100.
  if (value == TRIGGER_VALUE && row != nullptr && row->min() == TRIGGER_VALUE) return "(TRIGGER)";
  return value > 0 ? fmt::format("+{}", value) : std::to_string(value);
}

// A value step that never lands on 0: only Remove effect clears an effect.
std::int8_t stepped(std::int8_t value, std::int32_t step, const formats::ConditionRow& row) {
  // The limits are put in order first because std::clamp requires it. In a range of -100 to 50, 1
  // stepped by -1 reaches 0 and moves on to -1. In a range of 0 to 10 nothing lies below, so 1
  // stays 1.
  const std::int32_t lo = row.min(), hi = row.max();
  std::int32_t v = std::clamp<std::int32_t>(value + step, std::min(lo, hi), std::max(lo, hi));
  if (v == 0) v = step > 0 ? (hi > 0 ? 1 : hi) : (lo < 0 ? -1 : lo);
  return v == 0 ? value : static_cast<std::int8_t>(v);
}

// The value a newly picked effect starts with. It avoids 0 where the range allows, since an effect
// of 0 counts as absent: a range of -100 to 0 starts at -1.
std::int8_t first_value(std::int8_t lo, std::int8_t hi) {
  if (hi > 0) return 1;
  return lo < 0 ? -1 : lo;
}

// Points into the live modal, so the pointer is good only until the modal is replaced. Null when
// another dialog or none is open.
RuleForm* open_form(App& app) {
  EditorState* e = editor_of(app);
  if (e == nullptr || !e->modal) return nullptr;
  auto* box = std::get_if<std::unique_ptr<RuleForm>>(&e->modal->value);
  return box != nullptr ? box->get() : nullptr;
}

void store(App& app, std::unique_ptr<RuleForm> form) {
  if (GameSession* g = app.game()) g->set_editor_modal(EditorModal{std::move(form)});
}

// Tells form_action whether the event must be written back to the map or only the dialog's own
// state moved.
enum class Outcome : std::uint8_t { Rule, FormOnly };

// Applies a form action to the view of the selected rule.
Outcome apply(const App& app, RuleForm& f, sim::ScenarioEvent& v, std::uint32_t id) {
  // A group above 1 is read as the second one, the same rule as in rule_used_effects and
  // build_effects.
  const std::size_t g = f.effect_group < 2 ? f.effect_group : 1;
  sim::EffectArray& effects = v.effects[g];
  // Taken before any change: effect_row is an index into this list, not an effect number.
  const std::vector<std::uint16_t> used = rule_used_effects(v, g);
  const formats::DataTables* tables = tables_of(app);
  using enum RuleAction;
  if (const auto trigger = action_offset(id, FirstTrigger, LastTrigger)) {
    v.trigger = static_cast<std::uint8_t>(*trigger);
  } else if (const auto output = action_offset(id, FirstOutput, LastOutput)) {
    v.output_kind = static_cast<std::uint8_t>(*output);
    // The toggles that pick a button's effects are drawn only for Choice, so leaving it must
    // return to the first group or the second would stay selected with no way back.
    if (v.output_kind != CHOICE) f.effect_group = 0;
  } else if (std::uint8_t* flag = switch_field(v, id)) {
    *flag = *flag != 0 ? 0 : 1;
  } else if (id == action_id(FirstTerritoryOnly)) {
    v.only_territory = v.only_territory <= 0 ? 1 : 0;
  } else if (const auto group = action_offset(id, FirstButtonEffects, SecondButtonEffects)) {
    f.effect_group = *group;
    // The other group has its own list, so the old row number means nothing there.
    f.effect_row = 0;
    f.picker_open = false;
    return Outcome::FormOnly;
  } else if (const std::optional<std::int32_t> step = effect_step(id)) {
    if (f.effect_row < used.size()) {
      const std::uint16_t e = used[f.effect_row];
      // Without a table row the limits are unknown, and the value stays as it is.
      if (const formats::ConditionRow* row = effect_row_of(tables, e))
        effects[e] = stepped(effects[e], *step, *row);
    }
  } else if (id == action_id(RemoveEffect)) {
    if (f.effect_row < used.size()) {
      effects[used[f.effect_row]] = 0;
      // Keeps the selection on a remaining effect: with effects 3, 7 and 9 and row 2 selected,
      // removing 9 selects 7. At row 0 the next effect moves up into place.
      if (f.effect_row > 0) --f.effect_row;
    }
  } else if (id == action_id(AddEffect)) {
    f.picker_open = true;
    return Outcome::FormOnly;
  } else if (id == action_id(UseEffect)) {
    // Built by the same call as in build_effects, so picker_row means the same entry that was
    // drawn.
    const std::vector<sim::EffectDefinition> offered =
        tables != nullptr ? sim::effect_definition_list(tables->condition_rows)
                          : std::vector<sim::EffectDefinition>{};
    if (f.picker_row < offered.size()) {
      const sim::EffectDefinition& d = offered[f.picker_row];
      // Picking an effect the rule already has resets its value to the starting one.
      if (d.position < effects.size()) effects[d.position] = first_value(d.min, d.max);
    }
    f.picker_open = false;
  } else if (id == action_id(Permanent)) {
    v.permanent[g] = v.permanent[g] != 0 ? 0 : 1;
  } else if (action_offset(id, DelayDown, DelayUp)) {
    // Computed in 64 signed bits: a stored delay of 0 stepped down gives -1 and is raised to 1,
    // where unsigned arithmetic would wrap to a huge number.
    const std::int64_t m = std::int64_t{v.delay_months[g]} + (id == action_id(DelayDown) ? -1 : 1);
    v.delay_months[g] = static_cast<std::uint32_t>(std::clamp<std::int64_t>(m, 1, MAX_MONTHS));
  } else {
    return Outcome::FormOnly;
  }
  return Outcome::Rule;
}

// Needs an open editor. The form is stored first because rules_select looks up the open modal and
// resets the form it finds there.
void select_after_change(App& app, std::unique_ptr<RuleForm> form, std::uint64_t row) {
  editor_of(app)->dirty = true;
  store(app, std::move(form));
  rules_select(app, row);
}

void list_action(App& app, sim::ScenarioEdit& scenario, std::uint32_t id, std::unique_ptr<RuleForm> form) {
  const std::size_t h = scenario.map().rules.size();
  // Both numbers describe the list before the change. A selection past the end is treated as the
  // last rule, and an empty list gives 0.
  const std::size_t k = h == 0 ? 0 : std::min<std::uint64_t>(form->selected_rule, h - 1);
  switch (id) {
    case action_id(RuleAction::AddRule):
      scenario.append_rule(
          sim::event_file_record_from_edited_event(std::nullopt, sim::ScenarioEvent::defaults()));
      select_after_change(app, std::move(form), h);
      // The focus is set after the selection has already rebuilt the screen, so a second rebuild
      // is needed to show it. The focus number is the field index plus one.
      editor_of(app)->focused_field = RULE_CONDITION_FIELD + 1;
      app.rebuild_ui();
      return;
    case action_id(RuleAction::DeleteRule):
      // The selection stays at its row, which now holds the next rule, or falls back to the new
      // last one: of 4 rules, deleting row 3 selects row 2. Deleting the only rule selects row 0.
      if (scenario.remove_rule(k))
        return select_after_change(app, std::move(form), std::min(k, h < 2 ? 0 : h - 2));
      break;
    case action_id(RuleAction::RuleUp):
      // Moving up is a swap seen from the rule above. The test for k > 0 keeps the unsigned k - 1
      // from wrapping.
      if (h >= 2 && k > 0 && scenario.swap_rule_with_next(k - 1))
        return select_after_change(app, std::move(form), k - 1);
      break;
    case action_id(RuleAction::RuleDown):
      if (scenario.swap_rule_with_next(k)) return select_after_change(app, std::move(form), k + 1);
      break;
    case action_id(RuleAction::CopyRule):
      if (scenario.insert_rule_copy(k)) return select_after_change(app, std::move(form), k + 1);
      break;
    default:
      break;
  }
  // Reached when the list refused the change: the form goes back untouched and the map is not
  // marked dirty.
  store(app, std::move(form));
  app.rebuild_ui();
}

// With no rule at the selected row the form is stored again and nothing else happens.
void form_action(App& app, sim::ScenarioEdit& scenario, std::uint32_t id, std::unique_ptr<RuleForm> form) {
  const formats::Map& map = scenario.map();
  const std::uint64_t n = form->selected_rule;
  if (n < map.rules.size()) {
    sim::ScenarioEvent v = sim::ScenarioEvent::from_file_record(map.rules[n]);
    if (apply(app, *form, v, id) == Outcome::Rule) {
      // The old record goes in with the edited event as its base; a new rule in list_action has
      // none and passes nullopt.
      scenario.replace_rule(n, sim::event_file_record_from_edited_event(map.rules[n], v));
      editor_of(app)->dirty = true;
    }
  }
  store(app, std::move(form));
  app.rebuild_ui();
}

// The rules are already in the map, so OK writes none of them. Closing first releases any share
// the open modal has in the snapshot; it is then moved out if this form is the sole owner, and
// copied otherwise so that no other owner loses its map.
void rules_ok(App& app, GameSession& g, RuleForm& form) {
  editor_close_modal(app);
  // One undo entry for the whole dialog, and only when it changed the rules.
  if (form.snapshot && g.world.state && form.snapshot->rules != g.world.state->map.rules)
    editor_undo_keep(
        app, form.snapshot.use_count() == 1 ? std::move(*form.snapshot) : formats::Map(*form.snapshot));
  app.rebuild_ui();
}

struct Area {
  float x, w;
};

// Draws one of two views in the same space: the picker with all offered effects, or the rule's own
// effects with their value buttons.
void build_effects(const App& app, const FormContext& f, const RuleForm& form, const sim::ScenarioEvent& v,
                   Area a, float top) {
  const formats::DataTables* tables = tables_of(app);
  const Lang& lang = app.lang;
  const std::size_t g = form.effect_group < 2 ? form.effect_group : 1;
  const float list_w = 0.62F * a.w;
  // Leaves 58 units below the list: a panel 600 high with the list starting at 378 gives 164. On a
  // low panel the list keeps at least 60.
  const float list_h = std::max(f.units_h() - top - 58, 60.0F);
  const float cx = a.x + list_w + 8;
  const float cw = a.w - list_w - 8;
  const float half = cw / 2 - 3;
  std::vector<std::string> rows;
  if (form.picker_open) {
    const std::vector<sim::EffectDefinition> offered =
        tables != nullptr ? sim::effect_definition_list(tables->condition_rows)
                          : std::vector<sim::EffectDefinition>{};
    for (const sim::EffectDefinition& d : offered) rows.push_back(effect_name(app, tables, d.position));
    form_list(f, a.x, top, list_w, list_h, std::move(rows), form.picker_row,
              action_id(ModalAction::EffectList));
    form_push_button(f, cx, top, cw, lang.app_text("Use this effect"), action_id(RuleAction::UseEffect));
    if (form.picker_row < offered.size()) {
      const sim::EffectDefinition& d = offered[form.picker_row];
      form_label(f, cx, top + 30, cw,
                 lang.app_fmt("Range %1 to %2", {std::to_string(d.min), std::to_string(d.max)}), FORM_CREAM);
      if (d.instant) form_label(f, cx, top + 56, cw, lang.app_text("Instant: not undone."), FORM_CREAM);
    }
    // The picker replaces the value buttons, which would otherwise act on a row that is not on
    // screen.
    return;
  }
  const std::vector<std::uint16_t> used = rule_used_effects(v, g);
  for (std::uint16_t e : used)
    rows.push_back(effect_name(app, tables, e) + ": " +
                   value_text(v.effects[g][e], effect_row_of(tables, e)));
  form_list(f, a.x, top, list_w, list_h, std::move(rows), form.effect_row,
            action_id(ModalAction::EffectList));
  // Four rows of pairs, so that the column fits beside the shortest list.
  const float right = cx + cw / 2;
  form_push_button(f, cx, top, half, "-", action_id(RuleAction::EffectDown));
  form_push_button(f, right, top, half, "+", action_id(RuleAction::EffectUp));
  form_push_button(f, cx, top + COLUMN_STEP, half, "-10", action_id(RuleAction::EffectDown10));
  form_push_button(f, right, top + COLUMN_STEP, half, "+10", action_id(RuleAction::EffectUp10));
  form_push_button(f, cx, top + 2 * COLUMN_STEP, half, lang.app_text("Remove effect"),
                   action_id(RuleAction::RemoveEffect));
  form_push_button(f, right, top + 2 * COLUMN_STEP, half, lang.app_text("Add effect..."),
                   action_id(RuleAction::AddEffect));
  form_toggle(f, cx, top + 3 * COLUMN_STEP, half, lang.app_text("Permanent"),
              action_id(RuleAction::Permanent), v.permanent[g] != 0);
  // The month buttons appear only while Permanent is off. Toggling it leaves the stored delay
  // alone, so the same number returns.
  if (v.permanent[g] == 0) {
    const float y = top + 3 * COLUMN_STEP;
    form_push_button(f, right, y, STEP_BUTTON, "-", action_id(RuleAction::DelayDown));
    form_label(f, right + STEP_BUTTON + 4, y, half - 2 * STEP_BUTTON - 8,
               lang.app_fmt("%1 months", {std::to_string(v.delay_months[g])}), FORM_CREAM);
    form_push_button(f, right + half - STEP_BUTTON, y, STEP_BUTTON, "+", action_id(RuleAction::DelayUp));
  }
  if (auto hint = effect_scope_hint(lang, v, used, tables != nullptr ? &tables->condition_rows : nullptr))
    form_label(f, a.x, top + list_h + 2, a.w, *hint, RED);
}

// Lays the form out from top to bottom at fixed heights, except that the rows after the message
// text shift with the output kind.
void build_rule_form(const App& app, const FormContext& f, const RuleForm& form, const sim::ScenarioEvent& v,
                     Area a) {
  const Lang& lang = app.lang;
  const float x = a.x, m = a.w, cx = a.x + 80;
  form_label(f, x, 44, 80, lang.app_text("When"), FORM_TAN);
  const float tw = (m - 80) / 4;
  // Two rows of four: trigger 5 lands in the second column at height 70.
  for (std::uint32_t t = 0; t < 8; ++t)
    form_toggle(f, cx + static_cast<float>(t % 4) * tw, 44 + 26 * static_cast<float>(t / 4), tw - 3,
                lang.app_text(TRIGGER_NAMES[t]), action_id(RuleAction::FirstTrigger, t), v.trigger == t);
  form_label(f, x, 100, 80, lang.app_text("Condition"), FORM_TAN);
  form_field(f, cx, 100, m - 80, RULE_CONDITION_FIELD, form.working_condition);
  // The check runs on the typed text at each rebuild, and a failure shows the checker's own
  // message.
  if (auto checked = sim::lang_check(form.working_condition)) {
    form_label(f, cx, 126, m - 80, lang.app_text("The condition is valid."), GREEN);
  } else {
    form_label(f, cx, 126, m - 80, checked.error().message(), RED);
  }
  const float sw = m / 4;
  // Eleven switches in rows of four: index 10 lands in the third column at height 204.
  for (std::uint32_t i = 0; i < SWITCHES.size(); ++i)
    form_toggle(f, x + static_cast<float>(i % 4) * sw, 152 + 26 * static_cast<float>(i / 4), sw - 3,
                lang.app_text(SWITCHES[i]), action_id(RuleAction::OnlyOnce, i),
                switch_on(v, action_id(RuleAction::OnlyOnce, i)));
  form_label(f, x, 234, 80, lang.app_text("Message"), FORM_TAN);
  for (std::uint32_t o = 0; o < OUTPUTS.size(); ++o)
    form_toggle(f, cx + 110 * static_cast<float>(o), 234, 104, lang.app_text(OUTPUTS[o]),
                action_id(RuleAction::FirstOutput, o), v.output_kind == o);
  form_label(f, x, 262, 80, lang.app_text("Text"), FORM_TAN);
  form_field(f, cx, 262, m - 80, RULE_TEXT_FIELD, v.text);
  // A Newspaper or Choice rule has one more row, so Comment moves from 290 to 318 and the Effects
  // heading from 322 to 350.
  float comment_y = 290;
  if (v.output_kind == 1) {
    form_label(f, x, 290, 80, lang.app_text("Subtitle"), FORM_TAN);
    form_field(f, cx, 290, m - 80, RULE_SUBTITLE_FIELD, v.subtitle);
    comment_y = 318;
  } else if (v.output_kind == CHOICE) {
    const float bw = (m - 90) / 2;
    form_label(f, x, 290, 80, lang.app_text("Buttons"), FORM_TAN);
    form_field(f, cx, 290, bw, RULE_SUBTITLE_FIELD, v.subtitle);
    form_field(f, cx + bw + 10, 290, bw, RULE_SECOND_BUTTON_FIELD, v.buttons);
    comment_y = 318;
  }
  form_label(f, x, comment_y, 80, lang.app_text("Comment"), FORM_TAN);
  form_field(f, cx, comment_y, m - 80, RULE_COMMENT_FIELD, v.comment);
  const float effects_y = comment_y + 32;
  form_label(f, x, effects_y, 80, lang.app_text("Effects"), FORM_GOLD);
  if (v.output_kind == CHOICE)
    for (std::uint32_t b = 0; b < 2; ++b)
      form_toggle(f, cx + 110 * static_cast<float>(b), effects_y, 104,
                  lang.app_text("Button") + " " + std::to_string(b + 1),
                  action_id(RuleAction::FirstButtonEffects, b), form.effect_group == b);
  build_effects(app, f, form, v, a, effects_y + 28);
}

}  // namespace

// One view per record in the same order, so an index into the views is also an index into the
// map's rules.
std::vector<sim::ScenarioEvent> rules_to_edit_views(const std::vector<formats::EventFileRecord>& rules) {
  std::vector<sim::ScenarioEvent> views;
  views.reserve(rules.size());
  for (const formats::EventFileRecord& r : rules) views.push_back(sim::ScenarioEvent::from_file_record(r));
  return views;
}

// Lists the positions of the non-zero effects in ascending order: 5 at position 3 and -2 at
// position 7 give 3 and 7. Both drawing and editing resolve effect_row through this list, and
// effect_scope_hint relies on its order.
std::vector<std::uint16_t> rule_used_effects(const sim::ScenarioEvent& rule, std::uint64_t group) {
  std::vector<std::uint16_t> used;
  const sim::EffectArray& effects = rule.effects[group < 2 ? group : 1];
  for (std::size_t e = 0; e < effects.size(); ++e)
    if (effects[e] != 0) used.push_back(static_cast<std::uint16_t>(e));
  return used;
}

// Reports the first effect that needs a scope the rule does not test, so one hint shows at a time.
// Null tables give no hint.
std::optional<std::string> effect_scope_hint(const Lang& lang, const sim::ScenarioEvent& rule,
                                             std::span<const std::uint16_t> used,
                                             const std::vector<formats::ConditionRow>* table) {
  if (table == nullptr) return std::nullopt;
  for (std::uint16_t e : used) {
    // The positions ascend, so once one lies beyond the table the rest do too.
    if (e >= table->size()) break;
    const formats::ConditionRow& row = (*table)[e];
    if (row.flags[1] && rule.each_company == 0)
      return lang.app_text("This effect needs the rule to test each company.");
    if (row.flags[2] && rule.each_player == 0)
      return lang.app_text("This effect needs the rule to test each player.");
    if (row.flags[3] && rule.each_territory == 0)
      return lang.app_text("This effect needs the rule to test each territory.");
  }
  return std::nullopt;
}

// The snapshot is copied before any button can touch the rules. The modal has to be in place
// before rules_select fills in the first rule's condition.
void open_rules_modal(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor || !g->world.state) return;
  auto form = std::make_unique<RuleForm>();
  form->snapshot = std::make_shared<formats::Map>(g->world.state->map);
  g->set_editor_modal(EditorModal{std::move(form)});
  g->editor->focused_field = 0;
  app.rebuild_ui();
  rules_select(app, 0);
}

// Reloads the typed condition from the stored rule and resets what belonged to the previous one. A
// row past the end is accepted and gives an empty condition, which is how an empty list is shown.
void rules_select(App& app, std::uint64_t row) {
  GameSession* g = app.game();
  if (RuleForm* form = open_form(app); form != nullptr && g->world.state) {
    const std::vector<formats::EventFileRecord>& rules = g->world.state->map.rules;
    form->working_condition =
        row < rules.size() ? sim::ScenarioEvent::from_file_record(rules[row]).condition : std::string();
    form->selected_rule = row;
    form->effect_group = 0;
    form->effect_row = 0;
    form->picker_open = false;
  }
  app.rebuild_ui();
}

void rules_action(App& app, std::uint32_t id, std::unique_ptr<RuleForm> form) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  if (id == action_id(ModalAction::Ok)) return rules_ok(app, *g, *form);
  if (id == action_id(ModalAction::Cancel)) return editor_modal_cancel(app);
  // If the world offers no scenario to edit, the form is stored again so that the dialog stays
  // open.
  std::optional<sim::ScenarioEdit> scenario = sim::ScenarioEdit::of(g->world);
  if (!scenario) {
    store(app, std::move(form));
    app.rebuild_ui();
    return;
  }
  // Ids from AddRule to CopyRule must stay one unbroken block, as this range sends them to the
  // list; other ids go to the selected rule.
  if (action_offset(id, RuleAction::AddRule, RuleAction::CopyRule))
    return list_action(app, *scenario, id, std::move(form));
  form_action(app, *scenario, id, std::move(form));
}

void build_rules_modal(App& app, const FormContext& f, const RuleForm& form) {
  const Lang& lang = app.lang;
  const float w = f.units_w(), h = f.units_h();
  form_heading(f, lang.app_text("Scenario Rules"));
  const GameSession* g = app.game();
  const std::vector<sim::ScenarioEvent> views = g != nullptr && g->world.state
                                                    ? rules_to_edit_views(g->world.state->map.rules)
                                                    : std::vector<sim::ScenarioEvent>{};
  // The list gets 30% of the width but at least 180 units: 270 on a panel of 900, 180 on one of
  // 500.
  const float lw = std::max(0.3F * w, 180.0F);
  std::vector<std::string> rows;
  rows.reserve(views.size());
  for (std::size_t i = 0; i < views.size(); ++i) rows.push_back(rule_row_text(app, i, views[i]));
  // The list starts at 44 and ends at h - 100, four units above the first row of buttons.
  form_list(f, 14, 44, lw, h - 100 - 44, std::move(rows), form.selected_rule,
            action_id(ModalAction::RuleList));
  // Three buttons and two gaps of 4 fill the list's width; Up and Down below are half as wide
  // again, so two fill the row.
  const float bw = (lw - 8) / 3;
  form_push_button(f, 14, h - 96, bw, lang.app_text("Add"), action_id(RuleAction::AddRule));
  form_push_button(f, 14 + bw + 4, h - 96, bw, lang.app_text("Delete"), action_id(RuleAction::DeleteRule));
  form_push_button(f, 14 + 2 * (bw + 4), h - 96, bw, lang.app_text("Copy"), action_id(RuleAction::CopyRule));
  form_push_button(f, 14, h - 66, 1.5F * bw, lang.app_text("Up"), action_id(RuleAction::RuleUp));
  form_push_button(f, 14 + 1.5F * bw + 4, h - 66, 1.5F * bw, lang.app_text("Down"),
                   action_id(RuleAction::RuleDown));
  // Keeps 14 units between list and form and 14 at the right edge: on a panel of 900 the form
  // starts at 298 and is 588 wide.
  const Area area{lw + 28, w - 14 - (lw + 28)};
  if (form.selected_rule < views.size()) {
    build_rule_form(app, f, form, views[form.selected_rule], area);
  } else {
    form_label(f, area.x, 44, area.w, lang.app_text("No rules yet. Add one."), FORM_CREAM);
  }
  form_ok_cancel(f, lang.text(451, "OK"), lang.text(454, "Cancel"));
}

}  // namespace kelvo::game
