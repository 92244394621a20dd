/*
 * Builds the three dialogs that fill a whole page: the year-end report, the news page and the
 * game-over page. Each page function takes the logical window, derives one scale from it, makes a
 * centred root, lays the artwork or a plain box under it and then adds labels, rows and buttons at
 * design coordinates multiplied by that scale. The functions keep no state; what they show comes
 * from the dialog passed in, the artwork, the language texts and the running game. The report's
 * tabs send actions that `report_tab_click` turns into a new tab on the top dialog, followed by a
 * rebuild of the UI.
 */
#include "vesk-game/screen/full_pages.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/goals.hpp"
#include "vesk-game/screen/mainwin.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;
using ui::Rgba8;

constexpr Rgba8 INK{36, 28, 18, 255};
constexpr Rgba8 PAGE_TITLE{90, 58, 20, 255};
constexpr Rgba8 PAPER{216, 210, 192, 255};
// The alpha of 208 out of 255 lets some of the background picture show through behind the medal or
// grade name.
constexpr Rgba8 GRADE_BOX{16, 12, 8, 208};
constexpr Rgba8 GRADE_NAME{255, 216, 80, 255};
constexpr Rgba8 GAME_OVER_TEXT{244, 234, 200, 255};
constexpr Rgba8 SKINNED_BUTTON_TEXT{42, 28, 12, 255};
// Passed as the second field of the medal's image; the page backgrounds pass 0 there.
constexpr std::uint8_t FIT_INSIDE = 3;
constexpr std::uint32_t EXIT_KEY = 'e';
// Index of a pair in the button artwork: pair 2 takes entry 4 for the normal picture and entry 5
// for the pressed one.
constexpr std::size_t CENTRE_PAIR = 2;
// Sizes the title and caption tables and caps the tab index. The order 0 income, 1 balance, 2
// share price, 3 goals is also written into `report_rows`, so the two have to change together.
constexpr std::size_t REPORT_TABS = 4;
// The tabs and Exit lie on the page's own paper, under the rows: below it
// they fell among the main window's list tabs, which the page covers.
constexpr float REPORT_BUTTONS_Y = 560;
constexpr std::size_t INCOME_COLUMNS = 4;
constexpr std::string_view NO_STATE = "No game state to show.";

// Replaces only the size of the class's style, because text on these pages grows with the page
// scale.
ui::TextStyle sized(ui::TextClass cls, float size) {
  ui::TextStyle style = ui::text_style(cls);
  style.size = size;
  return style;
}

// Does no scaling itself: callers multiply every design coordinate by the page scale first.
NodeLayout rect(float x, float y, float w, float h) {
  return NodeLayout{.offset_x = x, .offset_y = y, .width = w, .height = h};
}

// The page root, centred with its offset, sized by the scale.
std::size_t page_root(App& app, const PageDesign& page, float k, float offset_y) {
  // `offset_y` goes in as given, unlike the width and height, so the report's -14 stays the same
  // at every scale.
  return app.ui.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Plain, {}}},
                     NodeLayout{.offset_x = 0,
                                .offset_y = offset_y,
                                .width = page.w * k,
                                .height = page.h * k,
                                .anchor = ui::Anchor::Centre});
}

// The picture when the artwork has it, else a box of the style.
void background(App& app, std::size_t root, const std::optional<std::uint32_t>& picture, ui::PanelStyle style,
                Rgba8 colour, const NodeLayout& at, const NodeLayout& box_at) {
  // Picture and box have separate layouts because the report's differ: its picture starts at y 2
  // and is 595 high, its box starts at 0 and is 597 high. The style and colour matter only for the
  // box.
  if (picture) {
    app.ui.child(root, NodeKind{NodeKind::Image{*picture, 0}}, at);
  } else {
    app.ui.child(root, NodeKind{NodeKind::Panel{style, colour}}, box_at);
  }
}

std::size_t exit_button(App& app, std::size_t root, ui::TextStyle style, const NodeLayout& at) {
  return app.ui.child(root,
                      NodeKind{NodeKind::Button{.text = app.lang.text(1825, "Exit"),
                                                .accel = EXIT_KEY,
                                                .style = style,
                                                .action = DIALOG_CLOSE_ACTION,
                                                .enabled = true}},
                      at);
}

// Wraps a message as a row list, so a notice takes the same path to the screen as real rows.
std::vector<ui::UiTextBlock> one_text_row(std::string text) {
  return {ui::UiTextBlock{ui::UiTextBlock::Paragraph{std::move(text)}}};
}

// Keeps the label and the year just ended of each four-column table.
std::vector<ui::UiTextBlock> income_rows(const std::vector<ui::UiTextBlock>& main) {
  std::vector<ui::UiTextBlock> out;
  for (const ui::UiTextBlock& b : main) {
    const auto* t = std::get_if<ui::UiTextBlock::TitledTable>(&b.value);
    // Blocks that are not tables, and tables of another width, are dropped, so column 2 exists in
    // every table that gets past this line.
    if (t == nullptr || t->table.columns.size() != INCOME_COLUMNS) continue;
    // The page title above already names the statement.
    ui::UiTextBlock::TitledTable cut{{}, {}};
    cut.table.columns = {t->table.columns[0], t->table.columns[2]};
    // A row may be shorter than its header; missing cells become empty strings, so each row still
    // has two cells. A row of label, a, b, c becomes label, b.
    for (const auto& row : t->table.rows)
      cut.table.rows.push_back(
          {row.size() > 0 ? row[0] : std::string(), row.size() > 2 ? row[2] : std::string()});
    // The marks can be copied unchanged because every row was kept, in the same order.
    cut.table.row_marks = t->table.row_marks;
    out.push_back(ui::UiTextBlock{std::move(cut)});
  }
  return out;
}

std::vector<ui::UiTextBlock> goal_rows(const App& app) {
  const GameSession* g = app.game();
  std::vector<ui::UiTextBlock> out;
  // Levels above 3 are capped before the cast, so a level of 5 is labelled like level 3.
  if (g != nullptr && g->info)
    for (const ScenarioGoal* goal : goal_rules_sorted(*g->info))
      out.push_back(ui::UiTextBlock{ui::UiTextBlock::Paragraph{
          scenario_grade_label(app, static_cast<GoalGrade>(std::min<std::uint8_t>(goal->level, 3))) + ": " +
          tidy_condition_text(goal->condition)}});
  // Reached without a game, without its info or with no goal rules, so the tab is never blank.
  if (out.empty()) return one_text_row(app.lang.app_text("This scenario has no victory conditions."));
  return out;
}

std::string grade_text(const App& app, GoalGrade grade) {
  static constexpr std::array<std::string_view, 4> FALLBACK{
      "Narrow Victory!\n\nYou've achieved your goals and pulled off a narrow victory.  Congratulations!",
      "Victory!\n\nYou've achieved your goals and pulled off a victory.  Congratulations!",
      "Decisive Victory!\n\nYou've achieved your goals and pulled off a decisive victory.  Congratulations!",
      "Loss!!!\n\nYou've lost the game.",
  };
  const auto k = static_cast<std::size_t>(grade);
  // The grade's number picks both the text id, 2509 plus the grade, and the English fallback, so
  // the fallback order must follow the enum's values. Only the fallback index is capped at 3.
  return unescape_newlines(
      app.lang.text(2509 + static_cast<std::uint32_t>(k), FALLBACK[std::min<std::size_t>(k, 3)]));
}

}  // namespace

float page_scale(const PageDesign& page, float w, float h) {
  // The tightest of three limits wins: the usual dialog scale, the width and the height left after
  // the page's margins. For example, a page 600 wide with a margin of 20 in a window 820 wide gets
  // at most 800 / 600, about 1.33.
  return std::min({dialog_scale(h), (w - page.margin_w) / page.w, (h - page.margin_h) / page.h});
}

float headline_size(float v, std::string_view headline) {
  // An empty headline counts as one character, which keeps the division below from dividing by
  // zero.
  const float c = static_cast<float>(std::max<std::size_t>(char_count(headline), 1));
  // Takes a character as 0.42 of the font size wide and fits the headline into the 440 units of
  // its label, never below 12. At scale 1, 20 characters hit the upper limit of 36.8 and give 37,
  // while 40 characters give 440 / 16.8, rounded to 26.
  return std::max(std::round(std::min(46 * v * 0.8F, 440 * v / (0.42F * c))), 12.0F);
}

std::string scenario_grade_label(const App& app, GoalGrade grade) {
  return goal_grade_text(app, grade);
}

std::vector<ui::UiTextBlock> report_rows(const App& app, const Dialog::YearEnd& report) {
  // Goals are handled first because they need no page context, and any tab number above 3 also
  // lands here.
  if (report.tab >= 3) return goal_rows(app);
  const std::optional<PageContext> c = page_context(app);
  if (!c) return one_text_row(app.lang.app_text(NO_STATE));
  const ui::UiPage page = finances_page(*c, report.company).page;
  if (report.tab == 0) return income_rows(page.left);
  if (report.tab == 1) {
    // Must come before `front()`, which needs a non-empty list.
    if (page.right.empty()) return {};
    // Works on a copy so that the title can be cleared; the page heading already names the sheet.
    ui::UiTextBlock sheet = page.right.front();
    if (auto* t = std::get_if<ui::UiTextBlock::TitledTable>(&sheet.value)) t->title.clear();
    return {std::move(sheet)};
  }
  // The share price tab shows only the first key-value block of the right-hand side, and no rows
  // if there is none.
  for (const ui::UiTextBlock& b : page.right)
    if (std::holds_alternative<ui::UiTextBlock::KeyValues>(b.value)) return {b};
  return {};
}

std::vector<std::string> game_over_lines(const App& app, const Dialog::GameOver& over, std::size_t width) {
  std::vector<std::string> lines = split_text_lines(grade_text(app, over.grade), width);
  // An outcome of nothing but white space adds neither its lines nor the blank separator.
  if (trim_unicode_space(over.outcome).empty()) return lines;
  lines.emplace_back();
  std::vector<std::string> outcome = split_text_lines(over.outcome, width);
  lines.insert(lines.end(), outcome.begin(), outcome.end());
  return lines;
}

void year_end_page(App& app, const Dialog::YearEnd& report) {
  const auto [w, h] = logical_window(app);
  const float o = page_scale(REPORT_PAGE, w, h);
  const std::size_t root = page_root(app, REPORT_PAGE, o, -14);
  // The capped index is for the fixed tables, which a larger tab number would overrun. The
  // uncapped number still decides the picture and the selected toggle, so a tab above 3 shows the
  // goals title in a plain frame with no toggle selected.
  const std::size_t tab = std::min<std::size_t>(report.tab, REPORT_TABS - 1);
  const std::optional<std::uint32_t> picture = report.tab <= 3 ? app.artwork.yearend[tab] : std::nullopt;
  background(app, root, picture, ui::PanelStyle::Frame, {}, rect(12 * o, 2 * o, 508 * o, 595 * o),
             rect(12 * o, 0, 508 * o, 597 * o));
  app.ui.child(root,
               ui::Node::label(fmt::format("{} {}", app.lang.text(170, "Annual Report"), report.year),
                               sized(ui::TextClass::Large, std::round(23 * o)), INK, ui::ALIGN_CENTRE),
               rect(92 * o, 20 * o, 392 * o, 30 * o));
  static constexpr std::array<std::pair<std::uint32_t, std::string_view>, REPORT_TABS> TITLES{{
      {118, "Income Statement"},
      {117, "Balance Sheet"},
      {1005, "Share Price"},
      {1309, "Victory Conditions"},
  }};
  app.ui.child(root,
               ui::Node::label(app.lang.text(TITLES[tab].first, TITLES[tab].second),
                               sized(ui::TextClass::Label, std::round(20 * o)), PAGE_TITLE, ui::ALIGN_CENTRE),
               rect(92 * o, 52 * o, 392 * o, 26 * o));
  const float row = std::round(22 * o);
  ui::ui_text_rows(app.ui, root, report_rows(app, report), 92 * o, 86 * o, 392 * o, 500 * o, row,
                   std::max(0.64F * row, 10.0F));
  static constexpr std::array<std::string_view, REPORT_TABS> TABS{"Income", "Balance", "Stock", "Goals"};
  // Four tabs share the span from 230 to 521. At scale 1 that is 72.75, rounded to 73, so they
  // start at 88, 161, 234 and 307, each 70 wide with a gap of 3, and end before Exit at 441.
  const float pitch = std::round((521 * o - 230 * o) / 4);
  const ui::TextStyle style = sized(ui::TextClass::Small, std::max(std::round(11 * o), 9.0F));
  for (std::size_t k = 0; k < REPORT_TABS; ++k)
    app.ui.child(
        root,
        NodeKind{NodeKind::Toggle{.text = app.lang.app_text(TABS[k]),
                                  .style = style,
                                  .action = action_id(ReportAction::FirstTab, static_cast<std::uint32_t>(k)),
                                  .selected = k == report.tab,
                                  .enabled = true}},
        rect(88 * o + static_cast<float>(k) * pitch, REPORT_BUTTONS_Y * o, pitch - 3, 26 * o));
  exit_button(app, root, style, rect(441 * o, REPORT_BUTTONS_Y * o, 74 * o, 26 * o));
}

void news_page(App& app, const Dialog::News& news) {
  const auto [w, h] = logical_window(app);
  const float v = page_scale(NEWS_PAGE, w, h);
  const std::size_t root = page_root(app, NEWS_PAGE, v, 0);
  const NodeLayout paper = rect(0, 0, 771 * v, 505 * v);
  background(app, root, app.artwork.paper, ui::PanelStyle::Fill, PAPER, paper, paper);
  app.ui.child(root,
               ui::Node::label(news.headline, sized(ui::TextClass::Display, headline_size(v, news.headline)),
                               INK, ui::ALIGN_CENTRE),
               rect(210 * v, 8 * v, 440 * v, 56 * v));
  // The date is the world's clock at the moment the page is built, not a date carried by the news;
  // without a game it is left out.
  if (const GameSession* g = app.game()) {
    const sim::GameDate d = sim::GameDate::of(g->world.clock);
    app.ui.child(root,
                 ui::Node::label(format_date(app.lang, d.month, d.day, d.year),
                                 sized(ui::TextClass::Heading, std::max(std::round(13 * v), 9.0F)), INK,
                                 ui::ALIGN_LEFT),
                 rect(62 * v, 43 * v, 140 * v, 20 * v));
  }
  const float t = std::max(std::round(17 * v), 10.0F);
  // Characters per line, taking a character as 0.56 of the font size wide. At scale 1 the size is
  // 17 and 697 / 9.52 gives 73. The floor of 0 matters because converting a negative float to an
  // unsigned type is undefined.
  const auto width = static_cast<std::size_t>(std::max(std::floor(697 * v / (0.56F * t)), 0.0F));
  std::vector<std::string> lines;
  if (!news.subline.empty()) {
    lines = split_text_lines(news.subline, width);
    lines.emplace_back();
  }
  std::vector<std::string> body = split_text_lines(news.body, width);
  lines.insert(lines.end(), body.begin(), body.end());
  app.ui.child(root,
               NodeKind{NodeKind::TextView{.lines = std::move(lines),
                                           .style = sized(ui::TextClass::Body, t),
                                           .line_height = std::round(1.3F * t),
                                           .colour = INK}},
               rect(64 * v, 122 * v, 690 * v, 355 * v));
  exit_button(app, root, sized(ui::TextClass::Large, std::max(std::round(23 * v * 0.8F), 10.0F)),
              rect(668 * v, 48 * v, 78 * v, 40 * v));
}

void game_over_page(App& app, const Dialog::GameOver& over) {
  const auto [w, h] = logical_window(app);
  const float u = page_scale(GAME_OVER_PAGE, w, h);
  const std::size_t root = page_root(app, GAME_OVER_PAGE, u, 0);
  const NodeLayout back = rect(9 * u, 7 * u, 583 * u, 685 * u);
  background(app, root, app.artwork.winlose[0], ui::PanelStyle::Frame, {}, back, back);
  app.ui.child(root, NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, GRADE_BOX}},
               rect(152 * u, 166 * u, 320 * u, 240 * u));
  // Stays empty for grades other than silver and gold, and for those two when the artwork lacks
  // the medal; the grade's name is then written in the box instead.
  std::optional<std::uint32_t> medal;
  if (over.grade == GoalGrade::Silver) medal = app.artwork.winlose[2];
  if (over.grade == GoalGrade::Gold) medal = app.artwork.winlose[1];
  if (medal) {
    app.ui.child(root, NodeKind{NodeKind::Image{*medal, FIT_INSIDE}},
                 rect(162 * u, 176 * u, 300 * u, 220 * u));
  } else {
    const std::string name = over.grade == GoalGrade::Defeat ? app.lang.text(2385, "Game Over")
                                                             : scenario_grade_label(app, over.grade);
    app.ui.child(root,
                 ui::Node::label(name, sized(ui::TextClass::Display, std::max(std::round(46 * u), 14.0F)),
                                 GRADE_NAME, ui::ALIGN_CENTRE),
                 rect(152 * u, 166 * u, 320 * u, 240 * u));
  }
  const float t = std::max(std::round(16 * u), 10.0F);
  // The same estimate as on the news page: at scale 1 the size is 16 and 471 / 8.96 gives 52
  // characters.
  const auto width = static_cast<std::size_t>(std::max(std::floor(471 * u / (0.56F * t)), 0.0F));
  app.ui.child(root,
               NodeKind{NodeKind::TextView{.lines = game_over_lines(app, over, width),
                                           .style = sized(ui::TextClass::Body, t),
                                           .line_height = std::round(1.3F * t),
                                           .colour = GAME_OVER_TEXT}},
               rect(78 * u, 418 * u, 471 * u, 150 * u));
  const ui::TextStyle style = sized(ui::TextClass::Large, std::max(std::round(23 * u * 0.85F), 10.0F));
  const std::string ok = app.lang.text(451, "OK");
  // The button gets copies of the text and style, since the label below still needs both after the
  // button is moved into the tree.
  NodeKind::PictureButton button{.text = ok, .style = style, .action = DIALOG_CLOSE_ACTION};
  const auto& pictures = app.artwork.eagled_b;
  if (pictures) {
    button.picture = (*pictures)[2 * CENTRE_PAIR];
    button.pressed_picture = (*pictures)[2 * CENTRE_PAIR + 1];
  }
  app.ui.child(root, NodeKind{std::move(button)}, rect(254 * u, 579 * u, 110 * u, 54 * u));
  // With a picture the caption is a label of its own, added after the button and over the same
  // rectangle, in a colour chosen for the artwork.
  if (pictures)
    app.ui.child(root, ui::Node::label(ok, style, SKINNED_BUTTON_TEXT, ui::ALIGN_CENTRE),
                 rect(254 * u, 579 * u, 110 * u, 54 * u));
}

bool report_tab_click(App& app, GameSession& g, std::uint32_t id) {
  const std::optional<std::uint32_t> tab = action_offset(id, ReportAction::FirstTab, ReportAction::LastTab);
  if (!tab) return false;
  // The tab is written only if the report is the top dialog. A tab id still counts as handled
  // otherwise, and the UI is rebuilt either way, since the rows and the selected toggle are fixed
  // when the page is built.
  if (!g.dialogs.empty()) {
    if (auto* report = std::get_if<Dialog::YearEnd>(&g.dialogs.back().value)) report->tab = *tab;
  }
  app.rebuild_ui();
  return true;
}

}  // namespace kelvo::game
