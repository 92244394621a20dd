/*
 * Builds a blank map out of an existing one and draws the small picture kept in a map's header.
 * The builder copies the template, lays a uniform tile grid, empties the listed pools, puts one
 * territory back as number 1, then rewrites the global and header blocks. Tile marks are refreshed
 * after that, and the picture comes last because it reads the finished tiles and territories. The
 * picture itself takes two passes: sampled land and water first, then outlines drawn over them.
 */
#include "vesk-sim/scenario/new_map.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/farm_fields.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/state.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace header = formats::header_field;
namespace territory = formats::territory_record;
using formats::get;
using formats::PoolKind;
using formats::put;

// A fixed seed, so drawing the picture neither reads nor advances a random state owned by the
// caller.
constexpr std::uint32_t PREVIEW_SEED = 0x5645534B;
constexpr std::size_t PREVIEW_AT = 903;
constexpr std::size_t TEXT_MAX = 300;
constexpr std::size_t NAME_AT = 4, DESCRIPTION_AT = 602, TEXT_FIELD = 301;
// Both ends are inclusive, which is why the fill adds one: 335 - 283 + 1 = 53 bytes.
constexpr std::size_t GLOBAL_CLEARED_FROM = 283, GLOBAL_CLEARED_TO = 335;
constexpr std::int16_t LAND_HEIGHT = 60;
constexpr std::int64_t SCALE_ONE = 65536;
// 170 in 16.16 fixed point (0xAA is 170). Divided by the longer map side it gives the pixels per
// tile.
constexpr std::int64_t PREVIEW_SCALE = 0xAA0000;
constexpr std::uint32_t LAYER_TYPE_MASK = 7;
constexpr std::uint32_t LAYER_BORDER = 1;
constexpr std::uint32_t LAYER_GROUND = 0;

// Territory is in the list, so the record to keep must be copied out before the pools are emptied.
// Person is not, so the template's persons carry over.
constexpr std::array EMPTIED{PoolKind::Struct, PoolKind::Station, PoolKind::Car,   PoolKind::Industry,
                             PoolKind::Anim,   PoolKind::Link,    PoolKind::Lot,   PoolKind::P80,
                             PoolKind::Track,  PoolKind::Train,   PoolKind::Place, PoolKind::Territory};

void empty_pool(formats::RecordPool& pool) {
  formats::RecordPool e =
      formats::RecordPool::empty(pool.capacity, pool.record_size, pool.grow_step, pool.linked);
  // The fresh pool takes its dimensions from the old one, but these three fields are not arguments
  // of empty() and have to be carried over by hand.
  e.kept_12 = pool.kept_12;
  e.kept_28 = pool.kept_28;
  e.kind = pool.kind;
  pool = std::move(e);
}

void put_text(MutBytes block, std::size_t at, Bytes text) {
  // The field is one byte longer than the longest text, so a zero always ends it. Clearing first
  // also removes the tail of a longer old text.
  const MutBytes f = core::sub(block, at, TEXT_FIELD);
  std::fill(f.begin(), f.end(), std::uint8_t{0});
  std::copy_n(text.begin(), std::min(text.size(), TEXT_MAX), f.begin());
}

bool water(std::uint16_t word) {
  return formats::terrain_tables().word_class(word) == formats::WATER_CLASS;
}

}  // namespace

formats::Map editor_new_map_from_template(const formats::Map& map_template, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t base_kind, Bytes name) {
  formats::Map map = map_template;
  map.width = width;
  map.height = height;
  map.tiles.assign(std::size_t{width} * height * formats::TILE_SIZE, 0);
  for (std::uint32_t r = 0; r < height; ++r)
    for (std::uint32_t c = 0; c < width; ++c) {
      const MutBytes t = map.tile(std::size_t{r} * width + c);
      const int first =
          formats::terrain_variant(base_kind, static_cast<std::int32_t>(c), static_cast<std::int32_t>(r))
              .first;
      // The variant number sits above the low six bits of the word, which stay zero here.
      put(t, tile::KIND, static_cast<std::uint16_t>(first << 6));
      put(t, tile::MARKS, std::uint8_t{1});
      put(t, tile::TERRITORY, std::uint8_t{1});
    }
  const std::int16_t level = base_kind == formats::WATER_CLASS ? 0 : LAND_HEIGHT;
  // Heights belong to tile corners, so there is one more than the tiles in each direction: a 2 by
  // 3 map has 3 * 4 = 12.
  map.elevations.assign((std::size_t{width} + 1) * (std::size_t{height} + 1),
                        static_cast<std::uint16_t>(level));

  formats::RecordPool& territories = map.pool(PoolKind::Territory);
  // Holds a copy of the bytes, since the pool's own record is gone once the pool is emptied.
  std::optional<ByteVec> first;
  for (std::uint64_t id : territories.order())
    if (const formats::PoolRecord* r = territories.get(id)) {
      first = r->bytes.vec();
      break;
    }
  for (PoolKind k : EMPTIED) empty_pool(map.pool(k));
  for (std::size_t i = 0; i < map.pools.size(); ++i)
    if (!formats::map_pool_kind(i)) empty_pool(map.pools[i]);
  if (first) {
    core::check_invariant(first->size() > territory::REMAP.offset, "a territory record holds its remap byte");
    // The new tiles all carry territory 1, so the kept record must take that id and remap to
    // itself. A template without territories leaves the pool empty.
    put(*first, territory::ID, std::uint32_t{1});
    put(*first, territory::REMAP, std::uint8_t{1});
    (void)formats::pool_alloc(territories, std::move(*first));
  }
  map.train_extras.clear();
  map.rules.clear();

  core::check_invariant(map.global.size() > GLOBAL_CLEARED_TO &&
                            map.global.size() >= formats::global_field::BUILDINGS_CREATED.end(),
                        "the global state block holds the building count");
  put(map.global, formats::global_field::BUILDINGS_CREATED, std::int32_t{0});
  std::fill(map.global.begin() + GLOBAL_CLEARED_FROM, map.global.begin() + GLOBAL_CLEARED_TO + 1,
            std::uint8_t{0});

  core::check_invariant(map.header.size() >= PREVIEW_AT + PREVIEW_BYTES, "the header holds the preview");
  put(map.header, header::WIDTH, static_cast<std::uint16_t>(width));
  put(map.header, header::HEIGHT, static_cast<std::uint16_t>(height));
  put_text(map.header, NAME_AT, name);
  put_text(map.header, DESCRIPTION_AT, {});
  // Read back from the header rather than taken from the argument, so a name cut at 300 bytes is
  // the same in both places.
  map.name = core::latin1_field(core::sub(Bytes(map.header), NAME_AT, TEXT_FIELD));
  std::fill_n(map.header.begin() + PREVIEW_AT, PREVIEW_BYTES, std::uint8_t{0});

  const TileRect all{0, 0, static_cast<std::int32_t>(width) - 1, static_cast<std::int32_t>(height) - 1};
  tiles_mark_flat(map, all);
  tiles_mark_structures(map, all);
  OpCounters counters;
  // The rectangle reaches one tile past the map on every side, unlike the one used for the two
  // marking calls before it.
  tiles_refresh_marks(counters, map,
                      {-1, -1, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
  map_write_preview(map);
  return map;
}

ByteVec map_build_preview(const formats::Map& map) {
  ByteVec out(PREVIEW_BYTES, PREVIEW_NOTHING);
  const auto w = static_cast<std::int64_t>(map.width), h = static_cast<std::int64_t>(map.height);
  const std::int64_t m = std::max(w, h);
  if (m <= 0) return out;
  // Pixels per tile in 16.16. A longer side of 340 gives 11141120 / 340 = 32768, half a pixel per
  // tile.
  const std::int64_t s = PREVIEW_SCALE / m;
  // Centres the shorter side. At 340 by 170 the spare 170 rows are halved to 85, and 85 * 32768 >>
  // 16 gives oy = 42.
  const std::int64_t ox = (s * ((m - w) >> 1)) >> 16, oy = (s * ((m - h) >> 1)) >> 16;
  const auto side = static_cast<std::int64_t>(PREVIEW_SIDE);
  for (std::int64_t i = 0; i < side; ++i) {
    // The inverse of the scaling: with s = 32768 and oy = 42, pixel row 43 reads tile row 2. Rows
    // outside the map keep PREVIEW_NOTHING.
    const std::int64_t r = ((i - oy) * SCALE_ONE) / s;
    if (r < 0 || r >= h) continue;
    // Starting at the row's parity samples a checkerboard; the skipped half of the pixels stays
    // PREVIEW_NOTHING unless an outline lands there.
    for (std::int64_t j = (i & 1); j < side; j += 2) {
      const std::int64_t c = ((j - ox) * SCALE_ONE) / s;
      if (c < 0 || c >= w) continue;
      const bool wet = water(get(map.tile(static_cast<std::size_t>(r * w + c)), tile::KIND));
      out[static_cast<std::size_t>(i * side + j)] = wet ? PREVIEW_WATER : PREVIEW_LAND;
    }
  }
  std::uint32_t seed = PREVIEW_SEED;
  formats::TerrainGrid grid = map.version >= formats::MAP_VERSION_9032
                                  ? formats::ground_grid_new(map.width, map.height, map)
                                  : formats::terrain_grid_from_map(map.width, map.height, map, seed);
  grid.rebuild_all(seed);
  // Has to follow rebuild_all and precede the loop below, which looks for border layers in the
  // finished cells.
  formats::territory_border_pass(grid, 0, 0, w - 1, h - 1, tile_territories(map),
                                 map.pool(PoolKind::Territory));
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      bool outline = x == 0 || y == 0 || x == w - 1 || y == h - 1;
      if (!outline) {
        const bool wet = water(get(map.tile(static_cast<std::size_t>(y * w + x)), tile::KIND));
        // The low three bits of a layer code give its type. A border layer marks any tile, while a
        // ground layer counts only on a water tile, which is how a coast shows.
        for (std::uint32_t code : grid.cell(x, y).layers)
          if ((code & LAYER_TYPE_MASK) == LAYER_BORDER || ((code & LAYER_TYPE_MASK) == LAYER_GROUND && wet))
            outline = true;
      }
      if (!outline) continue;
      // Maps tile to pixel, so several tiles of a large map share one pixel, and a map of side 85
      // (s = 131072) sets outline pixels two apart.
      const std::int64_t py = ((y * s) >> 16) + oy, px = ((x * s) >> 16) + ox;
      if (py >= 0 && px >= 0 && py < side && px < side)
        out[static_cast<std::size_t>(py * side + px)] = PREVIEW_OUTLINE;
    }
  return out;
}

void map_write_preview(formats::Map& map) {
  // The copy below writes PREVIEW_BYTES without a bound of its own, so a short header must stop
  // here.
  core::check_invariant(map.header.size() >= PREVIEW_AT + PREVIEW_BYTES, "the header holds the preview");
  const ByteVec p = map_build_preview(map);
  std::copy(p.begin(), p.end(), map.header.begin() + PREVIEW_AT);
}

}  // namespace kelvo::sim
