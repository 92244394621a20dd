/*
 * Creates and destroys buildings on the map, and answers whether a building type fits a site.
 * Creation allocates a record, puts it at the head of the town's chain, marks the footprint,
 * levels the ground, lays fields where the type has any and links stations; destruction undoes
 * these ties. Two caches in the state pass between the steps: scratch holds a scan of blocked
 * track that a field pass borrows and returns, and town_area holds the field flags grid, which is
 * taken out, changed and put back.
 */
#include "vesk-sim/economy/town.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/building_dates.hpp"
#include "vesk-sim/build/demolish.hpp"
#include "vesk-sim/build/farm_fields.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/event_fields.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/trains/train.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace industry = formats::industry_record;
namespace global = formats::global_field;
namespace place = formats::place_record;
namespace station = formats::station_record;
namespace link = formats::link_record;
namespace lot = formats::lot_record;
namespace tile = formats::tile_field;
using formats::get;
using formats::put;

constexpr std::uint8_t EVENT_FIRST_OF_TYPE = 3;
constexpr std::uint16_t CELL_STRICT_ROAD = 0x0200;  // under the strict flag, only on a road
constexpr std::uint16_t CELL_NOT_ON_ROAD = 0x0001;
constexpr std::uint8_t TILE_RIVER = 0x01;     // tile byte 0
constexpr std::uint8_t TILE_RESERVED = 0x08;  // tile byte 0
constexpr std::uint8_t TILE_NO_BUILDING = tile::TREES_SPECIAL_TRACK;
constexpr std::uint8_t TILE_STATION_ONLY = tile::FLAG_HAS_TRACK;  // refuses a station type
// Bounds the walks over link chains, so that a chain that runs in a loop still ends; links past
// the 64th are not reached.
constexpr std::size_t LINK_WALK = 64;
// The industry types that lie fields around them.
constexpr std::array<std::uint8_t, 3> FIELD_TYPES{11, 16, 33};
// The building's own scan when no year step holds one: around its centre.
constexpr std::int32_t SCAN_BEFORE = 12, SCAN_AFTER = 5;
// A building's saved tiles: its field footprint, up and left of its centre.
constexpr std::int32_t SAVED_TILES_REACH = 10;
// Destruction scans this far around the building's box.
constexpr std::int32_t DESTROY_SCAN_MARGIN = 5;

// Tiles lie row by row. Nothing is checked here: the callers test or clip the coordinates first,
// since a negative one would turn into a huge index.
Bytes tile_at(const formats::Map& map, std::int32_t x, std::int32_t y) {
  return map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
}

// The allocator's pattern survives in a record only in memory the pool grew
// into after the world was built, and only while the grown pool stays small.
void write_fill(SimState& s, MutBytes rec, std::uint64_t id) {
  const formats::RecordPool& pool = s.map.pool(PoolKind::Industry);
  const std::uint64_t base = s.industry_capacity_at_start;
  if (id < base) return;
  const std::uint64_t step = static_cast<std::uint64_t>(std::max(pool.grow_step, 1));
  // The pool's size once it has grown far enough to hold this id, in whole steps. With a base of
  // 1000 and a step of 100, id 1000 and id 1099 both give 1100, and id 1100 gives 1200.
  const std::uint64_t grown = base + step * ((id - base + step) / step);
  if (pool.record_size * grown > FILL_LIMIT) return;
  // The pattern runs on from record to record, so its phase depends on the id: with a record size
  // of 6, id 1 starts at pattern byte 2.
  for (std::size_t k = 0; k < industry::FILL.count; ++k)
    put(rec, industry::FILL.at(k), FILL_PATTERN[(id * pool.record_size + k) % FILL_PATTERN.size()]);
}

// Posts the event once for each industry type. The type's flag byte in the global block is set
// before the event is queued, so later buildings of the type return early; a type with no flag, or
// one whose flag lies past the end of a short block, posts nothing.
void first_of_type(SimState& s, std::uint8_t g, std::uint16_t town) {
  if (g >= global::FIRST_OF_KIND.count || global::FIRST_OF_KIND.at(g).end() > s.map.global.size()) return;
  if (get(Bytes(s.map.global), global::FIRST_OF_KIND.at(g)) != 0) return;
  put(s.map.global, global::FIRST_OF_KIND.at(g), std::uint8_t{1});
  count_op(s.counters, "building_first_of_type_message");
  SimEvent e;
  e.bytes[event_field::KIND] = EVENT_FIRST_OF_TYPE;
  put(e, event_field::BUILDING_TYPE, g);
  put(e, event_field::BUILDING_PLACE, std::int32_t{town});
  s.events.push_back(std::move(e));
}

// Fills in what follows from the type, the site and the year; the caller adds the town, the dates,
// the chain link and the building's own id.
void write_new_building(SimState& s, MutBytes rec, const FootprintGeometry& geo, std::uint32_t type,
                        std::uint8_t g, std::uint16_t year) {
  footprint_geometry_store(rec, geo);
  put(rec, industry::ENTRANCE_X, std::int16_t{-1});
  put(rec, industry::ENTRANCE_Y, std::int16_t{-1});
  put(rec, industry::TYPE, static_cast<std::uint8_t>(type));
  put(rec, industry::INDUSTRY_TYPE, g);
  put(rec, industry::STARTED_YEAR, static_cast<std::int16_t>(year));
  put(rec, industry::FACTOR_71, 1.0f);
  put(rec, industry::RATING, 0.5f);
  const std::uint8_t territory =
      on_map(s.map, geo.centre_cell_x, geo.centre_cell_y)
          ? get(tile_at(s.map, geo.centre_cell_x, geo.centre_cell_y), tile::TERRITORY)
          : 0;
  put(rec, industry::TERRITORY, territory);
}

// The scan slot's scan when a year step holds one, else a fresh scan.
struct BorrowedScan {
  SimState& s;
  std::optional<TownScan> taken;
  TownScan local;

  // Only a fresh scan is cut to the rectangle; a borrowed one keeps the area it was made for.
  BorrowedScan(SimState& state, const TileRect& r) : s(state), taken(std::exchange(state.scratch, {})) {
    if (!taken) local = town_area_scan(state, r.x0, r.y0, r.x1, r.y1);
  }
  // Gives back only what was borrowed. Without this, the site tests that follow the first fields
  // laid in a year step would find no scan and read the tiles instead.
  ~BorrowedScan() {
    if (taken) s.scratch = std::move(taken);
  }
  const TownScan& scan() const { return taken ? *taken : local; }
};

TownMask mask_of(const TownScan& scan) {
  return {scan.x, scan.y, scan.width, scan.height, scan.bytes};
}

void lay_fields(SimState& s, std::uint64_t id, std::uint32_t type, std::uint8_t g, std::uint32_t& random,
                const FootprintGeometry& geo) {
  // For a centre of (50, 40) the fresh scan covers columns 38 to 55 and rows 28 to 45, 18 tiles
  // each way.
  const BorrowedScan scan(s, {geo.centre_x - SCAN_BEFORE, geo.centre_y - SCAN_BEFORE,
                              geo.centre_x + SCAN_AFTER, geo.centre_y + SCAN_AFTER});
  // The grid leaves the state here and goes back changed at the end, so the next building goes on
  // from this one's fields with no new computation over the whole map.
  ByteVec grid = field_flags_grid(s);
  FieldState fields{grid, mask_of(scan.scan())};
  const auto building = [&] { return MutBytes(s.map.pool(PoolKind::Industry).get(id)->bytes); };
  const std::uint16_t head =
      building_fields_apply(s, fields, s.tables.image, random, type, g, geo.centre_x, geo.centre_y,
                            get(Bytes(building()), industry::SAVED_TILES));
  put(building(), industry::SAVED_TILES, head);
  s.town_area = std::move(grid);
  count_op(s.counters, "building_create_field_textures");
}

// Tells whether one footprint cell rules its tile out. The tests run in order and the first
// failure decides; the ones that read the tile rely on the map test at the top.
bool site_refused(const SimState& s, std::int32_t x, std::int32_t y, std::uint16_t cell, std::uint8_t kind,
                  bool strict, bool track) {
  const formats::Map& map = s.map;
  if (!on_map(map, x, y) || tile_has_building(map, x, y)) return true;
  const Bytes t = tile_at(map, x, y);
  const bool road = (t[tile::TREES.offset] & formats::TILE_ROAD) != 0;
  if (strict && (cell & CELL_STRICT_ROAD) != 0 && !road) return true;
  if ((t[0] & (TILE_RIVER | TILE_RESERVED)) != 0) return true;
  if ((cell & CELL_NOT_ON_ROAD) != 0 && road) return true;
  const bool water = formats::terrain_tables().word_class(get(t, tile::KIND)) == formats::WATER_CLASS;
  // The cell must allow the ground it lands on: water needs the water bit and all else the land
  // bit, so a cell with neither bit fits nowhere.
  if ((cell & (water ? CELL_ON_WATER : CELL_ON_LAND)) == 0) return true;
  // A type of kind 0 is judged by the tile's own track flag and ignores the track argument; the
  // other kinds use the argument and also refuse special track and river bridges.
  if (kind == 0) return (t[tile::FLAGS.offset] & TILE_STATION_ONLY) != 0;
  return track || (t[tile::TREES.offset] & TILE_NO_BUILDING) != 0 ||
         (t[tile::FLAGS.offset] & tile::FLAG_RIVER_BRIDGE) != 0;
}

template <typename Track>
bool site_fits(const SimState& s, const formats::DataImage& image, std::int32_t x, std::int32_t y,
               std::uint32_t type, bool strict, Track track) {
  const FootprintBounds b = building_type_bounds(image, type);
  // Cells count back from this point, up and left. For a width of 6 and an anchor at column 20 it
  // is column 23, so cell column 0 lies on 23 and cell column 5 on 18.
  const std::int32_t gx = x + b.width / 2, gy = y + b.height / 2;
  const std::uint8_t kind = building_type_kind(image, type);
  bool fits = true;
  footprint_each_cell(image, type, CELL_COVERED, [&](std::int32_t r, std::int32_t c, std::uint16_t cell) {
    const std::int32_t px = gx - c, py = gy - r;
    // The arguments are worked out before site_refused makes its own map test, so the track lookup
    // needs one here; kind 0 does not ask for track at all.
    fits = !site_refused(s, px, py, cell, kind, strict, kind != 0 && on_map(s.map, px, py) && track(px, py));
    // False has to end the walk: fits is written anew for each cell, and a later good cell would
    // hide the refusal.
    return fits;
  });
  return fits;
}

// Takes the town's chain off the building.
void town_chain_remove(SimState& s, std::uint32_t b, MutBytes rec) {
  const std::uint16_t next = get(Bytes(rec), industry::NEXT_IN_PLACE);
  if (formats::PoolRecord* town = record(s, PoolKind::Place, get(Bytes(rec), industry::PLACE))) {
    if (get(Bytes(town->bytes), place::INDUSTRIES) == b) {
      put(town->bytes, place::INDUSTRIES, next);
    } else {
      std::uint16_t at = get(Bytes(town->bytes), place::INDUSTRIES);
      // One more step than there are records, so that a chain that runs in a loop still ends.
      for (std::size_t n = 0; n <= s.map.pool(PoolKind::Industry).records.size(); ++n) {
        formats::PoolRecord* r = record(s, PoolKind::Industry, at);
        if (!r) break;
        // In a chain 7, 4, 9 with 4 going, r is record 7 and at becomes 4, so 7 now leads to 9.
        at = get(Bytes(r->bytes), industry::NEXT_IN_PLACE);
        if (at == b) {
          put(r->bytes, industry::NEXT_IN_PLACE, next);
          break;
        }
      }
    }
  }
  put(rec, industry::PLACE, std::uint16_t{0});
  put(rec, industry::NEXT_IN_PLACE, std::uint16_t{0});
}

// Lots that wait at the building lose it; those no car holds are freed.
void waiting_lots_release(SimState& s, MutBytes rec) {
  formats::RecordPool& lots = s.map.pool(PoolKind::Lot);
  std::uint16_t at = get(Bytes(rec), industry::FIRST_LOT);
  for (std::size_t n = 0; at != 0 && n <= lots.records.size(); ++n) {
    formats::PoolRecord* l = lots.get(at);
    if (!l) break;
    // Read first, as the lot may be freed before the walk moves on.
    const std::uint16_t next = get(Bytes(l->bytes), lot::NEXT);
    put(l->bytes, lot::INDUSTRY, std::uint16_t{0});
    if (get(Bytes(l->bytes), lot::CAR) == 0) lots.free(at);
    at = next;
  }
}

// Takes a link out of its station's chain and lowers the station's LINKS_B by one. The link record
// must still be allocated, as its successor is read from it; links_release frees it afterwards.
void station_link_remove(SimState& s, std::int32_t id, Bytes l) {
  formats::PoolRecord* st = record(s, PoolKind::Station, get(l, link::VALUE));
  if (!st) return;
  const std::int32_t next = get(l, link::NEXT_OF_STATION);
  MutBytes sb = st->bytes;
  if (static_cast<std::int32_t>(get(Bytes(sb), station::LINKS_A)) == id) {
    put(sb, station::LINKS_A, static_cast<std::uint32_t>(next));
  } else {
    auto at = static_cast<std::int32_t>(get(Bytes(sb), station::LINKS_A));
    for (std::size_t n = 0; n < LINK_WALK && at > 0; ++n) {
      formats::PoolRecord* r = record(s, PoolKind::Link, at);
      if (!r) break;
      at = get(Bytes(r->bytes), link::NEXT_OF_STATION);
      if (at == id) {
        put(r->bytes, link::NEXT_OF_STATION, next);
        break;
      }
    }
  }
  put(sb, station::LINKS_B, get(Bytes(sb), station::LINKS_B) - 1);
}

// A link sits in two chains, one of the building and one of its station. The station's is mended
// link by link; the building's is simply used up, and building_destroy zeroes its head at the end.
void links_release(SimState& s, MutBytes rec) {
  std::int32_t id = get(Bytes(rec), industry::LINKS);
  for (std::size_t n = 0; n < LINK_WALK && id > 0; ++n) {
    formats::PoolRecord* l = record(s, PoolKind::Link, id);
    if (!l) break;
    const std::int32_t next = get(Bytes(l->bytes), link::NEXT);
    station_link_remove(s, id, l->bytes);
    s.map.pool(PoolKind::Link).free(static_cast<std::uint64_t>(id));
    id = next;
  }
}

// Asked only on destruction; create_town_building goes by the field cells of the footprint
// instead.
bool lays_fields(std::uint8_t g) {
  return std::find(FIELD_TYPES.begin(), FIELD_TYPES.end(), g) != FIELD_TYPES.end();
}

void refresh_fields(SimState& s, const TileRect& box, std::uint32_t& random) {
  const BorrowedScan scan(s, {box.x0 - DESTROY_SCAN_MARGIN, box.y0 - DESTROY_SCAN_MARGIN,
                              box.x1 + DESTROY_SCAN_MARGIN, box.y1 + DESTROY_SCAN_MARGIN});
  ByteVec grid = field_flags_grid(s);
  FieldState fields{grid, mask_of(scan.scan())};
  // The box with a ring of one tile: columns 10 to 12 give a start of 9 and a width of 5, so 9 to
  // 13.
  fields_terrain_refresh(s, fields, random, box.x0 - 1, box.y0 - 1, box.x1 - box.x0 + 3, box.y1 - box.y0 + 3);
  s.town_area = std::move(grid);
  count_op(s.counters, "building_destroy_field_textures");
}

// Only track on a tile or on one of its four neighbours blocks it: the
// tiles of the rectangle (on the map) that have track on or beside them, by
// map index. The full test runs on those only; the others stay 0.
std::vector<bool> near_track(const formats::Map& map, const TileRect& r) {
  const auto width = static_cast<std::int64_t>(map.width), height = static_cast<std::int64_t>(map.height);
  std::vector<bool> near(static_cast<std::size_t>(width * height));
  // Drops neighbours outside the rectangle. As the rectangle lies on the map, this also keeps the
  // index in range.
  const auto mark = [&](std::int64_t x, std::int64_t y) {
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1)
      near[static_cast<std::size_t>(y * width + x)] = true;
  };
  // Goes one tile past the rectangle on each side, clipped to the map, because track just outside
  // can block a tile on its edge.
  for (std::int64_t y = std::max<std::int64_t>(r.y0 - 1, 0);
       y <= std::min<std::int64_t>(r.y1 + 1, height - 1); ++y)
    for (std::int64_t x = std::max<std::int64_t>(r.x0 - 1, 0);
         x <= std::min<std::int64_t>(r.x1 + 1, width - 1); ++x) {
      if (get(tile_at(map, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)), tile::TRACK) == 0)
        continue;
      mark(x, y);
      mark(x - 1, y);
      mark(x + 1, y);
      mark(x, y - 1);
      mark(x, y + 1);
    }
  return near;
}

}  // namespace

// The record is filled before anything looks it up by id: lay_fields and building_link_stations
// both read it back from the pool. A missing town is accepted; the building then carries the
// town's id but hangs in no chain.
bool create_town_building(SimState& state, std::uint16_t town, GameClock minute, std::uint16_t year,
                          const formats::GrowthTables& growth, std::uint32_t& random, std::int32_t x,
                          std::int32_t y, std::uint32_t type) {
  core::check_invariant(type < growth.type_kinds.size(), "building type beyond the growth tables");
  formats::Map& map = state.map;
  formats::RecordPool& pool = map.pool(PoolKind::Industry);
  // Allocated first: a full pool must leave the generator and the counters alone.
  const auto id = formats::pool_alloc(pool, ByteVec(std::max(pool.record_size, industry::STORED_SIZE), 0));
  if (!id) return false;
  const formats::DataImage& image = state.tables.image;
  const std::uint8_t g = growth.type_kinds[type];
  const FootprintGeometry geo = footprint_geometry(image, type, x, y, static_cast<std::int32_t>(map.width),
                                                   static_cast<std::int32_t>(map.height));
  const auto dates = building_type_dates(random, industry_type_row(state, g), year, minute, false);
  formats::PoolRecord* town_rec = record(state, PoolKind::Place, town);
  {
    const MutBytes rec = pool.get(*id)->bytes;
    put(rec, industry::PLACE, town);
    write_new_building(state, rec, geo, type, g, year);
    for (std::size_t k = 0; k < dates.size(); ++k) put(rec, industry::LIFE_DATES.at(k), dates[k]);
    // The old head becomes the successor before the town's head is replaced below: with head 12
    // and new id 30, record 30 leads to 12 and the town to 30.
    put(rec, industry::NEXT_IN_PLACE,
        town_rec ? get(Bytes(town_rec->bytes), place::INDUSTRIES) : std::uint16_t{0});
    put(rec, industry::OWN_ID, static_cast<std::uint16_t>(*id));
    write_fill(state, rec, *id);
  }
  if (town_rec) put(town_rec->bytes, place::INDUSTRIES, static_cast<std::uint16_t>(*id));
  // Type 0 is left out of the count here and in building_destroy, so the two stay in step.
  if (g != 0)
    put(map.global, global::BUILDINGS_CREATED,
        core::wrap_add(get(Bytes(map.global), global::BUILDINGS_CREATED), 1));
  first_of_type(state, g, town);
  footprint_marks_add(map, image, type, static_cast<std::int32_t>(*id), geo.centre_x, geo.centre_y);
  footprint_level_ground(map, image, type, geo.centre_x, geo.centre_y);
  const TileRect around{geo.covered[0] - 1, geo.covered[1] - 1, geo.covered[2] + 1, geo.covered[3] + 1};
  tile_rect_take_in(state.pending_marks, around);
  if (footprint_any_cell(image, type, CELL_FIELD)) lay_fields(state, *id, type, g, random, geo);
  building_link_stations(state, static_cast<std::int32_t>(*id));
  tiles_mark_structures(map, {geo.anchor_x - 4, geo.anchor_y - 4, geo.anchor_x + 4, geo.anchor_y + 4});
  tiles_mark_flat(map, around);
  // The levelled corners reach the tiles around the footprint.
  mark_drawn(state, {around.x0 - 1, around.y0 - 1, around.x1 + 1, around.y1 + 1});
  mark_drawn(state, {geo.anchor_x - 4, geo.anchor_y - 4, geo.anchor_x + 4, geo.anchor_y + 4});
  mark_drawn(state, get(Bytes(pool.get(*id)->bytes), industry::X),
             get(Bytes(pool.get(*id)->bytes), industry::Y));
  count_op(state.counters, "building_create");
  return true;
}

bool town_site_test_a(const SimState& state, const TownScan& scan, const formats::DataImage& image,
                      std::int32_t x, std::int32_t y, std::uint32_t type, bool strict) {
  return site_fits(state, image, x, y, type, strict,
                   [&](std::int32_t px, std::int32_t py) { return (scan.at(px, py) & 1) != 0; });
}

bool town_site_test_b(const SimState& state, const formats::DataImage& image, std::int32_t x, std::int32_t y,
                      std::uint32_t type, bool strict) {
  // Looks at track on the tile itself only, while the scan's byte can also be set by track beside
  // the tile, so the two tests can disagree there.
  return site_fits(state, image, x, y, type, strict, [&](std::int32_t px, std::int32_t py) {
    return get(tile_at(state.map, px, py), tile::TRACK) != 0;
  });
}

TownScan town_area_scan(SimState& state, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  if (x1 < x0 || y1 < y0) return {x0, y0, 0, 0, {}};
  // Widened first, so that neither the sizes nor their product overflow 32 bits.
  const std::int64_t w = std::int64_t{x1} - x0 + 1, h = std::int64_t{y1} - y0 + 1;
  TownScan scan{x0, y0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                ByteVec(static_cast<std::size_t>(w * h), 0)};
  const auto on_map = tile_rect_on_map(state.map, {x0, y0, x1, y1});
  if (state.map.pool(PoolKind::Track).records.empty() || !on_map) return scan;
  // The test reads the rule constants of a context; it draws nothing.
  std::uint32_t random = 0, game_random = 0;
  OpRun run(state, 0, random, game_random);
  const std::vector<bool> near = near_track(state.map, *on_map);
  const auto width = static_cast<std::int64_t>(state.map.width);
  // Two indices run here: near goes by map index, the scan's bytes by position in the requested
  // rectangle, which may begin off the map. With a rectangle from (38, 28) and 18 wide, tile (40,
  // 30) is byte 2 times 18 plus 2, so 38.
  for (std::int32_t y = on_map->y0; y <= on_map->y1; ++y)
    for (std::int32_t x = on_map->x0; x <= on_map->x1; ++x)
      if (near[static_cast<std::size_t>(y * width + x)])
        scan.bytes[static_cast<std::size_t>((y - y0) * w + (x - x0))] = tile_track_blocked(run.ctx(), x, y);
  return scan;
}

// Links are added in station pool order, so when the Link pool fills up the earlier stations keep
// theirs.
void building_link_stations(SimState& state, std::int32_t building) {
  const formats::PoolRecord* b = record(state, PoolKind::Industry, building);
  if (!b) return;
  const CatchmentEntry e = catchment_entry_of(b->bytes);
  const std::vector<formats::Footprint>& masks = state.tables.track_tables.footprints;
  if (e.type >= masks.size()) return;
  const bool station_building = get(Bytes(b->bytes), industry::INDUSTRY_TYPE) == 0;
  for (std::uint64_t sid : state.map.pool(PoolKind::Station).order()) {
    const Bytes s = state.map.pool(PoolKind::Station).get(sid)->bytes;
    if (get(s, station::CLOSED) != 0) continue;
    // A building of industry type 0 links only to the station that names it as its building,
    // however near others are.
    if (station_building && get(s, station::BUILDING) != building) continue;
    const auto sx = static_cast<std::int32_t>(get(s, station::COLUMN));
    const auto sy = static_cast<std::int32_t>(get(s, station::ROW));
    // A size class from a file beyond the three radii reaches nothing.
    const std::uint8_t size = get(s, station::SIZE_CLASS);
    if (sx < 0 || size > 2) continue;
    const auto radius =
        static_cast<std::int32_t>(state.tables.image.read_u32(formats::CATCHMENT_VA + 4u * size));
    const CatchmentHit hit = catchment_test(masks[e.type], radius, sx, sy, e);
    if (hit.inside && !link_add(state.map, static_cast<std::int32_t>(sid), building, hit.distance)) return;
  }
}

// Taking the grid leaves the state without one. A caller that changes it must put it back, or the
// next call starts again from the map and the changes are lost.
ByteVec field_flags_grid(SimState& state) {
  if (state.town_area) return *std::exchange(state.town_area, {});
  const TownScan whole = town_area_scan(state, 0, 0, static_cast<std::int32_t>(state.map.width) - 1,
                                        static_cast<std::int32_t>(state.map.height) - 1);
  return field_flags_compute(state.map, mask_of(whole), 0);
}

// The ties are undone while the record still holds their heads and ids; the fields left over are
// zeroed at the end and DESTROYED is set last. TrainStep::None skips the sale and the station's
// removal and notes each as a gap.
void building_destroy(SimState& state, std::uint32_t& random, GameClock clock, std::uint32_t& game_random,
                      TrainStep step, std::uint32_t building) {
  formats::PoolRecord* rec = record(state, PoolKind::Industry, building);
  if (!rec || get(Bytes(rec->bytes), industry::DESTROYED) != 0) return;
  formats::Map& map = state.map;
  // Looked up again at each use, because the sale and the station's removal run other operations
  // in between.
  const auto bytes = [&] { return MutBytes(record(state, PoolKind::Industry, building)->bytes); };
  const std::uint8_t g = get(Bytes(bytes()), industry::INDUSTRY_TYPE);
  // Mirrors create_town_building, which counts every type but 0. The sale sits inside this test,
  // so a building of type 0 or one marked as not counted is not sold either.
  if (g != 0 && get(Bytes(bytes()), industry::NOT_COUNTED) == 0) {
    put(map.global, global::BUILDINGS_CREATED,
        core::wrap_sub(get(Bytes(map.global), global::BUILDINGS_CREATED), 1));
    if (const std::uint16_t owner = get(Bytes(bytes()), industry::OWNER_ID); owner != 0) {
      if (step == TrainStep::Run) {
        OpRun run(state, clock, random, game_random);
        industry_sell(run.ctx(), owner, static_cast<std::int32_t>(building));
      } else {
        record_gap(state.counters, "building_destroy_sale",
                   "a destroyed building is not sold back to its owner", "economy and finance");
      }
    }
  }
  town_chain_remove(state, building, bytes());
  waiting_lots_release(state, bytes());
  links_release(state, bytes());
  const Bytes b = bytes();
  const TileRect box{get(b, industry::COVERED.at(0)), get(b, industry::COVERED.at(1)),
                     get(b, industry::COVERED.at(2)), get(b, industry::COVERED.at(3))};
  const bool fields = lays_fields(g);
  // The new fields start from the flags as they were before the marks go.
  if (fields && !state.town_area) state.town_area = field_flags_grid(state);
  if (const auto on_map = tile_rect_on_map(map, box))
    for (std::int32_t y = on_map->y0; y <= on_map->y1; ++y)
      for (std::int32_t x = on_map->x0; x <= on_map->x1; ++x)
        tile_mark_remove(map, x, y, formats::struct_record::KIND_MARKED,
                         static_cast<std::uint16_t>(building));
  if (const std::uint16_t st = get(Bytes(bytes()), industry::STATION); st != 0) {
    if (step == TrainStep::None) {
      record_gap(state.counters, "building_destroy_station", "a destroyed building's station is not removed",
                 "economy and finance");
    } else if (record(state, PoolKind::Station, st)) {
      OpRun run(state, clock, random, game_random);
      station_remove(run.ctx(), st);
    }
  }
  mark_drawn(state, {box.x0 - 2, box.y0 - 2, box.x1 + 2, box.y1 + 2});
  mark_drawn(state, get(Bytes(bytes()), industry::X), get(Bytes(bytes()), industry::Y));
  if (const std::uint16_t saved = get(Bytes(bytes()), industry::SAVED_TILES); saved != 0) {
    // The saved tiles lie in the field footprint up and left of the centre.
    const std::int32_t cx = get(Bytes(bytes()), industry::CENTRE_X),
                       cy = get(Bytes(bytes()), industry::CENTRE_Y);
    mark_drawn(state, {cx - SAVED_TILES_REACH, cy - SAVED_TILES_REACH, cx + 1, cy + 1});
    // Put back before the fields are refreshed, so that the refresh works on the restored ground.
    saved_tiles_restore(map, saved, cx, cy);
  }
  if (fields) refresh_fields(state, box, random);
  tiles_mark_structures(map, {box.x0 - 1, box.y0 - 1, box.x1 + 1, box.y1 + 1});
  const MutBytes out = bytes();
  // The link records were freed above, so the head must not go on pointing at them.
  put(out, industry::LINKS, 0);
  put(out, industry::SAVED_TILES, std::uint16_t{0});
  put(out, industry::LINKED_STATIONS, std::uint8_t{0});
  put(out, industry::PLACE, std::uint16_t{0});
  // From here on a second call returns at the top, which keeps the count from being lowered twice.
  put(out, industry::DESTROYED, std::uint8_t{1});
  count_op(state.counters, "building_destroy");
}

}  // namespace kelvo::sim
