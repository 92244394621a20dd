/*
 * Works out what a train costs for a month and books it, and shifts its income table at the turn
 * of a year. The monthly step tops up the supplies of trains not owned by a human, folds the tile
 * counter into the usage figure, has the costs computed from the stored record, books them as
 * three income kinds and then zeroes both counters. The computing part just reads, so it expects
 * the usage to be summed already. The yearly step works on a copy of the record's bytes and writes
 * it back whole.
 */
#include "vesk-sim/trains/periodic.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/trains/unload_rules.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace tr = formats::train_record;
namespace car = formats::car_record;

constexpr std::uint8_t DEFAULT_PRICE_LEVEL = 1;
constexpr std::uint32_t MODIFIER_FUEL = 17;    // then 18 + fuel kind
constexpr std::uint32_t MODIFIER_ENGINE = 21;  // then 27 + fuel kind
constexpr std::uint32_t MODIFIER_CARS = 25;
constexpr std::int32_t USAGE_PER_TILE = 200;
constexpr std::int32_t CAR_UPKEEP = -200;
// Carries the minus sign of the engine cost; car costs get theirs from CAR_UPKEEP and fuel from
// the negated usage.
constexpr double MONTH_SHARE = -static_cast<double>(1.0f / 12.0f);
constexpr std::uint32_t INCOME_FUEL = 3;
constexpr std::uint32_t INCOME_ENGINE = 1;
constexpr std::uint32_t INCOME_CARS = 2;

// Falls back to the default level when the map header is too short to hold the byte for this fuel
// kind.
std::uint8_t price_level(const TrainStepView& view, std::uint8_t fuel_kind) {
  const ByteVec& header = view.state().map.header;
  const std::size_t at = formats::header_field::FUEL_PRICE_LEVELS.at(fuel_kind).offset;
  return header.size() > at ? header[at] : DEFAULT_PRICE_LEVEL;
}

}  // namespace

TrainMonthCosts train_month_costs(const TrainStepView& view, std::int32_t train, std::int32_t cargo_cars) {
  const auto& image = view.state().tables.image;
  const std::int32_t first = view.record_get(PoolKind::Train, train, tr::FIRST_CAR);
  const std::uint8_t type = view.record_get(PoolKind::Car, first, car::CAR_TYPE);
  const auto engine = static_cast<std::int8_t>(image.read_u8(car_type::field_va(type, car_type::ENGINE)));
  const EngineRow e = engine_row_load(image, engine);
  const std::uint8_t k = e.engine_class;  // the engine's fuel kind
  const std::int32_t owner = view.record_get(PoolKind::Train, train, tr::OWNER);
  const std::int32_t territory = view.record_get(PoolKind::Train, train, tr::TERRITORY);
  const std::uint8_t level = price_level(view, k);
  const double fuel_price = image.read_f32(FUEL_PRICE_VA + 4u * level);
  const double upkeep_price = image.read_f32(UPKEEP_PRICE_VA + 4u * level);
  const std::int32_t age =
      core::wrap_sub<std::int32_t>(view.year, view.record_get(PoolKind::Train, train, tr::ENGINE_YEAR));
  const std::int32_t usage = view.record_get(PoolKind::Train, train, tr::USAGE_A);
  auto factor = [&](std::uint32_t kind) -> double {
    return view.view_cost_factor(kind, owner, 0, territory);
  };
  const double f1 = factor(MODIFIER_FUEL + 1 + k), f2 = factor(MODIFIER_FUEL);
  const double f3 = factor(MODIFIER_ENGINE + 6 + k), f4 = factor(MODIFIER_ENGINE);
  const double f5 = factor(MODIFIER_CARS);

  TrainMonthCosts c;
  c.cars = core::trunc_i32(static_cast<double>(core::wrap_mul(CAR_UPKEEP, cargo_cars)) * f5);
  // An engine short of its second supply costs three times as much to keep.
  const double short_of_supply = view.record_get(PoolKind::Train, train, tr::SUPPLY_B) <= 1.0f ? 3.0 : 1.0;
  // Squared below, so upkeep grows faster than age: a new engine gives 1.0, a ten-year-old one 1.4
  // and thus 1.96 times the upkeep.
  const double wear = (4 * age + 100) * 0.01;
  const double a = core::single(wear * wear);
  const double upkeep_base = e.upkeep;
  // With upkeep 12000, price and factors 1 and age 10, this is about -1960 a month, or -5880 when
  // short of supply.
  c.engine = core::trunc_i32(a * (upkeep_base * (upkeep_price * (f4 * f3)) * short_of_supply) * MONTH_SHARE);
  const double u = core::single((age + 100) * 0.01);
  const double run = core::wrap_neg(usage);
  const double fuel_use = e.fuel_use;
  // Age weighs less here than in upkeep: usage 10000, fuel use 2, price and factors 1 and age 10
  // give -10000 * 1.21 * 0.01 * 0.35, cut to -42.
  c.fuel = core::trunc_i32(fuel_price * (run * (u * u) * (f2 * f1)) * (fuel_use * 0.005) * 0.35);
  return c;
}

void train_monthly_costs(TrainStepView& view, std::int32_t train) {
  const std::int32_t owner = view.record_get(PoolKind::Train, train, tr::OWNER);
  // Computer companies' trains never run short.
  if (!company_is_human(view, owner)) {
    // Must come before the costing, which reads SUPPLY_B and triples the engine cost at 1 or
    // below.
    view.record_put(PoolKind::Train, train, tr::SUPPLY_A, 100.0f);
    view.record_put(PoolKind::Train, train, tr::SUPPLY_B, 100.0f);
    view.record_put(PoolKind::Train, train, tr::SUPPLY_C, 100.0f);
    view.record_put(PoolKind::Train, train, tr::SPEED_FIGURE, 85.0f);
  }
  const std::int32_t tiles = view.record_get(PoolKind::Train, train, tr::USAGE_B);
  // The sum has to be stored first because train_month_costs reads USAGE_A from the record; 50
  // tiles add 10000.
  view.record_put(PoolKind::Train, train, tr::USAGE_A,
                  core::wrap_add(view.record_get(PoolKind::Train, train, tr::USAGE_A),
                                 core::wrap_mul(USAGE_PER_TILE, tiles)));
  const TrainMonthCosts c = train_month_costs(view, train, train_cargo_car_count(view, train));
  train_book_income(view, train, INCOME_FUEL, c.fuel);
  train_book_income(view, train, INCOME_ENGINE, c.engine);
  train_book_income(view, train, INCOME_CARS, c.cars);
  // Cleared after booking, or the next month would charge the same distance again.
  view.record_put(PoolKind::Train, train, tr::USAGE_A, 0);
  view.record_put(PoolKind::Train, train, tr::USAGE_B, 0);
}

void train_year_step(TrainStepView& view, std::int32_t train) {
  ByteVec bytes = view.record_bytes(PoolKind::Train, train);
  const MutBytes b(bytes);
  const std::size_t row = tr::INCOME_ROW_SIZE;
  const MutBytes years = core::sub(b, tr::INCOME_THIS_YEAR.offset, 4 * row);  // this year .. three years ago
  // The ranges overlap and move towards the end, so the copy runs from the back; the oldest row is
  // overwritten and the first is then zeroed.
  std::copy_backward(years.begin(), years.begin() + 3 * row, years.end());
  std::fill(years.begin(), years.begin() + row, std::uint8_t{0});
  view.record_write(PoolKind::Train, train, 0, bytes);
}

}  // namespace kelvo::sim
