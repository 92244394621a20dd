#pragma once
// The stop work of the train step: ending holds, waiting out dwells, the
// work at a stop by halt reason, the load wait, departure, and the speed's
// approach to the target speed.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

void train_arrival_step(TrainStepView& view, std::int32_t train, std::int32_t now);
// Writes the base priority and recomputes the current one; nothing while
// the train is wrecked or held.
void train_priority_set(TrainStepView& view, std::int32_t train, std::uint8_t base);

}  // namespace kelvo::sim
