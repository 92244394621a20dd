#pragma once
// The computer players' monthly turns: every computer person decides whether
// to found a company, and every company without a human chairman runs, each
// on its own timers kept in its record, its manager review, engine choice,
// network step, train review, industry investment and finance step.
// Owns: the computer persons' and companies' monthly turns, their engine,
// network, train, finance and site steps, and the route search.
// Calls: build/ (track, tiles and tile marks the plans test and lay), tick/
// (the board's manager draw) and economy/ (the finance formulas).

#include "vesk-formats/records/field.hpp"
#include "vesk-sim/context.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::sim {

class TrainStepView;

struct MonthlyTurn {
  std::vector<std::int32_t> traders;  // persons who trade shares this month, in turn order
  std::vector<OutcomeEntry> outcomes;
};

// The monthly turn of every computer person.
MonthlyTurn ai_monthly_turn(TrainStepView& view);
// The monthly turn of every company without a human chairman.
std::vector<OutcomeEntry> ai_companies_turn(TrainStepView& view);
// One company's turn; the context's current company is 0 again afterwards.
void ai_company_turn(OpContext& ctx, std::int32_t company);
// One person's founding decision; a person who chairs a company or invests
// joins the context's person list.
void ai_person_turn(OpContext& ctx, std::int32_t person);

// A context over a running view with the rule constants loaded, for the
// searches the computer companies' code lends to the train step. Not a
// computer player's turn: the computer-company flag stays 0. The caller
// drops it when done.
OpContext ai_rule_view(TrainStepView& view);

// A value of the person's persona row (row 0 for a missing person).
std::int32_t persona_value(const TrainStepView& view, std::int32_t person,
                           formats::Field<std::int32_t> field);

}  // namespace kelvo::sim
