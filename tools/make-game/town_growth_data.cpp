#include "tools/make-game/town_growth_data.hpp"

#include "tools/make-game/building_cells.hpp"
#include "tools/make-game/landscape.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/exe.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelvo::mkgame {

namespace {

namespace pl = formats::place_record;
namespace ind = formats::industry_record;
namespace g = formats::global_field;
namespace h = formats::header_field;
using formats::get;
using formats::PoolKind;
using formats::put;

constexpr std::uint8_t CITY = 0, REGION = 1;
constexpr std::int32_t MINUTES_PER_YEAR = 483840;
constexpr std::uint32_t CITY_SIZES_VA = 0x53A464, REGION_SIZES_VA = 0x53A48C;
constexpr int NOT_TOWN_LAND_CLASS = 8;
constexpr std::uint32_t FIRST_TOWN_BUILDING_TYPE = 25, LAST_TOWN_BUILDING_TYPE = 32;

// Industry types a town may ask for; 30 is closed on every map.
constexpr std::array<std::uint8_t, 6> DEMANDED{2, 5, 7, 13, MAP_OWN_TYPE, 30};
constexpr std::uint8_t CLOSED_TYPE = 30;

void put_f32(core::ByteVec& image, std::uint32_t va, float v) {
  core::put_le(image, formats::image_offset(va), v);
}

}  // namespace

bool buyable_kind(std::uint32_t kind) {
  return kind >= 1 && kind <= 43 && kind != 18 && kind != 39;
}

void write_town_growth_image(core::ByteVec& image) {
  auto at = [&](std::uint32_t va) { return formats::image_offset(va); };
  for (std::uint32_t t = 0; t < formats::GROWTH_COUNT; ++t) {
    const std::uint32_t row = formats::GROWTH_TABLE_VA + formats::GROWTH_ROW_SIZE * t;
    core::put_le<std::uint8_t>(image, at(row + 1), buyable_kind(t) ? 1 : 0);
    core::put_le<std::int32_t>(image, at(row + 2), static_cast<std::int32_t>(10 + (t * 7) % 50));  // weight %
    core::put_le<std::uint16_t>(image, at(row + 10), static_cast<std::uint16_t>(1 + t % 3));       // size
    core::put_le<std::int32_t>(image, at(row + 12),
                               static_cast<std::int32_t>(t < 30 ? 1800 : 1840 + (t - 30) * 5));
    // Every third row allows bare and lightly covered ground only, so that
    // its sites are classed and their terrain looked up; the others allow
    // any class. Every land terrain class may carry a building, water none.
    core::put_le<std::uint8_t>(image, at(row + 16), 0);
    core::put_le<std::uint8_t>(image, at(row + 17), t % 3 == 1 ? 1 : 255);
    core::put_le<std::uint8_t>(image, at(row + 18), 0);
    core::put_le<std::uint8_t>(image, at(row + 19), 255);
    for (std::uint32_t c = 0; c <= formats::WATER_CLASS; ++c)
      core::put_le<std::uint8_t>(image, at(row + 20 + c), c == formats::WATER_CLASS ? 0 : 1);
  }
  // Target sizes by size class (houses, then business), a few buildings for
  // a village up to a score for the largest city; regions by trend.
  constexpr std::array<float, 10> CITY_SIZES{2, 2, 3, 3, 4, 5, 6, 7, 8, 10};
  // A region's target counts per hundred land tiles, and a new game gives a
  // region every land tile no city claims: a few buildings per thousand.
  constexpr std::array<float, 9> REGION_SIZES{0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f};
  for (std::uint32_t i = 0; i < CITY_SIZES.size(); ++i) put_f32(image, CITY_SIZES_VA + 4 * i, CITY_SIZES[i]);
  for (std::uint32_t i = 0; i < REGION_SIZES.size(); ++i)
    put_f32(image, REGION_SIZES_VA + 4 * i, REGION_SIZES[i]);
}

namespace {

bool grows(core::Bytes place) {
  return get(place, pl::KIND) <= REGION;
}

// Tiles of the rectangle that are on the map, not water and not of class 8.
std::int32_t land_tiles(const formats::Map& map, const std::array<std::int16_t, 4>& area) {
  std::int32_t n = 0;
  for (std::int32_t y = std::max<std::int32_t>(area[1], 0); y <= area[3] && y < std::int32_t(map.height); ++y)
    for (std::int32_t x = std::max<std::int32_t>(area[0], 0); x <= area[2] && x < std::int32_t(map.width);
         ++x) {
      const int c = formats::terrain_tables().word_class(
          get(map.tile(std::size_t(y) * map.width + std::size_t(x)), formats::tile_field::KIND));
      if (c != formats::WATER_CLASS && c != NOT_TOWN_LAND_CLASS) ++n;
    }
  return n;
}

std::array<std::int16_t, 4> area_of(core::Bytes place) {
  std::array<std::int16_t, 4> a{};
  for (std::size_t k = 0; k < 4; ++k) a[k] = get(place, pl::AREA.at(k));
  return a;
}

// A town whose centre lies outside its rectangle gets one around the
// centre: a city its town's size. A region always gets one twice that: a
// region's buildings follow its land tiles, and a region over the whole map
// would fill it.
void centre_area(const formats::Map& map, core::MutBytes place, int half) {
  const std::int32_t x = get(core::Bytes(place), pl::COLUMN), y = get(core::Bytes(place), pl::ROW);
  const auto a = area_of(place);
  const bool region = get(core::Bytes(place), pl::KIND) == REGION;
  if (!region && a[0] <= x && x <= a[2] && a[1] <= y && y <= a[3] && (a[0] < a[2] || a[1] < a[3])) return;
  const int r = region ? 2 * half : half;
  const std::int32_t w = std::int32_t(map.width) - 1, hh = std::int32_t(map.height) - 1;
  const std::array<std::int32_t, 4> v{std::max(x - r, 0), std::max(y - r, 0), std::min(x + r, w),
                                      std::min(y + r, hh)};
  for (std::size_t k = 0; k < 4; ++k) put(place, pl::AREA.at(k), static_cast<std::int16_t>(v[k]));
}

void town_fields(const formats::Map& map, core::MutBytes place, std::size_t n, bool save,
                 std::int32_t clock) {
  put(place, pl::INTENSITY, static_cast<std::uint16_t>(80 + (n * 13) % 41));
  put(place, pl::TREND, static_cast<std::uint8_t>(int(n % 9) - 2));
  for (std::size_t i = 0; i < DEMANDED.size(); ++i) {
    const std::uint8_t t = DEMANDED[i];
    if (t == MAP_OWN_TYPE && n % 3 != 0) continue;  // the own type's long search in some towns only
    put(place, pl::DEMAND.at(t), static_cast<std::int16_t>(200 + 100 * ((n + i) % 5)));
  }
  put(place, pl::LAND_TILES, land_tiles(map, area_of(place)));
  if (!save) return;
  // Lots of 1 and 2 stay as they are when they decay, 10 and more shrink.
  constexpr std::array<std::uint16_t, 5> LOTS{10, 1, 2, 25, 0};
  put(place, pl::LOTS_DELIVERED, LOTS[n % LOTS.size()]);
  put(place, pl::LOTS_SHIPPED, LOTS[(n + 2) % LOTS.size()]);
  put(place, pl::GROWTH_INDEX, 100);
  // Every fourth town may not shrink before the coming year is out.
  put(place, pl::NO_SHRINK_BEFORE, n % 4 == 3 ? clock + MINUTES_PER_YEAR : 0);
}

bool standing_town_building(core::Bytes b) {
  return get(b, ind::INDUSTRY_TYPE) != 0 && get(b, ind::DATES_FLAG) == 0 && get(b, ind::DESTROYED) == 0;
}

}  // namespace

void add_town_building_kinds(formats::Map& map) {
  if (map.version != formats::MAP_VERSION_9032) return;
  for (formats::PoolRecord& r : map.pool(PoolKind::Industry).records) {
    const std::uint8_t type = get(core::Bytes(r.bytes), ind::TYPE);
    if (type >= FIRST_TOWN_BUILDING_TYPE && type <= LAST_TOWN_BUILDING_TYPE)
      put(r.bytes, ind::INDUSTRY_TYPE, building_kind(type));
  }
}

void add_town_growth_data(formats::Map& map, const MapPlan& plan) {
  if (map.version != formats::MAP_VERSION_9032) return;
  const int half = town_sites(int(map.width), int(map.height)).front().r;
  std::size_t n = 0;
  std::int32_t lots = 0;
  for (formats::PoolRecord& r : map.pool(PoolKind::Place).records) {
    const core::MutBytes p = r.bytes;
    if (plan.large && !grows(p)) put(p, pl::KIND, CITY);  // every place of the large map a town
    if (!grows(p)) continue;
    centre_area(map, p, half);
    town_fields(map, p, n++, plan.save, map.clock_minutes);
    lots += get(core::Bytes(p), pl::LOTS_DELIVERED) + get(core::Bytes(p), pl::LOTS_SHIPPED);
  }
  std::int32_t standing = 0;
  for (const formats::PoolRecord& r : map.pool(PoolKind::Industry).records)
    if (standing_town_building(r.bytes)) ++standing;
  put(map.global, g::BUILDINGS_CREATED, standing);
  put(map.header, h::NO_ECONOMY, std::uint8_t{0});
  for (std::size_t k : {std::size_t{0}, std::size_t{CLOSED_TYPE}})
    put(map.header, h::TYPE_CLOSED.at(k), std::uint8_t{1});
  if (!plan.save) return;
  put(map.global, g::LOTS_DELIVERED, static_cast<std::uint32_t>(lots));
  put(map.global, g::START_CLOCK,
      std::int32_t(map.year) * MINUTES_PER_YEAR);  // the last year end's town step
  if (get(core::Bytes(map.global), g::PRICE_INDEX) == 0.0f) put(map.global, g::PRICE_INDEX, 1.0f);
}

}  // namespace kelvo::mkgame
