/*
 * Joins stations to the buildings inside their catchment, and answers nearby map questions such as
 * the closest place or the corner heights of a tile. Linking starts in station_link_buildings,
 * takes mask and radius from the rules in station_catchment_test, measures in catchment_test and
 * stores each hit through add_link and link_add. A link is one pool record threaded into two lists
 * at once, one headed in the building and one in the station, so both must be live first.
 */
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/ai/site.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace industry = formats::industry_record;
namespace station = formats::station_record;
namespace link = formats::link_record;
namespace place = formats::place_record;
using formats::PoolKind;

// Starting value for the nearest-cell search; it survives when a mask has no catchment cell, and
// the hit then fails for any radius below 9999.
constexpr std::int32_t NO_CELL = 9999;
constexpr std::int64_t NO_PLACE_DISTANCE = 99999;
constexpr std::uint8_t PLACE_CITY = 0;
constexpr std::uint8_t PLACE_LABEL = 2;

// The fraction is dropped, so an offset of (3, 3) gives 4.24 and counts as 4, which a radius of 4
// still covers.
std::int32_t tile_distance(double dx, double dy) {
  return core::trunc_i32(std::sqrt(dx * dx + dy * dy));
}

namespace {
// Copies the ids in pool order, so callers loop over a snapshot and not over the pool itself.
std::vector<std::int32_t> ids_in(const formats::Map& map, PoolKind kind) {
  std::vector<std::int32_t> ids;
  for (std::uint64_t id : map.pool(kind).order()) ids.push_back(static_cast<std::int32_t>(id));
  return ids;
}
}  // namespace

std::vector<std::int32_t> ids_of(const OpContext& ctx, PoolKind kind) {
  return ids_in(ctx.view.state().map, kind);
}

void add_link(OpContext& ctx, std::int32_t s, std::int32_t b, std::int32_t distance) {
  ctx.view.record_mut(PoolKind::Industry, b);  // both ends must exist
  ctx.view.record_mut(PoolKind::Station, s);
  if (!link_add(ctx.view.state().map, s, b, distance)) core::fatal("pool grows");
}

}  // namespace

// Pushes the new link at the front of both lists: the record first takes over the two old heads,
// then the heads are pointed at it. Returns false when the pool yields no id.
bool link_add(formats::Map& map, std::int32_t s, std::int32_t b, std::int32_t distance) {
  formats::PoolRecord* building = map.pool(PoolKind::Industry).get(static_cast<std::uint64_t>(b));
  formats::PoolRecord* st = map.pool(PoolKind::Station).get(static_cast<std::uint64_t>(s));
  core::check_invariant(building && st, "a link joins a live building and station");
  formats::RecordPool& pool = map.pool(PoolKind::Link);
  // Zero-filled and at least MIN_SIZE long, so the fields below fit even if the pool declares a
  // smaller record.
  ByteVec rec(std::max<std::size_t>(pool.record_size, link::MIN_SIZE), 0);
  formats::put(rec, link::BUILDING, static_cast<std::uint16_t>(b));
  formats::put(rec, link::VALUE, static_cast<std::uint16_t>(s));
  formats::put(rec, link::DISTANCE, static_cast<std::uint16_t>(distance));
  formats::put(rec, link::NEXT, formats::get(Bytes(building->bytes), industry::LINKS));
  formats::put(rec, link::NEXT_OF_STATION,
               static_cast<std::int32_t>(formats::get(Bytes(st->bytes), station::LINKS_A)));
  const auto id = formats::pool_alloc(pool, std::move(rec));
  if (!id) return false;
  // The two ends are written only after the allocation succeeded; a failure therefore leaves both
  // lists and both counters as they were.
  const MutBytes bb = building->bytes, sb = st->bytes;
  formats::put(bb, industry::LINKS, static_cast<std::int32_t>(*id));
  formats::put(bb, industry::LINKED_STATIONS,
               static_cast<std::uint8_t>(formats::get(Bytes(bb), industry::LINKED_STATIONS) + 1));
  formats::put(sb, station::LINKS_A, *id);
  formats::put(sb, station::LINKS_B, formats::get(Bytes(sb), station::LINKS_B) + 1);
  return true;
}

// The values are matched by position, so their order must follow the members of CatchmentEntry.
CatchmentEntry catchment_entry_of(Bytes building) {
  return {formats::get(building, industry::TYPE), formats::get(building, industry::ANCHOR_X),
          formats::get(building, industry::ANCHOR_Y), formats::get(building, industry::CENTRE_X),
          formats::get(building, industry::CENTRE_Y)};
}

// Works in two stages: a cheap distance check against the anchor, then the nearest flagged cell of
// the 10 by 10 mask. The radius is inclusive.
CatchmentHit catchment_test(const formats::Footprint& mask, std::int32_t radius, std::int32_t x,
                            std::int32_t y, const CatchmentEntry& e) {
  const auto fx = [](std::int32_t v) { return double{static_cast<float>(v)}; };
  if (tile_distance(fx(e.anchor_x) - fx(x), fx(e.anchor_y) - fx(y)) >
      std::int64_t{radius} + CATCHMENT_COARSE_MARGIN)
    return {};
  std::int32_t nearest = NO_CELL;
  // The mask runs backwards from (gx, gy): with gx = 20, mask column 3 stands for map column 17,
  // and rows go the same way.
  for (std::int32_t r = 0; r < 10; ++r)
    for (std::int32_t c = 0; c < 10; ++c)
      if ((mask[std::size_t(r)][std::size_t(c)] & CATCHMENT_CELL) != 0)
        nearest = std::min(nearest, tile_distance(fx(e.gx - c) - fx(x), fx(e.gy - r) - fx(y)));
  return {radius >= nearest, nearest};
}

CatchmentHit station_catchment_test(const OpContext& ctx, std::int32_t x, std::int32_t y,
                                    std::uint32_t size_class, const CatchmentEntry& e) {
  // Both values index tables of the rules, so callers holding unchecked records must filter them
  // first, as station_link_buildings does.
  core::check_invariant(size_class < ctx.rules.catchment_radii.size(), "catchment size class beyond 2");
  core::check_invariant(e.type < ctx.rules.footprints.size(), "building type beyond the catchment masks");
  return catchment_test(ctx.rules.footprints[e.type], ctx.rules.catchment_radii[size_class], x, y, e);
}

// Existing links are not looked up, so a second call for the same station would add its links
// again.
void station_link_buildings(OpContext& ctx, std::int32_t s) {
  TrainStepView& v = ctx.view;
  const std::uint8_t size = v.record_get(PoolKind::Station, s, station::SIZE_CLASS);
  if (size >= ctx.rules.catchment_radii.size()) return;
  const auto x = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, station::COLUMN));
  const auto y = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, station::ROW));
  for (std::int32_t b : ids_of(ctx, PoolKind::Industry)) {
    if (v.record_get(PoolKind::Industry, b, industry::DESTROYED) != 0) continue;
    const CatchmentEntry e = catchment_entry_of(v.record_bytes(PoolKind::Industry, b));
    if (e.type >= ctx.rules.footprints.size()) continue;
    // A building whose INDUSTRY_TYPE is 0 is linked only to the station named in its own STATION
    // field, however close others are. The id is narrowed to 16 bits to compare like with like.
    if (v.record_get(PoolKind::Industry, b, industry::INDUSTRY_TYPE) == 0 &&
        v.record_get(PoolKind::Industry, b, industry::STATION) != static_cast<std::uint16_t>(s))
      continue;
    const CatchmentHit hit = station_catchment_test(ctx, x, y, size, e);
    if (hit.inside) add_link(ctx, s, b, hit.distance);
  }
}

std::int32_t nearest_place(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  return nearest_place(ctx.view, x, y);
}

// Returns the OWN_ID field of the closest eligible place, or -1 when none lies nearer than 99999.
std::int32_t nearest_place(const TrainStepView& v, std::int32_t x, std::int32_t y) {
  const formats::Map& map = v.state().map;
  const bool second_set = formats::get_or_zero(Bytes(map.header), formats::header_field::INDUSTRY_SET) != 0;
  std::vector<std::int32_t> ids = ids_in(map, PoolKind::Place);
  // Together with the strict comparison below, ascending order settles ties for the lowest id,
  // whatever the pool order. Ties are common as distances are truncated: offsets (2, 0) and (2, 1)
  // both count as 2.
  std::sort(ids.begin(), ids.end());
  std::int64_t best = NO_PLACE_DISTANCE;
  std::int32_t result = -1;
  for (std::int32_t p : ids) {
    const std::uint8_t kind = v.record_get(PoolKind::Place, p, place::SIZE_CLASS);
    const std::int32_t px = v.record_get(PoolKind::Place, p, place::COLUMN);
    const std::int32_t py = v.record_get(PoolKind::Place, p, place::ROW);
    // Labels count only with a non-zero INDUSTRY_SET, and not when they sit on water. on_map comes
    // first so that the water lookup sees only tiles on the map.
    const bool label =
        second_set && kind == PLACE_LABEL && !(on_map(map, px, py) && tile_is_water(map, px, py));
    if (kind != PLACE_CITY && !label) continue;
    const std::int32_t dy = y - py, dx = x - px;
    // Squares and sum stay in 32-bit wrapping arithmetic, which is exact while the sum is below
    // 2^31.
    const std::int32_t sum = core::wrap_add(core::wrap_mul(dy, dy), core::wrap_mul(dx, dx));
    const std::int32_t o = core::trunc_i32(std::sqrt(static_cast<double>(sum)));
    if (o < best) {
      best = o;
      result = v.record_get(PoolKind::Place, p, place::OWN_ID);
    }
  }
  return result;
}

// Takes the first match in pool order; 0 is also the answer when no company qualifies.
std::int32_t first_human_company(const OpContext& ctx) {
  for (std::int32_t c : ids_of(ctx, PoolKind::Company))
    if (ctx.view.record_get(PoolKind::Company, c, formats::company_record::IN_PLAY) != 0 &&
        company_has_human_chairman(ctx, c))
      return c;
  return 0;
}

// Heights come back in the order the corners were asked for, and a vertex index outside the grid
// yields 0.
std::array<std::int32_t, 4> tile_corner_heights(const formats::Map& map, std::array<std::uint32_t, 4> corners,
                                                std::int32_t x, std::int32_t y) {
  const std::int64_t w = map.width;
  // Vertex rows hold w + 1 entries, one more than the tiles. With w = 10, tile (3, 2) starts at 3
  // + 11 * 2 = 25, and its corners clockwise from the top-left are 25, 26, 37 and 36.
  const std::array<std::int64_t, 4> offset{0, 1, w + 2, w + 1};
  std::array<std::int32_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::int64_t k = std::int64_t{x} + (w + 1) * y + offset[corners[i] & 3];
    if (k >= 0 && static_cast<std::uint64_t>(k) < map.elevations.size())
      out[i] = static_cast<std::int16_t>(map.elevations[static_cast<std::size_t>(k)]);
  }
  return out;
}

// Steps back from the footprint anchor by half the type's bounds, rounded down: a width of 5 moves
// x by 2.
Anchor entrance_anchor(const formats::DataImage& image, std::uint32_t type, std::int32_t x, std::int32_t y) {
  const FootprintBounds b = building_type_bounds(image, type);
  const TileXY a = footprint_anchor(image, type, x, y);
  return {a.x - (b.width >> 1), a.y - (b.height >> 1)};
}

}  // namespace kelvo::sim
