#include "vesk-game/tools/buildtools.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/info.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <limits>

namespace kelvo::game {
namespace {

using formats::get_padded;
using formats::PoolKind;
namespace ind = formats::industry_record;
namespace st = formats::station_record;

constexpr std::uint32_t KIND_STATIONS = 8;
constexpr std::uint32_t KIND_BUILDINGS = 13;
constexpr std::uint32_t KIND_MAINTENANCE = 21;
constexpr std::uint32_t KIND_PURCHASE = 26;
constexpr std::uint32_t KIND_ENGINE_KIND = 27;  // + the engine's kind
constexpr std::int32_t ENGINE_PRICE_TERRITORY = 1;

EngineOffer engine_offer(const formats::DataTables& tables, const sim::SimState& state, std::uint32_t i,
                         std::int32_t company) {
  const formats::EngineRecord& e = tables.engines[i];
  const float f_kind = cost_factor(state, KIND_ENGINE_KIND + e.engine_class, company, ENGINE_PRICE_TERRITORY);
  const float price_factor = cost_factor(state, KIND_PURCHASE, company, ENGINE_PRICE_TERRITORY) * f_kind;
  const float upkeep_factor = cost_factor(state, KIND_MAINTENANCE, company, ENGINE_PRICE_TERRITORY) * f_kind;
  return EngineOffer{.engine = i,
                     .top_speed = e.top_speed,
                     .power = e.power,
                     .reliability = static_cast<std::int32_t>(e.reliability),
                     .price = core::trunc_i32(e.price * double{price_factor}),
                     .maintenance = core::trunc_i32(e.upkeep * double{upkeep_factor}),
                     .fuel = e.fuel_use,
                     .available_from = engine_years(tables, i).first,
                     .kind = e.engine_class};
}

RouteStop decode_stop(core::Bytes b) {
  namespace rs = formats::route_stop;
  const formats::RouteStop stop = formats::RouteStop::decode(b);
  const std::size_t n = std::min<std::size_t>(stop.slot_count, rs::CARGO_SLOTS);
  return RouteStop{.cargo = std::vector<std::uint8_t>(stop.cargo.begin(),
                                                      stop.cargo.begin() + static_cast<std::ptrdiff_t>(n)),
                   .station = stop.station,
                   .waypoint_x = stop.column,
                   .waypoint_y = stop.row,
                   .waypoint = (stop.flags & rs::FLAG_WAYPOINT) != 0,
                   .wait_mode = static_cast<std::uint8_t>(stop.flags >> 6)};
}

bool improvement_in_season(const sim::ImprovementRow& r, std::int32_t year, std::int32_t month) {
  constexpr std::int32_t FIRST_MONTH = 9;
  return year <= r.last_year && (year > r.first_year || (year == r.first_year && month >= FIRST_MONTH));
}

// With the expansion industry set, improvements from 5 up are not offered,
// except 10, 11 and 21.
bool industry_set_allows(const sim::SimState& state, std::uint32_t i) {
  const formats::Field<std::uint8_t> set = formats::header_field::INDUSTRY_SET;
  if (state.map.header.size() < set.end() || formats::get(core::Bytes(state.map.header), set) == 0)
    return true;
  return i < 5 || i == 10 || i == 11 || i == 21;
}

// A field of the company's block for the territory (at its offset in the
// block); 0 without the company or for a territory that has no block.
template <class T>
T territory_block_field(const sim::SimState& state, std::int32_t company, std::int32_t territory,
                        std::size_t at) {
  const formats::PoolRecord* c = sim::record(state, PoolKind::Company, company);
  const std::optional<std::size_t> block = sim::TrainStepView::company_territory_block(territory);
  if (c == nullptr || !block) return 0;
  return get_padded(c->bytes, formats::Field<T>{*block + at});
}

}  // namespace

float cost_factor(const sim::SimState& state, std::uint32_t kind, std::int32_t company,
                  std::int32_t territory) {
  return sim::state_cost_factor(state, kind, company, 0, territory);
}

std::vector<EngineOffer> available_engines(const formats::DataTables& tables, const sim::SimState& state,
                                           std::int32_t company, std::int32_t year, std::int32_t month) {
  std::vector<EngineOffer> offers;
  for (std::uint32_t i = 0; i < tables.engines.size(); ++i)
    if (engine_available(tables, state, i, company, static_cast<std::uint16_t>(year),
                         static_cast<std::uint8_t>(month)))
      offers.push_back(engine_offer(tables, state, i, company));
  std::stable_sort(offers.begin(), offers.end(), [](const EngineOffer& a, const EngineOffer& b) {
    return a.available_from < b.available_from;
  });
  return offers;
}

std::vector<RouteStop> train_route_stops(const sim::SimState& state, std::int32_t train) {
  constexpr std::size_t STOP_SIZE = formats::route_stop::SIZE;
  const formats::PoolRecord* t = sim::record(state, PoolKind::Train, train);
  if (t == nullptr) return {};
  const std::size_t n = get_padded(t->bytes, formats::train_record::STOP_COUNT);
  const auto route = std::ranges::find(state.map.train_extras, static_cast<std::uint64_t>(train),
                                       &formats::TrainExtras::train_id);
  if (route == state.map.train_extras.end()) return {};
  const core::Bytes bytes(route->stops);
  std::vector<RouteStop> stops;
  for (std::size_t i = 0; i < n && STOP_SIZE * (i + 1) <= bytes.size(); ++i)
    stops.push_back(decode_stop(bytes.subspan(STOP_SIZE * i, STOP_SIZE)));
  return stops;
}

std::vector<ImprovementOffer> station_improvement_offers(const formats::DataTables& tables,
                                                         const sim::SimState& state, std::int32_t station,
                                                         std::int32_t year, std::int32_t month) {
  constexpr std::uint32_t FIRST_OFFERED = 3;
  const formats::PoolRecord* s = sim::record(state, PoolKind::Station, station);
  if (s == nullptr) return {};
  const std::uint32_t mask = get_padded(s->bytes, st::SERVICES);
  const float f = cost_factor(state, KIND_STATIONS, get_padded(s->bytes, st::COMPANY),
                              static_cast<std::int32_t>(get_padded(s->bytes, st::TERRITORY)));
  std::vector<ImprovementOffer> offers;
  for (std::uint32_t i = FIRST_OFFERED; i < sim::IMPROVEMENT_COUNT; ++i) {
    // The size and track improvements are not sold here.
    if (i == 12 || i == 13 || i == 14 || i == 22) continue;
    const sim::ImprovementRow r = sim::improvement_row(tables.image, i);
    if (r.enabled == 0) continue;
    offers.push_back({.improvement = i,
                      .price = core::trunc_i32(r.price * double{f}),
                      .built = (mask >> i & 1U) != 0,
                      .available = improvement_in_season(r, year, month) && industry_set_allows(state, i),
                      .replaced = (mask & r.replacing_mask) != 0});
  }
  return offers;
}

std::int32_t rights_cost(const sim::SimState& state, std::int32_t company, std::int32_t territory,
                         std::uint32_t right) {
  namespace ter = formats::territory_record;
  constexpr std::uint16_t MOST_GOODWILL = 10000;
  const formats::PoolRecord* t = sim::record(state, PoolKind::Territory, territory);
  if (t == nullptr || right >= ter::RIGHT_PRICES.count) return 0;
  const std::int16_t base = get_padded(t->bytes, ter::RIGHT_PRICES.at(right));
  float f = 1.5F;
  if (sim::record(state, PoolKind::Company, company) != nullptr) {
    const std::uint16_t g =
        std::min(territory_block_field<std::uint16_t>(state, company, territory, 1), MOST_GOODWILL);
    f = static_cast<float>(15000 - g) * 0.0001F;
  }
  const double f2 = double{f} * double{f};
  const double d = f <= 1.0F ? f2 : (f2 - 1.0) * 3.0 + 1.0;
  const std::int32_t price = core::trunc_i32(base * 1000.0 * d);
  return price / 1000 * 1000;
}

std::optional<std::pair<std::int32_t, std::int32_t>> station_tile(const sim::SimState& state,
                                                                  std::int32_t station) {
  const formats::PoolRecord* s = sim::record(state, PoolKind::Station, station);
  if (s == nullptr) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(get_padded(s->bytes, st::COLUMN)),
                   static_cast<std::int32_t>(get_padded(s->bytes, st::ROW))};
}

std::uint32_t building_price(const formats::DataTables& tables, const sim::SimState& state,
                             std::int32_t company, std::int32_t building) {
  const formats::PoolRecord* b = sim::record(state, PoolKind::Industry, building);
  if (b == nullptr) return 0;
  const std::uint32_t stored = static_cast<std::uint32_t>(get_padded(b->bytes, ind::PRICE_PAID));
  if (get_padded(b->bytes, ind::OWNER_ID) != 0 && stored != 0) return stored;
  const auto base = static_cast<std::int32_t>(tables.image.read_u32(
      formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * get_padded(b->bytes, ind::TYPE)));
  const float f = cost_factor(state, KIND_BUILDINGS, company, get_padded(b->bytes, ind::TERRITORY));
  return core::trunc_low<std::uint32_t>(base * double{f});
}

std::uint8_t building_trade_mode(const formats::DataTables& tables, const sim::SimState& state,
                                 std::int32_t company, std::int32_t building) {
  namespace gl = formats::global_field;
  constexpr std::uint8_t FOR_SALE = 0;
  constexpr std::uint8_t OWNED = 1;
  constexpr std::uint8_t NOT_TRADABLE = 2;
  constexpr std::size_t LEVEL_REACH = 14483;
  constexpr std::uint8_t TRADING_LEVEL = 2;
  const formats::PoolRecord* b = sim::record(state, PoolKind::Industry, building);
  if (b == nullptr) return NOT_TRADABLE;
  const core::Bytes global(state.map.global);
  if (global.size() <= LEVEL_REACH || formats::get(global, gl::GAME_LEVEL) != TRADING_LEVEL ||
      formats::get(global, gl::BUILDING_PURCHASE) == 0)
    return NOT_TRADABLE;
  const std::uint8_t type = get_padded(b->bytes, ind::INDUSTRY_TYPE);
  if (tables.image.read_u8(formats::GROWTH_TABLE_VA + formats::GROWTH_ROW_SIZE * type + 1) != 1)
    return NOT_TRADABLE;
  const std::uint16_t owner = get_padded(b->bytes, ind::OWNER_ID);
  if (owner == 0) return FOR_SALE;
  return std::int32_t{owner} == company ? OWNED : NOT_TRADABLE;
}

std::pair<std::uint8_t, bool> station_track_flags(const sim::SimState& state, std::int32_t station) {
  constexpr std::uint8_t PICTURE_BIT = 0x10;
  const auto tile = station_tile(state, station);
  const formats::Map& map = state.map;
  if (!tile || tile->first < 0 || tile->second < 0 || std::cmp_greater_equal(tile->first, map.width) ||
      std::cmp_greater_equal(tile->second, map.height))
    return {0, false};
  const std::uint64_t index =
      static_cast<std::uint64_t>(tile->second) * map.width + static_cast<std::uint64_t>(tile->first);
  if (index >= map.tile_count()) return {0, false};
  const std::uint16_t track = formats::get(map.tile(index), formats::tile_field::TRACK);
  const formats::PoolRecord* r = sim::record(state, PoolKind::Track, track);
  const formats::Field<std::uint8_t> flags = formats::track_record::SHEET_FLAGS;
  if (r == nullptr || r->bytes.size() < flags.end()) return {0, false};
  const std::uint8_t byte = formats::get(core::Bytes(r->bytes), flags);
  return {byte, (byte & PICTURE_BIT) != 0};
}

std::uint8_t company_rights(const sim::SimState& state, std::int32_t company, std::int32_t territory) {
  return territory_block_field<std::uint8_t>(state, company, std::max(territory, 0), 0);
}

void append_single_line(std::string_view text, std::string& target) {
  for (char ch : text) target.push_back(ch == '\n' ? '|' : ch);
}

std::string refusal_text(const Lang& lang, std::uint8_t code, std::uint32_t money_text) {
  constexpr std::array<std::uint32_t, 7> BULLDOZE_IDS{1121, 1122, 1123, 1125, 1126, 1127, 1128};
  constexpr std::array<std::string_view, 7> BULLDOZE_TEXTS{
      "You can't bulldoze the track that is a station's primary outlet.  (Try bulldozing the station first.)",
      "You can't bulldoze another company's track.",
      "You can't bulldoze track if there's a train on it.",
      "Bulldozing that would result in an illegal track layout.",
      "Your company doesn't have enough funds to bulldoze that.",
      "You can't bulldoze a building owned by another company.",
      "You can't bulldoze a building within another company's station radius."};
  if (code < BULLDOZE_IDS.size()) return lang.text(BULLDOZE_IDS[code], BULLDOZE_TEXTS[code]);
  switch (code) {
    case 8:
      return lang.app_text("No route can be built between those two places.");
    case 9:
      return lang.text(
          535, "You can't put a station here!  (It must be on clear ground, next to existing track.)");
    case 10:
      return lang.app_text("That object no longer exists.");
    case 11:
      return lang.text(352, "You can't add a train until you have at least 2 stations");
    case 12:
      return lang.text(money_text, "Your company doesn't have enough money to build that!");
    case 13:
      return lang.text(23, "That action is not allowed in this scenario.");
    case 14:
      return lang.app_text("This industry cannot be bought or sold here.");
    default:
      return lang.app_text("The command was refused.");
  }
}

std::string track_obstacle_text(const Lang& lang, sim::TrackEndObstacle obstacle) {
  switch (obstacle) {
    case sim::TrackEndObstacle::Water:
      return lang.app_text("Track cannot begin or end on water.");
    case sim::TrackEndObstacle::Structure:
      return lang.app_text("Something already stands where the track would begin or end.");
    case sim::TrackEndObstacle::AwayFromOwnTrack:
      return lang.app_text("New track must begin or end on your own track.");
    case sim::TrackEndObstacle::River:
      return lang.app_text("Track cannot begin or end in a river: lay it from bank to bank.");
    case sim::TrackEndObstacle::None:
      break;
  }
  return {};
}

std::string refusal_text(const App& app, std::uint8_t code, std::uint32_t money_text) {
  return refusal_text(app.lang, code, money_text);
}

namespace {

// The name of the territory under the pointer, for the rights text.
std::string hover_territory_name(const App& app) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state || !g->tools.hover) return {};
  const formats::Map& map = g->world.state->map;
  const std::uint8_t t = tile_territory(map, g->tools.hover->first, g->tools.hover->second);
  // Tiles carry the territory's own id.
  if (const std::optional<PageContext> c = page_context(app);
      c && t != 0 && map.pool(PoolKind::Territory).find(t) != nullptr) {
    std::string title = territory_page(*c, t).title;
    if (!title.empty()) return title;
  }
  return app.lang.app_fmt("Territory %1", {i32_to_string(t)});
}

}  // namespace

std::string tool_refusal_text(const App& app, ToolRefusal code) {
  constexpr std::uint32_t MONEY_TEXT = 394;
  const Lang& lang = app.lang;
  switch (code) {
    case TOOL_SCENARIO_FORBIDS:
      return lang.text(23, "That action is not allowed in this scenario.");
    case TOOL_NO_COMPANY:
      return lang.text(337, "You can't lay track if you don't control a company.");
    case TOOL_NO_TRACK_RIGHTS:
      return replace_placeholder(lang.text(2266, "You don't have rights to lay track in %1"), "%1",
                                 hover_territory_name(app));
    case TOOL_NO_STATION_MONEY:
      return lang.text(341, "Your company doesn't have enough money to build a new station!");
    case TOOL_STATION_PLACE:
      return lang.text(
          535, "You can't put a station here!  (It must be on clear ground, next to existing track.)");
    case TOOL_NO_MONEY:
      return lang.text(MONEY_TEXT, "Your company doesn't have enough money to build that!");
    default:
      return refusal_text(lang, code, MONEY_TEXT);
  }
}

namespace {

constexpr std::uint16_t REFERENCE_CELL = 0x10;
constexpr std::uint32_t ORIENTATIONS = 8;

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

std::optional<MapTile> fitting_tile(std::int64_t x, std::int64_t y) {
  if (!fits_i32(x) || !fits_i32(y)) return std::nullopt;
  return MapTile{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// The first reference cell in row-major order.
std::optional<std::pair<std::int32_t, std::int32_t>> reference_cell(const formats::DataTables& tables,
                                                                    std::uint32_t type) {
  std::optional<std::pair<std::int32_t, std::int32_t>> found;
  sim::footprint_each_cell(tables.image, type, REFERENCE_CELL,
                           [&](std::int32_t r, std::int32_t c, std::uint16_t) {
                             found = std::pair{r, c};
                             return false;
                           });
  return found;
}

// The footprint origin, the tile cell (0, 0) lands on, in 64 bits.
std::pair<std::int64_t, std::int64_t> footprint_origin(const formats::DataTables& tables, std::uint32_t type,
                                                       std::int32_t x, std::int32_t y) {
  if (const auto cell = reference_cell(tables, type))
    return {std::int64_t{x} + cell->second, std::int64_t{y} + cell->first};
  return {x, y};
}

}  // namespace

sim::Bulldoze bulldoze_command(std::int32_t company, MapTile centre, std::int32_t half_width) {
  return {.company = company, .x = centre.first, .y = centre.second, .area = half_width};
}

sim::LayTrack lay_track_command(std::uint8_t single, std::uint8_t electric, std::int32_t company,
                                MapTile from, MapTile to, std::int32_t bridge_kind) {
  return {.single = single,
          .electric = electric,
          .company = company,
          .x1 = from.first,
          .y1 = from.second,
          .x2 = to.first,
          .y2 = to.second,
          .start_dir = sim::FREE_DIRECTION,
          .end_dir = sim::FREE_DIRECTION,
          .bridge_type = bridge_kind};
}

sim::PlaceBuilding place_building_command(std::int32_t company, MapTile at, std::int32_t type,
                                          std::int32_t style) {
  return {.company = company, .x = at.first, .y = at.second, .type = type, .style = style};
}

namespace {

bool track_records_differ(const formats::PoolRecord* a, const formats::PoolRecord* b) {
  if (a == nullptr || b == nullptr) return (a == nullptr) != (b == nullptr);
  return a->bytes != b->bytes;
}

// Whether the two tiles name different track or structure ids.
bool tile_ids_differ(core::Bytes o, core::Bytes n) {
  namespace tf = formats::tile_field;
  return formats::get(o, tf::TRACK) != formats::get(n, tf::TRACK) ||
         formats::get(o, tf::CHAIN) != formats::get(n, tf::CHAIN);
}

// By Track id: whether the record differs between the grids' maps. Found
// once for the walk, as most tiles name a record the command left alone.
std::vector<std::uint8_t> changed_track_ids(const formats::Map& live, const formats::Map& copy) {
  constexpr std::size_t IDS = std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1;
  std::vector<std::uint8_t> changed(IDS, 0);
  const formats::RecordPool& a = live.pool(PoolKind::Track);
  const formats::RecordPool& b = copy.pool(PoolKind::Track);
  for (const formats::PoolRecord& r : a.records)
    if (r.id != 0 && r.id < IDS && track_records_differ(&r, b.get(r.id))) changed[r.id] = 1;
  for (const formats::PoolRecord& r : b.records)
    if (r.id != 0 && r.id < IDS && a.get(r.id) == nullptr) changed[r.id] = 1;
  return changed;
}

}  // namespace

bool tile_changed(const formats::Map& live, const formats::Map& copy, core::Bytes o, core::Bytes n) {
  if (tile_ids_differ(o, n)) return true;
  const std::uint16_t track = formats::get(o, formats::tile_field::TRACK);
  return track != 0 &&
         track_records_differ(live.pool(PoolKind::Track).get(track), copy.pool(PoolKind::Track).get(track));
}

std::vector<MapTile> collect_changed_tiles(const formats::Map& live, const formats::Map& copy) {
  std::vector<MapTile> out;
  const std::size_t n = std::min(live.tile_count(), copy.tile_count());
  if (live.width == 0) return out;
  const std::vector<std::uint8_t> changed = changed_track_ids(live, copy);
  // Whole grids sliced here: a checked slice per tile costs more than the
  // comparison it feeds.
  const core::Bytes a = core::Bytes(live.tiles).first(n * formats::TILE_SIZE);
  const core::Bytes b = core::Bytes(copy.tiles).first(n * formats::TILE_SIZE);
  for (std::size_t i = 0; i < n; ++i) {
    const core::Bytes o = a.subspan(i * formats::TILE_SIZE, formats::TILE_SIZE);
    const core::Bytes t = b.subspan(i * formats::TILE_SIZE, formats::TILE_SIZE);
    if (tile_ids_differ(o, t) || changed[formats::get(o, formats::tile_field::TRACK)] != 0)
      out.emplace_back(static_cast<std::int32_t>(i % live.width), static_cast<std::int32_t>(i / live.width));
  }
  return out;
}

CommandPreview preview_command(const sim::World& world, std::int32_t company,
                               const sim::PlayerAction& command) {
  if (!world.state) return {};
  const double before = read_company_cash(*world.state, company);
  // A check alone cannot answer: the preview shows the tiles the command
  // changes and what it costs, which only carrying it out finds.
  sim::World copy = world.clone();
  CommandPreview p{.changed = {}, .result = copy.run(command, sim::Mode::Exec), .cost = 0};
  if (copy.state) {
    p.changed = collect_changed_tiles(world.state->map, copy.state->map);
    p.cost = before - read_company_cash(*copy.state, company);
  }
  return p;
}

std::int32_t station_building_type(std::uint32_t orientation, std::uint8_t size) {
  return static_cast<std::int32_t>((orientation % ORIENTATIONS) | ((std::uint32_t{size} << 3) & 0xFF));
}

std::optional<MapTile> station_anchor(const formats::DataTables& tables, std::int32_t type, std::int32_t x,
                                      std::int32_t y) {
  const auto t = static_cast<std::uint32_t>(type);
  const sim::FootprintBounds b = sim::building_type_bounds(tables.image, t);
  const auto [ox, oy] = footprint_origin(tables, t, x, y);
  const std::int64_t ax = ox - (b.width >> 1);
  const std::int64_t ay = oy - (b.height >> 1);
  // The building and the ground around it must be tiles that fit too.
  constexpr std::int64_t REACH = 10;
  if (!fitting_tile(ax - REACH, ay - REACH) || !fitting_tile(ax + REACH, ay + REACH)) return std::nullopt;
  return fitting_tile(ax, ay);
}

std::vector<MapTile> station_footprint_tiles(const formats::DataTables& tables, std::int32_t type,
                                             std::int32_t x, std::int32_t y) {
  const auto t = static_cast<std::uint32_t>(type);
  const auto [ox, oy] = footprint_origin(tables, t, x, y);
  std::vector<MapTile> out;
  sim::footprint_each_cell(tables.image, t, sim::CELL_COVERED,
                           [&](std::int32_t r, std::int32_t c, std::uint16_t) {
                             if (const auto tile = fitting_tile(ox - c, oy - r)) out.push_back(*tile);
                             return true;
                           });
  return out;
}

std::pair<std::uint32_t, CommandPreview> choose_station_orientation(
    const sim::World& world, const formats::DataTables& tables, std::int32_t company, std::uint8_t size,
    std::int32_t x, std::int32_t y, std::int32_t style, std::uint32_t direction_fixed,
    std::uint32_t direction) {
  const std::uint32_t first = direction_fixed == 1 ? direction & 7 : 0;
  const std::uint32_t last = direction_fixed == 1 ? first : ORIENTATIONS - 1;
  std::pair<std::uint32_t, CommandPreview> tried{first, {}};
  for (std::uint32_t o = first; o <= last; ++o) {
    const std::int32_t type = station_building_type(o, size);
    const std::optional<MapTile> anchor = station_anchor(tables, type, x, y);
    tried.first = o;
    if (!anchor) {
      // An anchor beyond the 32-bit tiles lies off every map.
      tried.second = CommandPreview{
          .changed = {},
          .result = {.refused = true, .code = sim::REFUSAL_PLACEMENT, .cost = 0, .id = 0, .finance = {}},
          .cost = 0};
      continue;
    }
    tried.second = preview_command(world, company, place_building_command(company, *anchor, type, style));
    if (!tried.second.result.refused) break;
  }
  return tried;
}

}  // namespace kelvo::game
