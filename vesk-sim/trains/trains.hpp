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
class TrainStepView;
struct OpContext;

void train_delete(OpContext& ctx, std::int32_t train);
// One train's step over the minutes of a linear pass; it may delete the train.
void train_step(TrainStepView& view, std::int32_t train, std::uint32_t minutes, std::uint8_t flag);

}  // namespace kelvo::sim
