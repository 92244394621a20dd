#pragma once
// Train creation, replacement and deletion.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as a refused or empty call does, until the step
// is written here.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;
class TrainStepView;

void train_delete(OpContext& ctx, std::int32_t train);
void train_route_free(TrainStepView& view, std::uint32_t train);

}  // namespace kelvo::sim
