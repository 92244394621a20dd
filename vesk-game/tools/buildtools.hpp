#pragma once
// The prices and lists the building tools and their dialogs show, read from
// the world and the data tables without changing either, and the words of a
// refused construction.

#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::sim {
class World;
}

namespace kelvo::game {

class App;
struct Lang;

using MapTile = std::pair<std::int32_t, std::int32_t>;

// What a command would do, found by running it on a copy of the world.
struct CommandPreview {
  std::vector<MapTile> changed{};  // ascending tile index
  sim::Outcome result{
      .refused = true, .code = sim::REFUSAL_MISSING, .cost = 0, .id = 0, .finance = {}};  // as without a game
  double cost = 0;  // the company's cash before minus after
  bool operator==(const CommandPreview&) const = default;
};

// The three commands the map tools send, always for the given company.
sim::Bulldoze bulldoze_command(std::int32_t company, MapTile centre, std::int32_t half_width);
sim::LayTrack lay_track_command(std::uint8_t single, std::uint8_t electric, std::int32_t company,
                                MapTile from, MapTile to, std::int32_t bridge_kind);
sim::PlaceBuilding place_building_command(std::int32_t company, MapTile at, std::int32_t type,
                                          std::int32_t style);

// Whether a tile's track or structure changed between the live tile `o` and
// the copy's tile `n`: their track and structure ids, and the track record
// both name.
bool tile_changed(const formats::Map& live, const formats::Map& copy, core::Bytes o, core::Bytes n);
// The tiles that differ between the two grids, over the tiles both hold.
std::vector<MapTile> collect_changed_tiles(const formats::Map& live, const formats::Map& copy);
// Runs the command on a copy of the world; the world itself is not touched.
CommandPreview preview_command(const sim::World& world, std::int32_t company,
                               const sim::PlayerAction& command);

// A station's building type: the orientation (0 N .. 7 NW) and the size.
std::int32_t station_building_type(std::uint32_t orientation, std::uint8_t size);
// The tile a building of the type is placed at so that its reference cell
// lies on (x, y); none when the building's reach of ten tiles around that
// tile does not fit 32 bits (such a tile lies off every map).
std::optional<MapTile> station_anchor(const formats::DataTables& tables, std::int32_t type, std::int32_t x,
                                      std::int32_t y);
// The tiles the building covers when placed for the pointer tile (x, y),
// leaving out those that do not fit 32 bits.
std::vector<MapTile> station_footprint_tiles(const formats::DataTables& tables, std::int32_t type,
                                             std::int32_t x, std::int32_t y);
// Tries the orientations (the fixed one, else all eight in order) and
// answers the first one the world accepts, else the last one tried with
// its refusal.
std::pair<std::uint32_t, CommandPreview> choose_station_orientation(
    const sim::World& world, const formats::DataTables& tables, std::int32_t company, std::uint8_t size,
    std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t direction_fixed,
    std::uint32_t direction);

// The price multiplier of a cost kind for the company (and its chairman) in
// the territory.
float cost_factor(const sim::SimState& state, std::uint32_t kind, std::int32_t company,
                  std::int32_t territory);

struct EngineOffer {
  std::uint32_t engine = 0;
  std::int32_t top_speed = 0;
  std::int32_t power = 0;
  std::int32_t reliability = 0;
  std::int32_t price = 0;        // scaled by the cost factors
  std::int32_t maintenance = 0;  // scaled likewise
  std::int32_t fuel = 0;
  std::uint16_t available_from = 0;
  std::uint8_t kind = 0;  // 0 steam, 1 diesel, 2 electric
  bool operator==(const EngineOffer&) const = default;
};
// The engines the company may buy at the date, by first year, then index.
std::vector<EngineOffer> available_engines(const formats::DataTables& tables, const sim::SimState& state,
                                           std::int32_t company, std::int32_t year, std::int32_t month);

struct RouteStop {
  std::vector<std::uint8_t> cargo;  // up to six cargo types
  std::uint16_t station = 0;
  std::int32_t waypoint_x = 0;
  std::int32_t waypoint_y = 0;
  bool waypoint = false;
  std::uint8_t wait_mode = 0;  // 0 leave, 1 half full, 2 full; 3 as stored
  bool operator==(const RouteStop&) const = default;
};
// The stops of the train's route that its stop count names and its route
// bytes hold whole.
std::vector<RouteStop> train_route_stops(const sim::SimState& state, std::int32_t train);

struct ImprovementOffer {
  std::uint32_t improvement = 0;  // 3..29
  std::int32_t price = 0;
  bool built = false;
  bool available = false;
  bool replaced = false;
  bool operator==(const ImprovementOffer&) const = default;
};
std::vector<ImprovementOffer> station_improvement_offers(const formats::DataTables& tables,
                                                         const sim::SimState& state, std::int32_t station,
                                                         std::int32_t year, std::int32_t month);

// The price of access right `right` (0 run trains, 1 lay track, 2 buy
// buildings, 3 build stations), lower with the company's goodwill there.
std::int32_t rights_cost(const sim::SimState& state, std::int32_t company, std::int32_t territory,
                         std::uint32_t right);
std::optional<std::pair<std::int32_t, std::int32_t>> station_tile(const sim::SimState& state,
                                                                  std::int32_t station);
std::uint32_t building_price(const formats::DataTables& tables, const sim::SimState& state,
                             std::int32_t company, std::int32_t building);
// 0 for sale, 1 owned by the company, 2 not tradable.
std::uint8_t building_trade_mode(const formats::DataTables& tables, const sim::SimState& state,
                                 std::int32_t company, std::int32_t building);
// Byte 35 of the Track record on the station's tile, and its bit 4.
std::pair<std::uint8_t, bool> station_track_flags(const sim::SimState& state, std::int32_t station);
// The company's access-rights byte for the territory; 0 for a territory
// without a rights block.
std::uint8_t company_rights(const sim::SimState& state, std::int32_t company, std::int32_t territory);
// Appends the text with each line feed written as "|".
void append_single_line(std::string_view text, std::string& target);

// A refusal as the tools see it: below 19 a construction refusal code, then
// the tools' own pre-check codes.
using ToolRefusal = std::uint8_t;
inline constexpr ToolRefusal TOOL_SCENARIO_FORBIDS = 19;
inline constexpr ToolRefusal TOOL_NO_COMPANY = 20;
inline constexpr ToolRefusal TOOL_NO_TRACK_RIGHTS = 21;
inline constexpr ToolRefusal TOOL_NO_STATION_MONEY = 22;
inline constexpr ToolRefusal TOOL_STATION_PLACE = 23;
inline constexpr ToolRefusal TOOL_NO_MONEY = 24;

// The text of a construction refusal code; code 12 (no money) takes its
// text from `money_text`, which differs by command.
std::string refusal_text(const Lang& lang, std::uint8_t code, std::uint32_t money_text);
// The same in the App's language.
std::string refusal_text(const App& app, std::uint8_t code, std::uint32_t money_text);
// The text of a tool refusal; the rights text names the territory of the
// tile under the pointer.
std::string tool_refusal_text(const App& app, ToolRefusal code);
// Why new track cannot run between its two ends, for a refusal without a
// route that a rule for the ends explains; empty when no such rule does.
std::string track_obstacle_text(const Lang& lang, sim::TrackEndObstacle obstacle);

}  // namespace kelvo::game
