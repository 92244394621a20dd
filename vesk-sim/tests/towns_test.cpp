/*
 * Tests of the yearly town step and of the two hosts that give a town its census, its shrinking
 * and its building sites. The fixture puts places and buildings straight into the record pools of
 * a small world, and the tests read the raw record fields back. Buildings hang off their town as a
 * chain with the newest first, so the order of creation decides the expected lists. Random states
 * are seeded by hand, which lets a test check the draws as well as the result.
 */
#include "vesk-sim/economy/towns.hpp"
#include "build_fixture.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/industry_types.hpp"

#include <algorithm>

namespace kelvo::sim::test {
namespace {

namespace ind = formats::industry_record;
namespace pl = formats::place_record;
namespace g = formats::global_field;
namespace h = formats::header_field;
namespace st = formats::station_record;
namespace tf = formats::tile_field;
using formats::get;
using formats::PoolKind;
using formats::put;

constexpr GameClock NOW = 1852 * MINUTES_PER_YEAR;

// rng feeds the creation and shrinking of buildings, while game_rng goes to the growth host. As
// they are separate, the draws of one can be counted without the other.
struct TownsFixture : BuildFixture {
  SimState& s = *world.state;
  std::uint32_t rng = 777;
  std::uint32_t game_rng = 5;
  TypeFactors factors = [] {
    TypeFactors f;
    f.year = 1852;
    f.factor.fill(100);
    return f;
  }();

  // Place kind 0 is a city. Its area reaches 8 tiles to each side of the centre, and size is the
  // index into the table of squared town radii.
  std::uint16_t city(std::int16_t x, std::int16_t y, std::uint8_t size = 2) {
    return static_cast<std::uint16_t>(add_place(0, x, y, x - 8, y - 8, x + 8, y + 8, size));
  }
  // A building of the first building type that makes industry type `kind`.
  std::uint16_t building(std::uint16_t town, std::int32_t x, std::int32_t y, std::uint8_t kind) {
    const auto& kinds = s.tables.growth.type_kinds;
    const auto type = std::ranges::find(kinds, kind);
    EXPECT_NE(type, kinds.end()) << "no building type of kind " << int(kind);
    EXPECT_TRUE(create_town_building(s, town, NOW, 1852, s.tables.growth, rng, x, y,
                                     static_cast<std::uint32_t>(type - kinds.begin())));
    // A new building becomes the head of the town's chain, so the head read here is the id of the
    // building just made.
    return get(Bytes(record(PoolKind::Place, town)), pl::INDUSTRIES);
  }
  TownGrowthHost host(std::uint16_t town) { return {s, s.tables.growth, factors, town, NOW, game_rng}; }
  TownSiteHost sites(std::uint16_t town = 0) { return {s, s.tables.growth, town, NOW, 1852}; }
  void link(std::uint16_t from, std::uint16_t to) {
    put(record(PoolKind::Industry, from), ind::NEXT_IN_PLACE, to);
  }
  std::int32_t radius_sq(std::uint8_t size) {
    return static_cast<std::int32_t>(s.tables.growth.town_radius_sq[size]);
  }
};

using TownBuildingIds = TownsFixture;

// An unknown town, whether 0 or 999, gives an empty list and not a failure.
TEST_F(TownBuildingIds, WalksTheChainAndStopsAtALoopOrAMissingRecord) {
  const std::uint16_t town = city(20, 15);
  const std::uint16_t a = building(town, 14, 12, 18);
  const std::uint16_t b = building(town, 20, 12, 18);
  const std::uint16_t c = building(town, 24, 12, 18);
  EXPECT_EQ(town_building_ids(s, town), (std::vector<std::uint16_t>{c, b, a}));
  EXPECT_TRUE(town_building_ids(s, 0).empty());
  EXPECT_TRUE(town_building_ids(s, 999).empty());

  link(a, b);  // a loop back to an earlier building
  // The chain now runs c, b, a, b, a and so on, so the walk is cut at one more id than the pool
  // has records. Index 3 is the second visit to b.
  const std::size_t limit = map.pool(PoolKind::Industry).records.size() + 1;
  const std::vector<std::uint16_t> looped = town_building_ids(s, town);
  ASSERT_EQ(looped.size(), limit);
  EXPECT_EQ(looped[3], b);

  link(a, 900);  // a link to no record ends the chain after it
  EXPECT_EQ(town_building_ids(s, town), (std::vector<std::uint16_t>{c, b, a, 900}));
}

using TownYearStep = TownsFixture;

// The factor of a type falls as its buildings increase: 0, 1 and 2 give 500, 250 and 166, which is
// 500 / (count + 1) in whole numbers, but 3 give 100 and not 125. Without a town the step makes no
// random draw.
TEST_F(TownYearStep, AMapWithoutTownsRewritesFactorsAndGlobalsOnly) {
  // Industry type 5 has none, 6 one, 7 two and 8 three buildings.
  for (std::uint8_t t = 6; t <= 8; ++t)
    for (std::uint8_t n = 0; n < t - 5; ++n)
      add(PoolKind::Industry, ind::STORED_SIZE, [&](ByteVec& r) { put(r, ind::INDUSTRY_TYPE, t); });
  put(map.global, g::START_CLOCK, NOW - 1000);
  put(map.global, g::LOTS_DELIVERED, 10u);
  world.clock = NOW;
  const std::uint32_t before = world.random;
  const auto factor = [&](std::size_t k) { return get(Bytes(map.header), h::GROWTH_FACTOR.at(k)); };

  town_year_step(s, world, false);
  EXPECT_EQ(factor(5), 500);
  EXPECT_EQ(factor(6), 250);
  EXPECT_EQ(factor(7), 166);
  EXPECT_EQ(factor(8), 100);
  EXPECT_EQ(get(Bytes(map.global), g::START_CLOCK), NOW);
  EXPECT_EQ(get(Bytes(map.global), g::LOTS_DELIVERED), 8u);
  EXPECT_EQ(world.random, before);
  EXPECT_EQ(s.counters.hit_count("town_year_step"), 1u);
  EXPECT_EQ(s.counters.hit_count("town_update"), 0u);
  EXPECT_FALSE(s.scratch);

  // With true the step is the initial one of a new game, and these types get 100 whatever their
  // number of buildings.
  town_year_step(s, world, true);
  for (std::size_t k : {5u, 6u, 7u, 8u}) EXPECT_EQ(factor(k), 100) << k;
}

TEST_F(TownYearStep, TheOldLayoutRecordsTheGapAndChangesNothing) {
  map.version = formats::MAP_VERSION_9020;
  city(20, 15);
  // Copied after the version and the city are set, so the comparison of all bytes shows what the
  // step itself changed.
  const formats::Map kept = map;
  world.clock = NOW;
  town_year_step(s, world, true);
  EXPECT_EQ(s.counters.gap_count("town_year_step"), 1u);
  EXPECT_EQ(map.to_bytes(), kept.to_bytes());
}

TEST_F(TownYearStep, LotsDecayAndStationFlagsFollowTheStations) {
  struct Case {
    std::uint16_t lots;
    std::uint16_t kept;
  };
  // A fifth is lost: 10 - 2 = 8 and 65535 - 13107 = 52428, starting from the largest value of the
  // 16-bit field. Counts of 1 and 2 lose nothing.
  const std::array<Case, 4> cases{{{1, 1}, {2, 2}, {10, 8}, {65535, 52428}}};
  std::vector<std::uint16_t> towns;
  for (const Case& c : cases) {
    // Labels keep their buildings but their lots decay too.
    towns.push_back(static_cast<std::uint16_t>(add_place(2, 5, 5, 0, 0, 9, 9)));
    put(record(PoolKind::Place, towns.back()), pl::LOTS_DELIVERED, c.lots);
    put(record(PoolKind::Place, towns.back()), pl::LOTS_SHIPPED, c.lots);
    put(record(PoolKind::Place, towns.back()), pl::STATION_FLAG, 1);
  }
  // A closed station counts as none, so the flags must fall to 0. The open one added later keeps
  // the flag up, although it stands outside the town's area of 0 to 9.
  const std::int32_t removed = add_station(30, 20, 0);
  put(record(PoolKind::Station, removed), st::CLOSED, 1);
  world.clock = NOW;
  town_year_step(s, world, false);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Bytes r = record(PoolKind::Place, towns[i]);
    EXPECT_EQ(get(r, pl::LOTS_DELIVERED), cases[i].kept) << cases[i].lots;
    EXPECT_EQ(get(r, pl::LOTS_SHIPPED), cases[i].kept) << cases[i].lots;
    EXPECT_EQ(get(r, pl::STATION_FLAG), 0);  // only a removed station is left
  }
  EXPECT_EQ(s.counters.hit_count("town_update"), cases.size());

  add_station(32, 20, 0);
  put(record(PoolKind::Place, towns[0]), pl::STATION_FLAG, 1);
  town_year_step(s, world, false);
  EXPECT_EQ(get(Bytes(record(PoolKind::Place, towns[0])), pl::STATION_FLAG), 1);
}

// The new game's step fills an empty town; the same generator state fills
// it the same way.
TEST_F(TownYearStep, TheInitialStepFillsAnEmptyTownReproducibly) {
  // Gives any world the same town, economy fields and random state, then runs the initial step, so
  // a difference between two worlds must come from somewhere else. The record starts as zero bytes
  // and therefore has no buildings.
  const auto fill = [](World& w) {
    formats::Map& m = w.state->map;
    const std::uint16_t town = static_cast<std::uint16_t>(
        formats::pool_alloc(m.pool(PoolKind::Place), ByteVec(pl::STORED_SIZE, 0)).value());
    MutBytes r(m.pool(PoolKind::Place).get(town)->bytes);
    put(r, pl::COLUMN, std::int16_t{20});
    put(r, pl::ROW, std::int16_t{15});
    const std::array<std::int16_t, 4> area{10, 6, 30, 24};
    for (std::size_t k = 0; k < 4; ++k) put(r, pl::AREA.at(k), area[k]);
    put(r, pl::TOWN_SIZE, std::uint8_t{2});
    put(r, pl::LAND_TILES, 300);
    for (std::size_t t = 1; t < 12; ++t) put(r, pl::DEMAND.at(t), std::int16_t{400});
    put(MutBytes(m.global), g::PRICE_INDEX, 0.01f);
    put(MutBytes(m.global), g::ECONOMY_STATE, 2);
    w.clock = NOW;
    w.random = 4242;
    town_year_step(*w.state, w, true);
    return town;
  };
  World other = cleared(small_world(40, 30, 0));
  const std::int32_t standing = get(Bytes(map.global), g::BUILDINGS_CREATED);
  const std::uint16_t town = fill(world);
  fill(other);

  const std::vector<std::uint16_t> ids = town_building_ids(s, town);
  ASSERT_FALSE(ids.empty());
  EXPECT_TRUE(map.to_bytes() == other.state->map.to_bytes());
  std::int32_t houses = 0;
  for (std::uint16_t id : ids) {
    const Bytes b = record(PoolKind::Industry, id);
    EXPECT_EQ(get(b, ind::PLACE), town);
    EXPECT_EQ(get(b, ind::STARTED_YEAR), 1852);
    houses += get(b, ind::INDUSTRY_TYPE) == HOUSE_TYPE;
  }
  const Bytes t = record(PoolKind::Place, town);
  EXPECT_GT(houses, 0);  // both passes built
  EXPECT_LT(houses, static_cast<std::int32_t>(ids.size()));
  EXPECT_EQ(get(t, pl::HOUSES), std::min(houses, 255));
  EXPECT_GE(get(t, pl::INTENSITY), 80);
  EXPECT_LE(get(t, pl::INTENSITY), 120);
  // The rise equals the length of the chain, so no building made by the step has left the town
  // again.
  EXPECT_EQ(get(Bytes(map.global), g::BUILDINGS_CREATED) - standing, static_cast<std::int32_t>(ids.size()));
}

using TownHosts = TownsFixture;

TEST_F(TownHosts, CensusCountsHousesApartSkipsBrokenTypesAndSumsFixedRateProduction) {
  const std::uint16_t town = city(20, 15);
  const std::uint16_t house = building(town, 14, 12, 18);
  const std::uint16_t shop = building(town, 20, 12, 5);
  const std::uint16_t broken = building(town, 25, 12, 6);
  // Type 60 lies beyond the 53 rows assigned below, so the building drops out of counts and sums.
  // It is changed only after creation, since building() needs a type found in the growth table.
  put(record(PoolKind::Industry, broken), ind::INDUSTRY_TYPE, std::uint8_t{60});
  put(record(PoolKind::Industry, shop), ind::LINKED_STATIONS, std::uint8_t{1});
  s.industry_types.assign(53, IndustryTypeRow{});
  const auto slot = [](float rate, std::uint8_t fixed, std::uint8_t cargo = 3) {
    ProductionSlot p;
    p.rate = rate;
    p.fixed_rate = fixed;
    p.output_cargo = cargo;
    p.first_year = 1800;
    p.last_year = 1900;
    return p;
  };
  // The rates differ so much that the total shows which slots went in: 1.5 of the house and 2.0 of
  // the shop make 3.5. The slots of 8, 16 and 32 drop out, being not fixed, without cargo, or
  // starting a year too late.
  industry_type_slot_put(s.industry_types[18], 0, slot(1.5f, 1));
  industry_type_slot_put(s.industry_types[5], 0, slot(2.0f, 1));
  industry_type_slot_put(s.industry_types[5], 1, slot(8.0f, 0));  // not fixed
  industry_type_slot_put(s.industry_types[5], 2, slot(16.0f, 1, formats::industry_type_row::NO_CARGO));
  ProductionSlot late = slot(32.0f, 1);
  late.first_year = 1853;
  industry_type_slot_put(s.industry_types[5], 3, late);

  const std::int32_t size5 = s.tables.growth.rows[5].size;
  EXPECT_EQ(host(town).census(), (TownCensus{1, 1, size5}));
  const Bytes t = record(PoolKind::Place, town);
  EXPECT_EQ(get(t, pl::PRODUCTION), 3.5f);
  EXPECT_EQ(get(t, pl::LINKED_PRODUCTION), 2.0f);
  EXPECT_EQ(get(t, pl::HOUSES), 1);

  // With the expansion flag the house counts among the other buildings, and its size joins the
  // sum.
  factors.expansion_set = true;
  EXPECT_EQ(host(town).census(), (TownCensus{0, 2, size5 + s.tables.growth.rows[18].size}));
  (void)house;
}

// Passing true picks the houses. The owned, the served and the type 5 building must be skipped,
// though their level of 0 would give them the lowest score.
TEST_F(TownHosts, ShrinkRemovesTheLowestScoredFreeBuildingOfThePass) {
  const std::uint16_t town = city(20, 15);
  const std::uint16_t low = building(town, 13, 10, 18);
  const std::uint16_t owned = building(town, 17, 10, 18);
  const std::uint16_t served = building(town, 21, 10, 18);
  const std::uint16_t other = building(town, 25, 10, 5);
  const std::uint16_t high = building(town, 13, 16, 18);
  const auto level = [&](std::uint16_t id, std::uint16_t v) {
    put(record(PoolKind::Industry, id), ind::LEVEL_PERCENT, v);
  };
  level(low, 10);  // at most 1120 against at least 4400: chosen whatever the draws
  level(high, 50);
  level(owned, 0);
  level(served, 0);
  level(other, 0);
  put(record(PoolKind::Industry, owned), ind::OWNER_ID, std::uint16_t{1});
  put(record(PoolKind::Industry, served), ind::STATION, std::uint16_t{7});

  const std::uint32_t start = rng;
  std::uint32_t expected = start;
  core::range_rng_draw(expected);
  core::range_rng_draw(expected);  // one draw per candidate: low and high
  host(town).shrink(rng, true);
  EXPECT_EQ(rng, expected);
  EXPECT_EQ(get(Bytes(record(PoolKind::Industry, low)), ind::DESTROYED), 1);
  EXPECT_EQ(town_building_ids(s, town), (std::vector<std::uint16_t>{high, other, served, owned}));

  // A score of 999999 or more is never chosen.
  level(high, 20000);
  // The bounds above come from a factor of 88 to 112 on the level, so 20000 scores at least
  // 1760000 and the only candidate left is refused.
  host(town).shrink(rng, true);
  EXPECT_EQ(get(Bytes(record(PoolKind::Industry, high)), ind::DESTROYED), 0);

  factors.expansion_set = true;
  // With the expansion flag this pass finds no candidate: nothing is drawn, and other stays
  // despite its level of 0.
  const std::uint32_t kept = rng;
  host(town).shrink(rng, false);
  EXPECT_EQ(rng, kept);
  EXPECT_EQ(get(Bytes(record(PoolKind::Industry, other)), ind::DESTROYED), 0);
}

TEST_F(TownHosts, NearestTownPrefersACityCatchmentOverARegion) {
  const std::int32_t r2 = radius_sq(1);
  // Ends as the greatest whole distance whose square fits the squared radius; for a value of 50 it
  // would be 7.
  std::int16_t reach = 0;
  while ((reach + 1) * (reach + 1) <= r2) ++reach;
  const auto region = static_cast<std::uint16_t>(add_place(1, 0, 0, 0, 0, 39, 29));
  const auto town = static_cast<std::uint16_t>(add_place(0, 10, 10, 0, 0, 39, 29, 1));
  const auto label = static_cast<std::uint16_t>(add_place(2, 30, 25, 28, 23, 32, 27));
  TownSiteHost h = sites();
  // Both areas cover these tiles, so the radius decides: at reach the town owns the tile, one
  // column further the region does.
  EXPECT_EQ(h.nearest_town(10 + reach, 10), town);
  EXPECT_EQ(h.nearest_town(10 + reach + 1, 10), region);
  EXPECT_EQ(h.nearest_town(30, 25), region);  // labels own nothing
  // Area index 2 is the right edge. At 5 it leaves column 30 outside, and with no owner left the
  // answer is 0.
  put(record(PoolKind::Place, region), pl::AREA.at(2), std::int16_t{5});
  EXPECT_EQ(h.nearest_town(30, 25), 0);
  (void)label;
}

TEST_F(TownHosts, SiteClassesFromOverlayCoverAndTheDiagonalRise) {
  TownSiteHost h = sites();
  struct Case {
    std::int16_t rise;
    std::uint8_t roughness;
  };
  // The rise across the tile counts by size and not by sign: 0 and 1 are class 0, 2 to 5 class 1,
  // and from 6 on class 2, which -9 reaches too.
  for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{5, 1}, Case{6, 2}, Case{-9, 2}}) {
    set_corner(world, 11, 11, c.rise);
    EXPECT_EQ(h.site_classes(10, 10).roughness, c.roughness) << c.rise;
  }
  set_corner(world, 11, 11, 0);

  // Sets bit 0x04 and keeps the other marks. A second call on a tile replaces its kind and
  // variant, which the checks on (20, 20) rely on.
  const auto overlay = [&](std::int32_t x, std::int32_t y, std::uint8_t kind, std::uint8_t variant) {
    MutBytes t = at(x, y);
    put(t, tf::MARKS, static_cast<std::uint8_t>(get(Bytes(t), tf::MARKS) | 0x04));
    put(t, tf::FLAGS, kind);
    put(t, tf::TREES, variant);
  };
  EXPECT_EQ(h.site_classes(20, 20).cover, 0);
  overlay(21, 20, 1, 1);  // 100 * 24 / 224 = 10
  EXPECT_EQ(h.site_classes(20, 20).cover, 1);
  overlay(20, 20, 2, 2);  // 100 * 88 / 224 = 39
  EXPECT_EQ(h.site_classes(20, 20).cover, 2);
  overlay(20, 20, 3, 31);  // kind 3 is no cover
  EXPECT_EQ(h.site_classes(20, 20).cover, 1);

  // In a corner only five probes lie on the map; far off it none do.
  overlay(0, 0, 1, 1);  // 100 * 32 / (32 + 24 + 24 + 16 + 16) = 28
  EXPECT_EQ(h.site_classes(0, 0).cover, 2);
  // Without a probe on the map the total weight is 0, and the answer must be class 0 instead of a
  // division by it.
  const SiteClasses none = h.site_classes(-10, -10);
  EXPECT_EQ(none.cover, 0);
  EXPECT_EQ(none.roughness, 0);
}

TEST_F(TownHosts, TerrainClassOfTheTileOrZero) {
  TownSiteHost h = sites();
  EXPECT_EQ(h.terrain_class(3, 3), GRASS);
  put(at(3, 3), tf::KIND, class_word(formats::WATER_CLASS, 3, 3));
  EXPECT_EQ(h.terrain_class(3, 3), formats::WATER_CLASS);
  put(at(3, 3), tf::KIND, std::uint16_t{39232});
  EXPECT_EQ(h.terrain_class(3, 3), 0);
  EXPECT_EQ(h.terrain_class(-1, 3), 0);
  // The map is 40 columns wide, so 40 is the first column outside it.
  EXPECT_EQ(h.terrain_class(40, 3), 0);
}

}  // namespace
}  // namespace kelvo::sim::test
