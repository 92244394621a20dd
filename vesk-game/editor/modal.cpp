/*
 * Builds the editor's dialogs and routes their actions. The open dialog is a variant held in the
 * editor state; build_editor_modal sizes a centred panel for it and lets the matching builder fill
 * it with the form_* widgets, which take unscaled units. Clicks come back as action ids to
 * editor_modal_dispatch, which handles field focus itself and passes everything else to the
 * matching form handler. Building and dispatching both work on a clone, so replacing or closing
 * the dialog on the way does not pull the form from under the running code.
 */
#include "vesk-game/editor/modal.hpp"

#include "vesk-core/in_range.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/file_dialogs.hpp"
#include "vesk-game/editor/map_options.hpp"
#include "vesk-game/editor/place_dialog.hpp"
#include "vesk-game/editor/rules_dialog.hpp"
#include "vesk-game/editor/territory_dialog.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/text/text.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;

constexpr float MIN_SCALE = 1;
constexpr float MAX_SCALE = 2;
constexpr float SCALE_HEIGHT = 620;
constexpr float WINDOW_MARGIN = 8;
constexpr float RULES_MARGIN = 24;
constexpr ui::Rgba8 BACKDROP = ui::Rgba8::from_u32(0x90000000);
constexpr float FONT_FACTOR = 0.9F;
constexpr float ROW_HEIGHT = 26;
constexpr float ROW_TEXT = 18;
constexpr float ROW_SPACING = 1.4F;
constexpr float GLYPH_WIDTH = 0.62F;
// Also keeps the unsigned subtractions in form_field_display from wrapping, as they take up to 3
// from the character count.
constexpr std::uint64_t MIN_FIELD_CHARS = 8;
constexpr std::uint64_t ROWS_ABOVE_SELECTION = 4;
// Fields 0 to 29 use the first range of action ids and later ones a second range. form_field_id
// and editor_modal_dispatch both split at this number and must agree.
constexpr std::uint32_t FIRST_FIELDS = 30;
constexpr float BUTTON_W = 110;
constexpr float CANCEL_RIGHT = 124;
constexpr float OK_RIGHT = 242;
constexpr float BUTTON_BOTTOM = 38;
constexpr float EXTRA_X = 14;

struct BaseSize {
  float w, h;
};
// Indexed by EditorModalKind, so the order must follow that enum and a new kind needs a row here.
// Sizes are in unscaled units.
constexpr std::array<BaseSize, 8> BASE_SIZES{{{520, 480},
                                              {520, 420},
                                              {460, 190},
                                              {460, 190},
                                              {780, 650},
                                              {0, 0},  // Scenario Rules fills the window
                                              {560, 420},
                                              {560, 430}}};

// The scale follows the window height between its limits: 1 up to a height of 620, 1.5 at 930, and
// 2 from 1240 on.
float form_scale(float logical_h) {
  return std::clamp(logical_h / SCALE_HEIGHT, MIN_SCALE, MAX_SCALE);
}

// Places a node relative to the top left of the form's parent, turning units into pixels. The
// returned index can serve as a parent for further nodes.
std::size_t add(const FormContext& f, NodeKind kind, float x, float y, float w, float h) {
  return f.ui->child(f.parent, std::move(kind),
                     NodeLayout{.offset_x = x * f.scale,
                                .offset_y = y * f.scale,
                                .width = w * f.scale,
                                .height = h * f.scale,
                                .anchor = ui::Anchor::TopLeft});
}

}  // namespace

EditorModal EditorModal::clone() const {
  return std::visit(
      [](const auto& v) -> EditorModal {
        using T = std::decay_t<decltype(v)>;
        // A form held by pointer is recognised by its get() and copied in depth, since a
        // unique_ptr cannot be copied. A form stored by value must not have a get() of its own, or
        // it would be taken for a pointer.
        if constexpr (requires { v.get(); }) {
          using Inner = typename T::element_type;
          return EditorModal{std::make_unique<Inner>(*v)};
        } else {
          return EditorModal{v};
        }
      },
      value);
}

// Replacing the modal destroys the previous form, so pointers and references into it end here.
// Without an editor the new one is dropped.
void GameSession::set_editor_modal(std::optional<EditorModal> modal) {
  if (editor) editor->modal = std::move(modal);
}

std::pair<float, float> editor_modal_size(EditorModalKind kind, float logical_w, float logical_h) {
  const float s = form_scale(logical_h);
  BaseSize base = BASE_SIZES[static_cast<std::size_t>(kind)];
  // Scenario Rules works back from the window, and the multiplication by s below cancels the
  // division. At scale 1.5 it ends up 36 pixels smaller than the window each way.
  if (kind == EditorModalKind::ScenarioRules)
    base = {logical_w / s - RULES_MARGIN, logical_h / s - RULES_MARGIN};
  // The panel stays at least 8 pixels smaller than the window. At height 930 the 780 by 650 entry
  // scales to a height of 975 and is cut to 922.
  return {std::min(s * base.w, logical_w - WINDOW_MARGIN), std::min(s * base.h, logical_h - WINDOW_MARGIN)};
}

// Does not rebuild the UI; the caller does that once its other changes are made.
void editor_close_modal(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  g->set_editor_modal(std::nullopt);
  g->editor->focused_field = 0;
}

void editor_show_modal(App& app, EditorModal modal, std::int32_t focus) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) {
    app.rebuild_ui();
    return;
  }
  g->set_editor_modal(std::move(modal));
  // Field numbers belong to one form, so focus left from the previous dialog would point at an
  // unrelated field.
  g->editor->focused_field = 0;
  app.rebuild_ui();
  // Zero means no field. Any other focus is set after the dialog has been built once, and a second
  // build shows it.
  if (focus != 0) {
    g->editor->focused_field = focus;
    app.rebuild_ui();
  }
}

void editor_set_focus(App& app, std::int32_t focus) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  EditorState& e = *g->editor;
  // Map Options keeps half-typed text for one field, counted from 0, while focus counts from 1.
  // With buffer_field 34, focus 35 keeps the text and any other focus discards it. Use this
  // function for focus changes within a form, as writing focused_field directly skips that step.
  if (e.modal)
    if (auto* form = std::get_if<MapOptionsForm>(&e.modal->value);
        form != nullptr && static_cast<std::int64_t>(form->buffer_field) + 1 != focus)
      form->edit_buffer.reset();
  e.focused_field = focus;
}

void build_editor_modal(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor || !g->editor->modal) return;
  const EditorModal modal = g->editor->modal->clone();
  const auto [lw, lh] = logical_window(app);
  const float s = form_scale(lh);
  const auto [w, h] = editor_modal_size(modal.kind(), lw, lh);
  ui::Ui& tree = app.ui;
  const std::size_t root = tree.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, BACKDROP}},
                                     NodeLayout{.anchor = ui::Anchor::Stretch});
  const std::size_t panel = tree.child(root, NodeKind{NodeKind::Panel{ui::PanelStyle::Frame, {}}},
                                       NodeLayout{.width = w, .height = h, .anchor = ui::Anchor::Centre});
  ui::TextStyle font = ui::text_style(ui::TextClass::Small);
  // The scaled font size is rounded to a whole number, and form_field_display relies on the same
  // size to work out how many characters fit.
  font.size = std::round(FONT_FACTOR * s * font.size);
  const FormContext f{panel, &tree, s, w, h, g->editor->focused_field, font};
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, NewMapForm>) {
          build_new_map(app, f, v);
        } else if constexpr (std::is_same_v<T, OpenMapForm>) {
          build_open_map(app, f, v);
        } else if constexpr (std::is_same_v<T, SaveAsForm>) {
          build_save_as(app, f, v);
        } else if constexpr (std::is_same_v<T, UnsavedForm>) {
          build_unsaved_changes(app, f);
        } else if constexpr (std::is_same_v<T, MapOptionsForm>) {
          build_map_options(app, f, v);
        } else if constexpr (std::is_same_v<T, std::unique_ptr<RuleForm>>) {
          build_rules_modal(app, f, *v);
        } else if constexpr (std::is_same_v<T, std::unique_ptr<PlaceForm>>) {
          build_place_modal(app, f, *v);
        } else {
          // The last branch takes the one alternative not named above, the territory form. A new
          // form type needs its own branch before it, here and in editor_modal_dispatch.
          build_territory_modal(app, f, *v);
        }
      },
      modal.value);
}

bool editor_modal_dispatch(App& app, std::uint32_t id) {
  GameSession* g = app.game();
  const auto field = action_offset(id, ModalAction::FirstField, ModalAction::LastField);
  const auto late_field = action_offset(id, ModalAction::FirstLateField, ModalAction::LastLateField);
  // Field clicks count as handled even when no editor is open, so they are not offered to anyone
  // else.
  if (field || late_field) {
    if (g != nullptr && g->editor) {
      EditorState& e = *g->editor;
      // Focus numbers count the fields from 1.
      editor_set_focus(app, static_cast<std::int32_t>(field ? *field + 1 : *late_field + FIRST_FIELDS + 1));
      if (e.modal)
        if (auto* save = std::get_if<SaveAsForm>(&e.modal->value)) save->armed.reset();
      app.rebuild_ui();
    }
    return true;
  }
  // False tells the caller that no dialog was there to take the id.
  if (g == nullptr || !g->editor || !g->editor->modal) return false;
  // The handler gets its own copy of the form while the stored one stays as it was. A change to
  // the copy lasts only if the handler stores it again.
  EditorModal copy = g->editor->modal->clone();
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, NewMapForm>) {
          new_map_action(app, id, std::move(v));
        } else if constexpr (std::is_same_v<T, OpenMapForm>) {
          open_map_action(app, id, std::move(v));
        } else if constexpr (std::is_same_v<T, SaveAsForm>) {
          save_as_action(app, id, std::move(v));
        } else if constexpr (std::is_same_v<T, UnsavedForm>) {
          unsaved_changes_action(app, id, v.intent);
        } else if constexpr (std::is_same_v<T, MapOptionsForm>) {
          map_options_action(app, id, std::move(v));
        } else if constexpr (std::is_same_v<T, std::unique_ptr<RuleForm>>) {
          rules_action(app, id, std::move(v));
        } else if constexpr (std::is_same_v<T, std::unique_ptr<PlaceForm>>) {
          place_editor_action(app, id, std::move(v));
        } else {
          territory_editor_action(app, id, std::move(v));
        }
      },
      copy.value);
  // With a dialog open every id is reported as handled, including those its form ignores.
  return true;
}

void editor_modal_cancel(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor || !g->editor->modal) return;
  EditorState& e = *g->editor;
  if (const auto* options = std::get_if<MapOptionsForm>(&e.modal->value)) {
    // Copied first, because closing may destroy the stored form that `options` points to.
    const MapOptionsForm form = *options;
    map_options_close(app, form);
    return;
  }
  if (auto* rules = std::get_if<std::unique_ptr<RuleForm>>(&e.modal->value)) {
    // The snapshot is taken out before closing, which destroys the form. Restoring it puts the
    // world back to the state it holds; a null snapshot leaves the world alone. The map is moved
    // from, so its contents must not be used afterwards.
    std::shared_ptr<formats::Map> snapshot = std::move((*rules)->snapshot);
    editor_close_modal(app);
    if (snapshot) g->world.editor_restore(std::move(*snapshot));
    app.rebuild_ui();
    return;
  }
  if (auto* place = std::get_if<std::unique_ptr<PlaceForm>>(&e.modal->value);
      place != nullptr && (*place)->is_new) {
    // Cancelling a new place undoes the Add tool's work: the place is removed and the snapshot
    // pushed for it is popped, so no undo step remains for it. The id is read before closing
    // destroys the form.
    const std::uint16_t id = (*place)->id;
    g->world.editor_remove_place(id);
    if (!e.undo.empty()) e.undo.pop_back();
    editor_close_modal(app);
    app.rebuild_ui();
    e.scene_stale = true;
    app.rebuild_ui();
    return;
  }
  // The remaining forms simply close; nothing in the world is rolled back here.
  editor_close_modal(app);
  app.rebuild_ui();
}

// ---- form widgets ----

std::uint32_t form_field_id(std::uint32_t n) {
  // The inverse of the decoding in editor_modal_dispatch: field 34 becomes the late range's first
  // id plus 4.
  return n < FIRST_FIELDS ? action_id(ModalAction::FirstField, n)
                          : action_id(ModalAction::FirstLateField, n - FIRST_FIELDS);
}

std::string form_field_display(std::string_view text, float width_units, float scale, float font_size,
                               bool focused) {
  // Estimates how many characters fit from an average glyph width. A field 200 units wide at scale
  // 1 with font size 16 gives 200 / 9.92, so 20 characters.
  const float cap = width_units * scale / (font_size * GLYPH_WIDTH);
  // A zero font size makes the estimate infinite or NaN, and converting that to an integer is
  // undefined, so it counts as 0 and the minimum applies.
  const std::uint64_t fits = std::isfinite(cap) && cap > 0 ? static_cast<std::uint64_t>(cap) : 0;
  const std::uint64_t v = std::max(MIN_FIELD_CHARS, fits);
  const std::uint64_t u = char_count(text);
  if (focused) {
    // A focused field shows the end of its text, where typing happens, with one place kept for the
    // cursor. With 20 places, a text of 30 characters loses its first 11 and shows 19 plus "_".
    // Unfocused, it shows its first 17 plus "...". Cuts are found by character, so a multi-byte
    // one is not split.
    const std::uint64_t keep = v - 1;
    const std::size_t from = u < keep ? 0 : char_prefix_bytes(text, u - keep);
    return std::string(text.substr(from)) + "_";
  }
  if (u <= v) return std::string(text);
  return std::string(text.substr(0, char_prefix_bytes(text, v - 3))) + "...";
}

std::pair<std::uint64_t, std::uint64_t> form_list_rows(std::uint64_t rows, std::uint64_t requested) {
  // Clamps the selection to the last row, or to 0 for an empty list, and starts the view up to
  // four rows above it. With 10 rows and a request for 20, row 9 is selected and row 5 comes
  // first; a selection of 4 or less starts at the top.
  const std::uint64_t selected = std::min(requested, rows == 0 ? 0 : rows - 1);
  return {selected, selected > ROWS_ABOVE_SELECTION ? selected - ROWS_ABOVE_SELECTION : 0};
}

void form_heading(const FormContext& f, std::string text) {
  ui::TextStyle style = ui::text_style(ui::TextClass::Heading);
  style.size = std::round(f.scale * style.size);
  add(f, ui::Node::label(std::move(text), style, FORM_GOLD, ui::ALIGN_LEFT), 16, 8, f.units_w() - 32, 30);
}

void form_label(const FormContext& f, float x, float y, float w, std::string text, ui::Rgba8 colour) {
  add(f, ui::Node::label(std::move(text), f.font, colour, ui::ALIGN_LEFT), x, y, w, ROW_HEIGHT);
}

void form_field(const FormContext& f, float x, float y, float w, std::uint32_t n, std::string_view text) {
  // Fields are numbered from 0 but focus from 1, which leaves focus 0 free to mean none.
  const bool focused = f.focused == static_cast<std::int32_t>(n + 1);
  add(f,
      NodeKind{NodeKind::Toggle{.text = form_field_display(text, w, f.scale, f.font.size, focused),
                                .style = f.font,
                                .action = form_field_id(n),
                                .selected = focused}},
      x, y, w, ROW_HEIGHT);
}

void form_text_area(const FormContext& f, float x, float y, float w, float h, std::uint32_t n,
                    std::string_view text) {
  const bool focused = f.focused == static_cast<std::int32_t>(n + 1);
  // The toggle carries no text of its own and only takes the click and shows focus. The text is a
  // wrapping label inside it, shown whole rather than shortened as in form_field.
  const std::size_t area =
      add(f, NodeKind{NodeKind::Toggle{.style = f.font, .action = form_field_id(n), .selected = focused}}, x,
          y, w, h);
  NodeKind label =
      ui::Node::label(std::string(text) + (focused ? "_" : ""), f.font, FORM_CREAM, ui::ALIGN_LEFT);
  label.get<NodeKind::Label>()->wrap = true;
  // Offsets are relative to the area, so the insets of 6 and 4 units are taken off twice in width
  // and height to leave equal borders.
  f.ui->child(area, std::move(label),
              NodeLayout{.offset_x = 6 * f.scale,
                         .offset_y = 4 * f.scale,
                         .width = (w - 12) * f.scale,
                         .height = (h - 8) * f.scale,
                         .anchor = ui::Anchor::TopLeft});
}

void form_push_button(const FormContext& f, float x, float y, float w, std::string text, std::uint32_t id) {
  add(f, NodeKind{NodeKind::Button{.text = std::move(text), .style = f.font, .action = id}}, x, y, w,
      ROW_HEIGHT);
}

void form_toggle(const FormContext& f, float x, float y, float w, std::string text, std::uint32_t id,
                 bool selected) {
  add(f,
      NodeKind{
          NodeKind::Toggle{.text = std::move(text), .style = f.font, .action = id, .selected = selected}},
      x, y, w, ROW_HEIGHT);
}

void form_list(const FormContext& f, float x, float y, float w, float h, std::vector<std::string> rows,
               std::uint64_t selected, std::uint32_t id) {
  // The row count is read before the rows are moved into the node below.
  const auto [shown, first] = form_list_rows(rows.size(), selected);
  ui::TextStyle style = f.font;
  style.size = std::round(ROW_TEXT * f.scale);
  add(f,
      NodeKind{NodeKind::List{.selected = shown,
                              .rows = std::move(rows),
                              .first_row = first,
                              .style = style,
                              .row_height = std::round(style.size * ROW_SPACING),
                              .action = id}},
      x, y, w, h);
}

void form_ok_cancel(const FormContext& f, std::string ok, std::string cancel) {
  form_ok_cancel_extra(f, std::move(ok), std::move(cancel), {}, false);
}

void form_ok_cancel_extra(const FormContext& f, std::string ok, std::string cancel, std::string extra,
                          bool show_extra) {
  const float y = f.units_h() - BUTTON_BOTTOM;
  const float cancel_x = f.units_w() - CANCEL_RIGHT;
  // An empty cancel text leaves that button out and moves OK into its place at the right edge.
  // With both shown, OK starts 242 units from the right and ends 8 units short of Cancel.
  if (cancel.empty()) {
    form_push_button(f, cancel_x, y, BUTTON_W, std::move(ok), action_id(ModalAction::Ok));
  } else {
    form_push_button(f, f.units_w() - OK_RIGHT, y, BUTTON_W, std::move(ok), action_id(ModalAction::Ok));
    form_push_button(f, cancel_x, y, BUTTON_W, std::move(cancel), action_id(ModalAction::Cancel));
  }
  if (show_extra) form_push_button(f, EXTRA_X, y, BUTTON_W, std::move(extra), action_id(ModalAction::Extra));
}

}  // namespace kelvo::game
