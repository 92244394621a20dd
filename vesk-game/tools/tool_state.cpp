/*
 * Holds the tables behind the tool options and turns panel action ids and tool names into option
 * values. Options store row indexes, which are translated into an architecture number or a half
 * width when a command is built. Out-of-range indexes fall back to the last row, so a lookup
 * cannot leave its table.
 */
#include "vesk-game/tools/tool_state.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/tools/player.hpp"

#include <algorithm>

namespace kelvo::game {
// The option is the row, not the architecture number: Tudor is row 4 but architecture 3, and no
// row carries 4.
const std::array<StationStyle, STATION_STYLE_COUNT> station_styles{{
    {"Default", -1},
    {"Victorian", 0},
    {"Colonial", 1},
    {"Mission", 2},
    {"Tudor", 3},
    {"Kyoto", 5},
}};

// A half width h covers 2h + 1 tiles each way, so the five sizes span 1, 5, 11, 23 and 41 tiles.
const std::array<std::int32_t, BULLDOZER_SIZE_COUNT> bulldozer_half_widths{0, 2, 5, 11, 20};

const StationStyle& station_style_row(std::uint64_t index) {
  return station_styles[std::min<std::uint64_t>(index, STATION_STYLE_COUNT - 1)];
}

std::int32_t bulldozer_half_width(std::uint64_t size) {
  return bulldozer_half_widths[std::min<std::uint64_t>(size, BULLDOZER_SIZE_COUNT - 1)];
}

// Each range of action ids maps to one option by its offset from the first id. An id outside all
// of them changes nothing and returns false.
bool apply_tool_option(ToolOptions& o, std::uint32_t id) {
  using A = ToolAction;
  if (const auto track = action_offset(id, A::SingleTrack, A::DoubleTrack)) {
    o.single_track = *track == 0 ? 1 : 0;
  } else if (const auto power = action_offset(id, A::OrdinaryTrack, A::ElectricTrack)) {
    o.electric = *power == 1 ? 1 : 0;
  } else if (const auto bridge = action_offset(id, A::FirstBridge, A::LastBridge)) {
    // Bridge kinds are stored from 1, so the first bridge action, at offset 0, stores 1.
    o.bridge_kind = *bridge + 1;
  } else if (const auto size = action_offset(id, A::FirstStationSize, A::LastStationSize)) {
    o.station_size = static_cast<std::uint8_t>(*size);
  } else if (const auto direction = action_offset(id, A::FirstDirection, A::LastDirection)) {
    o.direction_fixed = true;
    o.direction = *direction;
  } else if (id == action_id(A::AutoDirection)) {
    o.direction_fixed = false;
    o.direction = 8;
  } else if (const auto style = action_offset(id, A::FirstStationStyle, A::LastStationStyle)) {
    o.station_style = *style;
  } else if (const auto brush = action_offset(id, A::FirstBulldozerSize, A::LastBulldozerSize)) {
    o.bulldozer_size = *brush;
  } else {
    return false;
  }
  return true;
}

std::optional<BuildTool> tool_by_name(std::string_view name) {
  if (name == "track") return BuildTool::Track;
  if (name == "station") return BuildTool::Station;
  if (name == "bulldoze") return BuildTool::Bulldoze;
  return std::nullopt;
}

std::uint8_t brush_station_size(std::string_view word) {
  if (word == "large") return 2;
  if (word == "medium") return 1;
  // Any other word means small, unlike tool_by_name, which rejects unknown text.
  return 0;
}

// Pointer and commit dereference the world state and the player company without further tests once
// this is true, so both conditions must stay part of it.
bool construction_allowed(const GameSession& g) {
  return g.world.state && g.world.state->map.version >= formats::MAP_VERSION_9032 &&
         player_company(*g.world.state);
}

}  // namespace kelvo::game
