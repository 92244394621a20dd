/*
 * Repaints terrain on the map in three ways: a rectangle in one kind, a rectangle in patches of
 * several kinds weighted by a percentage table, and a fill that spreads from a start tile or takes
 * matching tiles across the whole map. Every repainted tile goes through tile_reroll_variant with
 * the caller's random state, so the order of draws and of tiles is part of the result. The fill
 * settles which tiles it takes before it edits the first one, and runs the coast pass after the
 * last.
 */
#include "vesk-sim/scenario/paint.hpp"

#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/scenario/editor.hpp"
#include "vesk-sim/scenario/height_brush.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

// Column k holds the percentage for terrain class k + 1. Each row must sum to 100, because
// seed_kind walks it with a draw from 0 to 99.
const std::array<std::array<std::uint8_t, MIX_KINDS>, PAINT_MIXES> PAINT_MIX_TABLE{{
    {70, 30, 0, 0, 0, 0, 0},
    {30, 70, 0, 0, 0, 0, 0},
    {0, 50, 40, 10, 0, 0, 0},
    {0, 25, 55, 20, 0, 0, 0},
    {0, 15, 40, 45, 0, 0, 0},
    {0, 0, 45, 55, 0, 0, 0},
    {0, 0, 35, 65, 0, 0, 0},
    {0, 0, 30, 60, 10, 0, 0},
    {0, 0, 25, 50, 25, 0, 0},
    {0, 0, 15, 40, 45, 0, 0},
    {0, 0, 0, 30, 55, 15, 0},
    {0, 0, 0, 15, 60, 25, 0},
    {0, 0, 0, 15, 45, 40, 0},
    {0, 0, 0, 10, 35, 55, 0},
    {0, 0, 0, 0, 20, 60, 20},
    {0, 0, 0, 0, 10, 60, 30},
    {0, 0, 0, 0, 0, 35, 65},
    {0, 0, 0, 0, 0, 15, 85},
}};

namespace {

namespace tile = formats::tile_field;
using formats::get;

// Indexed by terrain class, so the order must follow the class numbers.
constexpr std::array<std::string_view, 8> KIND_NAMES{"beach",     "desert", "wasteland",  "dirt",
                                                     "dry grass", "grass",  "lush grass", "swamp"};
constexpr int FIRST_MIX_KIND = 1;
// Mixed paint's brush is cut to this many tiles a side: the editor's
// largest is 41, and beyond it the nearest-seed search would not end.
constexpr std::int64_t MIX_SIDE_MAX = 128;
// Starting distance of the nearest-seed search. It must exceed any distance inside the cut brush,
// at most about 180 for 128 by 128, so that the first seed always replaces it.
constexpr float NO_SEED = 9999.0f;

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}
// Cuts inclusive corners to the map: on a map 64 wide, columns -3 to 70 become 0 to 63. A
// rectangle wholly off the map comes out with an end before its start, so loops over it do
// nothing.
TileRect clamped(const formats::Map& map, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                 std::int64_t y1) {
  return {clamp32(std::max<std::int64_t>(x0, 0)), clamp32(std::max<std::int64_t>(y0, 0)),
          clamp32(std::min<std::int64_t>(x1, static_cast<std::int64_t>(map.width) - 1)),
          clamp32(std::min<std::int64_t>(y1, static_cast<std::int64_t>(map.height) - 1))};
}

struct Seed {
  std::int32_t x, y;
  int kind;
};

// Walks the row, taking each passed weight off t until the rest fits. With weights 0, 50, 40, 10
// and t = 95, the rest is 45, then 5, which fits the 10 and gives class 4. The test is inclusive:
// with 70 and 30, t = 70 still picks the first.
int seed_kind(const std::array<std::uint8_t, MIX_KINDS>& row, std::int32_t t) {
  int last = FIRST_MIX_KIND;
  for (std::size_t k = 0; k < MIX_KINDS; ++k) {
    if (row[k] == 0) continue;
    last = static_cast<int>(k) + FIRST_MIX_KIND;
    if (t <= row[k]) return last;
    t -= row[k];
  }
  return last;  // rows sum to 100, so only t = 100 could get here, and t < 100
}

}  // namespace

std::vector<std::string> paint_mix_text(std::uint8_t mix) {
  // A mix past the table falls back to the last row, as in editor_paint_mixed, so text and paint
  // agree.
  const auto& row = PAINT_MIX_TABLE[std::min<std::size_t>(mix, PAINT_MIXES - 1)];
  std::vector<std::string> out;
  for (std::size_t k = 0; k < MIX_KINDS; ++k)
    if (row[k] != 0) {
      const std::size_t kind = k + FIRST_MIX_KIND;
      const std::string_view name = kind < KIND_NAMES.size() ? KIND_NAMES[kind] : "?";
      out.push_back(std::string(name) + " " + std::to_string(row[k]));
    }
  return out;
}

// Does no bounds check; the caller must pass a tile on the map.
int terrain_kind_at(const formats::Map& map, std::int32_t column, std::int32_t row) {
  const std::size_t i = static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(column);
  return formats::terrain_tables().word_class(get(map.tile(i), tile::KIND));
}

PaintOutcome editor_paint_terrain(SimState& state, std::uint32_t& random, std::int32_t x, std::int32_t y,
                                  std::int32_t w, std::int32_t h, std::uint8_t kind) {
  formats::Map& map = state.map;
  const TileRect r = clamped(map, x, y, std::int64_t{x} + w - 1, std::int64_t{y} + h - 1);
  bool changed = false;
  // The |= calls the reroll for every tile; a short-circuiting || would stop painting after the
  // first change.
  for (std::int32_t ty = r.y0; ty <= r.y1; ++ty)
    for (std::int32_t tx = r.x0; tx <= r.x1; ++tx) changed |= tile_reroll_variant(map, random, tx, ty, kind);
  return {r, changed};
}

TileRect editor_paint_mixed(SimState& state, std::uint32_t& random, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h, std::uint8_t mix) {
  formats::Map& map = state.map;
  // One tile wider than the brush on each side: x = 10 and w = 5 give columns 9 to 15. It is
  // returned even for an empty brush.
  const TileRect out =
      clamped(map, std::int64_t{x} - 1, std::int64_t{y} - 1, std::int64_t{x} + w, std::int64_t{y} + h);
  const std::int64_t bw = std::min<std::int64_t>(w, MIX_SIDE_MAX),
                     bh = std::min<std::int64_t>(h, MIX_SIDE_MAX);
  if (bw < 1 || bh < 1) return out;
  const auto& row = PAINT_MIX_TABLE[std::min<std::size_t>(mix, PAINT_MIXES - 1)];
  // One seed for every 12 tiles, at least one: a 5 by 5 brush gets 2. The search below reads
  // seeds.front(), so the list must not be empty.
  const std::int64_t n = std::max<std::int64_t>((bw * bh) / 12, 1);
  std::vector<Seed> seeds;
  seeds.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t sx = rng_range(random, 0, static_cast<std::int32_t>(bw - 1));
    const std::int32_t sy = rng_range(random, 0, static_cast<std::int32_t>(bh - 1));
    const auto t = static_cast<std::int32_t>(core::range_rng_draw(random) % 100);
    seeds.push_back({sx, sy, seed_kind(row, t)});
  }
  const formats::TerrainTables& tables = formats::terrain_tables();
  for (std::int64_t dy = 0; dy < bh; ++dy)
    for (std::int64_t dx = 0; dx < bw; ++dx) {
      const std::int64_t tx = x + dx, ty = y + dy;
      if (!on_map(map, tx, ty)) continue;
      const int k = tables.word_class(
          get(map.tile(static_cast<std::size_t>(ty) * map.width + static_cast<std::size_t>(tx)), tile::KIND));
      // Beach and classes above the mix kinds keep their terrain.
      if (k < FIRST_MIX_KIND || k > static_cast<int>(MIX_KINDS)) continue;
      float best = NO_SEED;
      int kind = seeds.front().kind;
      for (const Seed& s : seeds) {
        const auto ex = static_cast<float>(dx - s.x), ey = static_cast<float>(dy - s.y);
        const float d = std::sqrt(ex * ex + ey * ey);
        // On equal distances the earlier seed wins.
        if (d < best) {
          best = d;
          kind = s.kind;
        }
      }
      tile_reroll_variant(map, random, static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), kind);
    }
  return out;
}

FillOutcome editor_fill(SimState& state, std::uint32_t& random, std::int32_t column, std::int32_t row,
                        std::uint8_t kind, FillMatch match, bool adjacent, bool use_level,
                        std::int32_t level) {
  formats::Map& map = state.map;
  if (!on_map(map, column, row)) return {};
  const std::int64_t w = static_cast<std::int64_t>(map.width), h = static_cast<std::int64_t>(map.height);
  const std::int32_t sum = tile_corner_height_sum(map, column, row);
  const int ref_kind = terrain_kind_at(map, column, row);
  // Without a given level, water takes the mean of the start tile's four corners, rounded down: a
  // sum of 22 gives 5.
  const std::int32_t water_level = std::clamp(use_level ? level : sum >> 2, HEIGHT_MIN, HEIGHT_MAX);
  const auto qualifies = [&](std::int32_t c, std::int32_t r) {
    switch (match) {
      case FillMatch::Above:
        return tile_corner_height_sum(map, c, r) >= sum;
      case FillMatch::Below:
        return tile_corner_height_sum(map, c, r) <= sum;
      case FillMatch::Match:
        return terrain_kind_at(map, c, r) == ref_kind;
    }
    return false;
  };
  const auto at = [&](std::int64_t c, std::int64_t r) { return static_cast<std::size_t>(r * w + c); };
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(w * h), 0);
  std::int32_t bx0 = column, by0 = row, bx1 = column, by1 = row;
  if (adjacent) {
    // Each tile is tested once: `seen` holds the tested, `marked` the qualifying.
    std::vector<std::uint8_t> seen(marked.size(), 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> stack{{column, row}};
    seen[at(column, row)] = marked[at(column, row)] = 1;
    constexpr std::array<std::pair<int, int>, 4> STEPS{{{-1, 0}, {0, -1}, {1, 0}, {0, 1}}};
    while (!stack.empty()) {
      // Copied, not referenced, since pop_back destroys the entry.
      const auto [c, r] = stack.back();
      stack.pop_back();
      for (const auto& [dx, dy] : STEPS) {
        const std::int32_t nc = c + dx, nr = r + dy;
        // The map test must come first, as it guards the index into seen.
        if (!on_map(map, nc, nr) || seen[at(nc, nr)]) continue;
        seen[at(nc, nr)] = 1;
        if (!qualifies(nc, nr)) continue;
        marked[at(nc, nr)] = 1;
        bx0 = std::min(bx0, nc), by0 = std::min(by0, nr), bx1 = std::max(bx1, nc), by1 = std::max(by1, nr);
        stack.push_back({nc, nr});
      }
    }
  } else {
    for (std::int32_t r = 0; r < h; ++r)
      for (std::int32_t c = 0; c < w; ++c) marked[at(c, r)] = qualifies(c, r) ? 1 : 0;
    // The start tile passes its own test, so this matters only for a match value outside the three
    // cases.
    marked[at(column, row)] = 1;
  }
  // A fill that finds every tile as it would leave it changes nothing: the
  // editor then keeps no undo step for it.
  const core::ByteVec tiles_before = map.tiles;
  const std::vector<std::uint16_t> elevations_before = map.elevations;
  // Called after the coast pass, so its edits count as changes too.
  const auto changed = [&] { return map.tiles != tiles_before || map.elevations != elevations_before; };
  const formats::TerrainTables& tables = formats::terrain_tables();
  const auto row_len = static_cast<std::size_t>(w) + 1;
  for (std::int32_t r = 0; r < h; ++r)
    for (std::int32_t c = 0; c < w; ++c) {
      if (!marked[at(c, r)]) continue;
      if (tables.word_class(get(map.tile(at(c, r)), tile::KIND)) != kind)
        tile_reroll_variant(map, random, c, r, kind);
      // Also flattens tiles that were water already. Elevations belong to corners, with width + 1
      // in a row: on a map 4 wide, tile (2, 1) owns entries 7, 8, 12 and 13. Neighbours share
      // these corners, so unmarked tiles beside the fill change shape as well.
      if (kind == formats::WATER_CLASS) {
        const std::size_t i = static_cast<std::size_t>(r) * row_len + static_cast<std::size_t>(c);
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(water_level));
        map.elevations[i] = map.elevations[i + 1] = map.elevations[i + row_len] =
            map.elevations[i + row_len + 1] = v;
      }
    }
  if (!adjacent) {
    editor_coast_pass(map, random, 0, 0, static_cast<std::int32_t>(w - 1), static_cast<std::int32_t>(h - 1));
    return {changed(),
            clamped(map, 0, 0, w - 1, h - 1),
            {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}};
  }
  editor_coast_pass(map, random, bx0 - 1, by0 - 1, bx1 + 1, by1 + 1);
  // For marked columns 10 to 12, the coast pass gets 9 to 13, the first rectangle spans 7 to 15
  // before the cut, and the second, given as origin and size, starts at 8 with width 7 and is not
  // cut to the map.
  return {changed(),
          clamped(map, bx0 - 3, by0 - 3, bx1 + 3, by1 + 3),
          {bx0 - 2, by0 - 2, bx1 - bx0 + 5, by1 - by0 + 5}};
}

}  // namespace kelvo::sim
