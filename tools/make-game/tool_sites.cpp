#include "tools/make-game/tool_sites.hpp"

#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"

#include <algorithm>
#include <utility>

namespace kelvo::mkgame {

namespace {

namespace g = formats::global_field;
namespace tile = formats::tile_field;
using formats::PoolKind;

constexpr std::uint8_t NORTH = 1 << 0;
constexpr std::uint8_t EAST = 1 << 2;
constexpr std::uint8_t SOUTH = 1 << 4;
constexpr std::uint8_t WEST = 1 << 6;
constexpr std::uint8_t RIGHT_TRACK = 0x02;
constexpr std::uint16_t ID_STEP = 256;

std::size_t tile_index(const formats::Map& map, std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x);
}

// Corners of the run's row and the open land east of it, levelled to the
// run's first corner so the drag lays flat track.
void level_row(formats::Map& map, const LargeHumanRun& run) {
  const std::size_t corners = map.width + 1;
  auto corner = [&](std::int32_t x, std::int32_t y) -> std::uint16_t& {
    return map.elevations[static_cast<std::size_t>(y) * corners + static_cast<std::size_t>(x)];
  };
  const std::uint16_t level = corner(run.first_column, run.row);
  for (std::int32_t x = run.first_column; x <= run.last_column + LARGE_OPEN_TILES + 1; ++x)
    for (std::int32_t dy = 0; dy <= 1; ++dy) corner(x, run.row + dy) = level;
  // The spurs' tiles south of the row, flat too.
  for (const auto& [x, y] : LARGE_STATION_REFUSED)
    for (std::int32_t dx = 0; dx <= 1; ++dx) corner(x + dx, y + 2) = level;
}

bool is_junction(std::int32_t x, std::int32_t y) {
  return std::ranges::find(LARGE_STATION_REFUSED, std::pair{x, y}) != LARGE_STATION_REFUSED.end();
}

// Gives the tile's Track record the id `wanted` by trading ids with the
// record that holds it; nothing else names a Track record by its id.
void trade_track_id(formats::Map& map, std::uint16_t id, std::uint16_t wanted) {
  formats::RecordPool& tracks = map.pool(PoolKind::Track);
  formats::PoolRecord* a = tracks.get(id);
  formats::PoolRecord* b = tracks.get(wanted);
  if (a == nullptr || b == nullptr || id == wanted) return;
  std::swap(a->bytes, b->bytes);
  for (std::size_t i = 0; i < map.width * map.height; ++i) {
    const std::uint16_t t = formats::get(core::Bytes(map.tile(i)), tile::TRACK);
    if (t == id || t == wanted) formats::put(map.tile(i), tile::TRACK, t == id ? wanted : id);
  }
}

// The human's run with the track right in its territory, one of its tiles
// on the highest Track id that is a multiple of 256.
void human_run(formats::Map& map) {
  formats::RecordPool& companies = map.pool(PoolKind::Company);
  if (companies.records.empty()) return;
  formats::PoolRecord& human = companies.records.front();
  const LargeHumanRun& run = LARGE_HUMAN_RUN;
  level_row(map, run);
  std::uint16_t relabelled = 0;
  for (std::int32_t x = run.first_column; x <= run.last_column; ++x) {
    const bool junction = is_junction(x, run.row);
    const auto sides = static_cast<std::uint8_t>((x > run.first_column ? WEST : 0) |
                                                 (x < run.last_column ? EAST : 0) | (junction ? SOUTH : 0));
    const std::uint32_t id = add_track(map, x, run.row, sides, static_cast<std::uint8_t>(human.id));
    if (x == LARGE_RELABELLED_COLUMN) relabelled = static_cast<std::uint16_t>(id);
    if (junction) add_track(map, x, run.row + 1, NORTH, static_cast<std::uint8_t>(human.id));
  }
  const std::uint8_t territory =
      formats::get(core::Bytes(map.tile(tile_index(map, run.first_column, run.row))), tile::TERRITORY);
  if (territory < formats::company_record::TERRITORY_ACCESS.count)
    human.bytes[formats::company_record::TERRITORY_ACCESS.at(territory).offset] |= RIGHT_TRACK;
  trade_track_id(map, relabelled, static_cast<std::uint16_t>(relabelled / ID_STEP * ID_STEP));
}

}  // namespace

void add_tool_sites(formats::Map& map, const MapPlan& plan) {
  if (plan.version == formats::MAP_VERSION_9020) {
    for (std::size_t e = 0; e < g::ENGINE_ALLOWED_9020.count; ++e)
      formats::put(map.global, g::ENGINE_ALLOWED_9020.at(e), std::uint8_t{1});
    formats::put(map.global, g::TRAINS_ALLOWED_9020, std::uint8_t{1});
    formats::put(map.global, g::TRACK_ALLOWED_9020, std::uint8_t{1});
    formats::put(map.global, g::STATIONS_ALLOWED_9020, std::uint8_t{1});
    return;
  }
  if (plan.save && plan.large) human_run(map);
}

}  // namespace kelvo::mkgame
