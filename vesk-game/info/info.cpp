/*
 * Resolves map positions to objects, counts what belongs to a territory, and gathers the context
 * that information pages are built from. A position is resolved from the most specific object to
 * the least: walk runs over buildings, then over place areas, and the tile's own territory byte
 * comes last. The territory page goes the other way and counts tiles, places and industries for
 * one id. page_context has to succeed first, because the builders here dereference the world's
 * state without testing it again.
 */
#include "vesk-game/info/info.hpp"

#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/record_texts.hpp"

#include <utility>

namespace kelvo::game {
namespace {

using formats::get_padded;
using formats::PoolKind;
namespace ind = formats::industry_record;
namespace pl = formats::place_record;

constexpr std::uint32_t TERRITORIES_TEXT = 2369;
constexpr std::uint8_t STATION_BUILDING = 0;
constexpr std::uint8_t TOWN_BUILDING = 18;
constexpr std::uint8_t TOWN_BUILDING_2 = 39;
constexpr std::size_t INDUSTRY_TYPE_REACH = 8;  // a shorter building names nothing

bool town_building(std::uint8_t type) {
  return type == TOWN_BUILDING || type == TOWN_BUILDING_2;
}

// A place's stored 16-bit coordinates, read unsigned.
std::uint16_t place_u16(core::Bytes b, formats::Field<std::int16_t> f) {
  return static_cast<std::uint16_t>(get_padded(b, f));
}

// Runs over the pool in the order of its id list, passing over id 0 and ids without a record. The
// visitor returns true to stop the walk, so a search ends at its first match, while a count
// returns false throughout.
template <class Visit>
void walk(const formats::RecordPool& pool, Visit&& visit) {
  for (std::uint64_t id : pool.order_ids)
    if (const formats::PoolRecord* r = pool.find(id); r != nullptr && id != 0)
      if (visit(id, core::Bytes(r->bytes))) return;
}

// What a building covering the tile names: a town building its place, a
// station building its station, any other building itself.
std::optional<std::pair<MapObjectKind, std::uint32_t>> building_object(const sim::SimState& state,
                                                                       std::uint64_t id, core::Bytes b) {
  if (b.size() < INDUSTRY_TYPE_REACH) return std::nullopt;
  const std::uint8_t type = get_padded(b, ind::INDUSTRY_TYPE);
  if (town_building(type)) {
    const std::uint16_t place = get_padded(b, ind::PLACE);
    // A place id without a record yields nothing instead of falling through to Industry, so a town
    // building is never reported as an industry.
    if (state.map.pool(PoolKind::Place).get(place) != nullptr)
      return std::pair{MapObjectKind::Place, std::uint32_t{place}};
    return std::nullopt;
  }
  if (type == STATION_BUILDING) {
    const std::uint16_t station = get_padded(b, ind::STATION);
    if (state.map.pool(PoolKind::Station).get(station) != nullptr)
      return std::pair{MapObjectKind::Station, std::uint32_t{station}};
    return std::nullopt;
  }
  return std::pair{MapObjectKind::Industry, static_cast<std::uint32_t>(id)};
}

// COVERED holds left, top, right and bottom with both ends included: 5, 5, 6, 7 covers two columns
// and three rows, six tiles.
bool building_covers(core::Bytes b, std::int32_t x, std::int32_t y) {
  return get_padded(b, ind::COVERED.at(0)) <= x && x <= get_padded(b, ind::COVERED.at(2)) &&
         get_padded(b, ind::COVERED.at(1)) <= y && y <= get_padded(b, ind::COVERED.at(3));
}

bool place_covers(core::Bytes b, std::int32_t x, std::int32_t y) {
  // Negatives go out before the casts, since -1 would become 4294967295 in the unsigned comparison
  // with the stored corners.
  if (x < 0 || y < 0) return false;
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uy = static_cast<std::uint32_t>(y);
  return place_u16(b, pl::AREA.at(0)) <= ux && ux <= place_u16(b, pl::AREA.at(2)) &&
         place_u16(b, pl::AREA.at(1)) <= uy && uy <= place_u16(b, pl::AREA.at(3));
}

}  // namespace

std::uint8_t tile_territory(const formats::Map& map, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || std::cmp_greater_equal(x, map.width) || std::cmp_greater_equal(y, map.height))
    return 0;
  // Tiles lie row by row: on a map 100 wide, x 3 and y 2 give index 203. The test below covers a
  // tile store shorter than width times height.
  const std::uint64_t index = static_cast<std::uint64_t>(y) * map.width + static_cast<std::uint64_t>(x);
  if (index >= map.tile_count()) return 0;
  return formats::get(map.tile(index), formats::tile_field::TERRITORY);
}

std::optional<PageContext> page_context(const App& app) {
  const GameSession* g = app.game();
  // The context holds references to the world, tables and texts, so it must not outlive the
  // session and App it came from.
  if (g == nullptr || !g->world.state || !app.data_tables) return std::nullopt;
  const sim::GameDate date = sim::GameDate::of(g->world.clock);
  return PageContext{.world = g->world,
                     .tables = *app.data_tables,
                     .lang = app.lang,
                     .year = date.year,
                     .month = date.month,
                     .day = date.day,
                     .minutes = g->world.clock};
}

std::vector<InfoColumn> columns_from_specs(std::span<const ColumnSpec> specs) {
  std::vector<InfoColumn> columns;
  columns.reserve(specs.size());
  for (const ColumnSpec& s : specs)
    columns.push_back({.name = s.title, .weight = s.weight, .right = s.align == 1});
  return columns;
}

std::string territory_page_title(const PageContext& c, std::uint32_t territory) {
  const formats::PoolRecord* t = c.world.state->map.pool(PoolKind::Territory).get(territory);
  if (t == nullptr) return c.lang.text(TERRITORIES_TEXT, "Territories");
  const formats::FieldArray<std::uint8_t> name = formats::territory_record::NAME;
  return cstr_text(name_window(t->bytes, name.offset, name.count));
}

InfoDetail territory_page(const PageContext& c, std::uint32_t territory) {
  const std::string territories = c.lang.text(TERRITORIES_TEXT, "Territories");
  const sim::SimState& state = *c.world.state;
  const formats::PoolRecord* t = state.map.pool(PoolKind::Territory).get(territory);
  if (t == nullptr) return InfoDetail{.title = territories, .subtitle = {}, .page = {}};
  // A tile, place or building carries the territory's own id.
  const formats::Map& map = state.map;
  std::uint64_t tiles = 0;
  const std::size_t count = map.tile_count();
  // Each comparison adds 0 or 1. A tile's territory is one byte, so an id above 255 matches no
  // tile.
  for (std::size_t i = 0; i < count; ++i)
    tiles += map.tiles[i * formats::tile_field::SIZE + formats::tile_field::TERRITORY.offset] == territory;
  std::uint64_t places = 0;
  // A place counts for the territory of the tile at its column and row; one lying off the map gets
  // 0 from tile_territory.
  walk(map.pool(PoolKind::Place), [&](std::uint64_t, core::Bytes b) {
    places += tile_territory(map, place_u16(b, pl::COLUMN), place_u16(b, pl::ROW)) == territory;
    return false;
  });
  std::uint64_t industries = 0;
  // Buildings carry their territory themselves. Town buildings are left out, as they stand for a
  // place and not for an industry.
  walk(map.pool(PoolKind::Industry), [&](std::uint64_t, core::Bytes b) {
    industries +=
        get_padded(b, ind::TERRITORY) == territory && !town_building(get_padded(b, ind::INDUSTRY_TYPE));
    return false;
  });
  InfoDetail page{.title = territory_page_title(c, territory), .subtitle = territories, .page = {}};
  page.page.left.push_back(InfoBlock{ui::UiTextBlock::KeyValues{{
      {c.lang.app_text("Region"), std::to_string(territory)},
      {c.lang.app_text("Tiles"), money_text_plain(static_cast<std::int64_t>(tiles))},
      {c.lang.app_text("Cities and regions"), std::to_string(places)},
      {c.lang.app_text("Industries"), std::to_string(industries)},
  }}});
  page.page.right.push_back(InfoBlock{ui::UiTextBlock::Paragraph{
      c.lang.app_text("TODO: territory effects, company rights and goodwill are not decoded here.")}});
  return page;
}

std::optional<std::pair<MapObjectKind, std::uint32_t>> map_object_at_tile(const PageContext& c,
                                                                          std::int32_t x, std::int32_t y) {
  const sim::SimState& state = *c.world.state;
  std::optional<std::pair<MapObjectKind, std::uint32_t>> found;
  // A covering building that names nothing leaves found empty, and the walk goes on to the next
  // building.
  walk(state.map.pool(PoolKind::Industry), [&](std::uint64_t id, core::Bytes b) {
    if (building_covers(b, x, y)) found = building_object(state, id, b);
    return found.has_value();
  });
  if (found) return found;
  constexpr std::uint8_t LAST_AREA_KIND = 1;  // cities and regions; larger kinds show no area
  walk(state.map.pool(PoolKind::Place), [&](std::uint64_t id, core::Bytes b) {
    // A record too short to hold a kind skips this test and is judged by its area alone.
    if (b.size() > pl::KIND.offset && get_padded(b, pl::KIND) > LAST_AREA_KIND) return false;
    if (place_covers(b, x, y)) found = std::pair{MapObjectKind::Place, static_cast<std::uint32_t>(id)};
    return found.has_value();
  });
  // A negative position must leave here, before the casts to unsigned below.
  if (found || x < 0 || y < 0) return found;
  const std::uint8_t t =
      tile_territory(state.map, static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y));
  if (state.map.pool(PoolKind::Territory).get(t) != nullptr)
    return std::pair{MapObjectKind::Territory, std::uint32_t{t}};
  return std::nullopt;
}

}  // namespace kelvo::game
