#include "vesk-game/tools/tool_state.hpp"

#include "vesk-core/in_range.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/tools/player.hpp"

#include <algorithm>

namespace kelvo::game {
const std::array<StationStyle, STATION_STYLE_COUNT> station_styles{{
    {"Default", -1},
    {"Victorian", 0},
    {"Colonial", 1},
    {"Mission", 2},
    {"Tudor", 3},
    {"Kyoto", 5},
}};

const std::array<std::int32_t, BULLDOZER_SIZE_COUNT> bulldozer_half_widths{0, 2, 5, 11, 20};

const StationStyle& station_style_row(std::uint64_t index) {
  return station_styles[std::min<std::uint64_t>(index, STATION_STYLE_COUNT - 1)];
}

std::int32_t bulldozer_half_width(std::uint64_t size) {
  return bulldozer_half_widths[std::min<std::uint64_t>(size, BULLDOZER_SIZE_COUNT - 1)];
}

bool apply_tool_option(ToolOptions& o, std::uint32_t id) {
  if (in_range(id, 5001, 5002)) {
    o.single_track = id == 5001 ? 1 : 0;
  } else if (in_range(id, 5003, 5004)) {
    o.electric = id == 5004 ? 1 : 0;
  } else if (in_range(id, 5011, 5013)) {
    o.bridge_kind = id - 5010;
  } else if (in_range(id, 5020, 5022)) {
    o.station_size = static_cast<std::uint8_t>(id - 5020);
  } else if (in_range(id, 5030, 5037)) {
    o.direction_fixed = true;
    o.direction = id - 5030;
  } else if (id == 5038) {
    o.direction_fixed = false;
    o.direction = 8;
  } else if (in_range(id, 5045, 5050)) {
    o.station_style = id - 5045;
  } else if (in_range(id, 5060, 5064)) {
    o.bulldozer_size = id - 5060;
  } else {
    return false;
  }
  return true;
}

std::optional<BuildTool> tool_by_name(std::string_view name) {
  if (name == "track") return TOOL_TRACK;
  if (name == "station") return TOOL_STATION;
  if (name == "bulldoze") return TOOL_BULLDOZE;
  return std::nullopt;
}

std::uint8_t brush_station_size(std::string_view word) {
  if (word == "large") return 2;
  if (word == "medium") return 1;
  return 0;
}

bool construction_allowed(const GameSession& g) {
  return g.world.state && g.world.state->map.version >= formats::MAP_VERSION_9032 &&
         player_company(*g.world.state);
}

}  // namespace kelvo::game
