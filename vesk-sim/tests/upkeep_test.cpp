/*
 * Checks the monthly costs of a train and the steps that close its month and year. The fixture
 * sets up a new engine with enough supply and some distance run, and the cost tests change one
 * influence at a time and compare with costs taken before the change. The step tests fill the
 * train's fields, run the step and read the fields back.
 */
#include "train_fixture.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/periodic.hpp"

#include <cmath>

namespace kelvo::sim::test {
namespace {

struct Upkeep : Rails {
  std::int32_t t = 0;
  void SetUp() override {
    t = train({station(10, 10), station(20, 10)}, 1, {5, 5});
    start();
    set(t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(view->year));
    set(t, tr::USAGE_A, 40000);
    set(t, tr::SUPPLY_B, 50.0f);
  }
  TrainMonthCosts costs(std::int32_t cars = 2) const { return train_month_costs(*view, t, cars); }
};

// The checks compare ratios, not amounts, so they do not depend on the prices in the tables. The
// tolerances leave room for rounding, and they widen to 3.0 where a base figure is itself
// multiplied by three.
TEST_F(Upkeep, CostsFollowAgeSupplyCarsAndDistance) {
  const TrainMonthCosts young = costs();
  EXPECT_LT(young.engine, 0);
  EXPECT_LT(young.cars, 0);
  EXPECT_LT(young.fuel, 0);
  // Five years old: (1.2)² the engine upkeep, (1.05)² the fuel.
  set(t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(view->year - 5));
  const TrainMonthCosts old = costs();
  EXPECT_NEAR(old.engine, young.engine * double{1.44f}, 1.0);
  EXPECT_NEAR(old.fuel, young.fuel * 1.1025, 1.0);
  EXPECT_EQ(old.cars, young.cars);
  // Short of the second supply: three times the engine upkeep.
  set(t, tr::SUPPLY_B, 1.0f);
  EXPECT_NEAR(costs().engine, old.engine * 3.0, 3.0);
  // No cargo cars, no car upkeep; no distance run, no fuel.
  EXPECT_EQ(costs(0).cars, 0);
  // Six cars are three times the default two.
  EXPECT_NEAR(costs(6).cars, young.cars * 3.0, 3.0);
  set(t, tr::USAGE_A, 0);
  EXPECT_EQ(costs().fuel, 0);
}

TEST_F(Upkeep, FuelPriceLevelComesFromTheHeaderOrIsOne) {
  const std::uint8_t kind = engine_row_load(world->state->tables.image, 1).engine_class;
  ByteVec& header = world->state->map.header;
  // Each engine class has its own level byte from offset 565 on; level 1 is the base for the
  // comparisons.
  header[565 + kind] = 1;
  const TrainMonthCosts normal = costs();
  header[565 + kind] = 0;  // 0.8 of level 1's fuel price, 0.9 of its upkeep
  EXPECT_NEAR(costs().fuel, normal.fuel * double{0.8f}, 1.0);
  EXPECT_NEAR(costs().engine, normal.engine * double{0.9f}, 1.0);
  const ByteVec full = header;
  // Cuts the header just before this class's byte, so the level cannot be read.
  header.resize(565 + kind);  // a block too short: level 1
  EXPECT_EQ(costs(), normal);
  header = full;
}

TEST_F(Upkeep, MonthlyStepRefillsComputerTrainsAndClearsUsage) {
  ASSERT_TRUE(company_is_human(*view, company));
  set(t, tr::SUPPLY_B, 0.5f);
  set(t, tr::USAGE_B, 3);
  train_monthly_costs(*view, t);
  EXPECT_EQ(get(t, tr::SUPPLY_B), 0.5f);  // a human's train keeps its figures
  EXPECT_EQ(get(t, tr::USAGE_A), 0);
  EXPECT_EQ(get(t, tr::USAGE_B), 0);

  set(t, tr::OWNER, 0);
  // With owner 0 the train no longer belongs to a human, so the same call now refills the supplies
  // and resets the speed figure.
  train_monthly_costs(*view, t);
  for (auto f : {tr::SUPPLY_A, tr::SUPPLY_B, tr::SUPPLY_C}) EXPECT_EQ(get(t, f), 100.0f);
  EXPECT_EQ(get(t, tr::SPEED_FIGURE), 85.0f);
}

TEST_F(Upkeep, YearStepRollsTheIncomeTable) {
  for (std::size_t k = 0; k < 4; ++k) {
    set(t, tr::INCOME_THIS_YEAR.at(k), static_cast<std::int32_t>(10 + k));
    set(t, tr::INCOME_LAST_YEAR.at(k), static_cast<std::int32_t>(20 + k));
    set(t, tr::INCOME_THREE_YEARS.at(k), 99);
    set(t, tr::INCOME_LIFETIME.at(k), static_cast<std::int32_t>(50 + k));
  }
  // Two steps move each figure two places. For k = 0, 10 goes from this year to two years back and
  // 20 from last year to three years back, while the 99 drops out. The lifetime sum is not touched
  // by the step.
  train_year_step(*view, t);
  train_year_step(*view, t);
  for (std::size_t k = 0; k < 4; ++k) {
    const auto n = static_cast<std::int32_t>(k);
    EXPECT_EQ(get(t, tr::INCOME_THIS_YEAR.at(k)), 0);
    EXPECT_EQ(get(t, tr::INCOME_LAST_YEAR.at(k)), 0);
    EXPECT_EQ(get(t, tr::INCOME_TWO_YEARS.at(k)), 10 + n);
    EXPECT_EQ(get(t, tr::INCOME_THREE_YEARS.at(k)), 20 + n);
    EXPECT_EQ(get(t, tr::INCOME_LIFETIME.at(k)), 50 + n);
  }
}

}  // namespace
}  // namespace kelvo::sim::test
