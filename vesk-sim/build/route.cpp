/*
 * Levels ground and lays track along a route found by path_search. The first part moves vertices,
 * which neighbouring tiles share, and asks vertex_free whether a height may still change. The
 * second part lays a route: it shapes the ground, levels bridge ends, writes Track records, grades
 * them, prices the moved earth and books the cost. The steps share state in the context: the
 * bridge type and electric setting, the list of changed vertices, the blocked tiles and the
 * pending area. The order counts, as pricing needs both the final heights and the laid track.
 */
#include "vesk-sim/build/route.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/p80.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/context.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace kelvo::sim {

namespace {

// Directions turn clockwise from 0 at y - 1. Even ones are straight and odd ones diagonal, d ^ 4
// is the opposite, and direction 2 is x + 1.
constexpr std::array<std::int32_t, 8> DX{0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<std::int32_t, 8> DY{-1, -1, 0, 1, 1, 1, 0, -1};
// Where each corner lies from a tile's top-left vertex.
constexpr std::array<std::int32_t, 4> CORNER_DX{0, 1, 1, 0};
// Corners run clockwise from the top left, so the edge toward a straight direction d has corners d
// / 2 and d / 2 + 1, taken mod 4. Direction 2 gives corners 1 and 2, the right edge.
constexpr std::array<std::int32_t, 4> CORNER_DY{0, 0, 1, 1};
constexpr std::uint8_t RIVER = formats::tile_field::KIND_RIVER;

std::int32_t clamp_height(std::int32_t h) {
  return std::clamp(h, LEVEL_HEIGHT_MIN, LEVEL_HEIGHT_MAX);
}

const formats::Map& map_of(const OpContext& ctx) {
  return ctx.view.state().map;
}

// A row has one vertex more than the map has tiles. On a map 10 wide, corner 2 of tile (2, 1) is
// (1 + 1) * 11 + 2 + 1 = 25. The result is not checked here; vertex_set ignores indices outside
// the grid.
std::int64_t vertex_of(const formats::Map& map, std::int32_t x, std::int32_t y, std::uint32_t k) {
  return (std::int64_t{y} + CORNER_DY[k & 3]) * static_cast<std::int64_t>(map.width + 1) + x +
         CORNER_DX[k & 3];
}

// A corner's height; 0 outside the grid.
std::int32_t height(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t k) {
  return ctx.view.tile_corner_height(x, y, k & 3);
}

// A tile off the map counts as having no river.
bool river_at(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  const formats::Map& map = map_of(ctx);
  if (!on_map(map, x, y)) return false;
  return (map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x))[0] & RIVER) != 0;
}

struct Corner {
  std::int32_t x;
  std::int32_t y;
  std::uint32_t k;
};

// Levels two corners: where one is held the other follows it; where both
// are free they meet halfway (rounded down).
bool level_pair(OpContext& ctx, Corner a, Corner b) {
  const std::int32_t ha = height(ctx, a.x, a.y, a.k), hb = height(ctx, b.x, b.y, b.k);
  // Equal heights succeed even where both corners are held; only two held corners at different
  // heights fail.
  if (ha == hb) return true;
  const bool fa = vertex_free(ctx, a.x, a.y, a.k), fb = vertex_free(ctx, b.x, b.y, b.k);
  if (!fa && !fb) return false;
  if (!fa) {
    vertex_set(ctx, vertex_of(map_of(ctx), b.x, b.y, b.k), clamp_height(ha));
  } else if (!fb) {
    vertex_set(ctx, vertex_of(map_of(ctx), a.x, a.y, a.k), clamp_height(hb));
  } else {
    // The shift rounds down below zero too: 5 and 8 meet at 6, and -3 and 0 at -2, before the
    // clamp.
    const std::int32_t mid = clamp_height((ha + hb) >> 1);
    vertex_set(ctx, vertex_of(map_of(ctx), a.x, a.y, a.k), mid);
    vertex_set(ctx, vertex_of(map_of(ctx), b.x, b.y, b.k), mid);
  }
  return true;
}

// Smooths the edge between this tile and the next. f0 and f1 are the corners of that shared edge,
// b0 and b1 those of the edge behind, and the next tile's f0 and f1 lie on its far edge. The first
// pass also levels all three edges across the track.
bool level_straight(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t d, bool first_pass) {
  const std::uint32_t q = d >> 1;
  const std::uint32_t f0 = q, f1 = (q + 1) & 3, b0 = q ^ 2, b1 = (q - 1) & 3;
  const std::int32_t nx = x + DX[d], ny = y + DY[d];
  // The edges are levelled in turn, so a failure leaves the ones already done as they are and
  // skips the averaging.
  if (first_pass &&
      !(level_edge(ctx, x, y, f0, f1) && level_edge(ctx, x, y, b0, b1) && level_edge(ctx, nx, ny, f0, f1)))
    return false;
  if (vertex_free(ctx, x, y, f0) && vertex_free(ctx, x, y, f1)) {
    // One corner stands for each edge, and the 1 added rounds the mean to the nearest for heights
    // from 0 up: 13, 10 and 15 give 39 / 3 = 13.
    const std::int32_t s = height(ctx, x, y, f0) + height(ctx, x, y, b0) + height(ctx, nx, ny, f0) + 1;
    const std::int32_t h = clamp_height(s / 3);
    vertex_set(ctx, vertex_of(map_of(ctx), x, y, f0), h);
    vertex_set(ctx, vertex_of(map_of(ctx), x, y, f1), h);
  }
  return true;
}

// The diagonal counterpart: c is the corner the track passes through into the next tile, while a
// and b are the corners on either side of it. For d = 1, c is the top right, a the top left and b
// the bottom right.
bool level_diagonal(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t d, bool first_pass) {
  const std::uint32_t c = ((d + 1) >> 1) & 3, a = (c - 1) & 3, b = (c + 1) & 3;
  const std::int32_t nx = x + DX[d], ny = y + DY[d];
  const std::int32_t hc = height(ctx, x, y, c);
  if (height(ctx, x, y, a) == hc && height(ctx, x, y, b) == hc && height(ctx, nx, ny, a) == hc &&
      height(ctx, nx, ny, b) == hc)
    return true;
  // A held corner cannot move, so the first pass only levels the line across the track in both
  // tiles and later passes have nothing to do.
  if (!vertex_free(ctx, x, y, c)) {
    if (!first_pass) return true;
    return level_edge(ctx, x, y, a, b) && level_edge(ctx, nx, ny, a, b);
  }
  if (first_pass && !(level_edge(ctx, x, y, a, b) && level_edge(ctx, nx, ny, a, b))) return false;
  // Averages the shared corner with one side corner from each tile, rounded as in level_straight.
  const std::int32_t s = height(ctx, x, y, c) + 1 + height(ctx, nx, ny, a) + height(ctx, x, y, a);
  vertex_set(ctx, vertex_of(map_of(ctx), x, y, c), clamp_height(s / 3));
  return true;
}

}  // namespace

// Single way in for height writes. While a list of changes is open, it notes a vertex's height
// before the first write to it; earthworks later compares that with the final height. Heights are
// not clamped here, so callers do that.
void vertex_set(OpContext& ctx, std::int64_t vertex, std::int32_t h) {
  if (auto& list = ctx.elevation_changes) {
    const bool known =
        std::ranges::any_of(*list, [vertex](const OpContext::VertexChange& c) { return c.vertex == vertex; });
    // Only the first old height is kept, so moving a vertex from 10 to 12 and then to 11 is priced
    // as one step. The range test is there because the list holds vertices in 32 bits.
    if (!known && vertex >= INT32_MIN && vertex <= INT32_MAX) {
      std::int32_t old = 0;
      const auto& e = ctx.view.state().map.elevations;
      if (vertex >= 0 && static_cast<std::uint64_t>(vertex) < e.size())
        old = static_cast<std::int16_t>(e[static_cast<std::size_t>(vertex)]);
      list->push_back({static_cast<std::int32_t>(vertex), old});
    }
  }
  auto& e = ctx.view.state().map.elevations;
  if (vertex < 0 || static_cast<std::uint64_t>(vertex) >= e.size()) return;
  // Negative heights are stored in two's complement, so -5 becomes 65531; readers cast back to a
  // signed 16-bit value.
  const auto stored = static_cast<std::uint16_t>(static_cast<std::int16_t>(h));
  // An unchanged height returns before the vertex is marked for drawing.
  if (e[static_cast<std::size_t>(vertex)] == stored) return;
  e[static_cast<std::size_t>(vertex)] = stored;
  const auto stride = static_cast<std::int64_t>(ctx.view.state().map.width) + 1;
  mark_drawn(ctx.view.state(), static_cast<std::int32_t>(vertex % stride),
             static_cast<std::int32_t>(vertex / stride));
}

void corner_set(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t corner, std::int32_t h) {
  vertex_set(ctx, vertex_of(map_of(ctx), x, y, corner), clamp_height(h));
}

bool vertex_free(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t k) {
  const formats::Map& map = map_of(ctx);
  // The tile that has this vertex at its corner p, for p = 0..3.
  const std::int64_t vx = std::int64_t{x} + CORNER_DX[k & 3], vy = std::int64_t{y} + CORNER_DY[k & 3];
  // Up to four tiles share the vertex. Those off the map or without a track id cannot hold it, so
  // a vertex on the rim has fewer tiles to ask.
  for (std::uint32_t p = 0; p < 4; ++p) {
    const std::int64_t tx = vx - CORNER_DX[p], ty = vy - CORNER_DY[p];
    if (!on_map(map, tx, ty)) continue;
    const Bytes t = map.tile(static_cast<std::size_t>(ty) * map.width + static_cast<std::size_t>(tx));
    const std::uint16_t id = formats::get(t, formats::tile_field::TRACK);
    if (id == 0) continue;
    const std::uint8_t pieces = ctx.view.record_get(PoolKind::Track, id, formats::track_record::CONNECTION);
    if (pieces & ((p & 1) ? 0x77 : 0xEE)) return false;
  }
  return true;
}

// The corners need not be neighbours: level_diagonal passes the two opposite ones that lie across
// the track.
bool level_edge(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t k1, std::uint32_t k2) {
  return level_pair(ctx, {x, y, k1}, {x, y, k2});
}

bool level_vertex_pair(OpContext& ctx, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       std::uint32_t k1, std::uint32_t k2) {
  return level_pair(ctx, {x1, y1, k1}, {x2, y2, k2});
}

bool level_segment(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t d, bool first_pass) {
  core::check_invariant(d < 8, "levelling direction beyond 7");
  // Ground is not shaped where either tile has a river; the ends of bridges are levelled by
  // level_span instead.
  if (river_at(ctx, x, y) || river_at(ctx, x + DX[d], y + DY[d])) return false;
  return d % 2 == 0 ? level_straight(ctx, x, y, d, first_pass) : level_diagonal(ctx, x, y, d, first_pass);
}

// Brings the two ends of a bridge to one height where it can: the side where track enters the
// first tile and the side where it leaves the far one. Tiles in between are not touched.
bool level_span(OpContext& ctx, std::int32_t x1, std::int32_t y1, std::uint32_t d, std::int32_t x2,
                std::int32_t y2) {
  core::check_invariant(d < 8, "levelling direction beyond 7");
  // The corners are the one the track enters by and the one it leaves by. For d = 1 they are 3 in
  // the first tile and 1 in the far tile.
  if (d % 2 == 1) return level_vertex_pair(ctx, x1, y1, x2, y2, ((d + 5) >> 1) & 3, ((d + 1) >> 1) & 3);
  const std::uint32_t q = d >> 1;
  const std::uint32_t f0 = q, f1 = (q + 1) & 3, b0 = q ^ 2, b1 = (q - 1) & 3;
  if (!level_edge(ctx, x1, y1, b0, b1) || !level_edge(ctx, x2, y2, f0, f1)) return false;
  // From here on the answer is true even if the ends stay at different heights, as they do unless
  // all four corners are free.
  if (!vertex_free(ctx, x1, y1, b0)) return true;
  if (vertex_free(ctx, x1, y1, b1) && vertex_free(ctx, x2, y2, f0) && vertex_free(ctx, x2, y2, f1)) {
    // Adding 2 before the shift rounds the mean to the nearest: 10, 10, 13 and 13 give 48 >> 2 =
    // 12.
    const std::int32_t s = height(ctx, x1, y1, b0) + height(ctx, x2, y2, f1) + height(ctx, x2, y2, f0) +
                           height(ctx, x1, y1, b1) + 2;
    const std::int32_t h = s >> 2;
    vertex_set(ctx, vertex_of(map_of(ctx), x1, y1, b0), clamp_height(h));
    vertex_set(ctx, vertex_of(map_of(ctx), x1, y1, b1), clamp_height(h));
    corner_set(ctx, x2, y2, f0, h);
    corner_set(ctx, x2, y2, f1, h);
  }
  return true;
}

}  // namespace kelvo::sim

// Track laying.
namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
namespace company = formats::company_record;
namespace global = formats::global_field;

constexpr std::uint64_t ASSET_TRACK = 3;
constexpr std::uint32_t COST_KIND_EARTHWORKS = 10;
constexpr double EARTHWORK_UNIT = 600;
// Tiles on each side of the origin, so the square is at most 41 by 41.
constexpr std::int32_t BOX_REACH = 20;
constexpr std::size_t TOTAL_ALL = 0, TOTAL_SINGLE = 1, TOTAL_DOUBLE = 2, TOTAL_ELECTRIC = 3;
constexpr std::size_t BOX_MIN_X = 0, BOX_MIN_Y = 1, BOX_MAX_X = 2, BOX_MAX_Y = 3;

// Hands out the tile's own bytes for writing, so the tile is marked as drawn here, before the
// caller changes it. The position must be on the map.
MutBytes tile_mut(OpContext& ctx, std::int32_t x, std::int32_t y) {
  formats::Map& map = ctx.view.state().map;
  core::check_invariant(on_map(map, x, y), "track laid off the map");
  mark_drawn(ctx.view.state(), x, y);
  return map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
}

// Blocks from files older than the totals leave them out.
void global_add(OpContext& ctx, std::size_t k, std::int32_t delta) {
  ByteVec& g = ctx.view.state().map.global;
  const auto field = global::TRACK_TOTALS.at(k);
  if (g.size() < field.end()) return;
  // A delta of -1 becomes 4294967295, and the unsigned sum wraps: a total of 5 becomes 4.
  formats::put(g, field, formats::get(g, field) + static_cast<std::uint32_t>(delta));
}

void company_add(OpContext& ctx, std::int32_t c, formats::Field<std::int32_t> field, std::int32_t delta) {
  TrainStepView& v = ctx.view;
  v.record_put(PoolKind::Company, c, field, core::wrap_add(v.record_get(PoolKind::Company, c, field), delta));
}

// Enters a tile that had no track in the totals of the company, the territory and the map. It
// always counts as single; track_set_double moves it over to double later.
void count_new_tile(OpContext& ctx, Bytes t, std::int32_t c) {
  TrainStepView& v = ctx.view;
  company_add(ctx, c, company::TRACK_PIECES, 1);
  const std::uint8_t territory = formats::get(t, tile::TERRITORY);
  if (territory != 0 && v.record_exists(PoolKind::Territory, territory)) {
    const auto f = formats::territory_record::TRACK_TILES;
    v.record_put(PoolKind::Territory, territory, f,
                 static_cast<std::int16_t>(v.record_get(PoolKind::Territory, territory, f) + 1));
  }
  // Territory ids come from the file; a company keeps blocks for 0..31 only.
  if (TrainStepView::company_territory_block(territory)) {
    const auto f = company::TERRITORY_TRACK.at(territory);
    v.record_put(PoolKind::Company, c, f,
                 static_cast<std::int16_t>(v.record_get(PoolKind::Company, c, f) + 1));
  }
  company_add(ctx, c, company::TRACK_SINGLE, 1);
  global_add(ctx, TOTAL_ALL, 1);
  global_add(ctx, TOTAL_SINGLE, 1);
  if (ctx.electric == 1) {
    company_add(ctx, c, company::TRACK_ELECTRIC, 1);
    global_add(ctx, TOTAL_ELECTRIC, 1);
  }
}

std::uint8_t river_flag(std::uint8_t kind) {
  return kind == 2 || kind == 4 || kind == 7 ? track::RIVER_PIECE : 0;
}

void new_track_record(OpContext& ctx, MutBytes t, std::uint8_t bits, std::uint8_t kind, std::uint8_t span,
                      std::int32_t c) {
  formats::RecordPool& pool = ctx.view.state().map.pool(PoolKind::Track);
  // The record is zeroed and at least MIN_SIZE long, so the fields set below fit even if the
  // pool's own record size is smaller.
  ByteVec rec(std::max<std::size_t>(pool.record_size, track::MIN_SIZE), 0);
  formats::put(rec, track::CONNECTION, bits);
  formats::put(rec, track::PIECE_FLAGS, span != 0 ? track::WATER_SPAN : 0);
  formats::put(rec, track::OWNER, static_cast<std::uint8_t>(c));
  std::uint8_t sheet = ctx.electric != 0 ? track::ELECTRIFIED : 0;
  if (kind != 0) {
    formats::put(rec, track::LEVEL, static_cast<std::uint8_t>(ctx.bridge_type));
    t[tile::FLAGS.offset] |= tile::FLAG_RIVER_BRIDGE;
    sheet = static_cast<std::uint8_t>(sheet + river_flag(kind));
  }
  formats::put(rec, track::SHEET_FLAGS, sheet);
  const auto id = formats::pool_alloc(pool, std::move(rec));
  // The tile keeps the id in 16 bits. track_lay_route checks the room before it begins, since
  // stopping here would leave a route half laid.
  if (!id || *id > UINT16_MAX) core::fatal("pool grows");
  formats::put(t, tile::TRACK, static_cast<std::uint16_t>(*id));
}

// Adds pieces to a tile that already has track. Existing connections stay, and the owner and the
// single and double totals are not touched.
void extend_track_record(OpContext& ctx, MutBytes t, std::uint16_t r, std::uint8_t bits, std::uint8_t kind,
                         std::uint8_t span) {
  TrainStepView& v = ctx.view;
  const auto get = [&](auto field) { return v.record_get(PoolKind::Track, r, field); };
  v.record_put(PoolKind::Track, r, track::CONNECTION, get(track::CONNECTION) | bits);
  // Electrifying is counted only when the flag is first set, so laying over the tile again adds
  // nothing. Without the electric setting an electrified tile stays so.
  if ((get(track::SHEET_FLAGS) & track::ELECTRIFIED) == 0 && ctx.electric != 0) {
    v.record_put(PoolKind::Track, r, track::SHEET_FLAGS, get(track::SHEET_FLAGS) | track::ELECTRIFIED);
    if (const std::uint8_t owner = get(track::OWNER); owner != 0)
      company_add(ctx, owner, company::TRACK_ELECTRIC, 1);
    global_add(ctx, TOTAL_ELECTRIC, 1);
  }
  if (kind != 0) {
    v.record_put(PoolKind::Track, r, track::LEVEL, static_cast<std::uint8_t>(ctx.bridge_type));
    std::uint8_t sheet = get(track::SHEET_FLAGS);
    // Bridge type 1 carries a single track, so the second one is dropped; track_set_double refuses
    // to add it to such a bridge as well.
    if (ctx.bridge_type == 1) sheet &= static_cast<std::uint8_t>(~track::SECOND_SHEET);
    // The bits 0x20 and 0x40 are cleared before the flag for the new river code is put in.
    v.record_put(PoolKind::Track, r, track::SHEET_FLAGS,
                 static_cast<std::uint8_t>((sheet & 0x9F) + river_flag(kind)));
    t[tile::FLAGS.offset] |= tile::FLAG_RIVER_BRIDGE;
  }
  // The span flag follows the piece laid last, while the other piece flags stay.
  const std::uint8_t flags = get(track::PIECE_FLAGS) & static_cast<std::uint8_t>(~track::WATER_SPAN);
  v.record_put(PoolKind::Track, r, track::PIECE_FLAGS,
               static_cast<std::uint8_t>(flags | (span != 0 ? track::WATER_SPAN : 0)));
}

// Ids the Track pool can still hand out; a tile names its Track in 16 bits.
std::uint64_t track_pool_room(const formats::RecordPool& pool) {
  const std::uint64_t limit =
      std::min(formats::pool_slot_limit(pool.kind, pool.linked), formats::MAX_LINKED_SLOTS);
  const std::uint64_t used = pool.records.size();
  // The allocator never hands out the id it gave last while it is free.
  const bool hint_free = pool.hint > 0 && static_cast<std::uint64_t>(pool.hint) < limit &&
                         pool.get(static_cast<std::uint64_t>(pool.hint)) == nullptr;
  // Id 0 means no track and cannot be handed out. With a limit of 1000, a free hint and 990
  // records, 998 ids are usable and 8 are left.
  const std::uint64_t usable = limit - 1 - (hint_free ? 1 : 0);
  return usable > used ? usable - used : 0;
}

// A tile the route passes twice counts twice, which can only make the room check stricter.
std::uint64_t tiles_without_track(const OpContext& ctx, const std::vector<PathCell>& cells) {
  std::uint64_t n = 0;
  for (const PathCell& c : cells) n += ctx.view.tile_track_id(c.x, c.y) == 0 ? 1 : 0;
  return n;
}

void shape_ground(OpContext& ctx, const std::vector<PathCell>& cells) {
  // The first pass levels the edges across the track and the next two average the heights again,
  // because moving one edge changes the means of its neighbours. A segment that cannot be levelled
  // is passed over and the rest go on.
  for (int pass = 0; pass < 3; ++pass)
    for (std::size_t i = 0; i + 1 < cells.size(); ++i)
      level_segment(ctx, cells[i].x, cells[i].y, cells[i].forward & 7u, pass == 0);
}

void level_river_bridges(OpContext& ctx, const std::vector<PathCell>& cells) {
  const std::size_t n = cells.size();
  // The first and last cells are left out, so a bridge cannot begin at either end of the route.
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const PathCell& c = cells[i];
    const std::uint32_t d = c.forward & 7u;
    if ((c.river_code == 1 || c.river_code == 4 || c.river_code == 6) && c.water_class != 1) {
      // The far end lies two cells on for a straight bridge and one for a diagonal: from cell 3
      // that is cell 5 or cell 4. If it is beyond the route or has no river code, the whole walk
      // ends, not just this bridge.
      const std::size_t far = i + (d % 2 == 0 ? 2 : 1);
      if (far >= n || cells[far].river_code == 0) return;
      level_span(ctx, c.x, c.y, d, cells[far].x, cells[far].y);
    } else if (c.water_class == 1) {
      // A span over water runs from a cell of class 1 to the first later cell of class 3; without
      // one nothing is levelled.
      for (std::size_t j = i + 1; j < n; ++j)
        if (cells[j].water_class == 3) {
          level_span(ctx, c.x, c.y, d, cells[j].x, cells[j].y);
          break;
        }
    }
  }
}

// One bit per direction. The first cell gets only its way forward and the last only its way back,
// while a middle cell with back 6 and forward 2 gets 0x44. The last cell is tested first, so a
// route of one cell gets its back bit.
std::uint8_t piece_bits(const std::vector<PathCell>& cells, std::size_t i) {
  const std::uint8_t back = static_cast<std::uint8_t>(1u << (cells[i].back & 7u));
  const std::uint8_t next = static_cast<std::uint8_t>(1u << (cells[i].forward & 7u));
  if (i + 1 == cells.size()) return back;
  if (i == 0) return next;
  return static_cast<std::uint8_t>(back | next);
}

void double_laid_tile(OpContext& ctx, const PathCell& c) {
  TrainStepView& v = ctx.view;
  // A route that does not take this tile as a river cell leaves a bridge already standing there as
  // it is.
  if (c.river_code == 0 && (v.tile_byte(c.x, c.y, tile::FLAGS.offset) & tile::FLAG_RIVER_BRIDGE) != 0) return;
  const std::uint16_t r = v.tile_track_id(c.x, c.y);
  if ((v.record_get(PoolKind::Track, r, track::SHEET_FLAGS) & track::SECOND_SHEET) != 0) return;
  const std::uint16_t p80 = v.record_get(PoolKind::Track, r, track::P80_HEAD);
  if (p80 != 0 && v.record_get(PoolKind::P80, p80, formats::p80_record::TRAIN) != 0)
    record_gap(v.counters(), "track_double_under_train",
               "a train stands on the tile made double; it is not moved to a lane", "construction");
  track_set_double(ctx, c.x, c.y, 1);
}

void lay_pieces(OpContext& ctx, const std::vector<PathCell>& cells, std::int32_t company_id, bool single) {
  TrainStepView& v = ctx.view;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const PathCell& c = cells[i];
    const std::uint16_t r = v.tile_track_id(c.x, c.y);
    const std::uint8_t owner = r != 0 ? v.record_get(PoolKind::Track, r, track::OWNER) : 0;
    // A river tile with another company's track gets no new piece; only its UNCROSSED flag is
    // cleared and the route goes on with the next cell.
    if (c.river_code != 0 && r != 0 && owner != 0 && owner != static_cast<std::uint8_t>(company_id)) {
      const std::uint8_t sheet = v.record_get(PoolKind::Track, r, track::SHEET_FLAGS);
      v.record_put(PoolKind::Track, r, track::SHEET_FLAGS,
                   static_cast<std::uint8_t>(sheet & ~track::UNCROSSED));
      continue;
    }
    lay_track_piece(ctx, c.x, c.y, piece_bits(cells, i), c.river_code, c.water_class, company_id);
    // Doubling comes after laying because it needs the tile's Track record. Cells of a water span
    // stay out of it.
    if (c.water_class == 0 && !single) double_laid_tile(ctx, c);
  }
}

// The height where track leaves the tile toward d: a corner for a diagonal,
// the mean of an edge's corners (rounded down) for a straight piece.
std::int32_t side_height(const OpContext& ctx, const PathCell& c, std::uint32_t d) {
  const std::int32_t h1 = height(ctx, c.x, c.y, ((d >> 1) + 1) & 3);
  // For d = 2 corners 2 and 1 are read, and heights 7 and 4 give 11 >> 1 = 5. For d = 3 corner 2
  // alone counts.
  return d % 2 == 1 ? h1 : (h1 + height(ctx, c.x, c.y, d >> 1)) >> 1;
}

// Stores each tile's steepness and adds part of its price to its cost share. It runs after the
// ground is shaped and the pieces are laid, because it needs the final heights and a Track record
// on each cell.
void grade_pieces(OpContext& ctx, const std::vector<PathCell>& cells,
                  const std::vector<std::int32_t>& prices) {
  TrainStepView& v = ctx.view;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const PathCell& c = cells[i];
    const std::uint32_t b = c.back & 7u, e = c.forward & 7u;
    // A diagonal side scales the slope down: by 0.7092 when both sides are diagonal and by 0.85
    // when one is.
    const double f = (b % 2 == 1 && e % 2 == 1) ? 0.7092 : (b % 2 == 1 || e % 2 == 1) ? 0.85 : 1.0;
    const double slope = double(side_height(ctx, c, e) - side_height(ctx, c, b)) * 0.005 * f;
    // A rise of 10 on a straight piece gives 50, and 35 when both sides are diagonal. Downhill
    // counts like uphill, and a rise of 30 would give 150 but is capped at 120.
    const std::int64_t grade = std::min<std::int64_t>(std::abs(core::trunc_sat(slope * 1000)), 120);
    const std::uint16_t r = v.tile_track_id(c.x, c.y);
    v.record_put(PoolKind::Track, r, track::GRADE, static_cast<std::uint8_t>(grade));
    const std::int32_t price = i < prices.size() ? prices[i] : 0;
    const std::uint16_t share = v.record_get(PoolKind::Track, r, track::COST_SHARE);
    // An eighth of the price goes into the share: 1000 adds 125. Cells beyond the price list add
    // nothing, and the sum is cut to 16 bits.
    v.record_put(PoolKind::Track, r, track::COST_SHARE, static_cast<std::uint16_t>(share + (price >> 3)));
  }
}

struct RouteBox {
  std::int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
};

RouteBox route_box(const std::vector<PathCell>& cells) {
  // The box starts inside out, so the first cell sets all four sides.
  RouteBox box;
  for (const PathCell& c : cells) {
    box.x0 = std::min(box.x0, c.x);
    box.y0 = std::min(box.y0, c.y);
    box.x1 = std::max(box.x1, c.x);
    box.y1 = std::max(box.y1, c.y);
  }
  return box;
}

// The earthworks' total cost; each moved vertex's cost is also shared out
// among the track tiles around it, except on the map's rim when the route
// reaches it.
std::int64_t earthworks(OpContext& ctx, const RouteBox& box, std::int32_t company_id) {
  TrainStepView& v = ctx.view;
  const formats::Map& map = map_of(ctx);
  const std::int64_t unit =
      core::trunc_sat(double{v.view_cost_factor(COST_KIND_EARTHWORKS, company_id, 0, 0)} * EARTHWORK_UNIT);
  const std::vector<OpContext::VertexChange> changes =
      ctx.elevation_changes.value_or(std::vector<OpContext::VertexChange>{});
  // Closes the list, so height changes after this are no longer recorded.
  ctx.elevation_changes.reset();
  const auto w = static_cast<std::int32_t>(map.width), h = static_cast<std::int32_t>(map.height);
  const bool rim = box.x0 <= 0 || box.y0 <= 0 || box.x1 >= w - 1 || box.y1 >= h - 1;
  std::int64_t total = 0;
  for (const OpContext::VertexChange& change : changes) {
    if (change.vertex < 0 || static_cast<std::size_t>(change.vertex) >= map.elevations.size()) continue;
    const std::int32_t now =
        static_cast<std::int16_t>(map.elevations[static_cast<std::size_t>(change.vertex)]);
    // A vertex that ended at its old height costs nothing, however often it moved in between.
    if (now == change.old_height) continue;
    const std::int64_t d = std::abs(now - change.old_height);
    total += d;
    const std::int32_t col = change.vertex % (w + 1), row = change.vertex / (w + 1);
    // The total already holds this vertex, so skipping it leaves out only the sharing among tiles.
    if (rim && (col < 1 || col > w - 2 || row < 1 || row > h - 2)) continue;
    // The tiles that have the vertex as their corner 0, 1, 2 and 3, in that order.
    const std::array<std::array<std::int32_t, 2>, 4> around{
        {{col, row}, {col - 1, row}, {col - 1, row - 1}, {col, row - 1}}};
    std::vector<std::uint16_t> tracks;
    for (const auto& [tx, ty] : around)
      if (on_map(map, tx, ty) && (v.tile_byte(tx, ty, tile::FLAGS.offset) & tile::FLAG_HAS_TRACK) != 0)
        tracks.push_back(v.tile_track_id(tx, ty));
    if (tracks.empty()) continue;
    // Four steps at a unit of 600 among three tiles give 2400 / 3 / 8 = 100 each. The empty case
    // has left above, so there is no division by zero.
    const std::int64_t share = d * unit / static_cast<std::int64_t>(tracks.size()) / 8;
    for (std::uint16_t r : tracks) {
      const std::uint16_t old = v.record_get(PoolKind::Track, r, track::COST_SHARE);
      v.record_put(PoolKind::Track, r, track::COST_SHARE, static_cast<std::uint16_t>(old + share));
    }
  }
  return total * unit;
}

void extend_pending(OpContext& ctx, const TileRect& r) {
  // Grows the pending area to cover both rectangles, or starts it with this one when none is set.
  if (ctx.pending_set != 0)
    ctx.pending = {std::min(ctx.pending.x0, r.x0), std::min(ctx.pending.y0, r.y0),
                   std::max(ctx.pending.x1, r.x1), std::max(ctx.pending.y1, r.y1)};
  else
    ctx.pending = r;
  ctx.pending_set = 1;
}

template <typename Get, typename Put>
void box_extend(Get get, Put put, std::int32_t x, std::int32_t y) {
  // The box only grows. The two ends of an axis are tested separately, so one tile can move both.
  if (x < get(BOX_MIN_X)) put(BOX_MIN_X, x);
  if (x > get(BOX_MAX_X)) put(BOX_MAX_X, x);
  if (y < get(BOX_MIN_Y)) put(BOX_MIN_Y, y);
  if (y > get(BOX_MAX_Y)) put(BOX_MAX_Y, y);
}

// The company's network box takes its own track near the origin; the
// global construction box the whole square around it.
void extend_boxes(OpContext& ctx, std::int32_t company_id, std::int32_t ox, std::int32_t oy) {
  TrainStepView& v = ctx.view;
  const formats::Map& map = map_of(ctx);
  ByteVec& g = v.state().map.global;
  const bool has_global = g.size() >= global::LIMITS.end();
  const auto cget = [&](std::size_t k) {
    return v.record_get(PoolKind::Company, company_id, company::NETWORK_BOX.at(k));
  };
  const auto cput = [&](std::size_t k, std::int32_t val) {
    v.record_put(PoolKind::Company, company_id, company::NETWORK_BOX.at(k), val);
  };
  const auto gget = [&](std::size_t k) {
    return static_cast<std::int32_t>(formats::get(g, global::LIMITS.at(k)));
  };
  const auto gput = [&](std::size_t k, std::int32_t val) {
    formats::put(g, global::LIMITS.at(k), static_cast<std::uint32_t>(val));
  };
  const std::int32_t w = static_cast<std::int32_t>(map.width), h = static_cast<std::int32_t>(map.height);
  // The square is cut to the map: around origin (5, 30) x runs from 0 to 25 and, on a map that is
  // tall enough, y from 10 to 50.
  for (std::int32_t y = std::max(oy - BOX_REACH, 0); y <= std::min(oy + BOX_REACH, h - 1); ++y)
    for (std::int32_t x = std::max(ox - BOX_REACH, 0); x <= std::min(ox + BOX_REACH, w - 1); ++x) {
      const std::uint16_t r = v.tile_track_id(x, y);
      if (r != 0 && v.record_exists(PoolKind::Track, r) &&
          v.record_get(PoolKind::Track, r, track::OWNER) == static_cast<std::uint8_t>(company_id))
        box_extend(cget, cput, x, y);
      if (has_global) box_extend(gget, gput, x, y);
    }
}

}  // namespace

void lay_track_piece(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint8_t bits,
                     std::uint8_t river_kind, std::uint8_t water_span, std::int32_t company_id) {
  MutBytes t = tile_mut(ctx, x, y);
  const std::uint16_t r = formats::get(Bytes(t), tile::TRACK);
  if (r == 0) {
    // Company 0 lays track that enters no totals, not even those of the map.
    if (company_id != 0) count_new_tile(ctx, t, company_id);
    new_track_record(ctx, t, bits, river_kind, water_span, company_id);
  } else {
    extend_track_record(ctx, t, r, bits, river_kind, water_span);
  }
  // Set for old and new track alike; earthworks finds the tiles that share a vertex's cost by this
  // flag.
  t[tile::FLAGS.offset] |= tile::FLAG_HAS_TRACK;
}

void track_set_double(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint8_t value) {
  TrainStepView& v = ctx.view;
  const std::uint16_t r = v.tile_track_id(x, y);
  const std::uint8_t sheet = v.record_get(PoolKind::Track, r, track::SHEET_FLAGS);
  // The value goes straight into the lowest bit, so it must be 0 or 1. Returning when nothing
  // changes keeps the totals from being moved twice.
  if ((sheet & track::SECOND_SHEET) == value) return;
  if (value != 0) {
    // Tiles with special track and bridges of type 1 refuse a second track. Going back to single
    // is not refused.
    if ((v.tile_byte(x, y, tile::TREES.offset) & tile::TREES_SPECIAL_TRACK) != 0) return;
    if ((v.tile_byte(x, y, tile::FLAGS.offset) & tile::FLAG_RIVER_BRIDGE) != 0 &&
        v.record_get(PoolKind::Track, r, track::LEVEL) == 1)
      return;
  }
  // The tile moves from one total to the other: making it double adds 1 to double and takes 1 from
  // single, and undoing it does the reverse.
  const std::int32_t delta = value != 0 ? 1 : -1;
  if (const std::uint8_t owner = v.record_get(PoolKind::Track, r, track::OWNER); owner != 0) {
    company_add(ctx, owner, company::TRACK_DOUBLE, delta);
    company_add(ctx, owner, company::TRACK_SINGLE, -delta);
  }
  global_add(ctx, TOTAL_DOUBLE, delta);
  global_add(ctx, TOTAL_SINGLE, -delta);
  v.record_put(PoolKind::Track, r, track::SHEET_FLAGS, static_cast<std::uint8_t>((sheet & 0xFE) | value));
}

TrackResult track_lay_route(OpContext& ctx, const TrackRequest& req) {
  // The laying steps read the bridge type and electric setting from the context, so these are set
  // before anything else.
  ctx.bridge_type = req.bridge_type;
  ctx.single_track = req.single;
  ctx.electric = req.electric;
  std::int32_t tx = req.x2, ty = req.y2;
  // Without a target, or with the start as target, the route is one step in the start direction:
  // from (4, 4) with direction 2 it goes to (5, 4).
  if (req.x2 == -1 || (req.x2 == req.x1 && req.y2 == req.y1)) {
    const std::int32_t d = req.start_direction & 7;
    tx = req.x1 + DX[static_cast<std::size_t>(d)];
    ty = req.y1 + DY[static_cast<std::size_t>(d)];
  }
  const RouteResult route =
      path_search(ctx, {.from_x = req.x1,
                        .from_y = req.y1,
                        .to_x = tx,
                        .to_y = ty,
                        .start_direction = req.start_direction == -1 ? -1 : (req.start_direction & 7) ^ 4,
                        .end_direction = req.end_direction,
                        .company = req.company,
                        .new_track = 1,
                        .want_path = 1,
                        .check_allowance = 1});
  if (route.found == 0 || route.path.empty()) return {};
  // The found path is turned round here, and all later steps walk the cells in this order.
  std::vector<PathCell> cells(route.path.rbegin(), route.path.rend());
  // A tile names its Track record in 16 bits: a route the pool cannot hold
  // is not begun.
  if (tiles_without_track(ctx, cells) > track_pool_room(ctx.view.state().map.pool(PoolKind::Track)))
    return {};
  count_op(ctx.view.counters(), "track_lay_route");
  const RouteBox box = route_box(cells);
  // One tile wider than the route on each side, because the tiles next to it share the vertices
  // that may move. It can reach beyond the map.
  const TileRect area{box.x0 - 1, box.y0 - 1, box.x1 + 1, box.y1 + 1};
  blocked_tiles_snapshot(ctx, area.x0, area.y0, area.x1, area.y1);
  // Opens the list of changed vertices. It must come before the ground is shaped, or earthworks
  // would miss those changes.
  ctx.elevation_changes.emplace();
  shape_ground(ctx, cells);
  level_river_bridges(ctx, cells);
  // Laid after the levelling, because track on the route's own tiles could hold the very vertices
  // that still have to move.
  lay_pieces(ctx, cells, req.company, req.single != 0);
  grade_pieces(ctx, cells, route.cell_costs);
  // Needs the laid pieces, as each moved vertex's cost is shared among the track tiles around it.
  const std::int64_t earth = earthworks(ctx, box, req.company);
  // The earthworks total is cut to 32 bits and the sum wraps instead of overflowing.
  const std::int32_t cost = core::wrap_add(static_cast<std::int32_t>(static_cast<std::uint32_t>(earth)),
                                           static_cast<std::int32_t>(route.total_cost));
  tiles_mark_area(ctx, area.x0, area.y0, area.x1, area.y1);
  ctx.blocked = {};
  extend_pending(ctx, area);
  // A route that cost nothing on either total books nothing, and the company's allowance and the
  // boxes stay as they are.
  if (cost != 0 || route.total_second != 0) {
    ctx.view.company_book_amount(req.company, ASSET_TRACK, cost);
    company_add(ctx, req.company, company::TRACK_CELLS_LEFT, -route.counted_cells);
    extend_boxes(ctx, req.company, req.x1, req.y1);
  }
  // Comes last, so that the walks between stations see the finished track.
  station_networks_after_track(ctx);
  return {.laid = 1, .cost = cost, .cells = static_cast<std::int32_t>(cells.size())};
}

}  // namespace kelvo::sim
