/*
 * Turns key presses into editor commands while no dialog is open, and into edits of the focused
 * field while one is. An edit is either filtered text to append or a Backspace, and the type of
 * the open form decides which function and which limit it meets. Map options and rules are written
 * to the scenario as the keys come in; the other forms just hold their text until a button is
 * pressed. Focus number 0 means that no field is focused, so a field's number here is one more
 * than the one it was built with.
 */
#include "vesk-game/editor/keyboard.hpp"

#include "vesk-core/in_range.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/map_options.hpp"
#include "vesk-game/startup/keys.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/scenario/event.hpp"
#include "vesk-sim/scenario/options.hpp"
#include "vesk-sim/scenario/scenario_edit.hpp"

#include <limits>
#include <optional>

namespace kelvo::game {
namespace {

constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();
// Limits in bytes, except SCALE_DIGITS, which counts digits.
constexpr std::size_t NEW_MAP_NAME = 30, IMAGE_FILE = 200, SCALE_DIGITS = 4, SAVE_AS_NAME = 40, MAP_NAME = 60,
                      BRIEFING = 299, PLACE_NAME = 21, TERRITORY_NAME = 30;
constexpr std::int32_t RULE_CONDITION = RULE_CONDITION_FIELD + 1, RULE_COMMENT = RULE_COMMENT_FIELD + 1;
constexpr std::int32_t NAME_FIELD = 1, BRIEFING_FIELD = 2, RULE_TEXT = RULE_TEXT_FIELD + 1;
constexpr std::int32_t IMAGE_FIELD = 45, SCALE_FIELD = 46;
constexpr std::int32_t FIRST_CONDITION = 11, FIRST_GOAL_TEXT = 21, FIRST_NUMBER = 31, LAST_NUMBER = 60;
constexpr char FIRST_TYPED = 32, LAST_TYPED = 126;

// One edit of a field: text to append (already filtered), or Backspace.
struct Edit {
  std::optional<std::string> append;  // none: remove the last character
  bool line_break = false;            // the text is a line break
};

// The field's edit rule: appends or removes, then keeps the limit. Line
// breaks reach only the fields that take them.
bool apply(std::string& text, const Edit& edit, std::size_t limit, bool takes_breaks = false) {
  if (edit.line_break && !takes_breaks) return false;
  if (edit.append) {
    text += *edit.append;
  } else {
    drop_last_char(text);
  }
  cut_to_bytes(text, limit);
  return true;
}

sim::Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void edit_new_map(NewMapForm& form, std::int32_t field, const Edit& edit) {
  if (field == IMAGE_FIELD) {
    apply(form.image_file, edit, IMAGE_FILE);
  } else if (field == SCALE_FIELD) {
    if (apply(form.height_scale, edit, NO_LIMIT)) {
      // Digits are picked out after the edit and stop at four, so "1005" with a 0 typed behind it
      // stays "1005", and a minus sign cannot get in.
      std::string digits;
      for (const char c : form.height_scale)
        if (c >= '0' && c <= '9' && digits.size() < SCALE_DIGITS) digits.push_back(c);
      form.height_scale = std::move(digits);
    }
  } else {
    apply(form.name, edit, NEW_MAP_NAME);
  }
}

void edit_map_options(App& app, MapOptionsForm& form, std::int32_t field, const Edit& edit) {
  GameSession* g = app.game();
  std::optional<sim::ScenarioEdit> scenario = sim::ScenarioEdit::of(g->world);
  if (field == NAME_FIELD || field == BRIEFING_FIELD) {
    const bool name = field == NAME_FIELD;
    std::string text = !scenario ? std::string()
                       : name    ? sim::map_name(scenario->map())
                                 : sim::map_description(scenario->map());
    if (!apply(text, edit, name ? MAP_NAME : BRIEFING, !name)) return;
    // Has to come before the write: it takes the undo copy, which must hold the old text.
    map_options_changed(app, form);
    if (!scenario) return;
    if (name) {
      scenario->set_name(bytes_of(text));
    } else {
      scenario->set_description(bytes_of(text));
    }
  } else if (in_range(field, FIRST_CONDITION, FIRST_CONDITION + GOAL_COUNT - 1)) {
    const auto goal = static_cast<std::size_t>(field - FIRST_CONDITION);
    // The form's own copy changes first and keeps text that does not compile; goal_condition_edit
    // decides whether it reaches the rule.
    if (!apply(form.goal_conditions[goal], edit, NO_LIMIT)) return;
    map_options_changed(app, form);
    goal_condition_edit(app, form, goal, form.goal_conditions[goal]);
  } else if (in_range(field, FIRST_GOAL_TEXT, FIRST_GOAL_TEXT + GOAL_COUNT - 1)) {
    const auto goal = static_cast<std::size_t>(field - FIRST_GOAL_TEXT);
    std::string text = goal_rule_text(app, goal);
    if (!apply(text, edit, NO_LIMIT)) return;
    map_options_changed(app, form);
    goal_text_edit(app, goal, text);
  } else if (in_range(field, FIRST_NUMBER, LAST_NUMBER) && !edit.line_break) {
    // Number fields are counted from 0 in the map options code: focus 31 is its field 30.
    const auto index = static_cast<std::uint32_t>(field - 1);
    if (edit.append) {
      map_option_number_edit(app, form, index, *edit.append);
    } else {
      map_option_number_edit_b(app, form, index);
    }
  }
}

// The rule's texts by focus number: message, subtitle or first button,
// second button, comment.
std::string* rule_text(sim::ScenarioEvent& view, std::int32_t field) {
  // The result points into `view`, a decoded copy, so a change counts only once edit_rule writes
  // the rule back. The condition's own number must not be passed in: it would end up at the
  // comment.
  switch (field - RULE_CONDITION) {
    case 1:
      return &view.text;
    case 2:
      return &view.subtitle;
    case 3:
      return &view.buttons;
    default:
      return &view.comment;
  }
}

// A condition is written back only when it compiles; the typed text stays
// in the dialog either way. The other texts are written back as typed.
void edit_rule(App& app, RuleForm& form, std::int32_t field, const Edit& edit) {
  if (!in_range(field, RULE_CONDITION, RULE_COMMENT)) return;
  GameSession* g = app.game();
  std::optional<sim::ScenarioEdit> scenario = sim::ScenarioEdit::of(g->world);
  const formats::Map* map = scenario ? &scenario->map() : nullptr;
  // Stays empty without a scenario or when the selection is past the last rule; the edit then
  // writes no rule.
  std::optional<sim::ScenarioEvent> view;
  if (map != nullptr && form.selected_rule < map->rules.size())
    view = sim::ScenarioEvent::from_file_record(map->rules[form.selected_rule]);
  bool write = false;
  if (field == RULE_CONDITION) {
    if (!apply(form.working_condition, edit, NO_LIMIT)) return;
    write = view && view->set_condition(form.working_condition).has_value();
  } else {
    std::string scratch;
    std::string& text = view ? *rule_text(*view, field) : scratch;
    if (!apply(text, edit, NO_LIMIT, field == RULE_TEXT)) return;
    write = view.has_value();
  }
  if (write)
    scenario->replace_rule(form.selected_rule,
                           sim::event_file_record_from_edited_event(map->rules[form.selected_rule], *view));
  g->editor->dirty = true;
}

// Sends one edit to the focused field of the open dialog.
void edit_field(App& app, EditorState& e, const Edit& edit) {
  const std::int32_t field = e.focused_field;
  // The forms are edited in place inside the open dialog, so nothing has to be set back. A form
  // that matches no branch ignores the edit. `e.modal` must be set.
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, NewMapForm>) {
          edit_new_map(v, field, edit);
        } else if constexpr (std::is_same_v<T, SaveAsForm>) {
          apply(v.name, edit, SAVE_AS_NAME);
        } else if constexpr (std::is_same_v<T, MapOptionsForm>) {
          edit_map_options(app, v, field, edit);
        } else if constexpr (std::is_same_v<T, std::unique_ptr<RuleForm>>) {
          edit_rule(app, *v, field, edit);
        } else if constexpr (std::is_same_v<T, std::unique_ptr<PlaceForm>>) {
          apply(v->name, edit, PLACE_NAME);
        } else if constexpr (std::is_same_v<T, std::unique_ptr<TerritoryForm>>) {
          apply(v->name, edit, TERRITORY_NAME);
        }
      },
      e.modal->value);
}

}  // namespace

std::string editor_typed_text(std::string_view text) {
  std::string out;
  // Each byte of a multi-byte UTF-8 character lies outside the range, so such a character drops
  // out whole, as do tabs and line breaks.
  for (const char c : text)
    if (c >= FIRST_TYPED && c <= LAST_TYPED) out.push_back(c);
  return out;
}

void cut_to_bytes(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  // Steps back while the first byte to be cut is a continuation byte. With a limit of 2, the 3
  // bytes of "aé" would be split inside the second character, so n goes to 1 and "a" is left.
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

void editor_key(App& app, std::uint8_t key, std::string_view text) {
  EditorState* e = editor_of(app);
  if (e == nullptr) return;
  // An open dialog takes every key, so saving and undo wait until it is closed.
  if (e->modal) return editor_modal_key(app, key, text);
  if ((key == KEY_S && app.ctrl_held) || key == KEY_F5) return editor_save(app, false);
  if (key == KEY_Z && app.ctrl_held) return editor_undo(app);
  if (key == KEY_ESCAPE) editor_quit(app);
}

void editor_modal_key(App& app, std::uint8_t key, std::string_view text) {
  EditorState* e = editor_of(app);
  if (e == nullptr || !e->modal) return;
  const std::int32_t field = e->focused_field;
  if (key == KEY_ESCAPE) {
    // Escape first leaves the field and cancels the dialog only on the next press.
    if (field == 0) return editor_modal_cancel(app);
    editor_set_focus(app, 0);
    return app.rebuild_ui();
  }
  if (field == 0) {
    if (is_enter_key(key)) editor_modal_dispatch(app, action_id(ModalAction::Ok));
    return;
  }
  if (is_enter_key(key) && (field == BRIEFING_FIELD || field == RULE_TEXT)) {
    // The line break is passed in directly, since editor_typed_text would drop it. The test above
    // does not look at which dialog is open; the flag lets apply refuse the break where a field
    // takes none.
    edit_field(app, *e, Edit{std::string(1, '\n'), true});
  } else if (key == KEY_BACKSPACE) {
    edit_field(app, *e, Edit{});
  } else if (is_enter_key(key)) {
    // In a one-line field Enter ends the typing; a second Enter then confirms the dialog.
    editor_set_focus(app, 0);
  } else if (!text.empty()) {
    if (std::string typed = editor_typed_text(text); !typed.empty())
      edit_field(app, *e, Edit{std::move(typed)});
  } else {
    return;
  }
  app.rebuild_ui();
}

}  // namespace kelvo::game
