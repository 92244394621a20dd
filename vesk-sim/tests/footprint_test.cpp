#include "vesk-sim/build/footprint.hpp"
#include "build_fixture.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-sim/build/construction.hpp"
#include "vesk-sim/build/route.hpp"
#include "vesk-sim/build/tilemark.hpp"

namespace kelvo::sim {
namespace {

namespace tile = formats::tile_field;
using formats::PoolKind;

constexpr std::uint32_t INDUSTRY_TYPE = 30;
constexpr std::uint32_t STATION_TYPE = 5;

struct FootprintTest : test::BuildFixture {
  formats::DataImage& image = world.state->tables.image;

  // Writes a type row: kind, facing and the cells given as (r, c, bits).
  void set_type(std::uint32_t t, std::uint8_t kind, std::uint8_t facing,
                std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>> cells) {
    MutBytes img = image.bytes_mut();
    const std::size_t row = formats::image_offset(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * t);
    img[row + 9] = kind;
    img[row + 11] = facing;
    for (std::uint32_t r = 0; r < 10; ++r)
      for (std::uint32_t c = 0; c < 10; ++c) core::put_le<std::uint16_t>(img, row + 214 - 20 * r - 2 * c, 0);
    for (const auto& [r, c, bits] : cells) core::put_le<std::uint16_t>(img, row + 214 - 20 * r - 2 * c, bits);
  }
  std::uint8_t check(std::int32_t x, std::int32_t y, std::uint32_t t, std::int32_t company = 0) {
    return building_placement_check(ctx, x, y, t, company);
  }
};

TEST_F(FootprintTest, BoundsAndCentreCells) {
  // Solid columns 2..5 of row 1: ceil centre at column 4, floor at 3.
  set_type(INDUSTRY_TYPE, 1, 0, {{1, 2, 0x81}, {1, 3, 0x81}, {1, 4, 0x81}, {1, 5, 0x81}, {3, 0, 0x200}});
  EXPECT_EQ(building_type_bounds(image, INDUSTRY_TYPE), (FootprintBounds{6, 4, 4, 1}));
  set_type(INDUSTRY_TYPE, 1, 0, {{1, 2, 0x81}, {1, 3, 0x81}, {1, 5, 0x81}});
  EXPECT_EQ(building_type_bounds(image, INDUSTRY_TYPE), (FootprintBounds{6, 2, 3, 1}));
  // No solid cell: the centre is (500, 500); nothing at all: no extent either.
  set_type(INDUSTRY_TYPE, 1, 0, {{2, 1, 0x80}});
  EXPECT_EQ(building_type_bounds(image, INDUSTRY_TYPE), (FootprintBounds{2, 3, 500, 500}));
  const FootprintGeometry g = footprint_geometry(image, INDUSTRY_TYPE, 10, 10, 40, 30);
  EXPECT_EQ(g.corner_x, (std::array<std::int16_t, 4>{-1, -1, -1, -1}));
  EXPECT_EQ(g.covered, (std::array<std::int16_t, 4>{10, 9, 10, 9}));
  set_type(INDUSTRY_TYPE, 1, 0, {});
  EXPECT_EQ(building_type_bounds(image, INDUSTRY_TYPE), (FootprintBounds{0, 0, 500, 500}));
}

TEST_F(FootprintTest, GeometryCornersAndCoveredBox) {
  // A 2 x 2 block of solid cells: centre tile (11, 11) for anchor (10, 10).
  set_type(INDUSTRY_TYPE, 1, 0, {{0, 0, 0x81}, {0, 1, 0x81}, {1, 0, 0x81}, {1, 1, 0x81}});
  const FootprintGeometry g = footprint_geometry(image, INDUSTRY_TYPE, 10, 10, 40, 30);
  EXPECT_EQ(g.covered, (std::array<std::int16_t, 4>{10, 10, 11, 11}));
  EXPECT_EQ(g.corner_x, (std::array<std::int16_t, 4>{11, 10, 10, 11}));
  EXPECT_EQ(g.corner_y, (std::array<std::int16_t, 4>{11, 11, 10, 10}));
  EXPECT_EQ(std::tuple(g.anchor_x, g.anchor_y, g.centre_x, g.centre_y, g.centre_cell_x, g.centre_cell_y),
            std::tuple(10, 10, 11, 11, 10, 10));
}

TEST_F(FootprintTest, MarksAndLevellingSkipTilesOffTheMap) {
  set_type(INDUSTRY_TYPE, 1, 0, {{0, 0, 0x81}, {0, 1, 0x81}, {1, 0, 0x81}});
  test::set_corner(world, 0, 0, 40);
  footprint_marks_add(map, image, INDUSTRY_TYPE, 7, 0, 0);  // cells at (-1, 0) and (0, -1) are off
  EXPECT_EQ(tile_mark_value(map, 0, 0, formats::struct_record::KIND_MARKED), 7);
  EXPECT_NE(at(0, 0)[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED, 0);
  footprint_level_ground(map, image, INDUSTRY_TYPE, 0, 0);
  // Corners 40, 0, 0, 0: m = (40 + 2) / 4 + 1 = 11; (40 + 11) >> 1 and (0 + 11) >> 1.
  EXPECT_EQ(test::corner_of(world, 0, 0), 25);
  EXPECT_EQ(test::corner_of(world, 1, 1), 5);
  EXPECT_EQ(test::corner_of(world, 2, 2), 0);
}

TEST_F(FootprintTest, CoveredCellsAreTestedOneByOne) {
  set_type(INDUSTRY_TYPE, 1, 0, {{0, 0, 0x81}, {0, 1, 0x200}});
  EXPECT_EQ(check(10, 10, INDUSTRY_TYPE), PLACEMENT_FITS);
  EXPECT_EQ(check(-1, 10, INDUSTRY_TYPE), PLACEMENT_REFUSED);  // the second cell is off the map
  EXPECT_EQ(check(10, 10, formats::BUILDING_TYPE_COUNT), PLACEMENT_REFUSED);
  // Anchors at the ends of the 32-bit range are refused, without overflow.
  for (const auto& [x, y] :
       {std::pair{INT32_MAX, 10}, std::pair{10, INT32_MAX}, std::pair{INT32_MIN, INT32_MIN}}) {
    EXPECT_EQ(check(x, y, INDUSTRY_TYPE), PLACEMENT_REFUSED);
    EXPECT_EQ(check(x, y, STATION_TYPE), PLACEMENT_REFUSED);
  }
  at(11, 10)[0] |= tile::KIND_RIVER;
  EXPECT_EQ(check(10, 10, INDUSTRY_TYPE), PLACEMENT_REFUSED);
  at(11, 10)[0] &= static_cast<std::uint8_t>(~tile::KIND_RIVER);
  // Land cells refuse water, and a building already standing refuses.
  formats::put(at(11, 10), tile::KIND, test::class_word(formats::WATER_CLASS, 11, 10));
  EXPECT_EQ(check(10, 10, INDUSTRY_TYPE), PLACEMENT_REFUSED);
  formats::put(at(11, 10), tile::KIND, test::class_word(test::GRASS, 11, 10));
  const std::int32_t b = add(PoolKind::Industry, formats::industry_record::STORED_SIZE, [](ByteVec&) {});
  tile_mark_add(map, 10, 10, formats::struct_record::KIND_MARKED, b);
  EXPECT_EQ(check(10, 10, INDUSTRY_TYPE), PLACEMENT_REFUSED);
  // Track blocks other buildings.
  track_row(20, 5, 15);
  EXPECT_EQ(check(10, 20, INDUSTRY_TYPE), PLACEMENT_REFUSED);
}

TEST_F(FootprintTest, AStationEntranceNeedsTrackOrRoomForItAlongItsAxis) {
  // Facing north: track runs west-east (directions 6 and 2) through the
  // entrance cell, which is the building's only cell.
  set_type(STATION_TYPE, 0, 0, {{0, 0, 0x10}});
  EXPECT_EQ(check(10, 10, STATION_TYPE), PLACEMENT_FITS);
  EXPECT_EQ(check(0, 10, STATION_TYPE), PLACEMENT_REFUSED);  // the west neighbour is off the map
  // Straight track along the axis, continued on both sides, fits at once.
  track_row(15, 5, 15);
  EXPECT_EQ(check(10, 15, STATION_TYPE), PLACEMENT_FITS);
  // A third direction at the entrance refuses.
  formats::put(record(PoolKind::Track, track_id(10, 15)), formats::track_record::CONNECTION,
               static_cast<std::uint8_t>(0x44 | 0x10));
  EXPECT_EQ(check(10, 15, STATION_TYPE), PLACEMENT_REFUSED);
  // A company needs the right to build in the entrance's territory.
  const std::int32_t c = add_company();
  EXPECT_EQ(check(10, 10, STATION_TYPE, c), PLACEMENT_FITS);
  formats::put(record(PoolKind::Company, c), formats::company_record::TERRITORY_ACCESS.at(1), 0xFD);
  EXPECT_EQ(check(10, 10, STATION_TYPE, c), PLACEMENT_REFUSED);
  EXPECT_EQ(check(10, 10, STATION_TYPE, 0), PLACEMENT_FITS);
  // Without an entrance cell a station type fits nowhere.
  set_type(STATION_TYPE, 0, 0, {{0, 0, 0x81}});
  EXPECT_EQ(check(10, 10, STATION_TYPE), PLACEMENT_REFUSED);
}

TEST_F(FootprintTest, TheWorldsTrialPlacementUsesTheCheck) {
  set_type(INDUSTRY_TYPE, 1, 0, {{0, 0, 0x81}});
  run.finish();
  EXPECT_TRUE(world.check_placement(10, 10, INDUSTRY_TYPE));
  EXPECT_FALSE(world.check_placement(-5, 10, INDUSTRY_TYPE));
  EXPECT_FALSE(world.check_placement(10, 10, 500));
}

}  // namespace
}  // namespace kelvo::sim
