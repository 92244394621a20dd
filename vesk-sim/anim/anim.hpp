#pragma once
// Animated objects: smoke, sparks and the other short-lived objects on the map.

#include "vesk-sim/view.hpp"

namespace kelvo::sim {

void anim_object_step(TrainStepView& view, std::int32_t id);

}  // namespace kelvo::sim
