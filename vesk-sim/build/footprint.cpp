/*
 * Works out where a building type's cells fall on the map, whether the type may stand there, and
 * what it does to the tiles and ground below. A type is a 10 x 10 cell grid in a data image; its
 * width and height turn the anchor tile into a centre tile, and cell (r, c) lies c columns and r
 * rows below the centre's coordinates. The placement check, the stored geometry, the marks and the
 * levelling share that mapping, so it must change in step. Marks laid for one building are what
 * the placement check later reads to refuse another.
 */
#include "vesk-sim/build/footprint.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/build/construction.hpp"
#include "vesk-sim/build/route.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/context.hpp"

#include <algorithm>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace structure = formats::struct_record;
using formats::PoolKind;

constexpr std::uint32_t CELLS = 10;
constexpr std::uint32_t KIND_OFFSET = 9;
constexpr std::uint32_t FACING_OFFSET = 11;
constexpr std::int32_t NO_EXTENT = 999;
constexpr std::int16_t NO_BOX = 9999;
constexpr std::uint8_t TILE_RIVER = 0x01;        // tile byte 0
constexpr std::uint8_t TILE_NO_SOLID = 0x20;     // tile byte 3: no solid part may stand here
constexpr std::uint8_t TILE_NO_BUILDING = 0x40;  // tile byte 3
// Directions go round in eighths from (0, -1), with (1, 0) at 2. The opposite of d is d ^ 4, so 2
// pairs with 6, and entrance_fits relies on that.
constexpr std::array<std::int32_t, 8> DX{0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<std::int32_t, 8> DY{-1, -1, 0, 1, 1, 1, 0, -1};

std::uint32_t row_va(std::uint32_t type) {
  core::check_invariant(type < formats::BUILDING_TYPE_COUNT, "building type beyond the table");
  return formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * type;
}

struct Centre {
  std::int32_t gx;
  std::int32_t gy;
};

// How far off the map an anchor may lie and still have a cell on it: a
// footprint spans ten cells around a centre at most 250 cells from the
// anchor. Further out every cell is off the map, and the cells' coordinates
// could leave 32 bits.
constexpr std::int64_t ANCHOR_REACH = 1024;

bool anchor_reaches_map(const formats::Map& map, std::int32_t x, std::int32_t y) {
  return x >= -ANCHOR_REACH && y >= -ANCHOR_REACH &&
         x <= static_cast<std::int64_t>(map.width) + ANCHOR_REACH &&
         y <= static_cast<std::int64_t>(map.height) + ANCHOR_REACH;
}

// Half the size is added because cells count back from the centre. Width 5 and height 4 at anchor
// (20, 30) give centre (22, 32), so the columns cover 18 to 22 and the rows 29 to 32.
Centre centre_of(const formats::DataImage& image, std::uint32_t type, std::int32_t x, std::int32_t y) {
  const FootprintBounds b = building_type_bounds(image, type);
  return {x + (b.width >> 1), y + (b.height >> 1)};
}

// Calls f(r, c, cell) for every cell sharing a bit with mask, rows outer.
template <typename F>
void each_cell(const formats::DataImage& image, std::uint32_t type, std::uint16_t mask, F f) {
  // The callback answers true to go on and false to stop the walk.
  footprint_each_cell(image, type, mask, f);
}

// Ranks tiles by how far they reach into one corner; k = 0 favours high x and y, and the other
// cases turn from there. The weight 1001 settles ties between equal sums: for k = 0, (5, 3) scores
// 8005 and (3, 5) scores 8003. Footprints are far smaller than 1000 tiles, so the extra weight
// cannot outvote a larger sum.
std::int64_t corner_score(std::uint32_t k, std::int64_t tx, std::int64_t ty, std::int64_t w, std::int64_t h) {
  switch (k) {
    case 0:
      return 1001 * tx + 1000 * ty;
    case 1:
      return 1001 * ty + 1000 * (w - tx);
    case 2:
      return 1001 * (w - tx) + 1000 * (h - ty);
    default:
      return 1001 * (h - ty) + 1000 * tx;
  }
}

const formats::Map& map_of(const OpContext& ctx) {
  return ctx.view.state().map;
}

Bytes tile_at(const formats::Map& map, std::int32_t x, std::int32_t y) {
  return map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
}

// The map test comes first because tile_at does no bounds check of its own. A mark refuses the
// cell only while the industry it names still exists.
bool cell_refused(const OpContext& ctx, std::uint8_t kind, std::int32_t x, std::int32_t y,
                  std::uint16_t cell) {
  const formats::Map& map = map_of(ctx);
  if (!on_map(map, x, y)) return true;
  const std::optional<std::int32_t> v = tile_mark_value(map, x, y, structure::KIND_MARKED);
  if (v && *v > 0 && ctx.view.record_exists(PoolKind::Industry, *v)) return true;
  const Bytes t = tile_at(map, x, y);
  if ((t[0] & TILE_RIVER) != 0) return true;
  if ((cell & 0x0001) != 0 && (t[tile::TREES.offset] & TILE_NO_SOLID) != 0) return true;
  // The cell must carry the bit for the ground it meets; one with both bits fits land and water
  // alike.
  if ((cell & (tile_is_water(ctx, x, y) ? CELL_ON_WATER : CELL_ON_LAND)) == 0) return true;
  // Kind 0 is refused here only for track on the tile; the bridge, no-building and blocked-track
  // tests apply to the other kinds.
  if (kind == 0) return (t[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK) != 0;
  return (t[tile::FLAGS.offset] & tile::FLAG_RIVER_BRIDGE) != 0 ||
         (t[tile::TREES.offset] & TILE_NO_BUILDING) != 0 || tile_track_blocked(ctx, x, y) != 0;
}

// Searches columns first, so of several entrance cells the one with the lowest column wins, then
// the lowest row.
std::optional<std::pair<std::int32_t, std::int32_t>> entrance_cell(const formats::DataImage& image,
                                                                   std::uint32_t type) {
  for (std::uint32_t c = 0; c < CELLS; ++c)
    for (std::uint32_t r = 0; r < CELLS; ++r)
      if ((building_type_footprint_cell(image, type, r, c) & CELL_ENTRANCE) != 0)
        return std::pair{static_cast<std::int32_t>(r), static_cast<std::int32_t>(c)};
  return std::nullopt;
}

// The byte has one bit per direction, numbered as in DX and DY; 0 means no track.
std::uint8_t pieces_at(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  const std::uint16_t id = ctx.view.tile_track_id(x, y);
  return id == 0 ? 0 : ctx.view.record_get(PoolKind::Track, id, formats::track_record::CONNECTION);
}

// A station type's entrance must sit on straight track along its axis, or
// on ground where such track could be laid.
bool entrance_fits(OpContext& ctx, std::uint32_t type, Centre g, std::int32_t company) {
  const formats::DataImage& image = ctx.view.state().tables.image;
  const formats::Map& map = map_of(ctx);
  const auto cell = entrance_cell(image, type);
  if (!cell) return false;
  // The track axis lies a quarter turn to either side of the facing. Facing 0 gives d1 = 6 and d2
  // = 2, so the neighbours are at (-1, 0) and (1, 0) and the allowed track bits are 0x40 and 0x04.
  const std::uint32_t q = image.read_u8(row_va(type) + FACING_OFFSET);
  const std::uint32_t d1 = (q + 6) % 8, d2 = (q + 2) % 8;
  const std::int32_t ex = g.gx - cell->second, ey = g.gy - cell->first;
  const std::int32_t n1x = ex + DX[d1], n1y = ey + DY[d1], n2x = ex + DX[d2], n2y = ey + DY[d2];
  if (!on_map(map, ex, ey) || !on_map(map, n1x, n1y) || !on_map(map, n2x, n2y)) return false;
  if (company != 0 &&
      (ctx.view.company_territory_rights(company, ctx.view.tile_byte(ex, ey, tile::TERRITORY.offset)) &
       0x02) == 0)
    return false;
  const std::uint8_t b1 = static_cast<std::uint8_t>(1u << d1), b2 = static_cast<std::uint8_t>(1u << d2);
  const std::uint8_t te = pieces_at(ctx, ex, ey), t1 = pieces_at(ctx, n1x, n1y),
                     t2 = pieces_at(ctx, n2x, n2y);
  // Track that leaves the entrance tile off the axis rules the place out.
  if ((te & ~(b1 | b2)) != 0) return false;
  if (tile_mark_value(map, ex, ey, structure::KIND_OWNER).value_or(0) != 0) return false;
  // A finished straight needs both bits on the entrance tile and a bit pointing back from each
  // neighbour. It is accepted at once, without the step tests or the building rights below.
  if ((te & b1) && (te & b2) && (t2 & b1) && (t1 & b2)) return true;
  const bool rights_check =
      company > 0 && ctx.view.record_exists(PoolKind::Company, company) &&
      ctx.view.record_get(PoolKind::Company, company, formats::company_record::TRACK_ANYWHERE) == 0;
  const StepTestScope scope{
      .goal_x = 0, .goal_y = 0, .inner = 0, .company = company, .rights_check = rights_check};
  const auto step = [&](std::int32_t x, std::int32_t y, std::uint32_t d) {
    return path_step_test(ctx, scope, x, y, static_cast<std::int32_t>(d), static_cast<std::int32_t>(d ^ 4),
                          false, true, 0, 0);
  };
  // Without a finished straight, track must be able to leave the entrance both ways and come back
  // from the second neighbour. After that, the right to build on one of the three tiles is enough.
  if (!step(ex, ey, d2) || !step(ex, ey, d1) || !step(n2x, n2y, d1)) return false;
  return company_may_build_at(ctx, company, ex, ey) || company_may_build_at(ctx, company, n2x, n2y) ||
         company_may_build_at(ctx, company, n1x, n1y);
}

}  // namespace

std::uint8_t building_type_kind(const formats::DataImage& image, std::uint32_t type) {
  return image.read_u8(row_va(type) + KIND_OFFSET);
}

std::uint16_t building_type_footprint_cell(const formats::DataImage& image, std::uint32_t type,
                                           std::uint32_t r, std::uint32_t c) {
  core::check_invariant(r < CELLS && c < CELLS, "footprint cell beyond 10 x 10");
  // Cell (0, 0) has the highest address and the others lie below it; cell (2, 3) is 46 bytes
  // lower.
  return image.read_u16(formats::FOOTPRINT_VA + formats::BUILDING_ROW_SIZE * type - 20 * r - 2 * c);
}

FootprintCells building_type_footprint(const formats::DataImage& image, std::uint32_t type) {
  (void)row_va(type);
  // Cell (r, c) lies 20 r + 2 c bytes below the type's last cell.
  constexpr std::size_t SPAN = 20 * (CELLS - 1) + 2 * (CELLS - 1);
  const std::uint32_t last = formats::FOOTPRINT_VA + formats::BUILDING_ROW_SIZE * type;
  // The block starts at cell (9, 9), the lowest address, and runs 200 bytes up to the end of cell
  // (0, 0), so a single read covers the grid.
  const std::size_t first = formats::image_offset(last) - SPAN;
  const Bytes bytes = core::sub(image.bytes(), first, SPAN + 2);
  FootprintCells out;
  for (std::uint32_t r = 0; r < CELLS; ++r)
    for (std::uint32_t c = 0; c < CELLS; ++c)
      out.cells[r * CELLS + c] = core::get_u16(bytes, SPAN - 20 * r - 2 * c);
  return out;
}

FootprintBounds building_type_bounds(const formats::DataImage& image, std::uint32_t type) {
  const FootprintCells cells = building_type_footprint(image, type);
  std::int32_t width = 0, height = 0;
  std::int32_t min_r = NO_EXTENT, max_r = 0, min_c = NO_EXTENT, max_c = 0;
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(CELLS); ++c)
    for (std::int32_t r = 0; r < static_cast<std::int32_t>(CELLS); ++r) {
      const std::uint16_t cell = cells.at(std::uint32_t(r), std::uint32_t(c));
      if (cell == 0) continue;
      // Width and height count from cell 0, so empty leading columns or rows are included.
      width = std::max(width, c + 1);
      height = std::max(height, r + 1);
      if ((cell & CELL_SOLID) == 0) continue;
      min_r = std::min(min_r, r), max_r = std::max(max_r, r);
      min_c = std::min(min_c, c), max_c = std::max(max_c, c);
    }
  // An even extent has two middles, and both are kept: solid rows 2 to 5 give f = 4 and f0 = 3,
  // while rows 2 to 4 give 3 for both. With no solid cell the values come out at 500, and the
  // range test in `solid` keeps those from indexing the grid.
  const std::int32_t f = min_r + (max_r - min_r + 1) / 2, g = min_c + (max_c - min_c + 1) / 2;
  const std::int32_t f0 = min_r + (max_r - min_r) / 2, g0 = min_c + (max_c - min_c) / 2;
  const auto solid = [&](std::int32_t r, std::int32_t c) {
    return r >= 0 && c >= 0 && r < std::int32_t(CELLS) && c < std::int32_t(CELLS) &&
           (cells.at(std::uint32_t(r), std::uint32_t(c)) & CELL_SOLID) != 0;
  };
  // The higher middles are tried first, and the first solid cell becomes the centre cell.
  for (const auto& [r, c] : {std::pair{f, g}, std::pair{f, g0}, std::pair{f0, g}, std::pair{f0, g0}})
    if (solid(r, c)) return {width, height, c, r};
  return {width, height, g0, f0};
}

FootprintGeometry footprint_geometry(const formats::DataImage& image, std::uint32_t type, std::int32_t x,
                                     std::int32_t y, std::int32_t map_width, std::int32_t map_height) {
  const FootprintBounds b = building_type_bounds(image, type);
  const Centre g{x + (b.width >> 1), y + (b.height >> 1)};
  FootprintGeometry out;
  out.covered = {NO_BOX, NO_BOX, 0, 0};
  // The first round also builds the covered box, which takes in the marked cells, whether solid or
  // not. Corners come from solid cells alone, and stay at -1 when no such cell scores above -1.
  for (std::uint32_t k = 0; k < 4; ++k) {
    std::int64_t best = -1;
    std::int32_t bx = -1, by = -1;
    each_cell(image, type, CELL_MARKED, [&](std::int32_t r, std::int32_t c, std::uint16_t cell) {
      const std::int32_t tx = g.gx - c, ty = g.gy - r;
      if (k == 0) {
        out.covered[0] = std::min(out.covered[0], static_cast<std::int16_t>(tx));
        out.covered[1] = std::min(out.covered[1], static_cast<std::int16_t>(ty));
        out.covered[2] = std::max(out.covered[2], static_cast<std::int16_t>(tx));
        out.covered[3] = std::max(out.covered[3], static_cast<std::int16_t>(ty));
      }
      if ((cell & CELL_SOLID) == 0) return true;
      // The strict comparison keeps the first cell visited when scores are equal.
      if (const std::int64_t s = corner_score(k, tx, ty, map_width, map_height); s > best) {
        best = s, bx = tx, by = ty;
      }
      return true;
    });
    out.corner_x[k] = static_cast<std::int16_t>(bx);
    out.corner_y[k] = static_cast<std::int16_t>(by);
  }
  out.anchor_x = static_cast<std::int16_t>(x), out.anchor_y = static_cast<std::int16_t>(y);
  out.centre_x = static_cast<std::int16_t>(g.gx), out.centre_y = static_cast<std::int16_t>(g.gy);
  out.centre_cell_x = static_cast<std::int16_t>(g.gx - b.centre_column);
  out.centre_cell_y = static_cast<std::int16_t>(g.gy - b.centre_row);
  return out;
}

bool footprint_any_cell(const formats::DataImage& image, std::uint32_t type, std::uint16_t mask) {
  bool found = false;
  footprint_each_cell(image, type, mask, [&](std::int32_t, std::int32_t, std::uint16_t) {
    found = true;
    // One match settles the answer, so the walk ends here.
    return false;
  });
  return found;
}

void footprint_geometry_store(MutBytes record, const FootprintGeometry& g) {
  namespace industry = formats::industry_record;
  for (std::size_t k = 0; k < 4; ++k) {
    formats::put(record, industry::CORNER_X.at(k), g.corner_x[k]);
    formats::put(record, industry::CORNER_Y.at(k), g.corner_y[k]);
    formats::put(record, industry::COVERED.at(k), g.covered[k]);
  }
  formats::put(record, industry::ANCHOR_X, g.anchor_x);
  formats::put(record, industry::ANCHOR_Y, g.anchor_y);
  formats::put(record, industry::CENTRE_X, g.centre_x);
  formats::put(record, industry::CENTRE_Y, g.centre_y);
  // X and Y receive the tile of the centre cell, which can differ from the centre tile stored just
  // before.
  formats::put(record, industry::X, g.centre_cell_x);
  formats::put(record, industry::Y, g.centre_cell_y);
}

// Cells off the map are skipped, and the building number is cut to 16 bits in the mark.
void footprint_marks_add(formats::Map& map, const formats::DataImage& image, std::uint32_t type,
                         std::int32_t building, std::int32_t gx, std::int32_t gy) {
  each_cell(image, type, CELL_MARKED, [&](std::int32_t r, std::int32_t c, std::uint16_t) {
    if (on_map(map, gx - c, gy - r))
      tile_mark_add(map, gx - c, gy - r, structure::KIND_MARKED, static_cast<std::uint16_t>(building));
    return true;
  });
}

void footprint_level_ground(formats::Map& map, const formats::DataImage& image, std::uint32_t type,
                            std::int32_t gx, std::int32_t gy) {
  // Heights belong to tile corners, one more per row than there are tiles. On a map 64 wide a row
  // is 65, so tile (3, 2) has corners 133, 134, 199 and 198. Corners shared by neighbouring tiles
  // are listed once, or they would weigh more in the mean.
  const std::size_t row = std::size_t{map.width} + 1;
  std::vector<std::size_t> corners;
  each_cell(image, type, CELL_LEVELLED, [&](std::int32_t r, std::int32_t c, std::uint16_t) {
    const std::int32_t tx = gx - c, ty = gy - r;
    if (!on_map(map, tx, ty)) return true;
    const std::size_t v = static_cast<std::size_t>(ty) * row + static_cast<std::size_t>(tx);
    for (std::size_t k : {v, v + 1, v + row + 1, v + row})
      if (std::find(corners.begin(), corners.end(), k) == corners.end()) corners.push_back(k);
    return true;
  });
  if (corners.empty()) return;
  std::int64_t sum = 0;
  for (std::size_t k : corners) sum += static_cast<std::int16_t>(map.elevations[k]);
  const auto n = static_cast<std::int64_t>(corners.size());
  // The target is the rounded mean plus one, and corners move about halfway to it. Heights 10, 10,
  // 12 and 14 sum to 46, so m is 13 and they become 11, 11, 12 and 13 before clamping. The ground
  // is evened out, not made flat.
  const std::int64_t m = (sum + n / 2) / n + 1;
  std::vector<std::int64_t> old;
  for (std::size_t k : corners) old.push_back(static_cast<std::int16_t>(map.elevations[k]));
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const std::int64_t h = std::clamp<std::int64_t>((old[i] + m) >> 1, LEVEL_HEIGHT_MIN, LEVEL_HEIGHT_MAX);
    map.elevations[corners[i]] = static_cast<std::uint16_t>(static_cast<std::int16_t>(h));
  }
}

std::uint8_t building_placement_check(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t type,
                                      std::int32_t company) {
  // Types come from commands and the editor: one past the table fits nowhere.
  if (type >= formats::BUILDING_TYPE_COUNT) return PLACEMENT_REFUSED;
  // Comes before the cell coordinates are computed, which could otherwise leave 32 bits.
  if (!anchor_reaches_map(map_of(ctx), x, y)) return PLACEMENT_REFUSED;
  const formats::DataImage& image = ctx.view.state().tables.image;
  const std::uint8_t kind = building_type_kind(image, type);
  const Centre g = centre_of(image, type, x, y);
  bool refused = false;
  each_cell(image, type, CELL_COVERED, [&](std::int32_t r, std::int32_t c, std::uint16_t cell) {
    refused = cell_refused(ctx, kind, g.gx - c, g.gy - r, cell);
    // Stops at the first refused cell, so later cells cannot overwrite the result.
    return !refused;
  });
  if (refused) return PLACEMENT_REFUSED;
  if (kind != 0) return PLACEMENT_FITS;
  return entrance_fits(ctx, type, g, company) ? PLACEMENT_FITS : PLACEMENT_REFUSED;
}

}  // namespace kelvo::sim
