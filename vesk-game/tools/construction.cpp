/*
 * Answers what the tools ask of the map around a build: whether a track drag may be tried, what a
 * station costs, which tile a track end belongs to and which tiles a brush or a catchment covers.
 * Those free functions read the state they are given and change nothing. Commands take another
 * path: App::run_command executes one on the session's world, then refreshes what the App and
 * session derived from it, the render snapshot, the player's cash, the preview and the widgets.
 */
#include "vesk-game/tools/construction.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/info.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace kelvo::game {
namespace {

using formats::get_padded;
using formats::PoolKind;

// Must stay equal to the constant of the same name in construction_tools.cpp, which compares the
// result of track_tool_check with it.
constexpr std::uint8_t CHECK_PASSED = 255;
constexpr std::uint8_t RIGHT_LAY_TRACK = 0x02;
constexpr std::uint32_t KIND_STATIONS = 8;
constexpr std::array<std::int32_t, 3> CATCHMENT_RADII{2, 4, 8};

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// Sizes past the table read its last entry, so size 7 gives radius 8 like size 2.
std::int32_t catchment_radius(std::uint8_t station_size) {
  return CATCHMENT_RADII[std::min<std::size_t>(station_size, CATCHMENT_RADII.size() - 1)];
}

std::uint8_t track_tool_check(const sim::SimState& state, std::int32_t company, MapTile start, MapTile end) {
  const formats::Map& map = state.map;
  if (formats::get_or_zero(core::Bytes(map.global), formats::global_field::TRACK_ALLOWED) == 0)
    return TOOL_SCENARIO_FORBIDS;
  // The sign test comes before the cast, which would turn -1 into a huge unsigned id.
  if (company <= 0 || map.pool(PoolKind::Company).find(static_cast<std::uint64_t>(company)) == nullptr)
    return TOOL_NO_COMPANY;
  // Only the territories under the two ends are tested; the tiles between them are not looked at
  // here.
  for (const MapTile& t : {start, end})
    if ((company_rights(state, company, tile_territory(map, t.first, t.second)) & RIGHT_LAY_TRACK) == 0)
      return TOOL_NO_TRACK_RIGHTS;
  return CHECK_PASSED;
}

std::int64_t station_price(const formats::DataTables& tables, const sim::SimState& state,
                           std::int32_t company, std::int32_t type, std::int32_t x, std::int32_t y) {
  const float f = cost_factor(state, KIND_STATIONS, company, tile_territory(state.map, x, y));
  const auto base = static_cast<std::int32_t>(tables.image.read_u32(
      formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * static_cast<std::uint32_t>(type)));
  // The product is formed in double because float cannot hold every 32-bit base price: 16777217
  // would already be rounded.
  return core::trunc_sat(static_cast<double>(base) * static_cast<double>(f));
}

MapTile snap_to_station_tile(const sim::SimState& state, std::int32_t x, std::int32_t y) {
  namespace ind = formats::industry_record;
  namespace st = formats::station_record;
  const formats::RecordPool& buildings = state.map.pool(PoolKind::Industry);
  const formats::RecordPool& stations = state.map.pool(PoolKind::Station);
  for (const std::uint64_t id : buildings.order()) {
    const formats::PoolRecord* b = buildings.find(id);
    // Only buildings of type 0 take part, and a record that ends before the station field is
    // passed over.
    if (b == nullptr || b->bytes.size() <= ind::STATION.offset ||
        get_padded(b->bytes, ind::INDUSTRY_TYPE) != 0)
      continue;
    // Corners 0 and 1 are the low x and y, 2 and 3 the high ones, all inclusive. A building
    // covering x 10 to 12 therefore catches x 9 to 13 in the test below.
    const auto corner = [&](std::size_t k) {
      return std::int64_t{static_cast<std::uint16_t>(get_padded(b->bytes, ind::COVERED.at(k)))};
    };
    if (x < corner(0) - 1 || x > corner(2) + 1 || y < corner(1) - 1 || y > corner(3) + 1) continue;
    const std::uint16_t station = get_padded(b->bytes, ind::STATION);
    const formats::PoolRecord* s = station == 0 ? nullptr : stations.find(station);
    // A building with station 0 or an id without a record does not end the search; a later
    // building in pool order may still match.
    if (s == nullptr) continue;
    return {static_cast<std::int32_t>(get_padded(s->bytes, st::COLUMN)),
            static_cast<std::int32_t>(get_padded(s->bytes, st::ROW))};
  }
  return {x, y};
}

std::vector<MapTile> collect_tool_cells(MapTile centre, std::int32_t half_width) {
  std::vector<MapTile> cells;
  const std::int64_t h = half_width;
  // Half width 2 gives 5 by 5 tiles, 0 the centre alone. The counters are 64-bit so that a centre
  // near the 32-bit limit neither overflows nor loops forever.
  for (std::int64_t x = std::int64_t{centre.first} - h; x <= std::int64_t{centre.first} + h; ++x)
    for (std::int64_t y = std::int64_t{centre.second} - h; y <= std::int64_t{centre.second} + h; ++y)
      if (fits_i32(x) && fits_i32(y))
        cells.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
  return cells;
}

std::vector<MapTile> catchment_tiles(const ToolPreview& p) {
  std::int64_t cx = p.site.first;
  std::int64_t cy = p.site.second;
  if (!p.footprint.empty()) {
    std::int64_t sx = 0;
    std::int64_t sy = 0;
    for (const MapTile& t : p.footprint) {
      sx += t.first;
      sy += t.second;
    }
    // The mean is an integer division: columns 4 and 5 give 9 / 2 = 4. An empty footprint keeps
    // the site as centre, which also avoids dividing by zero.
    cx = sx / static_cast<std::int64_t>(p.footprint.size());
    cy = sy / static_cast<std::int64_t>(p.footprint.size());
  }
  const std::int64_t r = p.catchment_radius;
  std::vector<MapTile> out;
  for (std::int64_t dx = -r; dx <= r; ++dx)
    for (std::int64_t dy = -r; dy <= r; ++dy)
      if (dx * dx + dy * dy <= r * r + r / 2 && fits_i32(cx + dx) && fits_i32(cy + dy))
        out.emplace_back(static_cast<std::int32_t>(cx + dx), static_cast<std::int32_t>(cy + dy));
  return out;
}

// An existing building without a station gives 0, not an empty result, so a caller has to treat
// both as no station.
std::optional<std::uint16_t> building_station_id(const sim::SimState& state, std::int32_t building) {
  const formats::PoolRecord* b =
      building > 0 ? state.map.pool(PoolKind::Industry).find(static_cast<std::uint64_t>(building)) : nullptr;
  if (b == nullptr) return std::nullopt;
  return get_padded(b->bytes, formats::industry_record::STATION);
}

sim::Outcome App::run_command(const sim::Command& command) {
  GameSession* g = game();
  if (g == nullptr) return {.refused = true, .code = sim::REFUSAL_MISSING, .cost = 0, .id = 0, .finance = {}};
  // The refresh follows a refused command as well. It resets the preview, so nothing may hold a
  // reference into the preview across this call.
  sim::Outcome r = g->world.run(command, sim::Mode::Exec);
  after_command();
  return r;
}

// The refresh after a command changed the world.
void App::after_command() {
  GameSession* g = game();
  if (g == nullptr) return;
  if (g->world.state) {
    live_snapshot = render::live_snapshot(*g->world.state);
    snapshot_reset = true;
    take_world_changes(*g);
    g->player_cash = read_player_cash(*g->world.state);
  }
  // The preview described the world before the command; it goes before the rebuild so that the new
  // widgets do not show it.
  g->tools.preview.reset();
  rebuild_ui();
}

}  // namespace kelvo::game
