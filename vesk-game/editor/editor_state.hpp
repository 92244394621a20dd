#pragma once
// The map editor's state inside a game in progress and its life cycle:
// opening a map or a new one made from a template, writing it into the
// player's maps folder, the undo stack, the status line, quitting, and the
// refresh that follows the edits.

#include "vesk-formats/map.hpp"
#include "vesk-game/editor/modal.hpp"
#include "vesk-game/screen/action_id.hpp"
#include "vesk-sim/scenario/paint.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::game {

class App;

enum class EditorTool : std::uint8_t {
  Select = 0,
  Height = 1,
  Paint = 2,
  Fill = 3,
  Trees = 4,
  Territories = 5,
  Add = 6,
  Bulldoze = 7,
  Overview = 8,
};

// One building row of the Add palette.
struct PaletteEntry {
  std::string name;
  std::uint32_t building_type = 0;
};

struct EditorDrag {
  bool active = false;
  std::int32_t tile_x = 0;
  std::int32_t tile_y = 0;
  float pointer_y = 0;  // window pixels, at the press or the last height step
};

inline constexpr std::size_t UNDO_LIMIT = 12;
inline constexpr float EDITOR_REFRESH_MS = 250;

// Rows of the Add palette before the buildings.
inline constexpr std::uint64_t PALETTE_CITY = 0;
inline constexpr std::uint64_t PALETTE_LABEL = 2;
inline constexpr std::uint64_t PALETTE_RIVER = 3;
inline constexpr std::uint64_t PALETTE_RESERVE = 4;
inline constexpr std::uint64_t PALETTE_ROAD = 5;
inline constexpr std::uint64_t PALETTE_FIRST_BUILDING = 6;

inline constexpr std::array<std::uint8_t, 16> SLOT_TERRAIN_TYPES{0, 1,  2,  3,  4,  5,  6,  7,
                                                                 8, 12, 13, 14, 15, 16, 17, 18};
inline constexpr std::array<std::uint8_t, 8> TREE_KINDS{1, 2, 4, 5, 6, 7, 8, 9};
inline constexpr std::array<std::int32_t, 5> HEIGHT_RADII{1, 2, 5, 11, 20};
inline constexpr std::array<std::int32_t, 5> PAINT_SIZES{0, 1, 3, 7, 20};
inline constexpr std::array<std::int32_t, 5> BRUSH_RADII{0, 2, 5, 11, 20};
struct Architecture {
  std::string_view label;
  std::int32_t code;
};
inline constexpr std::array<Architecture, 6> ARCHITECTURES{
    {{"Default", -1}, {"Victorian", 0}, {"Colonial", 1}, {"Mission", 2}, {"Tudor", 3}, {"Kyoto", 5}}};

// An entry of a value table; an index past the end takes the last entry.
template <class T, std::size_t N>
constexpr T table_at(const std::array<T, N>& table, std::uint64_t index) {
  return table[index < N ? index : N - 1];
}

struct EditorState {
  std::vector<formats::Map> undo;  // oldest first
  std::vector<PaletteEntry> palette;
  std::optional<std::filesystem::path> map_path;
  std::optional<std::string> status;
  bool status_ok = false;
  std::optional<EditorModal> modal;
  EditorDrag drag;
  std::uint64_t sub_mode = 0;
  std::uint64_t brush = 1;
  std::uint64_t terrain_slot = 5;
  std::uint64_t mix = 6;
  std::uint64_t tree_kind = 0;
  std::uint64_t swatch_page = 0;
  std::uint64_t palette_item = PALETTE_FIRST_BUILDING;
  std::uint64_t architecture = 0;
  std::uint64_t territory = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> hover;
  float refresh_timer = 0;
  std::int32_t focused_field = 0;
  bool dirty = false;
  bool radar_stale = false;
  bool scene_stale = false;
  sim::FillMatch fill_match = sim::FillMatch::Match;
  EditorTool tool = EditorTool::Height;
  // Row selections of the dialogs that still keep them here.

  // Both refresh flags: the drawn map and the radar.
  void mark_stale() { radar_stale = scene_stale = true; }
};

// The editor of the game in progress, or none.
EditorState* editor_of(App& app);

std::expected<void, std::string> editor_open_map(App& app, formats::Map map,
                                                 std::optional<std::filesystem::path> path);
std::expected<void, std::string> editor_open_path(App& app, const std::filesystem::path& path);
struct EditorTemplate {
  formats::Map map;
  std::filesystem::path path;
};
// The template a new map is made from: the sample map, else the smallest
// 9032 map of the game without companies.
std::optional<EditorTemplate> editor_find_template(const App& app);
// True when the new map was made and opened.
bool editor_new_map(App& app, std::uint32_t width, std::uint32_t height, std::uint8_t terrain_type,
                    std::string_view name);
std::expected<std::filesystem::path, std::string> editor_write_map(App& app,
                                                                   const std::filesystem::path& path);
void editor_report_save(App& app, const std::expected<std::filesystem::path, std::string>& result);
void editor_save(App& app, bool save_as);
void editor_undo_push(App& app);
// A dialog's undo entry: the map taken before its world call, pushed only
// when the world accepted it, so a refusal leaves the stack untouched.
std::optional<formats::Map> editor_undo_snapshot(App& app);
void editor_undo_keep(App& app, formats::Map snapshot);
void editor_undo_discard(App& app);
void editor_undo(App& app);
void editor_quit(App& app);
void editor_set_status(App& app, std::string text, bool ok);
// The refresh that follows edits, at most every 250 ms; once a frame.
void editor_refresh(App& app, float dt_ms);
// The editor screen's actions: the tool groups, the side panel and the
// menu column (its dialogs have their own).
enum class EditorAction : std::uint32_t {
  FirstTool = 7000,  // + the tool group, of nine
  LastTool = 7008,
  FirstSubMode = 7010,
  LastSubMode = 7025,
  FirstBrush = 7040,  // brush sizes 1 to 5
  LastBrush = 7044,
  FirstArchitecture = 7080,
  LastArchitecture = 7085,
  FirstFillMatch = 7090,  // match, above, below
  LastFillMatch = 7092,
  FirstSlot = 7100,  // a terrain slot, a mix or a tree kind
  LastSlot = 7199,
  Undo = 7200,
  MapOptions = 7201,
  Rules = 7202,
  Save = 7203,
  SaveAs = 7204,
  Open = 7205,
  NewMap = 7206,
  Quit = 7207,
  PaletteList = 7210,  // a row picked
  TerritoryList = 7211,
  NewTerritory = 7212,
  EditTerritory = 7213,
  PageUp = 7220,  // the paint grid's two pages
  PageDown = 7221,
};

// A click on the editor screen without a dialog; false for another id.
bool editor_click(App& app, std::uint32_t id);
// A row picked in the side panel's lists or the open dialog's; false for
// another id.
bool editor_row(App& app, std::uint32_t id, std::uint64_t row);
// The off-screen mode's tool group (`--page`, `--sub`, `--item`) and dialog
// (`--tool`); false for an unknown name.
bool editor_select_tool(App& app, std::string_view name, std::uint64_t value,
                        std::optional<std::uint64_t> slot);
bool editor_open_page(App& app, std::string_view name);
// The names those two know, for checks made before any game is open.
std::optional<EditorTool> editor_tool_named(std::string_view name);
bool editor_page_known(std::string_view name);
// The building rows of the Add palette, sorted by name.
std::vector<PaletteEntry> editor_build_palette(const App& app);

}  // namespace kelvo::game
