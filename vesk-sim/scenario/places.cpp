/*
 * Builds and reads the records of places and territories, and puts up or clears buildings for the
 * map editor. Placing and bulldozing answer with a packed number: 0 in the low half on success,
 * otherwise a 1 with the reason in the byte above it. Construction steps run inside a short-lived
 * OpRun. Both paths that touch farm fields borrow a town scan through ScanLease, work on a fresh
 * flag grid and store that grid as the state's town_area afterwards.
 */
#include "vesk-sim/scenario/places.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/build/bulldoze.hpp"
#include "vesk-sim/build/construction.hpp"
#include "vesk-sim/build/farm_fields.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/economy/town.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace place = formats::place_record;
namespace territory = formats::territory_record;
namespace structure = formats::struct_record;
namespace industry = formats::industry_record;
using formats::get;
using formats::put;

// Counts links, not records: the loop in editor_place_id_at looks at up to 64 records, which 63
// links join. The bound also ends the walk when a chain runs in a circle.
constexpr std::size_t CHAIN_LINKS_MAX = 63;
constexpr std::size_t PLACE_NAME_MAX = 21;
constexpr std::uint8_t PLACE_BYTE_17 = 1;
constexpr std::uint8_t PLACE_BYTE_44 = 2;
constexpr std::int32_t PLACE_VALUE_46 = 100;
constexpr std::uint16_t INTENSITY_BASE = 80;
constexpr std::uint32_t INTENSITY_SPAN = 41;
constexpr std::int16_t PLACE_WEIGHT = 100;
constexpr std::uint32_t FIRST_TERRITORY = 1;
constexpr std::uint8_t REASON_PLACEMENT = 20;
constexpr std::int32_t FIELD_SCAN_BEFORE = 12, FIELD_SCAN_AFTER = 5;
constexpr std::int32_t AREA_SCAN_MARGIN = 6;
constexpr std::uint16_t DONE = 0;

// Reason 20 gives 20 * 256 + 1 = 5121. With an 8-bit reason the result fits in 16 bits, which
// editor_bulldoze relies on when it narrows it.
constexpr std::uint32_t refusal(std::uint8_t reason) {
  return std::uint32_t{reason} << 8 | 1;
}

// The text ends at the first zero byte, or at the end of the window when there is none, so a name
// that fills its field needs no terminator.
std::string text_field(Bytes record, std::size_t at, std::size_t window) {
  const Bytes f = core::sub(record, at, window);
  const auto end = std::find(f.begin(), f.end(), std::uint8_t{0});
  return core::lossy_utf8(
      {reinterpret_cast<const char*>(f.data()), static_cast<std::size_t>(end - f.begin())});
}

// Packs four flag bytes into one number, a byte each, with any nonzero value reduced to 1: the
// bytes 5, 0, 0, 1 give 0x01000001.
std::uint32_t flag_set(Bytes record, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v |= (record[at + k] != 0 ? 1u : 0u) << (8 * k);
  return v;
}

// The scan a year step keeps, or a fresh one over the rectangle; the kept
// one goes back when done.
struct ScanLease {
  SimState& s;
  std::optional<TownScan> kept;
  TownScan local;
  // Takes the scan out of state.scratch, which stays empty while the lease lives. Only when there
  // was none is the rectangle scanned; a kept scan is used as it is, whatever rectangle was asked
  // for.
  ScanLease(SimState& state, const TileRect& r) : s(state), kept(std::exchange(state.scratch, {})) {
    if (!kept) local = town_area_scan(state, r.x0, r.y0, r.x1, r.y1);
  }
  // A scan made by the lease itself is dropped here and does not become the kept one.
  ~ScanLease() {
    if (kept) s.scratch = std::move(kept);
  }
  // Not copyable, since two leases would both hand a kept scan back.
  ScanLease(const ScanLease&) = delete;
  ScanLease& operator=(const ScanLease&) = delete;
  TownMask mask() const {
    const TownScan& t = kept ? *kept : local;
    return {t.x, t.y, t.width, t.height, t.bytes};
  }
};

// Lays the fields of building id around x, y. The industry record must exist, because rec
// dereferences the lookup without a test. The scan reaches further to the low side than to the
// high one: for x = 20 it covers columns 8 to 25.
void lay_editor_fields(SimState& s, std::uint32_t& random, std::uint32_t id, std::uint32_t type,
                       std::int32_t x, std::int32_t y) {
  const ScanLease scan(
      s, {x - FIELD_SCAN_BEFORE, y - FIELD_SCAN_BEFORE, x + FIELD_SCAN_AFTER, y + FIELD_SCAN_AFTER});
  ByteVec grid = field_flags_grid(s);
  FieldState fields{grid, scan.mask()};
  // Looked up again at each use, so no pointer into the pool is held across building_fields_apply.
  const auto rec = [&] { return MutBytes(s.map.pool(PoolKind::Industry).get(id)->bytes); };
  const std::uint8_t kind = get(Bytes(rec()), industry::INDUSTRY_TYPE);
  const std::uint16_t head = building_fields_apply(s, fields, s.tables.image, random, type, kind, x, y,
                                                   get(Bytes(rec()), industry::SAVED_TILES));
  // The call takes the old SAVED_TILES value and answers the new one, which has to be written back
  // to the record.
  put(rec(), industry::SAVED_TILES, head);
  s.town_area = std::move(grid);
}

}  // namespace

std::uint16_t editor_place_id_at(SimState& state, std::int32_t column, std::int32_t row) {
  const formats::Map& map = state.map;
  if (!on_map(map, column, row)) return 0;
  std::uint16_t id = get(
      map.tile(static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(column)), tile::CHAIN);
  const formats::RecordPool& pool = map.pool(PoolKind::Struct);
  // The first place record in the chain decides, and its VALUE is the place's id. A link to a
  // missing record ends the search with 0, like the end of the chain.
  for (std::size_t n = 0; id != 0 && n <= CHAIN_LINKS_MAX; ++n) {
    const formats::PoolRecord* r = pool.get(id);
    if (!r) return 0;
    if (get(Bytes(r->bytes), structure::KIND) == structure::KIND_PLACE)
      return static_cast<std::uint16_t>(get(Bytes(r->bytes), structure::VALUE));
    id = get(Bytes(r->bytes), structure::NEXT);
  }
  return 0;
}

ByteVec place_record_new(SimState&, std::uint64_t record_size, std::uint32_t id, std::int32_t column,
                         std::int32_t row, std::uint32_t width, std::uint32_t height, std::uint32_t& random,
                         Bytes name) {
  // Bytes not written below stay 0. That includes the first two AREA entries, so the area runs
  // from 0, 0 to the last column and row, for example 255, 255 on a map of 256 × 256.
  ByteVec rec(std::max<std::uint64_t>(record_size, place::STORED_SIZE), 0);
  put(rec, place::OWN_ID, static_cast<std::uint16_t>(id));
  put(rec, place::COLUMN, static_cast<std::int16_t>(column));
  put(rec, place::ROW, static_cast<std::int16_t>(row));
  put(rec, place::AREA.at(2), static_cast<std::int16_t>(width - 1));
  put(rec, place::AREA.at(3), static_cast<std::int16_t>(height - 1));
  put(rec, place::EDITOR_17, PLACE_BYTE_17);
  std::copy_n(name.begin(), std::min(name.size(), PLACE_NAME_MAX), rec.begin() + place::TEXT.offset);
  put(rec, place::ARCHITECTURE, PLACE_BYTE_44);
  put(rec, place::VALUE_46, PLACE_VALUE_46);
  // Gives 80 to 120: a draw of 100 leaves 100 % 41 = 18 and so 98. This is the one draw taken from
  // random, so a second one here would shift the numbers that later callers get.
  put(rec, place::INTENSITY,
      static_cast<std::uint16_t>(INTENSITY_BASE + core::range_rng_draw(random) % INTENSITY_SPAN));
  for (std::size_t i = 0; i < place::WEIGHTS.count; ++i) put(rec, place::WEIGHTS.at(i), PLACE_WEIGHT);
  return rec;
}

// The size is read from the field named ARCHITECTURE and the architecture from EDITOR_17, so a
// record fresh from place_record_new shows size 2 and architecture 1.
PlaceSummary place_summary(std::uint16_t id, Bytes record) {
  core::check_invariant(record.size() >= place::STORED_SIZE, "a place record holds 180 bytes");
  PlaceSummary p;
  p.id = id;
  p.name = place_name_text(record);
  for (std::size_t i = 0; i < place::WEIGHTS.count; ++i)
    p.weights.push_back(get(record, place::WEIGHTS.at(i)));
  p.column = static_cast<std::uint16_t>(get(record, place::COLUMN));
  p.row = static_cast<std::uint16_t>(get(record, place::ROW));
  p.kind = get(record, place::KIND);
  p.size = get(record, place::ARCHITECTURE);
  p.architecture = get(record, place::EDITOR_17);
  p.trend = get(record, place::EDITOR_73);
  return p;
}

std::string place_name_text(Bytes record) {
  return text_field(record, place::TEXT.offset, place::NAME_BYTES);
}

TerritorySummary territory_summary(Bytes record) {
  core::check_invariant(record.size() >= territory::EDITOR_78.end(), "a territory record holds 80 bytes");
  TerritorySummary t;
  t.name = territory_name_text(record);
  t.rights = flag_set(record, territory::ACCESS_A.offset);
  t.buyable = flag_set(record, territory::ACCESS_B.offset);
  t.goodwill = get(record, territory::EDITOR_78);
  t.border_visible = get(record, territory::SHOWS_BORDER) != 0;
  t.remap_right_click = get(record, territory::FLAG_37) != 0;
  t.separate_purchases = get(record, territory::FLAG_67) != 0;
  t.id = record[territory::ID.offset];
  t.remap_to = get(record, territory::REMAP);
  return t;
}

std::string territory_name_text(Bytes record) {
  return text_field(record, territory::NAME.offset, territory::NAME.count);
}

// All refusals are decided before the first write, so a refused removal leaves the map as it was.
// Their order settles which code is answered when several apply.
std::uint8_t territory_remove(SimState& state, std::uint32_t id) {
  formats::RecordPool& pool = state.map.pool(PoolKind::Territory);
  if (id == 0 || !pool.get(id)) return TERRITORY_MISSING;
  const std::vector<std::uint64_t> order = pool.order();
  const auto first =
      std::find_if(order.begin(), order.end(), [&](std::uint64_t t) { return pool.get(t) != nullptr; });
  // Territory 1 stays because it receives the tiles of removed ones. The first existing territory
  // in pool order is kept as well, whatever its id.
  if (id == FIRST_TERRITORY || (first != order.end() && *first == id)) return TERRITORY_FIRST;
  for (const formats::PoolRecord& r : pool.records) {
    core::check_invariant(r.bytes.size() > territory::REMAP.offset,
                          "a territory record holds its remap byte");
    // Another territory still names this one as its remap target: removing 5 while territory 3
    // remaps to 5 is refused.
    if (r.id != id && get(Bytes(r.bytes), territory::REMAP) == id) return TERRITORY_REMAPPED;
  }
  formats::Map& map = state.map;
  for (std::size_t i = 0; i < map.tile_count(); ++i)
    if (const MutBytes t = map.tile(i); get(Bytes(t), tile::TERRITORY) == id)
      put(t, tile::TERRITORY, std::uint8_t{1});
  pool.free(id);
  return EDIT_DONE;
}

std::uint64_t editor_place_building(SimState& state, World& world, std::int32_t column, std::int32_t row,
                                    std::uint32_t type, std::uint8_t rotation) {
  std::int32_t id = 0;
  {
    OpRun run(state, world.clock, world.random, world.game_random);
    if (building_placement_check(run.ctx(), column, row, type, 0) == PLACEMENT_REFUSED)
      return refusal(REASON_PLACEMENT);
    // 0xFF stands for no chosen rotation and is handed on as style -1.
    const std::int32_t style = rotation == 0xFF ? -1 : rotation;
    id = building_create_at(run.ctx(), {.x = column,
                                        .y = row,
                                        .type = static_cast<std::int32_t>(type),
                                        .company = 0,
                                        .place = 0,
                                        .style = style});
    // The scope ends the OpRun here, before the steps below work on the state directly.
    tiles_mark_pending(run.ctx());
  }
  const formats::DataImage& image = state.tables.image;
  const auto uid = static_cast<std::uint32_t>(id);
  std::int32_t x = column, y = row;
  // For types whose table row starts with a nonzero byte the fields are laid around the centre
  // stored in the new record, not around the clicked tile.
  if (image.read_u8(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * type) != 0)
    if (const formats::PoolRecord* r = state.map.pool(PoolKind::Industry).get(uid)) {
      x = get(Bytes(r->bytes), industry::CENTRE_X);
      y = get(Bytes(r->bytes), industry::CENTRE_Y);
    }
  if (footprint_any_cell(image, type, CELL_FIELD)) lay_editor_fields(state, world.random, uid, type, x, y);
  building_link_stations(state, id);
  // The id goes into the upper half and the low half stays 0: building 7 gives 7 * 2^32.
  return std::uint64_t{uid} << 32;
}

// The buildings are listed from the tile marks before anything is cleared. A refused clearing
// returns before any of them is destroyed.
std::uint16_t editor_bulldoze(SimState& state, World& world, std::int32_t column, std::int32_t row,
                              std::int32_t radius) {
  const formats::Map& map = state.map;
  std::vector<std::uint32_t> buildings;
  const std::int64_t c = radius;
  const std::int64_t x0 = std::max<std::int64_t>(column - c, 0);
  const std::int64_t x1 = std::min<std::int64_t>(column + c, static_cast<std::int64_t>(map.width) - 1);
  const std::int64_t y0 = std::max<std::int64_t>(row - c, 0);
  const std::int64_t y1 = std::min<std::int64_t>(row + c, static_cast<std::int64_t>(map.height) - 1);
  for (std::int64_t x = x0; x <= x1; ++x)
    for (std::int64_t y = y0; y <= y1; ++y) {
      const double dx = static_cast<double>(x - column), dy = static_cast<double>(y - row);
      // The distance is rounded down, so the disc is a little wide: with radius 2 the corner (2,
      // 2) at 2.83 still counts, with radius 3 the corner (3, 3) at 4.24 does not.
      if (static_cast<std::int64_t>(std::floor(std::sqrt(dx * dx + dy * dy))) > c) continue;
      const auto b = tile_mark_value(map, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                     structure::KIND_MARKED);
      if (!b || *b < 1 || !map.pool(PoolKind::Industry).get(static_cast<std::uint64_t>(*b))) continue;
      // A building that covers several tiles of the disc is listed once.
      if (std::find(buildings.begin(), buildings.end(), *b) == buildings.end())
        buildings.push_back(static_cast<std::uint32_t>(*b));
    }
  CommandResult r = 0;
  {
    OpRun run(state, world.clock, world.random, world.game_random);
    r = bulldoze_building(run.ctx(), 0, column, row, radius, false);
  }
  if (command_refused(r)) return static_cast<std::uint16_t>(refusal(command_code(r)));
  // Looked up again, since a building may be gone by now, through the clearing or through an
  // earlier destruction in this loop.
  for (std::uint32_t b : buildings)
    if (state.map.pool(PoolKind::Industry).get(b))
      building_destroy(state, world.random, world.clock, world.game_random, TrainStep::None, b);
  return DONE;
}

// The scan is 6 tiles wider than the area on each side, while the refresh itself gets the plain
// area: x = 10 and w = 4 scan columns 4 to 20. The sums are made in 64 bits and clamped, so an
// area near the integer limits does not overflow.
void editor_refresh_area(SimState& state, std::uint32_t& random, const AreaRect& area) {
  const std::int64_t x0 = std::int64_t{area.x} - AREA_SCAN_MARGIN,
                     y0 = std::int64_t{area.y} - AREA_SCAN_MARGIN;
  const std::int64_t x1 = std::int64_t{area.x} + area.w + AREA_SCAN_MARGIN;
  const std::int64_t y1 = std::int64_t{area.y} + area.h + AREA_SCAN_MARGIN;
  const auto c32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  const ScanLease scan(state, {c32(x0), c32(y0), c32(x1), c32(y1)});
  ByteVec grid = field_flags_grid(state);
  FieldState fields{grid, scan.mask()};
  fields_terrain_refresh(state, fields, random, area.x, area.y, area.w, area.h);
  state.town_area = std::move(grid);
}

}  // namespace kelvo::sim
