/*
 * Turns a delivery into money: a base amount, chosen by whether the destination takes the cargo,
 * is scaled by timeliness, twice by distance and then by a chain of factors, and large sums are
 * tapered at the end. base_amount asks find_taker for a receiving industry, days_used measures the
 * time spent, and cargo_delivery_revenue joins the two. Nothing is kept between calls. Products
 * are cut to whole numbers along the way, so reordering the factors can change the result.
 */
#include "vesk-sim/economy/cargo.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-sim/state.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelvo::sim {

namespace {

using core::trunc_i32;

constexpr std::uint8_t TYPE_COUNTS_ONE = 18;  // linked industries of these types stand in for a taker
constexpr std::uint8_t TYPE_COUNTS_TWO = 39;
constexpr std::uint32_t LCG_MUL = 1103515245;

struct Taker {
  std::uint16_t industry = 0;
  bool found = false;
  std::int32_t weight = 0;  // types 18 count 1, types 39 count 2
};

// Where the search among the linked industries starts; drawn from the lot id.
std::size_t search_start(std::uint32_t lot, std::size_t n) {
  // n must not be 0, or n - 1 wraps and the remainder below divides by zero; base_amount tests for
  // candidates first. Lot 1 among five candidates draws 16838 and starts at 16838 % 5 = 3.
  if (n - 1 < 32768) {
    if (n == 1) return 0;
    return ((lot * LCG_MUL + 12345u) >> 16 & 0x7FFFu) % n;
  }
  // Fifteen bits no longer reach every index, so two 15-bit draws are joined into one 30-bit
  // number.
  const std::uint32_t high = ((lot * LCG_MUL + 12345u) >> 1) & 0x3FFF8000u;
  const std::uint32_t low = ((lot * LCG_MUL + 1282168116u) >> 16) & 0x7FFFu;
  return (high | low) % n;
}

// The linked industry with the lowest stock of the cargo, other than the
// lot's own producer.
Taker find_taker(const DeliveryInput& in) {
  Taker t;
  const std::size_t n = in.candidates.size();
  const std::size_t start = search_start(in.lot, n);
  float best = 9999.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const DeliveryCandidate& c = in.candidates[(start + i) % n];
    // Weights are added before the producer is skipped, so the lot's own producer still counts
    // towards them.
    if (c.type == TYPE_COUNTS_ONE) t.weight += 1;
    if (c.type == TYPE_COUNTS_TWO) t.weight += 2;
    if (in.source_industry != 0 && c.industry == in.source_industry) continue;
    // The strict comparison leaves equal stocks with the industry met first, and a stock of 9999
    // or more never qualifies.
    for (std::size_t k = 0; k < c.accepted.size(); ++k)
      if (c.accepted[k] == in.cargo && c.stocks[k] < best) {
        best = c.stocks[k];
        t.industry = c.industry;
        t.found = true;
      }
  }
  return t;
}

struct Base {
  std::int32_t amount = 0;
  std::uint16_t industry = 0;
  bool accepted = false;
};

Base base_amount(const DeliveryInput& in, const formats::CargoRow& cargo, std::int32_t distance,
                 const RevenueFactors& f) {
  Base b;
  // A base of 0 makes the whole revenue 0, so a human's company earns nothing by returning a lot
  // to its loading station.
  if (in.human != 0 && in.destination_number == in.loading_station) return b;
  Taker t;
  if (in.accepts != 0 && !in.candidates.empty()) t = find_taker(in);
  // Four industries of type 39 or eight of type 18 reach the weight of 8. When weight alone
  // carries the lot, the receiving industry stays 0.
  const bool enough =
      (t.weight >= 8 && in.year <= cargo.year_limit_b) || (t.weight >= 4 && in.year <= cargo.year_limit_a);
  if (in.accepts != 0 && (t.found || enough)) {
    b.accepted = true;
    b.industry = t.found ? t.industry : 0;
    const double demand = in.cargo_level >= 2 ? f[std::min<std::size_t>(in.cargo_level, 9)] : 1.0;
    b.amount = trunc_i32(cargo.price * demand);
  } else {
    const std::size_t level = std::min<std::size_t>(in.setting_14480, 2);
    b.amount = trunc_i32(f[10 + level + 3 * (in.human != 0 ? 1 : 0)] * static_cast<double>(cargo.price));
    // Short hauls can be cut twice: at distance 8 an amount of 1600 becomes 800 here and 342 by
    // the next cut.
    if (in.setting_14480 >= 2 && distance <= 15) b.amount = core::wrap_mul(b.amount, distance) >> 4;
  }
  if (b.amount != 0 && distance < 20) b.amount = core::wrap_mul(b.amount, distance + 1) / 21;
  return b;
}

// The year the allowed days are measured against.
std::int32_t era_year(std::int32_t year) {
  // 1830 gives 1790, 1900 stays 1900 and 1960 gives 1940, so the extra days granted to early years
  // run out at 2000.
  if (year <= 1849) return 3 * year - 3700;
  if (year <= 1920) return year;
  if (year <= 2000) return 1920 + (year - 1920) / 2;
  return 1960;
}

std::int64_t days_used(const DeliveryInput& in, const formats::CargoRow& cargo) {
  std::uint32_t waited =
      core::wrap_sub(static_cast<std::uint32_t>(in.loaded), static_cast<std::uint32_t>(in.created)) /
      static_cast<std::uint32_t>(MINUTES_PER_DAY);
  const std::uint32_t travelled =
      core::wrap_sub(static_cast<std::uint32_t>(in.now), static_cast<std::uint32_t>(in.loaded)) /
      static_cast<std::uint32_t>(MINUTES_PER_DAY);
  const auto bit = static_cast<std::uint32_t>(cargo.improvement_bit);
  // Halves the waiting days but not the travelling days, so it has to come before the two are
  // added.
  if (bit != 0 && (static_cast<std::uint32_t>(in.origin_flags) >> (bit % 32) & 1u) != 0) waited >>= 1;
  const std::uint32_t used = waited + travelled;
  if (in.human != 0) return used;
  // A factor of 1 takes a quarter off, so 8 days count as 6.
  return core::trunc_sat(used - 0.25 * in.company_figure_a * used);
}

}  // namespace

RevenueFactors revenue_factors_of(const formats::DataTables& tables) {
  const formats::ViewArrays& v = tables.view_arrays;
  RevenueFactors out{};
  std::size_t i = 0;
  auto take = [&](const auto& words) {
    for (std::uint32_t w : words) out[i++] = std::bit_cast<float>(w);
  };
  // The order of these calls fixes the indexes that base_amount and cargo_delivery_revenue read by
  // number.
  take(v.at550524);
  take(v.at55050c);
  take(v.at5504bc);
  take(v.at550448);
  take(v.at55041c);
  take(v.production_factors);
  return out;
}

std::int32_t revenue_diminish(std::int32_t r) {
  // Each step works on the already reduced value: 200000 falls to 170000, then to 157500, and
  // stops below 180000.
  for (const std::int32_t step : {80000, 120000, 180000, 250000}) {
    if (r <= step) break;
    r -= static_cast<std::int32_t>(static_cast<std::uint32_t>(r - step) >> 2);
  }
  return r;
}

DeliveryOutcome cargo_delivery_revenue(const DeliveryInput& in, const RevenueFactors& f) {
  const formats::CargoRow cargo = formats::cargo_table_rows(in.cargo_row);
  const double dx = core::wrap_sub(in.destination_x, in.origin_x);
  const double dy = core::wrap_sub(in.destination_y, in.origin_y);
  const std::int32_t distance = trunc_i32(std::sqrt(dx * dx + dy * dy));
  const Base base = base_amount(in, cargo, distance, f);

  const double w = cargo.distance_weight;
  const std::int32_t year = in.year;
  // In 1900, distance 65 with weight 0.5 gives 0.5 + 91 / 65 * 0.5 = 1.2.
  const double d = core::single(1 - w + distance * 1.4 / ((std::min(year, 2000) - 1800) * 0.5 + 15) * w);
  // With 10 days and d = 1.2 in 1900, 12 * 1.3 is cut to 15. The minimum of 1 below keeps the
  // division for v valid.
  std::int32_t allowed = trunc_i32(trunc_i32(cargo.days * d) * ((1960 - era_year(year)) * 0.005 + 1));
  if (allowed < 2) allowed = 1;
  const double used = static_cast<double>(days_used(in, cargo));
  // Using 6 of 15 days gives 0.72; however late the lot is, 0.3 remains.
  const double v = std::max(0.0, (allowed - used) / allowed) * 0.7 + 0.3;

  std::int32_t r = trunc_i32(trunc_i32(v * base.amount * d) * d);
  r = trunc_i32(r * static_cast<double>(in.factor_61));
  r = trunc_i32(r * static_cast<double>(in.cargo_factor));
  if (in.cargo == 0) {
    if ((in.train_flags & 1) != 0) r = trunc_i32(r * 1.2);
    if ((in.train_flags & 4) != 0) r = trunc_i32(r * 1.15);
  }
  const double a = f[21 + std::min<std::size_t>(in.setting_52, 10)];
  if (in.human != 0) {
    r = trunc_i32(r * a);
  } else {
    // At k = 0 the first setting's factor applies alone, at k = 1 the second's.
    const double k = in.company_figure_a;
    r = trunc_i32(r * ((1 - k) * a + k * f[32 + std::min<std::size_t>(in.setting_53, 10)]));
  }
  r = trunc_i32(r * static_cast<double>(
                        f[16 + static_cast<std::size_t>(std::clamp<std::int64_t>(in.economic_state, 0, 4))]));
  r = trunc_i32(r * static_cast<double>(in.company_figure_b));
  return {.revenue = revenue_diminish(r),
          .paid = 1,
          .receiving_industry = base.industry,
          .base_amount = base.amount,
          .accepted = static_cast<std::uint8_t>(base.accepted ? 1 : 0)};
}

}  // namespace kelvo::sim
