/*
 * Fills in figures that follow from the map's tiles, in two independent passes. For towns, each
 * place record is reset to an empty rectangle and a zero count, then every tile is offered to all
 * places and the chosen one stretches its rectangle and counts the tile if it is town land. For
 * territories, one sweep fills an array of counters that is then copied to the global block and
 * the territory records. Both start their figures over, so a second run does not add to the first.
 */
#include "vesk-sim/tick/new_game_fill.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/network.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kelvo::sim {

namespace {

namespace place = formats::place_record;
namespace tile = formats::tile_field;
using formats::get;
using formats::put;

// Tiles of this terrain class count as land for territories, not for towns.
constexpr int NOT_TOWN_LAND_CLASS = 8;
// Start value for the low corner: the first tile a place wins replaces it through min, and a
// record that still holds it after the scan won no tile.
constexpr std::int16_t NO_TILE_YET = 9999;
constexpr std::size_t TERRITORY_COUNTERS = 32;

struct Candidate {
  std::int64_t column = 0;
  std::int64_t row = 0;
  std::uint8_t kind = 0;
  std::uint8_t size = 0;
};

int terrain_class_at(const formats::Map& map, std::size_t i) {
  return formats::terrain_tables().word_class(get(Bytes(map.tile(i)), tile::KIND));
}

void take_tile(MutBytes town, std::int16_t c, std::int16_t r, int terrain) {
  if (terrain != formats::WATER_CLASS && terrain != NOT_TOWN_LAND_CLASS)
    put(town, place::LAND_TILES, core::wrap_add(get(Bytes(town), place::LAND_TILES), 1));
  // From the start values 9999 and -1, a first tile at column 12 sets both the low and the high
  // column to 12; a second at 9 moves only the low one.
  const auto widen = [&](std::size_t k, std::int16_t v, bool low) {
    const std::int16_t old = get(Bytes(town), place::AREA.at(k));
    put(town, place::AREA.at(k), low ? std::min(old, v) : std::max(old, v));
  };
  widen(0, c, true);
  widen(1, r, true);
  widen(2, c, false);
  widen(3, r, false);
}

}  // namespace

void town_tiles_assign(SimState& state) {
  formats::Map& map = state.map;
  formats::RecordPool& pool = map.pool(PoolKind::Place);
  std::vector<MutBytes> towns;
  std::vector<Candidate> candidates;
  for (std::uint64_t id : pool.order()) {
    formats::PoolRecord* r = pool.get(id);
    if (!r) continue;
    const MutBytes b = r->bytes;
    put(b, place::LAND_TILES, 0);
    for (std::size_t k = 0; k < 2; ++k) put(b, place::AREA.at(k), NO_TILE_YET);
    for (std::size_t k = 2; k < 4; ++k) put(b, place::AREA.at(k), std::int16_t{-1});
    // The two vectors grow in step, so entry k of both is the same place. The bytes are views into
    // the pool, which must not gain or lose records until the scan is over.
    towns.push_back(b);
    candidates.push_back({get(Bytes(b), place::COLUMN), get(Bytes(b), place::ROW),
                          get(Bytes(b), place::SIZE_CLASS), get(Bytes(b), place::ARCHITECTURE)});
  }
  if (towns.empty()) return;
  const auto w = static_cast<std::int64_t>(map.width), h = static_cast<std::int64_t>(map.height);
  for (std::int64_t c = 0; c < w; ++c)
    for (std::int64_t r = 0; r < h; ++r) {
      TilePlaceChoice choice(state);
      for (std::size_t k = 0; k < candidates.size(); ++k) {
        const Candidate& p = candidates[k];
        // Squared distance, so a place at 3,4 is 25 away from tile 0,0. The number offered is the
        // index plus one because 0 means that no place was chosen.
        const std::int64_t d = (p.column - c) * (p.column - c) + (p.row - r) * (p.row - r);
        choice.offer(static_cast<std::int32_t>(k + 1), p.kind, p.size, d);
      }
      if (choice.chosen() == 0) continue;
      take_tile(towns[static_cast<std::size_t>(choice.chosen() - 1)], static_cast<std::int16_t>(c),
                static_cast<std::int16_t>(r), terrain_class_at(map, static_cast<std::size_t>(r * w + c)));
    }
  const std::array<std::int16_t, 4> whole{0, 0, static_cast<std::int16_t>(w - 1),
                                          static_cast<std::int16_t>(h - 1)};
  for (MutBytes b : towns)
    if (get(Bytes(b), place::AREA.at(0)) == NO_TILE_YET)
      for (std::size_t k = 0; k < 4; ++k) put(b, place::AREA.at(k), whole[k]);
}

void territory_land_count(SimState& state) {
  formats::Map& map = state.map;
  std::array<std::int32_t, TERRITORY_COUNTERS> counts{};
  // Tiles and records use the same remainder, so ids 1 and 33 share a counter and both records get
  // the combined count.
  for (std::size_t i = 0; i < map.tile_count(); ++i)
    if (terrain_class_at(map, i) != formats::WATER_CLASS)
      ++counts[get(Bytes(map.tile(i)), tile::TERRITORY) % TERRITORY_COUNTERS];
  std::int32_t total = 0;
  for (std::int32_t n : counts) total += n;
  put(map.global, formats::global_field::LAND_TILES, total);
  namespace ter = formats::territory_record;
  for (formats::PoolRecord& r : map.pool(PoolKind::Territory).records)
    put(MutBytes(r.bytes), ter::LAND_TILES, counts[get(Bytes(r.bytes), ter::ID) % TERRITORY_COUNTERS]);
}

}  // namespace kelvo::sim
