#include "tools/make-game/construction_data.hpp"

#include "tools/make-game/building_cells.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/terrain.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"

#include <optional>
#include <set>

namespace kelvo::mkgame {

namespace {

namespace h = formats::header_field;
namespace co = formats::company_record;
namespace g = formats::global_field;
using formats::PoolKind;

constexpr std::uint8_t NO_CARGO = 127;
constexpr std::size_t SLOT_SIZE = 32;
constexpr std::int32_t TRACK_ALLOWANCE = 5000;
constexpr double HUMAN_CASH = 1000000.0;
constexpr std::uint8_t RIGHT_TRAINS = 0x01, RIGHT_TRACK = 0x02;
constexpr std::size_t EQUITY_ENTRY = 7;
constexpr std::uint8_t FIRST_INDUSTRY_TYPE = 33;  // below: stations and houses

// One working slot: cargo 2 made from cargo 4. The record's years are
// ignored by the game, which derives them from the cargos.
void own_industry_type(formats::Map& map) {
  if (map.header.size() < h::OWN_INDUSTRY_TYPE.end()) return;
  MutBytes rec = core::sub(MutBytes(map.header), h::OWN_INDUSTRY_TYPE.offset, h::OWN_INDUSTRY_TYPE.count);
  for (std::size_t k = 0; k < 4; ++k) {
    MutBytes slot = core::sub(rec, SLOT_SIZE * k, SLOT_SIZE);
    core::put_le<std::int16_t>(slot, 0, 1700);
    core::put_le<std::int16_t>(slot, 2, 1710);
    slot[5] = k == 0 ? 2 : NO_CARGO;
    core::put_le<float>(slot, 6, k == 0 ? 2.0f : 0.0f);
    slot[10] = k == 0 ? 4 : NO_CARGO;
    core::put_le<float>(slot, 12, 1.0f);
    core::put_le<float>(slot, 17, 10.0f);
    slot[21] = NO_CARGO;
  }
  formats::put(map.header, h::PRODUCTION_LEVEL, 1);
}

// The territories of the tiles whose track the company owns.
std::set<std::uint8_t> track_territories(const formats::Map& map, std::uint8_t company) {
  std::set<std::uint8_t> out;
  const formats::RecordPool& tracks = map.pool(PoolKind::Track);
  for (std::size_t i = 0; i < map.width * map.height; ++i) {
    const Bytes t = map.tile(i);
    const formats::PoolRecord* r = tracks.get(formats::get(t, formats::tile_field::TRACK));
    if (r != nullptr && formats::get(Bytes(r->bytes), formats::track_record::OWNER) == company)
      out.insert(formats::get(t, formats::tile_field::TERRITORY));
  }
  return out;
}

void grant_rights(formats::Map& map, formats::PoolRecord& company, std::uint8_t rights) {
  for (std::uint8_t t : track_territories(map, static_cast<std::uint8_t>(company.id)))
    if (t < co::TERRITORY_ACCESS.count) company.bytes[co::TERRITORY_ACCESS.at(t).offset] |= rights;
}

// The lines laid without an owner become the computer company's own track.
void computer_track(formats::Map& map, std::uint64_t company) {
  formats::RecordPool& tracks = map.pool(PoolKind::Track);
  for (std::size_t i = 0; i < map.width * map.height; ++i) {
    formats::PoolRecord* r = tracks.get(formats::get(Bytes(map.tile(i)), formats::tile_field::TRACK));
    if (r != nullptr && formats::get(Bytes(r->bytes), formats::track_record::OWNER) == 0)
      formats::put(r->bytes, formats::track_record::OWNER, static_cast<std::uint8_t>(company));
  }
}

// The human company starts with a round million; the equity entry keeps
// the balance entries' sum.
void human_cash(MutBytes c) {
  const double before = formats::get(Bytes(c), co::CASH);
  formats::put(c, co::CASH, HUMAN_CASH);
  formats::put(c, co::ACCOUNTS.at(EQUITY_ENTRY),
               formats::get(Bytes(c), co::ACCOUNTS.at(EQUITY_ENTRY)) - (HUMAN_CASH - before));
}

namespace tile = formats::tile_field;

core::MutBytes tile_at(formats::Map& map, std::int32_t x, std::int32_t y) {
  return map.tile(std::size_t(y) * map.width + std::size_t(x));
}

// Land without track, river or marks.
bool open_land(const formats::Map& map, std::int32_t x, std::int32_t y) {
  if (x < 0 || y < 0 || std::uint64_t(x) >= map.width || std::uint64_t(y) >= map.height) return false;
  const Bytes t = map.tile(std::size_t(y) * map.width + std::size_t(x));
  const std::uint16_t word = formats::get(t, tile::KIND);
  return formats::terrain_tables().word_class(word) != formats::WATER_CLASS && (word & tile::RIVER) == 0 &&
         formats::get(t, tile::TRACK) == 0 && formats::get(t, tile::CHAIN) == 0;
}

constexpr int SAND_CLASS = 0;

void set_class(formats::Map& map, std::int32_t x, std::int32_t y, int cls) {
  const auto [lo, hi] = formats::terrain_variant(cls, x, y);
  const int kind = lo + (x + y) % (hi - lo + 1);
  formats::put(tile_at(map, x, y), tile::KIND, static_cast<std::uint16_t>(kind << 6));
}

// The small saves' water band, on a beach as the sea has (water beside
// other ground would be redrawn as a shore), and a river down a column that
// no track crosses; tiles that carry track or marks are left as they are.
void water_features(formats::Map& map) {
  const WaterSites w = water_sites(map.width, map.height);
  for (std::int32_t y = w.band_row - 1; y <= w.band_row + 2; ++y)
    for (std::int32_t x = w.band_column - 1; x <= w.band_column + BAND_LENGTH; ++x) {
      if (!open_land(map, x, y)) continue;
      const bool band =
          y >= w.band_row && y <= w.band_row + 1 && x >= w.band_column && x < w.band_column + BAND_LENGTH;
      set_class(map, x, y, band ? formats::WATER_CLASS : SAND_CLASS);
    }
  for (std::int32_t y = 0; y < std::int32_t(map.height); ++y)
    if (open_land(map, w.river_column, y)) tile_at(map, w.river_column, y)[0] |= tile::KIND_RIVER;
}

// The first row with open land for the whole line, searched from the middle
// of the map's eastern half, a third of the way down.
std::optional<std::int32_t> long_line_row(const formats::Map& map, std::int32_t x0, std::int32_t length) {
  const auto h = std::int32_t(map.height);
  for (std::int32_t k = 0; k < h; ++k) {
    const std::int32_t y = (h / 3 + k) % h;
    if (y < 2 || y + 2 >= h) continue;
    bool free = true;
    for (std::int32_t x = x0; x < x0 + length && free; ++x) free = open_land(map, x, y);
    if (free) return y;
  }
  return std::nullopt;
}

// The large save's long line: straight track owned by the computer company
// through stations of its own, evenly spaced.
void long_line(formats::Map& map, std::uint8_t company) {
  const std::int32_t length = LONG_LINE_SPACING * std::int32_t(LONG_LINE_STATIONS - 1) + 1;
  const std::int32_t x0 = std::int32_t(map.width) / 2;
  const auto row = long_line_row(map, x0, length);
  if (!row) return;
  const Line line = lay_straight_line(
      map, {.row = *row, .first_column = x0, .last_column = x0 + length - 1, .company = company});
  namespace st = formats::station_record;
  for (std::uint32_t s = 1; s + 1 < LONG_LINE_STATIONS; ++s)
    add_station(map, x0 + LONG_LINE_SPACING * std::int32_t(s), *row, company, st::REFILL_A | st::REFILL_B);
  (void)line;
}

// An industry's industry type is its building type's kind byte.
void industry_kinds(formats::Map& map) {
  namespace in = formats::industry_record;
  for (formats::PoolRecord& r : map.pool(PoolKind::Industry).records) {
    const std::uint8_t type = formats::get(Bytes(r.bytes), in::TYPE);
    if (type >= FIRST_INDUSTRY_TYPE) formats::put(r.bytes, in::INDUSTRY_TYPE, building_kind(type));
  }
}

}  // namespace

WaterSites water_sites(std::uint32_t width, std::uint32_t height) {
  return {.band_row = std::int32_t(height * 3 / 4),
          .band_column = std::int32_t(width / 2),
          .river_column = std::int32_t(width * 4 / 5)};
}

void add_construction_data(formats::Map& map, const MapPlan& plan) {
  own_industry_type(map);
  if (plan.track_allowance && map.header.size() > h::TRACK_ALLOWANCE.offset)
    formats::put(map.header, h::TRACK_ALLOWANCE, std::uint8_t{1});
  if (!plan.save) return;
  const bool current = map.version == formats::MAP_VERSION_9032;
  if (!plan.large) water_features(map);
  if (current && plan.large && map.pool(PoolKind::Company).records.size() >= 2)
    long_line(map, static_cast<std::uint8_t>(map.pool(PoolKind::Company).records[1].id));
  if (current) industry_kinds(map);
  formats::RecordPool& companies = map.pool(PoolKind::Company);
  // Records of older layouts end before the allowance.
  const auto field = co::TRACK_CELLS_LEFT;
  if (!companies.records.empty() && companies.records.front().bytes.size() >= field.end())
    formats::put(companies.records.front().bytes, field, TRACK_ALLOWANCE);
  if (map.version != formats::MAP_VERSION_9032 || companies.records.size() < 2) return;
  formats::PoolRecord& human = companies.records.front();
  human_cash(human.bytes);
  grant_rights(map, human, RIGHT_TRACK);
  computer_track(map, companies.records[1].id);
  grant_rights(map, companies.records[1], RIGHT_TRAINS | RIGHT_TRACK);
  // A human player starts new track only beside his own.
  formats::put(map.global, g::HUMAN_TRACK_ANYWHERE, std::uint8_t{0});
  formats::put(map.global, g::HUMAN_TRACK_ON_ANY, std::uint8_t{0});
}

}  // namespace kelvo::mkgame
