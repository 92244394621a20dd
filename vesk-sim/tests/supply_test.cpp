/*
 * A station's supply, demand and cargo level tables are checked against what its linked
 * industries, neighbour stations and waiting lots should give. Tests fill type rows and link
 * records first, then run station_supply_step on one station, or industry_notify_stations, which
 * reaches the stations through an industry's links. The step rebuilds the tables rather than
 * adding to them, so running it again after a change shows that change alone. Damaged counts,
 * looping lists, older map versions and missing records are covered too.
 */
#include "vesk-sim/trains/supply.hpp"
#include "supply_fixture.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/header.hpp"

namespace kelvo::sim::test {
namespace {

constexpr std::uint8_t ORE = 5, COAL = 6, GRAIN = 7;
constexpr std::uint8_t MINE = 3, MILL = 30;

// The years 1850 to 1900 take in the fixture's 1860, so a slot is active unless the test moves
// them. Without counts_rate the slot still marks its cargo as supplied but adds nothing to the
// production rate.
ProductionSlot making(std::uint8_t cargo, float rate, bool counts_rate = true) {
  ProductionSlot p;
  p.output_cargo = cargo;
  p.rate = rate;
  p.fixed_rate = counts_rate ? 1 : 0;
  p.first_year = 1850;
  p.last_year = 1900;
  return p;
}

TEST_F(StationTables, ProducersSupplyAndConsumersDemand) {
  // Two slots make the same cargo, so their rates must add up: 1.5 + 0.25 = 1.75.
  slot(MINE, 0, making(ORE, 1.5f));
  slot(MINE, 1, making(ORE, 0.25f));
  slot(MINE, 2, making(COAL, 9.0f, false));
  ProductionSlot late = making(GRAIN, 4.0f);
  late.first_year = 1870;  // not yet: its pile still counts
  slot(MINE, 3, late);
  demand_cell(MILL, 0, ORE, 7);
  demand_cell(MILL, 1, GRAIN, 9);
  demand_cell(MILL, 2, 255, 9);  // an empty cell marked otherwise than 127
  const std::int32_t a = station();
  const std::int32_t other = station();
  const std::int32_t mine = industry(MINE);
  const std::int32_t mill = industry(MILL);
  link(a, mine);
  link(a, mill);
  link(other, mill);  // two stations share the mill's demand
  // A pile has the index of its production slot. Slots 0 and 1 both hold ore, giving 3 + 2 = 5,
  // and pile 3 belongs to the grain slot that has not started yet.
  put(PoolKind::Industry, mine, ind::PILES.at(0), 3);
  put(PoolKind::Industry, mine, ind::PILES.at(1), 2);
  put(PoolKind::Industry, mine, ind::PILES.at(3), 4);
  put(PoolKind::Station, a, st::SUPPLY_COUNT.at(COAL), 99);  // rebuilt from nothing
  // Switching the cargo off removes the mill's demand of 9 for grain, yet the 4 in the pile still
  // count as supply.
  formats::put(MutBytes(s->map.global), formats::global_field::CARGO_PRESENT.at(GRAIN), 0);

  station_supply_step(*view, a);

  EXPECT_EQ(cell(a, st::SUPPLY_COUNT, ORE), 5);
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, ORE), 1);
  EXPECT_EQ(cell(a, st::PRODUCTION_RATE, ORE), 1.75f);
  EXPECT_EQ(cell(a, st::SUPPLY_COUNT, COAL), 0);
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, COAL), 1);
  EXPECT_EQ(cell(a, st::PRODUCTION_RATE, COAL), 0.0f);
  EXPECT_EQ(cell(a, st::SUPPLY_COUNT, GRAIN), 4);
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, GRAIN), 0);
  EXPECT_EQ(cell(a, st::ACCEPTS, ORE), 1);
  EXPECT_EQ(cell(a, st::DEMAND, ORE), 3.0f);  // 7 / 2 stations, in integers
  EXPECT_EQ(cell(a, st::ACCEPTS, GRAIN), 0);  // switched off
  EXPECT_EQ(cell(a, st::DEMAND, GRAIN), 0.0f);
  EXPECT_EQ(get(PoolKind::Station, a, st::DEMAND_TIER_1), 0);
  // The rebuild never touches the other station.
  EXPECT_EQ(cell(other, st::ACCEPTS, ORE), 0);
}

TEST_F(StationTables, LotsAtALinkedNeighbourCount) {
  const std::int32_t a = station();
  const std::int32_t neighbour = station();
  const std::int32_t producer = industry(MINE);
  slot(MINE, 0, making(ORE, 1.0f));
  link(a, producer);
  // Linking the other station's building is what makes it a neighbour: the step goes from the
  // building to its station and counts the lots dropped there.
  link(a, static_cast<std::int32_t>(get(PoolKind::Station, neighbour, st::BUILDING)));
  drop(neighbour, ORE);
  drop(neighbour, COAL);
  drop(neighbour, COAL);
  station_supply_step(*view, a);
  // Flag 1 stands for a producer and 2 for lots at a neighbour only. Ore has both and keeps 1.
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, ORE), 1);  // the producer's flag stands
  EXPECT_EQ(cell(a, st::SUPPLY_COUNT, ORE), 1);
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, COAL), 2);
  EXPECT_EQ(cell(a, st::SUPPLY_COUNT, COAL), 2);

  // A list naming a lot that waits elsewhere (freed and reused) ends there,
  // and a list that loops ends after one step per Lot record.
  const std::int32_t stray = drop(neighbour, GRAIN);
  // The stray lot is at the front of the list, so ending there also hides the ore and the two coal
  // lots behind it, and coal falls from 2 to 0.
  put(PoolKind::Lot, stray, lt::WAITING_AT, static_cast<std::uint16_t>(a));
  station_supply_step(*view, a);
  EXPECT_EQ(cell(a, st::SUPPLY_COUNT, GRAIN), 0);
  EXPECT_EQ(cell(a, st::SUPPLY_COUNT, COAL), 0);
  put(PoolKind::Lot, stray, lt::WAITING_AT, static_cast<std::uint16_t>(neighbour));
  // The lot now names itself as the next one, so each visit counts the same grain again until the
  // guard stops the walk: with 10 Lot records the count would be 11.
  put(PoolKind::Lot, stray, lt::NEXT_DROPPED, static_cast<std::uint16_t>(stray));
  station_supply_step(*view, a);
  EXPECT_EQ(cell(a, st::SUPPLY_COUNT, GRAIN),
            static_cast<std::int16_t>(s->map.pool(PoolKind::Lot).records.size() + 1));
}

TEST_F(StationTables, TypeOptionKeepsOnlyNeighboursAndTwoTypes) {
  // The number t serves as both type and cargo, so the flag at cargo 3, 20 or 24 tells which
  // producer was taken in.
  for (std::uint8_t t : {MINE, std::uint8_t{20}, std::uint8_t{24}}) slot(t, 0, making(t, 1.0f));
  const std::int32_t a = station();
  const std::int32_t neighbour = station();
  for (std::uint8_t t : {MINE, std::uint8_t{20}, std::uint8_t{24}}) link(a, industry(t));
  link(a, static_cast<std::int32_t>(get(PoolKind::Station, neighbour, st::BUILDING)));
  drop(neighbour, ORE);
  // With the option on, MINE no longer supplies anything while types 20 and 24 do, and the ore at
  // the neighbour still counts with flag 2.
  view->option_a = 1;
  station_supply_step(*view, a);
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, MINE), 0);
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, 20), 1);
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, 24), 1);
  EXPECT_EQ(cell(a, st::SUPPLY_FLAG, ORE), 2);
}

// Demand weights: type 18 counts one, type 39 two; four turn on the general
// demand of every cargo still in its years, eight the second tier.
TEST_F(StationTables, DemandWeightsTurnOnGeneralDemand) {
  struct Case {
    int towns18, towns39;
    std::uint8_t tier1, tier2;
  };
  // The weights add up across types: {3, 0} gives 3 and turns on nothing, {2, 1} gives 2 + 2 = 4
  // and the first tier, {0, 4} gives 8 and both.
  for (const Case& k : {Case{3, 0, 0, 0}, Case{4, 0, 1, 0}, Case{2, 1, 1, 0}, Case{0, 4, 1, 1}}) {
    SCOPED_TRACE(k.towns18 * 10 + k.towns39);
    // Each case needs a station and towns of its own, because links from an earlier case would add
    // to the weight and split the shares.
    const std::int32_t a = station();
    for (int i = 0; i < k.towns18; ++i) link(a, industry(18));
    for (int i = 0; i < k.towns39; ++i) link(a, industry(39));
    station_supply_step(*view, a);
    EXPECT_EQ(get(PoolKind::Station, a, st::DEMAND_TIER_1), k.tier1);
    EXPECT_EQ(get(PoolKind::Station, a, st::DEMAND_TIER_2), k.tier2);
    // For {2, 1} the base is 2 * 0.5 + 1 * 2 = 3. Coal is cargo 6, so its weight is 1 + 0.05 * 6 =
    // 1.3 and the demand 3.9.
    const double base = core::single(k.towns18 * 0.5 + k.towns39 * 2.0);  // shares over one station each
    const float weight = 1.0f + 0.05f * (COAL % 7);
    const float expected = k.tier1 ? core::single(static_cast<double>(weight) * base) : 0.0f;
    EXPECT_FLOAT_EQ(cell(a, st::DEMAND, COAL), expected);
    EXPECT_EQ(cell(a, st::ACCEPTS, COAL), k.tier1);
  }
}

// Levels with threshold T 0.5, scale Z 1, young-station constants 0.5 and
// 1/7 (the synthetic image's).
TEST_F(StationTables, CargoLevelsBlendForYoungStations) {
  // In the cases below D is the demand, R the amount delivered and d the station's age in years.
  // Up to an age of 4 the level in whole numbers counts d + 2 parts and the demand 5 - d parts,
  // out of 7. At 5 years the demand's part would reach 0, which is where blending ends. The limits
  // of 9 and D + Z apply after the blend.
  struct Case {
    std::int16_t built;
    float demand, delivered;
    std::uint8_t level;
  };
  // 1860 is the current year.
  const Case cases[] = {
      {1800, 3.0f, 0.0f, 4},   // nothing delivered: 9, limited by D + Z = 4
      {1800, 20.0f, 0.0f, 9},  // never above 9
      {1800, 20.0f, 4.0f, 5},  // D Z / R = 5
      {1800, 0.0f, 4.0f, 0},   // no demand
      {1860, 20.0f, 4.0f, 9},  // d = 0: (5·2 + 20·5 + 0.5) / 7 = 15.8 → 9
      {1860, 1.0f, 0.0f, 2},   // (9·2 + 1·5 + 0.5) / 7 = 3.36 → 3, then D + Z = 2
      {1856, 6.0f, 4.0f, 1},   // d = 4: (1·6 + 6·1 + 0.5) / 7 = 1.79 → 1
      {1855, 6.0f, 4.0f, 1},   // d = 5: no blend, 6 / 4 = 1.5 → 1
      {1900, 1.0f, 4.0f, 0},   // built in the future: age 0, (0 + 5 + 0.5) / 7 → 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.built);
    const std::int32_t a = station(k.built);
    const std::int32_t town = industry(MILL);
    // The row of MILL is rewritten for each case, but each town is linked to one station only, so
    // that station gets the whole demand.
    demand_cell(MILL, 0, ORE, static_cast<std::uint8_t>(k.demand));
    link(a, town);
    put(PoolKind::Station, a, st::DECAYING.at(ORE), k.delivered);
    station_supply_step(*view, a);
    EXPECT_EQ(cell(a, st::DEMAND, ORE), k.demand);
    EXPECT_EQ(cell(a, st::CARGO_LEVEL, ORE), k.level);
  }
}

TEST_F(StationTables, StationWithoutLinksClearsItsTables) {
  const std::int32_t a = station();
  put(PoolKind::Station, a, st::ACCEPTS.at(ORE), 1);
  put(PoolKind::Station, a, st::DEMAND.at(ORE), 5.0f);
  put(PoolKind::Station, a, st::DEMAND_TIER_1, 1);
  // The walk has to end at the empty chain head and not rely on this count, or it would look for
  // three links that do not exist.
  put(PoolKind::Station, a, st::LINKS_B, 3);  // a count the chain does not hold
  station_supply_step(*view, a);
  EXPECT_EQ(cell(a, st::ACCEPTS, ORE), 0);
  EXPECT_EQ(cell(a, st::DEMAND, ORE), 0.0f);
  EXPECT_EQ(get(PoolKind::Station, a, st::DEMAND_TIER_1), 0);
  EXPECT_EQ(cell(a, st::CARGO_LEVEL, ORE), 1);  // R = 0 gives 9, limited by D + Z = 1
}

TEST_F(StationTables, DamagedCountsGiveNoDemandAndNoCrash) {
  demand_cell(MILL, 0, ORE, 8);
  const std::int32_t a = station();
  const std::int32_t mill = industry(MILL);
  link(a, mill);
  // The count is the divisor of the shared demand, so 0 has to be caught before dividing; the mill
  // is then not accepted as a customer at all.
  put(PoolKind::Industry, mill, ind::LINKED_STATIONS, 0);
  station_supply_step(*view, a);
  EXPECT_EQ(cell(a, st::ACCEPTS, ORE), 0);
  // A chain shorter than the count: the missing stations are not written.
  put(PoolKind::Industry, mill, ind::LINKED_STATIONS, 3);
  industry_notify_stations(*view, mill, ORE);
  EXPECT_EQ(get(PoolKind::Station, a, st::YEAR_COUNTS.at(0)), 1);
  // The stored count divides, not the length of the chain: one station is linked, yet it gets 8 /
  // 3 = 2 in whole numbers.
  EXPECT_EQ(cell(a, st::DEMAND, ORE), 2.0f);  // 8 / 3
}

TEST_F(StationTables, NotificationsRebuildOrCountUnderRemoval) {
  slot(MINE, 0, making(ORE, 1.0f));
  const std::int32_t open = station();
  const std::int32_t closing = station();
  const std::int32_t mine = industry(MINE);
  link(open, mine);
  link(closing, mine);
  put(PoolKind::Industry, mine, ind::PILES.at(0), 6);
  // A closed station is not rebuilt. Its ore count only goes up by one, from 2 to 3, where a
  // rebuild would have given 6 from the pile and cleared the coal entry.
  put(PoolKind::Station, closing, st::CLOSED, 1);
  put(PoolKind::Station, closing, st::SUPPLY_COUNT.at(ORE), 2);
  put(PoolKind::Station, closing, st::ACCEPTS.at(COAL), 1);
  industry_notify_stations(*view, mine, ORE);
  EXPECT_EQ(cell(open, st::SUPPLY_COUNT, ORE), 6);  // the rebuild replaced the increment
  EXPECT_EQ(cell(closing, st::SUPPLY_COUNT, ORE), 3);
  EXPECT_EQ(cell(closing, st::ACCEPTS, COAL), 1);  // its tables stay
  for (std::int32_t id : {open, closing}) EXPECT_EQ(get(PoolKind::Station, id, st::YEAR_COUNTS.at(0)), 1);
  // Neither id names an industry here, and the calls need only return.
  industry_notify_stations(*view, 0, ORE);
  industry_notify_stations(*view, 30000, ORE);
}

TEST_F(StationTables, OlderLayoutsKeepTheirTablesAsAGap) {
  const std::int32_t a = station();
  put(PoolKind::Station, a, st::ACCEPTS.at(ORE), 1);
  // For this version the recompute leaves the tables alone and counts a gap under its own name.
  // With the later version the same call rebuilds them, and a station without links loses its
  // ACCEPTS entry.
  s->map.version = 9020;
  station_recompute_supply_demand(*view, a);
  EXPECT_EQ(cell(a, st::ACCEPTS, ORE), 1);
  EXPECT_EQ(s->counters.gap_count("station_recompute_supply_demand"), 1u);
  s->map.version = formats::MAP_VERSION_9032;
  station_recompute_supply_demand(*view, a);
  EXPECT_EQ(cell(a, st::ACCEPTS, ORE), 0);
}

TEST_F(StationTables, MissingStationStops) {
  // Unlike a notification for a missing industry, a step on a missing station ends the process at
  // its first write. EXPECT_DEATH runs it in a child process and matches the message.
  EXPECT_DEATH(station_supply_step(*view, 30000), "write to missing record");
}

}  // namespace
}  // namespace kelvo::sim::test
