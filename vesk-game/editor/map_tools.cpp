/*
 * Turns pointer input into world edits for the map editor. editor_press finds the tile under the
 * cursor, runs the current tool there through editor_edit_at and then starts a drag; while it
 * lasts, editor_pointer_moved runs the tool again on each newly entered tile, and editor_release
 * ends it. Height with sub-mode 0 takes another path: the press takes one undo snapshot and
 * vertical pointer travel sculpts the pressed tile. Tools push their snapshot before touching the
 * world, so a refused edit can drop it again.
 */
#include "vesk-game/editor/map_tools.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/place_dialog.hpp"
#include "vesk-game/editor/rules_dialog.hpp"
#include "vesk-game/editor/territory_dialog.hpp"
#include "vesk-game/tools/construction.hpp"

#include <array>
#include <cmath>

namespace kelvo::game {
namespace {

using Tile = std::pair<std::int32_t, std::int32_t>;

// Pointer travel that a height drag must reach before it acts. Travel is then scaled by
// HEIGHT_GAIN, so a move of 4 asks for a height change of 3.
constexpr float HEIGHT_STEP_MIN = 2.0F;
constexpr double HEIGHT_GAIN = 0.75;
constexpr std::int32_t FLATTEN_STRENGTH = 15;
constexpr std::int32_t SMOOTH_STRENGTH = 45;
constexpr std::int32_t LEVEL_STRENGTH = 20;
constexpr std::uint32_t FALLBACK_BUILDING = 24;
constexpr std::uint32_t PLACE_NAME_TEXT = 29;
constexpr std::uint32_t REFUSAL_FALLBACK_TEXT = 1126;
constexpr std::uint8_t LAST_BUILD_REFUSAL = 18;

struct PaletteRow {
  std::uint32_t text;
  std::string_view english;
};
// These rows lead the list from editor_palette_entries, so adding one moves every building down a
// row.
constexpr std::array<PaletteRow, 6> FIXED_ROWS{{{536, "** Special - Add City **"},
                                                {537, "** Special - Add Region **"},
                                                {538, "** Special - Add Label **"},
                                                {539, "** Special - Lay River **"},
                                                {540, "** Special - Reserve Cells **"},
                                                {3321, "** Special - Lay Road **"}}};

// Edit results are packed: bit 0 is set on refusal and bits 8 to 15 hold the reason. 0x1201 is
// therefore a refusal with code 0x12, or 18.
bool refused(std::uint64_t result) {
  return (result & 1) != 0;
}
std::uint8_t refusal_code(std::uint64_t result) {
  return static_cast<std::uint8_t>(result >> 8);
}

// A refused edit left the world as it was: its snapshot goes, the reason shows.
void refuse(App& app, std::uint64_t result) {
  // Call this only after the failed edit has pushed its own snapshot, so that the one dropped here
  // belongs to that edit.
  editor_undo_discard(app);
  editor_set_status(app, editor_refusal_text(app, refusal_code(result)), false);
}

sim::Bytes text_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The Add tool: places, river, reserved cells, road and buildings.
void add_at(App& app, GameSession& g, EditorState& e, std::int32_t x, std::int32_t y) {
  sim::World& w = g.world;
  const std::uint64_t item = e.palette_item;
  // The first palette items are the place kinds, and the item number itself is passed on as the
  // kind.
  if (item <= PALETTE_LABEL) {
    const std::string name = app.lang.text(PLACE_NAME_TEXT, "Unnamed");
    editor_undo_push(app);
    const std::uint32_t r = w.editor_add_place(x, y, static_cast<std::uint8_t>(item), text_bytes(name));
    if (refused(r)) return refuse(app, r);
    // A successful result carries the new place's id in its upper 16 bits: 0x00050000 gives id 5.
    // If the form is marked is_new, editor_modal_cancel takes the place out again along with the
    // snapshot pushed above.
    open_place_editor(app, static_cast<std::uint16_t>(r >> 16), true);
    return;
  }
  // River, reserved cells and road return nothing, so there is no refusal to check and their
  // snapshot stays.
  if (item == PALETTE_RIVER) {
    editor_undo_push(app);
    return w.editor_river(x, y, true);
  }
  if (item == PALETTE_RESERVE) {
    editor_undo_push(app);
    return w.editor_reserve_cells(x, y, table_at(BRUSH_RADII, e.brush));
  }
  if (item == PALETTE_ROAD) {
    editor_undo_push(app);
    return w.editor_road(x, y, true);
  }
  // Buildings follow the special items, so the subtraction gives an index into the palette. An
  // index past its end, as with an empty palette, falls back to FALLBACK_BUILDING instead of
  // reading out of range.
  const std::uint64_t row = item - PALETTE_FIRST_BUILDING;
  const std::uint32_t type = row < e.palette.size() ? e.palette[row].building_type : FALLBACK_BUILDING;
  const std::int32_t code = table_at(ARCHITECTURES, e.architecture).code;
  editor_undo_push(app);
  const std::uint64_t r = w.editor_op(type, static_cast<std::uint8_t>(code), x, y);
  if (refused(r)) refuse(app, r);
}

// Runs the tool; false when it did nothing at all.
bool apply_tool(App& app, GameSession& g, std::int32_t x, std::int32_t y, bool pressed) {
  // The result decides whether editor_edit_at marks the editor stale and rebuilds the UI. A
  // refused edit still counts as true, which gets its status text drawn.
  EditorState& e = *g.editor;
  sim::World& w = g.world;
  switch (e.tool) {
    case EditorTool::Select: {
      // Id 0 stands for no place at this tile. Selecting edits nothing, so this case returns false
      // even when it opens the place editor.
      const std::uint16_t place = g.world.state ? sim::editor_place_id_at(*g.world.state, x, y) : 0;
      if (place != 0) open_place_editor(app, place, false);
      return false;
    }
    case EditorTool::Height:
      // Sub-mode 0 is sculpted by editor_pointer_moved from vertical travel, so there is nothing
      // to do per tile.
      if (e.sub_mode == 0) return false;
      editor_undo_push(app);
      if (e.sub_mode == 1) {
        // Holding Shift or Ctrl switches the brush from smoothing at strength 45 to flattening at
        // strength 15.
        const bool flatten = app.shift_held || app.ctrl_held;
        w.editor_height_brush(flatten ? sim::HeightBrushMode::Flatten : sim::HeightBrushMode::Smooth, x, y,
                              table_at(HEIGHT_RADII, e.brush), flatten ? FLATTEN_STRENGTH : SMOOTH_STRENGTH);
      } else {
        w.editor_height_brush(sim::HeightBrushMode::ToLevelZero, x, y, table_at(HEIGHT_RADII, e.brush),
                              LEVEL_STRENGTH);
      }
      return true;
    case EditorTool::Paint:
      if (e.sub_mode == 0) {
        editor_undo_push(app);
        w.editor_paint_terrain(x, y, table_at(PAINT_SIZES, e.brush),
                               table_at(SLOT_TERRAIN_TYPES, e.terrain_slot));
        return true;
      }
      // Mixed painting acts on the press alone, while the plain paint above also follows a drag
      // from tile to tile.
      if (!pressed) return false;
      editor_undo_push(app);
      w.editor_paint_mixed(x, y, table_at(PAINT_SIZES, e.brush), static_cast<std::uint8_t>(e.mix));
      return true;
    case EditorTool::Fill:
      if (!pressed) return false;
      editor_undo_push(app);
      // A false result means the fill did not go through, so the snapshot just pushed is dropped
      // and leaves no empty undo step.
      if (!w.editor_fill(x, y, table_at(SLOT_TERRAIN_TYPES, e.terrain_slot), e.fill_match, e.sub_mode == 0))
        editor_undo_discard(app);
      return true;
    case EditorTool::Trees:
      editor_undo_push(app);
      w.editor_trees(x, y, table_at(BRUSH_RADII, e.brush), table_at(TREE_KINDS, e.tree_kind),
                     e.sub_mode == 0 ? 1 : -1);
      return true;
    case EditorTool::Territories: {
      const std::vector<sim::TerritorySummary> list = w.territory_list();
      // The selection is an index into the list, which may be empty or shorter than before.
      // Checking it ahead of the push avoids a snapshot for an edit that never happens; what gets
      // painted is the territory's id, not its index.
      if (e.territory >= list.size()) return false;
      editor_undo_push(app);
      w.editor_paint_territory(x, y, table_at(PAINT_SIZES, e.brush),
                               static_cast<std::uint8_t>(list[e.territory].id));
      return true;
    }
    case EditorTool::Add:
      if (!pressed) return false;
      add_at(app, g, e, x, y);
      return true;
    case EditorTool::Bulldoze: {
      editor_undo_push(app);
      const std::uint16_t r = w.editor_bulldoze(x, y, table_at(BRUSH_RADII, e.brush));
      if (refused(r)) refuse(app, r);
      return true;
    }
    case EditorTool::Overview:
      return false;
  }
  return false;
}

}  // namespace

void editor_edit_at(App& app, std::int32_t x, std::int32_t y, bool pressed) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  // When the tool reports false, nothing is marked stale and no rebuild is done here.
  if (!apply_tool(app, *g, x, y, pressed)) return;
  // The place editor may have replaced the game's editor state.
  if (EditorState* e = editor_of(app)) e->mark_stale();
  app.rebuild_ui();
}

std::string editor_refusal_text(const App& app, std::uint8_t code) {
  // Codes 0 to 18 are ordinary building refusals and share their wording with the rest of the
  // game. Only higher codes are matched against the editor's own reasons, and unknown ones end up
  // at the same fallback text.
  if (code <= LAST_BUILD_REFUSAL) return refusal_text(app, code, REFUSAL_FALLBACK_TEXT);
  switch (code) {
    case sim::EDIT_NO_STATE:
    case sim::EDIT_UNKNOWN_PLACE:
    case sim::EDIT_UNKNOWN_TERRITORY:
      return app.lang.app_text("That object no longer exists.");
    case sim::EDIT_OFF_MAP:
      return app.lang.text(534, "You can't put this building here!");
    case sim::EDIT_PLACE_COVERED:
      return app.lang.text(395, "You can't add one city over another.");
    case sim::EDIT_TOO_MANY_TERRITORIES:
      return app.lang.app_text("The map already has 31 territories.");
    default:
      return refusal_text(app, code, REFUSAL_FALLBACK_TEXT);
  }
}

std::vector<std::string> editor_palette_entries(const App& app) {
  std::vector<std::string> rows;
  for (const PaletteRow& r : FIXED_ROWS) rows.push_back(app.lang.text(r.text, r.english));
  const GameSession* g = app.game();
  // Without an open editor the list holds just the special rows. Building rows carry their type
  // number, as in "#24", which tells entries with equal names apart.
  if (g == nullptr || !g->editor) return rows;
  for (const PaletteEntry& p : g->editor->palette)
    rows.push_back(p.name + "  #" + std::to_string(p.building_type));
  return rows;
}

bool editor_building_fits(const App& app, std::uint32_t type, std::int32_t x, std::int32_t y) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return false;
  // Every call clones the whole world, so the cost grows with the map.
  sim::World copy = g->world.clone();
  return copy.check_placement(x, y, static_cast<std::int32_t>(type));
}

void editor_pointer_moved(App& app, float y) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  EditorState& e = *g->editor;
  std::optional<Tile> hover;
  // There is no hover tile while the pointer is over the UI, a dialog is open or the cursor is
  // unknown.
  if (!app.ui.hover && !e.modal && g->world.state && app.cursor)
    hover = tile_under(app, *g, app.cursor->first, app.cursor->second);
  const bool changed = hover != e.hover;
  if (changed) e.hover = hover;
  if (e.drag.active && !app.right_drag) {
    if (e.tool == EditorTool::Height && e.sub_mode == 0) {
      const float dy = e.drag.pointer_y - y;
      // Returning before pointer_y is updated lets small moves add up until they reach the
      // minimum. The negated comparison also rejects NaN.
      if (!(std::fabs(dy) >= HEIGHT_STEP_MIN)) return;
      // The brush stays on the tile where the drag began, wherever the pointer goes. From
      // pointer_y 300 to 296, dy is 4 and the ground rises by 3; moving the other way lowers it.
      // No snapshot is pushed here, since the press took one for the whole drag.
      g->world.editor_height_brush(sim::HeightBrushMode::RaiseLower, e.drag.tile_x, e.drag.tile_y,
                                   table_at(HEIGHT_RADII, e.brush),
                                   round_sat_i32(static_cast<double>(dy) * HEIGHT_GAIN));
      e.drag.pointer_y = y;
      e.mark_stale();
      app.rebuild_ui();
      return;
    }
    // Only entering another tile repeats the tool, so resting or jittering on one tile does not
    // apply it twice.
    if (changed && hover) editor_edit_at(app, hover->first, hover->second, false);
    return;
  }
  if (changed) app.rebuild_ui();
}

void editor_press(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor || g->editor->modal || !g->world.state || !app.cursor) return;
  const auto [x, y] = *app.cursor;
  const std::optional<Tile> t = tile_under(app, *g, x, y);
  if (!t) return;
  if (g->editor->tool == EditorTool::Height && g->editor->sub_mode == 0) {
    editor_undo_push(app);
  } else {
    editor_edit_at(app, t->first, t->second, true);
  }
  // The editor state is fetched again because the edit above may have replaced it. The drag starts
  // from this tile and pointer height.
  if (EditorState* e = editor_of(app)) e->drag = EditorDrag{true, t->first, t->second, y};
}

void editor_release(App& app) {
  EditorState* e = editor_of(app);
  if (e == nullptr || !e->drag.active) return;
  e->drag.active = false;
  e->mark_stale();
  app.rebuild_ui();
}

}  // namespace kelvo::game
