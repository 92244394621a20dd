/*
 * Builds the widget trees of the save list, the main menu and a plain message dialog, and opens
 * the menu and options screens. The builders place labels, lists and buttons under one panel in
 * app.ui, and each button or list carries an action number by which a press is recognised later.
 * Opening a screen stores a fresh state first and then calls rebuild_ui(), because the builders
 * read only stored state. The menu's builder also writes back to that state: it refills the file
 * list and records the index of the list's node.
 */
#include "vesk-game/pending_screens.hpp"

#include "vesk-game/app.hpp"
#include "vesk-game/player.hpp"
#include "vesk-game/state/dialog_frame.hpp"
#include "vesk-game/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;

constexpr ui::Rgba8 PANEL_COLOUR{12, 15, 12, 220};
constexpr ui::Rgba8 TEXT_COLOUR{238, 228, 200, 255};
constexpr ui::Rgba8 ERROR_COLOUR{240, 140, 122, 255};
constexpr float BAR_HEIGHT = 150;
constexpr float ROW_HEIGHT = 24;
constexpr float BUTTON_WIDTH = 120;
constexpr float BUTTON_HEIGHT = 32;
constexpr float MAX_OVERLAY_W = 860;
constexpr float MAX_OVERLAY_H = 600;
// The panel must be wider than this, not equal to it, to get a preview column. save_list_ui tests
// it twice, for the list's width and for the preview, and the two tests must agree or the preview
// would lie over the list.
constexpr float PREVIEW_MIN_PANEL_W = 640;
constexpr std::uint8_t PANEL_FRAMED = 1;
constexpr std::uint8_t ANCHOR_BOTTOM = 7;
constexpr std::uint8_t ANCHOR_CENTRE = 4;

// The height is fixed at ROW_HEIGHT, so callers stack lines by moving y down by the same amount.
std::size_t label(ui::Ui& tree, std::size_t parent, std::string text, float x, float y, float w,
                  ui::Rgba8 colour = TEXT_COLOUR) {
  return tree.child(parent, ui::Node::label(std::move(text), ui::text_style(1), colour, ui::ALIGN_LEFT),
                    NodeLayout{.offset_x = x, .offset_y = y, .width = w, .height = ROW_HEIGHT});
}

// A disabled button is still added, so the buttons beside it keep their places.
void button(ui::Ui& tree, std::size_t parent, std::string text, std::uint32_t action, float x, float y,
            bool enabled = true) {
  tree.child(parent,
             NodeKind{NodeKind::Button{
                 .text = std::move(text), .style = ui::text_style(2), .action = action, .enabled = enabled}},
             NodeLayout{.offset_x = x, .offset_y = y, .width = BUTTON_WIDTH, .height = BUTTON_HEIGHT});
}

// The pixels are copied into shared storage of their own, so the node does not depend on the
// picture, which in add_preview is a temporary.
ui::SharedPixels shared_pixels(const RgbaPicture& p) {
  return std::make_shared<const std::vector<std::uint8_t>>(p.pixels);
}

// Widens three bytes a pixel to four by adding an opaque alpha of 255. The reserve divides before
// it multiplies, so it counts whole pixels: 7 bytes give 7 / 3 * 4 = 8.
RgbaPicture thumbnail_rgba(const Thumbnail& t) {
  RgbaPicture p{t.width, t.height, {}};
  p.pixels.reserve(t.rgb.size() / 3 * 4);
  // The test on i + 2 leaves out a cut-off last pixel. With 7 bytes the loop runs for i = 0 and 3
  // and stops at 6.
  for (std::size_t i = 0; i + 2 < t.rgb.size(); i += 3) {
    p.pixels.insert(p.pixels.end(), t.rgb.begin() + static_cast<std::ptrdiff_t>(i),
                    t.rgb.begin() + static_cast<std::ptrdiff_t>(i + 3));
    p.pixels.push_back(255);
  }
  return p;
}

// Fills the right column from the top down. y is the running position: it starts level with the
// list, and only what is really shown moves it, so absent values leave no gaps.
void add_preview(App& app, std::size_t panel, const SaveListState& s, float x, float w) {
  const SavePreview& p = s.preview;
  const Lang& lang = app.lang;
  float y = 40;
  // The picture is always drawn in a box of 112 by 112, whatever its own size; the step of 120
  // leaves 8 below it, which puts the first text line at y = 160.
  if (p.thumbnail) {
    app.ui.child(panel,
                 NodeKind{NodeKind::Picture{shared_pixels(thumbnail_rgba(*p.thumbnail)), p.thumbnail->width,
                                            p.thumbnail->height, 0}},
                 NodeLayout{.offset_x = x, .offset_y = y, .width = 112, .height = 112});
    y += 120;
  }
  // y is captured by reference, so the order of the calls below is the order on screen.
  auto line = [&](std::string_view key, const std::string& value) {
    label(app.ui, panel, fmt::format("{}: {}", lang.app_text(key), value), x, y, w);
    y += ROW_HEIGHT;
  };
  line("Scenario", p.meta ? p.meta->scenario : p.title);
  if (p.meta && !p.meta->company.empty()) line("Company", p.meta->company);
  // Year 0 counts as no date. Cash is different: an amount of 0 is present and shows as $0.
  if (p.meta && p.meta->year != 0)
    line("Game date", format_date(lang, p.meta->month, p.meta->day, p.meta->year));
  if (p.meta && p.meta->cash) line("Cash", fmt::format("${}", *p.meta->cash));
  const SaveListRow* row = s.selected_row();
  // The save's own time wins over the file's modification time, and 0 means unknown. When meta is
  // present its saved_at is used even if it is 0, and the line is then left out.
  const std::uint64_t saved = p.meta ? p.meta->saved_at : row != nullptr ? row->file.modified : 0;
  if (saved != 0) line("Saved", saved_at_text(saved));
  if (row != nullptr && row->from_games_folder) line("Source", lang.app_text("Original game"));
}

// Rows hold file stems, so the typed name goes through save_file_stem before the comparison. Rows
// from the games folder do not count, so a name that matches only one of those still reads as a
// plain save.
bool overwrites(const SaveListState& s) {
  const std::string stem = save_file_stem(s.name);
  return std::any_of(s.rows.begin(), s.rows.end(),
                     [&stem](const SaveListRow& r) { return !r.from_games_folder && r.file.stem == stem; });
}

void save_list_ui(App& app, const SaveListState& s) {
  const Lang& lang = app.lang;
  const float scale = static_cast<float>(app.ui_scale) / 100.0F;
  // The window's size is divided by the scale because the layout works in unscaled units. A window
  // 1280 wide at 150 percent gives 853.3 - 16 = 837.3; from 876 units upwards the cap of 860
  // holds.
  const float w = std::min(static_cast<float>(app.window_size.first) / scale - 16, MAX_OVERLAY_W);
  const float h = std::min(static_cast<float>(app.window_size.second) / scale - 16, MAX_OVERLAY_H);
  const bool saving = s.mode == SaveListMode::Save;
  const std::size_t panel = app.ui.root(NodeKind{NodeKind::Panel{PANEL_FRAMED, PANEL_COLOUR}},
                                        NodeLayout{.width = w, .height = h, .anchor = ANCHOR_CENTRE});
  label(app.ui, panel, lang.app_text(saving ? "Save Game" : "Load Game"), 16, 8, w - 32);
  // With w = 860 the list is 473 wide. The preview then starts at 505 and is 339 wide, which ends
  // it at 844 and leaves the same margin of 16 as on the left.
  const float list_w = w > PREVIEW_MIN_PANEL_W ? w * 0.55F : w - 32;
  std::vector<std::string> rows;
  for (const SaveListRow& r : s.rows) rows.push_back(save_kind_suffix(app, r));
  // The bottom 100 units are kept for the message and the buttons. With h = 600 the list ends at
  // 500, or at 476 when saving, where the name line fills the 24 units in between. The message
  // follows at 508 and the buttons at 548.
  float list_bottom = h - 100;
  if (saving) list_bottom -= ROW_HEIGHT;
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
  // Saving needs a name that is more than spaces, but no selected row; loading needs a selected
  // row.
  const bool can_confirm = saving ? !trim_unicode_space(s.name).empty() : row != nullptr;
  button(app.ui, panel, lang.app_text(confirm), SAVE_LIST_CONFIRM, 16, h - 52, can_confirm);
  // The same action serves both presses: confirm_delete only changes the caption to ask again.
  // Rows from the games folder cannot be deleted here. The x positions 16, 144 and 272 leave 8
  // between buttons 120 wide.
  button(app.ui, panel, lang.app_text(s.confirm_delete ? "Really delete?" : "Delete"), SAVE_LIST_DELETE,
         24 + BUTTON_WIDTH, h - 52, row != nullptr && !row->from_games_folder);
  button(app.ui, panel, lang.app_text("Cancel"), SAVE_LIST_CANCEL, 32 + 2 * BUTTON_WIDTH, h - 52);
}

}  // namespace

std::optional<std::pair<std::uint8_t, std::uint32_t>> industry_covering_tile(const App&, std::int32_t,
                                                                             std::int32_t) {
  return std::nullopt;
}

ListBoxTable stations_list(const App&) {
  return {};
}
ListBoxTable trains_list(const App&) {
  return {};
}
ListBoxTable players_table(const App&) {
  return {};
}
ListBoxTable company_table(const App&) {
  return {};
}
std::optional<ui::UiPage> finances_page(const App&, std::uint32_t, const sim::GameDate&) {
  return std::nullopt;
}
std::string info_page_title(const App&, std::uint8_t, std::uint32_t) {
  return {};
}

// The games folder is checked first, then the kind stored beside the save, and only without that
// is the kind read from the file name. A file called quicksave whose stored kind is manual
// therefore gets no suffix.
std::string save_kind_suffix(const App& app, const SaveListRow& row) {
  const std::string& stem = row.file.stem;
  if (row.from_games_folder) return stem + "  " + app.lang.app_text("(original)");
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

void menu_ui(App& app) {
  auto* menu = std::get_if<MenuState>(&app.screen);
  if (menu == nullptr) return;
  // The files are listed again on every build. Labels are made from menu->files in the same order,
  // so a row number is also an index into it: after 3 maps, row 3 is the first save.
  menu->files = list_maps(app.game_dir);
  std::vector<GameFileRow> saves = list_game_saves(app.game_dir, app.saves_dir);
  menu->files.insert(menu->files.end(), saves.begin(), saves.end());
  std::vector<std::string> rows;
  for (const GameFileRow& f : menu->files) rows.push_back(f.title);
  const std::size_t root = app.ui.root(NodeKind{NodeKind::Panel{PANEL_FRAMED, PANEL_COLOUR}},
                                       NodeLayout{.width = 480, .height = 420, .anchor = ANCHOR_CENTRE});
  // The index belongs to the tree being built now, so it has to be stored anew on each build.
  menu->list_node = app.ui.child(root,
                                 NodeKind{NodeKind::List{.selected = menu->selected,
                                                         .rows = std::move(rows),
                                                         .style = ui::text_style(1),
                                                         .row_height = ROW_HEIGHT,
                                                         .action = MENU_LIST_ACTION}},
                                 NodeLayout{.offset_x = 16, .offset_y = 16, .width = 448, .height = 330});
  button(app.ui, root, app.lang.app_text("Load Game"), MENU_LOAD_ACTION, 16, 366);
  // 344 + 120 = 464 lines the button up with the right edge of the list, 16 + 448.
  button(app.ui, root, app.lang.app_text("Quit"), MENU_QUIT_ACTION, 344, 366);
}

void overlay_ui(App& app) {
  if (const SaveListState* s = app.save_list()) save_list_ui(app, *s);
}

void info_page_ui(App&) {}
void build_editor_screen(App&) {}

// Starting from a new MenuState drops the earlier selection, setup, preview and edited text. The
// state is stored before the rebuild because menu_ui reads it from screen.
void App::open_menu_page(MenuPage page) {
  MenuState menu;
  menu.page = page;
  screen = std::move(menu);
  rebuild_ui();
}

void App::show_pending_votes() {}

void App::open_options() {
  // An overlay that is already open is destroyed and replaced, so the options start on tab 0 with
  // no key capture running.
  overlay.emplace(std::in_place_type<OptionsOverlay>);
  rebuild_ui();
}

std::optional<FinanceContent> finance_dialog_ui(const App&, const Dialog::Finance&) {
  return std::nullopt;
}

// The dialog's contents are not read: each one gets the same text and a single OK button that
// closes it.
void build_dialog_ui(App& app, const Dialog&) {
  const std::array<ButtonSpec, 1> ok{ButtonSpec{app.lang.text(451, "OK"), DIALOG_CLOSE_ACTION, true}};
  message_layout(app, {}, app.lang.app_text(PLACEHOLDER_PANEL_TEXT), ok);
}

bool App::info_action(std::uint32_t) {
  return false;
}
void App::tool_pointer() {}
void App::commit_tool() {}

}  // namespace kelvo::game
