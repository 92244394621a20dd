/*
 * Works out which tiles are blocked by their own or neighbouring track, and brings piece codes and
 * tile marks up to date. In tiles_mark_area two passes, one per track group, refresh the codes and
 * collect blocked tiles; a settling step weighs that against the earlier marks, and the structure
 * marks come last. blocked_now judges a tile without writing and fills the snapshot that settling
 * compares with, so blocked_tiles_snapshot has to run before the track changes. Flat and shade
 * marks wait in the context's pending rectangle until tiles_mark_pending handles them.
 */
#include "vesk-sim/build/tiles.hpp"

#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
using formats::get;
using formats::Map;
using formats::PoolRecord;

// Direction d counts clockwise from north in steps of 45 degrees, with y growing southward: 1 is
// (1, -1), 4 is (0, 1). Bit d of a connection byte stands for it, and (d + 4) % 8 is its opposite.
constexpr std::array<std::int32_t, 8> DX{0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<std::int32_t, 8> DY{-1, -1, 0, 1, 1, 1, 0, -1};

// A side neighbour whose track runs diagonally past one corner of the tile:
// probe j counts toward corner j / 2 (north-east, south-east, south-west,
// north-west).
struct Probe {
  std::int32_t dx;
  std::int32_t dy;
  std::uint8_t bit;
};
// The first probe reads bit 3, south-east, of the north neighbour: from (x, y - 1) that track
// leads to (x + 1, y) and so passes this tile's north-east corner.
constexpr std::array<Probe, 8> PROBES{{{0, -1, 0x08},
                                       {1, 0, 0x80},
                                       {1, 0, 0x20},
                                       {0, 1, 0x02},
                                       {0, 1, 0x80},
                                       {-1, 0, 0x08},
                                       {-1, 0, 0x02},
                                       {0, -1, 0x20}}};

std::size_t index_of(const Map& map, std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x);
}
Bytes tile_of(const Map& map, std::int32_t x, std::int32_t y) {
  return map.tile(index_of(map, x, y));
}
bool is_special(const PoolRecord& t) {
  return (get(t.bytes, track::PIECE_FLAGS) & track::SPECIAL_PIECE) != 0;
}
std::uint8_t group_of(const PoolRecord& t) {
  return get(t.bytes, track::SHEET_FLAGS) & track::SECOND_SHEET;
}

// The tile's Track record; none off the map, without an id or for an id the
// pool lacks.
const PoolRecord* track_at(const Map& map, std::int64_t x, std::int64_t y) {
  if (!on_map(map, x, y)) return nullptr;
  const std::uint16_t id =
      get(tile_of(map, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)), tile::TRACK);
  return id == 0 ? nullptr : map.pool(PoolKind::Track).get(id);
}
PoolRecord* track_at(Map& map, std::int32_t x, std::int32_t y) {
  return const_cast<PoolRecord*>(track_at(std::as_const(map), x, y));
}

// The corners past which neighbours' track of group p runs diagonally, and
// whether one of those neighbours is neither a bridge nor a special piece.
struct Corners {
  std::uint8_t set = 0;
  bool open = false;
};
Corners corner_set(const Map& map, std::int32_t x, std::int32_t y, std::uint8_t p) {
  Corners c;
  for (std::size_t j = 0; j < PROBES.size(); ++j) {
    const std::int32_t nx = x + PROBES[j].dx, ny = y + PROBES[j].dy;
    const PoolRecord* t = track_at(map, nx, ny);
    if (!t || (get(t->bytes, track::CONNECTION) & PROBES[j].bit) == 0 || group_of(*t) != p) continue;
    // Two probes share each corner, so the set stays within 0..15, with bit 0 for north-east; it
    // later indexes corner_listed.
    c.set |= static_cast<std::uint8_t>(1u << (j / 2));
    const Bytes n = tile_of(map, nx, ny);
    if ((n[tile::FLAGS.offset] & tile::FLAG_RIVER_BRIDGE) == 0 &&
        (n[tile::TREES.offset] & tile::TREES_SPECIAL_TRACK) == 0)
      c.open = true;
  }
  return c;
}

std::uint8_t blocked_now(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  const Map& map = ctx.view.state().map;
  const PoolRecord* own = track_at(map, x, y);
  const std::uint8_t s = own ? get(own->bytes, track::CONNECTION) : 0;
  const std::uint8_t g = own ? group_of(*own) : 0;
  const bool special_tile = (tile_of(map, x, y)[tile::TREES.offset] & tile::TREES_SPECIAL_TRACK) != 0;
  for (std::uint8_t p = 0; p < 2; ++p) {
    const Corners c = corner_set(map, x, y, p);
    if (c.set != 0 && c.open && ctx.rules.corner_listed[c.set]) return 1;
    // A nonzero `s` implies a record, so `own` may be dereferenced behind that test.
    if (s != 0 && !special_tile && !is_special(*own) && get(own->bytes, track::LEVEL) == 0 && g == p &&
        ctx.rules.pair_listed[s])
      return 1;
    // Second-group track past a corner blocks a tile that has track of its own, even when c.open
    // is false.
    if (p == 1 && s != 0 && c.set != 0) return 1;
  }
  return 0;
}

void set_bit(std::uint8_t& b, std::uint8_t bit, bool on) {
  b = on ? (b | bit) : (b & ~bit);
}

// Bridge ends: a special piece learns toward which special neighbour it opens.
void mark_bridge_end(Map& map, std::int32_t x, std::int32_t y, PoolRecord& t) {
  map.tile(index_of(map, x, y))[tile::TREES.offset] |= tile::TREES_SPECIAL_TRACK;
  const std::uint8_t f = get(t.bytes, track::CONNECTION) | get(t.bytes, track::SECOND_CONNECTION);
  std::uint32_t count = 0, last = 0;
  for (std::uint32_t d = 0; d < 8; ++d) {
    if ((f & (1u << d)) == 0) continue;
    const PoolRecord* n = track_at(map, x + DX[d], y + DY[d]);
    if (n && is_special(*n)) ++count, last = d;
  }
  // One special neighbour stores the opposite direction plus 0x10: direction 2 gives (6 << 5) |
  // 0x10 = 0xD0. Two, at 2 and 6, store only the axis of the last, 2 << 5 = 0x40, and none stores
  // 0.
  const std::uint32_t h = count == 1 ? (((last + 4) % 8) << 5) | 0x10 : (last & 3) << 5;
  const std::uint8_t b5 = get(t.bytes, track::PIECE_FLAGS);
  formats::put(t.bytes, track::PIECE_FLAGS, static_cast<std::uint8_t>((b5 & 0x0F) | h));
}

bool bridge_at(const Map& map, std::int32_t x, std::int32_t y) {
  return on_map(map, x, y) && (tile_of(map, x, y)[tile::FLAGS.offset] & tile::FLAG_RIVER_BRIDGE) != 0;
}

// The piece code of track on a raised tile, from its axis and the river
// sides around the bridge.
void mark_raised(Map& map, std::int32_t x, std::int32_t y, PoolRecord& t) {
  const std::uint8_t s = get(t.bytes, track::CONNECTION);
  const std::uint8_t b35 = get(t.bytes, track::SHEET_FLAGS);
  const bool at_self = (b35 & track::RIVER_PIECE) != 0;
  // A river piece asks at its own tile; others ask at the first side if a bridge is there, else at
  // the opposite side. Off the map or without river the mask is 0, which picks the lower code.
  auto query = [&](std::int32_t qx, std::int32_t qy, std::int32_t ox, std::int32_t oy) {
    if (at_self) return river_connection_mask(map, false, x, y);
    return bridge_at(map, qx, qy) ? river_connection_mask(map, false, qx, qy)
                                  : river_connection_mask(map, false, ox, oy);
  };
  std::uint32_t code = 0;
  // The first axis found wins, and the last branch also takes a piece with no connection at all.
  if (s & 0x11) {
    code = 0;
  } else if (s & 0x22) {
    code = (query(x + 1, y - 1, x - 1, y + 1) & 0x50) ? 10 : 2;
  } else if (s & 0x44) {
    code = 4;
  } else {
    code = (query(x + 1, y + 1, x - 1, y - 1) & 0x14) ? 14 : 6;
  }
  // Level 1 with both low sheet bits clear, on the east-west axis, gives 32 + 0 + 4 - 32 = 4. At
  // level 0 the unsigned sum wraps and the byte stored is 228.
  const std::uint32_t v =
      (std::uint32_t{get(t.bytes, track::LEVEL)} << 5) + 16u * ((b35 & 3) != 0) + code - 32u;
  formats::put(t.bytes, track::RAISED_CODE, static_cast<std::uint8_t>(v));
}

// The straight shape 0..7 of a direction set, none for a curve or junction.
std::optional<std::uint32_t> straight_shape(std::uint8_t f) {
  auto has = [f](std::uint32_t d) { return (f & (1u << (d % 8))) != 0; };
  // An opposite pair is straight only when the pair at right angles to it is empty. Callers keep
  // the answer modulo 4, so a full line and a single end on one axis agree: 0x11 gives 4, 0x01
  // gives 0, both orientation 0.
  if (has(7) && has(3) && !has(1) && !has(5)) return 7;
  if (has(2) && has(6) && !has(0) && !has(4)) return 6;
  if (has(1) && has(5) && !has(3) && !has(7)) return 5;
  if (has(0) && has(4) && !has(2) && !has(6)) return 4;
  if (f == 0) return std::nullopt;
  std::uint32_t d = 0;
  for (std::uint32_t k = 7; k >= 1; --k) {
    if (has(k)) {
      d = k;
      break;
    }
  }
  // The highest direction speaks for the piece unless another lies at a right angle to it: 0x05
  // has d = 2, d + 6 wraps to 0, and there is no shape.
  if (has(d + 2) || has(d + 6)) return std::nullopt;
  return d;
}

// Without a shape STRAIGHT is cleared but ORIENTATION keeps its old value. Raised tiles get none,
// which relies on mark_bridge_end having set the special-track bit beforehand.
void mark_straightness(const OpContext& ctx, Bytes t, PoolRecord& rec) {
  std::uint8_t b35 = get(rec.bytes, track::SHEET_FLAGS);
  std::optional<std::uint32_t> shape;
  const bool raised = (t[tile::FLAGS.offset] & tile::FLAG_RIVER_BRIDGE) != 0 ||
                      (t[tile::TREES.offset] & tile::TREES_SPECIAL_TRACK) != 0;
  const bool asked = (b35 & track::ELECTRIFIED) != 0 ||
                     (ctx.classification != 0 && (t[tile::MARKS.offset] & tile::MARK_CLASSIFY) != 0);
  if (!raised && asked)
    shape = straight_shape(get(rec.bytes, track::CONNECTION) | get(rec.bytes, track::SECOND_CONNECTION));
  set_bit(b35, track::STRAIGHT, shape.has_value());
  if (shape) formats::put(rec.bytes, track::ORIENTATION, static_cast<std::uint8_t>(*shape & 3));
  formats::put(rec.bytes, track::SHEET_FLAGS, b35);
}

// One tile in pass p; answers whether it is blocked in this pass.
bool mark_tile(OpContext& ctx, Map& map, std::int32_t x, std::int32_t y, std::uint8_t p) {
  // Cleared here and set again by mark_bridge_end, so the bit doesn't outlast a special piece that
  // is gone. Neighbours read it in corner_set, so the second pass sees what the first one left.
  map.tile(index_of(map, x, y))[tile::TREES.offset] &= ~tile::TREES_SPECIAL_TRACK;
  const Corners c = corner_set(map, x, y, p);
  bool blocked = false;
  bool ends = true;
  // An open corner set that the rules don't list also holds back the bridge-end and raised codes
  // in this pass.
  if (c.set != 0 && c.open) {
    blocked = ctx.rules.corner_listed[c.set];
    ends = blocked;
  }
  PoolRecord* t = track_at(map, x, y);
  if (!t) return blocked;
  if (ends && is_special(*t)) {
    mark_bridge_end(map, x, y, *t);
  } else if (ends && bridge_at(map, x, y) && (get(t->bytes, track::SHEET_FLAGS) & track::CODE_FIXED) == 0) {
    mark_raised(map, x, y, *t);
  }
  const Bytes tb = tile_of(map, x, y);
  mark_straightness(ctx, tb, *t);
  const std::uint8_t s = get(t->bytes, track::CONNECTION);
  if (s != 0 && (tb[tile::TREES.offset] & tile::TREES_SPECIAL_TRACK) == 0 &&
      get(t->bytes, track::LEVEL) == 0 && group_of(*t) == p && ctx.rules.pair_listed[s])
    blocked = true;
  if (p == 1 && c.set != 0 && s != 0) blocked = true;
  return blocked;
}

// Bit 6 of tile byte 2 as the terrain alone gives it.
bool terrain_flag(std::uint16_t word) {
  const formats::TerrainTables& tt = formats::terrain_tables();
  const auto& cls = tt.classes[static_cast<std::size_t>(tt.word_class(word))];
  const std::int32_t k = word >> 6;
  // The range is inclusive at both ends: word 320 gives k = 5, which a class range of 4 to 6 would
  // cover.
  return k < cls.first_base || k > cls.end;
}

// Without a snapshot, or outside its rectangle, the answer comes from the map as it stands, which
// may already hold the change.
std::uint8_t blocked_before(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  const OpContext::BlockedSnapshot& b = ctx.blocked;
  if (b.grid && x >= b.rect.x0 && x <= b.rect.x1 && y >= b.rect.y0 && y <= b.rect.y1) {
    const auto w = static_cast<std::size_t>(std::int64_t{b.rect.x1} - b.rect.x0 + 1);
    const std::size_t i =
        static_cast<std::size_t>(y - b.rect.y0) * w + static_cast<std::size_t>(x - b.rect.x0);
    if (i < b.grid->size()) return (*b.grid)[i];
  }
  return blocked_now(ctx, x, y);
}

// River tiles and tiles with the keep bit hold a track-blocked mark once set.
bool tile_keeps_blocked(Bytes t) {
  return (t[0] & tile::KIND_RIVER) != 0 || (t[tile::TREES.offset] & tile::TREES_KEEP_BLOCKED) != 0;
}

bool old_blocked(Bytes t) {
  return (t[tile::MARKS.offset] & tile::MARK_TRACK_BLOCKED) != 0;
}

// The track-blocked mark and its companion bit; a mark that is kept or no
// longer blocked falls back to what the terrain alone gives.
void store_blocked(MutBytes t, bool blocked, bool old7, bool keep) {
  // A kept old mark takes this branch too. One that isn't kept is cleared below, with FLAG_BLOCKED
  // taken from the terrain; a tile neither blocked nor marked before isn't touched.
  if (blocked || (old7 && keep)) {
    t[tile::MARKS.offset] |= tile::MARK_TRACK_BLOCKED;
    t[tile::FLAGS.offset] |= tile::FLAG_BLOCKED;
  } else if (old7) {
    t[tile::MARKS.offset] &= ~tile::MARK_TRACK_BLOCKED;
    set_bit(t[tile::FLAGS.offset], tile::FLAG_BLOCKED, terrain_flag(get(t, tile::KIND)));
  }
}

void settle_blocked(OpContext& ctx, Map& map, std::int32_t x, std::int32_t y, bool blocked, bool old7) {
  MutBytes t = map.tile(index_of(map, x, y));
  std::uint8_t keep = tile_keeps_blocked(t);
  // An old mark on a tile that track did not block before has another cause, so a snapshot value
  // of 0 gives keep 1. A value of 1 gives 0, and then only keep_grid can hold the mark.
  if (!keep) keep = static_cast<std::uint8_t>(1 - blocked_before(ctx, x, y));
  if (!keep && ctx.keep_grid) {
    // keep_grid is indexed over the whole map, unlike the snapshot, which is indexed within its
    // rectangle.
    const std::size_t i = index_of(map, x, y);
    if (i < ctx.keep_grid->size()) keep = (*ctx.keep_grid)[i];
  }
  store_blocked(t, blocked, old7, keep != 0);
}

}  // namespace

std::uint8_t river_connection_mask(const Map& map, bool, std::int32_t x, std::int32_t y) {
  auto river = [&map](std::int64_t cx, std::int64_t cy) {
    return on_map(map, cx, cy) &&
           (tile_of(map, static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy))[0] &
            tile::KIND_RIVER) != 0;
  };
  if (!river(x, y)) return 0;
  std::uint8_t m = 0;
  // Even directions are the four sides, so river to the north and east gives 0x05.
  for (std::uint32_t d = 0; d < 8; d += 2)
    if (river(std::int64_t{x} + DX[d], std::int64_t{y} + DY[d])) m |= static_cast<std::uint8_t>(1u << d);
  return m;
}

std::uint8_t tile_track_blocked(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  if (!on_map(ctx.view.state().map, x, y)) return 0;
  return blocked_now(ctx, x, y);
}

void blocked_tiles_snapshot(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                            std::int32_t y1) {
  ByteVec grid;
  // Tiles off the map are stored as 0, so each row keeps the full width that blocked_before counts
  // with. The 64-bit counters let the loops end even at the largest 32-bit bound.
  for (std::int64_t y = y0; y <= y1; ++y)
    for (std::int64_t x = x0; x <= x1; ++x)
      grid.push_back(tile_track_blocked(ctx, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
  ctx.blocked = {{x0, y0, x1, y1}, std::move(grid)};
}

void tiles_mark_area(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  Map& map = ctx.view.state().map;
  const auto r = tile_rect_on_map(map, {x0, y0, x1, y1});
  if (!r) return;
  // The structure marks reach one tile further.
  mark_drawn(ctx.view.state(), {r->x0 - 1, r->y0 - 1, r->x1 + 1, r->y1 + 1});
  const auto w = static_cast<std::size_t>(r->x1 - r->x0 + 1);
  const std::size_t n = w * static_cast<std::size_t>(r->y1 - r->y0 + 1);
  auto at = [&](std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(y - r->y0) * w + static_cast<std::size_t>(x - r->x0);
  };
  std::vector<bool> old7(n), blocked(n);
  for (std::int32_t y = r->y0; y <= r->y1; ++y)
    for (std::int32_t x = r->x0; x <= r->x1; ++x) old7[at(x, y)] = old_blocked(tile_of(map, x, y));
  // A tile blocked in either pass stays blocked. Settling waits for both, because its fallback
  // reads neighbours' special-track bits, which the passes rewrite.
  for (std::uint8_t p = 0; p < 2; ++p)
    for (std::int32_t y = r->y0; y <= r->y1; ++y)
      for (std::int32_t x = r->x0; x <= r->x1; ++x)
        if (mark_tile(ctx, map, x, y, p)) blocked[at(x, y)] = true;
  for (std::int32_t y = r->y0; y <= r->y1; ++y)
    for (std::int32_t x = r->x0; x <= r->x1; ++x)
      settle_blocked(ctx, map, x, y, blocked[at(x, y)], old7[at(x, y)]);
  // A neighbour's overlay edge depends on whether these tiles are occupied, hence the wider
  // rectangle.
  tiles_mark_structures(map, {r->x0 - 1, r->y0 - 1, r->x1 + 1, r->y1 + 1});
}

void tile_kind_mark_rect(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  Map& map = ctx.view.state().map;
  const auto r = tile_rect_on_map(map, {x0, y0, x1, y1});
  if (!r) return;
  mark_drawn(ctx.view.state(), *r);
  for (std::int32_t y = r->y0; y <= r->y1; ++y)
    for (std::int32_t x = r->x0; x <= r->x1; ++x) {
      MutBytes t = map.tile(index_of(map, x, y));
      // Neither snapshot nor keep_grid is asked here: on an unblocked tile an old mark survives
      // only through the tile's own river or keep bit.
      store_blocked(t, tile_track_blocked(ctx, x, y) != 0, old_blocked(t), tile_keeps_blocked(t));
    }
}

void tiles_mark_pending(OpContext& ctx) {
  if (ctx.pending_set == 0) return;
  ctx.pending_set = 0;
  formats::Map& map = ctx.view.state().map;
  // The drawn area is wider because the shade marks reach one tile out; flat marks depend on a
  // tile's own corners alone.
  mark_drawn(ctx.view.state(),
             {ctx.pending.x0 - 1, ctx.pending.y0 - 1, ctx.pending.x1 + 1, ctx.pending.y1 + 1});
  tiles_mark_flat(map, ctx.pending);
  tiles_refresh_marks(ctx.view.counters(), map, ctx.pending);
}

}  // namespace kelvo::sim
