/*
 * Builds industry type rows and checks three steps that work on them: giving input cargoes their
 * stock positions for a year, applying the scenario header to a whole table, and working out
 * building dates from the production slots. The stock and date tests write their slots into an
 * empty row, while the scenario test converts the rows of the data tables. In the first two tests
 * later checks run on rows that earlier calls have changed, so the order of the statements
 * matters.
 */
#include "sim_fixture.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-sim/build/building_dates.hpp"
#include "vesk-sim/build/cargo.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

namespace row = formats::industry_type_row;

// Cargo 127 stands for no cargo, so the defaults leave the second input unused. Output cargo 3 is
// a filler that put_slot overwrites where the output matters.
ProductionSlot slot(std::int16_t first, std::int16_t last, std::uint8_t in1, float w1, std::uint8_t in2 = 127,
                    float w2 = 0) {
  ProductionSlot s;
  s.first_year = first;
  s.last_year = last;
  s.inputs[0].cargo = in1;
  s.inputs[0].weight = w1;
  s.inputs[1].cargo = in2;
  s.inputs[1].weight = w2;
  s.output_cargo = 3;
  return s;
}

std::uint8_t stock(const IndustryTypeRow& r, formats::FieldArray<std::uint8_t> f, std::size_t p) {
  return formats::get(core::Bytes(r), f.at(p));
}

// In 1850 slots 0 and 1 run, so cargo 5 gets position 0 and cargo 7 position 1. Slot 1 names cargo
// 7 again and shares that position, and the weights add up: 20 + 200 = 220. Slot 2 has not begun
// and slot 3 has no input, so position 2 reads 127.
TEST(TypeTables, StockPositionsFollowTheSlotsOfTheYear) {
  IndustryTypeRow r{};
  industry_type_slot_put(r, 0, slot(1800, 1860, 5, 100.5f, 7, 20));
  industry_type_slot_put(r, 1, slot(1800, 9999, 7, 200));  // shares cargo 7
  industry_type_slot_put(r, 2, slot(1861, 9999, 9, 1));
  industry_type_slot_put(r, 3, slot(1800, 9999, 127, 0));
  industry_type_stock_positions(r, 1850);
  EXPECT_EQ(industry_type_slot(r, 1).inputs[0].position, 1);
  EXPECT_EQ(stock(r, row::STOCK_MAP, 0), 5);
  EXPECT_EQ(stock(r, row::STOCK_MAP, 1), 7);
  EXPECT_EQ(stock(r, row::STOCK_MAP, 2), 127);
  EXPECT_EQ(stock(r, row::STOCK_WEIGHTS, 0), 100);
  EXPECT_EQ(stock(r, row::STOCK_WEIGHTS, 1), (220) & 0xFF);
  // Later the first slot has ended and the third begun.
  industry_type_slot_put(r, 1, slot(1800, 9999, 7, 250));
  // Slots 1 and 3 now share cargo 7, and 250 + 10 = 260 leaves 4 in the byte.
  industry_type_slot_put(r, 3, slot(1800, 9999, 7, 10));
  industry_type_stock_positions(r, 1870);
  EXPECT_EQ(stock(r, row::STOCK_MAP, 0), 7);
  EXPECT_EQ(stock(r, row::STOCK_MAP, 1), 9);
  EXPECT_EQ(industry_type_slot(r, 2).inputs[0].position, 1);
  EXPECT_EQ(stock(r, row::STOCK_WEIGHTS, 0), (250 + 10) & 0xFF);  // wraps to the low byte
  EXPECT_EQ(industry_type_slot(r, 0).inputs[0].position, 0);      // outside the year: kept
}

TEST(TypeTables, TheScenarioLevelAndTheMapsOwnType) {
  const formats::DataTables& t = test::tables();
  std::vector<IndustryTypeRow> rows;
  for (const formats::IndustryRow& r : t.industry_rows[0]) rows.push_back(industry_type_row_of(r));
  ASSERT_GT(rows.size(), OWN_INDUSTRY_TYPE);
  const std::vector<IndustryTypeRow> before = rows;
  // One byte short of the end of the own-type block, so the single push_back below makes the
  // header just long enough.
  ByteVec header(formats::header_field::OWN_INDUSTRY_TYPE.end() - 1, 0);
  industry_types_apply_scenario(rows, header, t);
  EXPECT_EQ(rows, before);  // a short header changes nothing

  header.push_back(0);
  header[formats::header_field::PRODUCTION_LEVEL.offset] = 1;
  // Own type: slot 0 makes cargo 2 from cargo 4 (with a second input that
  // is dropped) in the years 1700..1710 of the record.
  const std::size_t s0 = formats::header_field::OWN_INDUSTRY_TYPE.offset;
  core::put_le<std::int16_t>(header, s0 + 0, 1700);
  core::put_le<std::int16_t>(header, s0 + 2, 1710);
  header[s0 + 5] = 2;
  core::put_le<float>(header, s0 + 6, 3.5f);
  header[s0 + 10] = 4;
  header[s0 + 21] = 6;
  // Output 127 marks the other slots as unused; left at zero, the byte would name cargo 0.
  for (std::size_t k = 1; k < 4; ++k) header[s0 + 32 * k + 5] = 127;
  industry_types_apply_scenario(rows, header, t);
  EXPECT_EQ(industry_type_slot(rows[LEVELLED_INDUSTRY_TYPE], 3).rate, 0.3f);
  EXPECT_EQ(industry_type_slot(rows[LEVELLED_INDUSTRY_TYPE], 0).rate, 0.5f);
  const ProductionSlot own = industry_type_slot(rows[OWN_INDUSTRY_TYPE], 0);
  EXPECT_EQ(own.output_cargo, 2);
  EXPECT_EQ(own.rate, 3.5f);
  EXPECT_EQ(own.inputs[0].cargo, 4);
  EXPECT_EQ(own.inputs[1].cargo, 127);
  // The header's years are replaced: the slot starts no earlier than 1800 and not before either of
  // its cargoes is available.
  const auto first = [&](std::size_t c) { return t.cargo_rows[c].first_year; };
  EXPECT_EQ(own.first_year, std::max<std::int16_t>({1800, first(2), first(4)}));
  EXPECT_EQ(own.last_year, 9999);
  header[formats::header_field::PRODUCTION_LEVEL.offset] = 7;
  industry_types_apply_scenario(rows, header, t);
  EXPECT_EQ(industry_type_slot(rows[LEVELLED_INDUSTRY_TYPE], 3).rate, 0.2f);
}

TEST(TypeTables, BuildingDatesReachBackByTheSlotPeriod) {
  IndustryTypeRow r{};
  const auto put_slot = [&](std::size_t k, std::int16_t first, float rate, std::uint8_t output) {
    ProductionSlot s = slot(first, 9999, 127, 0);
    s.rate = rate;
    s.output_cargo = output;
    industry_type_slot_put(r, k, s);
  };
  put_slot(0, 1860, 0.5f, 0);   // not started: dates from its first year
  put_slot(1, 1800, 0.05f, 1);  // slow rate: a whole year's period
  put_slot(2, 1800, 2.0f, 9);
  put_slot(3, 1850, 1.0f, 127);
  const GameClock minute = 1850 * MINUTES_PER_YEAR + 1000;

  std::uint32_t random = 77;
  const auto fixed = building_type_dates(random, r, 1850, minute, true);
  EXPECT_EQ(random, 77u);  // fixed dates draw nothing
  EXPECT_EQ(fixed, (std::array<std::int32_t, 4>{1860 * MINUTES_PER_YEAR, minute, minute, minute}));

  // Repeats the four draws on a copy of the state, in slot order; the remainder by 101 gives a
  // percentage from 0 to 100.
  std::uint32_t copy = random;
  std::array<float, 4> draw{};
  for (float& d : draw) d = static_cast<float>(core::range_rng_draw(copy) % 101);
  const auto dates = building_type_dates(random, r, 1850, minute, false);
  EXPECT_EQ(random, copy);  // always four draws
  // The checks are exact, so this must round as the tested code does: the base becomes a float
  // before the subtraction and the result is cut to an integer.
  const auto at = [](GameClock base, float factor, float period, float d) {
    return static_cast<std::int32_t>(static_cast<float>(base) - factor * (period * d * 0.01f));
  };
  // The period is 483840 divided by the rate, so 0.5 gives 967680 and 2.0 gives 241920; the slow
  // slot 1 gets 483840 itself.
  EXPECT_EQ(dates[0], at(1860 * MINUTES_PER_YEAR, 1.25f, 967680.0f, draw[0]));
  EXPECT_EQ(dates[1], at(minute, 1.1f, 483840.0f, draw[1]));
  EXPECT_EQ(dates[2], at(minute, 1.42f, 241920.0f, draw[2]));
  EXPECT_EQ(dates[3], at(minute, 1.42f, 483840.0f, draw[3]));
  // Slot 0 is left out because it counts back from 1860, which lies after the minute.
  for (std::size_t k = 1; k < 4; ++k) EXPECT_LE(dates[k], minute);
}

}  // namespace
}  // namespace kelvo::sim
