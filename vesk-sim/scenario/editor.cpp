/*
 * Changes terrain tiles in place for the map editor. editor_coast_pass first counts the water
 * neighbours of the tiles in the clamped rectangle, then walks them again row by row and passes
 * the land tiles beside water to tile_reroll_variant. Both share the caller's random state, so the
 * order of the walk decides which tile gets which draw.
 */
#include "vesk-sim/scenario/editor.hpp"

#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/rng.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
using formats::get;
using formats::put;

constexpr int BEACH_CLASS = 0;
constexpr int KIND_SHIFT = 6;
constexpr std::uint16_t KIND_LOW_BITS = 0x3F;
constexpr std::uint16_t CHANGE_CLEARED_BITS = 0x30;
constexpr std::uint8_t COAST_TREES_CLEARED = 0x1F;  // density code and its flag

// Does no range check: callers must first make sure that (x, y) is on the map.
std::size_t index_of(const formats::Map& map, std::int64_t x, std::int64_t y) {
  return static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x);
}
bool is_water(std::uint16_t word) {
  return formats::terrain_tables().word_class(word) == formats::WATER_CLASS;
}

}  // namespace

bool tile_reroll_variant(formats::Map& map, std::uint32_t& random, std::int32_t column, std::int32_t row,
                         int cls) {
  if (!on_map(map, column, row)) return false;
  const MutBytes t = map.tile(index_of(map, column, row));
  std::uint16_t word = get(t, tile::KIND);
  const auto [lo, hi] = formats::terrain_variant(cls, column, row);
  const int variant = word >> KIND_SHIFT;
  const bool changed = variant < lo || variant > hi;
  // The variant sits above the low six bits, which a redraw keeps. With a range of 10 to 12, word
  // 0x1F5 has variant 7; a draw of 12 gives 0x335, stored below as 0x305.
  if (changed)
    word = static_cast<std::uint16_t>((rng_range(random, lo, hi) << KIND_SHIFT) | (word & KIND_LOW_BITS));
  // Written even when the variant stays, because the two bits must be cleared either way.
  put(t, tile::KIND, static_cast<std::uint16_t>(word & ~CHANGE_CLEARED_BITS));
  return changed;
}

void editor_coast_pass(formats::Map& map, std::uint32_t& random, std::int32_t x0, std::int32_t y0,
                       std::int32_t x1, std::int32_t y1) {
  if (map.width == 0 || map.height == 0) return;
  const std::int64_t cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
  const std::int64_t cx1 = std::min<std::int64_t>(x1, static_cast<std::int64_t>(map.width) - 1);
  const std::int64_t cy1 = std::min<std::int64_t>(y1, static_cast<std::int64_t>(map.height) - 1);
  if (cx0 > cx1 || cy0 > cy1) return;
  const auto w = static_cast<std::size_t>(cx1 - cx0 + 1);
  auto water_at = [&](std::int64_t x, std::int64_t y) {
    return x >= cx0 && x <= cx1 && y >= cy0 && y <= cy1 &&
           is_water(get(map.tile(index_of(map, x, y)), tile::KIND));
  };
  // Counted before any tile changes.
  std::vector<std::uint8_t> wet(w * static_cast<std::size_t>(cy1 - cy0 + 1));
  // A tile has at most eight neighbours, so a byte is enough for its count. The counts are stored
  // row by row from the rectangle's corner, not the map's.
  for (std::int64_t y = cy0; y <= cy1; ++y)
    for (std::int64_t x = cx0; x <= cx1; ++x)
      for (std::int64_t dy = -1; dy <= 1; ++dy)
        for (std::int64_t dx = -1; dx <= 1; ++dx)
          if ((dx != 0 || dy != 0) && water_at(x + dx, y + dy))
            ++wet[static_cast<std::size_t>(y - cy0) * w + static_cast<std::size_t>(x - cx0)];
  const formats::TerrainTables& tables = formats::terrain_tables();
  for (std::int64_t y = cy0; y <= cy1; ++y) {
    for (std::int64_t x = cx0; x <= cx1; ++x) {
      if (wet[static_cast<std::size_t>(y - cy0) * w + static_cast<std::size_t>(x - cx0)] == 0) continue;
      const MutBytes t = map.tile(index_of(map, x, y));
      const std::uint16_t word = get(t, tile::KIND);
      if (word > formats::TERRAIN_MAX_WORD) continue;
      const int cls = tables.word_class(word);
      // Beach already in place keeps its variant and trees, and uses up no random draw.
      if (cls == BEACH_CLASS || cls == formats::WATER_CLASS) continue;
      tile_reroll_variant(map, random, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                          BEACH_CLASS);
      // The trees go whether or not the reroll changed the variant, so its result is not looked
      // at.
      t[tile::FLAGS.offset] &= static_cast<std::uint8_t>(~tile::TREE_KIND_MASK);
      t[tile::TREES.offset] &= static_cast<std::uint8_t>(~COAST_TREES_CLEARED);
    }
  }
}

}  // namespace kelvo::sim
