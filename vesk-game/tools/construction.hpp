#pragma once
// The construction tools on the map: what the tool under the pointer would
// do (found by a dry run), the pre-checks before one, the tile a track end
// snaps to, and the markers that show it all.

#include "vesk-formats/data_tables.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::game {

// What the selected tool would do at the hover tile.
struct ToolPreview {
  std::vector<MapTile> cells{};      // track: the tiles it changes; bulldozer: its square
  std::vector<MapTile> footprint{};  // station: the building's tiles
  std::optional<std::string> error{};
  bool has_site = false;  // station: a site was evaluated
  MapTile site{};
  std::int32_t orientation = 0;
  double cost = 0;  // a refused station: its price
  std::int32_t catchment_radius = 0;
  bool operator==(const ToolPreview&) const = default;
};

// The catchment radius of a station size: 2, 4 or 8.
std::int32_t catchment_radius(std::uint8_t station_size);
// The track tool's own checks before a dry run: 255 when the drag may be
// tried, else the tool refusal (scenario, company, track rights).
std::uint8_t track_tool_check(const sim::SimState& state, std::int32_t company, MapTile start, MapTile end);
// The price of a station building of the type at the tile for the company.
std::int64_t station_price(const formats::DataTables& tables, const sim::SimState& state,
                           std::int32_t company, std::int32_t type, std::int32_t x, std::int32_t y);
// The station's own tile when a station building lies within one tile of
// (x, y); else the tile itself.
MapTile snap_to_station_tile(const sim::SimState& state, std::int32_t x, std::int32_t y);
// The bulldozer's square around the centre, x outer, y inner; tiles beyond
// the 32-bit range are left out.
std::vector<MapTile> collect_tool_cells(MapTile centre, std::int32_t half_width);
// The tiles of the station's catchment disc around its footprint's centre,
// leaving out those beyond the 32-bit range.
std::vector<MapTile> catchment_tiles(const ToolPreview& preview);
// The station id of a placed building; none for a missing building.
std::optional<std::uint16_t> building_station_id(const sim::SimState& state, std::int32_t building);

}  // namespace kelvo::game
