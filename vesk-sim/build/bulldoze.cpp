/*
 * Clears track and overlay from a disc of tiles for a company, after a first pass has priced the
 * whole disc or found a refusal. Both passes run the same track routines, and the refusal pointer
 * tells them apart: with a pointer the track is cut, checked and then put back, while with a null
 * pointer the cut stays and the counters follow. A cut starts from one tile, widens to the bridge
 * or span it belongs to, and then trims the connections of the surrounding track that pointed into
 * the cleared box. The quote has to come first, because the removing pass makes no ownership,
 * train or station checks.
 */
#include "vesk-sim/build/bulldoze.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/build/route.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/build/track.hpp"
#include "vesk-sim/context.hpp"

#include <cmath>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
namespace company = formats::company_record;
namespace global = formats::global_field;
namespace industry = formats::industry_record;
namespace station = formats::station_record;
namespace link = formats::link_record;
using formats::PoolKind;

constexpr std::string_view CONSTRUCTION = "construction";
constexpr std::array<std::int32_t, 8> DX{0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<std::int32_t, 8> DY{-1, -1, 0, 1, 1, 1, 0, -1};
constexpr std::uint8_t N = 1 << 0, NE = 1 << 1, E = 1 << 2, SE = 1 << 3, S = 1 << 4, SW = 1 << 5, W = 1 << 6,
                       NW = 1 << 7;
constexpr std::uint8_t SPAN_KEPT = 0x0C;  // PIECE_FLAGS bits that keep the tile's span bit
constexpr std::uint8_t VARIANT_BITS = 0x1F;
constexpr std::int32_t TRACK_TILE_PRICE = 1000;
constexpr std::uint64_t ACCOUNT_CASH = 0;
constexpr std::uint64_t ACCOUNT_TRACK = 3;
constexpr std::uint64_t INCOME_TRACK_MAINTENANCE = 5;
constexpr std::int32_t GOODWILL_BASE_LOSS = 200;
constexpr std::uint8_t REFUSAL_OTHER_OWNER = 5;
constexpr std::uint8_t REFUSAL_OTHER_RADIUS = 6;
constexpr std::uint8_t REFUSAL_FUNDS = 4;

formats::Map& map_of(OpContext& ctx) {
  return ctx.view.state().map;
}

// Goes through mark_drawn on each access, so plain reads by flags_of and span_bit mark the tile
// too. The coordinates are not checked here; a caller that may step over the edge has to ask
// on_map first. On a map 100 wide, tile (3, 2) has index 203.
MutBytes tile_of(OpContext& ctx, std::int32_t x, std::int32_t y) {
  formats::Map& map = map_of(ctx);
  mark_drawn(ctx.view.state(), x, y);
  return map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
}

std::uint8_t flags_of(OpContext& ctx, std::int32_t x, std::int32_t y) {
  return formats::get(Bytes(tile_of(ctx, x, y)), tile::FLAGS);
}

bool span_bit(OpContext& ctx, std::int32_t x, std::int32_t y) {
  return (formats::get(Bytes(tile_of(ctx, x, y)), tile::TREES) & tile::TREES_SPECIAL_TRACK) != 0;
}

// The on_map test comes first because the bridge search probes up to two tiles away, which may lie
// beyond the edge.
bool bridge_bit(OpContext& ctx, std::int32_t x, std::int32_t y) {
  return on_map(map_of(ctx), x, y) && (flags_of(ctx, x, y) & tile::FLAG_RIVER_BRIDGE) != 0;
}

// A null pointer means a real removal, which therefore never stops early.
bool quote_refused(const std::int32_t* refusal) {
  return refusal != nullptr && *refusal != 0;
}

// One Track record as it was, with the tile's flag bytes that removal changes.
struct TrackSnapshot {
  std::int32_t x = 0;
  std::int32_t y = 0;
  ByteVec bytes;
  std::uint8_t flags = 0;
  std::uint8_t trees = 0;
};

std::vector<TrackSnapshot> track_snapshot(OpContext& ctx, const TileRect& r) {
  std::vector<TrackSnapshot> saved;
  // One tile wider than the rectangle, since ring_clear also changes the track just outside it.
  // The rectangle passed in is already clipped to the map, so the grown one is never empty.
  const auto grown = tile_rect_on_map(map_of(ctx), {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1});
  for (std::int32_t y = grown->y0; y <= grown->y1; ++y)
    for (std::int32_t x = grown->x0; x <= grown->x1; ++x) {
      const std::int32_t id = ctx.view.tile_track_id(x, y);
      if (id == 0 || !ctx.view.record_exists(PoolKind::Track, id)) continue;
      const Bytes t = tile_of(ctx, x, y);
      saved.push_back({x, y, ctx.view.record_bytes(PoolKind::Track, id), formats::get(t, tile::FLAGS),
                       formats::get(t, tile::TREES)});
    }
  return saved;
}

// A quote leaves the track as it was: records come back (freed ones under
// new ids) and so do the tiles' track, bridge and span bits.
void track_rollback(OpContext& ctx, const std::vector<TrackSnapshot>& saved) {
  for (const TrackSnapshot& e : saved) {
    MutBytes t = tile_of(ctx, e.x, e.y);
    // track_piece_cut sets the tile's id to 0 when it frees a record, and that sends the tile to
    // the branch that allocates a new record and stores its new id. Counters need no restoring,
    // because a quote cuts with counting off.
    const std::int32_t id = ctx.view.tile_track_id(e.x, e.y);
    if (id != 0 && ctx.view.record_exists(PoolKind::Track, id)) {
      core::check_invariant(ctx.view.record_bytes(PoolKind::Track, id).size() == e.bytes.size(),
                            "track snapshot size matches its record");
      ctx.view.record_write(PoolKind::Track, id, 0, e.bytes);
    } else {
      const auto fresh = formats::pool_alloc(map_of(ctx).pool(PoolKind::Track), e.bytes);
      if (!fresh) core::fatal("pool grows");
      formats::put(t, tile::TRACK, static_cast<std::uint16_t>(*fresh));
    }
    formats::put(t, tile::FLAGS, e.flags);
    formats::put(t, tile::TREES, e.trees);
  }
}

// Takes from the tiles around the box just those connection bits that point into it, so no
// neighbour is left joined to removed track. For a box of the single tile (5, 5), tile (4, 4)
// loses SE, (5, 4) loses S and (6, 4) loses SW. Stops at the first refusal of a quote.
void ring_clear(OpContext& ctx, const TileRect& box, std::int32_t c, std::int32_t* refusal,
                std::int32_t& cost) {
  const formats::Map& map = map_of(ctx);
  const auto w = static_cast<std::int32_t>(map.width);
  const auto h = static_cast<std::int32_t>(map.height);
  const auto bit = [](bool on, std::uint8_t b) { return static_cast<std::uint8_t>(on ? b : 0); };
  // This loop covers the rows above and below, corners included; the next one takes only the sides
  // from y0 to y1, so no tile is visited twice.
  for (std::int32_t i = box.x0 - 1; i <= box.x1 + 1; ++i) {
    if (i < 0 || i >= w) continue;
    const bool inside = box.x0 <= i && i <= box.x1;
    if (box.y0 > 0) {
      track_tile_clear(ctx, i, box.y0 - 1, bit(inside, S) | bit(i < box.x1, SE) | bit(i > box.x0, SW), c,
                       refusal, cost);
      if (quote_refused(refusal)) return;
    }
    if (box.y1 < h - 1) {
      track_tile_clear(ctx, i, box.y1 + 1, bit(inside, N) | bit(i < box.x1, NE) | bit(i > box.x0, NW), c,
                       refusal, cost);
      if (quote_refused(refusal)) return;
    }
  }
  for (std::int32_t j = box.y0; j <= box.y1; ++j) {
    if (box.x0 > 0) {
      // The tile beside the box always faces it to the east. The diagonals count only where the
      // box has a row there: at the top row NE would point past the box, and at the bottom row SE
      // would.
      track_tile_clear(ctx, box.x0 - 1, j, E | bit(j > box.y0, NE) | bit(j < box.y1, SE), c, refusal, cost);
      if (quote_refused(refusal)) return;
    }
    if (box.x1 < w - 1) {
      track_tile_clear(ctx, box.x1 + 1, j, W | bit(j > box.y0, NW) | bit(j < box.y1, SW), c, refusal, cost);
      if (quote_refused(refusal)) return;
    }
  }
}

// Has to run while the record still exists, as owner and sheet flags are read from it. A piece
// without an owner is left out of all the counters.
void count_removed_piece(OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t id) {
  TrainStepView& v = ctx.view;
  const std::int32_t w = v.record_get(PoolKind::Track, id, track::OWNER);
  if (w == 0) return;
  const std::uint8_t t = formats::get(Bytes(tile_of(ctx, x, y)), tile::TERRITORY);
  if (t != 0 && v.record_exists(PoolKind::Territory, t))
    v.record_put(PoolKind::Territory, t, formats::territory_record::TRACK_TILES,
                 static_cast<std::int16_t>(
                     v.record_get(PoolKind::Territory, t, formats::territory_record::TRACK_TILES) - 1));
  const std::uint8_t sheet = v.record_get(PoolKind::Track, id, track::SHEET_FLAGS);
  const bool dbl = (sheet & track::SECOND_SHEET) != 0;
  const bool electric = (sheet & track::ELECTRIFIED) != 0;
  ByteVec& g = map_of(ctx).global;
  const auto dec_global = [&](std::size_t k) {
    formats::put(g, global::TRACK_TOTALS.at(k), formats::get(Bytes(g), global::TRACK_TOTALS.at(k)) - 1u);
  };
  // An electrified double piece lowers totals 0, 2 and 3, a plain single one totals 0 and 1.
  dec_global(0);
  dec_global(dbl ? 2 : 1);
  if (electric) dec_global(3);
  // A track owner read from a file may name no company: its counters are gone with it.
  if (!v.record_exists(PoolKind::Company, w)) return;
  const auto dec = [&](formats::Field<std::int32_t> f) {
    v.record_put(PoolKind::Company, w, f, core::wrap_sub(v.record_get(PoolKind::Company, w, f), 1));
  };
  // The tile's territory number indexes the company's array, so it is checked against the array's
  // length. Number 0 passes here, although it was skipped for the Territory record above.
  if (t < company::TERRITORY_TRACK.count) {
    const auto f = company::TERRITORY_TRACK.at(t);
    v.record_put(PoolKind::Company, w, f,
                 static_cast<std::int16_t>(v.record_get(PoolKind::Company, w, f) - 1));
  }
  dec(company::TRACK_PIECES);
  dec(dbl ? company::TRACK_DOUBLE : company::TRACK_SINGLE);
  if (electric) dec(company::TRACK_ELECTRIC);
}

// Searches the whole Station pool by position. A closed station does not count, so it does not
// hold up the removal of its track.
bool live_station_at(OpContext& ctx, std::int32_t x, std::int32_t y) {
  const TrainStepView& v = ctx.view;
  for (std::uint64_t id : map_of(ctx).pool(PoolKind::Station).order()) {
    const auto s = static_cast<std::int32_t>(id);
    if (v.record_get(PoolKind::Station, s, station::COLUMN) == static_cast<std::uint32_t>(x) &&
        v.record_get(PoolKind::Station, s, station::ROW) == static_cast<std::uint32_t>(y) &&
        v.record_get(PoolKind::Station, s, station::CLOSED) == 0)
      return true;
  }
  return false;
}

// Inner codes of the track routines to the refusals the screens know.
std::uint8_t bulldoze_refusal(std::int32_t inner) {
  switch (inner) {
    // Code 0 is still a refusal here: bulldoze_quote returns it as the error, and
    // bulldoze_building passes it on with the flag set to true.
    case 1:
      return 0;
    case 2:
      return 1;
    case 3:
      return 2;
    case 5:
      return 3;
    case 6:
      return 4;
    case 7:
      return 5;
    default:
      return 6;
  }
}

std::int32_t overlay_price(Bytes t) {
  return overlay_clearing_price(formats::get(t, tile::FLAGS), formats::get(t, tile::TREES));
}

// The building standing on the tile: the first building mark's, when it exists.
std::int32_t building_on(OpContext& ctx, std::int32_t x, std::int32_t y) {
  const auto b = tile_mark_value(map_of(ctx), x, y, formats::struct_record::KIND_MARKED);
  return b && ctx.view.record_exists(PoolKind::Industry, *b) ? *b : 0;
}

// 0 when the company may bulldoze the building, else the refusal.
std::uint8_t building_refusal(OpContext& ctx, std::int32_t b, std::int32_t c) {
  const TrainStepView& v = ctx.view;
  const std::int32_t o = v.record_get(PoolKind::Industry, b, industry::OWNER);
  const bool station_building = v.record_get(PoolKind::Industry, b, industry::INDUSTRY_TYPE) == 0;
  // The company's own buildings pass, and so do unowned ones unless their industry type is 0.
  if (o != c && !(o == 0 && !station_building)) return REFUSAL_OTHER_OWNER;
  const auto n = static_cast<std::int8_t>(v.record_get(PoolKind::Industry, b, industry::LINKED_STATIONS));
  std::int32_t l = v.record_get(PoolKind::Industry, b, industry::LINKS);
  // Each linked station must belong to the company. If the link list ends before the count is
  // reached, a company is refused, while c == 0 passes over the missing entries. A negative count
  // skips the loop.
  for (std::int32_t k = 0; k < n; ++k) {
    if (l < 1) {
      if (c != 0) return REFUSAL_OTHER_RADIUS;
      continue;
    }
    const std::int32_t s = v.record_get(PoolKind::Link, l, link::VALUE);
    if (v.record_get(PoolKind::Station, s, station::COMPANY) != c) return REFUSAL_OTHER_RADIUS;
    l = v.record_get(PoolKind::Link, l, link::NEXT);
  }
  return 0;
}

struct Cell {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

std::vector<Cell> disc_cells(OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t r) {
  std::vector<Cell> cells;
  // The bounds are 64-bit so that adding the radius to a coordinate cannot overflow before on_map
  // has dropped the outside cells.
  for (std::int64_t i = std::int64_t{x} - r; i <= std::int64_t{x} + r; ++i)
    for (std::int64_t j = std::int64_t{y} - r; j <= std::int64_t{y} + r; ++j) {
      if (!on_map(map_of(ctx), i, j)) continue;
      const double dx = static_cast<float>(x - i), dy = static_cast<float>(y - j);
      // The distance is cut to a whole number before the comparison, which makes the disc wider
      // than a true circle. With r = 1 the corner at 1.41 becomes 1 and the full 3 by 3 square is
      // taken; with r = 3 the corner at 4.24 becomes 4 and is left out.
      if (core::trunc_sat(std::sqrt(dx * dx + dy * dy)) <= r)
        cells.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
    }
  return cells;
}

// The first pass: the price, or the refusal.
std::expected<std::int64_t, std::uint8_t> bulldoze_quote(OpContext& ctx, const std::vector<Cell>& cells,
                                                         std::int32_t c) {
  std::int64_t total = 0;
  for (const Cell& cell : cells) {
    const bool has_track = (flags_of(ctx, cell.x, cell.y) & tile::FLAG_HAS_TRACK) != 0;
    if (has_track) {
      std::int32_t inner = 0;
      std::int32_t ignored = 0;
      // The trial cut is rolled back before it returns, so the next cell is quoted against
      // unchanged track. Passing &inner is what makes it a trial.
      bulldoze_track_at(ctx, cell.x, cell.y, c, &inner, ignored);
      if (inner != 0) return std::unexpected(bulldoze_refusal(inner));
      // A flat price per track cell; the value gathered in `ignored` plays no part. Bridge or span
      // tiles outside the disc are checked by the trial cut but add nothing. A cell with track is
      // not charged for its overlay as well.
      total += TRACK_TILE_PRICE;
    }
    // A building is checked, but it stays standing, so nothing is charged for it.
    if (const std::int32_t b = building_on(ctx, cell.x, cell.y); b != 0)
      if (const std::uint8_t refusal = building_refusal(ctx, b, c); refusal != 0)
        return std::unexpected(refusal);
    if (!has_track) total += overlay_price(tile_of(ctx, cell.x, cell.y));
  }
  return total;
}

void clear_overlay(OpContext& ctx, std::int32_t x, std::int32_t y) {
  MutBytes t = tile_of(ctx, x, y);
  const std::uint16_t word = formats::get(Bytes(t), tile::KIND);
  // Words above the maximum leave before the class table is consulted.
  if (word > formats::TERRAIN_MAX_WORD) return;
  const int cls = formats::terrain_tables().word_class(word);
  if (cls == 0 || cls == formats::WATER_CLASS) return;
  std::uint8_t flags = formats::get(Bytes(t), tile::FLAGS);
  // The low five bits of TREES go only when no tree kind was set, so this test has to come before
  // the kind is masked out of flags.
  if ((flags & tile::TREE_KIND_MASK) == 0)
    formats::put(t, tile::TREES,
                 static_cast<std::uint8_t>(formats::get(Bytes(t), tile::TREES) & ~VARIANT_BITS));
  flags &= static_cast<std::uint8_t>(~tile::TREE_KIND_MASK);
  formats::put(t, tile::FLAGS, flags);
}

void bulldoze_cell(OpContext& ctx, const Cell& cell, std::int32_t c) {
  TrainStepView& v = ctx.view;
  std::int32_t value = 0;
  // The null refusal makes this the real removal; `value` collects the worth of the pieces that
  // went, including those of a bridge or span beyond this cell.
  bulldoze_track_at(ctx, cell.x, cell.y, c, nullptr, value);
  if (c != 0) {
    // The removed track's value is written off; the cash stays.
    v.company_book_ledger(c, INCOME_TRACK_MAINTENANCE, -static_cast<double>(value));
    v.company_book_amount(c, ACCOUNT_CASH, value);
    v.company_book_amount(c, ACCOUNT_TRACK, -static_cast<double>(value));
    v.company_book_amount(c, ACCOUNT_CASH, -static_cast<double>(value));
  }
  clear_overlay(ctx, cell.x, cell.y);
  // Reaches one tile out on each side, since neighbouring track may have lost its connection
  // towards this cell.
  mark_drawn(v.state(), {cell.x - 1, cell.y - 1, cell.x + 1, cell.y + 1});
  tiles_mark_structures(map_of(ctx), {cell.x - 1, cell.y - 1, cell.x + 1, cell.y + 1});
  if (building_on(ctx, cell.x, cell.y) != 0)
    record_gap(v.counters(), "bulldoze_building", "buildings on a bulldozed disc are not destroyed",
               CONSTRUCTION);
}

}  // namespace

// Leaves the tile's piece with the `remaining` connections, or takes it away when none remain.
// Only a full removal touches the counters, adds to `cost` and clears the has-track flag; a piece
// that is merely trimmed returns early.
void track_piece_cut(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint8_t remaining,
                     std::int32_t owner, bool counting, std::int32_t& cost) {
  TrainStepView& v = ctx.view;
  const std::int32_t id = v.tile_track_id(x, y);
  MutBytes t = tile_of(ctx, x, y);
  if (remaining != 0) {
    if (id == 0) {
      lay_track_piece(ctx, x, y, remaining, 0, 0, owner);
      return;
    }
    v.record_put(PoolKind::Track, id, track::CONNECTION, remaining);
    t[tile::FLAGS.offset] |= tile::FLAG_HAS_TRACK;
    return;
  }
  if (id == 0) return;
  if (counting) count_removed_piece(ctx, x, y, id);
  // Read before the record can be freed below. A cost share of 25 gives a value of 200.
  const std::int32_t value = v.record_get(PoolKind::Track, id, track::COST_SHARE) * 8;
  // A piece with a second connection keeps its record and loses only the first connection. The
  // span and bridge bits are then cleared only if the piece's own flags allow it, whereas freeing
  // the record clears both outright.
  if (v.record_get(PoolKind::Track, id, track::SECOND_CONNECTION) != 0) {
    v.record_put(PoolKind::Track, id, track::CONNECTION, std::uint8_t{0});
    if ((v.record_get(PoolKind::Track, id, track::PIECE_FLAGS) & SPAN_KEPT) == 0)
      t[tile::TREES.offset] &= static_cast<std::uint8_t>(~tile::TREES_SPECIAL_TRACK);
    if (v.record_get(PoolKind::Track, id, track::LEVEL) != 0 &&
        (v.record_get(PoolKind::Track, id, track::SHEET_FLAGS) & track::CODE_FIXED) == 0) {
      v.record_put(PoolKind::Track, id, track::LEVEL, std::uint8_t{0});
      t[tile::FLAGS.offset] &= static_cast<std::uint8_t>(~tile::FLAG_RIVER_BRIDGE);
    }
  } else {
    v.view_remove_record(PoolKind::Track, id);
    formats::put(t, tile::TRACK, std::uint16_t{0});
    t[tile::FLAGS.offset] &= static_cast<std::uint8_t>(~tile::FLAG_RIVER_BRIDGE);
    t[tile::TREES.offset] &= static_cast<std::uint8_t>(~tile::TREES_SPECIAL_TRACK);
  }
  cost = core::wrap_add(cost, value);
  t[tile::FLAGS.offset] &= static_cast<std::uint8_t>(~tile::FLAG_HAS_TRACK);
}

// Returns true only if something was cut. No record, no connection in the mask, no has-track flag
// and a refused quote all give false and leave the tile unchanged.
bool track_tile_clear(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint8_t mask, std::int32_t c,
                      std::int32_t* refusal, std::int32_t& cost) {
  TrainStepView& v = ctx.view;
  const std::int32_t id = v.tile_track_id(x, y);
  if (id == 0 || !v.record_exists(PoolKind::Track, id)) return false;
  const std::uint8_t piece = v.record_get(PoolKind::Track, id, track::CONNECTION);
  if ((piece & mask) == 0 || (flags_of(ctx, x, y) & tile::FLAG_HAS_TRACK) == 0) return false;
  const std::int32_t o = v.record_get(PoolKind::Track, id, track::OWNER);
  // These checks belong to the quote alone. The order sets which reason is reported: a train
  // before a live station, a live station before a different owner.
  if (refusal != nullptr) {
    if (v.record_get(PoolKind::Track, id, track::P80_HEAD) != 0)
      *refusal = TRACK_REFUSAL_TRAIN;
    else if (live_station_at(ctx, x, y))
      *refusal = TRACK_REFUSAL_STATION;
    else if (o != c)
      *refusal = TRACK_REFUSAL_OWNER;
    if (*refusal != 0) return false;
  }
  // A piece joined E and W is 0x44; with the mask E (0x04) the W bit 0x40 stays. Counting is on
  // only for a real removal.
  track_piece_cut(ctx, x, y, static_cast<std::uint8_t>(piece & ~mask), o, refusal == nullptr, cost);
  return true;
}

void track_rect_clear(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                      std::int32_t c, std::int32_t* refusal, std::int32_t& cost) {
  const formats::Map& map = map_of(ctx);
  const auto rect = tile_rect_on_map(map, {x0, y0, x1, y1});
  if (!rect) return;
  const bool whole = rect->x0 == 0 && rect->y0 == 0 && rect->x1 == static_cast<std::int32_t>(map.width) - 1 &&
                     rect->y1 == static_cast<std::int32_t>(map.height) - 1;
  const std::vector<TrackSnapshot> saved = whole ? std::vector<TrackSnapshot>{} : track_snapshot(ctx, *rect);
  const auto wide = tile_rect_on_map(map, {rect->x0 - 2, rect->y0 - 2, rect->x1 + 2, rect->y1 + 2});
  // Taken before the first cut and two tiles wider than the rectangle; it is dropped again at the
  // end of this method.
  blocked_tiles_snapshot(ctx, wide->x0, wide->y0, wide->x1, wide->y1);
  // Bounds the tiles really cut, not the rectangle asked for. It stays empty if nothing was cut,
  // and then the ring, the rebuild and the rollback are all skipped.
  std::optional<TileRect> box;
  for (std::int32_t y = rect->y0; y <= rect->y1 && !quote_refused(refusal); ++y)
    for (std::int32_t x = rect->x0; x <= rect->x1; ++x) {
      if (track_tile_clear(ctx, x, y, 0xFF, c, refusal, cost))
        box = box ? TileRect{std::min(box->x0, x), std::min(box->y0, y), std::max(box->x1, x),
                             std::max(box->y1, y)}
                  : TileRect{x, y, x, y};
      if (quote_refused(refusal)) break;
    }
  if (box && !quote_refused(refusal)) {
    // The ring goes through the same checks, so a quote can also be refused because of a
    // neighbouring piece, such as one of another owner that joins the cleared track.
    ring_clear(ctx, *box, c, refusal, cost);
    if (!quote_refused(refusal)) tiles_mark_area(ctx, box->x0 - 1, box->y0 - 1, box->x1 + 1, box->y1 + 1);
    // Only a real removal reaches the networks and routes, and only while refreshing is not
    // suppressed. From NETWORK_REBUILD_LIMIT station records on, the rebuild is just flagged for
    // later.
    if (refusal == nullptr && ctx.refresh_suppressed == 0) {
      if (map.pool(PoolKind::Station).records.size() >= NETWORK_REBUILD_LIMIT)
        ctx.deferred_rebuild = 1;
      else
        station_networks_rebuild(ctx);
      station_routes_refresh(ctx);
    }
  }
  // A quote undoes its cuts whether it succeeded or was refused halfway, then marks the area again
  // to match the restored track.
  if (box && refusal != nullptr) {
    track_rollback(ctx, saved);
    tiles_mark_area(ctx, box->x0 - 1, box->y0 - 1, box->x1 + 1, box->y1 + 1);
  }
  ctx.blocked = {};
}

void bulldoze_track_at(OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t c, std::int32_t* refusal,
                       std::int32_t& cost) {
  TrainStepView& v = ctx.view;
  const std::int32_t id = v.tile_track_id(x, y);
  // Copied up front, because clearing a neighbour trims this tile's own connections through
  // ring_clear and may even remove its piece.
  const std::uint8_t p = id == 0 ? 0 : v.record_get(PoolKind::Track, id, track::CONNECTION);
  const formats::Map& map = map_of(ctx);
  if (span_bit(ctx, x, y)) {
    for (std::size_t d = 0; d < 8; ++d) {
      if ((p & (1u << d)) == 0) continue;
      std::int32_t tx = x + DX[d], ty = y + DY[d];
      // Follows the span from the starting tile along each connected direction, clearing one tile
      // at a time until the span bit or the map ends. The starting tile is left to the last call
      // of the method.
      while (on_map(map, tx, ty) && span_bit(ctx, tx, ty)) {
        track_rect_clear(ctx, tx, ty, tx, ty, c, refusal, cost);
        if (quote_refused(refusal)) return;
        tx += DX[d];
        ty += DY[d];
      }
    }
  } else if (bridge_bit(ctx, x, y)) {
    std::size_t m = 0;
    for (std::size_t d = 0; d < 8; ++d)
      if ((p & (1u << d)) != 0 && bridge_bit(ctx, x + DX[d], y + DY[d])) {
        m = d;
        break;
      }
    // Picked before anything is cleared, since clearing removes the bridge bits being tested. With
    // bridge tiles at x = 10, 11 and 12, starting at 10 finds 11 and then 12; starting at 11 finds
    // 12 to the east, no bridge at 13, and so takes 10 behind it.
    std::optional<Cell> second;
    if (bridge_bit(ctx, x + 2 * DX[m], y + 2 * DY[m]))
      second = Cell{x + 2 * DX[m], y + 2 * DY[m]};
    else if (bridge_bit(ctx, x - DX[m], y - DY[m]))
      second = Cell{x - DX[m], y - DY[m]};
    track_rect_clear(ctx, x + DX[m], y + DY[m], x + DX[m], y + DY[m], c, refusal, cost);
    if (quote_refused(refusal)) return;
    if (second) {
      track_rect_clear(ctx, second->x, second->y, second->x, second->y, c, refusal, cost);
      if (quote_refused(refusal)) return;
    }
  }
  track_rect_clear(ctx, x, y, x, y, c, refusal, cost);
}

CommandResult bulldoze_building(OpContext& ctx, std::int32_t c, std::int32_t x, std::int32_t y,
                                std::int32_t r, bool quote_only) {
  TrainStepView& v = ctx.view;
  const std::vector<Cell> cells = disc_cells(ctx, x, y, r);
  // The whole disc is quoted before any cell is removed, so a refusal on the last cell leaves the
  // first one standing too.
  const auto quoted = bulldoze_quote(ctx, cells, c);
  if (!quoted) return command_result(true, quoted.error(), 0);
  const std::int64_t total = *quoted;
  if (c != 0 && v.company_cash(c) < static_cast<double>(total)) return command_result(true, REFUSAL_FUNDS, 0);
  // Only the reported cost is rounded down, 3450 to 3000; the cash check and the ledger use the
  // exact total.
  const auto cost = static_cast<std::int32_t>(total / 1000 * 1000);
  if (quote_only) return command_result(false, 0, cost);
  if (c != 0 && total != 0) {
    v.company_book_ledger(c, INCOME_TRACK_MAINTENANCE, -static_cast<double>(total));
    const std::int32_t goodwill = v.record_get(PoolKind::Company, c, company::GOODWILL);
    // The loss grows with the square root of the price: a total of 10000 costs 200 + 100 = 300
    // goodwill. A total of 0 does not get here, so clearing bare ground costs none.
    const double loss = GOODWILL_BASE_LOSS + (total > 0 ? std::sqrt(static_cast<double>(total)) : 0.0);
    v.record_put(PoolKind::Company, c, company::GOODWILL, core::trunc_i32(goodwill - loss));
  }
  for (const Cell& cell : cells) bulldoze_cell(ctx, cell, c);
  tiles_mark_pending(ctx);
  return command_result(false, 0, cost);
}

}  // namespace kelvo::sim
