#include "vesk-sim/tick/new_game_fill.hpp"
#include "build_fixture.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/territory.hpp"

#include <array>
#include <set>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace pl = formats::place_record;
namespace ter = formats::territory_record;
namespace tile = formats::tile_field;

constexpr int WATER = formats::WATER_CLASS;
constexpr int CLASS_8 = 8;

struct Fill : test::BuildFixture {
  void terrain(std::int32_t x, std::int32_t y, int cls) {
    put(at(x, y), tile::KIND, test::class_word(cls, x, y));
  }
  std::array<std::int16_t, 4> area(std::int32_t p) {
    std::array<std::int16_t, 4> a{};
    for (std::size_t k = 0; k < 4; ++k) a[k] = get(Bytes(record(PoolKind::Place, p)), pl::AREA.at(k));
    return a;
  }
  std::int32_t land(std::int32_t p) { return get(Bytes(record(PoolKind::Place, p)), pl::LAND_TILES); }
  // n places, in pool order, whose fields the tests then set.
  std::vector<std::int32_t> places(std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) add_place(0, 0, 0, 1, 2, 3, 4);
    std::vector<std::int32_t> ids;
    for (std::uint64_t id : map.pool(PoolKind::Place).order()) ids.push_back(static_cast<std::int32_t>(id));
    return ids;
  }
  void town(std::int32_t p, std::uint8_t kind, std::int16_t x, std::int16_t y, std::uint8_t size) {
    auto& r = record(PoolKind::Place, p);
    put(r, pl::SIZE_CLASS, kind);
    put(r, pl::COLUMN, x);
    put(r, pl::ROW, y);
    put(r, pl::ARCHITECTURE, size);
    put(r, pl::LAND_TILES, 77);
  }
};

using Area = std::array<std::int16_t, 4>;

TEST_F(Fill, TownsTakeTheirNearestCatchmentTilesAndRegionsTheRest) {
  // Squared radii of the synthetic sizes: 9, 16, 25, 36, 64.
  const std::vector<std::int32_t> ids = places(7);
  const std::int32_t a = ids[0], b = ids[1], region = ids[2], shadow = ids[3], far = ids[4], label = ids[5],
                     beyond = ids[6];
  town(a, 0, 10, 10, 1);
  town(b, 0, 14, 10, 1);
  town(region, 1, 11, 10, 0);  // nearer than A to some of A's tiles
  town(shadow, 0, 10, 10, 0);  // A's centre: every tie goes to A
  town(far, 0, 30, 20, 0);
  town(label, 2, 5, 25, 4);
  town(beyond, 0, 20, 25, 9);  // a size beyond the radius table
  terrain(10, 10, CLASS_8);
  terrain(9, 10, WATER);
  terrain(30, 21, WATER);
  terrain(31, 20, CLASS_8);
  town_tiles_assign(*world.state);
  // (12, 10) lies 2 from each town: the tie goes to A, the first in pool order.
  EXPECT_EQ(area(a), (Area{6, 6, 12, 14}));
  EXPECT_EQ(area(b), (Area{13, 6, 18, 14}));
  // 29 tiles within 3 of the centre, less the water and the class-8 tile.
  EXPECT_EQ(area(far), (Area{27, 17, 33, 23}));
  EXPECT_EQ(land(far), 27);
  // A keeps its 43 catchment tiles, the region nearer to some of them
  // notwithstanding: less the water and the class-8 tile. B has 36.
  EXPECT_EQ(land(a), 43 - 2);
  EXPECT_EQ(land(b), 36);
  // The region gets every tile no town covers, the corners of the map among them.
  EXPECT_EQ(area(region), (Area{0, 0, 39, 29}));
  EXPECT_EQ(land(region), 40 * 30 - 43 - 36 - 29);
  // No tile: the whole map and no land.
  for (std::int32_t p : {shadow, label, beyond}) {
    EXPECT_EQ(area(p), (Area{0, 0, 39, 29})) << p;
    EXPECT_EQ(land(p), 0) << p;
  }
}

TEST_F(Fill, WithoutPlacesNothingIsAssignedButLandIsCounted) {
  auto& territories = map.pool(PoolKind::Territory).records;
  ASSERT_GE(territories.size(), 2u);
  const std::uint32_t first = get(Bytes(territories[0].bytes), ter::ID) & 0x1F;
  const std::uint32_t second = get(Bytes(territories[1].bytes), ter::ID) & 0x1F;
  ASSERT_NE(first, second);
  for (std::int32_t x = 0; x < 40; ++x) put(at(x, 0), tile::TERRITORY, static_cast<std::uint8_t>(first));
  for (std::int32_t x = 0; x < 5; ++x) put(at(x, 1), tile::TERRITORY, static_cast<std::uint8_t>(second + 32));
  for (std::int32_t x = 0; x < 3; ++x) terrain(x, 0, WATER);
  terrain(0, 5, CLASS_8);                            // land for the counts here
  put(at(1, 5), tile::KIND, std::uint16_t{0xFFC0});  // beyond the tables: class 0, land
  town_tiles_assign(*world.state);                   // no places: nothing to do
  territory_land_count(*world.state);
  EXPECT_EQ(get(Bytes(map.global), formats::global_field::LAND_TILES), 40 * 30 - 3);
  EXPECT_EQ(get(Bytes(territories[0].bytes), ter::LAND_TILES), first == 1 ? 40 * 29 - 5 + 37 : 37);
  EXPECT_EQ(get(Bytes(territories[1].bytes), ter::LAND_TILES), second == 1 ? 40 * 29 : 5);
}

TEST(FillDemo, PreparingTheDemoMapForSavingCountsTownsTerritoriesAndLand) {
  World w = World::from_loaded(mkgame::build_map(mkgame::demo_map_plan()), test::tables(), 1);
  w.prepare_map_save();
  const formats::Map& m = w.state->map;
  std::int32_t water = 0;
  for (std::size_t i = 0; i < m.tile_count(); ++i)
    water += formats::terrain_tables().word_class(get(m.tile(i), tile::KIND)) == WATER;
  const std::int32_t land = get(Bytes(m.global), formats::global_field::LAND_TILES);
  EXPECT_EQ(land, std::int32_t(m.tile_count()) - water);
  std::int32_t territories = 0;
  for (const auto& r : m.pool(PoolKind::Territory).records)
    territories += get(Bytes(r.bytes), ter::LAND_TILES);
  EXPECT_EQ(territories, land);
  for (const auto& r : m.pool(PoolKind::Place).records) {
    const Bytes p = r.bytes;
    const std::uint8_t kind = get(p, pl::SIZE_CLASS);
    if (kind > 1) continue;
    const std::int16_t x = get(p, pl::COLUMN), y = get(p, pl::ROW);
    EXPECT_LE(get(p, pl::AREA.at(0)), x) << r.id;
    EXPECT_LE(get(p, pl::AREA.at(1)), y) << r.id;
    EXPECT_GE(get(p, pl::AREA.at(2)), x) << r.id;
    EXPECT_GE(get(p, pl::AREA.at(3)), y) << r.id;
    EXPECT_GT(get(p, pl::LAND_TILES), 0) << r.id;
    const Bytes centre = m.tile(static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x));
    EXPECT_NE(formats::terrain_tables().word_class(get(centre, tile::KIND)), WATER) << r.id;
    if (kind != 0) continue;
    // The demo's towns lie apart on land: each takes its whole disc.
    const std::uint8_t size = get(p, pl::ARCHITECTURE);
    ASSERT_LT(size, 4);
    const std::int16_t r_of[] = {3, 4, 5, 6};
    const std::int32_t disc[] = {29, 49, 81, 113};
    EXPECT_EQ(get(p, pl::AREA.at(0)), x - r_of[size]) << r.id;
    EXPECT_EQ(get(p, pl::AREA.at(3)), y + r_of[size]) << r.id;
    EXPECT_EQ(get(p, pl::LAND_TILES), disc[size]) << r.id;
  }
}

TEST(FillDemo, TheLargeMapsTownsCoverEverySizeAndTheLargestGetsTiles) {
  World w = World::from_loaded(mkgame::build_map(mkgame::large_map_plan()), test::tables(), 1);
  w.prepare_map_save();
  std::set<int> sizes;
  for (const auto& r : w.state->map.pool(PoolKind::Place).records) {
    const Bytes p = r.bytes;
    if (get(p, pl::SIZE_CLASS) != 0) continue;
    sizes.insert(get(p, pl::ARCHITECTURE));
    if (get(p, pl::ARCHITECTURE) == 4) {
      EXPECT_GT(get(p, pl::LAND_TILES), 0);
    }
  }
  EXPECT_EQ(sizes, (std::set<int>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace kelvo::sim
