#pragma once
// The map editor's side panel: the controls of the current tool group,
// either over the game's panel pictures (the artwork panel) or laid out
// plainly to fit the room left between the tool buttons and the radar, and
// the tables of terrain, mixes, trees and territories both of them show.

#include "vesk-game/editor/editor_state.hpp"
#include "vesk-ui/ui.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::game {

class App;

// (node, help text) pairs in build order.
using HelpList = std::vector<std::pair<std::uint64_t, std::string>>;

struct PanelRect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
};

inline constexpr std::size_t TERRAIN_TYPES = 19;
inline constexpr std::uint8_t WATER_TYPE = 18;

// The name of a terrain type as the slot buttons show it.
std::string terrain_slot_name(const App& app, std::uint8_t type);
// The swatch colour of a terrain type (the last type for one beyond).
ui::Rgba8 terrain_colour(std::uint64_t type);
// The colour of the name under a Fill swatch.
ui::Rgba8 fill_name_colour(std::uint64_t slot);
// The blended colour of a mix, red in the low byte, without alpha; a mix
// past the last is the last.
std::uint32_t terrain_swatch_colour(std::uint64_t mix);
// "desert 70, wasteland 30" and so on.
std::string editor_group_names(std::uint64_t mix);
ui::Rgba8 tree_swatch_colour(std::uint64_t button);
// The list rows of the world's territories, number then name.
std::vector<std::string> collect_territory_rows(App& app);
std::string territory_names(std::uint32_t number, std::string_view name);
// The label colour that reads on a swatch: dark on light ones.
ui::Rgba8 swatch_text_colour(ui::Rgba8 swatch);

// The panel picture of the group (0..8), none for Select.
std::optional<std::size_t> editor_panel_picture_index(EditorTool tool, std::uint64_t sub_mode);

// The artwork panel over the group's picture and the shared picture; gives
// the node that shows hover help.
std::size_t build_editor_panel(App& app, ui::Ui& tree, std::size_t parent, std::uint32_t tool_picture,
                               std::uint32_t shared_picture, const PanelRect& rect, float s, HelpList& help);
// The plain panel's controls inside `box`, a node covering the rectangle.
void build_editor_plain_panel(App& app, ui::Ui& tree, std::size_t box, const PanelRect& rect, float s,
                              HelpList& help);

}  // namespace kelvo::game
