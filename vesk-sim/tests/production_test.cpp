/*
 * Runs the industry's production tick, the pile recount and the slot rate calculation on a
 * hand-built record, without loading a save. The fixture writes an industry, a type row and a
 * context; a test then sets a clock back, fills stocks or sets a budget, calls the tick, and reads
 * the results from the record and the Lot list. A slot whose clock lies one interval behind the
 * present owes one lot. Lots hang on the industry as a list, newest first, with id 0 as the end.
 */
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-sim/economy/industry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
namespace ind = formats::industry_record;
namespace lot = formats::lot_record;

constexpr std::uint8_t TYPE = 5;
constexpr std::uint8_t OUT_A = 3;  // slot 0's output
constexpr std::uint8_t OUT_B = 9;  // slot 1's output
constexpr std::uint8_t IN_A = 20;  // slot 0's inputs
constexpr std::uint8_t IN_B = 21;
constexpr std::uint16_t YEAR = 1851;
constexpr GameClock NOW = YEAR * MINUTES_PER_YEAR + 5000;

// A slot open from 1800 to 2100. With fixed_rate = 1 its own rate counts; with 0 and both
// default-rate switches off its value would be 0.
ProductionSlot plain_slot(std::uint8_t output, float rate) {
  ProductionSlot s;
  s.rate = rate;
  s.first_year = 1800;
  s.last_year = 2100;
  s.fixed_rate = 1;
  s.output_cargo = output;
  return s;
}

// One industry of TYPE with slot 0 making OUT_A from two inputs and slot 1
// making OUT_B, an empty Lot pool and a week's context at NOW.
struct Production : ::testing::Test {
  ByteVec industry;
  formats::RecordPool lots;
  ProductionContext ctx;
  OpCounters hits;

  void SetUp() override {
    industry.assign(ind::STORED_SIZE, 0);
    lots = formats::RecordPool::empty(8, lot::STORED_SIZE, 8, false);
    lots.kind = PoolKind::Lot;
    ctx = {};
    ctx.type_rows.resize(TYPE + 1);
    ProductionSlot a = plain_slot(OUT_A, 10);
    // Each input in stock adds its amount to a factor that starts at 1: input 1 alone gives 10 x
    // (1 + 2) = 30 lots a year, input 2 alone 10 x (1 + 3) = 40, both 60.
    a.inputs[0] = {2, 0, IN_A, 0, 0};
    a.inputs[1] = {3, 0, IN_B, 0, 1};
    industry_type_slot_put(ctx.type_rows[TYPE], 0, a);
    industry_type_slot_put(ctx.type_rows[TYPE], 1, plain_slot(OUT_B, 4));
    // Slots 2 and 3 have a rate but no cargo. In budget mode, where clocks do not hold a slot
    // back, they must still take no share of the budget.
    industry_type_slot_put(ctx.type_rows[TYPE], 2, plain_slot(formats::industry_type_row::NO_CARGO, 4));
    industry_type_slot_put(ctx.type_rows[TYPE], 3, plain_slot(formats::industry_type_row::NO_CARGO, 4));
    ctx.figures.global.assign(320, 0);
    ctx.now = NOW;
    ctx.year = YEAR;
    ctx.economy_factor = 1.0f;
    put(MutBytes(industry), ind::OWN_ID, std::uint16_t{77});
    put(MutBytes(industry), ind::INDUSTRY_TYPE, TYPE);
    put(MutBytes(industry), ind::TERRITORY, std::uint8_t{0xFF});
    for (std::size_t h = 0; h < 4; ++h) set_clock(h, static_cast<std::uint32_t>(NOW));
  }
  MutBytes rec() { return industry; }
  void set_clock(std::size_t h, std::uint32_t v) { put(rec(), ind::PRODUCTION_CLOCKS.at(h), v); }
  std::uint32_t clock(std::size_t h) { return get(Bytes(industry), ind::PRODUCTION_CLOCKS.at(h)); }
  float stock(std::size_t p) { return get(Bytes(industry), ind::INPUT_STOCKS.at(p)); }
  std::int16_t piles(std::size_t h) {
    return static_cast<std::int16_t>(get(Bytes(industry), ind::PILES.at(h)));
  }
  std::vector<std::uint8_t> tick() { return industry_production_tick(rec(), lots, ctx, hits); }
  // The industry's list, head first, as (cargo, station) pairs.
  std::vector<std::uint16_t> chain() {
    // The limit of 100 ends a looping list. Each id must be in the pool, as the record is read
    // without a check; the full-pool test, whose head 12 names no record, reads FIRST_LOT itself.
    std::vector<std::uint16_t> out;
    for (std::uint16_t id = get(Bytes(industry), ind::FIRST_LOT); id != 0 && out.size() < 100;) {
      out.push_back(id);
      id = get(Bytes(lots.get(id)->bytes), lot::NEXT);
    }
    return out;
  }
  // Puts a lot at the head: the old head becomes its NEXT before FIRST_LOT is overwritten, or the
  // rest of the list would be lost. PILES is left alone.
  std::uint16_t add_lot(std::uint8_t cargo, std::uint16_t station) {
    ByteVec l(lot::STORED_SIZE, 0);
    put(MutBytes(l), lot::CARGO, cargo);
    put(MutBytes(l), lot::LOADING_STATION, station);
    put(MutBytes(l), lot::NEXT, get(Bytes(industry), ind::FIRST_LOT));
    const auto id = static_cast<std::uint16_t>(formats::pool_alloc(lots, std::move(l)).value());
    put(rec(), ind::FIRST_LOT, id);
    return id;
  }
};

constexpr std::uint32_t INTERVAL_10 = 48384;  // 483840 / 10 lots a year

TEST_F(Production, ADueSlotCatchesUpLotByLotConsumingItsInputs) {
  set_clock(0, static_cast<std::uint32_t>(NOW) - 3 * INTERVAL_10 - 7);
  put(rec(), ind::INPUT_STOCKS.at(0), 5.0f);  // two uses of 2, then short
  put(rec(), ind::INPUT_STOCKS.at(1), 4.0f);  // one use of 3
  put(rec(), ind::LINKED_STATIONS, std::uint8_t{2});
  put(rec(), ind::PRODUCED.at(0), std::uint8_t{255});
  // With both inputs the rate is 10 x (2 + 1 + 3): the first lots come at a
  // sixth of the interval until the stocks run short.
  const std::vector<std::uint8_t> list = tick();
  const std::vector<std::uint16_t> made = chain();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(list, std::vector<std::uint8_t>(made.size(), OUT_A));
  EXPECT_EQ(get(Bytes(industry), ind::PRODUCED.at(0)), static_cast<std::uint8_t>(made.size() - 1));  // wraps
  EXPECT_EQ(piles(0), static_cast<std::int16_t>(made.size()));
  // 5 - 2 - 2 and 4 - 3 both leave 1, less than another use, so the stock is not touched again.
  EXPECT_FLOAT_EQ(stock(0), 1.0f);
  EXPECT_FLOAT_EQ(stock(1), 1.0f);
  // Not due by less than one interval of the final rate (bonus 1 + 0).
  EXPECT_LT(static_cast<std::uint32_t>(NOW) - clock(0), INTERVAL_10);
  EXPECT_EQ(clock(1), static_cast<std::uint32_t>(NOW));
  const Bytes newest = lots.get(made.front())->bytes;
  EXPECT_EQ(get(newest, lot::CARGO), OUT_A);
  EXPECT_EQ(get(newest, lot::INDUSTRY), 77);
  EXPECT_EQ(get(newest, lot::CREATED), static_cast<std::uint32_t>(NOW));
  EXPECT_EQ(get(newest, lot::LOADING_STATION), 0);
  EXPECT_EQ(get(Bytes(lots.get(made.back())->bytes), lot::NEXT), 0);
}

TEST_F(Production, WithoutInputsTheBaseRateRunsAndNoLinkedStationMeansNoList) {
  set_clock(0, static_cast<std::uint32_t>(NOW) - 2 * INTERVAL_10);
  // As an unsigned difference, 999 minutes ahead would read as 4294966297 minutes behind; the slot
  // must make nothing instead.
  set_clock(1, static_cast<std::uint32_t>(NOW) + 999);  // in the future: pulled back to now
  EXPECT_TRUE(tick().empty());
  EXPECT_EQ(chain().size(), 2u);
  EXPECT_EQ(clock(0), static_cast<std::uint32_t>(NOW));
  EXPECT_EQ(clock(1), static_cast<std::uint32_t>(NOW));
}

TEST_F(Production, AtFiftyPilesNothingIsMadeButTheClockAndInputsMove) {
  set_clock(0, static_cast<std::uint32_t>(NOW) - 2 * INTERVAL_10);
  put(rec(), ind::PILES.at(0), std::uint16_t{50});
  // At rate 40 the interval is 483840 / 40 = 12096 minutes. One use of 3 empties the stock and the
  // rate falls back to 10. A full pile still uses up time and inputs, so no arrears wait to burst
  // out once there is room.
  put(rec(), ind::INPUT_STOCKS.at(1), 3.0f);  // input 2 only: rate 10 x (1 + 3)
  tick();
  EXPECT_TRUE(chain().empty());
  EXPECT_EQ(piles(0), 50);
  EXPECT_FLOAT_EQ(stock(1), 0.0f);
  EXPECT_LT(static_cast<std::uint32_t>(NOW) - clock(0), INTERVAL_10);
}

// The interval, pinned by one lot at exactly one interval behind and none at
// one minute less.
TEST_F(Production, TheIntervalFollowsTheEraTheFiguresAndTheEconomy) {
  struct Case {
    std::uint16_t year;
    std::int16_t cargo_figure;  // game-wide figure 95 + cargo
    std::int16_t territory_94;  // territory 3's figure 94
    float economy;
    std::uint32_t interval;
  };
  // Intervals are cut to whole minutes: 48384 x 0.91 = 44029.44 gives 44029. Figures act as
  // percentages on the rate: +100 doubles it and halves the interval to 24192, -50 halves it and
  // gives 96768. At the lowest factor, 0.01, the interval is 100 times as long.
  const Case cases[] = {
      {1929, 0, 0, 1.0f, 48384},
      {1930, 0, 0, 1.0f, 44029},  // x 0.91
      {1949, 0, 0, 1.0f, 44029},
      {1950, 0, 0, 1.0f, 39674},  // x 0.82
      {1969, 0, 0, 1.0f, 39674},
      {1970, 0, 0, 1.0f, 35320},  // x 0.73
      {1851, 100, 0, 1.0f, 24192},
      {1851, 0, -50, 1.0f, 96768},
      {1851, -200, 0, 1.0f, 48384 * 100},    // below -98: -99, factor 0.01
      {1851, -200, -99, 0.5f, 48384 * 100},  // E floored at 0.01
      {1851, 0, 0, 2.0f, 24192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    SetUp();
    ctx.year = c.year;
    ctx.now = static_cast<GameClock>(c.year) * MINUTES_PER_YEAR;
    ctx.economy_factor = c.economy;
    ctx.figures.global[95 + OUT_A] = static_cast<std::uint16_t>(c.cargo_figure);
    ctx.figures.territories[3].assign(95, 0);
    ctx.figures.territories[3][94] = static_cast<std::uint16_t>(c.territory_94);
    put(rec(), ind::TERRITORY, std::uint8_t{3});
    const auto now = static_cast<std::uint32_t>(ctx.now);
    // SetUp left this clock at NOW, in 1851. In the later years slot 1 would be far behind, and
    // its lots would join the single one counted below.
    set_clock(1, now);
    set_clock(0, now - c.interval + 1);
    tick();
    EXPECT_TRUE(chain().empty());
    set_clock(0, now - c.interval);
    tick();
    EXPECT_EQ(chain().size(), 1u);
    EXPECT_EQ(clock(0), now);
  }
}

TEST_F(Production, AnIntervalOfZeroNeverProduces) {
  // 483840 / 1e7 is about 0.05, cut to 0. Adding an interval of 0 would never bring the clock up
  // to now, so catching up lot by lot would not end. The slot is left out and its clock stays at
  // 0.
  ProductionSlot fast = plain_slot(OUT_A, 1e7f);
  industry_type_slot_put(ctx.type_rows[TYPE], 0, fast);
  set_clock(0, 0);
  tick();
  EXPECT_TRUE(chain().empty());
  EXPECT_EQ(clock(0), 0u);
}

TEST_F(Production, InactiveIndustriesAndTypesOutsideTheTableMakeNothing) {
  set_clock(0, 0);
  put(rec(), ind::INACTIVE, std::uint8_t{1});
  EXPECT_TRUE(tick().empty());
  put(rec(), ind::INACTIVE, std::uint8_t{0});
  put(rec(), ind::INDUSTRY_TYPE, std::uint8_t{TYPE + 1});
  put(rec(), ind::LINKED_STATIONS, std::uint8_t{1});
  EXPECT_TRUE(tick().empty());
  EXPECT_TRUE(chain().empty());
  EXPECT_EQ(clock(0), 0u);
}

TEST_F(Production, BudgetModeSpendsTheBudgetByRatesWithoutClocksOrCap) {
  ctx.budget_mode = true;
  industry_type_slot_put(ctx.type_rows[TYPE], 0, plain_slot(OUT_A, 2.3f));
  industry_type_slot_put(ctx.type_rows[TYPE], 1, plain_slot(OUT_B, 0.005f));  // below 0.01: skipped
  // The low seven bits count the lots to make and 0x80 is kept apart from them: 0x87 becomes 0x80
  // after seven lots. A rate of 2.3 gives three lots a pass, the last pass being cut to what is
  // left.
  put(rec(), ind::LOT_BUDGET, std::uint8_t{0x80 | 7});
  put(rec(), ind::PILES.at(0), std::uint16_t{50});
  put(rec(), ind::INPUT_STOCKS.at(0), 9.0f);
  set_clock(0, 0);
  tick();
  // Three lots a pass: 3 + 3 + 1.
  EXPECT_EQ(chain().size(), 7u);
  EXPECT_EQ(piles(0), 57);
  EXPECT_EQ(get(Bytes(industry), ind::LOT_BUDGET), 0x80);
  EXPECT_EQ(clock(0), 0u);
  EXPECT_FLOAT_EQ(stock(0), 9.0f);
  // A spent budget makes nothing.
  tick();
  EXPECT_EQ(chain().size(), 7u);
}

TEST_F(Production, AFullLotPoolDropsTheLotButCountsItAndTellsTheStations) {
  // A pool at the largest size that 16-bit links reach, with no free bit left, can neither hand
  // out a slot nor grow.
  lots = formats::RecordPool::empty(formats::MAX_LINKED_SLOTS, lot::STORED_SIZE, 8, true);
  lots.kind = PoolKind::Lot;
  std::fill(lots.free_bitmap.begin(), lots.free_bitmap.end(), 0);  // every slot taken
  put(rec(), ind::FIRST_LOT, std::uint16_t{12});
  put(rec(), ind::LINKED_STATIONS, std::uint8_t{1});
  set_clock(0, static_cast<std::uint32_t>(NOW) - INTERVAL_10);
  EXPECT_EQ(tick(), std::vector<std::uint8_t>{OUT_A});
  EXPECT_EQ(hits.gap_count("pool_grow"), 1u);
  EXPECT_EQ(piles(0), 1);
  EXPECT_EQ(get(Bytes(industry), ind::PRODUCED.at(0)), 1);
  EXPECT_EQ(get(Bytes(industry), ind::FIRST_LOT), 12);
}

TEST_F(Production, RecountCountsWaitingLotsBySlotAndSetsTheLevel) {
  add_lot(OUT_B, 0);
  add_lot(OUT_A, 4);  // taken by a station
  add_lot(44, 0);     // no slot makes it
  add_lot(OUT_A, 0);
  // The list now runs OUT_A, OUT_A, 44, OUT_A at station 4, OUT_B. Slot 0 gets 2, since a lot with
  // a loading station is no longer waiting; slot 1 gets 1.
  const std::uint16_t last = add_lot(OUT_A, 0);
  put(rec(), ind::PILES.at(3), std::uint16_t{9});
  put(rec(), ind::RATING, 0.5f);
  industry_recount_piles(rec(), lots, ctx);
  EXPECT_EQ(piles(0), 2);
  EXPECT_EQ(piles(1), 1);
  EXPECT_EQ(piles(3), 0);
  EXPECT_EQ(get(Bytes(industry), ind::LEVEL_PERCENT), 100);
  EXPECT_FLOAT_EQ(get(Bytes(industry), ind::FACTOR_71), 1.0f);
  // A looping list stops after one more step than the pool has records.
  put(MutBytes(lots.get(chain().back())->bytes), lot::NEXT, last);
  // Converting NaN to an integer is undefined in C++, so a NaN rating needs a result of its own:
  // level 0.
  put(rec(), ind::RATING, std::numeric_limits<float>::quiet_NaN());
  industry_recount_piles(rec(), lots, ctx);
  // Five records allow six steps: the five lots and the head once more, so slot 0 counts 2 + 1 =
  // 3.
  EXPECT_EQ(piles(0), 3);  // the head is seen twice
  EXPECT_EQ(get(Bytes(industry), ind::LEVEL_PERCENT), 0);
  // An inactive industry is left as it is.
  put(rec(), ind::INACTIVE, std::uint8_t{1});
  put(rec(), ind::PILES.at(0), std::uint16_t{40});
  industry_recount_piles(rec(), lots, ctx);
  EXPECT_EQ(piles(0), 40);
}

// The type is passed beside the row, so types 14 and 32 can be tried although the table has six
// rows. Under the default rate the slot's own rate of 10 plays no part: the plain result is 2, and
// 1 for type 14.
TEST_F(Production, SlotValueCases) {
  struct Case {
    const char* name;
    std::uint8_t fixed;
    std::uint8_t type;
    std::size_t slot;
    bool default_rate;
    std::uint16_t year;
    std::array<float, 8> stocks;
    double value;
  };
  const Case cases[] = {
      {"fixed, no inputs", 1, TYPE, 0, false, YEAR, {}, 10},
      {"fixed, input 1", 1, TYPE, 0, false, YEAR, {2, 0}, 30},
      {"fixed, both", 1, TYPE, 0, false, YEAR, {2, 3}, 60},
      {"fixed, input 2 only", 1, TYPE, 0, false, YEAR, {0, 3}, 40},
      {"before the years", 1, TYPE, 0, false, 1799, {}, 0},
      {"not fixed, switch off", 0, TYPE, 0, false, YEAR, {}, 0},
      {"default rate", 0, TYPE, 0, true, YEAR, {}, 2},
      {"default rate, type 32", 0, 32, 0, true, YEAR, {2, 3}, 18},
      {"default rate, type 14", 0, 14, 0, true, YEAR, {}, 1},
      {"default rate, slot 1 not chosen", 0, TYPE, 1, true, YEAR, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndustryTypeRow r = ctx.type_rows[TYPE];
    for (std::size_t h = 0; h < 2; ++h) {
      ProductionSlot s = industry_type_slot(r, h);
      s.fixed_rate = c.fixed;
      industry_type_slot_put(r, h, s);
    }
    EXPECT_DOUBLE_EQ(cargo_slot_value(r, c.slot, c.type, c.year, c.default_rate, false, c.stocks), c.value);
  }
  // Slot 1 is chosen when only its years hold the year.
  IndustryTypeRow r = ctx.type_rows[TYPE];
  ProductionSlot s0 = industry_type_slot(r, 0);
  s0.fixed_rate = 0;
  // 1851 is now past slot 0's years, so the choice moves on to slot 1. Only the chosen slot gets
  // the default rate: slot 1 returns 2 and slot 0 returns 0.
  s0.last_year = 1840;
  industry_type_slot_put(r, 0, s0);
  ProductionSlot s1 = industry_type_slot(r, 1);
  s1.fixed_rate = 0;
  industry_type_slot_put(r, 1, s1);
  EXPECT_DOUBLE_EQ(cargo_slot_value(r, 1, TYPE, YEAR, false, true, {}), 2.0);
  EXPECT_DOUBLE_EQ(cargo_slot_value(r, 0, TYPE, YEAR, false, true, {}), 0.0);
}

}  // namespace
}  // namespace kelvo::sim
