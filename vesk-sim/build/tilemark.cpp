/*
 * Keeps the chain of mark records that hangs off each tile and derives the bits of its marks byte
 * from chains, terrain, track and corner heights. A chain starts at the tile's CHAIN field and
 * runs by 16-bit ids through the Struct pool until id 0. Adding, removing, moving and looking up
 * share one bounded walk and differ in what stops it; changes then relink the chain and update the
 * building-mark flag. Each marking function clamps its rectangle and leaves the others' mark bits
 * alone. The structure marks read the chains, so those have to be settled first.
 */
#include "vesk-sim/build/tilemark.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/saved_tile.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/lookup.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace structure = formats::struct_record;
namespace tile = formats::tile_field;
namespace saved = formats::saved_tile_record;
using formats::get;
using formats::put;

constexpr std::size_t MARKS_BYTE = tile::MARKS.offset;
constexpr std::size_t OVERLAY_BYTE = tile::FLAGS.offset;
constexpr std::size_t VARIANT_BYTE = tile::TREES.offset;
constexpr std::uint8_t OVERLAY_MASK = 0x0F;
constexpr std::uint8_t VARIANT_MASK = 0x1F;
constexpr std::uint8_t RIVER_BIT = 0x01;

std::size_t index_of(const formats::Map& map, std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x);
}
// Where a chain walk stopped: the record there (null at a missing id or the
// end) with the ids before and at it. A looping chain ends after as many
// steps as the pool has records, plus one.
struct ChainStop {
  std::uint16_t prev = 0;
  std::uint16_t at = 0;
  const formats::PoolRecord* record = nullptr;
};
// With `Gone`, a walk made before the record of `gone` is freed goes as it
// will once it is: that id reads as missing, and the steps are those of a
// pool with one record fewer. Without it the walks pay nothing for it.
template <bool Gone = false, typename Stop>
ChainStop walk(const formats::Map& map, std::size_t t, Stop&& stop, std::uint16_t gone = 0) {
  const formats::RecordPool& pool = map.pool(PoolKind::Struct);
  ChainStop p{0, get(map.tile(t), tile::CHAIN)};
  // A chain without a loop visits each record at most once; the extra step lets the walk still
  // meet a missing id behind the last record.
  std::size_t steps = pool.records.size() + (Gone ? 0 : 1);
  while (p.at != 0 && steps-- > 0) {
    p.record = Gone && p.at == gone ? nullptr : pool.get(p.at);
    if (!p.record || stop(*p.record)) return p;
    p.prev = p.at;
    p.at = get(p.record->bytes, structure::NEXT);
  }
  // A loop is reported like an end, with `prev` at the last record visited, so an add that found
  // no lower kind links there and cuts the loop.
  return {p.prev, 0, nullptr};
}
auto kind_is(std::uint8_t kind) {
  return [kind](const formats::PoolRecord& r) { return get(r.bytes, structure::KIND) == kind; };
}

// Id 0 names no record, so a `prev` of 0 means the link to change is the tile's own CHAIN field.
// Otherwise `prev` must exist; it is looked up by id, so no record pointer has to outlive an
// allocation.
void relink(formats::Map& map, std::size_t t, std::uint16_t prev, std::uint16_t next) {
  if (prev == 0) {
    put(map.tile(t), tile::CHAIN, next);
  } else {
    put(map.pool(PoolKind::Struct).get(prev)->bytes, structure::NEXT, next);
  }
}

void set_bit(std::uint8_t& b, std::uint8_t bit, bool on) {
  b = on ? (b | bit) : (b & ~bit);
}

std::optional<TileRect> clamped(const formats::Map& map, const TileRect& r) {
  return tile_rect_on_map(map, r);
}

// Corner rows are one entry longer than tile rows: on a map 100 wide, corner (2, 3) is entry 3 *
// 101 + 2 = 305. Heights are read as signed 16-bit values.
std::int32_t corner(const formats::Map& map, std::int32_t x, std::int32_t y) {
  return static_cast<std::int16_t>(map.elevations[static_cast<std::size_t>(y) * (map.width + 1) + x]);
}

// The slope's angle is offset, folded back past a right angle so that the factor drops again, then
// scaled. Slope 0 gives 0.6108 * 0.8187, about 0.5001. Steep falling slopes come out negative and
// rely on bounded.
double slope_factor(double s) {
  double a = std::atan(s) + 0.6108202443280978;
  if (a > 1.570796325) a = 3.14159265 - a;
  return a * 0.8186930282002028;
}
double bounded(double f) {
  return std::min(f < 0.01 ? double{0.01f} : f, 1.0);
}

// Words above TERRAIN_MAX_WORD never reach word_class and count as class 0, which is occupied
// unless the overlay nibble is 4. A building counts only with a nibble below 10, so with nibble 12
// on other terrain a building alone leaves the tile unoccupied.
bool occupied(Bytes t, bool building) {
  const std::uint16_t v = get(t, tile::KIND);
  const std::uint8_t g = t[OVERLAY_BYTE] & OVERLAY_MASK;
  const int cls = v <= formats::TERRAIN_MAX_WORD ? formats::terrain_tables().word_class(v) : 0;
  if (cls == 9 || cls == 10 || cls == 11 || cls == formats::WATER_CLASS) return true;
  if ((v > formats::TERRAIN_MAX_WORD || cls == 0) && g != 4) return true;
  return get(t, tile::TRACK) != 0 || (t[0] & RIVER_BIT) != 0 || (building && g < 10);
}

}  // namespace

std::optional<TileRect> tile_rect_on_map(const formats::Map& map, const TileRect& r) {
  if (map.width == 0 || map.height == 0) return {};
  // Clamping in 64 bits lets the casts back lose nothing. On a map 100 wide, x from -3 to 250
  // becomes 0 to 99, while 120 to 130 leaves x0 above x1 and gives none.
  const auto w = static_cast<std::int64_t>(map.width) - 1, h = static_cast<std::int64_t>(map.height) - 1;
  const TileRect c{static_cast<std::int32_t>(std::max<std::int64_t>(r.x0, 0)),
                   static_cast<std::int32_t>(std::max<std::int64_t>(r.y0, 0)),
                   static_cast<std::int32_t>(std::min<std::int64_t>(r.x1, w)),
                   static_cast<std::int32_t>(std::min<std::int64_t>(r.y1, h))};
  if (c.x0 > c.x1 || c.y0 > c.y1) return {};
  return c;
}

// Adding this way keeps kinds falling along the chain and equal kinds in order of arrival: in 9,
// 5, 5, 2 a new 5 stops at the 2 and goes in before it.
std::uint16_t tile_mark_add(formats::Map& map, std::int32_t x, std::int32_t y, std::uint8_t kind,
                            std::int32_t value) {
  const std::size_t t = index_of(map, x, y);
  // Behind every mark of the same or a higher kind.
  const ChainStop p =
      walk(map, t, [kind](const formats::PoolRecord& r) { return get(r.bytes, structure::KIND) < kind; });
  std::array<std::uint8_t, structure::STORED_SIZE> rec{};
  put(rec, structure::KIND, kind);
  put(rec, structure::VALUE, value);
  put(rec, structure::NEXT, p.at);
  const auto id = formats::pool_alloc_copy(map.pool(PoolKind::Struct), rec);
  if (!id) core::fatal("pool grows");
  // Cut to 16 bits, id 65536 would become 0 and read as the end of the chain.
  core::check_invariant(*id <= 0xFFFF, "mark id beyond the 16-bit chain links");
  const auto new_id = static_cast<std::uint16_t>(*id);
  relink(map, t, p.prev, new_id);
  if (kind == structure::KIND_MARKED) map.tile(t)[OVERLAY_BYTE] |= tile::FLAG_HAS_MARKED;
  return new_id;
}

// Takes out the first mark that matches both kind and value; duplicates further on stay, and
// without a match nothing changes. The record's onward link is read before the record is freed.
void tile_mark_remove(formats::Map& map, std::int32_t x, std::int32_t y, std::uint8_t kind,
                      std::int32_t value) {
  const std::size_t t = index_of(map, x, y);
  const ChainStop p = walk(map, t, [&](const formats::PoolRecord& r) {
    return get(r.bytes, structure::KIND) == kind && get(r.bytes, structure::VALUE) == value;
  });
  if (!p.record) return;
  relink(map, t, p.prev, get(p.record->bytes, structure::NEXT));
  map.pool(PoolKind::Struct).free(p.at);
  // Another building mark may remain on the tile, so the flag comes from a fresh walk, not from
  // the kind just removed.
  set_bit(map.tile(t)[OVERLAY_BYTE], tile::FLAG_HAS_MARKED,
          walk(map, t, kind_is(structure::KIND_MARKED)).record != nullptr);
}

void tile_mark_move(formats::Map& map, std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y,
                    std::uint8_t kind, std::int32_t value) {
  formats::RecordPool& pool = map.pool(PoolKind::Struct);
  const std::size_t from = index_of(map, x0, y0);
  const ChainStop p = walk(map, from, [&](const formats::PoolRecord& r) {
    return get(r.bytes, structure::KIND) == kind && get(r.bytes, structure::VALUE) == value;
  });
  if (!p.record) {
    tile_mark_add(map, x, y, kind, value);
    return;
  }
  // A record in a slot the bitmap calls free stays when freed.
  if (p.at >= pool.capacity || pool.is_free(p.at)) {
    tile_mark_remove(map, x0, y0, kind, value);
    tile_mark_add(map, x, y, kind, value);
    return;
  }
  // The removal, with the free of its record put off to the allocation: in
  // between only the walks read the pool, and they read the record as gone.
  const std::uint16_t old = p.at;
  // From here the old record is off its chain but not yet freed, so the later walks are given its
  // id. Without it, a damaged chain still leading there would be followed further than after a
  // real removal.
  relink(map, from, p.prev, get(p.record->bytes, structure::NEXT));
  set_bit(map.tile(from)[OVERLAY_BYTE], tile::FLAG_HAS_MARKED,
          walk<true>(map, from, kind_is(structure::KIND_MARKED), old).record != nullptr);
  const std::size_t to = index_of(map, x, y);
  const ChainStop q = walk<true>(
      map, to, [kind](const formats::PoolRecord& r) { return get(r.bytes, structure::KIND) < kind; }, old);
  std::array<std::uint8_t, structure::STORED_SIZE> rec{};
  put(rec, structure::KIND, kind);
  put(rec, structure::VALUE, value);
  put(rec, structure::NEXT, q.at);
  const auto id = formats::pool_free_alloc_copy(pool, old, rec);
  if (!id) core::fatal("pool grows");
  core::check_invariant(*id <= 0xFFFF, "mark id beyond the 16-bit chain links");
  relink(map, to, q.prev, static_cast<std::uint16_t>(*id));
  if (kind == structure::KIND_MARKED) map.tile(to)[OVERLAY_BYTE] |= tile::FLAG_HAS_MARKED;
}

std::optional<bool> tile_mark_churn_check(const formats::Map& map, std::int32_t x, std::int32_t y,
                                          std::uint8_t kind, const formats::RecordPool& named) {
  if (!on_map(map, x, y)) return {};
  const formats::RecordPool& pool = map.pool(PoolKind::Struct);
  // One pass for both walks the add and remove would make: where the new
  // mark would go, and whether the chain holds a building mark.
  std::size_t steps = pool.records.size() + 1;
  bool placed = false;
  bool marked = false;
  std::uint16_t at = get(map.tile(index_of(map, x, y)), tile::CHAIN);
  while (at != 0 && steps-- > 0) {
    const formats::PoolRecord* r = pool.get(at);
    // A missing record names an id the new mark could take.
    if (!r) return placed ? std::optional<bool>(marked) : std::nullopt;
    const std::uint8_t k = get(r->bytes, structure::KIND);
    if (!placed && k < kind) placed = true;
    // A removal takes the first match, so an earlier mark of this kind must not hold the new
    // mark's value. Value 12 with slot 12 in use can't collide, as the new value will be a slot
    // that is free now; zero, negative, free or out-of-range values give no answer.
    if (!placed && k == kind) {
      const std::int32_t v = get(r->bytes, structure::VALUE);
      const auto slot = static_cast<std::uint64_t>(v);
      if (v <= 0 || slot >= named.capacity || named.is_free(slot)) return {};
    }
    if (k == structure::KIND_MARKED) {
      marked = true;
      if (placed) return marked;
    }
    at = get(r->bytes, structure::NEXT);
  }
  // A walk that used up its steps went round a loop.
  if (at != 0 && !placed) return {};
  return marked;
}

void MarkChurnMemo::work_out(const Key& key) {
  answer_ = tile_mark_churn_check(*key.map, key.x, key.y, key.kind, *key.named);
  key_ = key;
}

std::uint16_t tile_mark_first(const formats::Map& map, std::int32_t x, std::int32_t y, std::uint8_t kind) {
  if (!on_map(map, x, y)) return 0;
  const ChainStop p = walk(map, index_of(map, x, y), kind_is(kind));
  // A missing record reads as kind 0.
  if (p.record) return p.at;
  // For kind 0 a missing id is itself the answer; at a true end p.at is 0 anyway.
  return kind == 0 ? p.at : 0;
}

std::optional<std::int32_t> tile_mark_value(const formats::Map& map, std::int32_t x, std::int32_t y,
                                            std::uint8_t kind) {
  if (!on_map(map, x, y)) return {};
  const ChainStop p = walk(map, index_of(map, x, y), kind_is(kind));
  if (p.record) return get(p.record->bytes, structure::VALUE);
  if (kind == 0 && p.at != 0) return 0;
  return {};
}

// The mark alone is not enough: its value, cut to 16 bits, must be nonzero and name a record
// present in the Industry pool. A value of 65536 cuts to 0 and counts as none.
bool tile_has_building(const formats::Map& map, std::int32_t x, std::int32_t y) {
  const auto v = tile_mark_value(map, x, y, structure::KIND_MARKED);
  const auto id = static_cast<std::uint16_t>(v.value_or(0));
  return id != 0 && map.pool(PoolKind::Industry).get(id) != nullptr;
}

void tiles_mark_flat(formats::Map& map, const TileRect& rect) {
  const auto r = clamped(map, rect);
  if (!r) return;
  for (std::int32_t y = r->y0; y <= r->y1; ++y) {
    for (std::int32_t x = r->x0; x <= r->x1; ++x) {
      const std::int32_t nw = corner(map, x, y);
      const bool flat =
          nw == corner(map, x + 1, y) && nw == corner(map, x + 1, y + 1) && nw == corner(map, x, y + 1);
      set_bit(map.tile(index_of(map, x, y))[MARKS_BYTE], MARK_FLAT, flat);
    }
  }
}

void tiles_mark_structures(formats::Map& map, const TileRect& rect) {
  const auto r = clamped(map, rect);
  if (!r) return;
  for (std::int32_t y = r->y0; y <= r->y1; ++y) {
    for (std::int32_t x = r->x0; x <= r->x1; ++x) {
      const bool building = tile_has_building(map, x, y);
      MutBytes t = map.tile(index_of(map, x, y));
      const bool occ = occupied(t, building);
      const std::uint8_t g = t[OVERLAY_BYTE] & OVERLAY_MASK;
      // Without a variant, overlays 1 to 9 other than 3 are wiped: 5 becomes 0, while 3 and 10
      // stay. The overlay mark is set afterwards, from what is left.
      if ((t[VARIANT_BYTE] & VARIANT_MASK) == 0 && g >= 1 && g <= 9 && g != 3)
        t[OVERLAY_BYTE] &= ~OVERLAY_MASK;
      set_bit(t[MARKS_BYTE], MARK_OCCUPIED, occ);
      set_bit(t[MARKS_BYTE], MARK_OVERLAY, !occ && (t[OVERLAY_BYTE] & OVERLAY_MASK) != 0);
    }
  }
  const auto w = static_cast<std::int32_t>(map.width), h = static_cast<std::int32_t>(map.height);
  auto occupied_at = [&](std::int32_t x, std::int32_t y) {
    return on_map(map, x, y) && (map.tile(index_of(map, x, y))[MARKS_BYTE] & MARK_OCCUPIED) != 0;
  };
  // A second pass, because the edge test needs the occupied marks to the right and below, which
  // the first pass writes later. Neighbours outside the rectangle count with the marks they
  // already hold, so a caller that changes occupancy has to widen the rectangle by one tile.
  for (std::int32_t y = r->y0; y <= r->y1; ++y) {
    for (std::int32_t x = r->x0; x <= r->x1; ++x) {
      std::uint8_t& m = map.tile(index_of(map, x, y))[MARKS_BYTE];
      const bool edge = y <= 1 || x == 0 || x == w - 1 || y == h - 1 || (m & MARK_OVERLAY) == 0 ||
                        occupied_at(x - 1, y) || occupied_at(x, y - 1) || occupied_at(x + 1, y) ||
                        occupied_at(x, y + 1);
      set_bit(m, MARK_OVERLAY_EDGE, edge);
    }
  }
}

// The halving shift rounds down, so a difference of -1 counts as -1 and +1 as 0. On a level tile
// both factors are about 0.5001, times 31.99 is 15.997, and the shade is 31 - 15 = 16. Factors
// between 0.01 and 1 keep the result in 0..31.
std::int32_t tile_shade(const formats::Map& map, std::int32_t x, std::int32_t y) {
  const std::int32_t nw = corner(map, x, y), ne = corner(map, x + 1, y);
  const std::int32_t sw = corner(map, x, y + 1), se = corner(map, x + 1, y + 1);
  const double sx = ((ne + se - nw - sw) >> 1) * 0.046875;
  const double sy = ((se + sw - nw - ne) >> 1) * 0.046875;
  const double fx = bounded(static_cast<float>(slope_factor(sx)));
  const double fy = bounded(slope_factor(sy));
  return 31 - static_cast<std::int32_t>((0.75 * fx + 0.25 * fy) * 31.99);
}

// The rectangle is widened by one tile: a changed tile's shade enters the
// blocks of its neighbours, so what play leaves equals what loading computes.
void tiles_refresh_marks(OpCounters&, formats::Map& map, const TileRect& rect) {
  const auto on = clamped(map, rect);
  if (!on) return;
  // For tile (5, 5) well inside the map, marks are written for 4..6 and shades worked out for 3..7
  // on both axes. Neither clamp can come back empty, as both contain `on`.
  const auto r = clamped(map, {on->x0 - 1, on->y0 - 1, on->x1 + 1, on->y1 + 1});
  const auto s = *clamped(map, {r->x0 - 1, r->y0 - 1, r->x1 + 1, r->y1 + 1});
  const std::size_t sw = static_cast<std::size_t>(s.x1 - s.x0 + 1);
  std::vector<std::uint8_t> shades(sw * static_cast<std::size_t>(s.y1 - s.y0 + 1));
  for (std::int32_t y = s.y0; y <= s.y1; ++y)
    for (std::int32_t x = s.x0; x <= s.x1; ++x)
      shades[static_cast<std::size_t>(y - s.y0) * sw + static_cast<std::size_t>(x - s.x0)] =
          static_cast<std::uint8_t>(tile_shade(map, x, y));
  auto shade = [&](std::int32_t x, std::int32_t y) {
    return shades[static_cast<std::size_t>(y - s.y0) * sw + static_cast<std::size_t>(x - s.x0)];
  };
  // The integer mean of the on-map shades of the 2 x 2 block from (bx, by).
  auto block = [&](std::int32_t bx, std::int32_t by) {
    std::int32_t sum = 0, n = 0;
    for (std::int32_t y = by; y <= by + 1; ++y)
      for (std::int32_t x = bx; x <= bx + 1; ++x)
        if (on_map(map, x, y)) sum += shade(x, y), ++n;
    // Each block asked for contains the tile being marked, so n is at least 1. The mean rounds
    // down: with own shade 16, a block of 16, 16, 16, 17 still gives 16 and counts as even, while
    // 16, 16, 16, 15 gives 15 and doesn't.
    return sum / n;
  };
  for (std::int32_t y = r->y0; y <= r->y1; ++y) {
    for (std::int32_t x = r->x0; x <= r->x1; ++x) {
      const std::int32_t own = shade(x, y);
      const bool even = own == block(x - 1, y - 1) && own == block(x, y - 1) && own == block(x, y) &&
                        own == block(x - 1, y);
      set_bit(map.tile(index_of(map, x, y))[MARKS_BYTE], MARK_EVEN_SHADE, even);
    }
  }
}

// Records that land off the map are freed without being applied. A missing or too short record
// ends the walk, and what lies behind it stays.
void saved_tiles_restore(formats::Map& map, std::uint16_t first, std::int32_t origin_x,
                         std::int32_t origin_y) {
  formats::RecordPool& pool = map.pools[SAVED_TILE_POOL];
  std::uint16_t id = first;
  std::size_t steps = pool.records.size() + 1;
  while (id != 0 && steps-- > 0) {
    const formats::PoolRecord* r = pool.get(id);
    if (!r || r->bytes.size() < saved::STORED_SIZE) return;
    // Copied, because the slot is freed before the link to the next record is read.
    const ByteVec rec = r->bytes.vec();
    const std::int64_t x = std::int64_t{origin_x} + get(rec, saved::DX);
    const std::int64_t y = std::int64_t{origin_y} + get(rec, saved::DY);
    if (on_map(map, x, y)) {
      MutBytes t = map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
      const std::uint8_t bits = get(rec, saved::BITS);
      // BITS 0x7A gives overlay 10 and variant 7. The unmasked bits of both bytes survive, and the
      // fifth variant bit is cleared.
      t[OVERLAY_BYTE] = static_cast<std::uint8_t>((t[OVERLAY_BYTE] & ~OVERLAY_MASK) | (bits & OVERLAY_MASK));
      t[VARIANT_BYTE] = static_cast<std::uint8_t>((t[VARIANT_BYTE] & 0xE0) | (bits >> 4));
      const std::uint16_t terrain = get(rec, saved::TERRAIN);
      // Only the low four bits of the old word stay: 0x3456 with terrain 0x012 becomes 0x0126.
      put(t, tile::KIND, static_cast<std::uint16_t>((get(t, tile::KIND) & 0x000F) | (terrain << 4)));
    }
    pool.free(id);
    id = get(rec, saved::NEXT);
  }
}

}  // namespace kelvo::sim
