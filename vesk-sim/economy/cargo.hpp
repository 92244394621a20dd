#pragma once
// The price of one delivered cargo lot: its cargo's price over the distance
// between the loading and the delivering station, against the days the cargo
// allows, adjusted by era, economy, company figures and difficulty, and by
// whether an industry at the destination takes the cargo.

#include "vesk-sim/economy/delivery.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

inline constexpr std::size_t REVENUE_FACTOR_COUNT = 48;
// 0..9 by demand level, 10..15 by game level and a human chairman, 16..20 by
// economy state, 21..31 and 32..42 by the two revenue settings, 43..47 the
// production factors by economy state.
using RevenueFactors = std::array<float, REVENUE_FACTOR_COUNT>;
// The single-precision factors of the data tables the computation reads.
RevenueFactors revenue_factors_of(const formats::DataTables& tables);

// Pure: reads only its input and the factors; the choice among equal
// industries comes from the lot id.
DeliveryOutcome cargo_delivery_revenue(const DeliveryInput& input, const RevenueFactors& factors);

// The revenue's diminishing returns above 80000, 120000, 180000 and 250000.
std::int32_t revenue_diminish(std::int32_t r);

}  // namespace kelvo::sim
