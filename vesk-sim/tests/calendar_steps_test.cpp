/*
 * Checks the calendar-driven steps of the simulation, from one generator draw up to a run of sixty
 * days. The usual path is a fresh demo world, a few overwritten record fields, one call of the
 * step, and then a look at the fields, events and hit counters it left. Hit counters add up, so
 * tests that count clear them after the setup. The economy and town bonus tests repeat the step's
 * draws on a copy of the seed to work out what to expect. The month-end tests replace the trigger
 * and year-end hooks with ones that record their calls.
 */
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/build/cargo.hpp"
#include "vesk-sim/economy/sim_rng.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"
#include "vesk-sim/tick/economy_cycle.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/tick/week_end.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
using test::at;
using test::demo_world;
namespace g = formats::global_field;
namespace h = formats::header_field;
namespace pl = formats::place_record;

// Gives a reference into the pool itself, so writes through it change the world. The pool must
// hold at least one record.
formats::PoolRecord& first(World& w, PoolKind kind) {
  return w.state->map.pool(kind).records.front();
}

// Reads a count kept by the simulation code under the step's name. It shows how often a step ran
// even when the step leaves no other trace.
std::uint64_t hits(const World& w, std::string_view name) {
  return w.state->counters.hit_count(name);
}

// One step both advances the generator and raises the headline counter, and it returns the new
// counter, not the random number. From seed 1 the generator becomes 214013 + 2531011 = 2745024,
// while the counter goes from 41 to 42 and the flag is set.
TEST(SimRng, StepsTheGameGeneratorAndTheHeadlineCounter) {
  World w = demo_world();
  w.game_random = 1;
  put(w.state->map.global, g::HEADLINE_COUNTER, 41);
  EXPECT_EQ(sim_rng_step(w.state->map.global, w), 42);
  EXPECT_EQ(w.game_random, 1u * 214013u + 2531011u);
  EXPECT_EQ(get(Bytes(w.state->map.global), g::HEADLINE_FLAG), 1);
  EXPECT_EQ(get(Bytes(w.state->map.global), g::HEADLINE_COUNTER), 42);
}

// Slots are 36 bytes apart in the runtime row, so slot 2 starts at byte 72 and its output cargo
// sits at 72 + 33 = 105. The four slots fill bytes 0 to 143, and the tail follows from 144, which
// puts tail[15] at 159.
TEST(IndustryTypes, RowsTakeTheDataTablesSlotsAtTheirRuntimePlaces) {
  formats::IndustryRow source;
  formats::CargoSlot& s = source.slots[2];
  s.first_year = 1840;
  s.last_year = 1900;
  s.fixed_rate = 1;
  s.output_cargo = 9;
  s.rate = 2.5f;
  // The source row names its input fields in another order than SlotInput, which takes amount,
  // weight, cargo, extra and position. Five different values make a swapped pair show up.
  s.inputs[1] = {.cargo = 4, .extra = 5, .amount = 0.75f, .position = 6, .weight = 3.0f};
  source.tail[0] = 4;
  source.tail[15] = 77;
  const IndustryTypeRow row = industry_type_row_of(source);
  const ProductionSlot slot = industry_type_slot(row, 2);
  EXPECT_EQ(slot.first_year, 1840);
  EXPECT_EQ(slot.last_year, 1900);
  EXPECT_EQ(slot.rate, 2.5f);
  EXPECT_EQ(slot.inputs[1], (SlotInput{0.75f, 3.0f, 4, 5, 6}));
  // The fixed places other readers use: output cargo at 36 k + 33, input 2's cargo at +20.
  EXPECT_EQ(row[72 + 33], 9);
  EXPECT_EQ(row[72 + 32], 1);
  EXPECT_EQ(row[72 + 20], 4);
  EXPECT_EQ(row[144], 4);
  EXPECT_EQ(row[159], 77);
  // Reading each slot and writing it to an empty row must give back the same bytes. The comparison
  // stops at 4 * 36 = 144 because the tail belongs to no slot and stays zero in the copy.
  IndustryTypeRow copy{};
  for (std::size_t k = 0; k < 4; ++k) industry_type_slot_put(copy, k, industry_type_slot(row, k));
  EXPECT_TRUE(std::equal(row.begin(), row.begin() + 144, copy.begin()));
}

// The table must cope with blocks of different lengths. A territory record of 87 bytes gets no
// entry, one of 88 gets an empty list, and one of 91 gets a single two-byte value, the odd last
// byte being left out. The global list keeps its 320 places whatever the block holds, with zeros
// above entry 32.
TEST(WeekEnd, TerritoryTableReadsWhatTheBlocksHold) {
  World w = demo_world();
  w.state->map.global.resize(800);
  put(w.state->map.global, g::WEEK_FIGURES.at(32), std::uint16_t{321});
  auto& territories = w.state->map.pool(PoolKind::Territory).records;
  ASSERT_GE(territories.size(), 3u);
  territories[0].bytes.resize(87);
  territories[1].bytes.assign(91, 0);
  formats::put(territories[1].bytes, formats::territory_record::MODIFIERS.at(0), 0x1234);
  territories[2].bytes.resize(88);
  const WeekTerritoryTable t = week_territory_table(*w.state);
  ASSERT_EQ(t.global.size(), 320u);
  EXPECT_EQ(t.global[32], 321);
  EXPECT_TRUE(std::all_of(t.global.begin() + 33, t.global.end(), [](auto v) { return v == 0; }));
  EXPECT_FALSE(t.territories.contains(territories[0].id));
  EXPECT_EQ(t.territories.at(territories[1].id), std::vector<std::uint16_t>{0x1234});
  EXPECT_TRUE(t.territories.at(territories[2].id).empty());
}

// The week end passes over industries of type 0, so both industry counters must equal the number
// of records with another type. Stations have no such filter and are recomputed once per live
// record. The type table must come out as it went in.
TEST(WeekEnd, ActiveIndustriesProduceAndEveryStationRecomputes) {
  World w = demo_world();
  put(w.state->map.global, g::ECONOMY_STATE, -3);
  const auto& industries = w.state->map.pool(PoolKind::Industry).records;
  const auto active = std::count_if(industries.begin(), industries.end(), [](const auto& r) {
    return get(Bytes(r.bytes), formats::industry_record::INDUSTRY_TYPE) != 0;
  });
  ASSERT_GT(active, 0);
  // At least one record has to be inactive, or the counts below could not tell "active industries"
  // from "all industries".
  ASSERT_LT(static_cast<std::size_t>(active), industries.size());
  const auto rows = w.state->industry_types;
  w.state->counters = {};
  sim_week_end(*w.state, w);
  EXPECT_EQ(hits(w, "sim_week_end"), 1u);
  EXPECT_EQ(hits(w, "industry_recount_piles"), static_cast<std::uint64_t>(active));
  EXPECT_EQ(hits(w, "industry_production_tick"), static_cast<std::uint64_t>(active));
  EXPECT_EQ(hits(w, "station_recompute_supply_demand"), w.state->map.pool(PoolKind::Station).live_count);
  EXPECT_EQ(w.state->industry_types, rows);
  // The stored state is read through a clamp to 0..4, so the -3 written above reads as 0 and the 9
  // written next reads as 4.
  EXPECT_EQ(economy_state_of(w.state->map.global), 0);
  put(w.state->map.global, g::ECONOMY_STATE, 9);
  EXPECT_EQ(economy_state_of(w.state->map.global), 4);
}

TEST(WeekEnd, ALoopingStationChainEndsAfterOneMoreStepThanRecords) {
  World w = demo_world();
  formats::RecordPool& stations = w.state->map.pool(PoolKind::Station);
  ASSERT_TRUE(stations.linked);
  const auto order = stations.order();
  // The links are indexed by record id. Pointing the last station at the first closes the chain,
  // so a walk that waits for its end would never return.
  stations.next[order.back()] = static_cast<std::uint16_t>(order.front());
  w.state->counters = {};
  sim_week_end(*w.state, w);
  EXPECT_EQ(hits(w, "station_recompute_supply_demand"), stations.records.size() + 1);
}

// Index 0 or 1 in the header picks the source table, and the rebuild must replace the whole type
// list, in size as well as in content. Both sets are run on the same world, so the second pass
// also shows that nothing of the first remains.
TEST(WeekEnd, RebuildTakesTheSetTheHeaderNames) {
  World w = demo_world();
  const auto& sets = w.state->tables.industry_rows;
  for (std::uint8_t set : {0, 1}) {
    put(w.state->map.header, h::INDUSTRY_SET, set);
    industry_rebuild_inputs(*w.state, 1851);
    ASSERT_EQ(w.state->industry_types.size(), sets[set].size());
    // The standard set also takes the map's own type 28 and level for type 18.
    for (std::size_t i = 0; i < sets[set].size(); ++i) {
      if (set == 0 && (i == 18 || i == 28)) continue;
      // The expected row goes through the conversion helper and the stock positions for the same
      // year, 1851. What is checked here is the choice of set and year; the byte layout is covered
      // by the IndustryTypes test.
      IndustryTypeRow expected = industry_type_row_of(sets[set][i]);
      industry_type_stock_positions(expected, 1851);
      EXPECT_EQ(w.state->industry_types[i], expected);
    }
  }
}

// The economy fields of a world at state `s` with drift `d` and no momentum,
// last cycled in month 8 of the year before `t`.
World economy_world(std::int32_t s, std::int32_t d, std::uint32_t seed) {
  World w = demo_world();
  MutBytes global = w.state->map.global;
  put(global, g::ECONOMY_STATE, s);
  put(global, g::ECONOMY_DRIFT, d);
  put(global, g::ECONOMY_MOMENTUM, 0);
  // Year and month together mark the last cycle. A step dated August 1850 therefore finds its work
  // done, while one dated February 1851 runs.
  put(global, g::CYCLE_YEAR, std::uint16_t{1850});
  put(global, g::CYCLE_DATE.at(0), std::uint8_t{8});
  w.random = seed;
  w.state->counters = {};
  w.state->events.clear();
  return w;
}

// A second call in the month already stamped must draw nothing and write nothing, yet it still
// counts as a hit. With the NO_ECONOMY header field set, the step returns before it even counts,
// so the counter stays at 1 although February 1851 would be due.
TEST(EconomyCycle, AlreadyRunThisMonthOnlyCounts) {
  World w = economy_world(2, 3, 9);
  const GameClock t = at(1850, 8, 28, 23, 59);
  const auto before = w.state->map.global;
  economy_state_step(*w.state, w, t);
  EXPECT_EQ(w.state->map.global, before);
  EXPECT_EQ(w.random, 9u);
  EXPECT_EQ(hits(w, "economy_state_step"), 1u);
  put(w.state->map.header, h::NO_ECONOMY, 1);
  economy_state_step(*w.state, w, at(1851, 2, 28, 23, 59));
  EXPECT_EQ(hits(w, "economy_state_step"), 1u);
}

// Recomputes the cycle for every state, three drifts and 39 seeds. For state 1, drift 0 and a
// first draw of 1, momentum is -6, r1 is -2 and v is 0 + (0.6 - 2) = -1.4, cut to -1. The state
// then falls to 0 only if the second draw is 0.
TEST(EconomyCycle, StepsFollowTheDriftAndTheRateFollowsTheState) {
  const GameClock t = at(1851, 2, 28, 23, 59);
  for (std::int32_t s = 0; s <= 4; ++s)
    for (std::int32_t d : {-5, 0, 5})
      for (std::uint32_t seed = 1; seed < 40; ++seed) {
        World w = economy_world(s, d, seed);
        // The step advances the world's own seed, so the expected draws come from this copy. They
        // must be made in the same order: first the one that shifts the drift, then the one that
        // decides on a step.
        std::uint32_t draws = seed;
        const std::int32_t momentum = (s - 2) * 6;
        const std::int32_t r1 = rng_range(draws, 0, 10) - 3;
        // The cast cuts toward zero, so values between -1 and 1 give no drift. The grouping of the
        // floating-point sum matters, since another order could round to the other side of a whole
        // number.
        const auto v = static_cast<std::int32_t>(d + (momentum * -0.1 + r1));
        const std::int32_t drift = std::clamp(v, -5, 5);
        const std::int32_t r2 = rng_range(draws, 0, 10);
        // A larger drift makes a step more likely, and its sign gives the direction. At the ends
        // the clamp swallows the step: state 4 with an upward step stays 4, which counts as no
        // change and brings no headline.
        const std::int32_t want = std::clamp(s + (r2 < std::abs(drift) ? (v > 0 ? 1 : -1) : 0), 0, 4);
        economy_state_step(*w.state, w, t);
        const Bytes global = w.state->map.global;
        ASSERT_EQ(get(global, g::ECONOMY_MOMENTUM), momentum);
        ASSERT_EQ(get(global, g::ECONOMY_DRIFT), drift);
        ASSERT_EQ(get(global, g::ECONOMY_STATE), want) << s << " " << d << " " << seed;
        ASSERT_EQ(get(global, g::CYCLE_YEAR), 1851);
        ASSERT_EQ(hits(w, "economy_headline"), want != s ? 1u : 0u);
        // Rate, event and headline flag are checked only after a real change of state, as an
        // unchanged state adds no event.
        if (want == s) continue;
        // Each state above 0 takes one point off 9 %, so state 2 gives 7 % and state 4 gives 5 %.
        // The sum is done in double and narrowed once, which the exact comparison relies on.
        ASSERT_EQ(get(global, g::PRIME_RATE), static_cast<float>(0.09 - 0.01 * want));
        ASSERT_EQ(w.state->events.size(), 1u);
        // The event starts with its kind, 2, followed by the old and the new state in one byte
        // each.
        EXPECT_EQ(w.state->events[0].bytes[0], 2);
        EXPECT_EQ(w.state->events[0].bytes[1], s);
        EXPECT_EQ(w.state->events[0].bytes[2], want);
        EXPECT_EQ(get(global, g::HEADLINE_FLAG), 1);
      }
}

// A world with one town at (50, 30) in the rectangle 40..60 x 20..40 and its
// stations far away; the roll's first draw is below the threshold.
World bonus_world() {
  World w = demo_world();
  w.state->map.width = 256;
  auto& towns = w.state->map.pool(PoolKind::Place).records;
  while (towns.size() > 1) towns.erase(towns.back().id);
  MutBytes town = towns[0].bytes;
  put(town, pl::COLUMN, std::int16_t{50});
  put(town, pl::ROW, std::int16_t{30});
  // The corners are stored as left column, top row, right column, bottom row.
  const std::int16_t area[] = {40, 20, 60, 40};
  for (std::size_t i = 0; i < 4; ++i) put(town, pl::AREA.at(i), area[i]);
  put(town, pl::ARCHITECTURE, std::uint8_t{3});
  put(town, pl::BONUS, 0);
  put(town, pl::SIZE_CLASS, std::uint8_t{0});
  for (auto& s : w.state->map.pool(PoolKind::Station).records)
    put(MutBytes(s.bytes), formats::station_record::COLUMN, 1000u);
  // Tries seeds from 0 upward until the first draw falls below 151. The trial draw is made on a
  // copy, so the world keeps the seed undrawn and the roll itself gets that low number.
  for (w.random = 0;; ++w.random) {
    std::uint32_t copy = w.random;
    if (rng_range(copy, 0, 10000) < 151) break;
  }
  w.state->counters = {};
  w.state->events.clear();
  return w;
}

// Moves only the first station. The others stay at column 1000, so this one alone decides whether
// the town counts as served.
void place_station(World& w, std::uint32_t x, std::uint32_t y) {
  MutBytes s = first(w, PoolKind::Station).bytes;
  put(s, formats::station_record::COLUMN, x);
  put(s, formats::station_record::ROW, y);
}

// With a single town there is nothing to choose, so the generator must stand exactly one draw
// further on. The amount is entry 3 of the monthly values; it goes into the town record and, as
// the same number, into the event.
TEST(TownBonus, TheOneTownGetsItsBonusWithoutAnotherDraw) {
  World w = bonus_world();
  std::uint32_t after_roll = w.random;
  rng_range(after_roll, 0, 10000);
  town_bonus_roll(*w.state, w, at(1860, 3, 28, 23, 59));
  EXPECT_EQ(w.random, after_roll);
  const std::int32_t amount = static_cast<std::int32_t>(w.state->tables.monthly_values.at(3));
  EXPECT_EQ(get(Bytes(first(w, PoolKind::Place).bytes), pl::BONUS), amount);
  ASSERT_EQ(w.state->events.size(), 1u);
  EXPECT_EQ(w.state->events[0].bytes[0], 4);
  // The event's kind is in byte 0, the town id in the four bytes from 4 and the amount in the four
  // bytes from 8, low byte first.
  EXPECT_EQ(core::get_le<std::int32_t>(w.state->events[0].bytes, 4), first(w, PoolKind::Place).id);
  EXPECT_EQ(core::get_le<std::int32_t>(w.state->events[0].bytes, 8), amount);
  EXPECT_EQ(hits(w, "town_bonus_message"), 1u);
}

// A station inside the rectangle blocks the bonus only when it is less than 9 from the town's
// centre: at (56, 36) the distance is the root of 72, about 8.49, and at (59, 30) it is exactly 9,
// which still lets the bonus through. A bonus already on offer or a late year blocks it as well.
TEST(TownBonus, ServedOfferedOrOutOfTimeTownsGetNothing) {
  struct Case {
    std::uint32_t x, y;
    std::int32_t year;
    std::int32_t offer;
    bool given;
  };
  const Case cases[] = {
      {59, 30, 1860, 0, true},      // exactly 9.0 from the centre
      {56, 36, 1860, 0, false},     // 8.49 away, inside the rectangle
      {61, 30, 1860, 0, true},      // outside the rectangle
      {1000, 0, 1860, 500, false},  // already on offer
      {1000, 0, 1910, 0, false},    // the threshold is 0 or below
  };
  for (const Case& c : cases) {
    // A new world for each case, because a roll uses up the chosen seed and may leave a bonus on
    // the town.
    World w = bonus_world();
    place_station(w, c.x, c.y);
    put(first(w, PoolKind::Place).bytes, pl::BONUS, c.offer);
    town_bonus_roll(*w.state, w, at(c.year, 3, 28, 23, 59));
    EXPECT_EQ(hits(w, "town_bonus_message"), c.given ? 1u : 0u) << c.x << "," << c.y << " " << c.year;
    EXPECT_EQ(w.state->events.size(), c.given ? 1u : 0u);
  }
}

// A world whose trigger firing and year end record what they were called with.
struct MonthRecorded {
  World world = demo_world();
  std::vector<std::string> calls;
  MonthRecorded() {
    // The hooks hold a pointer to this object, so it has to stay where it was built. A copy would
    // go on recording into the original's list.
    world.hooks.fire_trigger = [this](SimState&, World&, std::uint8_t kind) {
      calls.push_back("trigger " + std::to_string(kind));
    };
    // In December the month end leaves the last minute of the year to this hook. The replacement
    // must therefore move the clock and write the date itself, or the clock would stay at 23:59.
    world.hooks.calendar.year_end = [this](SimState& s, World& w) {
      calls.push_back("year end");
      w.clock += 1;
      write_date(s.map, w.clock);
    };
    world.state->counters = {};
    // The computer players stay out: what they build fires triggers of its own.
    for (auto& p : world.state->map.pool(PoolKind::Person).records)
      formats::put(MutBytes(p.bytes), formats::person_record::HUMAN, 1);
  }
};

// Trigger 4 opens the month end, and triggers 3 and 2 close it. In December the year end comes
// between those last two. The clock ends one minute later in both months, moved by the month end
// in May and by the hook in December. The town bonus roll runs in May but not in December.
TEST(MonthEnd, TriggersFrameTheMonthAndDecemberHandsOverToTheYearEnd) {
  for (std::int32_t month : {5, 12}) {
    MonthRecorded r;
    r.world.clock = at(1852, month, 28, 23, 59);
    sim_month_end(*r.world.state, r.world);
    std::vector<std::string> want = {"trigger 4", "trigger 3", "trigger 2"};
    if (month == 12) want.insert(want.begin() + 2, "year end");
    EXPECT_EQ(r.calls, want);
    EXPECT_EQ(r.world.clock, at(1852, month, 28, 23, 59) + 1);
    EXPECT_EQ(hits(r.world, "sim_month_end"), 1u);
    EXPECT_EQ(hits(r.world, "town_bonus_roll"), month <= 10 ? 1u : 0u);
    EXPECT_EQ(hits(r.world, "margin_check_all"), 1u);
  }
}

// Three of the five prepared lots must go: the one of 150 days and both that are 20 years old. The
// lot of 149 days and the one stamped five days ahead stay. Only the cargo 6 lot has a matching
// slot, so pile 1 drops from 5 to 4.
TEST(MonthEnd, OldLotsExpireAndLeaveTheirPiles) {
  MonthRecorded r;
  SimState& s = *r.world.state;
  const GameClock t = at(1852, 3, 28, 23, 59);
  r.world.clock = t;
  auto& industry = first(r.world, PoolKind::Industry);
  put(industry.bytes, formats::industry_record::INDUSTRY_TYPE, std::uint8_t{2});
  put(industry.bytes, formats::industry_record::PILES.at(1), std::uint16_t{5});
  // Slot 1 alone puts out cargo 6 and the others none, so an expired lot of cargo 6 can only be
  // taken off pile 1.
  for (std::size_t k = 0; k < 4; ++k) {
    ProductionSlot slot = industry_type_slot(s.industry_types.at(2), k);
    slot.output_cargo = k == 1 ? 6 : formats::industry_type_row::NO_CARGO;
    industry_type_slot_put(s.industry_types.at(2), k, slot);
  }
  auto& lots = s.map.pool(PoolKind::Lot).records;
  // Giving every lot a loading station keeps the save's own lots out of the count. The prepared
  // ones get 0 again below.
  for (auto& l : lots) put(l.bytes, formats::lot_record::LOADING_STATION, std::uint16_t{1});
  struct Lot {
    std::uint16_t industry;
    std::uint8_t cargo;
    std::int32_t age;
  };
  const auto ind = static_cast<std::uint16_t>(industry.id);
  const Lot set[] = {
      {0, 1, 149 * MINUTES_PER_DAY},    // young
      {0, 1, 150 * MINUTES_PER_DAY},    // no industry: goes regardless of cargo
      {ind, 6, 20 * MINUTES_PER_YEAR},  // matches slot 1
      {ind, 7, 20 * MINUTES_PER_YEAR},  // matches no slot
      {ind, 6, -5 * MINUTES_PER_DAY},   // stamped after the clock
  };
  for (std::size_t i = 0; i < std::size(set); ++i) {
    MutBytes b = lots[i].bytes;
    put(b, formats::lot_record::LOADING_STATION, std::uint16_t{0});
    put(b, formats::lot_record::INDUSTRY, set[i].industry);
    put(b, formats::lot_record::CARGO, set[i].cargo);
    // The stamp is the clock less the age. A negative age gives a stamp in the future, which must
    // not turn into a huge age.
    put(b, formats::lot_record::CREATED, static_cast<std::uint32_t>(t - set[i].age));
  }
  sim_month_end(s, r.world);
  EXPECT_EQ(hits(r.world, "lot_expiry_scan"), 1u);
  EXPECT_EQ(hits(r.world, "lot_expiry"), 3u);
  EXPECT_EQ(get(Bytes(first(r.world, PoolKind::Industry).bytes), formats::industry_record::PILES.at(1)), 4);

  // In budget mode 1 the scan is not entered at all, so even its own counter stays at 0.
  MonthRecorded off;
  put(off.world.state->map.header, h::BUDGET_MODE, std::uint8_t{1});
  off.world.clock = t;
  sim_month_end(*off.world.state, off.world);
  EXPECT_EQ(hits(off.world, "lot_expiry_scan"), 0u);
}

// Follows one month end through persons, companies and stations. Every person is stepped, while
// the company taken out of play is left out of the company count. Each station is recomputed once
// here too, not just at week ends.
TEST(MonthEnd, PersonsEarnInterestStationsDecayIdleCompaniesRest) {
  MonthRecorded r;
  SimState& s = *r.world.state;
  r.world.clock = at(1852, 4, 28, 23, 59);
  put(s.map.global, g::PRIME_RATE, 0.07f);
  put(s.map.global, g::INTEREST_ADJUST, std::int16_t{1});
  auto& persons = s.map.pool(PoolKind::Person).records;
  put(persons[0].bytes, formats::person_record::CASH, 250000.0);
  put(persons[1].bytes, formats::person_record::CASH, -12000.0);
  auto& stations = s.map.pool(PoolKind::Station).records;
  // Station records can be shorter than the full list of 44 decaying fields, so a field is written
  // only if it ends inside the record.
  for (auto& st : stations)
    for (std::size_t i = 0; i < 44; ++i)
      if (formats::station_record::DECAYING.at(i).end() <= st.bytes.size())
        put(MutBytes(st.bytes), formats::station_record::DECAYING.at(i), 100.0f);
  put(first(r.world, PoolKind::Company).bytes, formats::company_record::IN_PLAY, 0);
  // The computer players sit this month out: their share trading would move the cash.
  put(s.map.header, h::OPTION_A, std::uint8_t{1});
  sim_month_end(s, r.world);
  // 8 % a year (7 % and 1 point) less 4 %, a twelfth of it.
  EXPECT_EQ(get(Bytes(persons[0].bytes), formats::person_record::CASH), 250833.0);
  // He chairs the second company: a twelfth of its 10000 salary comes in
  // before the interest is taken.
  const double paid = -12000.0 + 833;
  EXPECT_EQ(get(Bytes(persons[1].bytes), formats::person_record::CASH), paid + std::trunc(0.04 * paid / 12));
  // One month takes 6 % off each decaying field, so 100 becomes 94. Two stations and two different
  // fields are sampled, the last index among them.
  EXPECT_EQ(get(Bytes(stations[0].bytes), formats::station_record::DECAYING.at(43)), 94.0f);
  EXPECT_EQ(get(Bytes(stations[1].bytes), formats::station_record::DECAYING.at(17)), 94.0f);
  EXPECT_EQ(hits(r.world, "person_month_step"), persons.size());
  EXPECT_EQ(hits(r.world, "company_month_step"), s.map.pool(PoolKind::Company).records.size() - 1);
  EXPECT_EQ(hits(r.world, "station_recompute_supply_demand"), stations.size());
}

// Counts the objects of the two kinds that the calendar run is expected to use up. Objects of
// other kinds are ignored.
std::size_t stepped_objects(const World& w) {
  const auto& records = w.state->map.pool(PoolKind::Anim).records;
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [](const auto& r) {
    const std::uint8_t kind = get(Bytes(r.bytes), formats::anim_record::KIND);
    return kind == formats::anim_record::KIND_DRIFTING || kind == formats::anim_record::KIND_STILL;
  }));
}

// Runs the real hooks from start to end. Sixty days are 86400 minutes, or 270 updates of 320, and
// since that is a whole number of days the hour must come out unchanged. Two month ends mean two
// decays, and the result is rounded to single precision after each, as the field is stored in
// between.
TEST(Calendar, SixtyDaysOfTheDemoSaveThroughUpdate) {
  World w = demo_world();
  ASSERT_GT(stepped_objects(w), 0u);
  const GameClock start = w.clock;
  const double cash = get(Bytes(first(w, PoolKind::Person).bytes), formats::person_record::CASH);
  const float value = get(Bytes(first(w, PoolKind::Station).bytes), formats::station_record::DECAYING.at(0));
  w.state->counters = {};
  for (std::int32_t left = 60 * MINUTES_PER_DAY; left > 0; left -= 320) w.update(std::min(left, 320));
  EXPECT_EQ(w.clock, start + 60 * MINUTES_PER_DAY);
  EXPECT_EQ(GameDate::of(w.clock).hour, GameDate::of(start).hour);
  EXPECT_EQ(hits(w, "day_end"), 60u);
  EXPECT_EQ(hits(w, "sim_week_end"), 9u);  // days 14, 21, 28 of April, all four of May, 7 and 14 of June
  EXPECT_EQ(hits(w, "sim_month_end"), 2u);
  // The tables give the objects no lifetimes: every stepped one went at its first step.
  EXPECT_EQ(stepped_objects(w), 0u);
  EXPECT_GT(get(Bytes(first(w, PoolKind::Person).bytes), formats::person_record::CASH), cash);
  EXPECT_EQ(get(Bytes(first(w, PoolKind::Station).bytes), formats::station_record::DECAYING.at(0)),
            core::single(core::single(value * 0.94) * 0.94));
  // The clock is stored twice in a save, in the map and in its global block, and both must agree
  // after writing and reading back.
  const auto save = formats::Map::parse(w.to_save().to_bytes());
  ASSERT_TRUE(save.has_value());
  EXPECT_EQ(save->clock_minutes, w.clock);
  EXPECT_EQ(formats::get(core::Bytes(save->global), formats::global_field::CLOCK), w.clock);
}

// Asks for 200 updates of 2880 minutes, 400 days in all, which is more than a year of 12 * 28 =
// 336 days and so takes in a year end. Comparing both generators as well catches a stray draw that
// has not yet changed a record.
TEST(Calendar, SameSeedsGiveTheSameYear) {
  World a = demo_world(17);
  World b = demo_world(17);
  for (World* w : {&a, &b})
    for (std::int32_t n = 0; n < 200; ++n) w->update(320 * 9);
  EXPECT_EQ(a.state->map.global, b.state->map.global);
  EXPECT_EQ(a.state->events, b.state->events);
  EXPECT_EQ(a.random, b.random);
  EXPECT_EQ(a.game_random, b.game_random);
}

}  // namespace
}  // namespace kelvo::sim
