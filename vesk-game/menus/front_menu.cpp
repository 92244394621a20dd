/*
 * Draws the front menu's pages and turns clicks on them into page changes, screens and requests.
 * For each build menu_ui measures the window into a MenuFrame, adds the background and the shared
 * parts, and lets page_content add what the current page needs. The drawing functions collect
 * pairs of node index and help text in one list, which menu_ui stores in the app at the end. In
 * the other direction front_menu_click takes the action id of a pressed node, and offers the ids
 * it has no case for to the set-up and campaign handlers. The text helpers here also serve the
 * campaign page.
 */
#include "vesk-game/menus/front_menu.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/file_dialogs.hpp"
#include "vesk-game/menus/campaign.hpp"
#include "vesk-game/menus/game_setup.hpp"
#include "vesk-game/menus/menu_start.hpp"
#include "vesk-game/menus/panel.hpp"
#include "vesk-game/menus/setup_pages.hpp"
#include "vesk-game/text/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;
using namespace menu_panel;

constexpr ui::Rgba8 BACKGROUND{22, 26, 20, 255};
constexpr ui::Rgba8 STATUS_COLOUR{208, 200, 176, 255};
// Below this width, measured after the UI scale is taken out, the New Scenario page drops the two
// button columns to make room for its panel.
constexpr float NARROW_SETUP_WIDTH = 760;
constexpr float LANGUAGE_BUTTON_H = 34;
// Code points from here on, where the CJK blocks begin, are counted as wide by
// estimated_text_factor.
constexpr char32_t WIDE_CHARS_FROM = 0x2E80;

// A column button as data: each text id is paired with the English text to use as its fallback. A
// button that is not enabled is still drawn, with a remark added to its help.
struct MenuButton {
  std::uint32_t text;
  const char* label;
  std::uint32_t help_text;
  const char* help;
  std::uint32_t action;
  bool enabled;
};

// Position in the array is position on screen. menu_column_layout divides the free height by six
// for these entries, so a change in their number has to be made there as well.
constexpr std::array<MenuButton, 6> MAIN_COLUMN{{
    {1674, "Single Player", 1675, "Play a single player game.", action_id(MenuAction::SinglePlayer), true},
    {1676, "Multi Player", 1677, "Play a game with multiple human players",
     action_id(MenuAction::MultiPlayer), false},
    {1678, "Editor", 1679, "Create or edit a map.", action_id(MenuAction::Editor), true},
    {1680, "High Scores", 1681, "View the high scores list.", action_id(MenuAction::HighScores), true},
    {1682, "Credits", 1683, "View the list of people who created this game.", action_id(MenuAction::Credits),
     true},
    {1684, "Quit", 1685, "Quit the game.", action_id(MenuAction::Quit), true},
}};

constexpr std::array<MenuButton, 4> SINGLE_COLUMN{{
    {2578, "New Campaign", 2579, "Start a new campaign.", action_id(MenuAction::NewCampaign), true},
    {2580, "Load Campaign", 2581,
     "Load an existing campaign that you've already started and saved partway through.",
     action_id(MenuAction::LoadCampaign), true},
    {2582, "New Scenario", 2583, "Start a new stand-alone scenario.", action_id(MenuAction::NewScenario),
     true},
    {2584, "Load Scenario", 2585,
     "Load an existing scenario that you've already started and saved partway through.",
     action_id(MenuAction::LoadScenario), true},
}};

ui::TextStyle column_style(float s) {
  return menu_style(ui::TextClass::Heading, 0.95F * s, 10);
}

// Slots are one button and one gap apart: with a height of 46 and a gap of 8, the third starts 108
// below the top.
NodeLayout column_slot(const ColumnGeometry& g, float x, std::size_t i) {
  return at(x, g.top + static_cast<float>(i) * (g.button_height + g.gap), g.width, g.button_height);
}

// Places a second column 14 scaled units to the right of the main one, on the same slots, so the
// rows of both line up.
void plain_column(ui::Ui& tree, std::size_t root, const ColumnGeometry& g, HelpTexts& help,
                  std::span<const std::tuple<std::string, std::string, std::uint32_t>> buttons) {
  // menu_column_layout sets the gap to 8 * s, so this gives the scale back. If that factor
  // changes, this line and the one in main_menu_page_ui must follow.
  const float s = g.gap / 8;
  const float x = g.x + g.width + 14 * s;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const auto& [label, text_help, action] = buttons[i];
    help.emplace_back(push_button(tree, root, label, column_style(s), action, column_slot(g, x, i)),
                      text_help);
  }
}

// The language buttons share the bottom of the screen with the main column,
// whose Quit button reaches down into it on most window shapes: they take
// the width right of the column, so that no button lies over another.
void language_row(App& app, const MenuFrame& f, std::size_t root) {
  const auto languages = app.lang.languages();
  if (languages.empty()) return;
  const float n = static_cast<float>(languages.size());
  const std::string label = app.lang.app_text("Language");
  // The label's column is sized from an estimate of its text, since a translation may be much
  // longer or shorter, and is at least 60 wide.
  const float label_col =
      std::max(60.0F, estimated_text_factor(label) * ui::text_style(ui::TextClass::Label).size + 16);
  const float x0 = f.columns.x + f.columns.width + 8;
  const float room = std::max(f.w - x0, 0.0F);
  // Starting at 1 keeps the divisions below away from zero when the names are empty.
  float widest = 1;
  for (const auto& l : languages) widest = std::max(widest, estimated_text_factor(l.second));
  const float class2 = ui::text_style(ui::TextClass::Heading).size;
  // First try, with everything on one row: a room of 800, a label column of 80 and five languages
  // give (800 - 80 - 16) / 5 - 8 = 132.8 for each button.
  float bw = std::clamp((room - label_col - 16) / n - 8, 60.0F, 190.0F);
  // The font size follows from the widest name, so that all buttons share one size: 132.8 less 16
  // of padding over a factor of 8 gives 14, unless the heading size is smaller.
  float size = std::min(class2, std::floor((bw - 16) / widest));
  // Text under 9 is taken as too small to read in one row, and the buttons are split over two;
  // five languages become three and two.
  const bool one_row = size >= 9;
  const float per_row = one_row ? n : std::ceil(n / 2);
  if (!one_row) {
    // The label moves above the buttons here, so its column is no longer taken off the room. The
    // size is worked out afresh and held at 8 or more.
    bw = std::clamp((room - 16) / per_row - 8, 60.0F, 190.0F);
    size = std::max(8.0F, std::min(class2, std::floor((bw - 16) / widest)));
  }
  ui::TextStyle style = ui::text_style(ui::TextClass::Heading);
  style.size = size;
  const ui::TextStyle label_style = ui::text_style(ui::TextClass::Label);
  const float row_w = per_row * bw + (per_row - 1) * 8;
  if (one_row) {
    // The label and buttons are centred as one block. The clamp stops a block wider than the room
    // from moving left over the main column.
    const float left = x0 + std::max((room - (label_col + row_w)) / 2, 0.0F);
    text(app.ui, root, label, label_style, VALUE_COLOUR,
         at(left, 40, label_col, LANGUAGE_BUTTON_H, ui::Anchor::BottomLeft));
    // The index is added to FirstLanguage, and front_menu_click uses it to look up the same list,
    // so both must go by the order of languages(). The last argument is false just for the
    // language in use.
    for (std::size_t i = 0; i < languages.size(); ++i)
      push_button(app.ui, root, languages[i].second, style,
                  action_id(MenuAction::FirstLanguage, static_cast<std::uint32_t>(i)),
                  at(left + label_col + static_cast<float>(i) * (bw + 8), 40, bw, LANGUAGE_BUTTON_H,
                     ui::Anchor::BottomLeft),
                  ui::NO_ACCEL, languages[i].first != app.lang.tag);
    return;
  }
  const auto per = static_cast<std::size_t>(per_row);
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const std::size_t row = i / per, col = i % per;
    // The last row may be short and is centred by its own count: with five languages and three to
    // a row, the second has min(3, 5 - 3) = 2.
    const float count = static_cast<float>(std::min(per, languages.size() - row * per));
    const float left = x0 + std::max((room - (count * bw + (count - 1) * 8)) / 2, 0.0F);
    // Heights are measured up from the bottom edge, so the first row is the higher one; 82 - 40
    // leaves 8 between rows of buttons 34 high.
    push_button(app.ui, root, languages[i].second, style,
                action_id(MenuAction::FirstLanguage, static_cast<std::uint32_t>(i)),
                at(left + static_cast<float>(col) * (bw + 8), row == 0 ? 82 : 40, bw, LANGUAGE_BUTTON_H,
                   ui::Anchor::BottomLeft),
                ui::NO_ACCEL, languages[i].first != app.lang.tag);
  }
  text(app.ui, root, label, label_style, VALUE_COLOUR,
       at(x0, 82 + LANGUAGE_BUTTON_H + 4, room, 24, ui::Anchor::BottomLeft), ui::ALIGN_CENTRE);
}

// The line spans the window less 12 on either side and is aligned to the right. The scale is shown
// as stored, in percent, while menu_ui divides it by 100.
void status_line(App& app, const MenuFrame& f, std::size_t root) {
  ui::TextStyle style = ui::text_style(ui::TextClass::Small);
  style.size = 12;
  const std::string scale = std::to_string(app.ui_scale);
  const std::string dir = display_path(app.game_dir);
  text(app.ui, root,
       app.lang.app_fmt("kelvo %1   |   UI scale %2%  (Ctrl +/- to change)   |   %3",
                        {app.version, scale, dir}),
       style, STATUS_COLOUR, at(12, 8, std::max(f.w - 24, 0.0F), 20, ui::Anchor::BottomRight),
       ui::ALIGN_RIGHT);
}

// Puts a panel at the frame's usual height but raises it when it would come closer than 8 to the
// bottom, and stops at 8 from the top. In a window of 800 by 600 the usual top is about 217, and a
// panel 400 high is raised to 192.
float panel_top(const MenuFrame& f, float ph) {
  return std::max(8.0F, std::min(f.m, f.h - ph - 8));
}

// Serves both load pages: the page picks the title, while the rows come from whatever entries the
// state holds.
void saved_game_panel(App& app, const MenuFrame& f, std::size_t root, const MenuState& m) {
  const float s = f.s;
  const float pw = std::min(600 * s, f.w - 16);
  const float ph = std::min(400 * s, f.h - 16);
  const std::size_t panel = framed(app.ui, root, at((f.w - pw) / 2, panel_top(f, ph), pw, ph));
  const bool scenario = m.page == MenuPage::LoadScenario;
  text(app.ui, panel, scenario ? app.lang.text(2584, "Load Scenario") : app.lang.text(2580, "Load Campaign"),
       menu_style(ui::TextClass::Large, 0.8F * s), VALUE_COLOUR, at(0, 14 * s, pw, 34 * s), ui::ALIGN_CENTRE);
  std::vector<std::string> rows;
  rows.reserve(m.entries.size());
  // Saves written by the engine are marked, so they can be told from other files with the same
  // title.
  for (const MenuEntry& e : m.entries)
    rows.push_back(e.source == GameFileSource::EngineSave ? app.lang.app_fmt("%1  (saved)", {e.title})
                                                          : e.title);
  const float inset = 22 * s;
  const float list_y = 56 * s;
  const float buttons_y = ph - 16 * s - 34 * s;
  const std::size_t list = app.ui.child(
      panel,
      NodeKind{NodeKind::List{.rows = std::move(rows),
                              .style = menu_style(ui::TextClass::Label, 0.85F * s),
                              .row_height = 26 * s,
                              .action = action_id(MenuAction::List)}},
      at(inset, list_y, std::max(pw - 2 * inset, 0.0F), std::max(buttons_y - 12 * s - list_y, 0.0F)));
  // Node indices belong to the tree being built, so both fields are set anew each time this panel
  // is drawn.
  app.menu_list = list;
  app.ui.focus = list;
  const float bw = 130 * s, gap = 16 * s;
  // Centres the two buttons as a pair: in a panel 600 wide at a scale of 1, (600 - 260 - 16) / 2 =
  // 162.
  const float left = (pw - 2 * bw - gap) / 2;
  push_button(app.ui, panel, app.lang.text(451, "OK"), column_style(s), action_id(MenuAction::Ok),
              at(left, buttons_y, bw, 34 * s));
  push_button(app.ui, panel, app.lang.text(454, "Cancel"), column_style(s), action_id(MenuAction::Back),
              at(left + bw + gap, buttons_y, bw, 34 * s), ACCEL_C);
}

void placeholder_panel(App& app, const MenuFrame& f, std::size_t root, const MenuState& m) {
  const float s = f.s;
  const float pw = std::min(520 * s, f.w - 16);
  const float ph = std::min(220 * s, f.h - 16);
  const std::size_t panel = framed(app.ui, root, at((f.w - pw) / 2, panel_top(f, ph), pw, ph));
  // Anything but HighScores gets the credits texts, so page_content must send just those two pages
  // here.
  const bool scores = m.page == MenuPage::HighScores;
  text(app.ui, panel, scores ? app.lang.text(1680, "High Scores") : app.lang.text(1682, "Credits"),
       menu_style(ui::TextClass::Large, 0.8F * s), VALUE_COLOUR, at(0, 14 * s, pw, 34 * s), ui::ALIGN_CENTRE);
  NodeKind note = ui::Node::label(app.lang.app_text(scores ? "TODO: the high scores list is not built yet."
                                                           : "TODO: the credits are not built yet."),
                                  column_style(s), NOTE_COLOUR, ui::ALIGN_CENTRE);
  note.get<NodeKind::Label>()->wrap = true;
  app.ui.child(panel, std::move(note), at(22 * s, 60 * s, std::max(pw - 44 * s, 0.0F), 60 * s));
  push_button(app.ui, panel, app.lang.text(454, "Cancel"), column_style(s), action_id(MenuAction::Back),
              at(0, 16 * s, 130 * s, 34 * s, ui::Anchor::Bottom), ACCEL_C);
}

// The pages under Single Player and Editor keep the main column on screen with the parent's button
// highlighted, so the player sees where they are and can switch directly. The campaign, load,
// scores and credits pages draw a panel instead.
void page_content(App& app, const MenuFrame& f, std::size_t root, const MenuState& m, HelpTexts& help) {
  const ColumnGeometry& g = f.columns;
  switch (m.page) {
    case MenuPage::Main:
      // With highlighted false the 0 is not compared with any button's action.
      main_menu_page_ui(app, app.ui, root, g, 0, false, help);
      language_row(app, f, root);
      status_line(app, f, root);
      break;
    case MenuPage::SinglePlayer:
      main_menu_page_ui(app, app.ui, root, g, action_id(MenuAction::SinglePlayer), true, help);
      single_player_page_ui(app, app.ui, root, g, help);
      break;
    case MenuPage::Editor: {
      main_menu_page_ui(app, app.ui, root, g, action_id(MenuAction::Editor), true, help);
      const std::tuple<std::string, std::string, std::uint32_t> editor[] = {
          {app.lang.app_text("New Map"), app.lang.app_text("Start a new, empty map."),
           action_id(MenuAction::NewMap)},
          {app.lang.app_text("Load Map"), app.lang.app_text("Open an existing map or scenario to edit it."),
           action_id(MenuAction::LoadMap)}};
      plain_column(app.ui, root, g, help, editor);
      break;
    }
    case MenuPage::NewScenario:
      // The columns are kept beside the set-up panel only in a wide window and on its main view;
      // the other views are drawn without them.
      if (f.w >= NARROW_SETUP_WIDTH && m.setup_view == SetupView::Main) {
        main_menu_page_ui(app, app.ui, root, g, action_id(MenuAction::SinglePlayer), true, help);
        single_player_page_ui(app, app.ui, root, g, help);
      }
      new_game_setup_ui(app, app.ui, root, f.w, f.h, f.s, g.top, help);
      break;
    case MenuPage::Campaign:
      campaign_page_ui(app, f, root, help);
      break;
    case MenuPage::LoadScenario:
    case MenuPage::LoadCampaign:
      saved_game_panel(app, f, root, m);
      break;
    case MenuPage::HighScores:
    case MenuPage::Credits:
      placeholder_panel(app, f, root, m);
      break;
  }
}

}  // namespace

// A height of 600 is a scale of 1. 768 gives 1.28, 480 is held at 0.85, and from 1080 up it stays
// at 1.8.
float menu_scale(float h) {
  return std::clamp(h / 600, 0.85F, 1.8F);
}

// Sizes the main column so that its six buttons fit the height. The 80 * s set aside covers five
// gaps of 8 * s and leaves 40 * s below the last button, except where the minimum height of 26
// takes over. At 1024 by 768 the top is 275 and the buttons reach their cap of 58.88.
ColumnGeometry menu_column_layout(float w, float h, float s, float m) {
  ColumnGeometry g;
  g.x = 16 * s;
  g.top = std::min(0.46F * h, m);
  g.width = std::min(190 * s, std::max(120.0F, 0.16F * w));
  g.button_height = std::min(46 * s, std::max(26.0F, (h - g.top - 80 * s) / 6));
  g.gap = 8 * s;
  return g;
}

// Gives an estimated text width as a multiple of the font size, without measuring a font: "Quit"
// is 4 * 0.72 = 2.88, and two wide characters are 2.1. Counting goes by code point, not byte, and
// stops when decode_utf8 yields nothing more.
float estimated_text_factor(std::string_view text) {
  float sum = 0;
  while (auto ch = core::decode_utf8(text)) {
    sum += ch->cp < WIDE_CHARS_FROM ? 0.72F : 1.05F;
    text.remove_prefix(ch->len);
  }
  return sum;
}

std::string upper_text(std::string_view text) {
  std::string out;
  // The root locale keeps the result the same whatever language the system uses; under Turkish
  // rules, for one, a small i would become a dotted capital.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string lower_text(std::string_view text) {
  // File names pass through here and need not be valid UTF-8, so broken bytes are replaced before
  // ICU reads the text.
  const std::string valid = core::lossy_utf8(text);
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Fits the map picture into a square box, keeping its shape and leaving at least 2 units free on
// each side.
void boxed_picture(ui::Ui& tree, std::size_t parent, const MapPreview& preview, float x, float y,
                   float side) {
  const std::size_t box = fill(tree, parent, BOX_COLOUR, at(x, y, side, side));
  const RadarPicture& picture = preview.picture;
  // Without pixels or a proper size only the empty box is drawn; this also keeps a size of zero
  // out of the division below.
  if (picture.width == 0 || picture.height == 0 || !preview.picture_rgba) return;
  // The longer side sets the scale: for 200 by 100 in a box of 150, 146 / 200 = 0.73 gives 146 by
  // 73, centred at 2 and 38.5.
  const float fit = std::max(side - 4, 0.0F) / static_cast<float>(std::max(picture.width, picture.height));
  const float pw = fit * static_cast<float>(picture.width);
  const float ph = fit * static_cast<float>(picture.height);
  tree.child(box, NodeKind{NodeKind::Picture{preview.picture_rgba, picture.width, picture.height, 0}},
             at((side - pw) / 2, (side - ph) / 2, pw, ph));
}

// Draws the main column, on its own page or beside a subpage. The caller names the button to
// highlight by its action id, and the help of a button that is not enabled says so.
void main_menu_page_ui(App& app, ui::Ui& tree, std::size_t root, const ColumnGeometry& g,
                       std::uint32_t highlight, bool highlighted, HelpTexts& help) {
  const float s = g.gap / 8;
  for (std::size_t i = 0; i < MAIN_COLUMN.size(); ++i) {
    const MenuButton& b = MAIN_COLUMN[i];
    std::string text_help = app.lang.text(b.help_text, b.help);
    if (!b.enabled) text_help += "  (" + app.lang.app_text("Not available") + ")";
    const std::size_t n = toggle(tree, root, app.lang.text(b.text, b.label), column_style(s), b.action,
                                 highlighted && highlight == b.action, column_slot(g, g.x, i), b.enabled);
    help.emplace_back(n, std::move(text_help));
  }
}

// Texts are looked up on every build, so a change of language shows as soon as the page is
// rebuilt. The local list owns the strings while plain_column reads them through a span.
void single_player_page_ui(App& app, ui::Ui& tree, std::size_t root, const ColumnGeometry& g,
                           HelpTexts& help) {
  std::vector<std::tuple<std::string, std::string, std::uint32_t>> buttons;
  for (const MenuButton& b : SINGLE_COLUMN)
    buttons.emplace_back(app.lang.text(b.text, b.label), app.lang.text(b.help_text, b.help), b.action);
  plain_column(tree, root, g, help, buttons);
}

void menu_ui(App& app) {
  const auto* menu = std::get_if<MenuState>(&app.screen);
  if (menu == nullptr) return;
  // The scale is a percentage, and dividing by it gives the size the layout works in: a window of
  // 1920 by 1080 at 150 is laid out as 1280 by 720.
  const float scale = static_cast<float>(app.ui_scale) / 100.0F;
  MenuFrame f;
  f.w = static_cast<float>(app.window_size.first) / scale;
  f.h = static_cast<float>(app.window_size.second) / scale;
  f.s = menu_scale(f.h);
  // The larger of the two window ratios decides: 1024 by 768 gives 275, and 1280 by 720 gives 265
  // * 1.25 + 10 = 341.25. Columns and panels treat it as the height to start at, and may go higher
  // to fit.
  f.m = 265 * std::max(f.w / 1024, f.h / 768) + 10;
  f.columns = menu_column_layout(f.w, f.h, f.s, f.m);
  // The background is the first root, with the page's own root added after it; without artwork a
  // plain fill takes its place.
  if (app.artwork.background) {
    app.ui.root(NodeKind{NodeKind::Image{*app.artwork.background, 0}},
                NodeLayout{.anchor = ui::Anchor::Stretch});
  } else {
    app.ui.root(NodeKind{NodeKind::Panel{ui::PanelStyle::FillThrough, BACKGROUND}},
                NodeLayout{.anchor = ui::Anchor::Stretch});
  }
  const std::size_t root = app.ui.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Plain, {}}},
                                       NodeLayout{.anchor = ui::Anchor::Stretch});
  const float s = f.s;
  // The help line starts out empty, and its node index is kept in the app so that the text can be
  // set after the build.
  app.help_line = text(app.ui, root, std::string(), menu_style(ui::TextClass::Heading, 0.9F * s, 10),
                       VALUE_COLOUR, at(14, 6, std::max(f.w * 0.6F, 0.0F), 20 * s, ui::Anchor::BottomLeft));
  HelpTexts help;
  const std::size_t options =
      push_button(app.ui, root, app.lang.app_text("Options"), column_style(s), action_id(MenuAction::Options),
                  at(14 * s, 14 * s, 130 * s, 36 * s, ui::Anchor::TopRight));
  help.emplace_back(options, app.lang.app_text("Display, audio, language, keys and gameplay settings."));
  page_content(app, f, root, *menu, help);
  // Replaces the whole list, since the indices in the former one belonged to the tree of an
  // earlier build.
  app.help_texts = std::move(help);
}

// Names are matched exactly, case included. "map" and "options" both lead to the New Scenario
// page, and an unknown name gives nothing.
std::optional<MenuPage> menu_page_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, MenuPage>, 10> PAGES{{
      {"main", MenuPage::Main},
      {"single", MenuPage::SinglePlayer},
      {"editor", MenuPage::Editor},
      {"new-scenario", MenuPage::NewScenario},
      {"map", MenuPage::NewScenario},
      {"options", MenuPage::NewScenario},
      {"campaign", MenuPage::Campaign},
      {"load", MenuPage::LoadScenario},
      {"scores", MenuPage::HighScores},
      {"credits", MenuPage::Credits},
  }};
  const auto* found =
      std::find_if(PAGES.begin(), PAGES.end(), [name](const auto& p) { return p.first == name; });
  if (found == PAGES.end()) return std::nullopt;
  return found->second;
}

// Returns whether the id was handled. Ids with a fixed effect go first, then the language range,
// then the menu range; an id outside all of these gives false, so the caller can try elsewhere.
bool front_menu_click(App& app, std::uint32_t id) {
  switch (MenuAction{id}) {
    case MenuAction::Quit:
      app.requests.push_back(AppRequest{AppRequest::Exit{}});
      return true;
    // Activating a list row and pressing OK take the same path.
    case MenuAction::List:
    case MenuAction::Ok:
      start_menu_list_row(app);
      return true;
    case MenuAction::Back:
      app.back();
      return true;
    default:
      break;
  }
  if (const auto language = action_offset(id, MenuAction::FirstLanguage, MenuAction::LastLanguage)) {
    const auto languages = app.lang.languages();
    // The id range may be wider than the list of languages; an index past its end changes nothing
    // but still counts as handled.
    if (*language < languages.size()) app.set_language(languages[*language].first);
    return true;
  }
  if (!action_offset(id, MenuAction::SinglePlayer, MenuAction::Options)) return false;
  auto page = [&app](MenuPage p) {
    MenuState::open(app, p);
    return true;
  };
  const MenuAction a{id};
  switch (a) {
    case MenuAction::SinglePlayer:
      return page(MenuPage::SinglePlayer);
    case MenuAction::Editor:
      return page(MenuPage::Editor);
    case MenuAction::HighScores:
      return page(MenuPage::HighScores);
    case MenuAction::Credits:
      return page(MenuPage::Credits);
    case MenuAction::NewCampaign:
      return page(MenuPage::Campaign);
    case MenuAction::LoadCampaign:
      return page(MenuPage::LoadCampaign);
    case MenuAction::NewScenario:
      return page(MenuPage::NewScenario);
    // The button opens the save list screen and not MenuPage::LoadScenario, which is the page
    // menu_page_named gives for "load".
    case MenuAction::LoadScenario:
      SaveListState::open(app, SaveListMode::Load);
      return true;
    case MenuAction::NewMap:
    case MenuAction::LoadMap: {
      // The editor opens on an empty map under the dialog.
      if (editor_new_map(app, 120, 120, 5, app.lang.app_text("New map"))) {
        // The empty map is there just as a backdrop, so it must not count as edited. The dialog
        // below opens whether or not the map could be made.
        if (EditorState* e = editor_of(app)) e->dirty = false;
      }
      if (a == MenuAction::NewMap) {
        open_new_map_modal(app);
      } else {
        open_open_map_modal(app);
      }
      return true;
    }
    case MenuAction::Options:
      OptionsOverlay::open(app);
      return true;
    default:
      // The set-up handler is asked first, and the campaign one only if it declines. When neither
      // owns the id, the page is just built again, and the click still counts as handled.
      if (!setup_action(app, id) && !campaign_action(app, id)) app.rebuild_ui();
      return true;
  }
}

}  // namespace kelvo::game
