/*
 * Moves towns that stand on water to the nearest land tile and, on a large map, raises the last
 * town in the pool to the top size. It changes the place records where they lie and adds or
 * removes none.
 */
#include "tools/make-game/place_data.hpp"

#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace kelvo::mkgame {

namespace {

namespace pl = formats::place_record;

constexpr std::uint8_t TOWN = 0;
constexpr std::uint8_t LARGEST_SIZE = 4;

// Indexes the tiles by row * width + column without a check, so callers must pass a position
// inside the map.
bool water(const formats::Map& map, std::int64_t x, std::int64_t y) {
  const core::Bytes t = map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
  return formats::terrain_tables().word_class(formats::get(t, formats::tile_field::KIND)) ==
         formats::WATER_CLASS;
}

// The land tile nearest to (x, y), the first in row order among equals.
std::optional<std::pair<std::int64_t, std::int64_t>> nearest_land(const formats::Map& map, std::int64_t x,
                                                                  std::int64_t y) {
  std::optional<std::pair<std::int64_t, std::int64_t>> best;
  std::int64_t best_d = 0;
  for (std::int64_t r = 0; r < std::int64_t(map.height); ++r)
    for (std::int64_t c = 0; c < std::int64_t(map.width); ++c) {
      const std::int64_t d = (c - x) * (c - x) + (r - y) * (r - y);
      // Only a strictly smaller squared distance replaces the best. From (5, 5), land at (5, 3)
      // and (7, 5) both give 4, and (5, 3) is kept because its row comes first.
      if (water(map, c, r) || (best && d >= best_d)) continue;
      best = {c, r};
      best_d = d;
    }
  return best;
}

}  // namespace

void add_place_data(formats::Map& map, const MapPlan& plan) {
  formats::PoolRecord* last_town = nullptr;
  for (formats::PoolRecord& r : map.pool(formats::PoolKind::Place).records) {
    if (formats::get(core::Bytes(r.bytes), pl::SIZE_CLASS) != TOWN) continue;
    // Set before the water test, so a town that needs no move can still be the last one.
    last_town = &r;
    const std::int64_t x = formats::get(core::Bytes(r.bytes), pl::COLUMN);
    const std::int64_t y = formats::get(core::Bytes(r.bytes), pl::ROW);
    if (x < 0 || y < 0 || x >= std::int64_t(map.width) || y >= std::int64_t(map.height) || !water(map, x, y))
      continue;
    // On a map without land there is no result and the town keeps its position.
    if (const auto land = nearest_land(map, x, y)) {
      formats::put(r.bytes, pl::COLUMN, static_cast<std::int16_t>(land->first));
      formats::put(r.bytes, pl::ROW, static_cast<std::int16_t>(land->second));
    }
  }
  if (plan.large && last_town) formats::put(last_town->bytes, pl::ARCHITECTURE, LARGEST_SIZE);
}

}  // namespace kelvo::mkgame
