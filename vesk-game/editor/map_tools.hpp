#pragma once
// The map editor's tools: pointer presses and drags on the map turned into
// edits of the world, each behind an undo snapshot, with refusals shown in
// the status line; the rows of the Add palette and the building preview.

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::game {

class App;

// Applies the current tool at a tile; `pressed` is false when a drag moves
// onto another tile.
void editor_edit_at(App& app, std::int32_t x, std::int32_t y, bool pressed);
std::string editor_refusal_text(const App& app, std::uint8_t code);
std::vector<std::string> editor_palette_entries(const App& app);
// Whether the building fits at the tile, tried on a copy of the world.
bool editor_building_fits(const App& app, std::uint32_t type, std::int32_t x, std::int32_t y);

// The editor's part of the pointer handlers.
void editor_pointer_moved(App& app, float y);
void editor_press(App& app);
void editor_release(App& app);

}  // namespace kelvo::game
