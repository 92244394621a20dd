/*
 * Draws the saved-game overlay into app.ui as a framed panel with a list, a preview column and
 * three buttons at fixed offsets. overlay_ui starts it, save_list_ui places the parts, and
 * add_preview fills the right column when the panel is wide enough. The code reads the list state
 * without changing it, and the controls carry the SAVE_LIST ids. save_kind_suffix supplies the row
 * labels.
 */
#include "vesk-game/menus/saved_games.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/panel.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;
using namespace menu_panel;

constexpr float MAX_OVERLAY_W = 860;
constexpr float MAX_OVERLAY_H = 600;
constexpr float PREVIEW_MIN_PANEL_W = 640;

// Makes a shared copy, so the node's pixels stay valid after the converted picture is gone.
ui::SharedPixels shared_pixels(const RgbaPicture& p) {
  return std::make_shared<const std::vector<std::uint8_t>>(p.pixels);
}

RgbaPicture thumbnail_rgba(const Thumbnail& t) {
  RgbaPicture p{t.width, t.height, {}};
  p.pixels.reserve(t.rgb.size() / 3 * 4);
  // Whole triples only: 9 bytes of RGB give 12 of RGBA, and one or two bytes left over at the end
  // are ignored.
  for (std::size_t i = 0; i + 2 < t.rgb.size(); i += 3) {
    p.pixels.insert(p.pixels.end(), t.rgb.begin() + static_cast<std::ptrdiff_t>(i),
                    t.rgb.begin() + static_cast<std::ptrdiff_t>(i + 3));
    p.pixels.push_back(255);
  }
  return p;
}

void add_preview(App& app, std::size_t panel, const SaveListState& s, float x, float w) {
  const SavePreview& p = s.preview;
  const Lang& lang = app.lang;
  float y = 40;
  // The thumbnail is drawn in a 112 x 112 square whatever its own proportions. The text then
  // starts at 160, or at 40 when there is no picture.
  if (p.thumbnail) {
    app.ui.child(panel,
                 NodeKind{NodeKind::Picture{shared_pixels(thumbnail_rgba(*p.thumbnail)), p.thumbnail->width,
                                            p.thumbnail->height, 0}},
                 NodeLayout{.offset_x = x, .offset_y = y, .width = 112, .height = 112});
    y += 120;
  }
  // Each call moves y down one row, so the order of the calls below is the order on screen and a
  // skipped line leaves no gap.
  auto line = [&](std::string_view key, const std::string& value) {
    label(app.ui, panel, fmt::format("{}: {}", lang.app_text(key), value), x, y, w);
    y += ROW_HEIGHT;
  };
  // This line is drawn even when its value is empty. The title is used only when there is no
  // metadata.
  line("Scenario", p.meta ? p.meta->scenario : p.title);
  if (p.meta && !p.meta->company.empty()) line("Company", p.meta->company);
  if (p.meta && p.meta->year != 0)
    line("Game date", format_date(lang, p.meta->month, p.meta->day, p.meta->year));
  if (p.meta && p.meta->cash) line("Cash", fmt::format("${}", *p.meta->cash));
  const SaveListRow* row = s.selected_row();
  // Metadata wins whenever it is present, even with a time of 0, which then hides the Saved line.
  // Without it the selected file's modification time is used, and with no row either, 0.
  const std::uint64_t saved = p.meta ? p.meta->saved_at : row != nullptr ? row->file.modified : 0;
  if (saved != 0) line("Saved", saved_at_text(saved));
  if (row != nullptr && row->from_games_folder) line("Source", lang.app_text("Original game"));
}

// Decides only the caption of the confirm button. Saves from the games folder are passed over, as
// they don't count as files to be replaced.
bool overwrites(const SaveListState& s) {
  const std::string stem = save_file_stem(s.name);
  return std::any_of(s.rows.begin(), s.rows.end(),
                     [&stem](const SaveListRow& r) { return !r.from_games_folder && r.file.stem == stem; });
}

void save_list_ui(App& app, const SaveListState& s) {
  const Lang& lang = app.lang;
  const float scale = static_cast<float>(app.ui_scale) / 100.0F;
  // A window 800 wide at 100 % gives a panel of 784; from 876 on, the cap of 860 holds.
  const float w = std::min(static_cast<float>(app.window_size.first) / scale - 16, MAX_OVERLAY_W);
  const float h = std::min(static_cast<float>(app.window_size.second) / scale - 16, MAX_OVERLAY_H);
  const bool saving = s.mode == SaveListMode::Save;
  const std::size_t panel = app.ui.root(NodeKind{NodeKind::Panel{PANEL_FRAMED, PANEL_COLOUR}},
                                        NodeLayout{.width = w, .height = h, .anchor = ANCHOR_CENTRE});
  label(app.ui, panel, lang.app_text(saving ? "Save Game" : "Load Game"), 16, 8, w - 32);
  // With w = 860 the list is 473 wide and the preview starts at 505 with a width of 339, which
  // leaves the same margin of 16 on the right as on the left.
  const float list_w = w > PREVIEW_MIN_PANEL_W ? w * 0.55F : w - 32;
  std::vector<std::string> rows;
  for (const SaveListRow& r : s.rows) rows.push_back(save_kind_suffix(app, r));
  // The space under the list holds the message at h - 92 and the buttons at h - 52. Saving gives
  // up one more row, where the name is shown.
  float list_bottom = h - 100;
  if (saving) list_bottom -= ROW_HEIGHT;
  // This test has to come before rows is moved into the list node.
  if (rows.empty()) {
    label(app.ui, panel, lang.app_text("No saved games yet."), 16, 40, list_w);
  } else {
    app.ui.child(panel,
                 NodeKind{NodeKind::List{.selected = s.selected,
                                         .rows = std::move(rows),
                                         .style = ui::text_style(1),
                                         .row_height = ROW_HEIGHT,
                                         .action = SAVE_LIST_ROWS}},
                 NodeLayout{.offset_x = 16, .offset_y = 40, .width = list_w, .height = list_bottom - 40});
  }
  if (saving)
    label(app.ui, panel, fmt::format("{}: {}", lang.app_text("Name"), s.name), 16, list_bottom, list_w);
  if (w > PREVIEW_MIN_PANEL_W) add_preview(app, panel, s, list_w + 32, w - list_w - 48);
  if (s.message)
    label(app.ui, panel, *s.message, 16, h - 92, w - 32, s.message_is_error ? ERROR_COLOUR : TEXT_COLOUR);
  const SaveListRow* row = s.selected_row();
  const std::string confirm = saving ? (overwrites(s) ? "Overwrite" : "Save") : "Load";
  // Confirming needs a name with something other than spaces when saving, and a selected row when
  // loading.
  const bool can_confirm = saving ? !trim_unicode_space(s.name).empty() : row != nullptr;
  button(app.ui, panel, lang.app_text(confirm), SAVE_LIST_CONFIRM, 16, h - 52, can_confirm);
  button(app.ui, panel, lang.app_text(s.confirm_delete ? "Really delete?" : "Delete"), SAVE_LIST_DELETE,
         24 + BUTTON_WIDTH, h - 52, row != nullptr && !row->from_games_folder);
  button(app.ui, panel, lang.app_text("Cancel"), SAVE_LIST_CANCEL, 32 + 2 * BUTTON_WIDTH, h - 52);
}

}  // namespace

std::string save_kind_suffix(const App& app, const SaveListRow& row) {
  const std::string& stem = row.file.stem;
  if (row.from_games_folder) return stem + "  " + app.lang.app_text("(original)");
  // Manual is the default and has no suffix. The two name checks matter only for a file without
  // side metadata, since that states its kind itself.
  SaveKind kind = SaveKind::manual;
  if (row.file.side_meta) {
    kind = row.file.side_meta->kind;
  } else if (stem == "quicksave") {
    kind = SaveKind::quick;
  } else if (autosave_number(stem)) {
    kind = SaveKind::autosave;
  }
  if (kind == SaveKind::quick) return stem + "  " + app.lang.app_text("(quick)");
  if (kind == SaveKind::autosave) return stem + "  " + app.lang.app_text("(auto)");
  return stem;
}

void overlay_ui(App& app) {
  // The two checks are independent, and Options nodes are added after those of the save list.
  if (const SaveListState* s = app.save_list()) save_list_ui(app, *s);
  if (app.overlay)
    if (const auto* o = std::get_if<OptionsOverlay>(&*app.overlay)) options_ui(app, *o);
}

}  // namespace kelvo::game
