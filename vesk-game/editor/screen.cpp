/*
 * Builds the editor's whole screen as UI nodes: tile markers over the map, then the bottom panel
 * with its tools, centre area, radar and menu, then the status text and any open dialog. The sizes
 * are worked out first, in logical pixels, and passed to every step. Whether the current tool's
 * artwork is loaded picks a pictured or a plain panel, and that choice changes the heights, the
 * menu and where help and status appear. The steps share one builder, which gathers pairs of node
 * and help text and hands them to the session's main window nodes at the end. The other functions
 * supply brush shapes, territory colours and the territory picture.
 */
#include "vesk-game/editor/screen.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/map_tools.hpp"
#include "vesk-game/editor/modal.hpp"
#include "vesk-game/editor/side_panel.hpp"
#include "vesk-game/screen/mainwin.hpp"
#include "vesk-game/screen/status_line.hpp"
#include "vesk-render/camera.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/scenario/paint.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;
using ui::Rgba8;

constexpr Rgba8 CITY_MARK{255, 208, 64, 208};
constexpr Rgba8 REGION_MARK{96, 208, 255, 176};
constexpr Rgba8 LABEL_MARK{208, 208, 208, 144};
constexpr Rgba8 OUTLINE{255, 255, 255, 80};
constexpr Rgba8 BULLDOZE_OUTLINE{240, 144, 48, 112};
constexpr Rgba8 HOVER_MARK{255, 255, 255, 128};
constexpr Rgba8 FITS{96, 224, 96, 144};
constexpr Rgba8 DOES_NOT_FIT{240, 80, 64, 144};
constexpr Rgba8 STRIP{16, 32, 20, 224};
constexpr Rgba8 HELP_TEXT{238, 228, 200, 255};
constexpr Rgba8 RADAR_BOX{12, 15, 12, 216};
constexpr Rgba8 PLAIN_PANEL{12, 15, 12, 144};
constexpr Rgba8 STATUS_BOX{16, 32, 20, 232};
constexpr Rgba8 STATUS_OK{154, 224, 138, 255};
constexpr Rgba8 STATUS_REFUSED{240, 140, 122, 255};
constexpr Rgba8 WATER_PIXEL{24, 48, 80, 255};
// Upper limit on place markers per build; places past it in the list get no marker.
constexpr std::size_t PLACE_MARKERS = 900;
constexpr std::uint16_t FOOTPRINT_MASK = 0x3C3;
// The radar takes the game screen's overview action: a press recentres the
// view the same way.
constexpr std::uint32_t RADAR_ACTION = action_id(GameScreenAction::Overview);
// Each tool button's action is this id plus its index, so the tool actions must stay consecutive.
constexpr std::uint32_t TOOL_ACTION = action_id(EditorAction::FirstTool);
constexpr float TOOL_W = 112;
constexpr float MENU_W = 124;
// Logical window height that counts as scale 1, so a height of 930 gives 1.5.
constexpr float HEIGHT_PER_S = 620;
// From this radius on, only the brush's outer ring is outlined instead of every cell.
constexpr std::int32_t OUTLINE_FROM = 4;

struct ToolButton {
  std::string_view label;
  std::string_view help;
};
// The order must match the values of EditorTool, because a button is shown as selected when its
// index equals the current tool. A tenth entry would also need the divisor 9 in editor_metrics
// changed, or the last button would run past the panel.
constexpr std::array<ToolButton, 9> TOOL_BUTTONS{{
    {"Select", "Click a city, region or label to edit it."},
    {"Height", "Raise, lower and smooth the ground."},
    {"Paint", "Paint terrain, solid or mixed."},
    {"Fill", "Fill an area with terrain."},
    {"Trees", "Add and cut trees."},
    {"Territories", "Draw territories on the map."},
    {"Add", "Add buildings, industries, cities, rivers and roads."},
    {"Bulldoze", "Clear track, trees and buildings."},
    {"Overview", "See the territories on the radar."},
}};

struct MenuEntry {
  std::uint32_t id;
  std::uint32_t lng;  // 0: a program text
  std::string_view label;
  std::string_view help;
};
constexpr std::uint32_t UNDO_ID = action_id(EditorAction::Undo);
constexpr std::array<MenuEntry, 8> MENU_ENTRIES{{
    {UNDO_ID, 0, "Undo", "Undo the last change."},
    {action_id(EditorAction::MapOptions), 0, "Map Options...",
     "Name, goals, restrictions and economy of the scenario."},
    {action_id(EditorAction::Rules), 0, "Rules...", "Edit the scenario's events and victory rules."},
    {action_id(EditorAction::Save), 0, "Save", "Save the map."},
    {action_id(EditorAction::SaveAs), 0, "Save As...", "Save the map under a new name."},
    {action_id(EditorAction::Open), 0, "Open...", "Open another map."},
    {action_id(EditorAction::NewMap), 0, "New Map...", "Start a new, empty map."},
    {action_id(EditorAction::Quit), 1684, "Quit", "Leave the editor."},
}};

// Halves round away from zero, so 2.5 becomes 3.
float round_px(double v) {
  return static_cast<float>(core::trunc_sat(std::round(v)));
}

// Used for row pitches: rounding down keeps a full column of rows within the height it divides.
float floor_px(double v) {
  return static_cast<float>(core::trunc_sat(std::floor(v)));
}

// Kind 0 is a city and 1 a region; every other value is coloured as a label.
Rgba8 place_colour(std::uint8_t kind) {
  return kind == 0 ? CITY_MARK : kind == 1 ? REGION_MARK : LABEL_MARK;
}

// The menu entries kept: the artwork panel draws its own Undo.
std::vector<MenuEntry> collect_menu_entries(bool plain) {
  std::vector<MenuEntry> out;
  for (const MenuEntry& entry : MENU_ENTRIES)
    if (plain || entry.id != UNDO_ID) out.push_back(entry);
  return out;
}

// Holds what the build steps share for one pass. It keeps references to the app, session, editor
// state and node tree, so it must not outlive them.
struct ScreenBuilder {
  App& app;
  GameSession& game;
  EditorState& e;
  ui::Ui& tree;
  EditorMetrics m;
  // Must be the opposite of having pictures, and must agree with the flag the metrics were
  // computed with.
  bool plain = true;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pictures{};
  HelpList help{};
  // The label that shows help: set by bottom_panel in the plain layout and by side_panel in the
  // pictured one.
  std::optional<std::size_t> help_target{};
  // Parent node of the tools, menu, radar and side panel. It is only meaningful once bottom_panel
  // has run, so that step has to come before them.
  std::size_t panel = 0;

  std::string text(std::string_view literal) const { return app.lang.app_text(literal); }
  NodeLayout at(float x, float y, float w, float h, ui::Anchor anchor = ui::Anchor::TopLeft) const {
    return NodeLayout{.offset_x = x, .offset_y = y, .width = w, .height = h, .anchor = anchor};
  }
  void map_layer();
  void bottom_panel();
  void tool_buttons();
  void menu_buttons();
  // Counts back from the right edge past a margin, the menu, the radar and another margin. With a
  // width of 1280, scale 1, margin 8 and radar 150 this is 1280 - 8 - 124 - 150 - 8 = 990.
  float radar_left() const { return m.w - m.m - MENU_W * m.s - m.r - m.m; }
  void radar();
  void side_panel();
  void status();
};

void ScreenBuilder::map_layer() {
  const std::size_t layer =
      tree.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Plain, {}}}, at(0, 0, 0, 0, ui::Anchor::Stretch));
  if (!game.world.state) return;
  const formats::Map& map = game.world.state->map;
  const MarkerContext c{app, game, map, layer, m.p};
  // Place markers are left out while a dialog is open; the hover marks below do not depend on
  // that.
  if (!e.modal) {
    std::vector<sim::PlaceSummary> places = game.world.place_list();
    if (places.size() > PLACE_MARKERS) places.resize(PLACE_MARKERS);
    for (const sim::PlaceSummary& p : places)
      editor_tile_marker(c, tree, p.column, p.row, place_colour(p.kind), 0.3F);
  }
  if (!e.hover) return;
  const auto [hx, hy] = *e.hover;
  const Rgba8 outline = e.tool == EditorTool::Bulldoze ? BULLDOZE_OUTLINE : OUTLINE;
  // Offsets may reach past the map's edge here, since editor_tile_marker drops such cells.
  for (const auto& [i, j] : editor_outline_cells(editor_brush_shape(e)))
    editor_tile_marker(c, tree, hx + i, hy + j, outline, 0.1F);
  editor_tile_marker(c, tree, hx, hy, HOVER_MARK, 0);
  // The lower bound is tested before the subtraction, so the index into the palette cannot drop
  // below zero. Without the data tables there is no footprint to draw.
  if (e.tool != EditorTool::Add || e.palette_item < PALETTE_FIRST_BUILDING ||
      e.palette_item - PALETTE_FIRST_BUILDING >= e.palette.size() || !app.data_tables)
    return;
  const std::uint32_t type = e.palette[e.palette_item - PALETTE_FIRST_BUILDING].building_type;
  const Rgba8 colour = editor_building_fits(app, type, hx, hy) ? FITS : DOES_NOT_FIT;
  const formats::DataImage& image = app.data_tables->image;
  const sim::FootprintBounds bounds = sim::building_type_bounds(image, type);
  // Moves the footprint's origin by half its size so that it sits around the pointer. Cells are
  // then subtracted, not added: at width 4, column 0 lands at hx + 2 and column 3 at hx - 1.
  const std::int32_t cx = hx + (bounds.width >> 1);
  const std::int32_t cy = hy + (bounds.height >> 1);
  sim::footprint_each_cell(image, type, FOOTPRINT_MASK,
                           [&](std::int32_t row, std::int32_t column, std::uint16_t) {
                             editor_tile_marker(c, tree, cx - column, cy - row, colour, 0);
                             return true;
                           });
}

void ScreenBuilder::bottom_panel() {
  panel =
      tree.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Frame, {}}}, at(0, 0, 0, m.p, ui::Anchor::Bottom));
  // The pictured layout has no help strip here; its help label comes from build_editor_panel.
  if (!plain) return;
  const std::size_t strip = tree.child(panel, NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, STRIP}},
                                       at(m.m, 4, 0, m.t, ui::Anchor::Bottom));
  help_target = tree.child(
      strip, ui::Node::label({}, scaled_style(ui::TextClass::Heading, 0.9F * m.s), HELP_TEXT, ui::ALIGN_LEFT),
      at(8 * m.s, 0, 0, 0, ui::Anchor::Stretch));
}

void ScreenBuilder::tool_buttons() {
  const ui::TextStyle style = scaled_style(ui::TextClass::Small, 0.9F * m.s);
  for (std::size_t k = 0; k < TOOL_BUTTONS.size(); ++k) {
    const std::size_t n =
        tree.child(panel,
                   NodeKind{NodeKind::Toggle{.text = text(TOOL_BUTTONS[k].label),
                                             .style = style,
                                             .action = TOOL_ACTION + static_cast<std::uint32_t>(k),
                                             .selected = static_cast<std::size_t>(e.tool) == k}},
                   at(m.m, static_cast<float>(k) * m.tool_pitch + m.m, TOOL_W * m.s, m.tool_pitch - 2));
    help.emplace_back(n, text(TOOL_BUTTONS[k].help));
  }
}

void ScreenBuilder::menu_buttons() {
  const std::vector<MenuEntry> entries = collect_menu_entries(plain);
  // The plain menu has eight entries and the pictured one seven, so the pitch follows the count. A
  // usable height of 188 gives eight rows 23 apart.
  const float pitch = floor_px(m.a / static_cast<float>(entries.size()));
  const ui::TextStyle style = scaled_style(ui::TextClass::Small, 0.9F * m.s);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const MenuEntry& entry = entries[k];
    // A nonzero text number is looked up in the language table together with the label; the others
    // go through the program's own texts. Undo is greyed out while there is nothing to undo.
    const std::size_t n = tree.child(
        panel,
        NodeKind{NodeKind::Button{
            .text = entry.lng != 0 ? app.lang.text(entry.lng, entry.label) : text(entry.label),
            .style = style,
            .action = entry.id,
            .enabled = entry.id != UNDO_ID || !e.undo.empty()}},
        at(m.w - m.m - MENU_W * m.s, static_cast<float>(k) * pitch + m.m, MENU_W * m.s, pitch - 2));
    help.emplace_back(n, text(entry.help));
  }
}

void ScreenBuilder::radar() {
  if (!game.overview_radar) return;
  const RadarPicture& picture = *game.overview_radar;
  const std::size_t box = tree.child(panel, NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, RADAR_BOX}},
                                     at(radar_left(), m.m, m.r, m.r));
  // The Territories and Overview tools replace the usual radar image with a territory picture of
  // the same size, so the layout below serves both.
  ui::SharedPixels pixels;
  if ((e.tool == EditorTool::Territories || e.tool == EditorTool::Overview) && game.world.state)
    pixels = std::make_shared<const std::vector<std::uint8_t>>(
        editor_territory_picture(game.world.state->map, picture.width, picture.height));
  else
    pixels = radar_pixels(app, game);
  // Fits the longer side into the box less 4 pixels and keeps the proportions: a 300 by 200
  // picture in a box of 150 becomes 146 by about 97.
  const float f = (m.r - 4) / static_cast<float>(std::max(picture.width, picture.height));
  const std::size_t n = tree.child(
      box, NodeKind{NodeKind::Picture{std::move(pixels), picture.width, picture.height, RADAR_ACTION}},
      at(0, 0, static_cast<float>(picture.width) * f, static_cast<float>(picture.height) * f,
         ui::Anchor::Centre));
  help.emplace_back(n, app.lang.text(1772, "Radar area - click to recenter main view"));
}

void ScreenBuilder::side_panel() {
  const float x = TOOL_W * m.s + 2 * m.m;
  // Fills the gap between the tool column and the radar. The width never goes below 100, so in a
  // very narrow window the panel overlaps the radar instead of getting a negative size.
  const PanelRect rect{x, m.m, std::max(radar_left() - m.m - x, 100.0F), m.a};
  if (pictures) {
    help_target = build_editor_panel(app, tree, panel, pictures->first, pictures->second, rect, m.s, help);
    return;
  }
  const std::size_t box = tree.child(panel, NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, PLAIN_PANEL}},
                                     at(rect.x, rect.y, rect.w, rect.h));
  build_editor_plain_panel(app, tree, box, rect, m.s, help);
}

void ScreenBuilder::status() {
  if (!e.status) return;
  const Rgba8 colour = e.status_ok ? STATUS_OK : STATUS_REFUSED;
  // The plain layout puts the message at the right of its strip. The pictured one has no strip, so
  // the message gets its own box 4 pixels above the panel.
  if (plain) {
    tree.child(
        panel,
        ui::Node::label(*e.status, scaled_style(ui::TextClass::Body, 0.62F * m.s), colour, ui::ALIGN_RIGHT),
        at(8 * m.s + m.m, 4, 0.5F * m.w, m.t, ui::Anchor::BottomRight));
    return;
  }
  const float half = 0.5F * m.w;
  // std::min would return a NaN first argument unchanged, so that case is tested separately and
  // takes the fixed width.
  const float width = std::isnan(half) ? 640 * m.s : std::min(half, 640 * m.s);
  const std::size_t box = tree.root(NodeKind{NodeKind::Panel{ui::PanelStyle::Fill, STATUS_BOX}},
                                    at(0, m.p + 4, width, round_px(24 * m.s), ui::Anchor::Bottom));
  tree.child(
      box,
      ui::Node::label(*e.status, scaled_style(ui::TextClass::Heading, 0.9F * m.s), colour, ui::ALIGN_CENTRE),
      at(6 * m.s, 0, 0, 0, ui::Anchor::Stretch));
}

}  // namespace

// Takes the logical window size and derives each size from the ones before it, so the order
// matters. A plain window 930 high gives scale 1.5, panel height 345, margin 12, strip 33 and gap
// 4. That leaves 345 - 33 - 24 - 4 = 284 usable, a tool pitch of 31 and a radar of 225.
EditorMetrics editor_metrics(float w, float h, bool plain) {
  EditorMetrics m{.w = w, .h = h};
  m.s = std::clamp(h / HEIGHT_PER_S, 1.0F, 2.0F);
  const float share = 0.46F * h;
  const float cap = 230 * m.s;
  // The panel takes 46% of the height up to the cap, but at least 170, which takes over in windows
  // lower than about 370.
  m.p = round_px(std::max(std::isnan(share) ? cap : std::min(share, cap), 170.0F));
  m.m = round_px(8 * m.s);
  m.t = plain ? round_px(22 * m.s) : 0;
  m.g = plain ? 4 : 0;
  m.a = m.p - m.t - 2 * m.m - m.g;
  m.tool_pitch = floor_px(m.a / 9);
  m.r = std::isnan(m.a) ? 150 * m.s : std::min(m.a, 150 * m.s);
  return m;
}

// Gives the radius and whether the brush is square. Each tool reads the brush index through its
// own table, so the same index can mean different sizes. Radius 0 is the single tile under the
// pointer.
BrushShape editor_brush_shape(const EditorState& e) {
  switch (e.tool) {
    case EditorTool::Height:
      return {table_at(HEIGHT_RADII, e.brush), false};
    case EditorTool::Paint:
    case EditorTool::Territories:
      return {table_at(PAINT_SIZES, e.brush), true};
    case EditorTool::Trees:
    case EditorTool::Bulldoze:
      return {table_at(BRUSH_RADII, e.brush), false};
    case EditorTool::Add:
      if (e.palette_item == PALETTE_RESERVE) return {table_at(BRUSH_RADII, e.brush), true};
      return {0, false};
    case EditorTool::Select:
    case EditorTool::Fill:
    case EditorTool::Overview:
      return {0, false};
  }
  // Reached only if the tool holds a value outside the enum.
  return {0, false};
}

// Returns offsets from the pointer's tile, row by row. Large brushes keep only the cells on the
// edge of their bounding square, which limits the number of marker nodes: a square of radius 4
// gives 32 cells instead of 81.
std::vector<std::pair<std::int32_t, std::int32_t>> editor_outline_cells(BrushShape shape) {
  const std::int32_t r = shape.radius;
  std::vector<std::pair<std::int32_t, std::int32_t>> cells;
  for (std::int32_t j = -r; j <= r; ++j)
    for (std::int32_t i = -r; i <= r; ++i) {
      const bool border = r < OUTLINE_FROM || std::abs(i) == r || std::abs(j) == r;
      // The distance is cut to a whole number before comparing, which makes round brushes slightly
      // fuller. At radius 4, offset (4, 2) is 4.47 away and counts as 4, so it stays; (4, 3) is
      // exactly 5 and drops out.
      const bool inside = shape.square || core::trunc_sat(std::sqrt(static_cast<double>(i * i + j * j))) <= r;
      if (border && inside) cells.emplace_back(i, j);
    }
  return cells;
}

// Steps the hue by 47 degrees per territory, so neighbouring numbers look clearly different. As 47
// and 360 share no factor, no two of the 256 possible values get the same hue. Territory 1 is at
// 47 degrees and comes out as 216, 190, 97.
Rgba8 territory_colour(std::uint8_t territory) {
  const double h = static_cast<double>(territory * 47 % 360) / 60;
  constexpr double C = 0.4675;
  // The middle channel, rising and falling between 0 and C as the hue crosses each pair of
  // 60-degree sectors.
  const double x = C * (1 - std::abs(std::fmod(h, 2.0) - 1));
  std::array<double, 3> c{};
  // The hue stays below 360 degrees, so the sector is 0 to 5 and the default branch is sector 5.
  switch (core::trunc_sat(h)) {
    case 0:
      c = {C, x, 0};
      break;
    case 1:
      c = {x, C, 0};
      break;
    case 2:
      c = {0, C, x};
      break;
    case 3:
      c = {0, x, C};
      break;
    case 4:
      c = {x, 0, C};
      break;
    default:
      c = {C, 0, x};
      break;
  }
  // Adds the same base to every channel, so even a zero component gives 97 and no territory is
  // drawn near black.
  const auto channel = [](double v) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(core::trunc_sat((v + 0.3825) * 255), 0, 255));
  };
  return Rgba8{channel(c[0]), channel(c[1]), channel(c[2]), 255};
}

// Returns RGBA bytes, row by row from the top, four per pixel.
std::vector<std::uint8_t> editor_territory_picture(const formats::Map& map, std::uint32_t pw,
                                                   std::uint32_t ph) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pw) * ph * 4);
  // Also protects the sampling below, where a size of zero would make tiles - 1 wrap around. The
  // picture is then all zero bytes.
  if (map.width == 0 || map.height == 0) return out;
  // Picks the tile under the pixel's centre. With 100 tiles across 40 pixels, pixel 0 falls at
  // 1.25 and takes tile 1, and pixel 39 at 98.75 takes tile 98. The result is clamped to the last
  // tile.
  const auto sample = [](std::uint32_t p, std::uint32_t size, std::uint64_t tiles) {
    const std::int64_t t =
        core::trunc_sat((static_cast<double>(p) + 0.5) * static_cast<double>(tiles) / size);
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(t, 0)), tiles - 1);
  };
  std::size_t at = 0;
  for (std::uint32_t py = 0; py < ph; ++py) {
    const std::uint64_t ty = sample(py, ph, map.height);
    for (std::uint32_t px = 0; px < pw; ++px) {
      const std::uint64_t tx = sample(px, pw, map.width);
      // Water keeps this colour whatever its territory; only other terrain is coloured by
      // territory.
      Rgba8 c = WATER_PIXEL;
      if (sim::terrain_kind_at(map, static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)) !=
          WATER_TYPE)
        c = territory_colour(formats::get(map.tile(ty * map.width + tx), formats::tile_field::TERRITORY));
      out[at++] = c.r;
      out[at++] = c.g;
      out[at++] = c.b;
      out[at++] = c.a;
    }
  }
  return out;
}

// Adds a flat rectangle over one tile, half as high as it is wide. Inset is the share of the tile
// left free: 0 covers its full width, 0.3 leaves 70%.
void editor_tile_marker(const MarkerContext& c, ui::Ui& tree, std::int32_t x, std::int32_t y, Rgba8 colour,
                        float inset) {
  // The signs are checked before the casts, which would turn a negative coordinate into a huge
  // one.
  if (x < 0 || y < 0 || static_cast<std::uint64_t>(x) >= c.map.width ||
      static_cast<std::uint64_t>(y) >= c.map.height)
    return;
  const auto [sw, sh] = c.app.window_size;
  const float scale = static_cast<float>(c.app.ui_scale) / 100.0F;
  // The half-tile offset aims at the tile's centre, and the rectangle is then placed around that
  // point.
  const render::ScreenPoint p = render::tile_to_screen(
      c.game.camera, sw, sh, c.map, static_cast<float>(x) + 0.5F, static_cast<float>(y) + 0.5F);
  // The camera works in window pixels and the nodes in logical ones, hence the division. At a UI
  // scale of 150, a zoom of 96 becomes 64, and an inset of 0.3 makes the marker 44.8 by 22.4.
  const float z = c.game.camera.zoom / scale;
  const float w = z * (1 - inset);
  const float h = z * 0.5F * (1 - inset);
  const float left = p.x / scale - w / 2;
  const float top = p.y / scale - h / 2;
  // Keeps markers visible when zoomed far out.
  const float node_w = std::max(w, 2.0F);
  const float node_h = std::max(h, 1.0F);
  const float logical_w = static_cast<float>(sw) / scale;
  const float logical_h = static_cast<float>(sh) / scale;
  // Markers wholly off the left, right or top are skipped, and so is one whose lower edge would
  // reach into the bottom panel. One that merely crosses the other edges is kept.
  if (left > logical_w || left + node_w < 0 || top + node_h < 0 || top + node_h > logical_h - c.panel_height)
    return;
  tree.child(c.layer, NodeKind{NodeKind::Panel{ui::PanelStyle::FillThrough, colour}},
             NodeLayout{.offset_x = left,
                        .offset_y = top,
                        .width = node_w,
                        .height = node_h,
                        .anchor = ui::Anchor::TopLeft});
}

// Does nothing unless a game is open in the editor.
void build_editor_screen(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  EditorState& e = *g->editor;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pictures{};
  // Both the tool's own picture and the shared one must be loaded; if either is missing, the plain
  // layout is used.
  if (const auto index = editor_panel_picture_index(e.tool, e.sub_mode))
    if (app.artwork.tool_pictures[*index] && app.artwork.tool_misc_picture)
      pictures = std::pair{*app.artwork.tool_pictures[*index], *app.artwork.tool_misc_picture};
  const float scale = static_cast<float>(app.ui_scale) / 100.0F;
  const EditorMetrics m = editor_metrics(static_cast<float>(app.window_size.first) / scale,
                                         static_cast<float>(app.window_size.second) / scale, !pictures);
  ScreenBuilder b{app, *g, e, app.ui, m, !pictures, pictures};
  b.map_layer();
  b.bottom_panel();
  b.tool_buttons();
  b.menu_buttons();
  b.radar();
  b.side_panel();
  b.status();
  // Replaces the whole record, so no node index from an earlier build survives. This has to follow
  // all the steps above, since they are still adding help entries and setting the help label.
  g->main_nodes = MainWindowNodes{};
  g->main_nodes.help = std::move(b.help);
  g->main_nodes.help_label = b.help_target;
  build_editor_modal(app);
}

}  // namespace kelvo::game
