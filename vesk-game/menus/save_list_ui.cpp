/*
 * Builds the saved-game overlay, for saving or loading, as nodes in app.ui, and passes on to
 * options_ui when the Options are open. overlay_ui is the way in: it fetches the list state and
 * save_list_ui lays out the whole panel from it, with details_pane filling the right side when
 * there is room. The list state is only read here; the list and the buttons carry SaveListAction
 * ids. The fixed parts are measured first and the list gets the height they leave.
 */
#include "vesk-game/menus/save_list_ui.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/menus/options.hpp"
#include "vesk-game/menus/panel.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;
using namespace menu_panel;

constexpr float MAX_PANEL_W = 860;
constexpr float MAX_PANEL_H = 600;
constexpr float DETAILS_MIN_PANEL_W = 640;
constexpr std::uint64_t ROWS_ABOVE_SELECTED = 5;

// The pixels are copied into a shared buffer, so the picture node doesn't depend on the
// RgbaPicture passed in, which is a temporary at the call below.
ui::SharedPixels shared_pixels(const RgbaPicture& p) {
  return std::make_shared<const std::vector<std::uint8_t>>(p.pixels);
}

RgbaPicture thumbnail_rgba(const Thumbnail& t) {
  RgbaPicture p{t.width, t.height, {}};
  p.pixels.reserve(t.rgb.size() / 3 * 4);
  // Each RGB triple gains an opaque alpha byte, so 6 bytes become 8. With 7 bytes the loop ends
  // after i = 3, because 6 + 2 is not below 7: a cut-off last triple is dropped, not read past the
  // end.
  for (std::size_t i = 0; i + 2 < t.rgb.size(); i += 3) {
    p.pixels.insert(p.pixels.end(), t.rgb.begin() + static_cast<std::ptrdiff_t>(i),
                    t.rgb.begin() + static_cast<std::ptrdiff_t>(i + 3));
    p.pixels.push_back(255);
  }
  return p;
}

// The details pane's lines, in order, each only when it has a value.
std::vector<std::pair<std::string_view, std::string>> detail_lines(const App& app, const SaveListState& s) {
  const Lang& lang = app.lang;
  const SavePreview& p = s.preview;
  const std::optional<SaveMeta>& m = p.meta;
  const SaveListRow* row = s.selected_row();
  std::vector<std::pair<std::string_view, std::string>> lines;
  // The preview's title stands in both when there is no metadata and when the metadata has an
  // empty scenario name.
  const std::string scenario = m && !m->scenario.empty() ? m->scenario : p.title;
  if (!scenario.empty()) lines.emplace_back("Scenario", scenario);
  if (m && !m->company.empty()) lines.emplace_back("Company", m->company);
  if (m && m->year != 0) lines.emplace_back("Game date", format_date(lang, m->month, m->day, m->year));
  // This tests whether a cash value is present, so a balance of 0 is still listed, while a year or
  // time of 0 counts as unset.
  if (m && m->cash) lines.emplace_back("Cash", group_digits(static_cast<double>(*m->cash)));
  // The file's modification time is used only when there is no metadata at all. Metadata with a
  // saved_at of 0 gives no Saved line.
  if (m && m->saved_at != 0) {
    lines.emplace_back("Saved", saved_at_text(m->saved_at) + " UTC");
  } else if (!m && row != nullptr && row->file.modified != 0) {
    lines.emplace_back("Saved", saved_at_text(row->file.modified) + " UTC");
  }
  if (row != nullptr && row->from_games_folder) lines.emplace_back("Source", lang.app_text("Original game"));
  return lines;
}

void details_pane(App& app, std::size_t panel, const SaveListState& s, const ui::NodeLayout& area,
                  float font) {
  const std::size_t pane = fill(app.ui, panel, BOX_COLOUR, area);
  const float w = area.width;
  float y = 8;
  // A thumbnail with a zero side is skipped, since both sides are divisors in the scale below.
  if (const std::optional<Thumbnail>& t = s.preview.thumbnail; t && t->width != 0 && t->height != 0) {
    const float pw = static_cast<float>(t->width);
    const float ph = static_cast<float>(t->height);
    // The smaller ratio wins, so the picture keeps its shape within both limits. A 160 x 120
    // thumbnail in a pane 382 wide and 464 high gets min(348 / 160, 208.8 / 120) = 1.74 and is
    // drawn about 278 x 209.
    const float k = std::min((w - 34) / pw, std::max(0.45F * area.height, 60.0F) / ph);
    // In a pane 34 wide or less the scale is not positive; the picture is left out and the text
    // starts at the top.
    if (k > 0) {
      app.ui.child(pane,
                   NodeKind{NodeKind::Picture{shared_pixels(thumbnail_rgba(*t)), t->width, t->height, 0}},
                   at((w - k * pw) / 2, y, k * pw, k * ph));
      y += k * ph + 18;
    }
  }
  const float pitch = std::round(1.45F * font);
  for (const auto& [key, value] : detail_lines(app, s)) {
    // Lines that would cross the pane's bottom edge are dropped, the last ones in detail_lines'
    // order first.
    if (y + pitch > area.height) break;
    text(app.ui, pane, fmt::format("{}: {}", app.lang.app_text(key), value),
         sized(ui::TextClass::Small, std::round(0.92F * font)), VALUE_COLOUR, at(12, y, w - 24, pitch));
    y += pitch;
  }
}

// True when the typed name leads to the file stem of a listed save. Rows from the games folder
// don't count, so a name equal to an original game's still shows as a plain Save.
bool overwrites(const SaveListState& s) {
  const std::string stem = save_file_stem(s.name);
  return std::any_of(s.rows.begin(), s.rows.end(),
                     [&stem](const SaveListRow& r) { return !r.from_games_folder && r.file.stem == stem; });
}

void save_list_ui(App& app, const SaveListState& s) {
  const Lang& lang = app.lang;
  const float scale = static_cast<float>(app.ui_scale) / 100.0F;
  // The window size is divided by the UI scale before the limits apply: 1920 pixels at 200 % give
  // 960, less 16 is 944, capped to 860. The lower bound of 1 keeps the sizes positive in a tiny
  // window.
  const float w =
      std::max(std::min(static_cast<float>(app.window_size.first) / scale - 16, MAX_PANEL_W), 1.0F);
  const float h =
      std::max(std::min(static_cast<float>(app.window_size.second) / scale - 16, MAX_PANEL_H), 1.0F);
  const float s_f = std::clamp(h / 560, 0.62F, 1.15F);
  const bool saving = s.mode == SaveListMode::Save;
  const std::size_t panel = overlay_panel(app.ui, w, h);
  const float x = 18;
  const float inner = w - 36;
  const float title_h = 34 * s_f;
  text(app.ui, panel, lang.app_text(saving ? "Save Game" : "Load Game"),
       menu_style(ui::TextClass::Large, s_f, 12), VALUE_COLOUR, at(x, 8, inner, title_h), ui::ALIGN_CENTRE);
  const float font = std::max(std::round(17 * s_f), 11.0F);
  const float button_h = 36 * s_f;
  const float buttons_y = h - 12 - button_h;
  // The message line is reserved even when there is no message, so the list doesn't change height
  // when one appears.
  const float message_h = std::round(1.5F * font);
  const float name_h = saving ? std::round(1.7F * font) + 6 : 0;
  const float top = 8 + title_h + 8;
  // With h = 600 the font is 18, top is about 52 and buttons_y about 549, so the list gets 549 - 6
  // - 27 - 52 = 464 when loading, and 37 less when saving, for the name box.
  const float list_h = std::max(buttons_y - 6 - message_h - name_h - top, 1.0F);
  const bool details = w > DETAILS_MIN_PANEL_W;
  const float list_w = details ? 0.52F * inner : inner;
  if (s.rows.empty()) {
    text(app.ui, panel, lang.app_text("No saved games yet."), sized(ui::TextClass::Small, font), NOTE_COLOUR,
         at(x, top, list_w, list_h), ui::ALIGN_CENTRE);
  } else {
    std::vector<std::string> rows;
    rows.reserve(s.rows.size());
    // The labels must stay in the order of s.rows, because s.selected is used as an index into
    // both.
    for (const SaveListRow& r : s.rows) rows.push_back(save_kind_suffix(app, r));
    // Keeps up to five rows in view above the selected one: selecting row 12 starts the list at
    // row 7. Rows 0 to 5 start it at 0, which also keeps the unsigned subtraction from wrapping.
    const std::uint64_t first =
        s.selected && *s.selected > ROWS_ABOVE_SELECTED ? *s.selected - ROWS_ABOVE_SELECTED : 0;
    const std::size_t list = app.ui.child(panel,
                                          NodeKind{NodeKind::List{.selected = s.selected,
                                                                  .rows = std::move(rows),
                                                                  .first_row = first,
                                                                  .style = sized(ui::TextClass::Small, font),
                                                                  .row_height = std::round(1.55F * font),
                                                                  .action = action_id(SaveListAction::Rows)}},
                                          at(x, top, list_w, list_h));
    // The list takes the focus only when loading; when saving, the focus is left as it was.
    if (!saving) app.ui.focus = list;
  }
  if (details)
    details_pane(app, panel, s, at(x + list_w + 14, top, w - 18 - (x + list_w + 14), list_h), font);
  float y = top + list_h + 6;
  if (saving) {
    const float box_h = name_h - 6;
    text(app.ui, panel, lang.app_text("Name"), sized(ui::TextClass::Small, font), VALUE_COLOUR,
         at(x, y, 70, box_h));
    const std::size_t box = fill(app.ui, panel, BOX_COLOUR, at(x + 70, y, inner - 70, box_h));
    // The underscore is only drawn after the text as a cursor and is not part of s.name.
    text(app.ui, box, s.name + "_", sized(ui::TextClass::Small, font), HEADING_COLOUR,
         at(8, 0, inner - 86, box_h));
    y += name_h;
  }
  if (s.message)
    text(app.ui, panel, *s.message, sized(ui::TextClass::Small, std::round(0.9F * font)),
         s.message_is_error ? WARNING_COLOUR : HEADING_COLOUR, at(x, y, inner, message_h));
  const float m = std::max(s_f, 0.85F);
  const float bw = 150 * m;
  const ui::TextStyle style = menu_style(ui::TextClass::Heading, m, 10);
  const SaveListRow* row = s.selected_row();
  const std::string confirm = saving ? (overwrites(s) ? "Overwrite" : "Save") : "Load";
  // A name of nothing but spaces can't be saved, and loading needs a selected row.
  const bool can_confirm = saving ? !trim_unicode_space(s.name).empty() : row != nullptr;
  push_button(app.ui, panel, lang.app_text(confirm), style, action_id(SaveListAction::Confirm),
              at(x, buttons_y, bw, button_h), ui::NO_ACCEL, can_confirm);
  // Rows from the games folder can't be deleted from here.
  push_button(app.ui, panel, lang.app_text(s.confirm_delete ? "Really delete?" : "Delete"), style,
              action_id(SaveListAction::Delete), at(x + bw + 8, buttons_y, bw, button_h), ui::NO_ACCEL,
              row != nullptr && !row->from_games_folder);
  push_button(app.ui, panel, lang.app_text("Cancel"), style, action_id(SaveListAction::Cancel),
              at(x + inner - bw, buttons_y, bw, button_h));
}

}  // namespace

std::string save_kind_suffix(const App& app, const SaveListRow& row) {
  const std::string& stem = row.file.stem;
  if (row.from_games_folder) return stem + "  " + app.lang.app_text("(original)");
  SaveKind kind = SaveKind::manual;
  // Stored metadata decides the kind; the file name is consulted only without it. A file called
  // quicksave whose metadata says manual therefore gets no suffix.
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
  if (const SaveListState* s = app.save_list()) save_list_ui(app, *s);
  // The overlay may be absent or hold another kind, and get_if gives null for the latter, so
  // Options are drawn only when they are the open overlay.
  if (app.overlay)
    if (const auto* o = std::get_if<OptionsOverlay>(&*app.overlay)) options_ui(app, *o);
}

}  // namespace kelvo::game
