/*
 * Runs the place dialog on a form filled from the world's summary of one place. Drawing reads that
 * form and changes nothing. A button either ends the dialog or alters the form, which is then
 * stored back as the open modal before the next rebuild shows it. The Industries list skips types
 * without a name, so drawing and weight steps both go through place_industry_rows to agree on what
 * a row number means.
 */
#include "vesk-game/editor/place_dialog.hpp"

#include "vesk-core/in_range.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/map_tools.hpp"
#include "vesk-game/text/text.hpp"

#include <algorithm>
#include <array>

namespace kelvo::game {
namespace {

// The world's edit and remove calls answer 255 on success; another code from an edit is turned
// into a status text by editor_refusal_text.
constexpr std::uint8_t DONE = 255;
constexpr std::uint32_t FIRST_LISTED_TYPE = 1;
constexpr std::uint32_t LAST_LISTED_TYPE = 52;
constexpr std::uint32_t EARLY_NAMES = 920;
constexpr std::uint32_t LATE_NAMES = 2972;
constexpr std::uint32_t FIRST_LATE_TYPE = 38;
constexpr std::size_t NAME_COLUMN = 28;
constexpr std::uint16_t MAX_WEIGHT = 200;
constexpr std::uint16_t ALL_WEIGHT = 100;
constexpr std::int8_t MIN_TREND = -2;
constexpr std::int8_t MAX_TREND = 6;
constexpr std::uint8_t REGION = 1;
// Indexed by button position: the fifth style is stored as 5, so position and code differ there.
constexpr std::array<std::uint8_t, 5> ARCHITECTURE_CODES{0, 1, 2, 3, 5};
constexpr std::array<std::int32_t, 4> WEIGHT_STEPS{-10, -1, 1, 10};

// Column and row are carried in the form, but edit_of does not send them back.
PlaceForm form_of(const sim::PlaceSummary& p, bool is_new) {
  PlaceForm f;
  f.name = p.name;
  for (std::int16_t w : p.weights) f.weights.push_back(static_cast<std::uint16_t>(w));
  f.id = p.id;
  f.x = static_cast<std::int16_t>(p.column);
  f.y = static_cast<std::int16_t>(p.row);
  f.type = p.kind;
  f.size = p.size;
  f.architecture = p.architecture;
  f.trend = static_cast<std::int8_t>(p.trend);
  f.is_new = is_new;
  return f;
}

// The trend crosses as its raw byte, so -2 is sent as 254. It is sent for every type, though only
// a region shows its buttons.
sim::PlaceEdit edit_of(const PlaceForm& f) {
  return {.name = f.name,
          .weights = f.weights,
          .id = f.id,
          .type = f.type,
          .size = f.size,
          .architecture = f.architecture,
          .trend = static_cast<std::uint8_t>(f.trend)};
}

// Closes the dialog and redraws the map under it.
void close_and_redraw(App& app) {
  editor_close_modal(app);
  app.rebuild_ui();
  if (EditorState* e = editor_of(app)) e->mark_stale();
  app.rebuild_ui();
}

// The form belongs to the caller's pointer, so it outlives the closing of the modal. A refused
// edit closes the dialog too, adds no undo entry and leaves its reason in the status line.
void place_ok(App& app, GameSession& g, const PlaceForm& form) {
  // A new place's Add pushed the snapshot that covers this dialog too.
  std::optional<formats::Map> before = form.is_new ? std::nullopt : editor_undo_snapshot(app);
  const std::uint8_t code = g.world.editor_edit_place(edit_of(form));
  if (code == DONE) {
    if (before) editor_undo_keep(app, std::move(*before));
    g.editor->dirty = true;
  }
  close_and_redraw(app);
  if (code != DONE) {
    editor_set_status(app, editor_refusal_text(app, code), false);
    app.rebuild_ui();
  }
}

// The snapshot has to be taken before the removal, and it is kept only if the place really went.
void place_delete(App& app, GameSession& g, const PlaceForm& form) {
  std::optional<formats::Map> before = editor_undo_snapshot(app);
  if (g.world.editor_remove_place(form.id) == DONE && before) editor_undo_keep(app, std::move(*before));
  g.editor->dirty = true;
  close_and_redraw(app);
}

// The selected row counts listed rows, not building types, so the list is rebuilt to find the
// type. The sum is signed: weight 5 with step -10 gives -5 and is stored as 0, and 195 with step
// 10 stops at 200.
void step_weight(const App& app, PlaceForm& f, std::int32_t step) {
  const std::vector<IndustryRow> rows = place_industry_rows(app, f);
  if (f.selected_row >= rows.size()) return;
  const std::uint32_t type = rows[f.selected_row].type;
  if (type >= f.weights.size()) return;
  f.weights[type] =
      static_cast<std::uint16_t>(std::clamp<std::int32_t>(f.weights[type] + step, 0, MAX_WEIGHT));
}

// Changes only the form and the caller's focus number. An id that matches no branch leaves both as
// they were.
void apply(const App& app, PlaceForm& f, std::uint32_t id, std::int32_t& focus) {
  if (in_range(id, 7600, 7601)) {
    f.page = id - 7600;
    // The name field is drawn on the General page only, so a page switch drops the focus.
    focus = 0;
  } else if (in_range(id, 7603, 7605)) {
    f.type = static_cast<std::uint8_t>(id - 7603);
  } else if (in_range(id, 7606, 7610)) {
    f.size = static_cast<std::uint8_t>(id - 7606);
  } else if (in_range(id, 7612, 7616)) {
    // Id 7616 gives index 4, which stores code 5.
    f.architecture = ARCHITECTURE_CODES[id - 7612];
  } else if (in_range(id, 7620, 7621)) {
    // The sum is an int, so both limits are widened to int for std::clamp to see one type. At 6 a
    // further + stays 6.
    f.trend =
        static_cast<std::int8_t>(std::clamp(f.trend + (id == 7620 ? -1 : 1), int{MIN_TREND}, int{MAX_TREND}));
  } else if (in_range(id, 7625, 7628)) {
    step_weight(app, f, WEIGHT_STEPS[id - 7625]);
  } else if (id == 7630 || id == 7631) {
    // Fills the whole vector, including the types the list leaves out.
    std::fill(f.weights.begin(), f.weights.end(), id == 7630 ? 0 : ALL_WEIGHT);
  }
}

// Pads by character count to keep the weights in one column: a name of 6 characters gets 22
// spaces, then one separator, then the weight right-aligned to three places. A name of 28 or more
// characters gets no padding and pushes its weight right.
std::string industry_row_text(const std::string& name, std::uint16_t weight) {
  std::string row = name;
  const std::size_t chars = char_count(name);
  if (chars < NAME_COLUMN) row.append(NAME_COLUMN - chars, ' ');
  const std::string w = std::to_string(weight);
  row += ' ';
  if (w.size() < 3) row.append(3 - w.size(), ' ');
  return row + w;
}

void build_general(const App& app, const FormContext& f, const PlaceForm& form) {
  const float w = f.units_w();
  const Lang& lang = app.lang;
  form_label(f, 20, 74, 100, lang.app_text("Name"), FORM_TAN);
  form_field(f, 130, 74, w - 150, PLACE_NAME_FIELD, form.name);
  form_label(f, 20, 108, 100, lang.app_text("Type"), FORM_TAN);
  for (std::uint32_t t = 0; t < 3; ++t)
    form_toggle(f, 130 + 110 * static_cast<float>(t), 108, 104, game_text(lang, 1146 + t), 7603 + t,
                form.type == t);
  // Five toggles share what is left of the label column: at a width of 650 each gets a step of 100
  // and is drawn 97 wide.
  const float q = (w - 150) / 5;
  form_label(f, 20, 142, 100, lang.app_text("Size"), FORM_TAN);
  constexpr std::array<std::string_view, 5> SIZES{"Village", "Town", "City", "Metropolis", "Megalopolis"};
  for (std::uint32_t i = 0; i < 5; ++i)
    form_toggle(f, 130 + static_cast<float>(i) * q, 142, q - 3, lang.text(1152 + i, SIZES[i]), 7606 + i,
                form.size == i);
  form_label(f, 20, 176, 100, lang.app_text("Architecture"), FORM_TAN);
  constexpr std::array<std::string_view, 5> STYLES{"Victorian", "Colonial", "Mission", "Tudor", "Kyoto"};
  for (std::uint32_t i = 0; i < 5; ++i)
    form_toggle(f, 130 + static_cast<float>(i) * q, 176, q - 3, lang.app_text(STYLES[i]), 7612 + i,
                form.architecture == ARCHITECTURE_CODES[i]);
  // The trend row comes last so that it can be left out for cities and labels without moving the
  // rest.
  if (form.type != REGION) return;
  form_label(f, 20, 210, 100, lang.app_text("Trend"), FORM_TAN);
  form_push_button(f, 130, 210, 36, "-", 7620);
  form_label(f, 172, 210, 50, std::to_string(form.trend), FORM_CREAM);
  form_push_button(f, 226, 210, 36, "+", 7621);
}

void build_industries(const App& app, const FormContext& f, const PlaceForm& form) {
  const float w = f.units_w();
  // The list takes 62% of the width and the buttons the remainder: at 600 units the list is 372
  // wide, and the buttons start at 412 with 168 units for them.
  const float l = 0.62F * w;
  const float x0 = l + 40;
  const float c = w - x0 - 20;
  std::vector<std::string> rows;
  for (const IndustryRow& r : place_industry_rows(app, form)) rows.push_back(r.text);
  form_list(f, 20, 74, l, f.units_h() - 134, std::move(rows), form.selected_row,
            action_id(ModalAction::PlaceIndustryList));
  form_push_button(f, x0, 74, c / 2 - 3, "-10", 7625);
  form_push_button(f, x0 + c / 2, 74, c / 2 - 3, "-1", 7626);
  form_push_button(f, x0, 104, c / 2 - 3, "+1", 7627);
  form_push_button(f, x0 + c / 2, 104, c / 2 - 3, "+10", 7628);
  form_push_button(f, x0, 144, c, app.lang.app_text("All 0"), 7630);
  form_push_button(f, x0, 174, c, app.lang.app_text("All 100"), 7631);
  form_label(f, x0, 208, c, app.lang.app_text("Weights of the buildings this place builds, 0 to 200."),
             FORM_TAN);
}

}  // namespace

// The names sit in two text ranges: type 37 reads text 957, type 38 reads text 3010. Skipped empty
// names make row numbers and types drift apart, hence the type in each row. A type beyond the
// weight vector shows 0.
std::vector<IndustryRow> place_industry_rows(const App& app, const PlaceForm& form) {
  std::vector<IndustryRow> rows;
  for (std::uint32_t i = FIRST_LISTED_TYPE; i <= LAST_LISTED_TYPE; ++i) {
    const std::string name = game_text(app.lang, i < FIRST_LATE_TYPE ? EARLY_NAMES + i : LATE_NAMES + i);
    if (name.empty()) continue;
    const std::uint16_t weight = i < form.weights.size() ? form.weights[i] : 0;
    rows.push_back({i, industry_row_text(name, weight)});
  }
  return rows;
}

// Does nothing without an open editor or when the world does not know the place. Focus 1 is the
// name field, index 0 plus one.
void open_place_editor(App& app, std::uint16_t place, bool is_new) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  const std::optional<sim::PlaceSummary> info = g->world.place_info(place);
  if (!info) return;
  editor_show_modal(app, EditorModal{std::make_unique<PlaceForm>(form_of(*info, is_new))}, 1);
}

// Takes over the form. OK, Cancel and Delete end here; other ids change the form and store it
// again.
void place_editor_action(App& app, std::uint32_t id, std::unique_ptr<PlaceForm> form) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  if (id == 7300) return place_ok(app, *g, *form);
  if (id == 7301) return editor_modal_cancel(app);
  if (id == 7302) {
    // Delete is ignored for a place just added, whose dialog does not draw the button either.
    if (!form->is_new) place_delete(app, *g, *form);
    return;
  }
  // The focus is read before the modal is replaced and written after it, so only apply decides
  // whether it changes.
  std::int32_t focus = g->editor->focused_field;
  apply(app, *form, id, focus);
  g->set_editor_modal(EditorModal{std::move(form)});
  g->editor->focused_field = focus;
  app.rebuild_ui();
}

void build_place_modal(App& app, const FormContext& f, const PlaceForm& form) {
  const Lang& lang = app.lang;
  form_heading(f, lang.app_text(form.is_new ? "New place" : "Place"));
  form_toggle(f, 20, 38, 126, lang.app_text("General"), 7600, form.page == 0);
  form_toggle(f, 150, 38, 126, lang.app_text("Industries"), 7601, form.page == 1);
  if (form.page == 0) {
    build_general(app, f, form);
  } else {
    build_industries(app, f, form);
  }
  form_ok_cancel_extra(f, lang.text(451, "OK"), lang.text(454, "Cancel"), lang.app_text("Delete"),
                       !form.is_new);
}

}  // namespace kelvo::game
