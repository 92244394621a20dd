/*
 * Checks how a station finds the buildings in its reach and links to them, along with several
 * lookups used when building. The fixture replaces the catchment radii and one building footprint
 * with small known values, so every distance can be worked out by hand. Linking goes from the
 * station's size class to a radius, tests each building against it, and leaves a chain of link
 * records that the tests walk.
 */
#include "build_fixture.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-sim/build/station.hpp"

namespace kelvo::sim {
namespace {

namespace industry = formats::industry_record;
namespace station = formats::station_record;
namespace link = formats::link_record;
using formats::PoolKind;

constexpr std::uint32_t TYPE = 30;

struct StationLinkTest : test::BuildFixture {
  StationLinkTest() {
    // Indexed by size class: 0 reaches 2 tiles, 1 reaches 3, 2 reaches 4. There is no entry for
    // class 3.
    ctx.rules.catchment_radii = {2, 3, 4};
    // One counted cell at the centre tile.
    ctx.rules.footprints[TYPE] = {};
    ctx.rules.footprints[TYPE][0][0] = 0x01;
  }
  // Anchor and centre are the same tile, so the one counted cell lies exactly at (gx, gy) and the
  // distance is easy to read off.
  std::int32_t building(std::int32_t gx, std::int32_t gy, std::uint8_t kind = 1,
                        std::int32_t own_station = 0) {
    return add(PoolKind::Industry, industry::STORED_SIZE, [&](ByteVec& r) {
      formats::put(r, industry::TYPE, static_cast<std::uint8_t>(TYPE));
      formats::put(r, industry::INDUSTRY_TYPE, kind);
      formats::put(r, industry::STATION, static_cast<std::uint16_t>(own_station));
      formats::put(r, industry::ANCHOR_X, static_cast<std::int16_t>(gx));
      formats::put(r, industry::ANCHOR_Y, static_cast<std::int16_t>(gy));
      formats::put(r, industry::CENTRE_X, static_cast<std::int16_t>(gx));
      formats::put(r, industry::CENTRE_Y, static_cast<std::int16_t>(gy));
    });
  }
  // Follows the chain from the station's first link to the id 0 that ends it. Buildings come out
  // in chain order, which is why callers sort them before comparing.
  std::vector<std::int32_t> linked(std::int32_t s) {
    std::vector<std::int32_t> out;
    auto l = static_cast<std::int32_t>(formats::get(Bytes(record(PoolKind::Station, s)), station::LINKS_A));
    while (l != 0) {
      const Bytes r(record(PoolKind::Link, l));
      out.push_back(formats::get(r, link::BUILDING));
      l = formats::get(r, link::NEXT_OF_STATION);
    }
    return out;
  }
};

TEST_F(StationLinkTest, CatchmentTestsTheAnchorCoarselyThenEveryCountedCell) {
  // Anchor and centre are set apart on purpose, so the coarse test and the cell test can fail
  // separately.
  const auto entry = [](std::int32_t ax, std::int32_t gx) { return CatchmentEntry{TYPE, ax, 10, gx, 10}; };
  // Size class 1: radius 3, coarse limit 14 tiles.
  EXPECT_EQ(station_catchment_test(ctx, 10, 10, 1, entry(24, 10)), (CatchmentHit{true, 0}));
  // The anchor is 25 - 10 = 15 tiles away, over the limit of 14, so the entry is dropped although
  // its cell lies right on the station. The distance then stays 0.
  EXPECT_EQ(station_catchment_test(ctx, 10, 10, 1, entry(25, 10)), (CatchmentHit{false, 0}));
  EXPECT_EQ(station_catchment_test(ctx, 10, 10, 1, entry(13, 13)), (CatchmentHit{true, 3}));
  // The cell is 4 tiles away against a radius of 3: a miss, but the measured distance is still
  // returned.
  EXPECT_EQ(station_catchment_test(ctx, 10, 10, 1, entry(14, 14)), (CatchmentHit{false, 4}));
}

TEST_F(StationLinkTest, AStationLinksItsOwnBuildingAndTheIndustriesInReach) {
  const std::int32_t s = add_station(10, 10, 0);
  // Kind 0 together with this station's id: linked as the station's own building, unlike the kind
  // 0 building of station s + 1 below.
  const std::int32_t own = building(10, 10, 0, s);
  const std::int32_t near = building(12, 10);
  building(20, 10);            // out of reach
  building(11, 10, 0, s + 1);  // another station's building
  const std::int32_t gone = building(11, 11);
  formats::put(record(PoolKind::Industry, gone), industry::DESTROYED, 1);
  const std::int32_t odd = building(11, 9);
  // 200 is not a usable type here; the building has to be skipped even though it lies next to the
  // station.
  formats::put(record(PoolKind::Industry, odd), industry::TYPE, 200);  // a type from a damaged file
  // Gives a radius of 3, so the building at x = 12 is in reach and the one at x = 20 is not.
  formats::put(record(PoolKind::Station, s), station::SIZE_CLASS, 1);
  station_link_buildings(ctx, s);
  std::vector<std::int32_t> got = linked(s);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::int32_t>{std::min(near, own), std::max(near, own)}));
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Station, s)), station::LINKS_B), 2u);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Industry, near)), industry::LINKED_STATIONS), 1);
  const auto l = formats::get(Bytes(record(PoolKind::Industry, near)), industry::LINKS);
  // The link is reached from the building's side this time and stores the distance, 12 - 10 = 2.
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Link, l)), link::DISTANCE), 2);
  // A size class beyond the table links nothing.
  const std::int32_t big = add_station(12, 11, 0);
  formats::put(record(PoolKind::Station, big), station::SIZE_CLASS, 3);
  station_link_buildings(ctx, big);
  EXPECT_TRUE(linked(big).empty());
}

TEST_F(StationLinkTest, NearestPlaceNamesTheNearestTown) {
  namespace h = formats::header_field;
  // The region is placed on the very tile that is asked about, yet it is not the answer, so its
  // kind does not count as a town.
  const std::int32_t region = add_place(1, 10, 10, 0, 0, 39, 29);
  const std::int32_t a = add_place(0, 5, 10, 0, 0, 0, 0);
  const std::int32_t b = add_place(0, 15, 10, 0, 0, 0, 0);
  // One tile away, nearer than either town at 5, but left out until the header's industry set is
  // 1.
  const std::int32_t label = add_place(2, 10, 11, 0, 0, 0, 0);
  for (std::int32_t p : {region, a, label, b})
    formats::put(record(PoolKind::Place, p), formats::place_record::OWN_ID, static_cast<std::uint16_t>(p));
  EXPECT_EQ(nearest_place(ctx, 10, 10), std::min(a, b));  // equal distances: the lower id
  formats::put(map.header, h::INDUSTRY_SET, 1);
  EXPECT_EQ(nearest_place(ctx, 10, 10), label);
  // With water under it the label no longer counts, and the choice falls back to the towns.
  formats::put(at(10, 11), formats::tile_field::KIND, test::class_word(formats::WATER_CLASS, 10, 11));
  EXPECT_EQ(nearest_place(ctx, 10, 10), std::min(a, b));
  for (std::uint64_t id : map.pool(PoolKind::Place).order()) map.pool(PoolKind::Place).free(id);
  // With no place left the answer is -1, not 0.
  EXPECT_EQ(nearest_place(ctx, 10, 10), -1);
}

TEST_F(StationLinkTest, LookupsOfCompaniesCornersAndAnchors) {
  // 0 stands for no company found.
  EXPECT_EQ(first_human_company(ctx), 0);
  const std::int32_t computer = add_company(false);
  const std::int32_t human = add_company(true);
  formats::put(record(PoolKind::Company, computer), formats::company_record::IN_PLAY, 1);
  EXPECT_EQ(first_human_company(ctx), 0);  // the human's company is not active
  formats::put(record(PoolKind::Company, human), formats::company_record::IN_PLAY, 1);
  // The computer's company is in play too and was added first, so being in play is not enough to
  // be chosen.
  EXPECT_EQ(first_human_company(ctx), human);

  test::set_corner(world, 40, 5, 17);
  // Corner 1 is the one at (x + 1, y), here (40, 5) with its height of 17. Corner number 5 gives
  // the same height as 1, while 2 and 0 stay at ground level 0.
  EXPECT_EQ(tile_corner_heights(map, {1, 2, 5, 0}, 39, 5), (std::array<std::int32_t, 4>{17, 0, 17, 0}));
  EXPECT_EQ(tile_corner_heights(map, {2, 2, 2, 2}, 39, 30), (std::array<std::int32_t, 4>{}));

  // The entrance cell (1, 2) of a 4 x 3 footprint lands on the tile asked for.
  formats::DataImage& image = world.state->tables.image;
  MutBytes img = image.bytes_mut();
  const std::size_t row = formats::image_offset(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * 3);
  // Clears every cell first, since leftovers of the row's own footprint could change its size or
  // entrance.
  for (std::size_t k = 16; k < 216; ++k) img[row + k] = 0;
  // Cells are two bytes wide and stored backwards from offset 214, 20 bytes per row. This one is
  // column 3, row 2, the far corner that makes the footprint 4 x 3; the next is column 2, row 1,
  // the entrance.
  core::put_le<std::uint16_t>(img, row + 214 - 20 * 2 - 2 * 3, 0x81);
  core::put_le<std::uint16_t>(img, row + 214 - 20 * 1 - 2 * 2, 0x10);
  EXPECT_EQ(entrance_anchor(image, 3, 20, 20), (Anchor{20 + 2 - 2, 20 + 1 - 1}));
}

}  // namespace
}  // namespace kelvo::sim
