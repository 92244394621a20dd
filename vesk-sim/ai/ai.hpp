#pragma once
// The computer players' monthly turns.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as an empty call does, until the step is written
// here.
// Owns: the computer persons' and companies' monthly turns and the route
// search.
// Calls: build/ (track, tiles and tile marks the plans test and lay).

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

// A context over a running view with the rule constants loaded, for the
// searches the computer companies' code lends to the train step. Not a
// computer player's turn: the computer-company flag stays 0. The caller
// drops it when done.
OpContext ai_rule_view(TrainStepView& view);

}  // namespace kelvo::sim
