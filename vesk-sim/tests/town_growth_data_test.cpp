// The synthetic data the towns grow on: places, chains, globals and the
// growth tables of the generated game.
#include "sim_fixture.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kelvo::sim::test {
namespace {

namespace pl = formats::place_record;
namespace ind = formats::industry_record;
namespace g = formats::global_field;
namespace h = formats::header_field;
using core::Bytes;
using formats::get;
using formats::PoolKind;

// Industry type the test of the chains looks for: at least one building chained to a town must
// carry it.
constexpr std::uint8_t HOUSES = 18;

// Kinds 0 and 1 count as towns. Kind 2, which the demo save also holds, is a label and has none of
// the growth values checked below.
bool town(Bytes p) {
  return get(p, pl::KIND) <= 1;
}

TEST(TownGrowthData, TheDemoSavesTownsCarryWhatTheyGrowBy) {
  const formats::Map& m = demo_save();
  std::set<std::uint8_t> kinds;
  std::uint32_t lots = 0;
  for (const formats::PoolRecord& r : m.pool(PoolKind::Place).records) {
    const Bytes p = r.bytes;
    // Collected before labels are skipped, so that the set checked after the loop includes kind 2.
    kinds.insert(get(p, pl::KIND));
    if (!town(p)) continue;
    SCOPED_TRACE(r.id);
    const std::int16_t x = get(p, pl::COLUMN), y = get(p, pl::ROW);
    EXPECT_LE(get(p, pl::AREA.at(0)), x);
    EXPECT_LE(x, get(p, pl::AREA.at(2)));
    EXPECT_LE(get(p, pl::AREA.at(1)), y);
    EXPECT_LE(y, get(p, pl::AREA.at(3)));
    EXPECT_GT(get(p, pl::LAND_TILES), 0);
    EXPECT_GE(get(p, pl::INTENSITY), 80);
    EXPECT_LE(get(p, pl::INTENSITY), 120);
    // The cast reads the stored byte as signed, so 254 counts as -2 and passes while 253 is -3 and
    // fails.
    EXPECT_GE(static_cast<std::int8_t>(get(p, pl::TREND)), -2);
    EXPECT_LE(static_cast<std::int8_t>(get(p, pl::TREND)), 6);
    int demanded = 0;
    // Counts the entries with demand above zero; at least four are required, whichever they are.
    for (std::size_t t = 0; t < pl::DEMAND.count; ++t) demanded += get(p, pl::DEMAND.at(t)) > 0;
    EXPECT_GE(demanded, 4);
    // Both directions go into one sum, because the global counter compared after the loop covers
    // delivered and shipped lots of all towns together.
    lots += get(p, pl::LOTS_DELIVERED) + get(p, pl::LOTS_SHIPPED);
  }
  EXPECT_EQ(kinds, (std::set<std::uint8_t>{0, 1, 2}));  // cities, a region and a label
  EXPECT_EQ(get(Bytes(m.global), g::LOTS_DELIVERED), lots);
  EXPECT_EQ(get(Bytes(m.global), g::START_CLOCK), 1851 * MINUTES_PER_YEAR);
  EXPECT_EQ(get(Bytes(m.header), h::NO_ECONOMY), 0);
  EXPECT_NE(get(Bytes(m.header), h::TYPE_CLOSED.at(30)), 0);
}

TEST(TownGrowthData, TheChainsHoldHousesAndOtherBuildingsAndTheCountMatches) {
  const formats::Map& m = demo_save();
  std::int32_t standing = 0;
  std::set<std::uint8_t> chained;
  for (const formats::PoolRecord& r : m.pool(PoolKind::Industry).records) {
    const Bytes b = r.bytes;
    // Counted before the place check, since the global building count also takes in buildings that
    // belong to no town.
    if (get(b, ind::INDUSTRY_TYPE) != 0 && get(b, ind::DATES_FLAG) == 0 && get(b, ind::DESTROYED) == 0)
      ++standing;
    if (get(b, ind::PLACE) == 0) continue;
    chained.insert(get(b, ind::INDUSTRY_TYPE));
    // The industry type is stored in the record but derived from the building type, so the two
    // must agree through the growth table.
    EXPECT_EQ(get(b, ind::INDUSTRY_TYPE), tables().growth.type_kinds.at(get(b, ind::TYPE)));
  }
  EXPECT_TRUE(chained.contains(HOUSES));
  EXPECT_GE(chained.size(), 2u);
  EXPECT_EQ(get(Bytes(m.global), g::BUILDINGS_CREATED), standing);
}

TEST(TownGrowthData, EveryKindATownSearchesHasABuildingTypeThatLandMayCarry) {
  const formats::GrowthTables& gt = tables().growth;
  // Kinds 1 to 52 each need at least one building type, or a search for that kind could not find
  // anything to build.
  for (std::uint8_t kind = 1; kind < 53; ++kind)
    EXPECT_NE(std::ranges::find(gt.type_kinds, kind), gt.type_kinds.end()) << int(kind);
  for (std::uint32_t t = 84; t <= 87; ++t) EXPECT_EQ(gt.type_kinds.at(t), 28);
  bool classed = false;
  for (const formats::GrowthRow& row : gt.rows) {
    EXPECT_EQ(row.cover_min, 0);  // bare ground is always allowed
    EXPECT_EQ(row.roughness_min, 0);
    // Becomes true once some row caps the cover below 2, which shows that the table does restrict
    // land and is not open throughout.
    classed |= row.cover_max < 2;
    for (int c = 0; c < 18; ++c) EXPECT_TRUE(row.terrain[c]) << c;
    EXPECT_FALSE(row.terrain[18]);
  }
  EXPECT_TRUE(classed);
}

TEST(TownGrowthData, TheLargeSaveHasThirtyTownsOfEverySize) {
  const formats::Map m = mkgame::build_map(mkgame::large_map_plan(true));
  // A set merges equal centres, so the size of 30 proves thirty different positions.
  std::set<std::pair<int, int>> centres;
  std::set<std::uint8_t> sizes;
  for (const formats::PoolRecord& r : m.pool(PoolKind::Place).records) {
    const Bytes p = r.bytes;
    ASSERT_TRUE(town(p));
    centres.insert({get(p, pl::COLUMN), get(p, pl::ROW)});
    // Sizes are gathered from places of kind 0 alone; together these must show each of the five
    // sizes 0 to 4.
    if (get(p, pl::KIND) == 0) sizes.insert(get(p, pl::TOWN_SIZE));
  }
  EXPECT_EQ(centres.size(), 30u);
  EXPECT_EQ(sizes, (std::set<std::uint8_t>{0, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace kelvo::sim::test
