// The map editor's methods of the World: each runs one editing operation on
// the state and refreshes the tile marks and the area it changed.
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace place = formats::place_record;
namespace territory = formats::territory_record;
using formats::get;
using formats::put;

// The value is 4 << 8 | 1, the layout edit_refusal makes: low byte 1, and the code 4 in the second
// byte.
constexpr std::uint32_t ADD_PLAYER_NO_STATE = 1025;
constexpr std::uint8_t PERSONA_NO_STATE = 4;
constexpr std::uint8_t TERRITORY_NO_STATE = 5;
// This is 19 << 8 | 1 = 4865. It fits in 16 bits, so editor_bulldoze can narrow it without losing
// the code.
constexpr std::uint32_t EDIT_NO_STATE_32 = edit_refusal(EDIT_NO_STATE);
constexpr std::uint8_t MAX_SIZE_CLASS = 2;
constexpr std::uint8_t MAX_ARCHITECTURE = 4;
constexpr std::uint16_t MAX_WEIGHT = 200;
constexpr std::uint64_t MAX_TERRITORIES = 31;
constexpr std::uint16_t NEW_TERRITORY_PERCENT = 50;
// How far a building placed by the editor may reach from its cell, with its
// levelled ground and marks.
constexpr std::int32_t EDITOR_BUILDING_REACH = 14;

// Tiles lie row by row: on a map 100 wide, (3, 2) is tile 203. Nothing is clipped here, and a
// negative coordinate would wrap in the unsigned index, so callers test on_map or clip first.
MutBytes tile_at(formats::Map& map, std::int64_t x, std::int64_t y) {
  return map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
}

// Flat, structure and shade marks of the rectangle; an empty one changed nothing.
void refresh_marks(SimState& s, const TileRect& r) {
  // Both corners are inclusive, so a single tile {x, y, x, y} passes this test. Only a corner pair
  // in the wrong order counts as empty.
  if (r.x0 > r.x1 || r.y0 > r.y1) return;
  tiles_mark_flat(s.map, r);
  tiles_mark_structures(s.map, r);
  tiles_refresh_marks(s.counters, s.map, r);
}

void widen_pending(SimState& s, const TileRect& r) {
  // Grows the rectangle kept in the state instead of replacing it, so several height edits in a
  // row add up in one pending area.
  tile_rect_take_in(s.pending_marks, r);
}

// Every tile of the square around (x, y) that lies on the map, row by row.
template <typename F>
void each_square_tile(formats::Map& map, std::int32_t x, std::int32_t y, std::int32_t r, F&& f) {
  // The sums are done in 64 bits so that a large radius cannot overflow. With x = 1 and r = 3 on a
  // map 10 wide, the columns are 0 to 4. A square wholly off the map leaves a start past its end,
  // and f is not called.
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{y} - r, 0);
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{x} - r, 0);
  const std::int64_t y1 =
      std::min<std::int64_t>(std::int64_t{y} + r, static_cast<std::int64_t>(map.height) - 1);
  const std::int64_t x1 =
      std::min<std::int64_t>(std::int64_t{x} + r, static_cast<std::int64_t>(map.width) - 1);
  for (std::int64_t ty = y0; ty <= y1; ++ty)
    for (std::int64_t tx = x0; tx <= x1; ++tx) f(tile_at(map, tx, ty));
}

// Zeroes the text field and copies at most `bytes` - 1 bytes of the text.
void put_text(MutBytes record, std::size_t at, std::size_t bytes, Bytes text) {
  // The whole field is cleared first, or the tail of a longer old name would stay behind a shorter
  // new one.
  const MutBytes field = core::sub(record, at, bytes);
  std::fill(field.begin(), field.end(), std::uint8_t{0});
  // Stopping at `bytes` - 1 leaves a closing zero: an 8-byte field takes 7 bytes of a longer text.
  // The field must have at least one byte, since the subtraction is unsigned.
  const std::size_t n = std::min(text.size(), bytes - 1);
  std::copy_n(text.begin(), n, field.begin());
}
Bytes text_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Frees the place's industries from its chain; a looping chain stops after
// as many steps as there are industries, plus one.
void unlink_place_industries(formats::Map& map, Bytes place_record) {
  // The walk starts at the industry named in the place record and clears both links of each
  // industry it reaches. An id without a record ends the walk there, and what was cleared before
  // stays cleared.
  formats::RecordPool& industries = map.pool(PoolKind::Industry);
  std::uint16_t id = get(place_record, place::INDUSTRIES);
  std::size_t steps = industries.records.size() + 1;
  while (id != 0 && steps-- > 0) {
    formats::PoolRecord* r = industries.get(id);
    if (!r) return;
    // The next id must be read before the link is zeroed two lines below, or the walk would end
    // after the first industry.
    id = get(r->bytes, formats::industry_record::NEXT_IN_PLACE);
    put(r->bytes, formats::industry_record::PLACE, 0);
    put(r->bytes, formats::industry_record::NEXT_IN_PLACE, 0);
  }
}

// The id is a parameter because it is known only once the pool has handed out a slot. The buffer
// has at least STORED_SIZE bytes, so the fields fit even if the pool's own record size is smaller.
// What is not set here, such as ACCESS_A, stays zero.
ByteVec new_territory(std::uint64_t size, std::uint32_t id, Bytes name) {
  ByteVec rec(std::max<std::uint64_t>(size, territory::STORED_SIZE), 0);
  put(rec, territory::ID, id);
  put_text(rec, territory::NAME.offset, territory::NAME.count, name);
  for (std::size_t i = 0; i < territory::OPENING_FLAGS.count; ++i)
    put(rec, territory::OPENING_FLAGS.at(i), 1);
  // A new territory points to itself, so it is not remapped to another one until
  // editor_edit_territory sets a different target.
  put(rec, territory::REMAP, static_cast<std::uint8_t>(id));
  for (std::size_t i = 0; i < territory::PERCENTS.count; ++i)
    put(rec, territory::PERCENTS.at(i), NEW_TERRITORY_PERCENT);
  for (std::size_t i = 0; i < territory::ACCESS_B.count; ++i) put(rec, territory::ACCESS_B.at(i), 1);
  return rec;
}

}  // namespace

// The generator belongs to the World and not to the state, so it is handed over separately here
// and in the other editing methods that need random numbers.
std::uint32_t World::editor_add_player(const formats::TextTable& texts) {
  return with_state(ADD_PLAYER_NO_STATE, [&](SimState& s) { return scenario_add_player(s, random, texts); });
}

std::uint8_t World::editor_pick_persona(const formats::TextTable& texts, std::uint16_t id,
                                        std::int32_t value) {
  return with_state(PERSONA_NO_STATE,
                    [&](SimState& s) { return player_step_persona(s, random, texts, id, value); });
}

bool World::editor_fill(std::int32_t column, std::int32_t row, std::uint8_t cls, FillMatch match,
                        bool adjacent) {
  return with_state(false, [&](SimState& s) {
    // The sim:: prefix is needed: inside the class the plain name finds this method, not the free
    // function. The same holds for the other calls written this way.
    const FillOutcome o = sim::editor_fill(s, random, column, row, cls, match, adjacent, false, 0);
    // Without a change the method leaves before any redraw or refresh, and the caller learns it
    // from the false result.
    if (!o.changed) return false;
    mark_drawn_all(s);  // a fill may reach across the whole map
    refresh_marks(s, o.marks);
    editor_refresh_area(s, random, o.area);
    return true;
  });
}

void World::editor_road(std::int32_t x, std::int32_t y, bool on) {
  with_state([&](SimState& s) {
    // tile_at does no check of its own, so a click outside the map has to end here.
    if (!on_map(s.map, x, y)) return;
    // The road is one bit in the same byte as the trees, so the write below sets or clears that
    // bit alone and keeps the others.
    std::uint8_t& b = tile_at(s.map, x, y)[tile::TREES.offset];
    // A tile already in the wanted state is left alone, which spares the redraw when the brush
    // passes over it again.
    if (((b & formats::TILE_ROAD) != 0) == on) return;
    b = on ? (b | formats::TILE_ROAD) : (b & ~formats::TILE_ROAD);
    mark_drawn(s, {x - 1, y - 1, x + 1, y + 1});
    tiles_mark_structures(s.map, {x, y, x, y});
  });
}

void World::editor_paint_terrain(std::int32_t x, std::int32_t y, std::int32_t r, std::uint8_t cls) {
  with_state([&](SimState& s) {
    const std::int32_t side = 2 * r + 1;
    // The brush is centred on (x, y), with r tiles on each side: r = 2 paints 5 by 5. The steps
    // below work from the returned rectangle and not from x and y.
    const TileRect p = sim::editor_paint_terrain(s, random, x - r, y - r, side, side, cls).rect;
    // Each step reaches a different distance. With r = 1 and p.x0 = 10 the square is columns 10 to
    // 12, the redraw covers 7 to 17, and the coast pass is given 9 and 14.
    mark_drawn(s, {p.x0 - 3, p.y0 - 3, p.x0 + 2 * r + 5, p.y0 + 2 * r + 5});
    editor_coast_pass(s.map, random, p.x0 - 1, p.y0 - 1, p.x0 + 2 * r + 2, p.y0 + 2 * r + 2);
    // The painted square's last column and row are inclusive: the marks cover
    // the square and the ring the coast pass may have turned to beach.
    refresh_marks(s, {std::max(p.x0 - 1, 0), std::max(p.y0 - 1, 0),
                      std::min(static_cast<std::int32_t>(s.map.width) - 1, p.x1 + 1),
                      std::min(static_cast<std::int32_t>(s.map.height) - 1, p.y1 + 1)});
    // The last two numbers are a size, not a corner: 2 * r + 5 tiles from p.x0 - 2 end two tiles
    // past the square. With r = 1 and p.x0 = 10 that is columns 8 to 14.
    editor_refresh_area(s, random, {p.x0 - 2, p.y0 - 2, 2 * r + 5, 2 * r + 5});
  });
}

void World::editor_river(std::int32_t x, std::int32_t y, bool on) {
  with_state([&](SimState& s) {
    const TileRect r = editor_toggle_river(s, x, y, on);
    // The clicked tile is joined to the returned rectangle, so it is redrawn whatever comes back.
    // For columns 5 to 7 and a click at 8, the redraw covers 4 to 9.
    mark_drawn(s,
               {std::min(r.x0, x) - 1, std::min(r.y0, y) - 1, std::max(r.x1, x) + 1, std::max(r.y1, y) + 1});
    refresh_marks(s, r);
  });
}

void World::editor_trees(std::int32_t x, std::int32_t y, std::int32_t radius, std::uint8_t kind,
                         std::int32_t amount) {
  with_state([&](SimState& s) {
    // The brush square is marked whatever the call returns. The second mark adds the returned
    // rectangle with a ring of one tile, unless it is empty.
    mark_drawn(s, {x - radius - 1, y - radius - 1, x + radius + 1, y + radius + 1});
    // The free function takes the amount before the kind, the reverse of this method. Both are
    // integers, so swapped arguments would still compile.
    const TileRect r = sim::editor_trees(s, random, x, y, radius, amount, kind);
    if (r.x0 <= r.x1 && r.y0 <= r.y1) mark_drawn(s, {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1});
    refresh_marks(s, r);
  });
}

void World::editor_reserve_cells(std::int32_t x, std::int32_t y, std::int32_t r) {
  with_state([&](SimState& s) {
    mark_drawn(s, {x - r, y - r, x + r, y + r});
    // This is a toggle: painting the same square twice restores it, and where two squares overlap
    // the shared tiles flip back. It relies on each tile being visited once per call.
    each_square_tile(s.map, x, y, r,
                     [](MutBytes t) { put(t, tile::KIND, get(t, tile::KIND) ^ tile::RESERVED); });
  });
}

void World::editor_restore(formats::Map snapshot) {
  with_state([&](SimState& s) {
    // Only the map is replaced; counters, pending marks and the World's generators keep their
    // values. The snapshot is moved in, so a caller who wants to use it again has to pass a copy.
    s.map = std::move(snapshot);
    // The town area goes with the old map, so that none worked out for that map is kept beside the
    // new one.
    s.town_area.reset();
    mark_drawn_all(s);
  });
}

void World::editor_height_brush(HeightBrushMode mode, std::int32_t column, std::int32_t row,
                                std::int32_t radius, std::int32_t strength) {
  with_state([&](SimState& s) {
    const TileRect r = editor_terrain_brush(s, mode, column, row, radius, strength);
    // The test must come before the widening: an empty {5, 5, 4, 4} grown by two would become {3,
    // 3, 6, 6} and look like a real change.
    if (r.x0 <= r.x1 && r.y0 <= r.y1) mark_drawn(s, {r.x0 - 2, r.y0 - 2, r.x1 + 2, r.y1 + 2});
    refresh_marks(s, r);
    if (r.x0 <= r.x1 && r.y0 <= r.y1) widen_pending(s, r);
  });
}

void World::editor_paint_mixed(std::int32_t x, std::int32_t y, std::int32_t r, std::uint8_t mix) {
  with_state([&](SimState& s) {
    const std::int32_t side = 2 * r + 1;
    mark_drawn(s, {x - r - 2, y - r - 2, x + r + 2, y + r + 2});
    refresh_marks(s, sim::editor_paint_mixed(s, random, x - r, y - r, side, side, mix));
    // The refreshed area is again a corner and a size. With x = 10 and r = 1 the paint covers
    // columns 9 to 11, the redraw 7 to 13 and the refresh 8 to 12.
    editor_refresh_area(s, random, {x - r - 1, y - r - 1, 2 * r + 3, 2 * r + 3});
  });
}

void World::editor_paint_territory(std::int32_t x, std::int32_t y, std::int32_t r, std::uint8_t id) {
  with_state([&](SimState& s) {
    mark_drawn(s, {x - r - 1, y - r - 1, x + r + 1, y + r + 1});
    // The id is written as given, without a look into the Territory pool. Tiles get a territory
    // added by editor_add_territory only through a step like this one, since adding creates just
    // the record.
    each_square_tile(s.map, x, y, r, [&](MutBytes t) { put(t, tile::TERRITORY, id); });
  });
}

void World::editor_apply_heightmap(const PcxImage& image, std::int32_t scale) {
  with_state([&](SimState& s) {
    const TileRect r = editor_import_heightmap(s, random, image, scale);
    if (r.x0 > r.x1 || r.y0 > r.y1) return;
    mark_drawn_all(s);
    widen_pending(s, r);
    // The area starts at -1 whatever r.x0 is, and the size x1 + 3 ends it one tile past the last
    // changed column: x1 = 99 gives 102 tiles, from -1 to 100.
    editor_refresh_area(s, random, {-1, -1, r.x1 + 3, r.y1 + 3});
  });
}

std::uint8_t World::editor_remove_territory(std::uint32_t id) {
  return with_state(TERRITORY_NO_STATE, [&](SimState& s) {
    mark_drawn_all(s);  // its tiles go to another territory
    // The answer is territory_remove's own code, and the one for a missing state is 5, so this
    // method does not use EDIT_NO_STATE. The redraw is already requested, even if the removal is
    // refused.
    return territory_remove(s, id);
  });
}

std::uint32_t World::editor_add_place(std::int32_t x, std::int32_t y, std::uint8_t kind, Bytes name) {
  return with_state(EDIT_NO_STATE_32, [&](SimState& s) {
    // Both tests stand before the allocation, so a refusal here leaves the pool as it was. Off the
    // map the answer is 20 << 8 | 1 = 5121.
    if (!on_map(s.map, x, y)) return edit_refusal(EDIT_OFF_MAP);
    if (editor_place_id_at(s, x, y) != 0) return edit_refusal(EDIT_PLACE_COVERED);
    formats::RecordPool& pool = s.map.pool(PoolKind::Place);
    const std::uint64_t size = std::max<std::uint64_t>(pool.record_size, place::STORED_SIZE);
    // A zeroed slot is taken first because place_record_new needs the id; the finished record then
    // replaces the zeros.
    const auto id = formats::pool_alloc(pool, ByteVec(size, 0));
    if (!id) return edit_refusal(EDIT_UNKNOWN_PLACE);
    ByteVec rec = place_record_new(s, pool.record_size, *id, x, y, static_cast<std::uint32_t>(s.map.width),
                                   static_cast<std::uint32_t>(s.map.height), random, name);
    core::check_invariant(rec.size() > place::SIZE_CLASS.offset, "a new place record holds its size class");
    put(rec, place::SIZE_CLASS, kind);
    if (formats::PoolRecord* r = pool.get(*id)) r->bytes = std::move(rec);
    mark_drawn(s, x, y);
    // The tile gets a mark that leads to the place. editor_remove_place takes it off again with
    // the same kind and id, so the two calls must stay matched.
    tile_mark_add(s.map, x, y, formats::struct_record::KIND_PLACE, static_cast<std::int32_t>(*id));
    // Success puts the id in the upper half and leaves the low byte 0, while a refusal has 1
    // there. Id 5 gives 327680.
    return *id << 16;
  });
}

std::uint8_t World::editor_edit_place(const PlaceEdit& edit) {
  return with_state(EDIT_NO_STATE, [&](SimState& s) -> std::uint8_t {
    formats::PoolRecord* r = s.map.pool(PoolKind::Place).get(edit.id);
    if (!r) return EDIT_UNKNOWN_PLACE;
    MutBytes rec = r->bytes;
    put_text(rec, place::TEXT.offset, place::NAME_BYTES, text_bytes(edit.name));
    // Go by the record fields, as the names on the two sides differ: `type` fills SIZE_CLASS,
    // `size` fills ARCHITECTURE, and `architecture` fills EDITOR_17. The first two are capped, the
    // others are stored as they come.
    put(rec, place::SIZE_CLASS, std::min(edit.type, MAX_SIZE_CLASS));
    put(rec, place::ARCHITECTURE, std::min(edit.size, MAX_ARCHITECTURE));
    put(rec, place::EDITOR_17, edit.architecture);
    put(rec, place::EDITOR_73, edit.trend);
    // A short list changes only the first weights, and entries beyond the record's count are
    // ignored. Each is capped at 200 before the cast, as a value above 32767 would turn negative
    // in 16 signed bits.
    const std::size_t n = std::min(edit.weights.size(), place::WEIGHTS.count);
    for (std::size_t i = 0; i < n; ++i)
      put(rec, place::WEIGHTS.at(i), static_cast<std::int16_t>(std::min(edit.weights[i], MAX_WEIGHT)));
    return EDIT_DONE;
  });
}

std::uint8_t World::editor_remove_place(std::uint16_t id) {
  return with_state(EDIT_NO_STATE, [&](SimState& s) -> std::uint8_t {
    formats::RecordPool& pool = s.map.pool(PoolKind::Place);
    const formats::PoolRecord* r = pool.get(id);
    if (!r) return EDIT_UNKNOWN_PLACE;
    // A copy is taken because the chain and the position are read from it while the pools are
    // being changed.
    const ByteVec rec = r->bytes.vec();
    unlink_place_industries(s.map, rec);
    const std::int16_t x = get(rec, place::COLUMN), y = get(rec, place::ROW);
    // A place with a position off the map has no tile to clear, but its record is still freed.
    if (on_map(s.map, x, y)) {
      mark_drawn(s, x, y);
      tile_mark_remove(s.map, x, y, formats::struct_record::KIND_PLACE, id);
    }
    // Freeing comes last, after the industries and the tile have let go of the id; otherwise they
    // could point to a later place that gets the same slot.
    pool.free(id);
    return EDIT_DONE;
  });
}

TerritoryAdded World::editor_add_territory(Bytes name) {
  return with_state(TerritoryAdded{true, EDIT_NO_STATE, 0}, [&](SimState& s) {
    formats::RecordPool& pool = s.map.pool(PoolKind::Territory);
    // With 30 live territories one more is accepted; with 31 the request is refused before the
    // pool is touched.
    if (pool.live_count >= MAX_TERRITORIES) return TerritoryAdded{true, EDIT_TOO_MANY_TERRITORIES, 0};
    const std::uint64_t size = std::max<std::uint64_t>(pool.record_size, territory::STORED_SIZE);
    const auto id = formats::pool_alloc(pool, ByteVec(size, 0));
    if (!id) return TerritoryAdded{true, EDIT_UNKNOWN_TERRITORY, 0};
    if (formats::PoolRecord* r = pool.get(*id)) r->bytes = new_territory(size, *id, name);
    return TerritoryAdded{false, 0, *id};
  });
}

std::uint8_t World::editor_edit_territory(const TerritoryEdit& edit) {
  return with_state(EDIT_NO_STATE, [&](SimState& s) -> std::uint8_t {
    formats::PoolRecord* r = s.map.pool(PoolKind::Territory).get(edit.id);
    if (!r) return EDIT_UNKNOWN_TERRITORY;
    MutBytes rec = r->bytes;
    put_text(rec, territory::NAME.offset, territory::NAME.count, text_bytes(edit.name));
    put(rec, territory::EDITOR_78, edit.goodwill);
    put(rec, territory::SHOWS_BORDER, edit.border_visible);
    put(rec, territory::FLAG_37, edit.remap_right_click);
    put(rec, territory::FLAG_67, edit.separate_purchases);
    put(rec, territory::REMAP, edit.remap_to);
    // Four is the length of both arrays in TerritoryEdit: `rights` goes to ACCESS_A and `buyable`
    // to ACCESS_B, without any capping.
    for (std::size_t i = 0; i < 4; ++i) {
      put(rec, territory::ACCESS_A.at(i), edit.rights[i]);
      put(rec, territory::ACCESS_B.at(i), edit.buyable[i]);
    }
    return EDIT_DONE;
  });
}

std::uint64_t World::editor_op(std::uint32_t type, std::uint8_t rotation, std::int32_t column,
                               std::int32_t row) {
  return with_state(std::uint64_t{EDIT_NO_STATE_32}, [&](SimState& s) {
    // The redraw is requested before the result is known, so a refused building also costs one.
    // The square is 29 by 29 tiles.
    mark_drawn(s, {column - EDITOR_BUILDING_REACH, row - EDITOR_BUILDING_REACH,
                   column + EDITOR_BUILDING_REACH, row + EDITOR_BUILDING_REACH});
    // with_state has taken the state out of the World for this call, so the state is passed as s
    // beside *this and must be reached through s.
    return editor_place_building(s, *this, column, row, type, rotation);
  });
}

std::uint16_t World::editor_bulldoze(std::int32_t x, std::int32_t y, std::int32_t size) {
  return with_state(static_cast<std::uint16_t>(EDIT_NO_STATE_32), [&](SimState& s) {
    // `size` counts tiles to each side of (x, y), and the redraw adds two more: size 1 redraws 7
    // by 7.
    mark_drawn(s, {x - size - 2, y - size - 2, x + size + 2, y + size + 2});
    return sim::editor_bulldoze(s, *this, x, y, size);
  });
}

}  // namespace kelvo::sim
