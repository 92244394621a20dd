#include "vesk-sim/ai/ai.hpp"

#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view AI = "computer companies";

}  // namespace

MonthlyTurn ai_monthly_turn(TrainStepView& view) {
  record_missing_step(view.counters(), "ai_monthly_turn", AI);
  return {};
}

std::vector<OutcomeEntry> ai_companies_turn(TrainStepView& view) {
  record_missing_step(view.counters(), "ai_companies_turn", AI);
  return {};
}

OpContext ai_rule_view(TrainStepView& view) {
  OpContext ctx(view);
  ctx.computer_company = 0;
  return ctx;
}

}  // namespace kelvo::sim
