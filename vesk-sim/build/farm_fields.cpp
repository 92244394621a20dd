/*
 * Lays the fields of a building and works out the terrain that follows. The footprint is walked
 * cell by cell: the old tile is pushed onto a saved chain, then gets an overlay or a new terrain
 * kind, and new terrain kinds end in a refresh of the rectangle around them. The refresh turns
 * tiles into layer lists on a temporary grid, rebuilds it and copies the result back. Laying and
 * refreshing draw from one running random value, so the order of tiles shapes the outcome. The
 * whole-map flag functions use such a grid too but leave the tiles alone.
 */
#include "vesk-sim/build/farm_fields.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/saved_tile.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/scenario/editor.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace saved = formats::saved_tile_record;
using formats::get;
using formats::put;

constexpr std::uint8_t OVERLAY_MASK = 0x0F;
constexpr std::uint8_t TREES_LOW_BITS = 0x0F;
// Bit 4 is in neither mask, so laying an overlay clears it along with the low four bits.
constexpr std::uint8_t TREES_KEPT_BITS = 0xE0;

// Percent a draw modulo 101 must reach for an overlay kind to be laid.
constexpr std::array<std::int32_t, OVERLAY_KIND_MAX + 1> OVERLAY_CHANCE{0,  60, 60, 60, 70, 75, 80,
                                                                        92, 60, 60, 0,  0,  0,  0};

std::size_t index_of(const formats::Map& map, std::int64_t x, std::int64_t y) {
  return static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x);
}

std::pair<std::int64_t, std::int64_t> map_size(const formats::Map& map) {
  return {static_cast<std::int64_t>(map.width), static_cast<std::int64_t>(map.height)};
}

std::uint8_t byte_at(Bytes b, std::size_t i) {
  return i < b.size() ? b[i] : 0;
}

// Every tile of the rectangle, row by row.
template <typename F>
void each_tile(const TileRect& r, F&& f) {
  for (std::int64_t y = r.y0; y <= r.y1; ++y)
    for (std::int64_t x = r.x0; x <= r.x1; ++x) f(x, y);
}

// Layer codes the field code lays into the terrain grid; only their low
// three bits (the layer type) matter when they are read back.
constexpr std::uint32_t LAYER_TYPE = 7;
// Type 0 is a real layer, so a cell without layers is told by its empty list, not by a zero. Codes
// are compared by their low bits: 19 & 7 is 3, which reads back as road.
constexpr std::uint32_t LAYER_FIELD = 0;
constexpr std::uint32_t LAYER_BORDER = 1;
constexpr std::uint32_t LAYER_RIVER = 2;
constexpr std::uint32_t LAYER_ROAD = 3;
constexpr std::uint32_t LAYER_TOWN = 4;

bool has_layer_type(const formats::TerrainCell& c, std::uint32_t type) {
  return std::ranges::any_of(c.layers, [type](std::uint32_t e) { return (e & LAYER_TYPE) == type; });
}

// One byte per cell: 1 where the cell holds a layer of that type.
ByteVec layer_flags(const formats::TerrainGrid& grid, std::uint32_t type) {
  ByteVec out(grid.cells().size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = has_layer_type(grid.cells()[i], type) ? 1 : 0;
  return out;
}

constexpr std::int32_t FOOTPRINT_SIDE = 10;

enum class FieldAction { None, Overlay, Variant };
struct FieldRule {
  FieldAction action = FieldAction::None;
  std::uint8_t value = 0;  // overlay kind or terrain class
};

// What a building's kind byte does to its field tiles.
FieldRule field_rule(std::uint8_t kind) {
  switch (kind) {
    case 10:
      return {FieldAction::Overlay, 12};
    case 11:
      return {FieldAction::Variant, 10};
    case 16:
      return {FieldAction::Variant, 9};
    case 29:
      return {FieldAction::Overlay, 10};
    case 30:
      return {FieldAction::Overlay, 11};
    case 33:
      return {FieldAction::Variant, 11};
    default:
      return {};
  }
}

}  // namespace

// The sums are made in 64 bits so that a rectangle near the 32-bit limit cannot overflow. With x =
// 10, y = 20 and width 5, tile (12, 21) reads cell 1 * 5 + 2 = 7.
std::uint8_t TownMask::at(std::int64_t col, std::int64_t row) const {
  if (col < x || row < y || col >= std::int64_t{x} + width || row >= std::int64_t{y} + height) return 0;
  const auto i = static_cast<std::size_t>((row - y) * width + (col - x));
  return i < cells.size() ? cells[i] : 0;
}

// Must run before the tile is changed, since it copies the tile's present bits. The record keeps
// the offset (dx, dy) and not the centre, so whoever reads the chain needs to know the centre
// tile.
std::uint16_t saved_tile_push(formats::Map& map, std::uint16_t head, std::int32_t x, std::int32_t y,
                              std::int32_t dx, std::int32_t dy) {
  formats::RecordPool& pool = map.pools[SAVED_TILE_POOL];
  ByteVec rec(std::max<std::uint64_t>(saved::STORED_SIZE, pool.record_size >= 8 ? pool.record_size : 0));
  put(rec, saved::DX, static_cast<std::int8_t>(dx));
  put(rec, saved::DY, static_cast<std::int8_t>(dy));
  const std::int64_t tx = std::int64_t{x} + dx, ty = std::int64_t{y} + dy;
  if (on_map(map, tx, ty)) {
    const Bytes t = map.tile(index_of(map, tx, ty));
    // The overlay goes into the low half and the low tree bits into the high half: flags 0x2B and
    // trees 0x47 give 0x7B.
    put(rec, saved::BITS,
        static_cast<std::uint8_t>((t[tile::FLAGS.offset] & OVERLAY_MASK) |
                                  (t[tile::TREES.offset] & TREES_LOW_BITS) << 4));
    put(rec, saved::TERRAIN, static_cast<std::uint16_t>(get(t, tile::KIND) >> 4));
  }
  put(rec, saved::NEXT, head);
  const auto id = formats::pool_alloc(pool, std::move(rec));
  return id ? static_cast<std::uint16_t>(*id) : head;
}

// A tile off the map returns before the pending rectangle grows, so nothing at all changes for it.
void tile_variant_reroll(formats::Map& map, std::optional<TileRect>& pending, std::uint32_t& random,
                         std::int32_t x, std::int32_t y, int cls) {
  if (!on_map(map, x, y)) return;
  tile_rect_take_in(pending, {x - 1, y - 1, x - 1, y - 1});
  tile_reroll_variant(map, random, x, y, cls);
}

// Class 0 tiles take overlay 4 alone, and water takes none. The check on the overlay kind also
// guards the index into OVERLAY_CHANCE.
void tile_overlay_set(formats::Map& map, std::uint32_t& random, std::int32_t x, std::int32_t y,
                      std::uint8_t overlay) {
  check_invariant(overlay <= OVERLAY_KIND_MAX, "field overlay kind at most 13");
  if (on_map(map, x, y)) {
    MutBytes t = map.tile(index_of(map, x, y));
    const int cls = formats::terrain_tables().word_class(get(t, tile::KIND));
    const bool takes = cls != formats::WATER_CLASS && (cls != 0 || overlay == 4) &&
                       !(t[tile::TREES.offset] & tile::TREES_KEEP_BLOCKED);
    // The draw happens only for a tile that can take the overlay, so refused tiles leave the
    // random value as it was. The remainder runs from 0 to 100: a threshold of 60 passes 41 of 101
    // values, 92 passes 9, and 0 passes them all.
    if (takes && static_cast<std::int32_t>(range_rng_draw(random) % 101) >= OVERLAY_CHANCE[overlay]) {
      t[tile::FLAGS.offset] = static_cast<std::uint8_t>((t[tile::FLAGS.offset] & ~OVERLAY_MASK) | overlay);
      std::uint32_t d = 0;
      // Draws again until the value is 0, 1, 2, 7 or 8.
      do d = range_rng_draw(random) % 9;
      while (d >= 3 && d <= 6);
      t[tile::TREES.offset] = static_cast<std::uint8_t>((t[tile::TREES.offset] & TREES_KEPT_BITS) | d);
    }
  }
  tiles_mark_structures(map, {x - 1, y - 1, x + 1, y + 1});
}

// Cells run from the centre towards lower coordinates, so with gx = 50 the ten columns are 41 to
// 50 and the redrawn area is 40 to 51.
std::uint16_t building_fields_apply(SimState& state, FieldState& fields, const formats::DataImage& image,
                                    std::uint32_t& random, std::uint32_t type, std::uint8_t kind,
                                    std::int32_t gx, std::int32_t gy, std::uint16_t head) {
  const FieldRule rule = field_rule(kind);
  std::optional<TileRect> rerolled;
  // The footprint and the structure marks one tile around it.
  mark_drawn(state, {gx - FOOTPRINT_SIDE, gy - FOOTPRINT_SIDE, gx + 1, gy + 1});
  for (std::int32_t r = 0; r < FOOTPRINT_SIDE; ++r) {
    for (std::int32_t c = 0; c < FOOTPRINT_SIDE; ++c) {
      if (!(building_type_footprint_cell(image, type, static_cast<std::uint32_t>(r),
                                         static_cast<std::uint32_t>(c)) &
            CELL_FIELD))
        continue;
      const std::int32_t x = gx - c, y = gy - r;
      // The chain has to be extended first, or it would hold the new field in place of the old
      // land.
      head = saved_tile_push(state.map, head, gx, gy, -c, -r);
      if (rule.action == FieldAction::Overlay) {
        tile_overlay_set(state.map, random, x, y, rule.value);
      } else if (rule.action == FieldAction::Variant) {
        tile_variant_reroll(state.map, state.pending_marks, random, x, y, rule.value);
        tile_rect_take_in(rerolled, {x, y, x, y});
      }
    }
  }
  // Terrain is refreshed once after the walk, over the changed tiles and one more on each side:
  // changed columns 41 to 45 ask for start 40 and width 7, which is 40 to 46. Overlays alone need
  // no refresh.
  if (rerolled)
    fields_terrain_refresh(state, fields, random, rerolled->x0 - 1, rerolled->y0 - 1,
                           rerolled->x1 - rerolled->x0 + 3, rerolled->y1 - rerolled->y0 + 3);
  return head;
}

void fields_terrain_refresh(SimState& state, FieldState& fields, std::uint32_t& random, std::int32_t x,
                            std::int32_t y, std::int32_t width, std::int32_t height,
                            std::optional<Bytes> border) {
  formats::Map& map = state.map;
  const auto [w, h] = map_size(map);
  const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width - 1, w - 1);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height - 1, h - 1);
  if (x0 > x1 || y0 > y1) return;
  check_invariant(fields.flags.size() >= map.tile_count(), "one field flag per tile");
  // The outer area reaches by the asked size past the clamped start.
  const TileRect outer_wide{static_cast<std::int32_t>(x0 - 1), static_cast<std::int32_t>(y0 - 1),
                            static_cast<std::int32_t>(x0 + width + 1),
                            static_cast<std::int32_t>(y0 + height + 1)};
  // With x = -2 and width 10 on a wide map, x0 is 0, x1 is 7 and the outer area runs from -1 to 11
  // before clipping. It holds (x0, y0), which is on the map, so the result is not empty.
  const std::optional<TileRect> outer = tile_rect_on_map(map, outer_wide);
  formats::TerrainGrid grid = formats::ground_grid_new(map.width, map.height, map);
  const ByteVec territories = tile_territories(map);
  const formats::RecordPool& territory_pool = map.pool(PoolKind::Territory);
  each_tile(*outer, [&](std::int64_t cx, std::int64_t cy) {
    const std::size_t i = index_of(map, cx, cy);
    const Bytes t = map.tile(i);
    std::vector<std::uint32_t>& layers = grid.cell(cx, cy).layers;
    // The order of these steps fixes the order of the layers. Each insertion goes to the front, so
    // the list ends up as town, road, river, whatever the new grid already held, then field and
    // border.
    if (fields.flags[i]) layers.push_back(LAYER_FIELD);
    if (get(t, tile::KIND) & tile::RIVER) layers.insert(layers.begin(), LAYER_RIVER);
    if (t[tile::TREES.offset] & tile::TREES_KEEP_BLOCKED) layers.insert(layers.begin(), LAYER_ROAD);
    if (fields.town.at(cx, cy) == 1) layers.insert(layers.begin(), LAYER_TOWN);
    if (border && byte_at(*border, i)) layers.push_back(LAYER_BORDER);
  });
  // A given `border` replaces only this first pass; the pass after the rebuild runs in both cases.
  if (!border)
    formats::territory_border_pass(grid, outer->x0, outer->y0, outer->x1, outer->y1, territories,
                                   territory_pool);
  // Only the clamped rectangle is rebuilt, while the ring around it had its layers filled in as
  // surroundings.
  grid.rebuild_rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1, random);
  formats::territory_border_pass(grid, outer_wide.x0, outer_wide.y0, outer_wide.x1, outer_wide.y1,
                                 territories, territory_pool);
  each_tile(*outer, [&](std::int64_t cx, std::int64_t cy) {
    const std::size_t i = index_of(map, cx, cy);
    const formats::TerrainCell& c = grid.cell(cx, cy);
    // The flags follow the layers as they stand after the rebuild, not their earlier values. The
    // ring is written back together with the inner tiles.
    fields.flags[i] = has_layer_type(c, LAYER_FIELD);
    MutBytes t = map.tile(i);
    put(t, tile::KIND, c.word);
    t[tile::FLAGS.offset] = c.byte2;
    t[tile::MARKS.offset] = c.byte6;
  });
  tiles_mark_structures(map, outer_wide);
  mark_drawn(state, {outer_wide.x0 - 1, outer_wide.y0 - 1, outer_wide.x1 + 1, outer_wide.y1 + 1});
  tile_rect_take_in(state.pending_marks, {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                                          static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)});
}

// Works from a seed, so no running random value is advanced. Only mask cells equal to 1 become
// town layers, and present field flags are not an input.
ByteVec field_flags_compute(const formats::Map& map, const TownMask& town, std::uint32_t seed) {
  formats::TerrainGrid grid = formats::ground_grid_new(map.width, map.height, map);
  const auto [w, h] = map_size(map);
  for (std::int64_t cy = 0; cy < h; ++cy)
    for (std::int64_t cx = 0; cx < w; ++cx)
      if (town.at(cx, cy) == 1) grid.cell(cx, cy).layers.push_back(LAYER_TOWN);
  grid.rebuild_all(seed);
  return layer_flags(grid, LAYER_FIELD);
}

// Runs the border pass alone, without a rebuild. The result has the layout that
// fields_terrain_refresh expects in `border`.
ByteVec flood_terrain_pass(const formats::Map& map) {
  formats::TerrainGrid grid = formats::ground_grid_new(map.width, map.height, map);
  const auto [w, h] = map_size(map);
  formats::territory_border_pass(grid, 0, 0, w - 1, h - 1, tile_territories(map),
                                 map.pool(PoolKind::Territory));
  return layer_flags(grid, LAYER_BORDER);
}

ByteVec tile_territories(const formats::Map& map) {
  ByteVec out(map.tile_count());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = get(map.tile(i), tile::TERRITORY);
  return out;
}

}  // namespace kelvo::sim
