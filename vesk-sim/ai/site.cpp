/*
 * Scores station tiles around a town centre and decides whether a building's footprint and its
 * track piece can lie on the map. ai_choose_site tries larger styles before smaller ones and sends
 * candidate tiles through ai_site_test, which checks the line's steps and then calls
 * ai_footprint_fits for the covered cells and the stub of track. Footprint grids run backwards:
 * row 0, column 0 is the cell with the highest x and y, so code going from that last cell to
 * another subtracts, and code going the other way adds. No state is kept between calls.
 */
#include "vesk-sim/ai/site.hpp"

#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/view.hpp"

#include <cmath>
#include <cstdlib>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace place = formats::place_record;
namespace tile = formats::tile_field;

constexpr std::int32_t CELLS = 10;
// The scan square reaches 3 tiles each way and REACH then cuts its corners: an offset of (3, 1)
// stays, (3, 2) is out.
constexpr std::int32_t WINDOW = 3;
constexpr std::int32_t REACH = 4;         // Manhattan distance of a site from the centre
constexpr std::int32_t EDGE = 4;          // tiles kept free along the map's edges
constexpr std::int32_t STYLE_REACH = 14;  // buildings farther away never count
constexpr std::int32_t APPROACH = 6;
constexpr std::uint8_t LIGHT_KIND = 18;
constexpr std::uint16_t CELL_ROAD = 0x0200;
constexpr std::uint16_t CELL_NO_ROAD = 0x0001;
constexpr std::uint8_t TRACK_RIGHT = 0x02;

// Byte k of a building type's row proper.
std::uint8_t type_byte(const formats::DataImage& image, std::uint32_t type, std::uint32_t k) {
  return image.read_u8(formats::BUILDING_TYPE_VA + 9 + formats::BUILDING_ROW_SIZE * type + k);
}

const formats::Map& map_of(const OpContext& ctx) {
  return ctx.view.state().map;
}

std::int32_t width_of(const OpContext& ctx) {
  return static_cast<std::int32_t>(map_of(ctx).width);
}

std::int32_t height_of(const OpContext& ctx) {
  return static_cast<std::int32_t>(map_of(ctx).height);
}

// Territory rights are checked only for an existing company whose TRACK_ANYWHERE is zero. Company
// 0 or an absent record leaves the check off, and the record is read only after its existence is
// known.
StepTestScope scope_for(const OpContext& ctx, std::int32_t company) {
  const TrainStepView& v = ctx.view;
  const bool rights = company > 0 && v.record_exists(PoolKind::Company, company) &&
                      v.record_get(PoolKind::Company, company, co::TRACK_ANYWHERE) == 0;
  return {.goal_x = 0,
          .goal_y = 0,
          .inner = 0,
          .company = company,
          .rights_check = rights ? std::uint8_t{1} : std::uint8_t{0}};
}

TileXY town_centre(const OpContext& ctx, std::int32_t town) {
  return {ctx.view.record_get(PoolKind::Place, town, place::COLUMN),
          ctx.view.record_get(PoolKind::Place, town, place::ROW)};
}

// Wraps a turned direction into 0..7. Left turns are written as additions (6 for a quarter, 7 for
// an eighth) so the unsigned sum never drops below zero: 1 + 6 gives 7.
std::uint8_t dir(std::uint32_t d) {
  return static_cast<std::uint8_t>(d % 8);
}

// A cell of the footprint stopping a site: the tile it stands on, the
// building there, reserved cells, rivers, roads and water, and track.
bool cell_fits(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint16_t cell,
               std::uint8_t type_flag, std::uint8_t ignore_reserved, std::int32_t own_building,
               std::uint8_t need_road) {
  const TrainStepView& v = ctx.view;
  // The southern edge is not tested here: the caller must reject rows past the map's height first,
  // as ai_footprint_fits does. The tile reads below rely on both checks.
  if (x < 0 || x >= width_of(ctx) || y < 0) return false;
  const std::uint16_t kind = static_cast<std::uint16_t>(v.tile_byte(x, y, 0) | v.tile_byte(x, y, 1) << 8);
  const std::uint8_t trees = v.tile_byte(x, y, tile::TREES.offset);
  if ((cell & CELL_ROAD) != 0 && need_road != 0 && (trees & tile::TREES_KEEP_BLOCKED) == 0) return false;
  // A building already on the tile blocks the cell unless it is own_building, so a building can be
  // tested over its own ground. A link to an industry record that no longer exists does not block.
  if (const std::uint16_t link = v.tile_link(x, y, formats::struct_record::KIND_MARKED); link != 0) {
    const std::int32_t building = v.record_get(PoolKind::Struct, link, formats::struct_record::VALUE);
    if (v.record_exists(PoolKind::Industry, building) && building != own_building) return false;
  }
  if (ignore_reserved == 0 && (kind & tile::RESERVED) != 0) return false;
  if ((kind & tile::RIVER) != 0) return false;
  if ((cell & CELL_NO_ROAD) != 0 && (trees & tile::TREES_KEEP_BLOCKED) != 0) return false;
  // The ground picks which permission bit the cell must carry. A cell with both bits fits on
  // either, one with neither fits nowhere.
  if ((cell & (tile_is_water(ctx, x, y) ? CELL_ON_WATER : CELL_ON_LAND)) == 0) return false;
  if (type_flag != 0) return false;
  // Track under a covered cell is refused whatever its direction, unlike at the stub, where
  // stub_fits accepts track along the piece's axis.
  return (v.tile_byte(x, y, tile::FLAGS.offset) & tile::FLAG_HAS_TRACK) == 0;
}

// The tile of the track piece's entrance: columns outer, rows inner.
TileXY stub_tile(const formats::DataImage& image, std::uint32_t piece, std::int32_t x, std::int32_t y) {
  // With the last cell at (20, 30), an entrance in row 2, column 3 gives (17, 28). The loop order
  // decides between several entrances: here the lowest column wins, while footprint_anchor takes
  // the lowest row.
  for (std::int32_t c = 0; c < CELLS; ++c)
    for (std::int32_t r = 0; r < CELLS; ++r)
      if ((building_type_footprint_cell(image, piece, std::uint32_t(r), std::uint32_t(c)) & CELL_ENTRANCE) !=
          0)
        return {x - c, y - r};
  return {x, y};
}

// d must be 0 to 7, as it indexes the direction tables unchecked. The result may lie off the map.
TileXY step(TileXY t, std::uint8_t d) {
  return {t.x + DIR_DX[d], t.y + DIR_DY[d]};
}

// The station's track piece must lie on straight track along its axis or
// where such track may be laid.
bool stub_fits(const OpContext& ctx, std::uint32_t type, TileXY last, std::int32_t company,
               std::int32_t own_building) {
  const TrainStepView& v = ctx.view;
  const formats::DataImage& image = v.state().tables.image;
  // The track piece is itself a building type, numbered as eight per group plus an orientation, so
  // it needs its own range check before its footprint is read.
  const std::uint32_t piece = 8u * type_byte(image, type, 1) + type_byte(image, type, 2);
  if (piece >= formats::BUILDING_TYPE_COUNT) return false;
  const TileXY stub = stub_tile(image, piece, last.x, last.y);
  // p and q are the two ends of an axis at right angles to the piece's orientation: orientation 0
  // gives 2 and 6, east and west.
  const std::uint8_t p = dir(type_byte(image, type, 2) + 2u), q = dir(type_byte(image, type, 2) + 6u);
  const TileXY sp = step(stub, p), sq = step(stub, q);
  if (!on_map(map_of(ctx), stub.x, stub.y) || !on_map(map_of(ctx), sp.x, sp.y) ||
      !on_map(map_of(ctx), sq.x, sq.y))
    return false;
  if (company != 0 &&
      (v.company_territory_rights(company, v.tile_byte(stub.x, stub.y, tile::TERRITORY.offset)) &
       TRACK_RIGHT) == 0)
    return false;
  // One bit per direction: ends 2 and 6 make 0x44. Any track bit outside the axis, such as a curve
  // or a crossing line, rules the stub out; a bare tile has no bits and passes.
  const std::uint8_t axis = static_cast<std::uint8_t>(1u << p | 1u << q);
  const std::uint8_t d = track_mask_at(ctx, stub.x, stub.y);
  if ((d & ~axis) != 0) return false;
  // A tile held by a station is acceptable only when own_building belongs to that same station.
  if (const std::int32_t station = v.tile_owner(stub.x, stub.y); station != 0) {
    if (own_building == 0 || v.record_get(PoolKind::Industry, own_building, ind::STATION) != station)
      return false;
  }
  // Straight track already joined to both neighbours needs nothing laid, so the step tests and the
  // right to start new track are skipped.
  if (d == axis && (track_mask_at(ctx, sp.x, sp.y) & 1u << q) != 0 &&
      (track_mask_at(ctx, sq.x, sq.y) & 1u << p) != 0)
    return true;
  if (!ai_step_ok(ctx, company, stub.x, stub.y, p, p, 1, 1) ||
      !ai_step_ok(ctx, company, stub.x, stub.y, q, q, 1, 1) ||
      !ai_step_ok(ctx, company, sp.x, sp.y, q, q, 1, 1))
    return false;
  // The right to begin track at any one of the three tiles is enough, since the piece can then be
  // joined from there.
  return company_may_build_at(ctx, company, stub.x, stub.y) ||
         company_may_build_at(ctx, company, sp.x, sp.y) || company_may_build_at(ctx, company, sq.x, sq.y);
}

// How many of the six cells beyond the site, toward the line, take track.
std::int32_t approach_cells(const OpContext& ctx, std::int32_t company, TileXY site, std::uint8_t b) {
  const StepTestScope scope = scope_for(ctx, company);
  // Flipping bit 2 reverses a direction (1 becomes 5), so the cells run away from the site against
  // b, while the step tested on them goes in b.
  const std::uint8_t back = b ^ 4;
  for (std::int32_t k = 1; k <= APPROACH; ++k) {
    const std::int32_t x = site.x + k * DIR_DX[back], y = site.y + k * DIR_DY[back];
    // Counting ends at the first failure: if the third cell fails the answer is 2, even if later
    // cells would pass.
    if (!path_step_test(ctx, scope, x, y, b, back, false, false, 0, 0)) return k - 1;
  }
  return APPROACH;
}

}  // namespace

std::pair<std::int32_t, std::int32_t> ai_station_styles(const OpContext& ctx, std::int32_t town) {
  const TrainStepView& v = ctx.view;
  const TileXY centre = town_centre(ctx, town);
  const Bytes radii = core::sub(v.image(), formats::image_offset(formats::CATCHMENT_VA), 12);
  const std::int32_t r0 = core::get_le<std::int32_t>(radii, 0), r1 = core::get_le<std::int32_t>(radii, 4),
                     r2 = core::get_le<std::int32_t>(radii, 8);
  // Weights within the outer, middle and inner radius. The early exits below make them nested, so
  // m0 <= m1 <= m2 and a difference is what one ring holds.
  std::int32_t m0 = 0, m1 = 0, m2 = 0;
  const std::vector<std::uint64_t>& industries = v.state().map.pool(PoolKind::Industry).order_ids;
  for (std::uint64_t id : industries) {
    const auto b = static_cast<std::int32_t>(id);
    if (v.record_get(PoolKind::Industry, b, ind::INACTIVE) != 0) continue;
    const std::int32_t dx = centre.x - v.record_get(PoolKind::Industry, b, ind::ANCHOR_X);
    const std::int32_t dy = centre.y - v.record_get(PoolKind::Industry, b, ind::ANCHOR_Y);
    // This cut is by Manhattan distance, before the radii are compared: an offset of (8, 8) is
    // dropped at 16 though it is only about 11 tiles away.
    if (std::abs(dy) + std::abs(dx) > STYLE_REACH) continue;
    const std::int32_t weight = v.record_get(PoolKind::Industry, b, ind::INDUSTRY_TYPE) == LIGHT_KIND ? 2 : 3;
    // The distance is truncated, so an offset of (3, 3) counts as 4 and lies inside a radius of 5.
    const auto d = static_cast<std::int32_t>(std::sqrt(static_cast<double>(dy * dy + dx * dx)));
    if (d >= r2) continue;
    m2 += weight;
    if (d >= r1) continue;
    m1 += weight;
    if (d < r0) m0 += weight;
  }
  // The larger style needs at least 7 from the outer ring: two buildings of weight 3 give 6 and
  // fall short, three of any kind give 6 to 9.
  const std::int32_t f = m2 < m1 + 7 ? 1 : 2;
  const std::uint8_t z = v.record_get(PoolKind::Place, town, place::ARCHITECTURE);
  if (z > 3) return {2, 2};
  if (z >= 1) return {1, f};
  // Style 0 stays the largest unless the middle ring adds 4 or more. One building adds at most 3,
  // two add at least 4.
  return {0, m1 < m0 + 4 ? 0 : f};
}

AiSite ai_choose_site(const OpContext& ctx, std::int32_t town, std::int32_t company, std::uint8_t b,
                      std::int32_t smallest, std::int32_t largest) {
  const TrainStepView& v = ctx.view;
  const TileXY c = town_centre(ctx, town);
  const std::int32_t w = width_of(ctx), h = height_of(ctx);
  // Clips the window to the map only; the wider margin of EDGE tiles is enforced inside the loops.
  const std::int32_t x0 = c.x >= EDGE ? c.x - WINDOW : 0, x1 = std::min(c.x + WINDOW, w - 1);
  const std::int32_t y0 = c.y >= EDGE ? c.y - WINDOW : 0, y1 = std::min(c.y + WINDOW, h - 1);
  if (largest < smallest) return {};
  // The same small term for every cell of the call; no generator moves.
  const auto term =
      static_cast<std::int32_t>(((static_cast<std::uint32_t>(v.clock) * 1103515245u + 12345u) >> 16) & 7);
  const std::uint8_t left = dir(b + 2u), right = dir(b + 6u);
  // Size outranks position: a smaller style is tried only when no tile in the window takes the
  // larger one.
  for (std::int32_t s = largest; s >= smallest; --s) {
    std::int32_t best = 0;
    AiSite site;
    for (std::int32_t y = y0; y <= y1; ++y) {
      if (y < EDGE || y >= h - EDGE) continue;
      for (std::int32_t x = x0; x <= x1; ++x) {
        const std::int32_t dist = std::abs(x - c.x) + std::abs(y - c.y);
        if (x <= EDGE - 1 || x >= w - EDGE || dist > REACH) continue;
        if (v.tile_track_id(x, y) != 0 || (v.tile_byte(x, y, 0) & tile::KIND_RIVER) != 0 ||
            (v.tile_byte(x, y, tile::TREES.offset) & tile::TREES_KEEP_BLOCKED) != 0 ||
            (v.tile_byte(x, y, tile::FLAGS.offset) & tile::FLAG_HAS_MARKED) != 0)
          continue;
        const auto style = static_cast<std::uint32_t>(s);
        // The right-hand orientation is a fallback, tested only when the left one fails; the two
        // are not scored against each other.
        std::uint8_t o = left;
        if (!ai_site_test(ctx, x, y, style, company, left, b)) {
          if (!ai_site_test(ctx, x, y, style, company, right, b)) continue;
          o = right;
        }
        // A tile of distance costs 3, a broken approach 9 less the cells counted. A full approach
        // at distance 2 scores term + 44 and beats five cells at distance 1, term + 43.
        const std::int32_t base = term - 3 * dist + 50;
        const std::int32_t n = approach_cells(ctx, company, {x, y}, b);
        const std::int32_t score = n == APPROACH ? base : base - 9 + n;
        // Equal scores keep the earlier tile, the northernmost and then the westernmost.
        if (score > best) {
          best = score;
          site = {true, x, y, style, o};
        }
      }
    }
    // The lowest score possible is 0 - 12 + 50 - 9 = 29, so best is still 0 only when no tile
    // passed.
    if (best != 0) return site;
  }
  return {};
}

bool ai_site_test(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t style,
                  std::int32_t company, std::uint8_t e, std::uint8_t f) {
  const std::uint8_t back = f ^ 4;
  if (!ai_step_ok(ctx, company, x, y, f, f, 1, 1) || !ai_step_ok(ctx, company, x, y, back, back, 1, 1))
    return false;
  const TileXY n = step({x, y}, f);
  // The tile ahead must let the line continue straight or bend by one eighth: for f = 0 the
  // directions tried are 0, 1 and 7.
  if (!ai_step_ok(ctx, company, n.x, n.y, f, back, 1, 1) &&
      !ai_step_ok(ctx, company, n.x, n.y, dir(f + 1u), back, 1, 1) &&
      !ai_step_ok(ctx, company, n.x, n.y, dir(f + 7u), back, 1, 1))
    return false;
  // Style 2 with orientation 3 is type 19. The sum is 64 bits wide so that a huge style cannot
  // wrap round into a valid type.
  const std::uint64_t type = e + 8ull * style;
  if (type >= formats::BUILDING_TYPE_COUNT) return false;
  const auto t = static_cast<std::uint32_t>(type);
  const formats::DataImage& image = ctx.view.state().tables.image;
  const TileXY a = footprint_anchor(image, t, x, y);
  // The halves subtracted here are added back by ai_footprint_fits, which puts the last cell on
  // the anchor again. Both sides must round alike: a size of 5 moves by 2 each way.
  return ai_footprint_fits(ctx, a.x - type_byte(image, t, 3) / 2, a.y - type_byte(image, t, 4) / 2, t,
                           company, 1, 0, true, 0);
}

bool ai_step_ok(const OpContext& ctx, std::int32_t company, std::int32_t x, std::int32_t y, std::uint8_t move,
                std::uint8_t arrival, std::uint8_t first, std::uint8_t placement) {
  // River code and water class go in as 0 instead of being worked out from the map.
  return path_step_test(ctx, scope_for(ctx, company), x, y, move, arrival, first != 0, placement != 0, 0, 0);
}

bool ai_footprint_fits(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t type,
                       std::int32_t company, std::uint8_t ignore_reserved, std::int32_t own_building,
                       bool check_track, std::uint8_t need_road) {
  if (type >= formats::BUILDING_TYPE_COUNT) return false;
  const formats::DataImage& image = ctx.view.state().tables.image;
  const std::uint8_t flag = type_byte(image, type, 0);
  const TileXY last{x + type_byte(image, type, 3) / 2, y + type_byte(image, type, 4) / 2};
  for (std::int32_t i = 0; i < CELLS; ++i) {
    const std::int32_t ty = last.y - i;
    for (std::int32_t j = 0; j < CELLS; ++j) {
      const std::uint16_t cell =
          building_type_footprint_cell(image, type, std::uint32_t(i), std::uint32_t(j));
      // Uncovered cells are not tested at all, so they may hang over the map's edge or over other
      // buildings.
      if ((cell & CELL_COVERED) == 0) continue;
      // A row past the map's last one must stay empty.
      if (ty >= height_of(ctx)) return false;
      if (!cell_fits(ctx, last.x - j, ty, cell, flag, ignore_reserved, own_building, need_road)) return false;
    }
  }
  if (!check_track || flag != 0) return true;
  return stub_fits(ctx, type, last, company, own_building);
}

// Reverses the subtraction in stub_tile: with the entrance on (17, 28) in row 2, column 3, the
// last cell is (20, 30).
TileXY footprint_anchor(const formats::DataImage& image, std::uint32_t type, std::int32_t x, std::int32_t y) {
  for (std::int32_t r = 0; r < CELLS; ++r)
    for (std::int32_t c = 0; c < CELLS; ++c)
      if ((building_type_footprint_cell(image, type, std::uint32_t(r), std::uint32_t(c)) & CELL_ENTRANCE) !=
          0)
        return {x + c, y + r};
  return {x, y};
}

TileXY footprint_anchor(const OpContext& ctx, std::uint32_t type, std::int32_t x, std::int32_t y) {
  return footprint_anchor(ctx.view.state().tables.image, type, x, y);
}

}  // namespace kelvo::sim
