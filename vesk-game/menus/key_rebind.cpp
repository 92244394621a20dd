/*
 * Draws the list of key actions with a status line and three buttons, and turns a key press into a
 * new binding. The capture state in the options overlay links the two halves: idle, waiting for a
 * key, or holding a conflict that a second press of the same chord confirms. capture_key moves
 * between these states and, once a key is assigned, refreshes the live bindings from the
 * configuration and queues its save. Each change of state is followed by a rebuild, through which
 * the list, the status text and its colour are drawn anew.
 */
#include "vesk-game/menus/key_rebind.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/options.hpp"
#include "vesk-game/menus/panel.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using namespace menu_panel;

constexpr std::uint64_t LAST_ACTION = KEY_ACTION_COUNT - 1;
// Keeps some context above the selected row when the list is rebuilt: with row 10 selected the
// list starts at row 6, with row 3 at row 0.
constexpr std::uint64_t ROWS_ABOVE_SELECTED = 4;

// Out-of-range action numbers are held to the last action, so the lookup gets a valid KeyAction.
std::string action_label(const App& app, std::uint8_t action) {
  return app.lang.app_text(
      key_action_info(static_cast<KeyAction>(std::min<std::uint64_t>(action, LAST_ACTION))).label);
}

// One sentence for each capture state. The two capture texts name capture_action, the action fixed
// when the capture began, and not the row selected in the list.
std::string status_text(const App& app, const OptionsOverlay& o) {
  if (o.capture.idle())
    return app.lang.app_text(
        "Select an action, then Rebind (Enter) to replace its keys or Add key for another.");
  const std::string target = action_label(app, o.capture_action);
  const auto* conflict = std::get_if<KeyCapture::Conflict>(&o.capture.value);
  if (conflict == nullptr) return app.lang.app_fmt("Press the new key for \"%1\" (Esc cancels).", {target});
  std::string others;
  // More than one action can hold the chord, so their labels are joined with commas into the
  // single placeholder.
  for (std::uint8_t a : conflict->actions) others += (others.empty() ? "" : ", ") + action_label(app, a);
  return app.lang.app_fmt(
      "%1 is already used by \"%2\". Press it again to move it to \"%3\", or press another key (Esc "
      "cancels).",
      {chord_label(conflict->chord), others, target});
}

ui::Rgba8 status_colour(const KeyCapture& capture) {
  if (capture.idle()) return NOTE_COLOUR;
  // Past the idle test only Waiting and Conflict remain, so whatever is not Waiting gets the
  // warning colour.
  return std::holds_alternative<KeyCapture::Waiting>(capture.value) ? HEADING_COLOUR : WARNING_COLOUR;
}

}  // namespace

std::uint8_t key_row_action(std::uint64_t row) {
  // The limit is applied before the narrowing; cast first, a row of 300 would turn into 44.
  return static_cast<std::uint8_t>(std::min(row, LAST_ACTION));
}

// Reads the configuration's key lists, so a changed binding shows at the next rebuild.
std::string key_row_text(const App& app, std::uint8_t action) {
  const KeyList& chords =
      app.config.keys.of(static_cast<KeyAction>(std::min<std::uint64_t>(action, LAST_ACTION)));
  std::string shown;
  for (const std::string& c : chords) shown += (shown.empty() ? "" : ", ") + chord_label(c);
  return action_label(app, action) + ":  " + (chords.empty() ? app.lang.app_text("(none)") : shown);
}

// Stacks list, status line and buttons from y downwards. The list takes the height the other two
// leave, but at least 60, so in a very low panel the parts below it run past `bottom`.
void keys_tab_ui(App& app, const OptionsOverlay& o, std::size_t panel, float x, float y, float width,
                 float bottom, float s) {
  const float font = std::max(std::round(17 * s), 11.0F);
  const float status_h = 40 * s;
  const float button_h = 34 * std::max(s, 0.8F);
  const float list_h = std::max(bottom - y - status_h - button_h - 8, 60.0F);
  std::vector<std::string> rows;
  // One row for each action in numeric order, which is what lets key_row_action read a row number
  // as an action.
  for (std::uint8_t a = 0; a < KEY_ACTION_COUNT; ++a) rows.push_back(key_row_text(app, a));
  ui::TextStyle list_style = ui::text_style(ui::TextClass::Small);
  list_style.size = font;
  const std::uint64_t selected = key_row_action(o.key_row);
  const std::size_t list =
      app.ui.child(panel,
                   NodeKind{NodeKind::List{
                       .selected = selected,
                       .rows = std::move(rows),
                       .first_row = selected > ROWS_ABOVE_SELECTED ? selected - ROWS_ABOVE_SELECTED : 0,
                       .style = list_style,
                       .row_height = std::round(1.55F * font),
                       .action = action_id(OptionsAction::KeysList)}},
                   at(x, y, width, list_h));
  // The list takes the focus only while no capture runs; during one, press_key hands the keys to
  // capture_key instead.
  if (o.capture.idle()) app.ui.focus = list;
  ui::TextStyle status_style = ui::text_style(ui::TextClass::Small);
  status_style.size = std::round(0.9F * font);
  app.ui.child(panel,
               NodeKind{ui::kinds::Label{.text = status_text(app, o),
                                         .style = status_style,
                                         .colour = status_colour(o.capture),
                                         .wrap = true}},
               at(x, y + list_h + 4, width, status_h));
  // Three buttons with two gaps of 6 share the width, hence the 12.
  const float bw = std::min((width - 12) / 3, 220.0F);
  const float by = y + list_h + 4 + status_h;
  const std::array<std::pair<std::string_view, std::uint32_t>, 3> buttons{
      {{"Rebind", action_id(OptionsAction::KeysRebind)},
       {"Add key", action_id(OptionsAction::KeysAdd)},
       {"Reset this key", action_id(OptionsAction::KeysResetOne)}}};
  for (std::size_t i = 0; i < buttons.size(); ++i)
    push_button(app.ui, panel, app.lang.app_text(buttons[i].first),
                menu_style(ui::TextClass::Heading, std::max(s, 0.8F), 10), buttons[i].second,
                at(x + static_cast<float>(i) * (bw + 6), by, bw, button_h), ui::NO_ACCEL, o.capture.idle());
}

// Handles one key press during a capture. Repeats are dropped because a key held down after
// causing a conflict would otherwise count as the second press and move the binding unasked.
void OptionsOverlay::capture_key(App& app, std::uint8_t key, bool ctrl, bool repeat) {
  auto* o = app.overlay ? std::get_if<OptionsOverlay>(&*app.overlay) : nullptr;
  if (o == nullptr || o->capture.idle() || repeat) return;
  // Escape is tested before the chord is formed, so it always cancels and cannot be bound here.
  if (key == KEY_ESCAPE) {
    o->capture.value = KeyCapture::Idle{};
    app.rebuild_ui();
    return;
  }
  // A modifier on its own has no name, so Ctrl can be held before the key.
  const std::optional<std::string> chord = chord_name(key, ctrl);
  if (!chord) return;
  const auto* pending = std::get_if<KeyCapture::Conflict>(&o->capture.value);
  // The stored and the new chord are compared in parsed form. Only the same chord again forces the
  // move; a different key is a fresh attempt, which may raise a conflict of its own.
  const bool force = pending != nullptr && parse_chord(pending->chord) == parse_chord(*chord);
  const Keys::AssignResult r = app.config.keys.assign(
      static_cast<KeyAction>(key_row_action(o->capture_action)), *chord, o->add_mode, force);
  switch (r.status) {
    case Keys::AssignStatus::Assigned:
      // The configuration holds the keys as text lists; the bindings used for matching are built
      // from them and must be renewed before the new key works.
      app.key_bindings = KeyBindings::from_keys(app.config.keys);
      app.queue_config_save();
      o->capture.value = KeyCapture::Idle{};
      break;
    case Keys::AssignStatus::Conflicts: {
      KeyCapture::Conflict c{*chord, {}};
      for (KeyAction a : r.conflicts) c.actions.push_back(static_cast<std::uint8_t>(a));
      // The conflict replaces Waiting or an earlier conflict, and the capture goes on. Nothing is
      // saved at this point.
      o->capture.value = std::move(c);
      break;
    }
    case Keys::AssignStatus::InvalidChord:
      // The capture state is unchanged, so the screen needs no rebuild and the next press is
      // tried.
      return;
  }
  app.rebuild_ui();
}

}  // namespace kelvo::game
