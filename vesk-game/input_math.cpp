/*
 * Turns bar positions into whole steps for founding a company and works out how much room a panel
 * and its list have. The player's cash picks a base and a step size; the outside bar then depends
 * on the player's own choice, so it must be recomputed when that changes. Amounts are held in 64
 * bits and narrowed at the end.
 */
#include "vesk-game/input_math.hpp"

#include "vesk-core/exact.hpp"

namespace kelvo::game {
namespace {

constexpr std::int64_t OUTSIDE_CAP = 1'000'000'000;
constexpr std::int64_t OUTSIDE_MIN = 50'000;
constexpr std::int64_t OUTSIDE_MAX = 4'000'000;
constexpr std::int64_t OUTSIDE_BASE = 200'000;
constexpr std::int64_t PLAYER_LIMIT = 500'000;

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::int64_t outside_step(std::int64_t r) {
  if (r < 100'000) return 1'000;
  if (r < 1'000'000) return 10'000;
  return 100'000;
}

}  // namespace

FoundingSteps founding_steps(std::int32_t personal_cash) {
  const std::int64_t cash = personal_cash;
  std::int64_t base = 10'000'000;
  std::int64_t step = 10'000'000;
  if (cash < 1'000'000) {
    base = 100'000;
    step = 10'000;
  } else if (cash < 10'000'000) {
    base = 100'000;
    step = 100'000;
  } else if (cash < 100'000'000) {
    base = 1'000'000;
    step = 1'000'000;
  }
  // Cash of 2,345,678 has base and step 100,000, so c is 2,200,000 and the count 22. Cash below
  // the base gives a negative count, which callers must handle.
  const std::int64_t c = cash - base - cash % step;
  return FoundingSteps{clamp_i32(base), clamp_i32(step), clamp_i32(c / step)};
}

std::int32_t player_bar_target(std::int32_t personal_cash, float x) {
  const std::int32_t n = std::max(founding_steps(personal_cash).m, 0);
  return round_sat_i32(static_cast<double>(x) * n);
}

std::int32_t outside_bar_target(double factor, std::int32_t personal_cash, std::int32_t player_steps,
                                float x) {
  const FoundingSteps f = founding_steps(personal_cash);
  // c x P fits 64 bits, not 32, once the cash passes about 10^8.
  const std::int64_t c = std::int64_t{f.m} * f.step;
  std::int64_t invest = f.base;
  // Adds the chosen steps, limited to 0..m, to the base; the test on m prevents a division by
  // zero.
  if (f.m > 0) invest += c * std::min<std::int64_t>(std::max(player_steps, 0), f.m) / f.m;
  const double outside = factor * static_cast<double>(invest);
  const std::int64_t v =
      outside >= static_cast<double>(OUTSIDE_CAP) ? OUTSIDE_CAP : clamp_i32(core::trunc_sat(outside));
  std::int64_t r = std::max(OUTSIDE_BASE - invest, v);
  std::int64_t t = 0;
  if (r <= OUTSIDE_MIN) {
    r = OUTSIDE_MIN;
    t = 1'000;
  } else if (r >= OUTSIDE_MAX) {
    r = OUTSIDE_MAX;
    t = 100'000;
  } else {
    t = outside_step(r);
  }
  std::int64_t low = std::max<std::int64_t>(std::min(PLAYER_LIMIT - invest, r / 2), 0);
  // Rounds up to a multiple of t.
  low = (low + t - 1) / t * t;
  const std::int64_t width = std::max(r - r % t, low + t) - low;
  std::int64_t n = width / t;
  if (n < 3) n = 2;
  return round_sat_i32(static_cast<double>(x) * static_cast<double>(n));
}

double panel_height(double h) {
  const double scaled = 215.0 * std::clamp(h / 620.0, 1.0, 2.0);
  const double lower = 0.4 * h;
  // At 620 this picks 215 over 248. A NaN height ends as 150, because max keeps its first
  // argument.
  const double m = std::isnan(lower) ? scaled : std::min(lower, scaled);
  return std::round(std::max(150.0, m));
}

std::uint64_t list_box_visible(double logical_height) {
  const double s = std::clamp(logical_height / 620.0, 1.0, 2.0);
  const double row = std::round(s * 19);
  const double free = panel_height(logical_height) - std::round(s * 22) - 2 * std::round(s * 8) - 4 -
                      std::round(s * 28) - std::round(s * 19) - 4;
  // At 620, 122 units remain for rows of 19, which makes 6.
  const double visible = std::floor(free / row);
  return visible >= 1 ? static_cast<std::uint64_t>(visible) : 1;
}

}  // namespace kelvo::game
