/*
 * Builds the UI nodes for the editor's current tool from the EditorState, either at fixed design
 * coordinates scaled over two pictures or in rows measured from the room given. Both builders
 * fetch the state through editor_or_stop, so a session with an active editor must exist first, and
 * they only read it. A control carries an action id made of a base plus an index, and its selected
 * flag is worked out from the state on each build. Hover texts go into the caller's HelpList as
 * pairs of node index and text.
 */
#include "vesk-game/editor/side_panel.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/map_tools.hpp"
#include "vesk-game/screen/mainwin.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/scenario/paint.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;
using ui::Rgba8;

constexpr Rgba8 DARK{32, 24, 16, 255};
constexpr Rgba8 LIGHT{238, 228, 200, 255};
constexpr Rgba8 DIM{180, 170, 142, 255};
constexpr Rgba8 GOLD{230, 194, 106, 255};
constexpr Rgba8 BLACK{0, 0, 0, 255};
// The artwork panel is laid out in a fixed space of 458 x 216 units, which PanelContext::at scales
// to pixels. The tool picture fills the top 166 units and the shared picture the remaining 50, so
// coordinates with y from 166 on lie over the shared picture.
constexpr float DESIGN_W = 458;
constexpr float DESIGN_H = 216;
constexpr float PICTURE_H = 166;
// The First... ids are bases: a control's id is the base plus its zero-based index, so brush
// button "3" sends BRUSH_ID + 2. Reordering a table below therefore changes what its buttons send.
constexpr std::uint32_t SUB_MODE_ID = action_id(EditorAction::FirstSubMode);
constexpr std::uint32_t BRUSH_ID = action_id(EditorAction::FirstBrush);
constexpr std::uint32_t ARCHITECTURE_ID = action_id(EditorAction::FirstArchitecture);
constexpr std::uint32_t FILL_MATCH_ID = action_id(EditorAction::FirstFillMatch);
// Shared by the terrain slots of Paint and Fill, the mixes of Paint and the tree buttons. The id
// alone doesn't tell which was meant; that depends on the tool and sub-mode in the state.
constexpr std::uint32_t SLOT_ID = action_id(EditorAction::FirstSlot);
constexpr std::uint32_t UNDO_ID = action_id(EditorAction::Undo);
constexpr std::uint32_t PALETTE_LIST_ID = action_id(EditorAction::PaletteList);
constexpr std::uint32_t TERRITORY_LIST_ID = action_id(EditorAction::TerritoryList);
constexpr std::uint32_t NEW_TERRITORY_ID = action_id(EditorAction::NewTerritory);
constexpr std::uint32_t EDIT_TERRITORY_ID = action_id(EditorAction::EditTerritory);
constexpr std::uint32_t PAGE_UP_ID = action_id(EditorAction::PageUp);
constexpr std::uint32_t PAGE_DOWN_ID = action_id(EditorAction::PageDown);
// A slot is a button position, not a terrain type: SLOT_TERRAIN_TYPES translates one to the other.
// With 16 slots for 19 types, some types have no button.
constexpr std::size_t SLOTS = 16;
constexpr std::size_t TREE_BUTTONS = 8;
constexpr std::uint64_t BRUSH_SIZES = 5;

// Indexed by terrain type, not by slot. terrain_swatch_colour also reads entries from 1 upwards as
// the ingredients of a mix, so the order matters to both uses.
constexpr std::array<std::array<std::uint8_t, 3>, TERRAIN_TYPES> TERRAIN_COLOURS{{
    {216, 198, 144}, {200, 160, 96},  {154, 132, 104}, {122, 90, 58},   {154, 154, 74},
    {74, 138, 58},   {47, 122, 48},   {72, 106, 80},   {238, 238, 242}, {96, 96, 96},
    {96, 96, 96},    {96, 96, 96},    {119, 112, 102}, {138, 106, 74},  {106, 106, 106},
    {90, 122, 90},   {154, 138, 122}, {74, 90, 58},    {26, 58, 106},
}};
constexpr std::array<std::array<std::uint8_t, 3>, TREE_BUTTONS> TREE_COLOURS{{
    {66, 110, 32},
    {51, 96, 34},
    {51, 107, 24},
    {24, 99, 19},
    {15, 91, 16},
    {24, 83, 26},
    {79, 149, 80},
    {32, 78, 32},
}};

// Indexed by the numeric value of EditorTool, so the order must follow that enum.
constexpr std::array<std::string_view, 9> GROUP_NAMES{"Select",      "Height", "Paint",    "Fill",    "Trees",
                                                      "Territories", "Add",    "Bulldoze", "Overview"};

// Only the first `count` texts are real choices; the array is padded with blanks up to three. A
// text's index is its sub-mode number.
struct SubModes {
  EditorTool tool;
  std::array<std::string_view, 3> texts;
  std::size_t count;
};
// The Height entry must stay first, because build_editor_panel reads its three texts as
// SUB_MODES[0]. sub_modes_of searches by tool and doesn't depend on the order.
constexpr std::array<SubModes, 4> SUB_MODES{{
    {EditorTool::Height, {"Raise / lower (drag)", "Smooth (Shift: flatten)", "Lower to level 0"}, 3},
    {EditorTool::Paint, {"Solid", "Mixed", ""}, 2},
    {EditorTool::Fill, {"Adjacent", "All", ""}, 2},
    {EditorTool::Trees, {"Add trees", "Cut trees", ""}, 2},
}};

// The artwork panel labels a mode with its symbol and the plain panel with its word; both use the
// same help. The mode's index in FILL_MODES is what is added to FILL_MATCH_ID, while the selected
// one is found by comparing `match`.
struct FillMode {
  std::string_view symbol;
  std::string_view word;
  sim::FillMatch match;
  std::string_view help;
};
constexpr std::array<FillMode, 3> FILL_MODES{{
    {"=", "Match", sim::FillMatch::Match, "Fill tiles of the same terrain as the one clicked."},
    {">=", "Above", sim::FillMatch::Above, "Fill tiles at least as high as the one clicked."},
    {"<=", "Below", sim::FillMatch::Below, "Fill tiles at most as high as the one clicked."},
}};

constexpr std::string_view BRUSH_HELP = "The size of the brush.";
constexpr std::string_view PLACE_HINT = "Click the map to put a new place; its dialog opens next.";
constexpr std::string_view RIVER_HINT = "Click the map to lay a river tile.";
constexpr std::string_view ROAD_HINT = "Click the map to lay a road tile.";
constexpr std::string_view TERRITORY_HINT = "Choose a territory, then paint its tiles on the map.";
constexpr std::string_view BULLDOZE_HINT =
    "Click to bulldoze the shaded area: track, trees, houses and industries. Stations cannot be bulldozed.";
constexpr std::string_view OVERVIEW_HINT = "The radar shows each territory in its own colour.";

Rgba8 rgb(const std::array<std::uint8_t, 3>& c) {
  return Rgba8{c[0], c[1], c[2], 255};
}

// Rounds halves away from zero, so a row height of 18 * 1.25 = 22.5 becomes 23 whole pixels.
float round_px(double v) {
  return static_cast<float>(core::trunc_sat(std::round(v)));
}

// How many whole items fit. Negative results become 0 before the cast, since a panel narrower than
// its margins gives a negative quotient and the unsigned value would otherwise be huge.
std::uint64_t floor_count(double v) {
  const std::int64_t n = core::trunc_sat(std::floor(v));
  return n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

// The row a list shows selected and its first row.
std::pair<std::uint64_t, std::uint64_t> list_rows(std::uint64_t rows, std::uint64_t requested,
                                                  std::uint64_t above) {
  // The zero test comes before the subtraction because rows - 1 would wrap on an empty list. With
  // 10 rows, 25 requested and 3 above, the result is row 9 selected and row 6 first; with 2
  // requested it is row 2 and row 0.
  const std::uint64_t selected = std::min(rows == 0 ? 0 : rows - 1, requested);
  return {selected, selected > above ? selected - above : 0};
}

// Stops the program instead of returning null, so callers can use the result unchecked. The
// reference points into the session and is good only while that session keeps its editor.
const EditorState& editor_or_stop(const App& app) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->editor) core::fatal("internal error: the editor is not active");
  return *g->editor;
}

// Null means the tool has no choice of sub-modes, and the plain panel then leaves out the toggles.
// The pointer is into a constant table, so it doesn't expire.
const SubModes* sub_modes_of(EditorTool tool) {
  for (const SubModes& m : SUB_MODES)
    if (m.tool == tool) return &m;
  return nullptr;
}

// Add is left out although its reserve entry uses a brush: that row depends on the selected
// palette entry, so the Add case draws it itself.
bool has_brush_row(EditorTool tool) {
  return tool == EditorTool::Height || tool == EditorTool::Paint || tool == EditorTool::Trees ||
         tool == EditorTool::Territories || tool == EditorTool::Bulldoze;
}

// Buttons count from 1 while indices count from 0, so mix 0 reads "Mix 1". A terrain slot past the
// last takes the last slot's name.
std::string slot_label(const App& app, bool mixes, std::uint64_t n) {
  if (mixes) return replace_placeholder(app.lang.app_text("Mix %1"), "%1", std::to_string(n + 1));
  return terrain_slot_name(app, SLOT_TERRAIN_TYPES[std::min<std::uint64_t>(n, SLOTS - 1)]);
}

// Relies on the palette's order: entries up to PALETTE_LABEL are places, then the single entries
// are tested by number, and whatever is left counts as a building. The artwork panel asks for
// hints only when the entry is neither a building nor the reserve entry; the plain panel asks for
// every entry.
std::string add_hint(const App& app, std::uint64_t entry) {
  if (entry <= PALETTE_LABEL) return app.lang.app_text(PLACE_HINT);
  if (entry == PALETTE_RIVER) return app.lang.app_text(RIVER_HINT);
  if (entry == PALETTE_RESERVE)
    return app.lang.app_text("Click the map to toggle reserved cells (use the brush size).");
  if (entry == PALETTE_ROAD) return app.lang.app_text(ROAD_HINT);
  return app.lang.app_text("Click the map to place the building. Green marks where it fits.");
}

// `requested` may lie past the end, as the state can hold a row number from a longer list; it is
// clamped here. `above` is how many rows stay visible over the selected one.
NodeKind list_node(std::vector<std::string> rows, std::uint64_t requested, std::uint64_t above,
                   ui::TextStyle style, float row_height, std::uint32_t action) {
  // The size must be read before the rows are moved into the node below.
  const auto [selected, first] = list_rows(rows.size(), requested, above);
  return NodeKind{NodeKind::List{.selected = selected,
                                 .rows = std::move(rows),
                                 .first_row = first,
                                 .style = style,
                                 .row_height = row_height,
                                 .action = action}};
}

// ---- the artwork panel ----

struct PanelContext {
  App& app;
  ui::Ui& tree;
  HelpList& help;
  std::size_t area = 0;
  // q turns design units into pixels for positions and sizes; s scales text and list rows. They
  // are separate because q follows the panel's rectangle and s is given by the caller.
  float q = 1;
  float s = 1;

  // With q = 1.5 the brush column at x = 426 lands 639 pixels from the left edge of `area`.
  // Offsets are relative to that node, not to the window.
  NodeLayout at(float x, float y, float w, float h) const {
    return NodeLayout{
        .offset_x = x * q, .offset_y = y * q, .width = w * q, .height = h * q, .anchor = ui::Anchor::TopLeft};
  }
  std::string text(std::string_view literal) const { return app.lang.app_text(literal); }
  ui::TextStyle style(float factor) const { return scaled_style(ui::TextClass::Small, s * factor); }
};

// The region carries no text of its own, so callers add a label or swatch at the same place. An
// empty help string adds no entry to the help list.
std::size_t editor_panel_hotspot(PanelContext& c, const PanelRect& r, std::uint32_t id, bool selected,
                                 bool enabled, std::string help) {
  const std::size_t n = c.tree.child(
      c.area, NodeKind{NodeKind::Hotspot{.action = id, .selected = selected, .enabled = enabled}},
      c.at(r.x, r.y, r.w, r.h));
  if (!help.empty()) c.help.emplace_back(n, std::move(help));
  return n;
}

void editor_panel_label(PanelContext& c, const PanelRect& r, std::string text, float factor, Rgba8 colour,
                        bool wrap) {
  // Wrapping is set on the finished label node, since the call that makes it isn't given that
  // choice.
  NodeKind kind = ui::Node::label(std::move(text), c.style(factor), colour, ui::ALIGN_CENTRE);
  kind.get<NodeKind::Label>()->wrap = wrap;
  c.tree.child(c.area, std::move(kind), c.at(r.x, r.y, r.w, r.h));
}

void editor_panel_toggle(PanelContext& c, const PanelRect& r, std::string text, std::uint32_t id,
                         bool selected, float factor) {
  c.tree.child(c.area,
               NodeKind{NodeKind::Toggle{
                   .text = std::move(text), .style = c.style(factor), .action = id, .selected = selected}},
               c.at(r.x, r.y, r.w, r.h));
}

void editor_panel_button(PanelContext& c, const PanelRect& r, std::string text, std::uint32_t id) {
  c.tree.child(c.area, NodeKind{NodeKind::Button{.text = std::move(text), .style = c.style(1), .action = id}},
               c.at(r.x, r.y, r.w, r.h));
}

// Five cells, 32 units apart, from y = 4 to y = 163, which keeps the column inside the 166-unit
// picture. `brush` is zero-based: 0 marks the button that reads "1".
void editor_panel_brush_sizes(PanelContext& c, std::uint64_t brush, std::string_view help) {
  for (std::uint64_t k = 0; k < BRUSH_SIZES; ++k) {
    const PanelRect r{426, 4 + 32 * static_cast<float>(k), 27, 31};
    editor_panel_hotspot(c, r, BRUSH_ID + static_cast<std::uint32_t>(k), brush == k, true, std::string(help));
    editor_panel_label(c, r, std::to_string(k + 1), 0.9F, BLACK, false);
  }
}

// Two toggles at the foot of the picture, for sub-modes 0 and 1.
void sub_mode_pair(PanelContext& c, const EditorState& e, std::string_view first, std::string_view second) {
  // The two rows end at y = 190 and y = 213, just inside the 216-unit panel.
  editor_panel_toggle(c, {6, 168, 100, 22}, c.text(first), SUB_MODE_ID, e.sub_mode == 0, 0.8F);
  editor_panel_toggle(c, {6, 191, 100, 22}, c.text(second), SUB_MODE_ID + 1, e.sub_mode == 1, 0.8F);
}

// Shows up to twelve entries in two rows of six, either single terrains or mixes. Each mode
// compares against its own field of the state, so switching between Solid and Mixed keeps both
// choices.
void paint_grid(PanelContext& c, const EditorState& e) {
  const bool mixes = e.sub_mode == 1;
  const std::uint64_t entries = mixes ? sim::PAINT_MIXES : SLOTS;
  const std::uint64_t page = e.swatch_page == 0 ? 0 : 1;
  constexpr std::array<float, 2> ROW_Y{3, 84};
  for (std::uint64_t j = 0; j < 12; ++j) {
    // The second page starts at entry 6, not 12, so the lower row of page 0 becomes the upper row
    // of page 1. With 16 terrain slots, page 0 shows 0 to 11 and page 1 shows 6 to 15, where the
    // loop stops early and leaves two cells blank.
    const std::uint64_t n = j + 6 * page;
    if (n >= entries) break;
    const float x = 63 * static_cast<float>(j % 6);
    const float y = ROW_Y[j / 6];
    Rgba8 swatch{};
    std::string help;
    if (mixes) {
      // The blended colour comes without alpha; the top byte is set here so the swatch is opaque.
      swatch = Rgba8::from_u32(terrain_swatch_colour(n) | 0xff000000U);
      help = editor_group_names(n);
    } else {
      swatch = terrain_colour(SLOT_TERRAIN_TYPES[n]);
    }
    const bool selected = n == (mixes ? e.mix : e.terrain_slot);
    editor_panel_hotspot(c, {5 + x, y, 59, 78}, SLOT_ID + static_cast<std::uint32_t>(n), selected, true,
                         std::move(help));
    c.tree.child(c.area, NodeKind{NodeKind::Panel{ui::PanelStyle::FillThrough, swatch}},
                 c.at(7 + x, y + 2, 55, 74));
    // The label colour is chosen from the swatch just computed, because a mix can come out light
    // or dark.
    editor_panel_label(c, {5 + x, y + 54, 59, 22}, slot_label(c.app, mixes, n), 0.7F,
                       swatch_text_colour(swatch), true);
  }
  const PanelRect up{390, 4, 27, 78};
  const PanelRect down{390, 83, 27, 80};
  // There are only two pages, so exactly one of the two arrows is enabled at a time. The disabled
  // one is still built and labelled.
  editor_panel_hotspot(c, up, PAGE_UP_ID, false, page != 0, {});
  editor_panel_label(c, up, "^", 1.0F, BLACK, false);
  editor_panel_hotspot(c, down, PAGE_DOWN_ID, false, page == 0, {});
  editor_panel_label(c, down, "v", 1.0F, BLACK, false);
}

// All 16 slots fit without paging: rows of 6, 6 and 4, 54 units apart, the last ending at y = 163.
// The area at x = 390 that pages the swatches in Paint switches Adjacent and All here.
void fill_controls(PanelContext& c, const EditorState& e) {
  sub_mode_pair(c, e, "Adjacent", "All");
  for (std::uint64_t l = 0; l < SLOTS; ++l) {
    const float x = 63 * static_cast<float>(l % 6);
    const float y = 54 * static_cast<float>(l / 6);
    c.tree.child(
        c.area, NodeKind{NodeKind::Panel{ui::PanelStyle::FillThrough, terrain_colour(SLOT_TERRAIN_TYPES[l])}},
        c.at(7 + x, 5 + y, 55, 48));
    editor_panel_label(c, {5 + x, 33 + y, 59, 20}, terrain_slot_name(c.app, SLOT_TERRAIN_TYPES[l]), 0.7F,
                       fill_name_colour(l), true);
    editor_panel_hotspot(c, {5 + x, 3 + y, 59, 52}, SLOT_ID + static_cast<std::uint32_t>(l),
                         l == e.terrain_slot, true, {});
  }
  // These repeat the two toggles at the foot with the same ids and the same selected test, so both
  // pairs stay in step.
  editor_panel_hotspot(c, {390, 4, 27, 78}, SUB_MODE_ID, e.sub_mode == 0, true, c.text("Adjacent"));
  editor_panel_hotspot(c, {390, 83, 27, 80}, SUB_MODE_ID + 1, e.sub_mode == 1, true, c.text("All"));
  // The places follow the order of FILL_MODES, which is also the order of the ids.
  constexpr std::array<PanelRect, 3> AT{{{426, 3, 27, 52}, {426, 56, 27, 52}, {426, 108, 27, 53}}};
  for (std::size_t k = 0; k < FILL_MODES.size(); ++k) {
    editor_panel_hotspot(c, AT[k], FILL_MATCH_ID + static_cast<std::uint32_t>(k),
                         e.fill_match == FILL_MODES[k].match, true, c.text(FILL_MODES[k].help));
    editor_panel_label(c, AT[k], std::string(FILL_MODES[k].symbol), 0.9F, BLACK, false);
  }
}

// The tree kinds are offered only while adding. When cutting, just the two toggles at the foot and
// the brush sizes are built, and the toggles are the way back to adding.
void tree_controls(PanelContext& c, const EditorState& e) {
  sub_mode_pair(c, e, "Add trees", "Cut trees");
  if (e.sub_mode == 0) {
    for (std::uint64_t l = 0; l < TREE_BUTTONS; ++l) {
      const float x = 95 * static_cast<float>(l % 4);
      const float y = 82 * static_cast<float>(l / 4);
      c.tree.child(c.area, NodeKind{NodeKind::Panel{ui::PanelStyle::FillThrough, tree_swatch_colour(l)}},
                   c.at(7 + x, 5 + y, 87, 74));
      editor_panel_label(c, {5 + x, 59 + y, 91, 20},
                         replace_placeholder(c.text("Trees %1"), "%1", std::to_string(l + 1)), 0.75F, LIGHT,
                         false);
      editor_panel_hotspot(c, {5 + x, 3 + y, 91, 78}, SLOT_ID + static_cast<std::uint32_t>(l),
                           e.tree_kind == l, true, {});
    }
    // The selected flags can be constants because this branch runs only for sub-mode 0.
    editor_panel_hotspot(c, {390, 4, 27, 78}, SUB_MODE_ID, true, true, c.text("Add trees"));
    editor_panel_hotspot(c, {390, 83, 27, 80}, SUB_MODE_ID + 1, false, true, c.text("Cut trees"));
  }
  editor_panel_brush_sizes(c, e.brush, c.text(BRUSH_HELP));
}

// The state's territory is used as a row position in the list, not matched against the number
// printed in the row. Three rows are kept above it, so selecting row 5 puts row 2 at the top.
void territory_controls(PanelContext& c, const EditorState& e, std::size_t help_node) {
  c.tree.child(c.area,
               list_node(collect_territory_rows(c.app), e.territory, 3, c.style(0.85F), round_px(18 * c.s),
                         TERRITORY_LIST_ID),
               c.at(5, 1, 416, 159));
  editor_panel_button(c, {6, 168, 100, 22}, c.text("New territory..."), NEW_TERRITORY_ID);
  editor_panel_button(c, {6, 191, 100, 22}, c.text("Edit territory..."), EDIT_TERRITORY_ID);
  // The hint is tied to the help label itself, not to one of the controls.
  c.help.emplace_back(help_node, c.text(TERRITORY_HINT));
  editor_panel_brush_sizes(c, e.brush, c.text(BRUSH_HELP));
}

// The list takes the right half, and the space at the left depends on the selected entry:
// architecture toggles for a building, brush sizes for the reserve entry, a hint for the others.
void add_controls(PanelContext& c, const EditorState& e) {
  std::vector<std::string> rows = editor_palette_entries(c.app);
  // Clamped in the same way as in list_node, so the controls at the left match the row shown
  // selected. It needs the row count and so must come before the move.
  const std::uint64_t entry = list_rows(rows.size(), e.palette_item, 4).first;
  c.tree.child(
      c.area,
      list_node(std::move(rows), e.palette_item, 4, c.style(0.85F), round_px(18 * c.s), PALETTE_LIST_ID),
      c.at(236, 2, 217, 162));
  if (entry >= PALETTE_FIRST_BUILDING) {
    for (std::uint64_t k = 0; k < ARCHITECTURES.size(); ++k)
      editor_panel_toggle(c,
                          {9 + 73 * static_cast<float>(k % 3), 110 + 24 * static_cast<float>(k / 3), 72, 23},
                          c.text(ARCHITECTURES[k].label), ARCHITECTURE_ID + static_cast<std::uint32_t>(k),
                          e.architecture == k, 1.0F);
  } else if (entry == PALETTE_RESERVE) {
    for (std::uint64_t k = 0; k < BRUSH_SIZES; ++k) {
      const PanelRect r{9 + 44 * static_cast<float>(k), 118, 42, 31};
      editor_panel_hotspot(c, r, BRUSH_ID + static_cast<std::uint32_t>(k), e.brush == k, true,
                           c.text(BRUSH_HELP));
      editor_panel_label(c, r, std::to_string(k + 1), 0.9F, BLACK, false);
    }
  } else {
    editor_panel_label(c, {9, 110, 219, 48}, add_hint(c.app, entry), 0.7F, LIGHT, true);
  }
}

// ---- the plain panel ----

struct PlainPanel {
  App& app;
  ui::Ui& tree;
  HelpList& help;
  const EditorState& e;
  std::size_t box = 0;
  float w = 0;
  float h = 0;
  float s = 1;
  float a = 0;
  float z = 0;
  ui::TextStyle body{};

  std::string text(std::string_view literal) const { return app.lang.app_text(literal); }
  std::size_t add(NodeKind kind, float x, float y, float width, float height) {
    return tree.child(
        box, std::move(kind),
        NodeLayout{
            .offset_x = x, .offset_y = y, .width = width, .height = height, .anchor = ui::Anchor::TopLeft});
  }
  void label(std::string t, Rgba8 colour, bool wrap, float x, float y, float width, float height) {
    NodeKind kind = ui::Node::label(std::move(t), body, colour, ui::ALIGN_LEFT);
    kind.get<NodeKind::Label>()->wrap = wrap;
    add(std::move(kind), x, y, width, height);
  }
  // Gives back the node index so the caller can attach help to it.
  std::size_t toggle(std::string t, std::uint32_t id, bool selected, float x, float y, float width,
                     float height) {
    return add(
        NodeKind{NodeKind::Toggle{.text = std::move(t), .style = body, .action = id, .selected = selected}},
        x, y, width, height);
  }
  // The buttons are 34 * s apart and 32 * s wide, which leaves a gap of 2 * s. All five get the
  // same help text.
  void brush_toggles(float x, float y) {
    for (std::uint64_t j = 0; j < BRUSH_SIZES; ++j) {
      const std::size_t n = toggle(std::to_string(j + 1), BRUSH_ID + static_cast<std::uint32_t>(j),
                                   e.brush == j, x + 34 * s * static_cast<float>(j), y, 32 * s, z - 2);
      help.emplace_back(n, text(BRUSH_HELP));
    }
  }
  void slot_grid(float top, float room);
  void build();
};

void PlainPanel::slot_grid(float top, float room) {
  // The tool is tested too because Fill also calls this, and there sub-mode 1 means All, not
  // mixes.
  const bool mixes = e.tool == EditorTool::Paint && e.sub_mode == 1;
  const std::uint64_t n = mixes ? sim::PAINT_MIXES : SLOTS;
  // As many columns of about 96 * s as fit, but no fewer than four, even where that makes them
  // narrower. At s = 1, w = 500 leaves 488 and gives 5 columns of 97.6, while w = 300 leaves 288,
  // room for 3, and gives 4 columns of 72.
  const std::uint64_t c = std::max<std::uint64_t>(
      std::min(std::max<std::uint64_t>(floor_count((w - 2 * a) / (96 * s)), 1), n), 4);
  const float cw = (w - 2 * a) / static_cast<float>(c);
  // Rounds up, so a part-filled last row counts: 16 slots in 5 columns take 4 rows.
  const std::uint64_t rows = (n + c - 1) / c;
  // Rows share the room but stay between 0.8 and 1.3 of a normal row. With z = 24 and four rows, a
  // room of 100 gives 25 each; a room of 60 would give 15 and is held at 19.2, so the grid may be
  // taller than the room.
  const float row_h = std::clamp(room / static_cast<float>(rows), 0.8F * z, 1.3F * z);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::size_t node = toggle(slot_label(app, mixes, i), SLOT_ID + static_cast<std::uint32_t>(i),
                                    i == (mixes ? e.mix : e.terrain_slot), a + cw * static_cast<float>(i % c),
                                    top + row_h * static_cast<float>(i / c), cw - 3, row_h - 2);
    if (mixes) help.emplace_back(node, editor_group_names(i));
  }
}

void PlainPanel::build() {
  // These three come first, since every control below is measured or styled with them.
  a = 6 * s;
  z = round_px(24 * s);
  body = scaled_style(ui::TextClass::Small, 0.85F * s);
  const auto group = static_cast<std::size_t>(e.tool);
  add(ui::Node::label(text(GROUP_NAMES[std::min(group, GROUP_NAMES.size() - 1)]),
                      scaled_style(ui::TextClass::Heading, 0.9F * s), GOLD, ui::ALIGN_LEFT),
      a, a, 0.4F * w, z);
  // The toggles share the title's row and start at 0.4 * w, where the title ends. At w = 600 and s
  // = 1 the three of Height get (360 - 6) / 3 = 118 each; on wide panels a toggle stops growing at
  // 190 * s.
  if (const SubModes* modes = sub_modes_of(e.tool)) {
    const float room = (0.6F * w - a) / static_cast<float>(modes->count);
    // Tested separately because std::min with a NaN first argument returns that NaN, and it would
    // spread to the toggles' positions.
    const float bw = std::isnan(room) ? 190 * s : std::min(room, 190 * s);
    for (std::size_t j = 0; j < modes->count; ++j)
      toggle(text(modes->texts[j]), SUB_MODE_ID + static_cast<std::uint32_t>(j), e.sub_mode == j,
             0.4F * w + static_cast<float>(j) * bw, a, bw - 3, z - 2);
  }
  // y0 is the top of the free area and moves down as rows are used. At s = 1 it starts at 6 + 24 +
  // 2 = 32, or 56 after a brush row.
  float y0 = a + z + 2;
  if (has_brush_row(e.tool)) {
    label(text("Brush"), DIM, false, a, y0, 60 * s, z);
    brush_toggles(60 * s + a, y0);
    y0 += z;
  }
  // The height left down to the bottom margin, worked out after the brush row so that each tool
  // gets what really remains. In a low panel it can be small or negative, which is why the lists
  // below set a minimum height.
  const float u = h - y0 - a;
  switch (e.tool) {
    case EditorTool::Select:
      label(text("Click a city, region or label on the map to change its name, size, architecture and "
                 "industries."),
            LIGHT, true, a, y0, w - 2 * a, u);
      break;
    case EditorTool::Height: {
      constexpr std::array<std::string_view, 3> HINTS{
          "Press on the map and drag up to raise the ground, down to lower it.",
          "Click to smooth the ground. Hold Shift or Ctrl to level it to the height under the click.",
          "Click to pull the ground down to level 0."};
      // A sub-mode past the last shows the last hint, so the lookup stays inside the array.
      label(text(HINTS[std::min<std::uint64_t>(e.sub_mode, 2)]), LIGHT, true, a, y0 + 4, w - 2 * a, u);
      break;
    }
    case EditorTool::Paint:
      slot_grid(y0, u);
      break;
    case EditorTool::Fill:
      label(text("Replace"), DIM, false, a, y0, 60 * s, z);
      for (std::size_t k = 0; k < FILL_MODES.size(); ++k) {
        const std::size_t n = toggle(text(FILL_MODES[k].word), FILL_MATCH_ID + static_cast<std::uint32_t>(k),
                                     e.fill_match == FILL_MODES[k].match,
                                     60 * s + a + 80 * s * static_cast<float>(k), y0, 76 * s, z - 2);
        help.emplace_back(n, text(FILL_MODES[k].help));
      }
      // The match toggles have used one row, so the grid starts a row lower with a row less of
      // room.
      slot_grid(y0 + z, u - z);
      break;
    case EditorTool::Trees: {
      // Between four and eight columns: the count that fits is held to 1..8 first and then raised
      // to at least four. At w = 600 and s = 1, 588 / 90 gives 6 columns, so the eight kinds fall
      // into rows of 6 and 2. They are shown in both sub-modes here, unlike in the artwork panel.
      const std::uint64_t c = std::max<std::uint64_t>(
          std::clamp<std::uint64_t>(floor_count((w - 2 * a) / (90 * s)), 1, TREE_BUTTONS), 4);
      const float cw = (w - 2 * a) / static_cast<float>(c);
      for (std::uint64_t j = 0; j < TREE_BUTTONS; ++j)
        toggle(replace_placeholder(text("Trees %1"), "%1", std::to_string(j + 1)),
               SLOT_ID + static_cast<std::uint32_t>(j), e.tree_kind == j, a + cw * static_cast<float>(j % c),
               y0 + z * static_cast<float>(j / c), cw - 3, z - 2);
      break;
    }
    case EditorTool::Territories: {
      add(list_node(collect_territory_rows(app), e.territory, 3, body, round_px(18 * s), TERRITORY_LIST_ID),
          a, y0, 0.6F * w, std::max(u, 40.0F));
      // The right column starts one margin after the list and ends one margin before the edge. At
      // w = 600 and s = 1 the list covers 6 to 366 and the column 372 to 594.
      const float x1 = 2 * a + 0.6F * w;
      const float cw = w - x1 - a;
      add(NodeKind{NodeKind::Button{
              .text = text("New territory..."), .style = body, .action = NEW_TERRITORY_ID}},
          x1, y0, cw, z);
      add(NodeKind{NodeKind::Button{
              .text = text("Edit territory..."), .style = body, .action = EDIT_TERRITORY_ID}},
          x1, y0 + z + 2, cw, z);
      label(text(TERRITORY_HINT), DIM, true, x1, y0 + 2 * z + 6, cw, u - 2 * z);
      break;
    }
    case EditorTool::Add: {
      std::vector<std::string> rows = editor_palette_entries(app);
      // Must be read before the rows are moved into the list. It is the entry the list shows
      // selected, even if the state's number lies past the end.
      const std::uint64_t entry = list_rows(rows.size(), e.palette_item, 4).first;
      add(list_node(std::move(rows), e.palette_item, 4, body, round_px(18 * s), PALETTE_LIST_ID), a, y0,
          0.55F * w, std::max(u, 40.0F));
      const float x1 = 2 * a + 0.55F * w;
      const float cm = w - x1 - a;
      if (entry >= PALETTE_FIRST_BUILDING) {
        label(text("Architecture"), DIM, false, x1, y0, cm, z);
        for (std::uint64_t k = 0; k < ARCHITECTURES.size(); ++k)
          toggle(text(ARCHITECTURES[k].label), ARCHITECTURE_ID + static_cast<std::uint32_t>(k),
                 e.architecture == k, x1 + static_cast<float>(k % 3) * cm / 3,
                 y0 + z + static_cast<float>(k / 3) * z, cm / 3 - 3, z - 2);
      }
      // Starts three rows down, below the space used by the architecture heading and toggles, or
      // by the brush row of the reserve entry, so the hint stays in one place as the selection
      // changes.
      label(add_hint(app, entry), DIM, true, x1, y0 + 3 * z + 4, cm, u - 3 * z);
      if (entry == PALETTE_RESERVE) brush_toggles(x1, y0);
      break;
    }
    case EditorTool::Bulldoze:
      label(text(BULLDOZE_HINT), LIGHT, true, a, y0 + 4, w - 2 * a, u);
      break;
    case EditorTool::Overview:
      label(text(OVERVIEW_HINT), LIGHT, true, a, y0 + 4, w - 2 * a, u);
      break;
  }
}

}  // namespace

// Types 0 to 12 take text 700 + type from the game's texts, and a name of nothing but spaces
// counts as missing. Whatever has no name falls through to a numbered one, for example type 13 to
// "Terrain 13".
std::string terrain_slot_name(const App& app, std::uint8_t type) {
  // A terrain the game's texts leave unnamed still gets a name: a blank
  // button or swatch tells the player nothing.
  if (type <= 12)
    if (std::string name = app.lang.text(700U + type, ""); !trim_unicode_space(name).empty()) return name;
  // Water's text is 713, which doesn't fit the 700 + type rule. The limit of 12 above keeps type
  // 13 from picking up water's name.
  if (type == WATER_TYPE) return app.lang.text(713, "ocean");
  return replace_placeholder(app.lang.app_text("Terrain %1"), "%1", std::to_string(type));
}

Rgba8 terrain_colour(std::uint64_t type) {
  return rgb(TERRAIN_COLOURS[std::min<std::uint64_t>(type, TERRAIN_TYPES - 1)]);
}

// The three types with dark names are the ones whose swatches pass the brightness limit in
// swatch_text_colour. A change to TERRAIN_COLOURS may need a change here too, as nothing links the
// two.
Rgba8 fill_name_colour(std::uint64_t slot) {
  if (slot > 8) return LIGHT;
  const std::uint8_t type = SLOT_TERRAIN_TYPES[slot];
  return type == 0 || type == 1 || type == 8 ? DARK : LIGHT;
}

// The weighted mean of the mix's terrain colours, channel by channel. If a row held 70 and 30 for
// its first two kinds, red would be (70 * 200 + 30 * 154) / 100 = 186, green 151 and blue 98, with
// fractions cut off. The weights needn't add up to 100, since the sum is divided by their own
// total.
std::uint32_t terrain_swatch_colour(std::uint64_t mix) {
  const auto& row = sim::PAINT_MIX_TABLE[std::min<std::uint64_t>(mix, sim::PAINT_MIXES - 1)];
  std::array<std::uint32_t, 3> sum{};
  std::uint32_t weights = 0;
  for (std::size_t k = 0; k < sim::MIX_KINDS; ++k) {
    // Column k of a mix stands for terrain type k + 1, so type 0 has no part in a mix.
    const auto& colour = TERRAIN_COLOURS[k + 1];
    for (std::size_t ch = 0; ch < 3; ++ch) sum[ch] += row[k] * std::uint32_t{colour[ch]};
    weights += row[k];
  }
  // A row without weights has zero sums, so dividing by 1 gives black and avoids a division by
  // zero.
  if (weights == 0) weights = 1;
  return sum[0] / weights | (sum[1] / weights) << 8 | (sum[2] / weights) << 16;
}

// The number is clamped before it is narrowed to a byte; the other way round, 256 would wrap to 0
// and name the first mix.
std::string editor_group_names(std::uint64_t mix) {
  const std::vector<std::string> parts =
      sim::paint_mix_text(static_cast<std::uint8_t>(std::min<std::uint64_t>(mix, sim::PAINT_MIXES - 1)));
  return fmt::format("{}", fmt::join(parts, ", "));
}

Rgba8 tree_swatch_colour(std::uint64_t button) {
  return rgb(TREE_COLOURS[std::min<std::uint64_t>(button, TREE_BUTTONS - 1)]);
}

// Numbers are right-aligned in two places so that names line up: 7 gives a leading space, 12
// doesn't. A longer number widens its row and isn't cut.
std::string territory_names(std::uint32_t number, std::string_view name) {
  return fmt::format("{:>2}  {}", number, name);
}

// Row n is the nth territory of the world's list, in that list's order. Without a session the
// result is empty, which list_rows accepts.
std::vector<std::string> collect_territory_rows(App& app) {
  std::vector<std::string> rows;
  GameSession* g = app.game();
  if (g == nullptr) return rows;
  for (const sim::TerritorySummary& t : g->world.territory_list())
    rows.push_back(territory_names(t.id, t.name));
  return rows;
}

// Weighs green most and blue least, as the eye does. The sand colour {216, 198, 144} gives about
// 197 and gets dark text; {96, 96, 96} gives 96 and gets light text.
Rgba8 swatch_text_colour(Rgba8 swatch) {
  const double luma = 0.3 * swatch.r + 0.59 * swatch.g + 0.11 * swatch.b;
  return luma > 150 ? DARK : LIGHT;
}

// Select has no picture and Trees has two, one for adding and one for cutting, so the index isn't
// simply the tool's number. Any Trees sub-mode other than 0 gives the cutting picture.
std::optional<std::size_t> editor_panel_picture_index(EditorTool tool, std::uint64_t sub_mode) {
  switch (tool) {
    case EditorTool::Select:
      return std::nullopt;
    case EditorTool::Height:
      return 0;
    case EditorTool::Paint:
      return 1;
    case EditorTool::Fill:
      return 2;
    case EditorTool::Trees:
      return sub_mode == 0 ? 3 : 4;
    case EditorTool::Territories:
      return 5;
    case EditorTool::Add:
      return 6;
    case EditorTool::Bulldoze:
      return 7;
    case EditorTool::Overview:
      return 8;
  }
  // Reached only by a value that isn't one of the named tools.
  return std::nullopt;
}

std::size_t build_editor_panel(App& app, ui::Ui& tree, std::size_t parent, std::uint32_t tool_picture,
                               std::uint32_t shared_picture, const PanelRect& rect, float s, HelpList& help) {
  const EditorState& e = editor_or_stop(app);
  // One scale for both directions keeps the pictures' proportions; the tighter side decides. A 916
  // x 324 rectangle allows 2 across and 1.5 down, so q = 1.5 and the panel is 687 wide, centred
  // with the rest split left and right. The floor of 0.1 keeps sizes positive even for an empty
  // rectangle.
  const float q = std::max(std::min(rect.w / DESIGN_W, rect.h / DESIGN_H), 0.1F);
  const float ox = round_px(rect.x + (rect.w - DESIGN_W * q) / 2);
  const float oy = round_px(rect.y + (rect.h - DESIGN_H * q) / 2);
  const std::size_t area = tree.child(parent, NodeKind{NodeKind::Panel{ui::PanelStyle::Plain, {}}},
                                      NodeLayout{.offset_x = ox,
                                                 .offset_y = oy,
                                                 .width = DESIGN_W * q,
                                                 .height = DESIGN_H * q,
                                                 .anchor = ui::Anchor::TopLeft});
  PanelContext c{app, tree, help, area, q, s};
  tree.child(area, NodeKind{NodeKind::Image{tool_picture}}, c.at(0, 0, DESIGN_W, PICTURE_H));
  tree.child(area, NodeKind{NodeKind::Image{shared_picture}},
             c.at(0, PICTURE_H, DESIGN_W, DESIGN_H - PICTURE_H));
  // Starts empty; its index is returned so that the caller can find the label again.
  NodeKind help_kind = ui::Node::label({}, c.style(0.72F), LIGHT, ui::ALIGN_LEFT);
  help_kind.get<NodeKind::Label>()->wrap = true;
  const std::size_t help_node = tree.child(area, std::move(help_kind), c.at(116, 175, 210, 36));
  // An empty undo list disables the hotspot and dims its label, but both stay in place.
  const bool can_undo = !e.undo.empty();
  const PanelRect undo{354, 175, 84, 29};
  editor_panel_hotspot(c, undo, UNDO_ID, false, can_undo, c.text("Undo the last change."));
  editor_panel_label(c, undo, c.text("Undo"), 0.9F, can_undo ? BLACK : DIM, false);
  switch (e.tool) {
    case EditorTool::Height: {
      // Three wide areas over the picture, one per sub-mode, each using its text as both label and
      // help.
      constexpr std::array<float, 3> X{5, 144, 282};
      constexpr std::array<float, 3> W{135, 135, 134};
      for (std::size_t k = 0; k < 3; ++k) {
        const std::string t = c.text(SUB_MODES[0].texts[k]);
        editor_panel_hotspot(c, {X[k], 3, W[k], 160}, SUB_MODE_ID + static_cast<std::uint32_t>(k),
                             e.sub_mode == k, true, t);
        editor_panel_label(c, {X[k] + 4, 118, W[k] - 8, 42}, t, 0.75F, LIGHT, true);
      }
      editor_panel_brush_sizes(c, e.brush, c.text(BRUSH_HELP));
      break;
    }
    case EditorTool::Paint:
      sub_mode_pair(c, e, "Solid", "Mixed");
      paint_grid(c, e);
      editor_panel_brush_sizes(c, e.brush, c.text(BRUSH_HELP));
      break;
    case EditorTool::Fill:
      fill_controls(c, e);
      break;
    case EditorTool::Trees:
      tree_controls(c, e);
      break;
    case EditorTool::Territories:
      territory_controls(c, e, help_node);
      break;
    case EditorTool::Add:
      add_controls(c, e);
      break;
    case EditorTool::Bulldoze:
      // Disabled and with action 0, this area triggers nothing; it is there to carry the help text
      // for the picture.
      editor_panel_hotspot(c, {4, 3, 418, 160}, 0, false, false, c.text(BULLDOZE_HINT));
      editor_panel_brush_sizes(c, e.brush, c.text(BRUSH_HELP));
      break;
    case EditorTool::Overview:
      editor_panel_label(c, {10, 60, 380, 40}, c.text(OVERVIEW_HINT), 0.9F, LIGHT, true);
      break;
    case EditorTool::Select:
      break;
  }
  return help_node;
}

void build_editor_plain_panel(App& app, ui::Ui& tree, std::size_t box, const PanelRect& rect, float s,
                              HelpList& help) {
  const EditorState& e = editor_or_stop(app);
  // Only the rectangle's size is passed on. Its x and y aren't needed, because the controls are
  // placed relative to `box`, which already covers it. The initialisers follow the order of
  // PlainPanel's fields.
  PlainPanel p{app, tree, help, e, box, rect.w, rect.h, s};
  p.build();
}

}  // namespace kelvo::game
