#include "vesk-game/tools/construction.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/info.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/build_ui.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace kelvo::game {
namespace {

using formats::get_padded;
using formats::PoolKind;

constexpr std::uint8_t CHECK_PASSED = 255;
constexpr std::uint8_t RIGHT_LAY_TRACK = 0x02;
constexpr std::uint32_t KIND_STATIONS = 8;
constexpr std::uint32_t TRACK_MONEY_TEXT = 396;
constexpr std::uint32_t STATION_MONEY_TEXT = 394;
constexpr std::uint32_t BULLDOZE_MONEY_TEXT = 1126;
constexpr std::array<std::int32_t, 3> CATCHMENT_RADII{2, 4, 8};

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// The lay-track command of the tool's options from the drag start to the
// hover tile: the bridge kinds and electric track the date allows.
sim::LayTrack track_command(const App& app, const GameSession& g, std::int32_t company) {
  const std::int32_t year = g.world.clock / sim::MINUTES_PER_YEAR;
  const ToolOptions& o = g.tool_options;
  const auto allowed = static_cast<std::int32_t>(bridges_allowed(year));
  const std::int32_t kind =
      std::clamp(static_cast<std::int32_t>(std::min<std::uint32_t>(o.bridge_kind, 3)), 1, allowed);
  const std::uint8_t electric = o.electric == 1 && electric_track_allowed(app) ? 1 : 0;
  return lay_track_command(o.single_track, electric, company, *g.drag_start_tile, *g.hover_tile, kind);
}

}  // namespace

std::int32_t catchment_radius(std::uint8_t station_size) {
  return CATCHMENT_RADII[std::min<std::size_t>(station_size, CATCHMENT_RADII.size() - 1)];
}

std::uint8_t track_tool_check(const sim::SimState& state, std::int32_t company, MapTile start, MapTile end) {
  const formats::Map& map = state.map;
  if (formats::get_or_zero(core::Bytes(map.global), formats::global_field::TRACK_ALLOWED) == 0)
    return TOOL_SCENARIO_FORBIDS;
  if (company <= 0 || map.pool(PoolKind::Company).find(static_cast<std::uint64_t>(company)) == nullptr)
    return TOOL_NO_COMPANY;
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
  return core::trunc_sat(static_cast<double>(base) * static_cast<double>(f));
}

MapTile snap_to_station_tile(const sim::SimState& state, std::int32_t x, std::int32_t y) {
  namespace ind = formats::industry_record;
  namespace st = formats::station_record;
  const formats::RecordPool& buildings = state.map.pool(PoolKind::Industry);
  const formats::RecordPool& stations = state.map.pool(PoolKind::Station);
  for (const std::uint64_t id : buildings.order()) {
    const formats::PoolRecord* b = buildings.find(id);
    if (b == nullptr || b->bytes.size() <= ind::STATION.offset ||
        get_padded(b->bytes, ind::INDUSTRY_TYPE) != 0)
      continue;
    const auto corner = [&](std::size_t k) {
      return std::int64_t{static_cast<std::uint16_t>(get_padded(b->bytes, ind::COVERED.at(k)))};
    };
    if (x < corner(0) - 1 || x > corner(2) + 1 || y < corner(1) - 1 || y > corner(3) + 1) continue;
    const std::uint16_t station = get_padded(b->bytes, ind::STATION);
    const formats::PoolRecord* s = station == 0 ? nullptr : stations.find(station);
    if (s == nullptr) continue;
    return {static_cast<std::int32_t>(get_padded(s->bytes, st::COLUMN)),
            static_cast<std::int32_t>(get_padded(s->bytes, st::ROW))};
  }
  return {x, y};
}

std::vector<MapTile> collect_tool_cells(MapTile centre, std::int32_t half_width) {
  std::vector<MapTile> cells;
  const std::int64_t h = half_width;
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

std::optional<std::uint16_t> building_station_id(const sim::SimState& state, std::int32_t building) {
  const formats::PoolRecord* b =
      building > 0 ? state.map.pool(PoolKind::Industry).find(static_cast<std::uint64_t>(building)) : nullptr;
  if (b == nullptr) return std::nullopt;
  return get_padded(b->bytes, formats::industry_record::STATION);
}

namespace {

// A route refused by a rule for its ends says which rule; the query runs on
// a copy, as the dry run did.
std::string track_refusal_text(const App& app, const GameSession& g, std::int32_t company,
                               std::uint8_t code) {
  if (code == sim::REFUSAL_NO_ROUTE && g.drag_start_tile && g.hover_tile) {
    sim::World copy = g.world.clone();
    const sim::TrackEndObstacle o =
        copy.track_obstacle(company, g.drag_start_tile->first, g.drag_start_tile->second, g.hover_tile->first,
                            g.hover_tile->second);
    if (std::string text = track_obstacle_text(app.lang, o); !text.empty()) return text;
  }
  return refusal_text(app, code, TRACK_MONEY_TEXT);
}

}  // namespace

void App::tool_pointer() {
  GameSession* g = game();
  if (g == nullptr || g->editor || !construction_allowed(*g)) return;
  const sim::SimState& state = *g->world.state;
  const std::int32_t company = *player_company(state);
  if (!g->hover_tile || !data_tables || g->current_tool == NO_TOOL) {
    g->tool_preview.reset();
    return;
  }
  const MapTile hover = *g->hover_tile;
  const ToolOptions& o = g->tool_options;
  if (g->current_tool == TOOL_TRACK) {
    if (!g->drag_start_tile || *g->drag_start_tile == hover) {
      g->tool_preview.reset();
      return;
    }
    if (const std::uint8_t code = track_tool_check(state, company, *g->drag_start_tile, hover);
        code != CHECK_PASSED) {
      g->tool_preview = ToolPreview{.error = tool_refusal_text(*this, code)};
      return;
    }
    const CommandPreview p = preview_command(g->world, company, track_command(*this, *g, company));
    g->tool_preview = ToolPreview{.cells = p.changed, .cost = p.cost};
    if (p.result.refused) g->tool_preview->error = track_refusal_text(*this, *g, company, p.result.code);
    return;
  }
  if (g->current_tool == TOOL_STATION) {
    const std::int32_t radius = catchment_radius(o.station_size);
    if (formats::get_or_zero(core::Bytes(state.map.global), formats::global_field::STATIONS_ALLOWED) == 0) {
      g->tool_preview =
          ToolPreview{.error = tool_refusal_text(*this, TOOL_SCENARIO_FORBIDS), .catchment_radius = radius};
      return;
    }
    const std::int32_t style = station_style_row(o.station_style).architecture;
    const auto [orientation, p] =
        choose_station_orientation(g->world, *data_tables, company, o.station_size, hover.first, hover.second,
                                   style, o.direction_fixed ? 1 : 0, o.direction);
    const std::int32_t type = station_building_type(orientation, o.station_size);
    ToolPreview preview{.footprint = station_footprint_tiles(*data_tables, type, hover.first, hover.second),
                        .has_site = true,
                        .site = hover,
                        .orientation = static_cast<std::int32_t>(orientation),
                        .cost = p.cost,
                        .catchment_radius = radius};
    if (p.result.refused) {
      preview.error = refusal_text(*this, p.result.code, STATION_MONEY_TEXT);
      preview.cost = core::trunc_i32(
          static_cast<double>(station_price(*data_tables, state, company, type, hover.first, hover.second)));
    }
    g->tool_preview = std::move(preview);
    return;
  }
  const std::int32_t h = bulldozer_half_width(o.bulldozer_size);
  const CommandPreview p = preview_command(g->world, company, bulldoze_command(company, hover, h));
  g->tool_preview = ToolPreview{.cells = collect_tool_cells(hover, h), .cost = p.cost};
  if (p.result.refused) g->tool_preview->error = refusal_text(*this, p.result.code, BULLDOZE_MONEY_TEXT);
}

void App::commit_tool() {
  GameSession* g = game();
  if (g == nullptr || g->editor || !construction_allowed(*g)) return;
  const std::int32_t company = *player_company(*g->world.state);
  if (g->current_tool == NO_TOOL || !g->hover_tile || !g->tool_preview) return;
  if (g->tool_preview->error) return set_tool_status(*g->tool_preview->error, false);
  const MapTile hover = *g->hover_tile;
  const ToolOptions o = g->tool_options;
  if (g->current_tool == TOOL_TRACK) {
    if (!g->drag_start_tile) return;
    const sim::Outcome r = run_command(track_command(*this, *g, company));
    if (r.refused) return set_tool_status(refusal_text(*this, r.code, TRACK_MONEY_TEXT), false);
    return set_tool_status(lang.app_fmt("Track laid for %1.", {group_digits(r.cost)}), true);
  }
  if (g->current_tool == TOOL_STATION) {
    if (!g->tool_preview->has_site || !data_tables) return;
    if (!(read_company_cash(*g->world.state, company) > 0))
      return set_tool_status(tool_refusal_text(*this, TOOL_NO_STATION_MONEY), false);
    const std::int32_t type =
        station_building_type(static_cast<std::uint32_t>(g->tool_preview->orientation), o.station_size);
    const std::optional<MapTile> anchor =
        station_anchor(*data_tables, type, g->tool_preview->site.first, g->tool_preview->site.second);
    if (!anchor)
      return set_tool_status(refusal_text(*this, sim::REFUSAL_PLACEMENT, STATION_MONEY_TEXT), false);
    const sim::Outcome r = run_command(
        place_building_command(company, *anchor, type, station_style_row(o.station_style).architecture));
    if (r.refused) return set_tool_status(refusal_text(*this, r.code, STATION_MONEY_TEXT), false);
    GameSession* now = game();
    const std::uint16_t station =
        now != nullptr && now->world.state ? building_station_id(*now->world.state, r.id).value_or(0) : 0;
    set_tool_status(lang.app_text("Station built."), true);
    if (station > 0 && now != nullptr) {
      now->clear_tool();
      push_dialog(Dialog{Dialog::StationDialog{station}});
    }
    return;
  }
  const sim::Outcome r =
      run_command(bulldoze_command(company, hover, bulldozer_half_width(o.bulldozer_size)));
  if (r.refused) return set_tool_status(refusal_text(*this, r.code, BULLDOZE_MONEY_TEXT), false);
  set_tool_status(lang.app_fmt("Bulldozed for %1.", {group_digits(r.cost)}), true);
}

sim::Outcome App::run_command(const sim::Command& command) {
  GameSession* g = game();
  if (g == nullptr) return {.refused = true, .code = sim::REFUSAL_MISSING, .cost = 0, .id = 0, .finance = {}};
  sim::Outcome r = g->world.run(command, sim::Mode::Exec);
  after_command();
  return r;
}

void App::set_tool_status(std::string text, bool success) {
  if (GameSession* g = game()) g->tool_message = ToolMessage{std::move(text), success};
  rebuild_ui();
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
  g->tool_preview.reset();
  rebuild_ui();
}

}  // namespace kelvo::game
