#pragma once
// The construction tools' settings: the tools, the control panel's options
// with their defaults and the actions that change them, and the tool
// message.

#include "vesk-game/screen/action_id.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::game {

struct GameSession;

// The selected tool of a game session.
enum class BuildTool : std::uint8_t { Track, Station, Bulldoze, None };

// The control panel's options of the building tools.
struct ToolOptions {
  bool direction_fixed = false;  // a compass direction chosen, else Auto
  std::uint32_t direction = 8;   // 0..7 N to NW, 8 after Auto
  std::uint64_t station_style = 0;
  std::uint64_t bulldozer_size = 1;
  std::uint32_t bridge_kind = 1;  // 1 wooden, 2 stone, 3 iron
  std::uint8_t single_track = 1;
  std::uint8_t electric = 0;
  std::uint8_t station_size = 0;
  bool operator==(const ToolOptions&) const = default;
};

// The text of the last construction attempt.
struct ToolMessage {
  std::string text;
  bool success = false;
};

struct StationStyle {
  std::string_view label;
  std::int32_t architecture = -1;
};
inline constexpr std::size_t STATION_STYLE_COUNT = 6;
extern const std::array<StationStyle, STATION_STYLE_COUNT> station_styles;
inline constexpr std::size_t BULLDOZER_SIZE_COUNT = 5;
extern const std::array<std::int32_t, BULLDOZER_SIZE_COUNT> bulldozer_half_widths;

// The style row of a stored index (clamped to the last row).
const StationStyle& station_style_row(std::uint64_t index);
// Half the side of the bulldozer's square for a stored size (clamped to 4).
std::int32_t bulldozer_half_width(std::uint64_t size);

// The control panel's actions: each row's options and Cancel.
enum class ToolAction : std::uint32_t {
  SingleTrack = 5001,
  DoubleTrack = 5002,
  OrdinaryTrack = 5003,
  ElectricTrack = 5004,
  FirstBridge = 5011,  // + the bridge kind less one: wooden, stone, iron
  LastBridge = 5013,
  FirstStationSize = 5020,  // + the size: small, medium, large
  LastStationSize = 5022,
  FirstDirection = 5030,  // + the direction, N to NW
  LastDirection = 5037,
  AutoDirection = 5038,
  FirstStationStyle = 5045,  // + the row of `station_styles`
  LastStationStyle = 5050,
  FirstBulldozerSize = 5060,  // + the stored size
  LastBulldozerSize = 5064,
  Cancel = 5070,
};

// Applies a control-panel option to the options; false for an id that is
// not one (Cancel drops the tool, which the caller does).
bool apply_tool_option(ToolOptions& options, std::uint32_t id);

// The tool named by "track", "station" or "bulldoze"; none for another text.
std::optional<BuildTool> tool_by_name(std::string_view name);
// The station size of a brush word: "large" 2, "medium" 1, else 0.
std::uint8_t brush_station_size(std::string_view word);

// A world of the current version with a player company.
bool construction_allowed(const GameSession& game);

}  // namespace kelvo::game
