/*
 * Plans and lays a line between two towns and puts a station at each end. ai_build_line picks a
 * site in each town, marks the cells that the stations need, then either searches for a route and
 * prices it in a dry run or lays the track. The marks live in the tiles themselves, and a
 * ReservationList remembers what each tile held before, so each list must be restored once the
 * route is done. Stations follow only after track was really laid.
 */
#include "vesk-sim/ai/build.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/ai/site.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/route.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/context.hpp"

#include <cmath>
#include <cstdlib>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace place = formats::place_record;
namespace tile = formats::tile_field;

constexpr std::int32_t CELLS = 10;
constexpr double MIN_LINE_LENGTH = 8;

// The tile is marked as drawn before it is handed out, because callers write to it. A cell off the
// map breaks the invariant, so sites and footprints must lie within it.
MutBytes tile_mut(OpContext& ctx, std::int32_t x, std::int32_t y) {
  formats::Map& map = ctx.view.state().map;
  core::check_invariant(x >= 0 && y >= 0 && static_cast<std::uint64_t>(x) < map.width &&
                            static_cast<std::uint64_t>(y) < map.height,
                        "reserved cell on the map");
  mark_drawn(ctx.view.state(), x, y);
  return map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
}

std::uint32_t station_type(const AiSite& site) {
  // The low three bits hold the direction and the style stands above them: direction 2 in style 3
  // is type 26.
  return site.direction + 8u * site.style;
}

TileXY centre_of(const OpContext& ctx, std::int32_t town) {
  return {ctx.view.record_get(PoolKind::Place, town, place::COLUMN),
          ctx.view.record_get(PoolKind::Place, town, place::ROW)};
}

// Both footprints of one end: the station, and the largest allowed one turned
// the other way; in a dry run also the cell behind it.
void reserve_end(OpContext& ctx, ReservationList& list, const AiSite& site, std::uint8_t end_direction,
                 std::int32_t largest, bool dry_run) {
  ai_reserve_footprint(ctx, list, static_cast<std::int32_t>(station_type(site)), site.x, site.y);
  // Flipping bit 4 turns a direction to its opposite among the eight, as 2 to 6. Marking the
  // largest style as well keeps room for a later, bigger station.
  ai_reserve_footprint(ctx, list, (site.direction ^ 4) + 8 * largest, site.x, site.y);
  if (!dry_run) return;
  const std::uint8_t back = end_direction ^ 4;
  ai_reserve_cell(ctx, list, site.x + DIR_DX[back], site.y + DIR_DY[back]);
}

}  // namespace

void ai_reserve_cell(OpContext& ctx, ReservationList& list, std::int32_t x, std::int32_t y) {
  const MutBytes t = tile_mut(ctx, x, y);
  // The old bit has to be saved before it is set. A cell reserved twice gets two entries, and the
  // second one records the mark made by the first.
  list.push_back({x, y, static_cast<std::uint8_t>(t[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED)});
  t[tile::FLAGS.offset] |= tile::FLAG_HAS_MARKED;
}

void ai_reserve_footprint(OpContext& ctx, ReservationList& list, std::int32_t type, std::int32_t x,
                          std::int32_t y) {
  // A type outside the table reserves nothing, so callers need not check the style they combine.
  if (type < 0 || type >= static_cast<std::int32_t>(formats::BUILDING_TYPE_COUNT)) return;
  const formats::DataImage& image = ctx.view.state().tables.image;
  const auto t = static_cast<std::uint32_t>(type);
  const TileXY a = footprint_anchor(image, t, x, y);
  for (std::int32_t i = 0; i < CELLS; ++i)
    for (std::int32_t j = 0; j < CELLS; ++j)
      if ((building_type_footprint_cell(image, t, std::uint32_t(i), std::uint32_t(j)) & CELL_SOLID) != 0)
        ai_reserve_cell(ctx, list, a.x - j, a.y - i);
}

void ai_reservations_restore(OpContext& ctx, ReservationList& list) {
  // Going backwards lets the oldest entry write last. A free cell reserved twice has the entries
  // clear, set; in forward order the set bit would win and the cell would stay marked.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const MutBytes t = tile_mut(ctx, it->x, it->y);
    t[tile::FLAGS.offset] =
        static_cast<std::uint8_t>((t[tile::FLAGS.offset] & ~tile::FLAG_HAS_MARKED) | it->old_bit);
  }
  list.clear();
}

std::int32_t ai_building_price(const OpContext& ctx, std::uint32_t type) {
  return static_cast<std::int32_t>(
      ctx.view.state().tables.image.read_u32(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * type));
}

std::int32_t ai_line_bridge_kind(const OpContext& ctx) {
  // With NO_CONSEQUENCES set the year does not matter. Otherwise 1839 gives kind 1, 1840 to 1879
  // kind 2, and 1880 onwards kind 3.
  if (formats::get_or_zero(ctx.view.state().map.global, formats::global_field::NO_CONSEQUENCES) != 0)
    return 3;
  if (ctx.view.year < 1840) return 1;
  return ctx.view.year < 1880 ? 2 : 3;
}

bool ai_build_line(OpContext& ctx, std::int32_t town_a, std::int32_t town_b, std::uint8_t dry_run,
                   std::int32_t* cost) {
  TrainStepView& v = ctx.view;
  const std::int32_t c = ctx.acting_company;
  const TileXY a = centre_of(ctx, town_a), b = centre_of(ctx, town_b);
  std::uint8_t g = 0;
  // The longer axis decides the heading from the first town to the second, and a tie goes to x.
  // From (10, 10) to (40, 20) the distances are 30 and 10, so g is 2 and h is 6.
  if (std::abs(b.x - a.x) < std::abs(b.y - a.y))
    g = b.y > a.y ? 4 : 0;
  else
    g = b.x > a.x ? 2 : 6;
  const std::uint8_t h = g ^ 4;
  const auto [smin_a, smax_a] = ai_station_styles(ctx, town_a);
  const AiSite site_a = ai_choose_site(ctx, town_a, c, g, smin_a, smax_a);
  if (!site_a.found) return false;
  const auto [smin_b, smax_b] = ai_station_styles(ctx, town_b);
  const AiSite site_b = ai_choose_site(ctx, town_b, c, h, smin_b, smax_b);
  if (!site_b.found) return false;
  const double dx = static_cast<float>(site_b.x - site_a.x), dy = static_cast<float>(site_b.y - site_a.y);
  // The length is measured between the chosen sites, not the town centres. Sites 5 and 6 tiles
  // apart on the two axes give 7.8 and are refused; 6 and 6 give 8.5 and pass.
  if (std::sqrt(dx * dx + dy * dy) < MIN_LINE_LENGTH) return false;
  // The returns above leave before anything is marked. From here on both branches must run down to
  // the restore, or the marks would stay in the map.
  ReservationList list;
  reserve_end(ctx, list, site_a, g, smax_a, dry_run != 0);
  reserve_end(ctx, list, site_b, h, smax_b, dry_run != 0);
  bool result = false;
  if (dry_run != 0) {
    const RouteResult r = path_search(ctx, {.from_x = site_a.x,
                                            .from_y = site_a.y,
                                            .to_x = site_b.x,
                                            .to_y = site_b.y,
                                            .start_direction = g,
                                            .end_direction = h,
                                            .company = c,
                                            .new_track = 1,
                                            .want_path = 1});
    result = r.found != 0;
    // The cost is written only when a route was found, so on failure the caller's value is
    // unchanged. It covers the route and both stations.
    if (result && cost != nullptr)
      *cost = core::wrap_add(core::wrap_add(static_cast<std::int32_t>(r.total_cost),
                                            ai_building_price(ctx, station_type(site_a))),
                             ai_building_price(ctx, station_type(site_b)));
  } else {
    result = track_lay_route(ctx, {.company = c,
                                   .x1 = site_a.x,
                                   .y1 = site_a.y,
                                   .x2 = site_b.x,
                                   .y2 = site_b.y,
                                   .start_direction = h,
                                   .end_direction = h,
                                   .bridge_type = ai_line_bridge_kind(ctx),
                                   .single = 0,
                                   .electric = v.record_get(PoolKind::Company, c, co::ELECTRIC_TRACK)})
                 .laid != 0;
  }
  // The marks come off before the stations go up; restoring later would write old bits over tiles
  // the new stations stand on.
  ai_reservations_restore(ctx, list);
  if (dry_run != 0 || !result) return result;
  ai_build_station(ctx, site_a);
  ai_build_station(ctx, site_b);
  return true;
}

void ai_build_station(OpContext& ctx, const AiSite& site) {
  TrainStepView& v = ctx.view;
  const std::uint32_t t = station_type(site);
  if (t >= formats::BUILDING_TYPE_COUNT) return;
  const Anchor at = entrance_anchor(v.state().tables.image, t, site.x, site.y);
  formats::RecordPool& pool = v.state().map.pool(PoolKind::Industry);
  // The new record starts as zero bytes, at least STORED_SIZE long even if the pool's own record
  // size is smaller.
  const auto id = formats::pool_alloc(pool, ByteVec(std::max(pool.record_size, ind::STORED_SIZE), 0));
  // A pool that cannot grow leaves this station unbuilt; the line stands.
  if (!id) return;
  const auto b = static_cast<std::int32_t>(*id);
  building_create(ctx, b,
                  {.x = at.x,
                   .y = at.y,
                   .type = static_cast<std::int32_t>(t),
                   .company = ctx.acting_company,
                   .place = 0,
                   .style = -1,
                   .flag = 0});
  // The record is looked up again after building_create. If it is not there, station 0 is passed
  // on to the upgrades.
  const std::int32_t s = b > 0 && v.record_exists(PoolKind::Industry, b)
                             ? std::int32_t{v.record_get(PoolKind::Industry, b, ind::STATION)}
                             : 0;
  ai_station_upgrades(ctx, s);
}

}  // namespace kelvo::sim
