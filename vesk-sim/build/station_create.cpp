// Building and station creation.

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-formats/text_table.hpp"
#include "vesk-sim/build/building_dates.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/build/route.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/build/track.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/trains/supply.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace industry = formats::industry_record;
namespace station = formats::station_record;
namespace place = formats::place_record;
namespace company = formats::company_record;
namespace global = formats::global_field;
namespace tile = formats::tile_field;
namespace track = formats::track_record;
using formats::PoolKind;

// Turns a building type and a tile into a finished building record and, for kind 0, a station with
// track. building_create_at allocates the record and building_create fills it: fields and dates,
// the footprint on the map, the station and its track, then the price and the place's building
// list. The steps hand data on through the records and the shared context, so their order matters:
// station_create reads back the centre stored with the geometry, and the territory it stores
// decides the price in book_station_price.
constexpr std::string_view CONSTRUCTION = "construction";
constexpr std::uint32_t SIZE_CLASS_OFFSET = 10;
constexpr std::uint32_t FACING_OFFSET = 11;
constexpr std::uint32_t KIND_OFFSET = 9;
constexpr std::uint32_t PLACE_NAME_VA = 0x5537D4;   // six u16 text ids, variants 0x01..0x20
constexpr std::uint32_t PLAIN_NAME_VA = 0x553998;   // four u16 text ids, stations without a place
constexpr std::uint32_t NEAR_RADIUS_VA = 0x5503F4;  // i32 by the place's size class
constexpr std::uint32_t ELECTRIFY_PRICE_VA = 0x5534C0;
constexpr std::size_t NAME_KEPT = 30;
constexpr std::size_t PLACE_NAME_MAX = 22;
constexpr std::uint8_t LAST_VARIANT = 0x20;
constexpr std::int32_t PLACE_START_DELAY = 2419200;  // five years of minutes
constexpr std::uint8_t MARK_STATION = 4;
constexpr std::uint16_t CELL_STATION_TRACK = 0x000C;
constexpr std::uint8_t TILE_STATION_GROUND = 0x08;  // tile byte 0 under station track cells
constexpr std::uint32_t SLOT_BUILDINGS = 8;
constexpr std::uint32_t SLOT_TRACK = 9;
constexpr std::uint32_t SLOT_ELECTRIFY = 11;
constexpr std::int32_t BASE_PIECE_PRICE = 2000;
constexpr std::uint64_t ACCOUNT_BUILDINGS = 1;
constexpr std::uint64_t ACCOUNT_TRACK = 3;
// Steps for the eight directions: even indices go straight, odd ones diagonally, and k and (k + 4)
// % 8 are opposites. lay_station_track depends on that pairing to join its pieces.
constexpr std::array<std::int32_t, 8> DX{0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<std::int32_t, 8> DY{-1, -1, 0, 1, 1, 1, 0, -1};

struct Tile {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The type is checked before the cast to unsigned, so a negative one fails here and gives no
// address outside the table. building_create calls this before it writes to the record.
std::uint32_t row_va(std::int32_t type) {
  core::check_invariant(type >= 0 && static_cast<std::uint32_t>(type) < formats::BUILDING_TYPE_COUNT,
                        "building type beyond the table");
  return formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * static_cast<std::uint32_t>(type);
}

const formats::DataImage& image_of(const OpContext& ctx) {
  return ctx.view.state().tables.image;
}

formats::Map& map_of(OpContext& ctx) {
  return ctx.view.state().map;
}

// There is no range check here, so the tile must be on the map. Each access also marks the tile as
// drawn, even when territory_at only reads it. With a width of 256, tile (3, 2) has the index 2 *
// 256 + 3 = 515.
MutBytes tile_of(OpContext& ctx, Tile t) {
  formats::Map& map = map_of(ctx);
  mark_drawn(ctx.view.state(), t.x, t.y);
  return map.tile(static_cast<std::size_t>(t.y) * map.width + static_cast<std::size_t>(t.x));
}

std::uint8_t territory_at(OpContext& ctx, Tile t) {
  return on_map(map_of(ctx), t.x, t.y) ? formats::get(Bytes(tile_of(ctx, t)), tile::TERRITORY) : 0;
}

// Goes row by row, and the callback gets the row before the column. last_cell depends on this
// order, as its last match wins.
template <typename F>
void each_cell(const formats::DataImage& image, std::int32_t type, F f) {
  for (std::uint32_t r = 0; r < 10; ++r)
    for (std::uint32_t c = 0; c < 10; ++c)
      f(static_cast<std::int32_t>(r), static_cast<std::int32_t>(c),
        building_type_footprint_cell(image, static_cast<std::uint32_t>(type), r, c));
}

// The entrance cell scans columns first: (c, r) of the first 0x0010 cell.
std::optional<Tile> entrance_cell(const formats::DataImage& image, std::int32_t type) {
  // The lower column wins whatever its row: of entrance cells at column 2, row 7 and column 3, row
  // 0, the first is returned.
  for (std::uint32_t c = 0; c < 10; ++c)
    for (std::uint32_t r = 0; r < 10; ++r)
      if ((building_type_footprint_cell(image, static_cast<std::uint32_t>(type), r, c) & CELL_ENTRANCE) != 0)
        return Tile{static_cast<std::int32_t>(c), static_cast<std::int32_t>(r)};
  return {};
}

// The largest column of the bit's cells in the last row that has any; -1, -1 without one.
Tile last_cell(const formats::DataImage& image, std::int32_t type, std::uint16_t bit) {
  Tile found{-1, -1};
  each_cell(image, type, [&](std::int32_t r, std::int32_t c, std::uint16_t cell) {
    if ((cell & bit) != 0) found = {c, r};
  });
  return found;
}

float cost_factor_at(OpContext& ctx, std::uint32_t slot, std::int32_t c, std::int32_t territory) {
  return ctx.view.view_cost_factor(slot, c, 0, territory);
}

// Relies on a zero-filled record, since fields that no step writes stay 0. The entrance keeps -1,
// -1 for a building that gets no station.
void write_initial_fields(OpContext& ctx, std::int32_t b, const NewBuilding& r, std::int32_t c,
                          std::int32_t p) {
  TrainStepView& v = ctx.view;
  v.record_put(PoolKind::Industry, b, industry::PLACE, static_cast<std::uint16_t>(p));
  v.record_put(PoolKind::Industry, b, industry::OWN_ID, static_cast<std::uint16_t>(b));
  v.record_put(PoolKind::Industry, b, industry::OWNER, static_cast<std::int16_t>(c));
  v.record_put(PoolKind::Industry, b, industry::RATING, 0.5f);
  v.record_put(PoolKind::Industry, b, industry::TYPE, static_cast<std::uint8_t>(r.type));
  v.record_put(PoolKind::Industry, b, industry::FACTOR_71, 1.0f);
  v.record_put(PoolKind::Industry, b, industry::ENTRANCE_X, std::int16_t{-1});
  v.record_put(PoolKind::Industry, b, industry::ENTRANCE_Y, std::int16_t{-1});
  v.record_put(PoolKind::Industry, b, industry::NO_STATION, r.flag);
  v.record_put(PoolKind::Industry, b, industry::STARTED_YEAR, v.year);
}

// A requested style counts only for the company that first_human_company finds. Otherwise, or when
// the style is -1, the nearest place decides, and 0 is used without one.
std::uint8_t building_style(OpContext& ctx, const NewBuilding& r, std::int32_t c, std::uint8_t kind) {
  if (kind != 0) return 0;
  if (c == first_human_company(ctx) && r.style != -1) return static_cast<std::uint8_t>(r.style);
  const std::int32_t n = nearest_place(ctx, r.x, r.y);
  return n < 1 ? 0 : ctx.view.record_get(PoolKind::Place, n, place::STATION_STYLE);
}

void write_geometry(OpContext& ctx, std::int32_t b, const FootprintGeometry& g) {
  footprint_geometry_store(ctx.view.record_mut(PoolKind::Industry, b), g);
}

// Grows the covered rectangle by one tile on each side and merges it into the pending area, or
// replaces that area while the flag is clear. Pending 10,10 to 20,20 and a building covering 25,5
// to 28,8 give 10,4 to 29,20.
void extend_pending(OpContext& ctx, const FootprintGeometry& g) {
  const TileRect grown{g.covered[0] - 1, g.covered[1] - 1, g.covered[2] + 1, g.covered[3] + 1};
  if (ctx.pending_set == 0) {
    ctx.pending = grown;
  } else {
    ctx.pending = {std::min(ctx.pending.x0, grown.x0), std::min(ctx.pending.y0, grown.y0),
                   std::max(ctx.pending.x1, grown.x1), std::max(ctx.pending.y1, grown.y1)};
  }
  ctx.pending_set = 1;
}

// The place-bound variant and the text id; the place's used set grows.
std::uint16_t place_name_text(OpContext& ctx, std::int32_t n, Tile e) {
  TrainStepView& v = ctx.view;
  const double px = static_cast<float>(v.record_get(PoolKind::Place, n, place::COLUMN));
  const double py = static_cast<float>(v.record_get(PoolKind::Place, n, place::ROW));
  const std::uint8_t s = v.record_get(PoolKind::Place, n, place::ARCHITECTURE);
  const std::uint8_t used = v.record_get(PoolKind::Place, n, place::STATION_NAMES);
  const double dx = static_cast<float>(e.x) - px;
  const double dy = static_cast<float>(e.y) - py;
  const auto near = static_cast<std::int32_t>(image_of(ctx).read_u32(NEAR_RADIUS_VA + 4u * s));
  std::uint8_t variant = 0;
  // Variant 0x01 is kept for stations close to the place: with a radius of 3, a distance of 3.6
  // qualifies and 4.0 does not. Further out the search starts at 0x02 even while 0x01 is free.
  if (std::sqrt(dx * dx + dy * dy) < static_cast<double>(near) + 1 && (used & 0x01) == 0) variant = 0x01;
  for (std::uint8_t bit = 0x02; variant == 0 && bit <= LAST_VARIANT;
       bit = static_cast<std::uint8_t>(bit << 1))
    if ((used & bit) == 0) variant = bit;
  // With no variant to give, the last one is used again, so it can repeat within a place. The used
  // set stays as it was.
  if (variant == 0) {
    v.record_put(PoolKind::Place, n, place::NAMES_LEFT, 0);
    variant = LAST_VARIANT;
  } else {
    v.record_put(PoolKind::Place, n, place::STATION_NAMES, static_cast<std::uint8_t>(used | variant));
  }
  // The bit's position selects the text id: 0x04 gives index 2. The variant must not be 0 here, as
  // countr_zero would then answer 8, past the six ids.
  return image_of(ctx).read_u16(PLACE_NAME_VA + 2u * static_cast<std::uint32_t>(std::countr_zero(variant)));
}

std::string station_name(OpContext& ctx, Tile e) {
  TrainStepView& v = ctx.view;
  const std::int32_t n = nearest_place(ctx, e.x, e.y);
  if (n < 1) {
    const std::int32_t count = formats::get(Bytes(map_of(ctx).global), global::UNNAMED_STATIONS);
    formats::put(map_of(ctx).global, global::UNNAMED_STATIONS, core::wrap_add(count, 1));
    // Taking the low byte first keeps the index within 0 to 3 even when the counter has wrapped to
    // a negative value. Counts 3, 4 and 5 give 3, 0 and 1.
    const auto j = static_cast<std::uint32_t>(count & 0xFF) % 4;
    return text_with_name(nullptr, image_of(ctx).read_u16(PLAIN_NAME_VA + 2 * j), "");
  }
  const std::uint16_t id = place_name_text(ctx, n, e);
  return text_with_name(nullptr, id, v.read_c_string(n, 0, PLACE_NAME_MAX));
}

void write_name(OpContext& ctx, std::int32_t s, const std::string& name) {
  // Names come back from the place records, so every character maps.
  ByteVec bytes = core::utf8_to_latin1(name).value_or(ByteVec{});
  bytes.resize(std::min(bytes.size(), NAME_KEPT));
  bytes.resize(station::NAME_LENGTH, 0);
  ctx.view.record_write(PoolKind::Station, s, station::NAME_AT, bytes);
}

// Electrified when electrified track lies near, or when at least half of
// the company's track is.
std::uint8_t station_track_electric(OpContext& ctx, Tile e, std::int32_t c) {
  TrainStepView& v = ctx.view;
  // One electrified piece in the 9 by 9 square around the entrance is enough, whichever company
  // owns it.
  for (std::int32_t y = e.y - 4; y <= e.y + 4; ++y)
    for (std::int32_t x = e.x - 4; x <= e.x + 4; ++x) {
      if (!on_map(map_of(ctx), x, y)) continue;
      const std::int32_t id = v.tile_track_id(x, y);
      if (id != 0 && (v.record_get(PoolKind::Track, id, track::SHEET_FLAGS) & track::ELECTRIFIED) != 0)
        return 1;
    }
  if (c == 0) return 0;
  const std::int32_t laid = v.record_get(PoolKind::Company, c, company::TRACK_PIECES);
  const std::int32_t electric = v.record_get(PoolKind::Company, c, company::TRACK_ELECTRIC);
  // Exactly half is enough: of 10 pieces, 5 electrified pass (10 <= 10) and 4 do not (10 <= 8).
  // The 64-bit product cannot overflow, and the test for 0 keeps a company without track from
  // passing as 0 <= 0.
  return laid != 0 && std::int64_t{laid} <= 2 * std::int64_t{electric} ? 1 : 0;
}

// The price of the single piece towards the entrance, at the neighbour's
// territory prices and with the context's options as a single plain track.
std::uint32_t neighbour_piece_cost(OpContext& ctx, Tile n, std::uint32_t toward, std::int32_t c) {
  // The pricing takes its options from the context, so five fields are overwritten and put back
  // before the return. lay_station_track lays the piece right afterwards and needs the station's
  // own electric setting again.
  const auto saved =
      std::tuple{ctx.single_track, ctx.bridge_type, ctx.electric, ctx.piece_price, ctx.electrification_price};
  const std::uint8_t t = territory_at(ctx, n);
  ctx.single_track = 1;
  ctx.bridge_type = 1;
  ctx.electric = 0;
  const auto unit = static_cast<std::int32_t>(image_of(ctx).read_u32(ELECTRIFY_PRICE_VA));
  ctx.electrification_price =
      core::trunc_i32(static_cast<double>(unit) * cost_factor_at(ctx, SLOT_ELECTRIFY, c, t));
  ctx.piece_price = core::trunc_i32(double{cost_factor_at(ctx, SLOT_TRACK, c, t)} * BASE_PIECE_PRICE);
  const std::uint32_t cost = track_cell_price(ctx, n.x, n.y, static_cast<std::int32_t>(toward),
                                              static_cast<std::int32_t>(toward), 0, 0, c)
                                 .cost;
  std::tie(ctx.single_track, ctx.bridge_type, ctx.electric, ctx.piece_price, ctx.electrification_price) =
      saved;
  return cost;
}

// The track runs across the facing q: da and db lie two steps to either side of it. For q = 0 they
// are 2 and 6, so the entrance piece gets bits 0x44, the tile at x + 1 gets 0x40 and the one at x
// - 1 gets 0x04, and the three pieces meet. Only the two neighbours are priced here.
void lay_station_track(OpContext& ctx, std::int32_t s, std::int32_t type, Tile e, std::int32_t c) {
  TrainStepView& v = ctx.view;
  const std::uint32_t q = image_of(ctx).read_u8(row_va(type) + FACING_OFFSET);
  const std::uint32_t da = (q + 2) % 8;
  const std::uint32_t db = (q + 6) % 8;
  const std::uint8_t saved_electric = ctx.electric;
  ctx.electric = station_track_electric(ctx, e, c);
  blocked_tiles_snapshot(ctx, e.x - 1, e.y - 1, e.x + 1, e.y + 1);
  if (on_map(map_of(ctx), e.x, e.y)) {
    lay_track_piece(ctx, e.x, e.y, static_cast<std::uint8_t>((1u << da) | (1u << db)), 0, 0, c);
    if (ctx.double_track != 0) track_set_double(ctx, e.x, e.y, 1);
  }
  std::uint32_t sum = 0;
  const std::array<std::pair<Tile, std::uint32_t>, 2> neighbours{
      std::pair{Tile{e.x + DX[da], e.y + DY[da]}, db}, std::pair{Tile{e.x + DX[db], e.y + DY[db]}, da}};
  for (const auto& [n, edge] : neighbours) {
    if (!on_map(map_of(ctx), n.x, n.y)) continue;
    const std::uint32_t cost = neighbour_piece_cost(ctx, n, db, c);
    lay_track_piece(ctx, n.x, n.y, static_cast<std::uint8_t>(1u << edge), 0, 0, c);
    if (ctx.double_track != 0) track_set_double(ctx, n.x, n.y, 1);
    // A piece the laying refused leaves no record to carry the share.
    if (const std::int32_t id = v.tile_track_id(n.x, n.y); id != 0)
      v.record_put(
          PoolKind::Track, id, track::COST_SHARE,
          static_cast<std::uint16_t>(v.record_get(PoolKind::Track, id, track::COST_SHARE) + (cost >> 3)));
    // The full cost goes to the books below, while the track record got an eighth on top of the
    // share it held: 250 of a cost of 2000.
    sum += cost;
  }
  v.company_book_amount(c, ACCOUNT_TRACK, static_cast<double>(static_cast<std::int32_t>(sum)));
  tiles_mark_area(ctx, e.x - 1, e.y - 1, e.x + 1, e.y + 1);
  // Emptied so that the snapshot taken for these three tiles does not carry over into later track
  // laying.
  ctx.blocked = {};
  ctx.electric = saved_electric;
  station_link_buildings(ctx, s);
  station_supply_step(v, s);
}

// Needs the building's centre in its record already, as the ground marks are placed from it.
// Building and station get each other's id here. With company 0 no company record is touched.
std::int32_t station_create(OpContext& ctx, std::int32_t b, std::int32_t type, std::int32_t c, Tile e) {
  TrainStepView& v = ctx.view;
  const formats::DataImage& image = image_of(ctx);
  formats::RecordPool& pool = map_of(ctx).pool(PoolKind::Station);
  const auto allocated =
      formats::pool_alloc(pool, ByteVec(std::max(pool.record_size, station::STORED_SIZE), 0));
  if (!allocated) core::fatal("pool grows");
  const auto s = static_cast<std::int32_t>(*allocated);
  v.record_put(PoolKind::Industry, b, industry::STATION, static_cast<std::uint16_t>(s));
  const std::uint8_t z = image.read_u8(row_va(type) + SIZE_CLASS_OFFSET);
  write_name(ctx, s, station_name(ctx, e));
  v.record_put(PoolKind::Station, s, station::OWN_ID, static_cast<std::uint32_t>(s));
  v.record_put(PoolKind::Station, s, station::BUILDING, b);
  v.record_put(PoolKind::Station, s, station::SIZE_CLASS, z);
  v.record_put(PoolKind::Station, s, station::COLUMN, static_cast<std::uint32_t>(e.x));
  v.record_put(PoolKind::Station, s, station::ROW, static_cast<std::uint32_t>(e.y));
  const Tile c10 = last_cell(image, type, CELL_ENTRANCE);
  const Tile c20 = last_cell(image, type, CELL_ANCHOR);
  // Footprint cells count against the map's axes, so going from the entrance cell to the anchor
  // cell adds their difference. An entrance on tile (50, 40) at cell (4, 6), with the anchor at
  // cell (2, 3), puts the picture on (52, 43). A type with neither cell has -1 in both, and the
  // picture stays on the entrance.
  const Tile pic{e.x + c10.x - c20.x, e.y + c10.y - c20.y};
  v.record_put(PoolKind::Station, s, station::PICTURE_COLUMN, pic.x);
  v.record_put(PoolKind::Station, s, station::PICTURE_ROW, pic.y);
  v.record_put(PoolKind::Station, s, station::COMPANY, c);
  v.record_put(PoolKind::Station, s, station::PICTURE_CLASS, station_picture_class(ctx, pic.x, pic.y));
  if (c != 0 && v.record_get(PoolKind::Company, c, company::MAIN_STATION) == 0)
    v.record_put(PoolKind::Company, c, company::MAIN_STATION, s);
  // The size class becomes one of the three lowest service bits: class 0 gives 1, class 1 gives 2
  // and anything above gives 4.
  v.record_put(PoolKind::Station, s, station::SERVICES, z == 0 ? 1u : z == 1 ? 2u : 4u);
  const std::int32_t h = place_at_tile(ctx, e.x, e.y, false);
  v.record_put(PoolKind::Station, s, station::PLACE, h);
  const std::uint8_t t = territory_at(ctx, e);
  v.record_put(PoolKind::Station, s, station::TERRITORY, std::uint32_t{t});
  // Replaces the centre's territory, stored earlier by building_create, with that of the entrance.
  // The station's price is then worked out from this one.
  v.record_put(PoolKind::Industry, b, industry::TERRITORY, t);
  if (c != 0)
    v.record_put(PoolKind::Company, c, company::STATION_COUNT,
                 v.record_get(PoolKind::Company, c, company::STATION_COUNT) + 1);
  // A further station in the same place sets the date anew from the current clock; the earlier
  // date is not kept.
  if (h != 0) v.record_put(PoolKind::Place, h, place::START_DATE, core::wrap_add(v.clock, PLACE_START_DELAY));
  v.record_put(PoolKind::Station, s, station::SERVING, 1);
  station_networks_rebuild(ctx);
  v.tile_mark_add(e.x, e.y, MARK_STATION, s);
  const std::int32_t gx = v.record_get(PoolKind::Industry, b, industry::CENTRE_X);
  const std::int32_t gy = v.record_get(PoolKind::Industry, b, industry::CENTRE_Y);
  const formats::Map& map = map_of(ctx);
  each_cell(image, type, [&](std::int32_t r, std::int32_t col, std::uint16_t cell) {
    // The map's last column and row are left out along with everything beyond the edge. The return
    // skips just this cell, not the rest of the footprint.
    const std::int64_t x = gx - col, y = gy - r;
    if ((cell & CELL_STATION_TRACK) == 0 || x < 0 || y < 0 || x >= static_cast<std::int64_t>(map.width) - 1 ||
        y >= static_cast<std::int64_t>(map.height) - 1)
      return;
    tile_of(ctx, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)})[tile::KIND.offset] |=
        TILE_STATION_GROUND;
  });
  return s;
}

// The amount is both charged to the company and kept in the building record, where
// station_buy_improvements later adds to it.
void book_station_price(OpContext& ctx, std::int32_t b, std::int32_t type, std::int32_t c) {
  TrainStepView& v = ctx.view;
  const double base = image_of(ctx).read_u32(row_va(type));
  const std::uint8_t t = v.record_get(PoolKind::Industry, b, industry::TERRITORY);
  const std::int32_t price = core::trunc_i32(base * cost_factor_at(ctx, SLOT_BUILDINGS, c, t));
  v.company_book_amount(c, ACCOUNT_BUILDINGS, price);
  v.record_put(PoolKind::Industry, b, industry::PRICE_PAID, price);
}

// Nearest distances and counts of what surrounds a station.
struct Surroundings {
  // 999 stands for not seen. Real distances run from 0 to 5, so each limit tested in
  // picture_class_of also requires that the thing was found.
  std::int32_t a18 = 999, k14 = 999, k2 = 999, k1 = 999, k9 = 999, k7 = 999, w0 = 999, f7 = 999, s26 = 999,
               s13 = 999;
  std::int32_t n4 = 0;
  std::int32_t n = 0;
  std::int64_t sum = 0;
};

void nearest(std::int32_t& slot, std::int32_t d) {
  slot = std::min(slot, d);
}

// The tile must be on the map. The distance d counts steps, so three steps along a diagonal are 3.
// One tile can feed several slots: class 2 sets both k14 and k2.
void examine(const OpContext& ctx, Surroundings& s, std::int32_t x, std::int32_t y, std::int32_t d) {
  const formats::Map& map = ctx.view.state().map;
  const Bytes t = map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
  const std::uint16_t word = formats::get(t, tile::KIND);
  if (word <= formats::TERRAIN_MAX_WORD) {
    const int cls = formats::terrain_tables().word_class(word);
    if (cls == 18) nearest(s.a18, d);
    if ((cls >= 1 && cls <= 4) || cls == 12) nearest(s.k14, d);
    if (cls == 2) nearest(s.k2, d);
    if (cls == 1) nearest(s.k1, d);
    if (cls == 9 || cls == 10) nearest(s.k9, d);
    if (cls == 7) nearest(s.k7, d);
  }
  if ((word & tile::RIVER) != 0) nearest(s.w0, d);
  if ((formats::get(t, tile::MARKS) & MARK_OVERLAY) != 0) {
    ++s.n4;
    if ((formats::get(t, tile::FLAGS) & tile::TREE_KIND_MASK) == 7) nearest(s.f7, d);
  }
  const auto h = tile_corner_heights(map, {0, 1, 2, 3}, x, y);
  const std::int32_t range = *std::max_element(h.begin(), h.end()) - *std::min_element(h.begin(), h.end());
  // A tile falls into one band only: a height range of 30 sets s26 and leaves s13 alone, so s13
  // stands for ranges from 13 to 25.
  if (range >= 26)
    nearest(s.s26, d);
  else if (range >= 13)
    nearest(s.s13, d);
  ++s.n;
  s.sum += range;
}

// The first rule that fits wins, so moving one changes the result for stations that fit several.
// Limits above 5, such as f7 < 9 or s26 < 7, hold as soon as the thing was seen at all.
std::int32_t picture_class_of(const Surroundings& s, std::int32_t x, std::int32_t y) {
  // Nothing examined leaves an average of 0.
  const float avg = s.n == 0 ? 0.0f : static_cast<float>(s.sum) / static_cast<float>(s.n);
  if (s.k1 < 2) return 0;
  // 12 needs class 7 on the centre tile itself, at distance 0. Otherwise s13 within three steps
  // and an average of at least 5 give 6, and the rest give 5.
  if (s.a18 < 4) return s.k7 <= 0 ? 12 : (s.s13 < 4 && avg >= 5.0f) ? 6 : 5;
  if (avg >= 15.0f && s.s26 < 3) return 2;
  if (s.k1 < 5) return 0;
  if (s.k2 <= 3 && s.f7 < 9) return 7;
  // The position alone picks one of two classes, so a tile gets the same one each time: (10, 6)
  // sums to 16 and gives 9, (10, 7) sums to 17 and gives 4.
  if (s.w0 < 4) return core::mod(x + y, 2) == 0 ? 9 : 4;
  if (avg >= 11.0f && s.s26 < 7) return 3;
  // More than four tenths of the examined tiles must carry an overlay: of 48, 20 are enough
  // (0.417) and 19 are not (0.396).
  if (s.s13 <= 4 && s.n != 0 && static_cast<float>(s.n4) / static_cast<float>(s.n) > 0.4f) return 1;
  if (avg <= 10.0f && s.k9 < 5) return 11;
  if (avg < 7.0f && s.k14 < 2) return 10;
  return 8;
}

}  // namespace

std::int32_t station_picture_class(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  Surroundings s;
  // Looks along eight rays, not over a full square. At d = 0 all eight land on the centre tile,
  // which therefore weighs eight times in the averages; away from the map's edge n is 6 * 8 = 48.
  // If no tile is on the map, the class is 8.
  for (std::int32_t d = 0; d <= 5; ++d)
    for (std::size_t k = 0; k < 8; ++k) {
      const std::int32_t tx = x + d * DX[k], ty = y + d * DY[k];
      if (on_map(ctx.view.state().map, tx, ty)) examine(ctx, s, tx, ty, d);
    }
  return picture_class_of(s, x, y);
}

std::string text_with_name(const formats::TextTable* texts, std::uint16_t id, std::string_view name) {
  std::string_view text = "%1";
  if (texts)
    if (const auto found = texts->get(id)) text = *found;
  std::string out;
  // An inserted name is not scanned again, so a "%1" inside it stays as it is. With the name X, "A
  // %1 B" becomes "A X B".
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 2) == "%1") {
      out += name;
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The row's kind steers the run: 0 leads to a station with track and a booked price, while other
// kinds raise the count of created buildings and book no price here.
void building_create(OpContext& ctx, std::int32_t b, const NewBuilding& r) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "building_create");
  const formats::DataImage& image = image_of(ctx);
  const std::uint8_t kind = image.read_u8(row_va(r.type) + KIND_OFFSET);
  v.record_put(PoolKind::Industry, b, industry::INDUSTRY_TYPE, kind);
  formats::Map& map = map_of(ctx);
  if (kind != 0)
    formats::put(map.global, global::BUILDINGS_CREATED,
                 core::wrap_add(formats::get(Bytes(map.global), global::BUILDINGS_CREATED), 1));
  // The result can still be 0 for no place, and the building then joins no place's list.
  const std::int32_t p = r.place < 1 ? place_at_tile(ctx, r.x, r.y, false) : r.place;
  const std::int32_t c = r.company < 0 ? 0 : r.company;
  write_initial_fields(ctx, b, r, c, p);
  v.record_put(PoolKind::Industry, b, industry::STATION_STYLE, building_style(ctx, r, c, kind));
  const auto dates = building_type_dates(v.random, industry_type_row(v.state(), kind),
                                         static_cast<std::uint16_t>(v.year), v.clock, false);
  for (std::size_t k = 0; k < dates.size(); ++k)
    v.record_put(PoolKind::Industry, b, industry::LIFE_DATES.at(k), dates[k]);
  const auto type = static_cast<std::uint32_t>(r.type);
  const FootprintGeometry g = footprint_geometry(image, type, r.x, r.y, static_cast<std::int32_t>(map.width),
                                                 static_cast<std::int32_t>(map.height));
  write_geometry(ctx, b, g);
  v.record_put(PoolKind::Industry, b, industry::TERRITORY,
               territory_at(ctx, {g.centre_cell_x, g.centre_cell_y}));
  footprint_marks_add(map, image, type, b, g.centre_x, g.centre_y);
  footprint_level_ground(map, image, type, g.centre_x, g.centre_y);
  // The footprint with its levelled corners, and the building's own tile.
  mark_drawn(v.state(), {g.covered[0] - 2, g.covered[1] - 2, g.covered[2] + 2, g.covered[3] + 2});
  mark_drawn(v.state(), {g.anchor_x - 4, g.anchor_y - 4, g.anchor_x + 4, g.anchor_y + 4});
  mark_drawn(v.state(), g.centre_cell_x, g.centre_cell_y);
  extend_pending(ctx, g);
  if (footprint_any_cell(image, type, CELL_FIELD))
    record_gap(v.counters(), "building_field_textures", "the field textures of a new building are not laid",
               CONSTRUCTION);
  if (kind != 0) {
    record_gap(v.counters(), "building_industry_links",
               "the links and production of a new industry are not set up", CONSTRUCTION);
  } else {
    const Tile cell = entrance_cell(image, r.type).value_or(Tile{g.centre_x, g.centre_y});
    // A centre of (60, 45) with the entrance cell in column 4, row 6 puts the entrance on tile
    // (56, 39).
    const Tile e{g.centre_x - cell.x, g.centre_y - cell.y};
    if (on_map(map, e.x, e.y)) tile_of(ctx, e)[tile::MARKS.offset] |= tile::MARK_STATION_TRACK;
    const std::int32_t s = station_create(ctx, b, r.type, c, e);
    // Written before lay_station_track runs, so that the building record no longer holds -1, -1
    // when the links and the supply are worked out.
    v.record_put(PoolKind::Industry, b, industry::ENTRANCE_X, static_cast<std::int16_t>(e.x));
    v.record_put(PoolKind::Industry, b, industry::ENTRANCE_Y, static_cast<std::int16_t>(e.y));
    lay_station_track(ctx, s, r.type, e, c);
  }
  tiles_mark_structures(map, {g.anchor_x - 4, g.anchor_y - 4, g.anchor_x + 4, g.anchor_y + 4});
  tiles_mark_pending(ctx);
  if (kind == 0) book_station_price(ctx, b, r.type, c);
  if (kind < global::FIRST_OF_KIND.count)
    formats::put(map.global, global::FIRST_OF_KIND.at(kind), std::uint8_t{1});
  if (p != 0) {
    // Puts the building at the head of the place's list. The old head must be read before it is
    // overwritten: with 7 at the head, new building 12 points to 7 and the place to 12. The other
    // way round, 12 would point to itself.
    v.record_put(PoolKind::Industry, b, industry::NEXT_IN_PLACE,
                 v.record_get(PoolKind::Place, p, place::INDUSTRIES));
    v.record_put(PoolKind::Place, p, place::INDUSTRIES, static_cast<std::uint16_t>(b));
  }
}

std::int32_t building_create_at(OpContext& ctx, const NewBuilding& r) {
  formats::RecordPool& pool = map_of(ctx).pool(PoolKind::Industry);
  // The zeros are what building_create relies on, and the length is never below the stored layout,
  // whatever record size the pool has.
  const auto id = formats::pool_alloc(pool, ByteVec(std::max(pool.record_size, industry::STORED_SIZE), 0));
  if (!id) core::fatal("pool grows");
  building_create(ctx, static_cast<std::int32_t>(*id), r);
  return static_cast<std::int32_t>(*id);
}

}  // namespace kelvo::sim
