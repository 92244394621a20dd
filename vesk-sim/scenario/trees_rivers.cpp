/*
 * Edits trees and rivers directly in the packed bytes of the map's tiles and answers the rectangle
 * of tiles to redraw. The tree brush walks a disc and lets a random draw decide which tiles
 * change. The river tool works in two stages: it first turns the pieces next to the click to a
 * connected direction, then spreads outwards from the clicked tile so that the directions along
 * the river agree. The second stage reads the directions the first one left, so their order
 * matters.
 */
#include "vesk-sim/scenario/trees_rivers.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/lookup.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;

constexpr std::uint8_t DENSITY_MASK = 0x1F;
constexpr int DENSITY_MAX = 8;
constexpr std::uint8_t BEACH_TREE = 4;
constexpr std::uint8_t RIVER_DIR_MASK = 0x06;
constexpr int RIVER_DIR_SHIFT = 1;
// Directions run 0 north, 1 east, 2 south, 3 west, so (d + 2) % 4 is the opposite of d. The two
// bits stored in a tile use the same numbering.
constexpr std::array<int, 4> DX{0, 1, 0, -1};
constexpr std::array<int, 4> DY{-1, 0, 1, 0};

std::size_t index_of(const formats::Map& map, std::int64_t x, std::int64_t y) {
  return static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x);
}
bool river_at(const formats::Map& map, std::int64_t x, std::int64_t y) {
  return (map.tiles[index_of(map, x, y) * formats::TILE_SIZE] & tile::KIND_RIVER) != 0;
}
int dir_of(const formats::Map& map, std::int64_t x, std::int64_t y) {
  return (map.tiles[index_of(map, x, y) * formats::TILE_SIZE] & RIVER_DIR_MASK) >> RIVER_DIR_SHIFT;
}
// Rewrites only the two direction bits; the tile's first byte also holds the river flag, which
// must survive.
void set_dir(formats::Map& map, std::int64_t x, std::int64_t y, int d) {
  std::uint8_t& b = map.tiles[index_of(map, x, y) * formats::TILE_SIZE];
  b = static_cast<std::uint8_t>((b & ~RIVER_DIR_MASK) | (d << RIVER_DIR_SHIFT));
}
// The first direction after `d`, going round, whose flag is set (d itself last).
int next_linked(const RiverLinks& l, int d) {
  for (int k = 1; k <= 4; ++k)
    if (l.flags[static_cast<std::size_t>((d + k) % 4)]) return (d + k) % 4;
  return d;
}
std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

struct Box {
  std::int64_t x0, y0, x1, y1;
};

// Orients the river pieces outwards from the clicked tile; answers the
// bounding box of the tiles it handled.
Box orient_from(formats::Map& map, std::int64_t column, std::int64_t row) {
  // Each pass sweeps the box handled so far plus a ring of one tile, and the loop ends with the
  // first pass that handles nothing. Every further pass has marked at least one new tile, so it
  // cannot run forever.
  const auto w = static_cast<std::int64_t>(map.width), h = static_cast<std::int64_t>(map.height);
  std::vector<std::uint8_t> visited(map.width * map.height, 0);
  visited[index_of(map, column, row)] = 1;
  Box box{column, row, column, row};
  for (bool handled = true; handled;) {
    handled = false;
    const Box sweep{std::max<std::int64_t>(box.x0 - 1, 0), std::max<std::int64_t>(box.y0 - 1, 0),
                    std::min(box.x1 + 1, w - 1), std::min(box.y1 + 1, h - 1)};
    for (std::int64_t y = sweep.y0; y <= sweep.y1; ++y)
      for (std::int64_t x = sweep.x0; x <= sweep.x1; ++x) {
        std::uint8_t& seen = visited[index_of(map, x, y)];
        if (seen) continue;
        // Tiles without a river are marked as seen too, only to skip them in later passes; that is
        // why the search for a handled neighbour below also asks whether it carries a river.
        if (!river_at(map, x, y)) {
          seen = 1;
          continue;
        }
        int v = -1;
        for (int d = 0; d < 4 && v < 0; ++d) {
          const std::int64_t nx = x + DX[static_cast<std::size_t>(d)],
                             ny = y + DY[static_cast<std::size_t>(d)];
          if (on_map(map, nx, ny) && visited[index_of(map, nx, ny)] && river_at(map, nx, ny)) v = d;
        }
        // A river tile with no handled neighbour yet stays unmarked, so that a later pass can
        // reach it from another side.
        if (v < 0) continue;
        const int u = dir_of(map, x + DX[static_cast<std::size_t>(v)], y + DY[static_cast<std::size_t>(v)]);
        const RiverLinks links =
            river_neighbours(map, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        // Here v points back to the handled neighbour and u is that neighbour's own direction. If
        // the neighbour does not point at this tile, this tile is turned towards it. With the
        // clicked tile pointing east, the piece to its west has v = 1 and u = 1, not 3, so it also
        // points east and the river runs through the click.
        if (u != (v + 2) % 4 || links.count == 1) {
          set_dir(map, x, y, v);
        } else if (links.count == 2 || dir_of(map, x, y) == v) {
          // The neighbour points here, so this piece must lead on and not back: the link to v is
          // struck out before the next one is chosen. At least two links were set, so one remains.
          // A junction that already points elsewhere keeps its direction.
          RiverLinks others = links;
          others.flags[static_cast<std::size_t>(v)] = false;
          set_dir(map, x, y, next_linked(others, v));
        }
        seen = 1;
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
        handled = true;
      }
  }
  return box;
}

}  // namespace

// The caller skips a tile when its draw from 0 to 100 is below this value, so a higher value means
// sparser trees: 60 lets 41 of the 101 draws through, 92 only 9.
std::uint8_t tree_threshold(std::uint8_t kind) {
  switch (kind & 0x0F) {
    case 4:
      return 70;
    case 5:
      return 75;
    case 6:
      return 80;
    case 7:
      return 92;
    default:
      return 60;
  }
}

TileRect editor_trees(SimState& state, std::uint32_t& random, std::int32_t column, std::int32_t row,
                      std::int32_t radius, std::int32_t amount, std::uint8_t kind) {
  formats::Map& map = state.map;
  const std::int64_t c = radius, w = static_cast<std::int64_t>(map.width),
                     h = static_cast<std::int64_t>(map.height);
  const std::uint8_t k = kind & tile::TREE_KIND_MASK;
  const formats::TerrainTables& tables = formats::terrain_tables();
  const std::int64_t x0 = std::max<std::int64_t>(column - c, 0),
                     x1 = std::min<std::int64_t>(column + c, w - 1);
  const std::int64_t y0 = std::max<std::int64_t>(row - c, 0), y1 = std::min<std::int64_t>(row + c, h - 1);
  for (std::int64_t x = x0; x <= x1; ++x)
    for (std::int64_t y = y0; y <= y1; ++y) {
      const double dx = static_cast<double>(x - column), dy = static_cast<double>(y - row);
      // Rounding the distance down widens the disc: at radius 1 the diagonals (1.41) still count,
      // giving a full 3 by 3 square, while at radius 3 the corners (4.24) fall out.
      if (static_cast<std::int64_t>(std::floor(std::sqrt(dx * dx + dy * dy))) > c) continue;
      const MutBytes t = map.tile(index_of(map, x, y));
      const int ground = tables.word_class(formats::get(Bytes(t), tile::KIND));
      // Water takes no trees, and ground of class 0 takes only kind 4.
      if (ground == formats::WATER_CLASS || (ground == 0 && k != BEACH_TREE)) continue;
      std::uint8_t& kinds = t[tile::FLAGS.offset];
      std::uint8_t& trees = t[tile::TREES.offset];
      // A road stops planting but not cutting.
      if (amount > 0 && (trees & formats::TILE_ROAD)) continue;
      // The draw comes after the ground and road tests, so skipped tiles use none. Changing that
      // order, or the column by column walk, would give later tiles different draws from the same
      // seed.
      if (core::range_rng_draw(random) % 101 < tree_threshold(k)) continue;
      // Cutting the last tree clears the kind but leaves the old count in the density bits, so
      // planting on a tile without a kind has to clear them first.
      if ((kinds & tile::TREE_KIND_MASK) == 0) {
        kinds = static_cast<std::uint8_t>((kinds & ~tile::TREE_KIND_MASK) | k);
        trees &= static_cast<std::uint8_t>(~DENSITY_MASK);
      } else if (amount == 1) {
        kinds = static_cast<std::uint8_t>((kinds & ~tile::TREE_KIND_MASK) | k);
      }
      const int now = kinds & tile::TREE_KIND_MASK;
      const std::int64_t density = std::int64_t{trees & DENSITY_MASK} + amount;
      // Kinds 3 and 13 go at the first cut whatever their density; others lose their kind once the
      // count reaches 0. Planting stops at 8.
      if ((amount < 0 && (now == 3 || now == 13)) || density <= 0)
        kinds &= static_cast<std::uint8_t>(~tile::TREE_KIND_MASK);
      else
        trees =
            static_cast<std::uint8_t>((trees & ~DENSITY_MASK) | std::min<std::int64_t>(density, DENSITY_MAX));
    }
  return {clamp32(std::max<std::int64_t>(column - c - 1, 0)), clamp32(std::max<std::int64_t>(row - c - 1, 0)),
          clamp32(std::min<std::int64_t>(column + c + 1, w - 1)),
          clamp32(std::min<std::int64_t>(row + c + 1, h - 1))};
}

RiverLinks river_neighbours(const formats::Map& map, std::int32_t column, std::int32_t row) {
  RiverLinks l;
  for (std::size_t d = 0; d < 4; ++d) {
    const std::int64_t nx = std::int64_t{column} + DX[d], ny = std::int64_t{row} + DY[d];
    l.flags[d] = !on_map(map, nx, ny) || river_at(map, nx, ny);
    l.count += l.flags[d] ? 1 : 0;
  }
  if (l.count == 0) {
    l.flags[0] = true;
    l.count = 1;
  } else if (l.count == 1) {
    // A single link gains its opposite: with only the west neighbour (3) set, flag (3 + 2) % 4 =
    // 1, east, is added. The result therefore has at least one flag set, and next_linked can find
    // a direction.
    const auto d =
        static_cast<std::size_t>(std::find(l.flags.begin(), l.flags.end(), true) - l.flags.begin());
    l.flags[(d + 2) % 4] = true;
    l.count = 2;
  }
  return l;
}

void river_fix_piece(SimState& state, std::int32_t column, std::int32_t row, bool step) {
  formats::Map& map = state.map;
  core::check_invariant(on_map(map, column, row), "a river piece to turn lies on the map");
  const RiverLinks l = river_neighbours(map, column, row);
  int d = dir_of(map, column, row);
  // A direction that is already connected is kept, so without a step a correct piece does not
  // turn.
  if (!l.flags[static_cast<std::size_t>(d)]) d = next_linked(l, d);
  if (step) {
    // With links north and south and the piece at 0, the step tries 1, finds no link and goes on
    // to 2; the next click brings it back to 0.
    d = (d + 1) % 4;
    if (!l.flags[static_cast<std::size_t>(d)]) d = next_linked(l, d);
  }
  set_dir(map, column, row, d);
}

TileRect editor_toggle_river(SimState& state, std::int32_t column, std::int32_t row, bool on) {
  formats::Map& map = state.map;
  const TileRect same{column, row, column, row};
  if (!on_map(map, column, row)) return same;
  const bool has = river_at(map, column, row);
  if (has != on) {
    // The flag must change before the loop below, because the pieces around look at this tile to
    // work out their links.
    std::uint8_t& b = map.tiles[index_of(map, column, row) * formats::TILE_SIZE];
    b = on ? static_cast<std::uint8_t>(b | tile::KIND_RIVER)
           : static_cast<std::uint8_t>(b & ~tile::KIND_RIVER);
    for (std::int64_t y = std::int64_t{row} - 1; y <= row + 1; ++y)
      for (std::int64_t x = std::int64_t{column} - 1; x <= column + 1; ++x)
        if (on_map(map, x, y) && river_at(map, x, y))
          river_fix_piece(state, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), false);
  } else if (on) {
    river_fix_piece(state, column, row, true);
  } else {
    return same;
  }
  tiles_mark_structures(map, same);
  // After a removal the clicked tile has no river to spread from, so the box stays that one tile;
  // the margin added below still covers the neighbours just turned.
  const Box b = orient_from(map, column, row);
  const auto w = static_cast<std::int64_t>(map.width), h = static_cast<std::int64_t>(map.height);
  return {clamp32(std::max<std::int64_t>(b.x0 - 1, 0)), clamp32(std::max<std::int64_t>(b.y0 - 1, 0)),
          clamp32(std::min(b.x1 + 1, w - 1)), clamp32(std::min(b.y1 + 1, h - 1))};
}

}  // namespace kelvo::sim
