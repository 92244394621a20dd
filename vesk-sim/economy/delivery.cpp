#include "vesk-sim/economy/delivery.hpp"

#include "vesk-core/bytes.hpp"

#include <bit>

namespace kelvo::sim {

RevenueFactors revenue_factors_of(const formats::DataTables& tables) {
  const formats::ViewArrays& v = tables.view_arrays;
  RevenueFactors out{};
  std::size_t i = 0;
  auto take = [&](const auto& words) {
    for (std::uint32_t w : words) out[i++] = std::bit_cast<float>(w);
  };
  take(v.at550524);
  take(v.at55050c);
  take(v.at5504bc);
  take(v.at550448);
  take(v.at55041c);
  take(v.production_factors);
  return out;
}

// Fixed outcome until the formula is written: the cargo's base price, paid,
// no receiving industry.
DeliveryOutcome cargo_delivery_revenue(const DeliveryInput& input, const RevenueFactors&) {
  const auto price = core::get_le<std::int32_t>(input.cargo_row, 0);
  return {
      .revenue = price, .paid = 1, .receiving_industry = 0, .base_amount = price, .accepted = input.accepts};
}

}  // namespace kelvo::sim
