#pragma once
// The map editor's screen over the map: place markers, the brush outline,
// the hover tile and the building preview; below, the bottom panel with the
// nine tool groups, the side panel, the radar or territory picture, the
// menu column and the status line; the open modal last.

#include "vesk-formats/map.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-ui/ui.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace kelvo::game {

class App;
struct GameSession;

// The screen's measures in logical pixels, worked out on every build.
struct EditorMetrics {
  float w = 0;           // window width
  float h = 0;           // window height
  float s = 1;           // size factor
  float p = 0;           // bottom panel height
  float m = 0;           // margin
  float t = 0;           // status strip height (plain panel only)
  float g = 0;           // extra gap (plain panel only)
  float a = 0;           // usable height of the bottom panel
  float tool_pitch = 0;  // of the tool-group column
  float r = 0;           // radar box side
};
EditorMetrics editor_metrics(float w, float h, bool plain);

struct BrushShape {
  std::int32_t radius = 0;
  bool square = false;
};
BrushShape editor_brush_shape(const EditorState& e);
// The offsets (i, j) the outline of that shape marks, rows of j outer.
std::vector<std::pair<std::int32_t, std::int32_t>> editor_outline_cells(BrushShape shape);

// A territory's radar colour.
ui::Rgba8 territory_colour(std::uint8_t territory);
// RGBA bytes of the territories, water in blue, sampled onto pw x ph pixels.
std::vector<std::uint8_t> editor_territory_picture(const formats::Map& map, std::uint32_t pw,
                                                   std::uint32_t ph);

// Where the markers go.
struct MarkerContext {
  const App& app;
  const GameSession& game;
  const formats::Map& map;
  std::size_t layer = 0;
  float panel_height = 0;
};
// Adds one box over the tile, unless it is off the map, out of view or
// under the bottom panel.
void editor_tile_marker(const MarkerContext& c, ui::Ui& tree, std::int32_t x, std::int32_t y,
                        ui::Rgba8 colour, float inset);

void build_editor_screen(App& app);

}  // namespace kelvo::game
