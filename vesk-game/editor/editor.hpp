#pragma once
// The map editor: its state in the game session, its life cycle (new map,
// saving, quitting, undo), its map tools and its keyboard.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo::game {

class App;
struct GameSession;

enum class EditorModalKind : std::uint8_t {
  NewMap,
  OpenMap,
  SaveMapAs,
  UnsavedChanges,
  MapOptions,
  ScenarioRules,
  PlaceEditor,
  TerritorySetup,
};

inline constexpr std::uint8_t EDITOR_TOOL_HEIGHT = 1;
inline constexpr std::uint8_t EDITOR_TOOL_PAINT = 2;
inline constexpr std::uint8_t EDITOR_TOOL_TREES = 4;

struct EditorState {
  std::string status;
  float refresh_ms = 0;
  bool changed = false;
  bool overview_outdated = false;
  bool drag_active = false;
  // The tools, the open modal and the pointer's drag.
  std::optional<EditorModalKind> modal;
  std::uint8_t tool = EDITOR_TOOL_HEIGHT;
  std::uint64_t sub_mode = 0;
  std::uint64_t brush = 0;  // 0 to 4
  std::uint64_t terrain_slot = 0;
  std::uint64_t mix = 0;
  std::uint64_t tree_kind = 0;
  std::uint64_t palette_scroll = 0;
  std::uint64_t palette_item = 0;
  std::uint64_t architecture = 0;
  std::uint64_t territory = 0;
  std::uint8_t fill_match = 0;
  bool dirty = false;
  std::pair<std::int32_t, std::int32_t> drag_tile{};
  float drag_start_y = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> hover;
  bool redraw_map = false;
  bool redraw_overview = false;
  // Row selections of the modals.
  std::uint64_t open_map_row = 0;
  std::array<std::uint64_t, 2> rules_rows{};
  bool rules_second_shown = false;
  std::uint64_t place_row = 0;
  std::uint64_t options_player_row = 0;
  std::uint64_t options_secondary = 0;
  std::optional<std::string> options_text;
};

void editor_edit_at(App& app, std::int32_t x, std::int32_t y, bool new_press);
void editor_undo_push(GameSession& game);
void editor_key(App& app, std::uint8_t key, std::string_view text);
std::expected<void, std::string> editor_new_map(App& app, std::uint32_t width, std::uint32_t height,
                                                std::uint8_t terrain_slot, std::string_view name);
void editor_undo(App& app);
void editor_save(App& app, bool save_as);
void editor_quit(App& app);

}  // namespace kelvo::game
