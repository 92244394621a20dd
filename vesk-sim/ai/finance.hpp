#pragma once
// A computer company's money: its bonds, stock buy-backs, bankruptcy and
// dividend at the end of its turn, and the one industry it may buy. The
// formulas are the economy's (economy/finance); the switches of the
// scenario bound every action.

#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

struct OpContext;
class TrainStepView;

// The last step of a company's turn.
void company_ai_finance(OpContext& ctx, std::int32_t company);
// What the finance formulas receive for the company at the view's date.
PriceContext company_finance_env(OpContext& ctx, std::int32_t company);
// The shares less those the live persons hold long.
std::int32_t company_free_float(const TrainStepView& view, std::int32_t company, std::int32_t shares);
void view_push_event(TrainStepView& view, const SimEvent& event);

// Queues the purchase of the best unowned, profitable building for the
// context's company; the month end pays for it.
void ai_industry_investment(OpContext& ctx);

}  // namespace kelvo::sim
