/*
 * Gives each production slot of an industry row its date in game minutes, reaching back by a
 * random share of a period worked out from the slot's rate and output cargo.
 */
#include "vesk-sim/build/building_dates.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/range_rng.hpp"

namespace kelvo::sim {

namespace {

constexpr float YEAR_MINUTES = static_cast<float>(MINUTES_PER_YEAR);

// How far back a slot's date may reach, by its output cargo.
float period_factor(std::uint8_t output_cargo) {
  if (output_cargo == 0) return 1.25f;
  return output_cargo == 1 ? 1.1f : 1.42f;
}

float slot_period(float rate) {
  // The threshold keeps tiny and zero rates out of the division; they get one whole year.
  return double{rate} > 0.1 ? YEAR_MINUTES / rate : YEAR_MINUTES;
}

}  // namespace

std::array<std::int32_t, 4> building_type_dates(std::uint32_t& random, const IndustryTypeRow& row,
                                                std::uint16_t year, GameClock minute, bool fixed) {
  std::array<std::int32_t, 4> dates{};
  for (std::size_t k = 0; k < dates.size(); ++k) {
    const ProductionSlot s = industry_type_slot(row, k);
    const std::int32_t base =
        year < s.first_year ? core::wrap_mul(std::int32_t{s.first_year}, MINUTES_PER_YEAR) : minute;
    if (fixed) {
      dates[k] = base;
      continue;
    }
    const auto r = static_cast<float>(core::range_rng_draw(random) % 101);
    // With r at 50, output cargo 1 and a rate of 2, this comes to 1.1 * 0.25 = 0.275 of a year.
    const float back = period_factor(s.output_cargo) * (slot_period(s.rate) * r * 0.01f);
    dates[k] = core::trunc_i32(static_cast<float>(base) - back);
  }
  return dates;
}

const IndustryTypeRow& industry_type_row(const SimState& state, std::uint8_t type) {
  // Static, so the returned reference outlives the call.
  static const IndustryTypeRow EMPTY{};
  return type < state.industry_types.size() ? state.industry_types[type] : EMPTY;
}

}  // namespace kelvo::sim
