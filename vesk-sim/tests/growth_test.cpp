#include "vesk-sim/economy/growth.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-sim/rng.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <vector>

namespace kelvo::sim {
namespace {

constexpr std::uint32_t SEED = 12345;
constexpr std::int32_t YEAR_MINUTES = 483840;

std::uint32_t bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}

// Every row open from year 0 at 100 percent on any site; building type k
// makes industry type k (1..52); factor tables 1.0; search radius 2.
formats::GrowthTables tables() {
  formats::GrowthTables t;
  formats::GrowthRow row{.weight_percent = 100, .size = 1, .cover_max = 2, .roughness_max = 2};
  row.terrain.fill(true);
  t.rows.assign(TOWN_TYPE_COUNT, row);
  t.type_kinds.assign(formats::BUILDING_TYPE_COUNT, 0);
  for (std::size_t k = 1; k < TOWN_TYPE_COUNT; ++k) t.type_kinds[k] = static_cast<std::uint8_t>(k);
  t.city_sizes.fill(bits(1.0f));
  t.region_sizes.fill(bits(1.0f));
  t.city_factors.fill(bits(1.0f));
  t.region_factors.fill(bits(1.0f));
  t.search_radius.fill(2);
  return t;
}

// Steps a copy of the generator as the rules should have.
std::uint32_t after_draws(std::uint32_t state, std::size_t draws) {
  for (std::size_t i = 0; i < draws; ++i) core::range_rng_draw(state);
  return state;
}

// A town whose buildings are counters: each growth adds one building of
// size 1, each shrink removes one.
struct FakeTown : GrowthHost {
  TownCensus now;
  std::int32_t total = -1;  // the map's town buildings; -1: this town's
  std::int32_t grow_budget = 1000;
  bool shrink_removes = true;
  std::vector<bool> grows;
  std::vector<bool> shrinks;

  TownCensus census() override { return now; }
  bool grow(std::uint32_t&, bool houses) override {
    grows.push_back(houses);
    if (grow_budget-- <= 0) return false;
    if (houses) {
      ++now.houses;
    } else {
      ++now.others;
      ++now.size_sum;
    }
    return true;
  }
  void shrink(std::uint32_t&, bool houses) override {
    shrinks.push_back(houses);
    if (!shrink_removes) return;
    if (houses && now.houses > 0) --now.houses;
    if (!houses && now.others > 0) {
      --now.others;
      --now.size_sum;
    }
  }
  std::int32_t building_count() override { return total >= 0 ? total : now.houses + now.others; }
};

TownData city(std::uint8_t size_class = 0) {
  return {.intensity = 100, .place_kind = 0, .size_class = size_class};
}

GrowthContext context(std::uint32_t year_offset = 20) {
  return {.economy_factor = 1.0f, .year = 1850 + year_offset, .first_year = 1850, .minute = 1000000};
}

TEST(TownUpdate, APlaceOfKindTwoOrMoreIsLeftAloneAndDrawsNothing) {
  FakeTown host;
  TownData town = city();
  town.place_kind = 2;
  town.intensity = 7;  // out of range, yet not redrawn
  const TownData before = town;
  std::uint32_t random = SEED;
  town_update(town, context(), tables(), host, random, YEAR_MINUTES, true);
  EXPECT_EQ(town, before);
  EXPECT_EQ(random, SEED);
  EXPECT_TRUE(host.grows.empty());
}

TEST(TownUpdate, InitialStepRedrawsIntensityAndGrowsWithoutChanceToTheLoweredTarget) {
  formats::GrowthTables t = tables();
  // Business: growth index 80 in the first year, w = trunc(10 v) = 8..12, so
  // L = trunc(0.8 w) is 6 or more and lowered by one. Houses: w <= 2, a city's 1.
  t.city_sizes[1] = bits(10.0f);
  t.city_sizes[0] = bits(2.0f);
  FakeTown host;
  TownData town = city();  // intensity 100 is in range, yet redrawn
  std::uint32_t random = SEED;
  town_update(town, context(0), t, host, random, 999999999, true);

  std::uint32_t ref = SEED;
  EXPECT_EQ(town.intensity, 80 + core::range_rng_draw(ref) % 41);
  // The intensity is the only draw: the grow loop of the initial step has no chance.
  EXPECT_EQ(random, ref);
  const auto n = static_cast<std::int32_t>(0.8 * static_cast<std::int32_t>(10 * (town.intensity * 0.01))) - 1;
  std::vector<bool> grows(static_cast<std::size_t>(n), false);
  grows.push_back(true);
  EXPECT_EQ(host.grows, grows);
  EXPECT_EQ(host.now.size_sum, n);
  EXPECT_EQ(town.growth_index, 80);
  EXPECT_TRUE(host.shrinks.empty());
}

TEST(TownUpdate, ACityAboveSizeClassFourUsesClassFour) {
  formats::GrowthTables t = tables();
  t.city_sizes[9] = bits(40.0f);
  t.city_sizes[8] = bits(0.0f);
  const auto grow = [&](std::uint8_t size_class) {
    FakeTown host;
    TownData town = city(size_class);
    std::uint32_t random = SEED;
    town_update(town, context(0), t, host, random, 0, true);
    return host.now;
  };
  const TownCensus four = grow(4);
  EXPECT_GE(four.size_sum, 20);
  EXPECT_EQ(four.houses, 1);  // a city's target is at least 1
  EXPECT_EQ(grow(9), four);
}

struct IndexCase {
  const char* name;
  TownCensus census;
  std::int32_t total;
  std::uint16_t delivered, shipped;
  std::int32_t lots_all;
  std::uint8_t kind;
  std::uint32_t years;
  std::int32_t index;
};

TEST(TownUpdate, GrowthIndexFromShareAndLotsWithEarlyYearsDamping) {
  const IndexCase cases[] = {
      {"no town buildings", {0, 0, 0}, 0, 0, 0, 0, 0, 20, 100},
      {"no lots: the share itself", {2, 2, 2}, 8, 0, 0, 0, 0, 20, 100},
      {"lots below the share", {2, 2, 2}, 8, 30, 10, 100, 0, 20, 88},
      {"a region's lots count 1.5 times", {2, 2, 2}, 8, 30, 10, 100, 1, 20, 92},
      {"at most 16 times the share", {2, 2, 2}, 800, 100, 100, 1, 0, 20, 300},
      {"damped in the early years", {2, 2, 2}, 8, 30, 10, 100, 0, 5, 76},
      {"the first year gives 80", {2, 2, 2}, 800, 100, 100, 1, 0, 0, 80},
      {"damped up to eleven years", {2, 2, 2}, 8, 30, 10, 100, 0, 11, 71},
      {"twelve years on, undamped", {2, 2, 2}, 8, 30, 10, 100, 0, 12, 88},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTown host;
    host.now = c.census;
    host.total = c.total;
    host.grow_budget = 0;
    host.shrink_removes = false;
    TownData town = city();
    town.place_kind = c.kind;
    town.land_tiles = 100;
    town.lots_delivered = c.delivered;
    town.lots_shipped = c.shipped;
    town.no_shrink_before = -1;  // never shrinks
    GrowthContext ctx = context(c.years);
    ctx.lots_all_towns = c.lots_all;
    ctx.expansion_set = true;  // one pass only
    std::uint32_t random = SEED;
    town_update(town, ctx, tables(), host, random, YEAR_MINUTES, false);
    EXPECT_EQ(town.growth_index, c.index);
  }
}

// One business pass of a city (the expansion set has no houses pass) the
// elapsed minutes after the last step; the generator after it.
std::uint32_t business_pass(FakeTown& host, std::int32_t elapsed, const formats::GrowthTables& t = tables(),
                            TownData town = city()) {
  GrowthContext ctx = context();
  ctx.expansion_set = true;
  std::uint32_t random = SEED;
  town_update(town, ctx, t, host, random, elapsed, false);
  return random;
}

TEST(TownUpdate, BeforeTheNoShrinkMinuteATownAboveItsTargetDrawsNothing) {
  FakeTown host;
  host.now = {0, 10, 10};
  TownData town = city();
  town.no_shrink_before = -1;  // compared unsigned: always later than now
  EXPECT_EQ(business_pass(host, YEAR_MINUTES, tables(), town), SEED);
  EXPECT_TRUE(host.shrinks.empty());
}

TEST(TownUpdate, StrongPressureShrinksToTheTargetWithOneChanceDrawPerStep) {
  FakeTown host;
  host.now = {0, 10, 10};
  // 40 years since the last step: every chance draw shrinks while the town
  // is above its target of 1.
  const std::uint32_t random = business_pass(host, 40 * YEAR_MINUTES);
  EXPECT_EQ(host.shrinks.size(), 9u);
  EXPECT_EQ(host.now.others, 1);
  std::uint32_t ref = SEED;
  for (int i = 0; i < 9; ++i) rng_range(ref, 0, 1000000);  // one to enter, one after each shrink but the last
  EXPECT_EQ(random, ref);
  EXPECT_TRUE(host.grows.empty());
}

TEST(TownUpdate, AShrinkThatRemovesNothingUnderCertainPressureEndsThePass) {
  FakeTown host;
  host.now = {0, 10, 10};
  host.shrink_removes = false;  // every building has a station or an owner
  business_pass(host, 40 * YEAR_MINUTES);
  EXPECT_EQ(host.shrinks.size(), 1u);
}

TEST(TownUpdate, DecayTestShrinksOnceAndSkipsTheGrowLoop) {
  FakeTown host;
  host.now = {0, 5, 5};
  formats::GrowthTables t = tables();
  t.city_sizes[1] = bits(100.0f);  // far below target: the town wants to grow
  // b * K3 = 1: five buildings always lose one.
  const std::uint32_t random = business_pass(host, 80640000, t);
  EXPECT_EQ(host.shrinks, std::vector<bool>{false});
  EXPECT_TRUE(host.grows.empty());
  std::uint32_t ref = SEED;
  rng_range(ref, 0, 1000000);
  EXPECT_EQ(random, ref);
}

TEST(TownUpdate, ARegionRunsOneBusinessPassAndResetsAWildTrend) {
  formats::GrowthTables t = tables();
  t.region_sizes[2] = bits(4.0f);  // trend 0
  FakeTown host;
  TownData town = {.land_tiles = 100, .intensity = 100, .place_kind = 1, .trend = 9};
  std::uint32_t random = SEED;
  town_update(town, context(0), t, host, random, 0, true);
  EXPECT_EQ(town.trend, 0);
  std::uint32_t ref = SEED;
  EXPECT_EQ(town.intensity, 95 + core::range_rng_draw(ref) % 11);
  // w = trunc(4 * 1 * 1 * intensity% * 100 * 0.01) at the first year's index 80.
  const auto w = static_cast<std::int32_t>(4.0 * town.intensity * 0.01);
  const auto n = static_cast<std::int32_t>(0.8 * w);
  EXPECT_EQ(host.now.size_sum, n >= 6 ? n - 1 : n);
  for (bool houses : host.grows) EXPECT_FALSE(houses);
}

// --- choosing the next building

struct Placements {
  std::vector<std::uint8_t> asked;
  std::vector<std::uint32_t> states;  // the generator when asked
  std::function<bool(std::uint8_t)> answer = [](std::uint8_t) { return true; };
  PlacementAction action() {
    return [this](std::uint32_t& random, std::uint8_t t) {
      asked.push_back(t);
      states.push_back(random);
      return answer(t);
    };
  }
};

struct Lot {
  TypeFactors factors;
  std::array<std::uint16_t, TOWN_TYPE_COUNT> demand{};
  std::array<std::uint8_t, TOWN_TYPE_COUNT> count{};
  Lot() {
    factors.year = 1850;
    factors.factor.fill(100);
  }
  bool run(Placements& p, std::uint32_t& random, bool uniform = false, bool houses = false,
           const formats::GrowthTables& t = tables()) {
    return town_growth_lot(random, t, factors, uniform, demand, count, houses, p.action());
  }
};

TEST(GrowthLot, ClosedTypesAndTypeZeroGiveNothingWithoutDrawing) {
  Lot lot;
  lot.demand[0] = 500;  // type 0 is always closed
  lot.demand[5] = 500;
  lot.factors.closed[5] = 1;
  lot.demand[6] = 500;
  formats::GrowthTables t = tables();
  t.rows[6].first_year = 1851;  // not yet
  Placements p;
  std::uint32_t random = SEED;
  EXPECT_FALSE(lot.run(p, random, false, false, t));
  EXPECT_EQ(random, SEED);
  EXPECT_TRUE(p.asked.empty());
}

TEST(GrowthLot, TheHousesPassOfACityPlacesOnlyHousesWithoutWeights) {
  Lot lot;
  lot.demand[5] = 500;
  Placements p;
  p.answer = [](std::uint8_t) { return false; };
  std::uint32_t random = SEED;
  EXPECT_FALSE(lot.run(p, random, false, true));
  EXPECT_EQ(p.asked, std::vector<std::uint8_t>{HOUSE_TYPE});
  EXPECT_EQ(random, SEED);
  // The business pass never picks houses.
  lot.demand[HOUSE_TYPE] = 60000;
  lot.demand[5] = 0;
  EXPECT_FALSE(lot.run(p, random, false, false));
  EXPECT_EQ(p.asked.size(), 1u);
}

TEST(GrowthLot, ACityTakesTypesItHasOnlyAfterTheFirst1024Attempts) {
  Lot lot;
  lot.demand[5] = 2000;  // weight 2000: every weight draw passes
  lot.demand[6] = 2000;
  lot.count[5] = 1;
  lot.count[6] = 1;
  Placements p;
  std::uint32_t random = SEED;
  EXPECT_TRUE(lot.run(p, random));
  ASSERT_EQ(p.asked.size(), 1u);
  // 1024 skipped attempts of one index draw, then the index and the weight draw.
  EXPECT_EQ(p.states[0], after_draws(SEED, 1026));
  // A region ignores counts: its first attempt places.
  Placements q;
  random = SEED;
  EXPECT_TRUE(lot.run(q, random, true));
  EXPECT_EQ(q.states[0], after_draws(SEED, 2));
  std::uint32_t ref = SEED;
  EXPECT_EQ(q.asked[0], 5 + rng_range(ref, 0, 1));
}

TEST(GrowthLot, AWeightOfZeroRunsAllFiveThousandAttempts) {
  Lot lot;
  lot.demand[5] = 1;
  lot.factors.factor[5] = 50;  // weight trunc(1 * 0.5 * 1.0) = 0
  Placements p;
  std::uint32_t random = SEED;
  EXPECT_FALSE(lot.run(p, random));
  EXPECT_TRUE(p.asked.empty());
  // One candidate: no index draws, one weight draw per attempt.
  EXPECT_EQ(random, after_draws(SEED, 5000));
}

TEST(GrowthLot, AFailedTypeLeavesTheCandidates) {
  Lot lot;
  lot.demand[5] = 2000;
  lot.demand[6] = 2000;
  Placements p;
  p.answer = [](std::uint8_t t) { return t == 6; };
  std::uint32_t random = SEED;
  EXPECT_TRUE(lot.run(p, random));
  EXPECT_EQ(p.asked.back(), 6);
  EXPECT_LE(p.asked.size(), 2u);
  Placements none;
  none.answer = [](std::uint8_t) { return false; };
  random = SEED;
  EXPECT_FALSE(lot.run(none, random));
  std::vector<std::uint8_t> asked = none.asked;
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::uint8_t>{5, 6}));
}

// --- placing one building

struct Call {
  std::int32_t x, y;
  std::uint8_t type;
  bool strict;
  bool operator==(const Call&) const = default;
};

struct FakeSites : SiteHost {
  std::function<std::uint16_t(std::int32_t, std::int32_t)> owner = [](std::int32_t, std::int32_t) {
    return std::uint16_t{7};
  };
  std::function<bool(const Call&)> fits = [](const Call&) { return true; };
  SiteClasses classes;
  std::int32_t terrain = 0;
  std::int32_t class_calls = 0;
  std::vector<Call> tests;
  std::vector<Call> created;

  std::uint16_t nearest_town(std::int32_t x, std::int32_t y) override { return owner(x, y); }
  SiteClasses site_classes(std::int32_t, std::int32_t) override {
    ++class_calls;
    return classes;
  }
  std::int32_t terrain_class(std::int32_t, std::int32_t) override { return terrain; }
  bool site_test(std::int32_t x, std::int32_t y, std::uint8_t type, bool strict) override {
    tests.push_back({x, y, type, strict});
    return fits(tests.back());
  }
  void create_building(std::uint32_t&, std::int32_t x, std::int32_t y, std::uint8_t type) override {
    created.push_back({x, y, type, false});
  }
};

SiteDescriptor town_site(bool uniform = false) {
  return {.x0 = 10,
          .y0 = 20,
          .x1 = 40,
          .y1 = 30,
          .centre_x = 25,
          .centre_y = 25,
          .town = 7,
          .size_class = 1,
          .uniform = uniform};
}

TEST(PlaceBuilding, ARegionDrawsItsTileInTheRectangleAndTestsStrictlyWhileManyAttemptsRemain) {
  FakeSites host;
  // Only the attempt that leaves 300 attempts is lenient.
  host.fits = [](const Call& c) { return !c.strict; };
  std::uint32_t random = SEED;
  ASSERT_TRUE(town_place_building(random, tables(), town_site(true), 5, host));
  ASSERT_EQ(host.tests.size(), 601u);  // 900 attempts for a region
  std::uint32_t ref = SEED;
  for (int i = 0; i < 600; ++i) {
    rng_range(ref, 0, 30);
    rng_range(ref, 0, 10);
  }
  const std::int32_t x = 10 + rng_range(ref, 0, 30);
  const std::int32_t y = 20 + rng_range(ref, 0, 10);
  EXPECT_EQ(host.created, (std::vector<Call>{{x, y, 5, false}}));
  EXPECT_EQ(random, ref);
}

TEST(PlaceBuilding, AroundTheCentreTheSearchWidensEveryEightAttemptsUpToTheRadius) {
  FakeSites host;
  std::vector<std::pair<std::int32_t, std::int32_t>> tried;
  host.owner = [&](std::int32_t x, std::int32_t y) {
    tried.emplace_back(x, y);
    return std::uint16_t{0};
  };
  SiteDescriptor site = town_site();
  site.size_class = 9;  // past the table: class 4's radius 2
  std::uint32_t random = SEED;
  EXPECT_FALSE(town_place_building(random, tables(), site, 5, host));
  ASSERT_EQ(tried.size(), 300u);
  // Radius 0 for the first five attempts (300..296 left), sign draws only.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(tried[i], std::make_pair(25, 25));
  bool reached = false;
  for (const auto& [x, y] : tried) {
    EXPECT_LE(std::abs(x - 25), 3);
    EXPECT_LE(std::abs(y - 25), 3);
    reached = reached || std::abs(x - 25) == 3;
  }
  EXPECT_TRUE(reached);
  EXPECT_TRUE(host.tests.empty());
}

TEST(PlaceBuilding, VariantTypesPickTheNthBuildingTypeOfTheirKindCyclingFromTypeOne) {
  formats::GrowthTables t = tables();
  t.type_kinds[10] = 0;
  t.type_kinds[0] = 10;
  t.type_kinds[90] = 10;  // scanned from type 1: 90, then 0
  FakeSites host;
  std::uint32_t random = SEED;
  ASSERT_TRUE(town_place_building(random, t, town_site(), 10, host));
  std::uint32_t ref = SEED;
  const std::uint32_t c = core::range_rng_draw(ref) % 24 + 1;
  ASSERT_EQ(host.created.size(), 1u);
  EXPECT_EQ(host.created[0].type, c % 2 == 1 ? 90 : 0);
  // Types above 48 search houses.
  t.type_kinds[HOUSE_TYPE] = 0;
  t.type_kinds[100] = HOUSE_TYPE;
  ASSERT_TRUE(town_place_building(random, t, town_site(), 50, host));
  EXPECT_EQ(host.created[1].type, 100);
}

TEST(PlaceBuilding, NoBuildingTypeOfTheKindOrATypePastTheRowsPlacesNothing) {
  formats::GrowthTables t = tables();
  t.type_kinds[5] = 0;
  FakeSites host;
  std::uint32_t random = SEED;
  EXPECT_FALSE(town_place_building(random, t, town_site(), 5, host));
  EXPECT_FALSE(town_place_building(random, t, town_site(), 53, host));
  EXPECT_FALSE(town_place_building(random, t, town_site(), 200, host));
  EXPECT_TRUE(host.tests.empty());
  EXPECT_TRUE(host.created.empty());
  // An empty rectangle of a region offers no tile.
  SiteDescriptor empty = town_site(true);
  empty.x1 = 5;
  EXPECT_FALSE(town_place_building(random, tables(), empty, 6, host));
}

TEST(PlaceBuilding, FarmsTryTheirFourLayoutsLeniently) {
  FakeSites host;
  host.fits = [](const Call& c) { return c.type == 86; };
  std::uint32_t random = SEED;
  ASSERT_TRUE(town_place_building(random, tables(), town_site(true), 28, host));
  ASSERT_EQ(host.tests.size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(host.tests[i].type, 84 + i);
    EXPECT_FALSE(host.tests[i].strict);
  }
  EXPECT_EQ(host.created[0].type, 86);
}

TEST(PlaceBuilding, ClassesAndTerrainFilterSitesUnlessTheRowAllowsEverything) {
  // Full class ranges: water (class 18) goes to the site test without a look at the classes.
  FakeSites host;
  host.terrain = 18;
  host.classes = {2, 2};
  std::uint32_t random = SEED;
  formats::GrowthTables t = tables();
  t.rows[5].terrain.fill(false);
  ASSERT_TRUE(town_place_building(random, t, town_site(), 5, host));
  EXPECT_EQ(host.class_calls, 0);

  t.rows[5].cover_max = 1;
  t.rows[5].terrain.fill(true);
  const struct {
    SiteClasses classes;
    std::int32_t terrain;
    bool placed;
  } cases[] = {{{1, 2}, 3, true}, {{2, 0}, 3, false}, {{0, 0}, 19, false}, {{0, 0}, -1, false}};
  for (const auto& c : cases) {
    FakeSites h;
    h.classes = c.classes;
    h.terrain = c.terrain;
    std::uint32_t r = SEED;
    EXPECT_EQ(town_place_building(r, t, town_site(), 5, h), c.placed) << c.terrain;
  }
  // A forbidden terrain flag.
  t.rows[5].terrain[3] = false;
  FakeSites h;
  h.terrain = 3;
  EXPECT_FALSE(town_place_building(random, t, town_site(), 5, h));
}

TEST(PlaceBuilding, ScrubPassesFortyOneTimesInAHundredAndOne) {
  formats::GrowthTables t = tables();
  t.rows[5].cover_max = 1;
  FakeSites host;
  host.terrain = 8;
  std::uint32_t random = SEED;
  ASSERT_TRUE(town_place_building(random, t, town_site(true), 5, host));
  // Replay: per attempt the tile's two draws, then the scrub draw.
  std::uint32_t ref = SEED;
  for (;;) {
    rng_range(ref, 0, 30);
    rng_range(ref, 0, 10);
    if (core::range_rng_draw(ref) % 101 <= 40) break;
  }
  EXPECT_EQ(host.tests.size(), 1u);
  EXPECT_EQ(random, ref);
}

// --- the yearly level of a building

IndustryTypeRow type_row(const std::vector<ProductionSlot>& slots) {
  IndustryTypeRow row{};
  std::size_t k = 0;
  ProductionSlot unused;
  unused.first_year = 1800;
  unused.last_year = 2100;
  for (; k < slots.size(); ++k) industry_type_slot_put(row, k, slots[k]);
  for (; k < formats::industry_type_row::SLOT_COUNT; ++k) industry_type_slot_put(row, k, unused);
  return row;
}

ProductionSlot slot(std::uint8_t output, bool fixed, float rate = 0, std::uint8_t input = 127,
                    float amount = 0) {
  ProductionSlot s;
  s.output_cargo = output;
  s.fixed_rate = fixed ? 1 : 0;
  s.rate = rate;
  s.first_year = 1800;
  s.last_year = 2100;
  s.inputs[0].cargo = input;
  s.inputs[0].amount = amount;
  return s;
}

struct LevelCase {
  const char* name;
  std::vector<ProductionSlot> slots;
  std::array<std::uint8_t, 8> counters;
  std::uint16_t extra;
  float old;
  std::uint32_t layout;
  bool budget;
  float level;
  std::uint16_t percent;
};

TEST(BuildingYearLevel, LevelFromServiceAndCapacity) {
  constexpr std::uint8_t GONE = 9;  // a cargo not in the game
  const LevelCase cases[] = {
      // d = 1.0, c = 0.5, l = 0: target 0.5, not above the old 0.5.
      {"all counters 0", {}, {}, 0, 0.5f, 9012, false, 0.5f, 100},
      // A = 4, B = 2: d = 2; c = 2.2; l = 4 / 2.2; target above old 1.0.
      {"served twice the asked",
       {slot(3, true, 2.0f)},
       {1, 1, 1, 1, 1, 1, 0, 0},
       0,
       1.0f,
       9012,
       false,
       static_cast<float>(1.0 * 0.55 + (2 + 4 / double{static_cast<float>(2.2)}) / 2 * 0.45),
       190},
      // A = -4 (signed), B = 0: d = 1.5; l clamps to 0; target 0.75 below old 1.0.
      {"signed counters", {}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0, 1.0f, 9012, false, 0.925f, 142},
      // Three plain slots: 4 + 3 + 2.5 = 9.5, damped to 6.25; A = 0, extra 6: l = 0.96, d = 1;
      // target 0.98 below the old 1.5 (undamped, 179).
      {"capacity damped above 3",
       {slot(5, false), slot(17, false), slot(127, false, 0, 4)},
       {},
       6,
       1.5f,
       9012,
       false,
       static_cast<float>(1.5 * 0.7 + (1 + 6 / 6.25) / 2 * 0.3),
       184},
      // The slot's output is gone: c = 0.5; extra 1 gives l = 2.
      {"a gone output never counts", {slot(GONE, true, 10.0f)}, {}, 1, 1.5f, 9012, true, 1.5f, 200},
  };
  std::array<bool, 46> present{};
  present.fill(true);
  present[GONE] = false;
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.name);
    const IndustryTypeRow row = type_row(c.slots);
    YearLevelInputs in{.type_row = &row,
                       .cargo_present = present,
                       .year = 1850,
                       .rule_version = c.layout,
                       .deliveries = c.counters,
                       .rating = c.old,
                       .base = 40000,
                       .input = c.extra,
                       .budget_mode = c.budget};
    OpCounters hits;
    const YearLevel got = building_year_level(in, hits);
    EXPECT_FLOAT_EQ(got.rating, c.level);
    EXPECT_EQ(got.level, c.percent);
    const std::int32_t change = static_cast<std::int32_t>((c.percent - 100) * 0.01 * 40000 * 0.25);
    EXPECT_EQ(got.amount, change);
    EXPECT_EQ(got.thousands, change / 1000);
  }
}

TEST(BuildingYearLevel, MissingInputsCountByLayoutAndBudgetMode) {
  constexpr std::uint8_t GONE = 9;
  std::array<bool, 46> present{};
  present.fill(true);
  present[GONE] = false;
  // A fixed-rate slot of rate 1 whose input cargo is gone; A = B = 1.
  const auto percent = [&](float amount, std::uint32_t layout, bool budget) {
    const IndustryTypeRow row = type_row({slot(3, true, 1.0f, GONE, amount)});
    YearLevelInputs in{.type_row = &row,
                       .cargo_present = present,
                       .year = 1850,
                       .rule_version = layout,
                       .deliveries = {1, 0, 0, 0, 1, 0, 0, 0},
                       .rating = 0.0f,
                       .base = 0,
                       .input = 0,
                       .budget_mode = budget};
    OpCounters hits;
    return building_year_level(in, hits).level;
  };
  // Counted: c = 1.1 + 0.6 = 1.7, l = 1 / 1.7; not counted: c = 0.5, l = 2.
  const std::uint16_t counted = percent(0.5f, 9012, false);
  const std::uint16_t skipped = percent(0.5f, 9010, false);
  EXPECT_LT(counted, skipped);
  EXPECT_EQ(percent(0.01f, 9012, false), skipped);  // a small amount needs its cargo
  EXPECT_EQ(percent(0.01f, 9012, true), counted);   // budget mode asks only for the output
  EXPECT_EQ(percent(0.5f, 9010, true), counted);
}

}  // namespace
}  // namespace kelvo::sim
