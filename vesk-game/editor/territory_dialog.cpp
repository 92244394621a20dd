/*
 * Runs the territory setup dialog on a form that holds every pending choice, so the world changes
 * only when OK or Remove is pressed. The open functions fill a TerritoryForm and show it as the
 * editor's modal. Each later press hands the form to territory_editor_action, which either steps
 * it and puts it back, closes the dialog, or commits it through the world's editor calls. A commit
 * takes an undo snapshot before touching the world and keeps it only after the world has accepted
 * a change. Refusals close the dialog and leave their text in the status line.
 */
#include "vesk-game/editor/territory_dialog.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/map_tools.hpp"

#include <algorithm>

namespace kelvo::game {
namespace {

constexpr std::uint32_t FIRST_PLAYER_MANDATORY_TEXT = 2290;
constexpr std::uint32_t FIRST_PLAYER_NOT_AI_TEXT = 2291;
constexpr std::uint32_t PLACE_NAME_TEXT = 29;
constexpr std::uint8_t FIRST_TERRITORY = 1;
constexpr std::uint8_t LAST_TERRITORY = 31;
// Goodwill is stored in hundredths of the number the dialog shows, so one press moves the shown
// number by 5 and twenty presses go from 0 to the maximum.
constexpr std::int16_t GOODWILL_STEP = 500;
constexpr std::int16_t GOODWILL_MAX = 10000;
// The code the world's edit and remove calls return on success; other values are refusal codes to
// be turned into text.
constexpr std::uint8_t DONE = 255;
constexpr std::uint8_t REMAPPED_HERE = 7;

// Unpacks the rights and buyable words into one byte per kind, lowest byte first: 0x00010001
// becomes {1, 0, 1, 0}. The three flags are normalised to 0 or 1, which step_form relies on when
// it toggles them.
TerritoryForm form_of(const sim::TerritorySummary& t) {
  TerritoryForm f;
  f.name = t.name;
  for (std::size_t i = 0; i < 4; ++i) {
    f.rights[i] = static_cast<std::uint8_t>((t.rights >> (8 * i)) & 0xFF);
    f.buyable[i] = static_cast<std::uint8_t>((t.buyable >> (8 * i)) & 0xFF);
  }
  f.goodwill = static_cast<std::int16_t>(t.goodwill);
  f.border_visible = t.border_visible ? 1 : 0;
  f.remap_right_click = t.remap_right_click ? 1 : 0;
  f.separate_purchases = t.separate_purchases ? 1 : 0;
  f.id = static_cast<std::uint8_t>(t.id);
  f.remap_to = t.remap_to;
  return f;
}

// Sends the whole form, including the fields that the dialog hides for the current border setting.
// Goodwill that has been stepped lies in 0..10000, so the unsigned cast leaves it unchanged.
sim::TerritoryEdit edit_of(const TerritoryForm& f) {
  return {.name = f.name,
          .rights = f.rights,
          .buyable = f.buyable,
          .goodwill = static_cast<std::uint16_t>(f.goodwill),
          .border_visible = f.border_visible,
          .remap_right_click = f.remap_right_click,
          .separate_purchases = f.separate_purchases,
          .remap_to = f.remap_to,
          .id = f.id};
}

void close_and_rebuild(App& app) {
  editor_close_modal(app);
  app.rebuild_ui();
}

// The rebuild inside close_and_rebuild runs before the status is set, so a second one is needed
// for the interface to be built with the message.
void refuse(App& app, std::string text) {
  close_and_rebuild(app);
  editor_set_status(app, std::move(text), false);
  app.rebuild_ui();
}

// Moves the map out of the snapshot, so call it at most once per snapshot. An empty optional keeps
// nothing.
void keep_undo(App& app, std::optional<formats::Map>& before) {
  if (before) editor_undo_keep(app, std::move(*before));
}

// A new territory takes two steps, since adding passes only the name: add it, then edit it under
// the id the world assigned. An existing one needs the edit alone. The snapshot has to come first,
// because it must hold the map as it was before either call.
void territory_ok(App& app, GameSession& g, TerritoryForm form) {
  EditorState& e = *g.editor;
  std::optional<formats::Map> before = editor_undo_snapshot(app);
  if (form.is_new) {
    // Remembered because form.id is overwritten with the assigned id, while remap_to may still
    // hold the proposal.
    const std::uint8_t proposed = form.id;
    // The name goes over as a pointer and length into form.name, which stays alive and unchanged
    // during the call.
    const sim::TerritoryAdded added = g.world.editor_add_territory(
        {reinterpret_cast<const std::uint8_t*>(form.name.data()), form.name.size()});
    if (added.refused) return refuse(app, editor_refusal_text(app, added.code));
    keep_undo(app, before);
    // With 5 proposed and 6 assigned, a remap_to still at 5 becomes 6, while one stepped to 3
    // stays 3.
    form.id = static_cast<std::uint8_t>(added.id);
    // A remap-to left at the proposal means "itself", as 31 and 0 do.
    if (form.remap_to == LAST_TERRITORY || form.remap_to == 0 || form.remap_to == proposed)
      form.remap_to = form.id;
  }
  const std::uint8_t code = g.world.editor_edit_territory(edit_of(form));
  if (code != DONE && !form.is_new) return refuse(app, editor_refusal_text(app, code));
  // The add branch has already moved its snapshot away, so only a plain edit keeps it here, after
  // the refusal check.
  if (!form.is_new) keep_undo(app, before);
  e.dirty = true;
  if (form.is_new) {
    // The selection is an index into the list, not an id: with four territories the last row is 3.
    // The test for zero stops the unsigned subtraction from wrapping on an empty list.
    const std::size_t n = g.world.territory_list().size();
    e.territory = n == 0 ? 0 : n - 1;
  }
  close_and_rebuild(app);
}

// A territory other than `id` that is remapped to it.
std::uint32_t remapped_to(GameSession& g, std::uint32_t id) {
  // Gives the first match in list order, even if several territories point at this one; 0 means
  // there is none.
  for (const sim::TerritorySummary& t : g.world.territory_list())
    if (t.id != id && t.remap_to == id) return t.id;
  return 0;
}

void territory_remove_action(App& app, GameSession& g, const TerritoryForm& form) {
  EditorState& e = *g.editor;
  std::optional<formats::Map> before = editor_undo_snapshot(app);
  const std::uint8_t code = g.world.editor_remove_territory(form.id);
  if (code != DONE) {
    // Only this refusal names another territory, so the list is searched for the one that blocks
    // the removal. Other codes pass 0, which their texts do not read.
    const std::uint32_t value = code == REMAPPED_HERE ? remapped_to(g, form.id) : 0;
    return refuse(app, editor_validation_text(app, code, value));
  }
  keep_undo(app, before);
  e.dirty = true;
  // The old index may now lie past the end of the list or select a different territory, so the
  // selection returns to the first row.
  e.territory = 0;
  close_and_rebuild(app);
  // close_and_rebuild has already rebuilt the interface before this mark is set, hence the further
  // rebuild after it.
  e.mark_stale();
  app.rebuild_ui();
}

bool step_form(TerritoryForm& f, std::uint32_t id) {
  switch (id) {
    case action_id(TerritoryAction::BorderVisible):
      // Flipping the lowest bit switches between 0 and 1, so the flag must hold one of those two
      // values.
      f.border_visible ^= 1;
      return true;
    case action_id(TerritoryAction::RemapRightClick):
      f.remap_right_click ^= 1;
      return true;
    case action_id(TerritoryAction::SeparatePurchases):
      f.separate_purchases ^= 1;
      return true;
    case action_id(TerritoryAction::GoodwillDown):
    case action_id(TerritoryAction::GoodwillUp): {
      const int step = id == action_id(TerritoryAction::GoodwillDown) ? -GOODWILL_STEP : GOODWILL_STEP;
      // The sum is formed as int before clamping, so it cannot overflow 16 bits: 9800 + 500 gives
      // 10300 and ends at 10000, and 300 - 500 ends at 0.
      f.goodwill = static_cast<std::int16_t>(std::clamp(f.goodwill + step, 0, int{GOODWILL_MAX}));
      return true;
    }
    case action_id(TerritoryAction::RemapDown):
    case action_id(TerritoryAction::RemapUp): {
      const int step = id == action_id(TerritoryAction::RemapDown) ? -1 : 1;
      // Stepping down from 0 gives -1 as an int, not 255, and the clamp makes it 1. At 31 a step
      // up changes nothing.
      f.remap_to =
          static_cast<std::uint8_t>(std::clamp(f.remap_to + step, int{FIRST_TERRITORY}, int{LAST_TERRITORY}));
      return true;
    }
    default:
      break;
  }
  // The offset within the id range is the array index: 7652 is two past FirstRight and flips
  // rights[2]. The buyable range works alike from 7655, and an id in neither range leaves the form
  // as it was.
  if (const auto right = action_offset(id, TerritoryAction::FirstRight, TerritoryAction::LastRight))
    f.rights[*right] ^= 1;
  if (const auto right = action_offset(id, TerritoryAction::FirstBuyable, TerritoryAction::LastBuyable))
    f.buyable[*right] ^= 1;
  return true;
}

}  // namespace

// Only code 7 reads `value`, so callers may leave it at 0 for the rest. Codes 4 and 5 yield an
// empty string.
std::string editor_validation_text(const App& app, std::uint8_t code, std::uint32_t value) {
  switch (code) {
    case 1:
      return app.lang.text(FIRST_PLAYER_NOT_AI_TEXT, "The first player may not be an AI only player.");
    case 3:
      return app.lang.app_text("At most 32 players.");
    case 4:
    case 5:
      return {};
    case 6:
      return app.lang.app_text("The first territory cannot be removed.");
    case 7: {
      const std::string id = std::to_string(value);
      return app.lang.app_fmt("Territory %1 remaps to this one; remap it first.", {id});
    }
    default:  // 0, 2 and every unknown code
      return app.lang.text(FIRST_PLAYER_MANDATORY_TEXT, "The first player is always mandatory.");
  }
}

// The list need not be sorted, as each candidate is compared with every entry: ids 1, 2 and 4 give
// 3. The last id is returned without a test, so it can already be taken; the world decides when
// the territory is added.
std::uint8_t first_free_territory_id(const std::vector<sim::TerritorySummary>& list) {
  for (std::uint8_t id = FIRST_TERRITORY; id < LAST_TERRITORY; ++id)
    if (std::none_of(list.begin(), list.end(), [&](const sim::TerritorySummary& t) { return t.id == id; }))
      return id;
  return LAST_TERRITORY;
}

// Fills in defaults only; the world gains nothing until OK, so Cancel has nothing to undo. Without
// a game the proposed id stays 1.
void open_new_territory(App& app) {
  TerritoryForm form;
  form.name = app.lang.text(PLACE_NAME_TEXT, "Unnamed");
  form.rights = {1, 1, 1, 1};
  form.buyable = {1, 1, 1, 1};
  form.border_visible = 1;
  form.remap_right_click = 1;
  form.id = 1;
  if (GameSession* g = app.game()) form.id = first_free_territory_id(g->world.territory_list());
  // A territory that remaps to its own id is not remapped. territory_ok restores this if the
  // assigned id differs from the proposal.
  form.remap_to = form.id;
  form.is_new = true;
  editor_show_modal(app, EditorModal{std::make_unique<TerritoryForm>(std::move(form))}, 1);
}

void open_edit_territory(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  const std::vector<sim::TerritorySummary> list = g->world.territory_list();
  // The selection is an index that may be out of date or refer to an empty list, so it is checked
  // against a fresh list before use.
  if (g->editor->territory >= list.size()) return;
  editor_show_modal(app, EditorModal{std::make_unique<TerritoryForm>(form_of(list[g->editor->territory]))},
                    1);
}

// Takes ownership of the form, which must not be null. OK, Cancel and Remove consume or drop it;
// the remaining ids are treated as steps, so the dialog's shared buttons have to be tested first.
void territory_editor_action(App& app, std::uint32_t id, std::unique_ptr<TerritoryForm> form) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  if (id == action_id(ModalAction::Ok)) return territory_ok(app, *g, std::move(*form));
  if (id == action_id(ModalAction::Cancel)) return close_and_rebuild(app);
  if (id == action_id(ModalAction::Extra)) {
    // The same condition under which build_territory_modal offers the button: a new territory does
    // not exist yet, and the first cannot be removed.
    if (form->is_new || form->id == FIRST_TERRITORY) return;
    return territory_remove_action(app, *g, *form);
  }
  step_form(*form, id);
  // The stepped form must go back into the modal, or its changes would be lost with it. The
  // rebuild then draws labels and toggles from the new values.
  g->set_editor_modal(EditorModal{std::move(form)});
  app.rebuild_ui();
}

void build_territory_modal(App& app, const FormContext& f, const TerritoryForm& form) {
  const float w = f.units_w();
  form_heading(f, app.lang.text(2403, "Territory Setup"));
  form_label(f, 20, 44, 120, app.lang.app_text("Name"), FORM_TAN);
  form_field(f, 150, 44, w - 170, TERRITORY_NAME_FIELD, form.name);
  form_label(f, 20, 78, 250, app.lang.text(2395, "Default Goodwill (1 to 100)"), FORM_TAN);
  form_push_button(f, 280, 78, 36, "-", action_id(TerritoryAction::GoodwillDown));
  // Whole hundreds are shown: 2500 reads 25, and zero reads as a dash.
  form_label(f, 322, 78, 60, form.goodwill == 0 ? "-" : std::to_string(form.goodwill / 100), FORM_CREAM);
  form_push_button(f, 386, 78, 36, "+", action_id(TerritoryAction::GoodwillUp));
  form_toggle(f, 20, 112, 250, app.lang.text(2411, "Border is visible"),
              action_id(TerritoryAction::BorderVisible), form.border_visible != 0);
  // The border flag chooses which half of the form is laid out, both starting at the same height:
  // rights for a visible border, remapping for a hidden one. Hidden values stay in the form, so
  // toggling back brings them up again.
  if (form.border_visible != 0) {
    form_toggle(f, 20, 144, 330, app.lang.text(2398, "Allow separate rights purchases"),
                action_id(TerritoryAction::SeparatePurchases), form.separate_purchases != 0);
    form_label(f, 20, 176, 250, app.lang.text(2399, "Access Rights - Default Statuses"), FORM_GOLD);
    constexpr std::array<std::string_view, 4> RIGHTS{"Trains", "Track", "Buildings", "Stations"};
    // Four equal columns between margins of 20: a width of 640 gives 150 each, starting at 20,
    // 170, 320 and 470, with toggles 3 narrower to leave a gap.
    const float q = (w - 40) / 4;
    for (std::uint32_t i = 0; i < 4; ++i) {
      const float x = 20 + static_cast<float>(i) * q;
      form_toggle(f, x, 204, q - 3, app.lang.app_text(RIGHTS[i]), action_id(TerritoryAction::FirstRight, i),
                  form.rights[i] != 0);
      form_toggle(f, x, 232, q - 3, app.lang.text(2401, "Buyable"),
                  action_id(TerritoryAction::FirstBuyable, i), form.buyable[i] != 0);
    }
  } else {
    form_label(f, 20, 144, 250, app.lang.text(2396, "Remap To Territory ID"), FORM_TAN);
    form_push_button(f, 280, 144, 36, "-", action_id(TerritoryAction::RemapDown));
    form_label(f, 322, 144, 50, std::to_string(form.remap_to), FORM_CREAM);
    form_push_button(f, 376, 144, 36, "+", action_id(TerritoryAction::RemapUp));
    form_toggle(f, 20, 176, 330, app.lang.text(2397, "Remap right mouse click"),
                action_id(TerritoryAction::RemapRightClick), form.remap_right_click != 0);
  }
  form_ok_cancel_extra(f, app.lang.text(451, "OK"), app.lang.text(454, "Cancel"),
                       app.lang.app_text("Remove Territory"), !form.is_new && form.id != FIRST_TERRITORY);
}

}  // namespace kelvo::game
