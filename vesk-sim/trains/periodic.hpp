#pragma once
// A train's periodic upkeep: the month's running costs (engine upkeep rising
// with the engine's age, car upkeep, fuel by the distance run) and the yearly
// roll of its income table.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

inline constexpr std::uint32_t FUEL_PRICE_VA = 0x552AE8;    // f32 by price level 0..2
inline constexpr std::uint32_t UPKEEP_PRICE_VA = 0x552AF4;  // f32 by price level 0..2

// The month's running costs, each negative or 0, in whole money.
struct TrainMonthCosts {
  std::int32_t engine = 0;  // income kind 1
  std::int32_t cars = 0;    // kind 2
  std::int32_t fuel = 0;    // kind 3
  bool operator==(const TrainMonthCosts&) const = default;
};

// The costs of a train whose usage (Train i32 at 162) is already summed,
// with the given number of cargo cars.
TrainMonthCosts train_month_costs(const TrainStepView& view, std::int32_t train, std::int32_t cargo_cars);

// Refills a computer company's train, books the month's costs (fuel, engine,
// cars) and clears the usage counters. A missing train stops the program.
void train_monthly_costs(TrainStepView& view, std::int32_t train);

// Rolls the income table a year back; the lifetime totals stay.
void train_year_step(TrainStepView& view, std::int32_t train);

}  // namespace kelvo::sim
