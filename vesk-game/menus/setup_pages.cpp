/*
 * Lays out the set-up panels of a new game from the MenuState held in app.screen.
 * new_game_setup_ui places one or two framed panels and passes each as a SetupPanel to main_panel,
 * map_view or options_view, which add the nodes. Choices aren't applied here: the controls carry
 * action ids, and the next drawing shows whatever the state then holds. Besides the tree, the code
 * adds to the help texts, and the Map view also sets app.menu_list and the focus.
 */
#include "vesk-game/menus/setup_pages.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/game_setup.hpp"
#include "vesk-game/menus/panel.hpp"
#include "vesk-game/screen/dialog_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

using namespace menu_panel;

constexpr std::uint32_t MAP_ACCEL = 'm';

// The text id and the English words are passed together to app.lang.text by SetupPanel::game.
struct Texted {
  std::uint32_t text;
  const char* english;
};

// The position in this table is the numeric value of the preset, compared with setup.preset and
// passed with FirstPreset, so the order must match the preset's enum. The ids go up in twos
// because the number after each one is that button's help text.
constexpr std::array<Texted, 5> PRESET_NAMES{
    {{1737, "Easy"}, {1739, "Medium"}, {1741, "Hard"}, {1743, "Expert"}, {1745, "Custom"}}};
// Indexed by the numeric value of ModelLevel. The ids run downwards while the levels run upwards.
constexpr std::array<Texted, 3> LEVEL_NAMES{{{1757, "Basic"}, {1756, "Advanced"}, {1755, "Expert"}}};

// One panel of the page: its node, inner margin and scale.
struct SetupPanel {
  // The panel holds references only, so app, tree and help must outlive it. w and h are the
  // panel's own size, and positions given to its methods are relative to its node.
  App& app;
  ui::Ui& tree;
  std::size_t node;
  float w;
  float h;
  float s;
  HelpTexts& help;

  float pad() const { return 18 * s; }
  ui::TextStyle label_style() const { return menu_style(ui::TextClass::Heading, 0.85F * s, 10); }
  ui::TextStyle button_style() const { return menu_style(ui::TextClass::Heading, 0.95F * s, 10); }
  std::string game(std::uint32_t id, const char* english) const { return app.lang.text(id, english); }
  // Ties a help text to the node id that a child, button or toggle call has just returned.
  void with_help(std::size_t n, std::string text) { help.emplace_back(n, std::move(text)); }
  std::size_t button(std::string label, std::uint32_t action, float x, float y, float bw, float bh,
                     std::uint32_t accel = ui::NO_ACCEL) {
    return push_button(tree, node, std::move(label), button_style(), action, at(x, y, bw, bh), accel);
  }
  // OK and Cancel at the bottom left.
  void bottom_row(std::uint32_t ok, std::uint32_t cancel, const char* ok_help, const char* cancel_help) {
    // The row ends one margin above the panel's edge: with h = 390 and s = 1 it runs from 340 to
    // 372.
    const float y = h - pad() - 32 * s;
    const std::size_t a = button(game(451, "OK"), ok, pad(), y, 110 * s, 32 * s);
    const std::size_t b = button(game(454, "Cancel"), cancel, pad() + 122 * s, y, 110 * s, 32 * s, ACCEL_C);
    // A null help text means no help for that button. The ids 1749 and 1751 are fixed, so the
    // texts passed in have to be the ones belonging to them.
    if (ok_help != nullptr) with_help(a, game(1749, ok_help));
    if (cancel_help != nullptr) with_help(b, game(1751, cancel_help));
  }
};

void main_panel(SetupPanel& p, const MenuState& m) {
  const float s = p.s, pad = p.pad();
  const GameSetup& setup = m.setup;
  const std::size_t map =
      p.button(p.game(1733, "Map"), action_id(SetupAction::MapView), pad, pad, 76 * s, 32 * s, MAP_ACCEL);
  p.with_help(map, p.game(1734, "Select the map to play."));
  const float box_x = pad + 84 * s;
  const float box_w = std::max(p.w - pad - box_x, 0.0F);
  const std::size_t box = fill(p.tree, p.node, BOX_COLOUR, at(box_x, pad, box_w, 32 * s));
  // The selected row can lie outside the list, for instance when there are no entries; the box
  // then stays empty.
  const std::string name =
      m.selected_row < m.entries.size() ? m.entries[m.selected_row].title : std::string();
  text(p.tree, box, name, p.label_style(), VALUE_COLOUR, at(8 * s, 0, box_w - 16 * s, 32 * s));

  const float row2 = pad + 40 * s;
  const std::size_t options = p.button(p.game(1735, "Options"), action_id(SetupAction::OptionsView), pad,
                                       row2, 76 * s, 32 * s, ACCEL_O);
  p.with_help(options, p.game(1736, "Customize the options for this game."));
  // Five equal columns with a gap of 3. In a panel 420 wide at s = 1 the box is 300 wide, so the
  // buttons are 57 wide and start 60 apart.
  const float tw = box_w / 5 - 3;
  for (std::uint32_t i = 0; i < PRESET_NAMES.size(); ++i) {
    const std::size_t n =
        toggle(p.tree, p.node, p.game(PRESET_NAMES[i].text, PRESET_NAMES[i].english),
               menu_style(ui::TextClass::Small, 0.8F * s), action_id(SetupAction::FirstPreset, i),
               static_cast<std::uint32_t>(setup.preset) == i, at(box_x + i * (box_w / 5), row2, tw, 32 * s));
    // Gives 1738 for the first preset and 1746 for the last, each one above the id of its name.
    p.with_help(n, p.game(1738 + 2 * i, "Select a difficulty."));
  }

  // The number shown counts the scenario's own computer players and the added ones: a map for 4
  // persons with 2 added shows 3 + 2 = 5.
  const std::uint64_t total = scenario_computer_players(m.preview) + setup.computer_players;
  const float block_y = row2 + 44 * s;
  text(p.tree, p.node, p.game(1747, "Computer Players"), p.label_style(), HEADING_COLOUR,
       at(pad, block_y, 150 * s, 22 * s));
  text(p.tree, p.node, std::to_string(total), menu_style(ui::TextClass::Large, 0.8F * s), VALUE_COLOUR,
       at(pad, block_y + 28 * s, 44 * s, 56 * s), ui::ALIGN_CENTRE);
  // At either end the button is drawn disabled and its help says why, so
  // that a click that changes nothing is not a silent one.
  const bool more = setup.computer_players < MAX_EXTRA_COMPUTER_PLAYERS;
  // Both limits look at the added players alone. A scenario that brings 3 shows 3 with the minus
  // button disabled until one is added.
  const bool fewer = setup.computer_players > 0;
  const std::size_t plus =
      push_button(p.tree, p.node, "+", p.button_style(), action_id(SetupAction::MoreComputers),
                  at(pad + 50 * s, block_y + 28 * s, 30 * s, 26 * s), ui::NO_ACCEL, more);
  p.with_help(plus, more ? p.app.lang.app_text("Add a computer player to this scenario.")
                         : p.game(379, "You cannot add any more computer players for this scenario."));
  const std::size_t minus =
      push_button(p.tree, p.node, "-", p.button_style(), action_id(SetupAction::FewerComputers),
                  at(pad + 50 * s, block_y + 58 * s, 30 * s, 26 * s), ui::NO_ACCEL, fewer);
  p.with_help(minus, fewer ? p.app.lang.app_text("Remove a computer player you added.")
                           : p.app.lang.app_text("The scenario's own computer players cannot be removed."));

  const float bottom = p.h - pad - 32 * s;
  const float list_x = pad + 150 * s + 10 * s;
  const float list_y = block_y;
  // Leaves 34 units above the buttons for the rating line. At h = 390 and s = 1 the list runs from
  // 102 to 306, the rating starts at 310 and the buttons at 340. The height never drops below one
  // row.
  const float list_h = std::max(bottom - 34 * s - list_y, 22 * s);
  // The human player is always the first row, so the list has total + 1 rows. It gets no selection
  // and no action, as it is for display only.
  std::vector<std::string> rows{p.app.lang.app_text("You (human player)")};
  for (std::uint64_t i = 1; i <= total; ++i)
    rows.push_back(p.app.lang.app_fmt("Computer player %1", {std::to_string(i)}));
  const std::size_t players =
      p.tree.child(p.node,
                   ui::NodeKind{ui::NodeKind::List{.rows = std::move(rows),
                                                   .style = menu_style(ui::TextClass::Heading, 0.8F * s),
                                                   .row_height = 22 * s}},
                   at(list_x, list_y, std::max(p.w - pad - list_x, 0.0F), list_h));
  p.with_help(players, p.game(1748, "The human and computer players currently in the game."));

  // The rating needs the scenario's own computer players passed in, because setup knows only the
  // added ones. The percent sign is part of the value put in place of %1.
  const std::string rating =
      fmt::format("{}%", setup.difficulty_rating(scenario_computer_players(m.preview)));
  text(p.tree, p.node, replace_placeholder(p.game(186, "Difficulty Rating: %1"), "%1", rating),
       p.label_style(), VALUE_COLOUR, at(pad, bottom - 30 * s, p.w - 2 * pad, 24 * s));
  // Cancel uses the menu's own Back action here, while the other two views have cancel actions of
  // their own.
  p.bottom_row(action_id(SetupAction::Launch), action_id(MenuAction::Back),
               "Launch the game as currently set up.", "Cancel back to the last menu.");
}

void map_view(SetupPanel& p, const MenuState& m) {
  const float s = p.s, pad = p.pad();
  const float inner = std::max(p.w - 2 * pad, 0.0F);
  const float list_h = std::max(0.34F * p.h, 70 * s);
  const float row_h = 22 * s;
  std::vector<std::string> rows;
  rows.reserve(m.entries.size());
  for (const MenuEntry& e : m.entries) rows.push_back(e.title);
  const bool in_list = m.selected_row < m.entries.size();
  // The count of whole rows that fit: a list 132.6 high with rows of 22 shows 6. It is at least 1,
  // so that first_row below never passes the selected row.
  const auto visible = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::floor(list_h / row_h)), 1);
  const std::size_t list =
      p.tree.child(p.node,
                   ui::NodeKind{ui::NodeKind::List{
                       .selected = in_list ? std::optional(m.selected_row) : std::nullopt,
                       .rows = std::move(rows),
                       .first_row = in_list && m.selected_row >= visible ? m.selected_row - visible + 1 : 0,
                       .style = p.label_style(),
                       .row_height = row_h,
                       .action = action_id(SetupAction::MapList)}},
                   at(pad, pad, inner, list_h));
  // The list's node id is kept in the app and given the focus, which can happen only once the
  // child call has returned it.
  p.app.menu_list = list;
  p.tree.focus = list;

  const float bottom = p.h - pad - 32 * s;
  // Without a preview the view consists of the list and the two buttons.
  if (m.preview) {
    const MapPreview& preview = *m.preview;
    const float top = pad + list_h + 10 * s;
    const float h = std::max(bottom - 10 * s - top, 0.0F);
    // The square takes 36 % of the panel's width unless the height is tighter, where 46 units are
    // kept for the two captions below it. With p.w = 420 and h = 169.4 at s = 1 that is min(151.2,
    // 123.4) = 123.4. It is never smaller than 60.
    const float side = std::max(60 * s, std::min(0.36F * p.w, h - 46 * s));
    const float px = p.w - pad - side;
    boxed_picture(p.tree, p.node, preview, px, top, side);
    text(p.tree, p.node, fmt::format("{}: {}", p.game(1753, "Date"), preview.year), p.label_style(),
         VALUE_COLOUR, at(px, top + side + 2 * s, side, 20 * s), ui::ALIGN_CENTRE);
    text(p.tree, p.node, fmt::format("{} x {}", preview.map_width, preview.map_height), p.label_style(),
         VALUE_COLOUR, at(px, top + side + 22 * s, side, 20 * s), ui::ALIGN_CENTRE);
    const float dw = std::max(px - 10 * s - pad, 0.0F);
    const std::size_t box = fill(p.tree, p.node, BOX_COLOUR, at(pad, top, dw, h));
    // Takes 7 units as the width of a character to find where to break lines: a box 250.6 wide
    // gives 238.6 / 7, so 34. The lower bound comes before the cast because converting a negative
    // float to an unsigned type is undefined.
    const auto chars = static_cast<std::size_t>(std::max(std::floor((dw - 12 * s) / (7 * s)), 0.0F));
    ui::TextStyle style = menu_style(ui::TextClass::Body, s);
    p.tree.child(box,
                 ui::NodeKind{ui::NodeKind::TextView{.lines = split_text_lines(preview.description, chars),
                                                     .style = style,
                                                     .line_height = 1.3F * style.size,
                                                     .colour = VALUE_COLOUR}},
                 at(6 * s, 6 * s, std::max(dw - 12 * s, 0.0F), std::max(h - 12 * s, 0.0F)));
  }
  p.bottom_row(action_id(SetupAction::MapOk), action_id(SetupAction::MapCancel), nullptr, nullptr);
}

void options_view(SetupPanel& p, const MenuState& m) {
  const float s = p.s, pad = p.pad();
  const GameSetup& setup = m.setup;
  const float inner = std::max(p.w - 2 * pad, 0.0F);
  toggle(p.tree, p.node, fmt::format("[{}] {}", setup.sandbox ? 'x' : ' ', p.game(2595, "Sandbox mode")),
         p.label_style(), action_id(SetupAction::Sandbox), setup.sandbox, at(pad, pad, inner, 30 * s));
  // Two columns with a gap of 12: an inner width of 384 gives 186 each, and the second starts 198
  // to the right of the first.
  const float cw = (inner - 12 * s) / 2;
  const float head_y = pad + 42 * s;
  const std::array<std::pair<Texted, ModelLevel>, 2> columns{
      {{{1754, "Financial Model"}, setup.financial_model},
       {{1758, "Industrial Model"}, setup.industrial_model}}};
  for (std::uint32_t c = 0; c < 2; ++c) {
    const float x = pad + c * (cw + 12 * s);
    text(p.tree, p.node, p.game(columns[c].first.text, columns[c].first.english), p.label_style(),
         HEADING_COLOUR, at(x, head_y, cw, 22 * s));
    for (std::uint32_t level = 0; level < 3; ++level) {
      // Exactly the level equal to the stored model is marked, so each column behaves like a group
      // of radio buttons.
      const bool on = static_cast<std::uint32_t>(columns[c].second) == level;
      toggle(
          p.tree, p.node,
          fmt::format("({}) {}", on ? 'o' : ' ', p.game(LEVEL_NAMES[level].text, LEVEL_NAMES[level].english)),
          p.label_style(),
          action_id(c == 0 ? SetupAction::FirstFinancialModel : SetupAction::FirstIndustrialModel, level), on,
          at(x, head_y + 26 * s + level * 30 * s, cw, 26 * s));
    }
  }
  // Steps past the heading and the three level rows. If a level were added, the 3 here and in the
  // loop above would have to change together.
  float y = head_y + 26 * s + 3 * 30 * s + 8 * s;
  text(p.tree, p.node, p.game(1761, "Revenue Modifier"), p.label_style(), HEADING_COLOUR,
       at(pad, y, inner, 22 * s));
  y += 26 * s;
  const std::array<std::pair<Texted, std::int32_t>, 2> values{
      {{{1762, "Human"}, setup.human_revenue}, {{1763, "Computer"}, setup.computer_revenue}}};
  for (std::uint32_t r = 0; r < 2; ++r) {
    text(p.tree, p.node, p.game(values[r].first.text, values[r].first.english), p.label_style(), VALUE_COLOUR,
         at(pad, y, 120 * s, 28 * s));
    // The four step buttons are numbered by row and direction: 0 and 1 for the human's < and >, 2
    // and 3 for the computer's.
    p.button("<", action_id(SetupAction::FirstRevenueStep, 2 * r), pad + 124 * s, y, 30 * s, 28 * s);
    // The plus flag prints a sign for positive values and zero too, so 10 reads +10% and 0 reads
    // +0%.
    text(p.tree, p.node, fmt::format("{:+}%", values[r].second), p.label_style(), VALUE_COLOUR,
         at(pad + 158 * s, y, 70 * s, 28 * s), ui::ALIGN_CENTRE);
    p.button(">", action_id(SetupAction::FirstRevenueStep, 2 * r + 1), pad + 232 * s, y, 30 * s, 28 * s);
    y += 32 * s;
  }
  ui::NodeKind note =
      ui::Node::label(p.app.lang.app_text("TODO: these options are kept but not applied to the "
                                          "simulation yet."),
                      menu_style(ui::TextClass::Heading, 0.7F * s, 10), NOTE_COLOUR, ui::ALIGN_LEFT);
  // Wrapping has to be set before note is moved into the tree below.
  note.get<ui::NodeKind::Label>()->wrap = true;
  p.tree.child(p.node, std::move(note), at(pad, y + 4 * s, inner, 36 * s));
  p.bottom_row(action_id(SetupAction::OptionsOk), action_id(SetupAction::OptionsCancel), nullptr, nullptr);
}

}  // namespace

std::uint64_t scenario_computer_players(const std::optional<MapPreview>& preview) {
  // One of the map's persons is the human player, so 4 persons mean 3 computer players. No
  // preview, or a count of 0, gives 0; without that check the subtraction would return a huge
  // unsigned number.
  if (!preview || preview->persons == 0) return 0;
  return preview->persons - 1;
}

void new_game_setup_ui(App& app, ui::Ui& tree, std::size_t parent, float w, float h, float s, float top,
                       HelpTexts& help) {
  // Nothing is drawn unless the current screen is a menu.
  const auto* m = std::get_if<MenuState>(&app.screen);
  if (m == nullptr) return;
  const float pw = std::min(420 * s, w - 16);
  const float ph = std::min(390 * s, h - 16);
  const float x = std::max(w - 16 * s - pw, 8.0F);
  // Keeps the wanted top unless the panel would then reach past the bottom: with h = 600 and ph =
  // 390 a top of 250 becomes 202. The margin of 8 at the top takes precedence.
  const float y = std::max(8.0F, std::min(top, h - ph - 8));
  // The width at which two panels fit side by side. At s = 1 and w = 888 the main panel starts at
  // 452 and the second at 452 - 14 - 420 = 18.
  const bool wide = w >= 888 * s;
  auto panel_at = [&](float px) {
    // Every call adds a framed node to the tree, so it is called only for a panel that is about to
    // be filled.
    return SetupPanel{app, tree, framed(tree, parent, at(px, y, pw, ph)), pw, ph, s, help};
  };
  if (wide || m->setup_view == SetupView::Main) {
    SetupPanel main = panel_at(x);
    main_panel(main, *m);
  }
  if (m->setup_view == SetupView::Main) return;
  // On a narrow screen the view takes the main panel's place, which was skipped above; on a wide
  // one it stands to its left.
  SetupPanel view = panel_at(wide ? x - 14 * s - pw : x);
  if (m->setup_view == SetupView::Map) {
    map_view(view, *m);
  } else {
    options_view(view, *m);
  }
}

}  // namespace kelvo::game
