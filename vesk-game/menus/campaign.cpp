/*
 * Draws the campaign page and carries out its actions, both working on the MenuState held in
 * app.screen. A click comes in through campaign_action or campaign_row_selected, which change that
 * state and have the UI built again; campaign_page_ui then draws the tabs, difficulties, map list
 * and right-hand column from it. Starting a map goes through start_campaign_map, which may put up
 * a notice in place of the game. The row index ties the parts together: it picks the entry, its
 * preview and, for the classic campaign's first rows, its ids in the text table.
 */
#include "vesk-game/menus/campaign.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/menu_start.hpp"
#include "vesk-game/menus/panel.hpp"
#include "vesk-game/screen/dialog_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

using namespace menu_panel;

// Text ids come in groups of four for each map: the title, then its three bonuses. Row 2 has its
// title at 2765 + 8 = 2773 and its bonuses at 2774 to 2776.
constexpr std::uint32_t TITLE_TEXT = 2765;
constexpr std::uint32_t ORDER_NOTICE_TEXT = 2703;
constexpr std::string_view ORDER_NOTICE =
    "You have to at least TRY the maps in order.\n\nIf you lose, you can bypass and play the next "
    "map.\n\nTry playing '%1' next.";
constexpr std::string_view FIRST_MAP_FALLBACK = "the first map";
constexpr std::uint32_t PLAY_ACCEL = 'p';
// Estimated glyph width as a share of the font size. It turns a width into the number of
// characters that split_text_lines may put on a line.
constexpr float GLYPH_FACTOR = 0.56F;

// The two numbers are text table ids and the English name goes along with the first as its
// fallback. An entry's index is the difficulty itself: it is added to FirstDifficulty for the
// button and later read by campaign_setup, so the order must stay.
struct Difficulty {
  std::uint32_t text;
  const char* english;
  std::uint32_t help;
};
constexpr std::array<Difficulty, 3> DIFFICULTIES{{
    {2756, "Easy", 2645},
    {2757, "Normal", 2647},
    {2758, "Hard", 2649},
}};

std::string file_name_lower(const MenuEntry& e) {
  return lower_text(e.path.filename().native());
}

// The id arithmetic on TITLE_TEXT holds for rows 0 to 17 of the classic campaign; for other rows
// the callers use the map's own name or a note.
bool has_text_rows(const MenuState& m, std::uint64_t row) {
  return m.campaign == CLASSIC_CAMPAIGN && row < CLASSIC_TEXT_ROWS;
}

// The row's title: the text table's for the classic campaign's first rows.
std::string row_title(const App& app, const MenuState& m, std::uint64_t row, const std::string& name) {
  if (!has_text_rows(m, row)) return name;
  return app.lang.text(static_cast<std::uint32_t>(TITLE_TEXT + 4 * row), name);
}

// The notice gets a root of its own, stretched over the window with a half-clear black fill, so
// the page stays visible but dimmed behind the box.
void notice_ui(App& app, const MenuFrame& f, const std::string& notice) {
  const float s = f.s;
  app.ui.root(ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Fill, ui::Rgba8{0, 0, 0, 150}}},
              ui::NodeLayout{.anchor = ui::Anchor::Stretch});
  // The root just added is the last in the list, and the box has to hang from it, not from the
  // page's root.
  const std::size_t layer = app.ui.roots.back();
  const float bw = std::min(420 * s, f.w - 16);
  const float bh = std::min(230 * s, f.h - 16);
  const std::size_t box = framed(app.ui, layer, at(0, 0, bw, bh, ui::Anchor::Centre));
  const float size = 14 * s;
  // The clamp to 0 comes before the cast because converting a negative float to an unsigned type
  // is undefined. At a scale of 1 and the full box width, (420 - 40) / (0.56 * 14) gives 48
  // characters.
  const auto chars =
      static_cast<std::size_t>(std::max(std::floor((bw - 40 * s) / (GLYPH_FACTOR * size)), 0.0F));
  ui::TextStyle style = ui::text_style(ui::TextClass::Body);
  style.size = size;
  app.ui.child(box,
               ui::NodeKind{ui::NodeKind::TextView{.lines = split_text_lines(notice, chars),
                                                   .style = style,
                                                   .line_height = 1.3F * size,
                                                   .colour = VALUE_COLOUR}},
               at(20 * s, 20 * s, bw - 40 * s, bh - 80 * s));
  // 496 is CampaignAction::CloseNotice, so the press ends in campaign_action, which drops the
  // notice and builds the page again.
  push_button(app.ui, box, app.lang.text(451, "OK"), menu_style(ui::TextClass::Heading, 0.95F * s, 10), 496,
              at(0, 16 * s, 110 * s, 32 * s, ui::Anchor::Bottom), ACCEL_O);
}

// Fills the right-hand side for the chosen map: picture and briefing side by side, bonuses below.
// It dereferences the preview unchecked, so the caller must make sure there is one.
void right_column(App& app, const MenuState& m, std::size_t panel, float x0, float rw, float ph, float s,
                  HelpTexts& help) {
  const MapPreview& p = *m.preview;
  const float margin = 18 * s;
  // The picture is square and bounded both ways: with a column 446 wide and a panel 440 high, 0.34
  // * 440 = 149.6 wins over 0.4 * 446 = 178.4. The text box next to it has the same height.
  const float r = std::min(0.4F * rw, 0.34F * ph);
  boxed_picture(app.ui, panel, p, x0, margin, r);
  const float size = 12.5F * s;
  const float bx = x0 + r + 10 * s;
  const float bw = std::max(rw - r - 10 * s, 0.0F);
  // The title in capitals, the year and an empty line go ahead of the wrapped description, so one
  // text view shows them all.
  std::vector<std::string> lines{upper_text(row_title(app, m, m.campaign_row, p.name)),
                                 std::to_string(p.year), std::string()};
  const auto chars = static_cast<std::size_t>(std::max(std::floor(bw / (GLYPH_FACTOR * size)), 0.0F));
  for (std::string& line : split_text_lines(p.description, chars)) lines.push_back(std::move(line));
  ui::TextStyle style = ui::text_style(ui::TextClass::Body);
  style.size = size;
  app.ui.child(
      panel,
      ui::NodeKind{ui::NodeKind::TextView{
          .lines = std::move(lines), .style = style, .line_height = 1.3F * size, .colour = VALUE_COLOUR}},
      at(bx, margin, bw, r));
  const float label_y = margin + r + 12 * s;
  text(app.ui, panel, app.lang.app_text("Starting bonus"), menu_style(ui::TextClass::Heading, 0.85F * s, 10),
       HEADING_COLOUR, at(x0, label_y, rw, 22 * s));
  float y = label_y + 24 * s;
  // Without bonus texts there is nothing to label the buttons with, so the column ends at the note
  // and adds no bonus buttons.
  if (!has_text_rows(m, m.campaign_row)) {
    ui::NodeKind note =
        ui::Node::label(app.lang.app_text("TODO: the bonuses of this campaign are not decoded."),
                        menu_style(ui::TextClass::Heading, 0.8F * s, 10), NOTE_COLOUR, ui::ALIGN_LEFT);
    note.get<ui::NodeKind::Label>()->wrap = true;
    app.ui.child(panel, std::move(note), at(x0, y, rw, 40 * s));
    return;
  }
  const std::string bonus_help =
      app.lang.text(2254, "Choose this item as your starting bonus in this scenario.");
  for (std::uint64_t k = 0; k < 3; ++k) {
    const bool on = k == m.starting_bonus;
    // The first bonus id is one past the title's: row 2 with k = 1 gives 2766 + 1 + 8 = 2775.
    const auto id = static_cast<std::uint32_t>(2766 + k + 4 * m.campaign_row);
    const std::string label = fmt::format("({}) {}", on ? 'o' : ' ', app.lang.text(id, ""));
    const std::size_t n = toggle(app.ui, panel, label, menu_style(ui::TextClass::Small, 0.62F * s),
                                 action_id(CampaignAction::FirstBonus, static_cast<std::uint32_t>(k)), on,
                                 at(x0, y, rw, 0.86F * 30 * s));
    help.emplace_back(n, bonus_help);
    y += 0.86F * 30 * s + 3 * s;
  }
}

}  // namespace

// Campaign maps are told apart by file name alone: a leading '#' marks one, and "#e" puts it in
// the Quellmark campaign. Any campaign number other than 1 gives the classic list. Play order is
// name order, so "#10" would come before "#2"; numbers need leading zeros to sort by value.
std::vector<MenuEntry> campaign_map_list(const std::filesystem::path& game_dir, std::uint64_t campaign) {
  std::vector<std::pair<std::string, MenuEntry>> keyed;
  for (MenuEntry& e : list_maps(game_dir)) {
    // The lowered name serves both the prefix test and the sort, so "#E01" and "#e01" are treated
    // alike. It is taken before the entry is moved into the list.
    std::string lower = file_name_lower(e);
    if (!lower.starts_with('#')) continue;
    const bool quellmark = lower.size() >= 2 && lower.starts_with("#e");
    if (quellmark != (campaign == QUELLMARK_CAMPAIGN)) continue;
    keyed.emplace_back(std::move(lower), std::move(e));
  }
  // Byte order over the shorter name, the shorter first on a tie: the
  // plain ordering of the two texts.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MenuEntry> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

// Difficulty 0 keeps a default GameSetup untouched, 1 applies the Medium preset, and any higher
// number counts as Hard.
GameSetup campaign_setup(std::uint64_t difficulty) {
  GameSetup s;
  if (difficulty == 0) return s;
  s.apply_preset(difficulty == 1 ? DifficultyPreset::Medium : DifficultyPreset::Hard);
  return s;
}

// Starts the chosen map, or puts up the order notice first. A row past the end of the list, as
// with an empty one, does nothing.
void MenuState::start_campaign_map(App& app) {
  auto* m = std::get_if<MenuState>(&app.screen);
  if (m == nullptr || m->campaign_row >= m->entries.size()) return;
  // A copy, so the path stays valid even if starting the game replaces the state in app.screen.
  const std::filesystem::path path = m->entries[m->campaign_row].path;
  // The notice holds back classic maps other than the first. While it is set this test fails, so a
  // second start request goes through to the game; closing it clears the field, and the next
  // request shows it again.
  if (m->campaign == CLASSIC_CAMPAIGN && m->campaign_row != 0 && !m->notice) {
    // The name for the notice comes from the text table, with the first entry's title as fallback,
    // or a fixed phrase if that title is empty. The row check above has already proved that the
    // list has a front entry.
    const std::string first =
        app.lang.text(TITLE_TEXT, m->entries.front().title.empty() ? std::string(FIRST_MAP_FALLBACK)
                                                                   : m->entries.front().title);
    const std::string_view args[] = {first};
    m->notice = fill_placeholders(app.lang.text(ORDER_NOTICE_TEXT, ORDER_NOTICE), args);
    app.rebuild_ui();
    return;
  }
  // Difficulty and bonus are both held to 0 to 2 before they are narrowed. The same clamped
  // difficulty goes into the campaign values and picks the set-up, so the two cannot disagree.
  const std::uint64_t difficulty = std::min<std::uint64_t>(m->campaign_difficulty, 2);
  const CampaignValues values{
      .campaign = static_cast<std::uint8_t>(m->campaign),
      .map_row = static_cast<std::uint32_t>(m->campaign_row),
      .difficulty = static_cast<std::uint32_t>(difficulty),
      .starting_bonus = static_cast<std::uint32_t>(std::min<std::uint64_t>(m->starting_bonus, 2))};
  app.start_game_file(path, GameStart{GameStart::Campaign{values, campaign_setup(difficulty)}});
}

// Row, bonus and preview change together, so the right column cannot show one map's picture with
// another's choice. A row past the end leaves no preview, and the page is then drawn without that
// column.
void campaign_row_selected(App& app, std::uint64_t row) {
  if (auto* m = std::get_if<MenuState>(&app.screen)) {
    m->campaign_row = row;
    m->starting_bonus = 0;
    m->preview = row < m->entries.size() ? load_map_preview(m->entries[row]) : std::nullopt;
  }
  app.rebuild_ui();
}

// Tabs and start requests return early, since opening the page or starting the map takes over from
// there. The plain choices fall through to one shared rebuild at the end.
bool campaign_action(App& app, std::uint32_t id) {
  auto* m = std::get_if<MenuState>(&app.screen);
  if (m == nullptr) return false;
  const CampaignAction a{id};
  // The offset in the id range is the campaign number: 481 - 480 = 1 is Quellmark.
  if (const auto campaign = action_offset(id, CampaignAction::FirstCampaign, CampaignAction::LastCampaign)) {
    m->campaign = *campaign;
    m->campaign_row = 0;
    m->starting_bonus = 0;
    // The new campaign and the reset choices are in place before the page is opened again. The
    // state pointer is not used after this call, as opening may replace what it points to.
    MenuState::open(app, MenuPage::Campaign);
    return true;
  }
  if (a == CampaignAction::MapList || a == CampaignAction::Play) {
    MenuState::start_campaign_map(app);
    return true;
  }
  if (const auto difficulty =
          action_offset(id, CampaignAction::FirstDifficulty, CampaignAction::LastDifficulty)) {
    m->campaign_difficulty = *difficulty;
  } else if (const auto bonus = action_offset(id, CampaignAction::FirstBonus, CampaignAction::LastBonus)) {
    m->starting_bonus = *bonus;
  } else if (a == CampaignAction::CloseNotice) {
    m->notice.reset();
  } else {
    return false;
  }
  app.rebuild_ui();
  return true;
}

// Lays out the left column from both ends: tabs and difficulties from the top, the button row from
// the bottom, and the map list in what is left between. The right side shows the preview above its
// two buttons.
void campaign_page_ui(App& app, const MenuFrame& f, std::size_t root, HelpTexts& help) {
  const auto* mp = std::get_if<MenuState>(&app.screen);
  if (mp == nullptr) return;
  const MenuState& m = *mp;
  const float s = f.s;
  const float pw = std::min(880 * s, f.w - 16);
  const float ph = std::min(440 * s, f.h - 16);
  // The panel sits as low as the first two limits allow but keeps 8 units free below it. At 1024
  // by 768 the scale is 1.28 and the panel 563.2 high, so 768 - 563.2 - 8 = 196.8 wins over 275
  // and 230.4.
  const float top = std::max(8.0F, std::min({f.m, 0.3F * f.h, f.h - ph - 8}));
  const std::size_t panel = framed(app.ui, root, at((f.w - pw) / 2, top, pw, ph));
  const float margin = 18 * s;
  const float row = 30 * s;
  const float cw = std::max(180.0F, 0.46F * (pw - 3 * margin));

  const std::string campaign_help = "Play a campaign.";
  const std::array<std::pair<const char*, std::uint32_t>, 2> tabs{
      {{"Classic Campaign", 3388}, {"Quellmark", 3386}}};
  const float tab_w = (cw - 6 * s) / 2;
  // The index is the campaign number, so the order of the tabs must match CLASSIC_CAMPAIGN and
  // QUELLMARK_CAMPAIGN.
  for (std::uint32_t i = 0; i < 2; ++i) {
    const std::size_t n =
        toggle(app.ui, panel, app.lang.app_text(tabs[i].first), menu_style(ui::TextClass::Small, 0.7F * s),
               action_id(CampaignAction::FirstCampaign, i), m.campaign == i,
               at(margin + i * (tab_w + 6 * s), margin, tab_w, row));
    help.emplace_back(n, app.lang.text(tabs[i].second, campaign_help));
  }
  const float diff_y = margin + row + 6 * s;
  const float diff_w = (cw - 12 * s) / 3;
  for (std::uint32_t i = 0; i < 3; ++i) {
    const Difficulty& d = DIFFICULTIES[i];
    const std::size_t n =
        toggle(app.ui, panel, app.lang.text(d.text, d.english), menu_style(ui::TextClass::Small, 0.8F * s),
               action_id(CampaignAction::FirstDifficulty, i), m.campaign_difficulty == i,
               at(margin + i * (diff_w + 6 * s), diff_y, diff_w, row));
    help.emplace_back(n, app.lang.text(d.help, "Choose the campaign difficulty."));
  }
  const float buttons_y = ph - margin - row;
  const float list_y = diff_y + row + 10 * s;
  const float list_h = std::max(buttons_y - 12 * s - list_y, 0.0F);
  const float row_h = 22 * s;
  std::vector<std::string> rows;
  rows.reserve(m.entries.size());
  for (std::uint64_t r = 0; r < m.entries.size(); ++r)
    rows.push_back(fmt::format("{:>2}. {}", r + 1, row_title(app, m, r, m.entries[r].title)));
  // Whole rows that fit, and at least one, so the scroll position below stays at or above the
  // chosen row. At a scale of 1 with the panel at 440 the list is 286 high and shows 13 rows; with
  // row 15 chosen the first one shown is 15 + 1 - 13 = 3, which puts the choice at the bottom.
  const std::uint64_t visible =
      std::max<std::uint64_t>(static_cast<std::uint64_t>(std::floor(list_h / row_h)), 1);
  const bool in_list = m.campaign_row < m.entries.size();
  const std::size_t list =
      app.ui.child(panel,
                   ui::NodeKind{ui::NodeKind::List{
                       .selected = in_list ? std::optional(m.campaign_row) : std::nullopt,
                       .rows = std::move(rows),
                       .first_row = in_list && m.campaign_row >= visible ? m.campaign_row + 1 - visible : 0,
                       .style = menu_style(ui::TextClass::Heading, 0.85F * s),
                       .row_height = row_h,
                       .action = action_id(CampaignAction::MapList)}},
                   at(margin, list_y, cw, list_h));
  app.ui.focus = list;
  help.emplace_back(list, app.lang.text(2253,
                                        "Single click to view the map for this scenario.  Double click to "
                                        "play this scenario."));

  const float x0 = margin + cw + margin;
  const float rw = std::max(pw - x0 - margin, 0.0F);
  // This check is what lets right_column dereference the preview; the two buttons below are drawn
  // either way.
  if (m.preview) right_column(app, m, panel, x0, rw, ph, s, help);
  const float gap = 12 * s;
  // Play takes 62 percent of the width less the gap and Cancel the rest: of 446 that is about 269
  // and 165.
  const float play_w = 0.62F * (rw - gap);
  push_button(app.ui, panel, app.lang.text(2255, "<Play this Scenario>"),
              menu_style(ui::TextClass::Small, 0.72F * s), action_id(CampaignAction::Play),
              at(x0, buttons_y, play_w, row), PLAY_ACCEL);
  push_button(app.ui, panel, app.lang.text(454, "Cancel"), menu_style(ui::TextClass::Heading, 0.95F * s, 10),
              action_id(MenuAction::Back),
              at(x0 + play_w + gap, buttons_y, std::max(rw - gap - play_w, 0.0F), row), ACCEL_C);
  // Comes last so that the notice's root is added after everything on the page.
  if (m.notice) notice_ui(app, f, *m.notice);
}

}  // namespace kelvo::game
