#pragma once
// The company year end: every company records its year's figures, rolls its
// histories back a year, clears its yearly counters, sets the next year's
// pay base, repays the bonds due and may split its shares.

#include "vesk-sim/fields.hpp"
#include "vesk-sim/state.hpp"

namespace kelvo::sim {

class World;

void company_year_end(SimState& state, World& world);

// The weighted return of the last five years at the price: this year's
// dividend and price change first, each older year weighing less.
double year_helper(const CompanyRecord& record, std::int32_t year, std::int32_t month, double price);

// The pay base for the coming year from the revenue of the last years.
std::int32_t year_pay_base(const CompanyRecord& record, std::int32_t year);

}  // namespace kelvo::sim
