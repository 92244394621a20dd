#pragma once
// The construction tools of a game session: the selected tool with its
// options, the tiles under the pointer and of a drag's start, what the tool
// would do there and the message of the last attempt, with the handlers that
// select a tool, follow the pointer, take the map's presses and the control
// panel's options, and build.

#include "vesk-game/tools/construction.hpp"
#include "vesk-game/tools/tool_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::game {

class App;
struct GameSession;

struct ConstructionTools {
  BuildTool current = BuildTool::None;
  ToolOptions options;
  // The tile under the pointer (kept in the editor as well).
  std::optional<MapTile> hover;
  // The track tool's press: where the drag started.
  std::optional<MapTile> drag_start;
  std::optional<ToolPreview> preview;
  std::optional<ToolMessage> message;

  bool active() const { return current != BuildTool::None; }
  // No tool, no drag, no preview.
  void clear();
  // Drops the drag and, when there was one, its preview; true when there was.
  bool drop_drag();

  // The handlers are static, taking the App: a build runs through the App's
  // world and may open the new station's dialog, and each one rebuilds the
  // widget tree.

  // Selects the tool, or deselects it when it is the active one.
  static void select(App& app, BuildTool tool);
  // "track", "station" or "bulldoze", optionally with ":small", ":medium"
  // or ":large"; false for another text or when no tool became active.
  static bool select_named(App& app, std::string_view value, std::optional<MapTile> drag,
                           std::optional<MapTile> hover);
  // What the tool would do at the hover tile, found by a dry run.
  static void pointer(App& app);
  // Builds what the preview shows, or says why not.
  static void commit(App& app);
  // The preview afresh, the build, and the drag dropped: a click, or the
  // end of a drag.
  static void apply(App& app);
  // Replaces the tool message and rebuilds the UI.
  static void set_message(App& app, std::string text, bool success);
  // The pointer moved onto another tile (or off the map): the track tool
  // snaps it to a station's tile.
  static void hover_moved(App& app, GameSession& g, std::optional<MapTile> under);
  // A left press on the map at the pointer: the track tool starts a drag,
  // the others build at once.
  static void press(App& app, GameSession& g);
  // A left release: the track tool lays the drag's track.
  static void release(App& app);
  // Escape: drops the drag, else the tool; false when no tool is selected.
  static bool escape(App& app, GameSession& g);
  // A `ToolAction` of the control panel; false for another id.
  static bool action(App& app, std::uint32_t id);
};

}  // namespace kelvo::game
