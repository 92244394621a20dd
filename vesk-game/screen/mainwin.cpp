/*
 * Lays out the in-game window as nodes in the App's tree. App::build_main_window picks the list
 * rows, build_main_window_with derives the measures from the logical window, and Builder adds the
 * bar, button rows and status line while collecting node handles and help texts. Those handles are
 * then moved into the session, where later updates find the labels left empty here. The measures
 * are pure functions of window size, row count and scroll, so list_row_of_shown can repeat them to
 * map a shown row back to its place in the table.
 */
#include "vesk-game/screen/mainwin.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/screen/build_ui.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/status_line.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;
using ui::Rgba8;

// Zero alpha: used for boxes that position their children without painting a background.
constexpr Rgba8 CLEAR{0, 0, 0, 0};
constexpr Rgba8 HELP_STRIP{16, 32, 20, 224};
constexpr Rgba8 BOX{12, 15, 12, 216};
constexpr Rgba8 TEXT{238, 228, 200, 255};
constexpr Rgba8 GOLD{230, 194, 106, 255};
constexpr Rgba8 DIM{180, 170, 142, 255};
constexpr Rgba8 TAB_ROW{22, 28, 22, 240};
constexpr Rgba8 TRACK{255, 255, 255, 24};
constexpr Rgba8 THUMB{138, 124, 85, 255};
constexpr Rgba8 STATUS{255, 224, 128, 255};
// Counts log entries, not lines; a wrapped entry takes several lines plus a blank one.
constexpr std::size_t MESSAGE_ENTRIES = 12;
using Action = GameScreenAction;
constexpr float LIST_VIEW_WIDTH = 72;

float round_f(float v) {
  return std::round(v);
}

// min(a, b), or the fallback when b is not a number.
float min_or(float a, float b, float fallback) {
  // Only b is tested; a NaN in a is passed on, so callers give a usable number there.
  return std::isnan(b) ? fallback : std::min(a, b);
}

struct ListTab {
  std::uint32_t lng;  // 0: a program text
  std::string_view english;
  std::uint32_t help_lng;
  std::string_view help;
};
// The order must follow ListKind: the index is compared with the session's list_kind and added to
// FirstListTab to form the tab's action.
constexpr std::array<ListTab, LIST_KIND_COUNT> LIST_TABS{{
    {0, "Stations", 1800, "Show stations in this list box."},
    {978, "Trains", 1801, "Show trains in this list box."},
    {1726, "Players", 1802, "Show players in this list box."},
    {0, "Companies", 1803, "Show companies in this list box."},
}};

struct CameraButton {
  std::string_view text;
  std::uint32_t key;
  std::string_view help;
  std::uint32_t lng;
};
// The order must follow TurnRight, TurnLeft, ZoomOut, ZoomIn, because camera_row adds the index to
// TurnRight. The second value is the key of the button's artwork.
constexpr std::array<CameraButton, 4> CAMERA_BUTTONS{{
    {"R+", 0, "Rotate the map clockwise", 1789},
    {"R-", 2, "Rotate the map counter clockwise", 1790},
    {"-", 4, "Zoom out (view a larger section of the map)", 1791},
    {"+", 6, "Zoom in (view a smaller section of the map)", 1792},
}};

// Builds into the App's tree and collects the handles and help texts.
struct Builder {
  // These are references, so the App, session, measures and rows must outlive the Builder. It is
  // created, used and dropped within build_main_window_with.
  App& app;
  GameSession& game;
  const MainMeasures& m;
  const ListBoxTable& rows;
  MainWindowNodes nodes{};

  ui::Ui& tree() { return app.ui; }
  std::string lng(std::uint32_t id, std::string_view english) const { return app.lang.text(id, english); }
  std::string program(std::string_view literal) const { return app.lang.app_text(literal); }

  void help(std::size_t node, std::string text) { nodes.help.emplace_back(node, std::move(text)); }

  // Without a parent the box becomes a new root of the tree; otherwise it is added as a child.
  std::size_t box(std::optional<std::size_t> parent, ui::PanelStyle style, Rgba8 colour,
                  const NodeLayout& at) {
    NodeKind kind{NodeKind::Panel{style, colour}};
    return parent ? tree().child(*parent, std::move(kind), at) : tree().root(std::move(kind), at);
  }
  std::size_t label(std::size_t parent, std::string text, ui::TextStyle style, Rgba8 colour,
                    const NodeLayout& at, std::uint8_t align = ui::ALIGN_LEFT) {
    return tree().child(parent, ui::Node::label(std::move(text), style, colour, align), at);
  }
  std::size_t icon_button(std::size_t parent, std::string text, std::uint32_t key, ui::TextStyle style,
                          std::uint32_t action, bool selected, const NodeLayout& at) {
    NodeKind::PictureButton b{
        .text = std::move(text), .style = style, .action = action, .highlighted = selected};
    // A key without artwork is no error: the pictures stay unset and the node still carries its
    // text.
    if (auto pair = app.artwork.buttons.find(key); pair != app.artwork.buttons.end()) {
      b.picture = pair->second.first;
      b.pressed_picture = pair->second.second;
    }
    return tree().child(parent, NodeKind{std::move(b)}, at);
  }
  // Turns an existing node into a row or column, so its children need only a width and height and
  // follow one another in the order they are added. Returns the same handle to let the call wrap
  // box().
  std::size_t stack(std::size_t root, std::uint8_t axis, float spacing) {
    ui::Node& n = tree().node(root);
    n.child_layout = ui::LAYOUT_STACK;
    n.axis = axis;
    n.spacing = spacing;
    return root;
  }

  void bar();
  void radar(std::size_t bar);
  void messages(std::size_t bar);
  void list_box(std::size_t panel);
  void list_tabs(std::size_t panel, const ListMeasures& l);
  void toolbar();
  void camera_row();
  void speed_row();
  void status_line();
};

// Places the radar at the left, the messages at the right and the panel in the gap between them.
// The panel's position uses the same gap formula as main_measures, so the two have to change
// together.
void Builder::bar() {
  const float s = m.scale;
  const std::size_t bar =
      box(std::nullopt, ui::PanelStyle::Frame, CLEAR, {.height = m.bar_h, .anchor = ui::Anchor::Bottom});
  const std::size_t strip =
      box(bar, ui::PanelStyle::Fill, HELP_STRIP,
          {.offset_x = m.pad, .offset_y = 4, .height = m.title_h, .anchor = ui::Anchor::Bottom});
  // Starts empty; the text is written later through the stored handle.
  nodes.help_label = label(strip, {}, scaled_style(ui::TextClass::Heading, 0.9F * s), TEXT,
                           {.offset_x = 8 * s, .offset_y = 0, .anchor = ui::Anchor::Stretch});
  radar(bar);
  messages(bar);
  // The gap left by both boxes and four pads, at least 120. For width 1280, pad 8 and boxes of 150
  // it is 948; a 760 wide panel then starts at 94 + 16 + 150 = 260, with 102 free on either side.
  const float v = std::max(m.width - 4 * m.pad - 2 * m.box_side, 120.0F);
  const std::size_t panel = box(bar, ui::PanelStyle::Fill, BOX,
                                {.offset_x = (v - m.panel_w) / 2 + 2 * m.pad + m.box_side,
                                 .offset_y = m.pad,
                                 .width = m.panel_w,
                                 .height = m.content_h - 4});
  // An active tool takes over the whole panel. The list, date and cash handles then stay empty,
  // because only list_box and list_tabs set them, so users of the handles must test them first.
  if (!game.tools.active()) {
    list_box(panel);
  } else {
    control_panel_page(app, panel, m, nodes.help);
  }
}

// The frame is drawn even when there is no radar picture, in which case nodes.radar stays empty.
void Builder::radar(std::size_t bar) {
  const std::size_t frame =
      box(bar, ui::PanelStyle::Fill, BOX,
          {.offset_x = m.pad, .offset_y = m.pad, .width = m.box_side, .height = m.box_side});
  if (!game.overview_radar) return;
  const RadarPicture& r = *game.overview_radar;
  // Fits the longer side into the box less 4 pixels and keeps the proportions: a 200 by 100
  // picture in a box of 154 gets k = 0.75 and is shown at 150 by 75.
  const float k = (m.box_side - 4) / static_cast<float>(std::max(r.width, r.height));
  nodes.radar = tree().child(
      frame,
      NodeKind{NodeKind::Picture{radar_pixels(app, game), r.width, r.height, action_id(Action::Overview)}},
      {.width = static_cast<float>(r.width) * k,
       .height = static_cast<float>(r.height) * k,
       .anchor = ui::Anchor::Centre});
  help(*nodes.radar, lng(1772, "Radar area - click to recenter main view"));
}

void Builder::messages(std::size_t bar) {
  const float s = m.scale;
  const std::size_t frame = box(bar, ui::PanelStyle::Fill, BOX,
                                {.offset_x = m.width - m.pad - m.box_side,
                                 .offset_y = m.pad,
                                 .width = m.box_side,
                                 .height = m.box_side});
  const float line = round_f(0.62F * s * ui::text_style(ui::TextClass::Body).size);
  const double per_line = std::floor((m.box_side - 14 * s) / (0.55F * line));
  const std::size_t n = per_line >= 10 ? static_cast<std::size_t>(per_line) : 10;
  label(frame, program("Messages"), scaled_style(ui::TextClass::Heading, 0.9F * s), GOLD,
        {.offset_x = 8 * s, .offset_y = 4 * s, .width = m.box_side - 16 * s, .height = 20 * s});
  ui::TextStyle text = ui::text_style(ui::TextClass::Body);
  text.size = line;
  // The height leaves out the heading above and 32 scaled pixels below, where the Briefing button
  // takes 24 at an offset of 4, so text and button do not overlap.
  tree().child(frame,
               NodeKind{NodeKind::TextView{.lines = message_lines(game, n),
                                           .style = text,
                                           .line_height = round_f(1.25F * line),
                                           .colour = TEXT}},
               {.offset_x = 8 * s,
                .offset_y = 26 * s,
                .width = m.box_side - 16 * s,
                .height = m.box_side - 26 * s - round_f(24 * s) - 8 * s});
  const std::size_t briefing =
      tree().child(frame,
                   NodeKind{NodeKind::Button{.text = lng(2642, "Briefing"),
                                             .style = scaled_style(ui::TextClass::Small, s),
                                             .action = action_id(Action::Briefing),
                                             .enabled = true}},
                   {.offset_x = 0,
                    .offset_y = 4 * s,
                    .width = m.box_side - 16 * s,
                    .height = round_f(24 * s),
                    .anchor = ui::Anchor::Bottom});
  help(briefing, lng(2643, "View the scenario briefing dialog."));
}

void Builder::list_box(std::size_t panel) {
  const float s = m.scale;
  // Counts the full table, not the copied part, because the scroll limit and scrollbar depend on
  // the total.
  const std::uint64_t n = rows.rows.size();
  const ListMeasures l = list_measures(m, n, game.list_first_row);
  // Only the rows in view are copied into the tree, so a long list costs
  // no more to build than a short one.
  ListBoxTable table{.columns = rows.columns, .rows = {}, .ids = {}};
  for (std::uint64_t i = l.first; i < n && i - l.first < l.visible; ++i) table.rows.push_back(rows.rows[i]);
  // Allows about 80 scaled pixels per column: a 760 wide panel at scale 1 keeps 9 columns.
  // cut_columns never goes below two, however narrow the panel.
  cut_columns(table, static_cast<std::size_t>(std::max(std::floor(m.panel_w / (80 * s)), 0.0F)));
  const float r = l.row_h;
  // An empty list gets a notice but no early return, so the column header and the tabs below are
  // still built.
  if (n == 0) {
    ui::TextStyle style = ui::text_style(ui::TextClass::Heading);
    style.size = 1.1F * l.font;
    label(panel, program("Nothing to show."), style, DIM,
          {.offset_x = 12 * s, .offset_y = 10 + r, .width = m.panel_w - 24 * s, .height = r});
  }
  // The session stores the absolute row while the List node needs one relative to the first shown:
  // row 12 with first 10 becomes 2. Testing the lower bound first keeps the unsigned subtraction
  // from wrapping. A selection scrolled out of view is left unset but stays in the session.
  std::optional<std::uint64_t> selected;
  if (game.list_selected && *game.list_selected >= l.first && *game.list_selected - l.first < l.shown)
    selected = *game.list_selected - l.first;
  ui::TextStyle style = ui::text_style(ui::TextClass::Heading);
  style.size = l.font;
  // The List gets blank strings, one per shown row, for selection and picking; the visible cell
  // text comes from ui_table below. Both use the row height r, which keeps highlight and text
  // aligned.
  nodes.list = tree().child(
      panel,
      NodeKind{NodeKind::List{.selected = selected,
                              .rows = std::vector<std::string>(l.shown),
                              .style = style,
                              .row_height = r,
                              .action = action_id(Action::List)}},
      {.offset_x = 0, .offset_y = r + 3, .width = m.panel_w, .height = r * static_cast<float>(l.shown) + 2});
  const bool scrollbar = n > l.visible;
  // Moves the columns and rows out, so table must not be read after this.
  ui::UiTable cells{.columns = std::move(table.columns), .rows = std::move(table.rows), .row_marks = {}};
  // With a scrollbar the table gives up 8 pixels on the right, enough for the 6 pixel track and a
  // small gap.
  ui::ui_table(tree(), panel, cells, 0, 2, m.panel_w - (scrollbar ? 8.0F : 0.0F), r, l.font, 0, l.visible,
               false);
  if (scrollbar) {
    const float track_h = l.area_h - 4 - r;
    box(panel, ui::PanelStyle::Fill, TRACK,
        {.offset_x = m.panel_w - 6, .offset_y = 4 + r, .width = 6, .height = track_h});
    // The thumb's share of the track equals the visible share of the rows, with a minimum of 12
    // pixels so it stays noticeable. For a track of 100, 5 visible rows and 20 in total it is 25
    // high.
    const float thumb = std::max(track_h * static_cast<float>(l.visible) / static_cast<float>(n), 12.0F);
    // The number of scroll positions past the first. In the same example it is 15, so first = 15
    // puts the thumb at (100 - 25) * 15 / 15 = 75 and its lower end meets the end of the track.
    const float span = static_cast<float>(std::max<std::uint64_t>(n - l.visible, 1));
    box(panel, ui::PanelStyle::Fill, THUMB,
        {.offset_x = m.panel_w - 6,
         .offset_y = 4 + r + (track_h - thumb) * static_cast<float>(l.first) / span,
         .width = 6,
         .height = thumb});
  }
  list_tabs(panel, l);
}

// Fills the strip under the list from left to right: date, cash, four tabs and the list-screen
// button. The date and cash labels start empty and are written through their handles.
void Builder::list_tabs(std::size_t panel, const ListMeasures& l) {
  const float s = m.scale;
  const float g = l.area_h;
  const float rr = l.tab_h;
  box(panel, ui::PanelStyle::Fill, TAB_ROW, {.offset_x = 0, .offset_y = g, .width = m.panel_w, .height = rr});
  // The labels shrink with a narrow panel: 150 scaled pixels, or 30 percent of the panel if that
  // is less.
  const float a1 = min_or(150 * s, 0.3F * m.panel_w, 150 * s);
  const float a2 = min_or(120 * s, 0.24F * m.panel_w, 120 * s);
  const ui::TextStyle style = scaled_style(ui::TextClass::Small, s);
  nodes.date_label =
      label(panel, {}, style, TEXT, {.offset_x = 6 * s, .offset_y = g, .width = a1, .height = rr});
  nodes.cash_label =
      label(panel, {}, style, GOLD, {.offset_x = 6 * s + a1, .offset_y = g, .width = a2, .height = rr});
  const float x0 = 6 * s + a1 + a2 + 4 * s;
  // The list-screen button names the page it opens, as the page's own tab does.
  const float button = round_f(LIST_VIEW_WIDTH * s);
  // The tabs share what the labels and button leave, at least 80 in total. A 760 wide panel at
  // scale 1 has x0 = 280 and button = 72, so each tab gets 402 / 4 = 100.5. The divisor must match
  // LIST_KIND_COUNT.
  const float tab_w = std::max(m.panel_w - x0 - button - 6 * s, 80.0F) / 4;
  for (std::uint64_t i = 0; i < LIST_KIND_COUNT; ++i) {
    const ListTab& t = LIST_TABS[i];
    const std::size_t tab = tree().child(
        panel,
        NodeKind{NodeKind::Toggle{.text = t.lng == 0 ? program(t.english) : lng(t.lng, t.english),
                                  .style = scaled_style(ui::TextClass::Small, 0.92F * s),
                                  .action = action_id(Action::FirstListTab, static_cast<std::uint32_t>(i)),
                                  .selected = game.list_kind == i,
                                  .enabled = true}},
        {.offset_x = x0 + static_cast<float>(i) * tab_w,
         .offset_y = g + 2,
         .width = tab_w - 2,
         .height = rr - 4});
    help(tab, lng(t.help_lng, t.help));
  }
  // Players and Companies have no list page of their own here; both name the button Market.
  const std::string page = game.list_kind == 0   ? program("Stations")
                           : game.list_kind == 1 ? lng(978, "Trains")
                                                 : program("Market");
  const std::size_t view = tree().child(
      panel,
      NodeKind{NodeKind::Button{.text = page,
                                .style = scaled_style(ui::TextClass::Small, 0.92F * s),
                                .action = action_id(Action::ListView)}},
      {.offset_x = m.panel_w - button - 4 * s, .offset_y = g + 2, .width = button, .height = rr - 4});
  help(view, lng(1799, "Go to the list screen"));
}

// Splits the height above the bar into eight equal slots and centres the button size on them: the
// stack's spacing is the slot less the button, so the column fills the slots exactly.
void Builder::toolbar() {
  const float s = m.scale;
  const float z = (m.height - m.bar_h - 16) / 8;
  // The inner max keeps the upper limit from falling below 20, which std::clamp requires. At scale
  // 1 with height 620 and a bar of 180, z is 53 and b is 34, giving a width of 50 and a spacing of
  // 19.
  const float b = round_f(std::clamp(z - 4, 20.0F, std::max(34 * s, 20.0F)));
  const float bw = round_f(50 * b / 34);
  const std::size_t root = stack(box(std::nullopt, ui::PanelStyle::Plain, CLEAR,
                                     {.offset_x = 6 * s, .offset_y = 8 * s, .width = bw, .height = 8 * z}),
                                 ui::AXIS_COLUMN, z - b);
  // The index serves as table position, ToolbarSlot and action offset at once, so the three orders
  // have to agree.
  for (std::size_t i = 0; i < TOOLBAR_ENTRY_COUNT; ++i) {
    const ToolbarEntry& e = toolbar_entries[i];
    const std::optional<BuildTool> tool = toolbar_tool(static_cast<ToolbarSlot>(i));
    const bool selected = tool == game.tools.current;
    const std::size_t node = icon_button(root, std::string(e.short_name), e.picture_key,
                                         scaled_style(ui::TextClass::Small, 0.9F * s),
                                         action_id(Action::FirstToolbarEntry, static_cast<std::uint32_t>(i)),
                                         selected, {.width = bw, .height = b});
    help(node, lng(e.text_id, e.title));
  }
}

void Builder::camera_row() {
  const float s = m.scale;
  // Buttons are at most 17 percent of the radar box's side: a side of 150 at scale 1 gives 25.5
  // rather than 34, and a width of 37.5 rounded to 38.
  const float c = min_or(round_f(34 * s), 0.17F * m.box_side, round_f(34 * s));
  const float cw = round_f(50 * c / 34);
  // The width holds four buttons and the three gaps of 4 scaled pixels between them.
  const std::size_t root = stack(box(std::nullopt, ui::PanelStyle::Plain, CLEAR,
                                     {.offset_x = m.pad,
                                      .offset_y = m.bar_h + 4,
                                      .width = 12 * s + 4 * cw,
                                      .height = c,
                                      .anchor = ui::Anchor::BottomRight}),
                                 ui::AXIS_ROW, 4 * s);
  for (std::size_t i = 0; i < CAMERA_BUTTONS.size(); ++i) {
    const CameraButton& cb = CAMERA_BUTTONS[i];
    const std::size_t node = icon_button(
        root, std::string(cb.text), cb.key, scaled_style(ui::TextClass::Small, s),
        action_id(Action::TurnRight, static_cast<std::uint32_t>(i)), false, {.width = cw, .height = c});
    help(node, lng(cb.lng, cb.help));
  }
}

// The order of the calls is the order on screen: slower, pause, faster, then the speed text. At
// scale 1 they need 30 + 42 + 30 + 120 plus three gaps of 4, or 234 of the row's 250 pixels.
void Builder::speed_row() {
  const float s = m.scale;
  const float e = round_f(30 * s);
  const std::size_t root = stack(box(std::nullopt, ui::PanelStyle::Plain, CLEAR,
                                     {.offset_x = m.pad,
                                      .offset_y = m.pad,
                                      .width = 250 * s,
                                      .height = 30 * s,
                                      .anchor = ui::Anchor::TopRight}),
                                 ui::AXIS_ROW, 4 * s);
  auto button = [&](std::string text, ui::TextClass cls, Action action, float w) {
    return tree().child(
        root,
        NodeKind{NodeKind::Button{
            .text = std::move(text), .style = scaled_style(cls, 0.8F * s), .action = action_id(action)}},
        {.width = w, .height = e});
  };
  button("-", ui::TextClass::Large, Action::Slower, e);
  nodes.pause_button = button("II", ui::TextClass::Label, Action::Pause, 1.4F * e);
  button("+", ui::TextClass::Large, Action::Faster, e);
  ui::TextStyle style = scaled_style(ui::TextClass::Heading, s);
  style.shadow = true;
  nodes.speed_label = label(root, {}, style, TEXT, {.width = 120 * s, .height = e});
}

// The label sits just above the bar. It is created hidden and empty, so nothing shows until it is
// changed through nodes.status_label.
void Builder::status_line() {
  const std::size_t root = box(std::nullopt, ui::PanelStyle::Plain, CLEAR, {.anchor = ui::Anchor::Stretch});
  ui::TextStyle style = ui::text_style(ui::TextClass::Label);
  style.shadow = true;
  nodes.status_label = label(root, {}, style, STATUS,
                             {.offset_x = m.pad + 4,
                              .offset_y = m.bar_h + 8,
                              .width = 0,
                              .height = 28,
                              .anchor = ui::Anchor::BottomLeft});
  tree().node(*nodes.status_label).visible = false;
}

}  // namespace

// Rounds to a whole size: 16 at a factor of 0.9 is 14.4 and becomes 14.
ui::TextStyle scaled_style(ui::TextClass cls, float factor) {
  ui::TextStyle style = ui::text_style(cls);
  style.size = std::round(style.size * factor);
  return style;
}

MainMeasures main_measures(float w, float h) {
  MainMeasures m{.width = w, .height = h};
  // Height 620 or less gives 1, 930 gives 1.5 and 1240 or more gives 2. std::clamp passes NaN
  // through, so the next line replaces it before other measures use the scale.
  m.scale = std::clamp(h / 620.0F, 1.0F, 2.0F);
  if (std::isnan(m.scale)) m.scale = 1;
  m.title_h = round_f(22 * m.scale);
  m.bar_h = static_cast<float>(panel_height(h));
  m.pad = round_f(8 * m.scale);
  m.content_h = m.bar_h - m.title_h - 2 * m.pad;
  float a = m.content_h;
  // Shrinks the square boxes when the centre would get less than 300 pixels. For w = 800, pad 8
  // and content_h 240 the gap would be 288, so a becomes 250 - 16 = 234 and the panel gets exactly
  // 300. In very narrow windows the minimum side of 60 wins and the panel falls below 300.
  if (w - 2 * (2 * m.pad + m.content_h) < 300) a = std::max((w - 300) / 2 - 2 * m.pad, 60.0F);
  m.box_side = min_or(a, m.content_h - 4, a);
  const float v = std::max(w - 4 * m.pad - 2 * m.box_side, 120.0F);
  m.panel_w = std::min(760 * m.scale, v);
  return m;
}

// Limits the scroll so the last page stays full: 20 rows with 5 visible and a scroll of 30 give
// first = 15 and shown = 5, while 3 rows give first = 0 and shown = 3. The stored scroll is not
// changed, so callers must use first rather than their own value.
ListMeasures list_measures(const MainMeasures& m, std::uint64_t rows, std::uint64_t scroll) {
  ListMeasures l;
  l.tab_h = round_f(28 * m.scale);
  l.area_h = m.content_h - 4 - l.tab_h;
  l.row_h = round_f(19 * m.scale);
  l.font = std::max(0.62F * l.row_h, 10.0F);
  l.visible = list_box_visible(m.height);
  // The comparison avoids an unsigned wrap when there are fewer rows than fit.
  const std::uint64_t last_first = rows > l.visible ? rows - l.visible : 0;
  l.first = std::min(scroll, last_first);
  l.shown = std::min(rows - l.first, l.visible);
  return l;
}

// Rows already shorter than the limit are left as they are, not padded.
void cut_columns(ListBoxTable& table, std::size_t columns) {
  const std::size_t keep = std::max<std::size_t>(columns, 2);
  if (table.columns.size() > keep) table.columns.resize(keep);
  for (auto& row : table.rows)
    if (row.size() > keep) row.resize(keep);
}

// Reads from the front of message_log, so it relies on the newest entry being there. Date and text
// are wrapped as one string, and a blank line follows each entry, the last included.
std::vector<std::string> message_lines(const GameSession& game, std::size_t width) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < std::min(game.message_log.size(), MESSAGE_ENTRIES); ++i) {
    const MessageLogEntry& e = game.message_log[i];
    std::vector<std::string> wrapped = split_text_lines(e.date + ": " + e.text, width);
    lines.insert(lines.end(), std::make_move_iterator(wrapped.begin()),
                 std::make_move_iterator(wrapped.end()));
    lines.emplace_back();
  }
  return lines;
}

// Without a page context the table is empty, which the list box shows as "Nothing to show."
ListBoxTable list_box_rows(const App& app, std::uint64_t kind) {
  const std::optional<PageContext> c = page_context(app);
  if (!c) return {};
  InfoTable t = kind == 0   ? stations_list(*c)
                : kind == 1 ? trains_list(*c)
                : kind == 2 ? players_table(*c)
                            : company_table(*c);
  return ListBoxTable{.columns = std::move(t.table.columns),
                      .rows = std::move(t.table.rows),
                      .ids = std::move(t.table.row_marks)};
}

// Rebuilds the table just for its row count, since the scroll must be limited exactly as it was
// when the box was drawn. With first = 10, shown row 2 becomes 12. A sum that would overflow
// becomes UINT64_MAX; the result is not checked against the row count.
std::uint64_t list_row_of_shown(const App& app, const GameSession& game, std::uint64_t shown_row) {
  const auto [w, h] = logical_window(app);
  const MainMeasures m = main_measures(w, h);
  const ListMeasures l =
      list_measures(m, list_box_rows(app, game.list_kind).rows.size(), game.list_first_row);
  return shown_row > UINT64_MAX - l.first ? UINT64_MAX : shown_row + l.first;
}

void build_main_window_with(App& app, const ListBoxTable& rows) {
  GameSession* g = app.game();
  if (g == nullptr || g->editor) return;
  const auto [w, h] = logical_window(app);
  const MainMeasures m = main_measures(w, h);
  Builder b{app, *g, m, rows};
  b.bar();
  b.toolbar();
  b.camera_row();
  b.speed_row();
  b.status_line();
  // Replaces the previous handles as a whole, so none from an earlier build survives for a part
  // that was not built this time.
  g->main_nodes = std::move(b.nodes);
}

// Returns true once an id is handled, whatever the outcome of the save or command. Faster and
// Slower send a step of 1 and -1 to the world.
bool game_screen_click(App& app, GameSession& game, std::uint32_t id) {
  const GameScreenAction a{id};
  if (action_offset(id, GameScreenAction::Pause, GameScreenAction::Slower)) {
    game.world.command(a == GameScreenAction::Pause
                           ? sim::WorldCommand::toggle_pause()
                           : sim::WorldCommand::set_speed(true, a == GameScreenAction::Faster ? 1 : -1));
  } else if (a == GameScreenAction::QuickSave) {
    app.report_save(app.save_game("quicksave", SaveKind::quick), true);
  } else if (a == GameScreenAction::MainMenu) {
    app.to_main_menu();
  } else {
    return false;
  }
  return true;
}

// The list is fetched only when bar() will show it; with an active tool an empty table saves that
// work, so both tests must stay the same. The temporary table lives until the call returns, which
// covers the Builder's reference to it.
void App::build_main_window() {
  GameSession* g = game();
  if (g == nullptr || g->editor) return;
  build_main_window_with(*this, !g->tools.active() ? list_box_rows(*this, g->list_kind) : ListBoxTable{});
}

}  // namespace kelvo::game
