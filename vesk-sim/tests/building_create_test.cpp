/*
 * Checks what creating a building writes: its own record, a station if the type has one, the tiles
 * around the entrance, the station's name and the company's books. The tests call
 * building_create_at on the empty grass map, follow the returned building id to its station, and
 * compare the linked records with each other. Expected entrances and prices are worked out from
 * the world's own data image, not written as fixed numbers. The last test stands apart and asks
 * for the picture class of a centre while the tiles around it change.
 */
#include "build_fixture.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tilemark.hpp"

#include <cstring>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace tile = formats::tile_field;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace co = formats::company_record;
namespace pl = formats::place_record;
namespace g = formats::global_field;

// Small station facing east: its track runs north-south through the entrance.
constexpr std::int32_t STATION_TYPE = 2;
// Indexes into the company's ACCOUNTS, where index 0 is the cash. These two grow by what a station
// costs while the cash falls by their sum.
constexpr std::uint32_t ACCOUNT_BUILDINGS = 1;
constexpr std::uint32_t ACCOUNT_TRACK = 3;

struct BuildingCreateTest : test::BuildFixture {
  // Refers into world, which is ready by now because base class members are built before those of
  // the derived class.
  const formats::DataImage& image = world.state->tables.image;

  // The area spans the whole 40 x 30 map, columns 0 to 39 and rows 0 to 29, so a station anywhere
  // lies inside the town.
  std::int32_t town(std::int16_t x, std::int16_t y, const char* name) {
    const std::int32_t p = add_place(0, x, y, 0, 0, 39, 29, 0);
    auto& r = record(PoolKind::Place, p);
    formats::put(r, pl::OWN_ID, static_cast<std::uint16_t>(p));
    // The terminating zero is not copied. The record starts out zeroed, so the name still ends
    // properly as long as it is shorter than its field.
    std::memcpy(r.data() + pl::TEXT.offset, name, std::strlen(name));
    return p;
  }
  std::int32_t station_of(std::int32_t b) {
    return formats::get(Bytes(record(PoolKind::Industry, b)), ind::STATION);
  }
  std::string name_of(std::int32_t s) {
    // The string is read up to its first zero byte, so the stored name has to be terminated inside
    // the record.
    const auto& r = record(PoolKind::Station, s);
    return std::string(reinterpret_cast<const char*>(r.data() + st::NAME_AT));
  }
  double account(std::int32_t c, std::size_t k) {
    return formats::get(Bytes(record(PoolKind::Company, c)), co::ACCOUNTS.at(k));
  }
  // The entrance tile of a station type placed at (x, y).
  std::pair<std::int32_t, std::int32_t> entrance(std::int32_t type, std::int32_t x, std::int32_t y) {
    const FootprintGeometry geo = footprint_geometry(image, static_cast<std::uint32_t>(type), x, y, 40, 30);
    // Cell offsets count backwards from the centre. With the centre at (19, 15), an entrance in
    // column 1, row 2 lies at (18, 13). The first match wins, going down each column in turn, and
    // a type without an entrance yields (0, 0).
    for (std::uint32_t c = 0; c < 10; ++c)
      for (std::uint32_t r = 0; r < 10; ++r)
        if ((building_type_footprint_cell(image, static_cast<std::uint32_t>(type), r, c) & CELL_ENTRANCE) !=
            0)
          return {geo.centre_x - std::int32_t(c), geo.centre_y - std::int32_t(r)};
    return {0, 0};
  }
};

// Follows one station through the records that have to agree: the station names its building, the
// building names its place and owner, and the place points back to the building. The town at (20,
// 12) is close to the site, so the station takes the plain town name and sets bit 0x01 in
// STATION_NAMES.
TEST_F(BuildingCreateTest, AStationGetsItsRecordsTrackMarksAndPrice) {
  const std::int32_t a = add_company();
  const std::int32_t p = town(20, 12, "Ashford");
  const double cash = formats::get(Bytes(record(PoolKind::Company, a)), co::ACCOUNTS.at(0));
  const std::int32_t b = building_create_at(ctx, {.x = 18, .y = 14, .type = STATION_TYPE, .company = a});
  const std::int32_t s = station_of(b);
  // Stops the test here on failure, because s is used below as the key of a station record, and 0
  // means that no station was made.
  ASSERT_GT(s, 0);
  const auto [ex, ey] = entrance(STATION_TYPE, 18, 14);
  const auto& sr = record(PoolKind::Station, s);
  EXPECT_EQ(formats::get(Bytes(sr), st::BUILDING), b);
  EXPECT_EQ(formats::get(Bytes(sr), st::COLUMN), std::uint32_t(ex));
  EXPECT_EQ(formats::get(Bytes(sr), st::ROW), std::uint32_t(ey));
  EXPECT_EQ(formats::get(Bytes(sr), st::COMPANY), a);
  EXPECT_EQ(formats::get(Bytes(sr), st::SERVICES), 1u);
  EXPECT_EQ(formats::get(Bytes(sr), st::TERRITORY), 1u);
  EXPECT_EQ(formats::get(Bytes(sr), st::SERVING), 1);
  EXPECT_EQ(formats::get(Bytes(sr), st::NETWORK), 1);
  EXPECT_EQ(name_of(s), "Ashford");
  const auto& br = record(PoolKind::Industry, b);
  EXPECT_EQ(formats::get(Bytes(br), ind::OWN_ID), b);
  EXPECT_EQ(formats::get(Bytes(br), ind::PLACE), p);
  EXPECT_EQ(formats::get(Bytes(br), ind::OWNER), a);
  EXPECT_EQ(std::pair(formats::get(Bytes(br), ind::ENTRANCE_X), formats::get(Bytes(br), ind::ENTRANCE_Y)),
            std::pair(std::int16_t(ex), std::int16_t(ey)));
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, p)), pl::INDUSTRIES), b);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, p)), pl::STATION_NAMES), 0x01);
  // Marks, entrance byte and track on the entrance and both neighbours.
  EXPECT_EQ(tile_mark_value(map, ex, ey, 4), s);
  EXPECT_NE(at(ex, ey)[tile::MARKS.offset] & tile::MARK_STATION_TRACK, 0);
  // The track runs north-south, so the entrance tile and the tiles directly above and below it
  // each need a piece.
  for (std::int32_t dy : {-1, 0, 1}) EXPECT_NE(track_id(ex, ey + dy), 0) << dy;
  // The company: one station, the main one, paid for building and track.
  const auto& cr = record(PoolKind::Company, a);
  EXPECT_EQ(formats::get(Bytes(cr), co::STATION_COUNT), 1);
  EXPECT_EQ(formats::get(Bytes(cr), co::MAIN_STATION), s);
  const std::int32_t price = formats::get(Bytes(br), ind::PRICE_PAID);
  const double base = image.read_u32(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * STATION_TYPE);
  // The price is cut to a whole number, not rounded, after the cost factor is applied, so the
  // expected value has to be truncated in the same way.
  EXPECT_EQ(price, core::trunc_i32(base * ctx.view.view_cost_factor(8, a, 0, 1)));
  EXPECT_EQ(account(a, ACCOUNT_BUILDINGS), price);
  EXPECT_GT(account(a, ACCOUNT_TRACK), 0);
  // Both charges come out of the cash, and nothing else may be taken from it during the build.
  EXPECT_DOUBLE_EQ(formats::get(Bytes(cr), co::ACCOUNTS.at(0)),
                   cash - account(a, ACCOUNT_BUILDINGS) - account(a, ACCOUNT_TRACK));
  EXPECT_EQ(world.state->counters.hit_count("building_create"), 1u);
}

// Each bit of STATION_NAMES records a name variant already used. The sequence goes 0x02 for the
// far station, 0x03 once the near one takes 0x01, and 0x3F after four more have set 0x04, 0x08,
// 0x10 and 0x20.
TEST_F(BuildingCreateTest, NamesTakeThePlacesVariantsInTurnAndNumberStationsWithoutOne) {
  const std::int32_t p = town(2, 2, "Brennick");
  const auto names = [&] { return formats::get(Bytes(record(PoolKind::Place, p)), pl::STATION_NAMES); };
  // Beyond the near radius (3 + 1): variant 0x01 is skipped.
  building_create_at(ctx, {.x = 20, .y = 20, .type = STATION_TYPE});
  EXPECT_EQ(names(), 0x02);
  building_create_at(ctx, {.x = 1, .y = 2, .type = STATION_TYPE});
  EXPECT_EQ(names(), 0x03);
  for (std::int32_t k = 0; k < 4; ++k)
    building_create_at(ctx, {.x = 24 + 3 * k, .y = 10, .type = STATION_TYPE});
  EXPECT_EQ(names(), 0x3F);
  // With all six bits taken, the seventh station leaves the mask alone and falls back to the bare
  // place name. NAMES_LEFT is set to 9 first so that its reset to 0 shows.
  formats::put(record(PoolKind::Place, p), pl::NAMES_LEFT, 9);
  const std::int32_t seventh = building_create_at(ctx, {.x = 24, .y = 20, .type = STATION_TYPE});
  EXPECT_EQ(names(), 0x3F);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Place, p)), pl::NAMES_LEFT), 0);
  EXPECT_EQ(name_of(station_of(seventh)), "Brennick");
  // Without a place: an empty name, and the counter moves on.
  map.pool(PoolKind::Place).free(static_cast<std::uint64_t>(p));
  building_create_at(ctx, {.x = 30, .y = 25, .type = STATION_TYPE});
  EXPECT_EQ(formats::get(Bytes(map.global), g::UNNAMED_STATIONS), 1);
}

TEST_F(BuildingCreateTest, AnIndustryGetsNoStationTrackOrPrice) {
  // Searches the type table for the first row from the station type onward whose byte 9 is not
  // zero. The loop has no upper bound and relies on the table holding such a row.
  std::uint32_t type = STATION_TYPE;
  while (image.read_u8(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * type + 9) == 0) ++type;
  const std::int32_t a = add_company();
  const std::int32_t before = formats::get(Bytes(map.global), g::BUILDINGS_CREATED);
  const std::int32_t b =
      building_create_at(ctx, {.x = 10, .y = 10, .type = std::int32_t(type), .company = a});
  const auto& br = record(PoolKind::Industry, b);
  EXPECT_EQ(station_of(b), 0);
  EXPECT_EQ(formats::get(Bytes(br), ind::ENTRANCE_X), -1);
  EXPECT_EQ(formats::get(Bytes(br), ind::PRICE_PAID), 0);
  EXPECT_EQ(formats::get(Bytes(map.global), g::BUILDINGS_CREATED), before + 1);
  // The fixture starts with no stations, so an empty pool shows that none was made on the way, not
  // merely that the building has no link to one.
  EXPECT_EQ(map.pool(PoolKind::Station).order().size(), 0u);
  EXPECT_EQ(world.state->counters.gap_count("building_industry_links"), 1u);
  EXPECT_EQ(account(a, ACCOUNT_BUILDINGS), 0);
}

TEST_F(BuildingCreateTest, AStationAtTheMapEdgeLaysOnlyTheNeighbourOnTheMap) {
  const std::int32_t a = add_company();
  // Entrance on the bottom row: the southern neighbour is off the map.
  const auto [ex0, ey0] = entrance(STATION_TYPE, 10, 10);
  // The entrance moves with the building, so a trial position gives the shift. If y = 10 puts the
  // entrance on row 11, then y = 28 puts it on row 29, the last one.
  const std::int32_t y = 10 + (29 - ey0);
  const std::int32_t b = building_create_at(ctx, {.x = 10, .y = y, .type = STATION_TYPE, .company = a});
  const auto [ex, ey] = std::pair{ex0, 29};
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Industry, b)), ind::ENTRANCE_Y), ey);
  EXPECT_NE(track_id(ex, ey), 0);
  EXPECT_NE(track_id(ex, ey - 1), 0);
  EXPECT_GT(account(a, ACCOUNT_TRACK), 0);
}

// The steps build on each other: every tile changed earlier stays changed unless a later step
// overwrites it, so their order is part of the test.
TEST_F(BuildingCreateTest, PictureClassFollowsTheSurroundings) {
  // Flat grass: class 10.
  EXPECT_EQ(station_picture_class(ctx, 20, 15), 10);
  // Water within three tiles, no class 7 at the centre: class 5.
  formats::put(at(22, 15), tile::KIND, test::class_word(formats::WATER_CLASS, 22, 15));
  EXPECT_EQ(station_picture_class(ctx, 20, 15), 5);
  // A river within three tiles, on even and odd centres.
  for (std::int32_t y : {15, 16})
    formats::put(at(22, y), tile::KIND, std::uint16_t(test::class_word(test::GRASS, 22, y) | tile::RIVER));
  // The loop has replaced the water at (22, 15) with a river tile, so water no longer plays a
  // part. Both centres are in column 20, and only the row differs: 16 gives 9 and 15 gives 4.
  EXPECT_EQ(station_picture_class(ctx, 20, 16), 9);
  EXPECT_EQ(station_picture_class(ctx, 20, 15), 4);
  // Class 1 next to the centre decides first.
  formats::put(at(20, 14), tile::KIND, test::class_word(1, 20, 14));
  EXPECT_EQ(station_picture_class(ctx, 20, 15), 0);
  // A corner off the map still averages what it examined.
  EXPECT_EQ(station_picture_class(ctx, 0, 0), 10);
}

}  // namespace
}  // namespace kelvo::sim
