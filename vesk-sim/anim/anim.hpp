#pragma once
// Animated objects: the smoke and steam that cars give off, kept as records of
// the Anim pool hooked into their tile's structure chain. Every spawn draws
// from the game's generator, so the draws stay in step whether or not an
// object is ever shown.
// Owns: the animated objects (smoke and steam) in the Anim pool.
// Calls: trains/ (the car's position on its tile path), build/ (tile marks).

#include "vesk-sim/view.hpp"

namespace kelvo::sim {

// The car's objects that fell due up to the view's clock.
void anim_train_effects(TrainStepView& view, std::int32_t car);
// The same for each car from `lead` towards the tail, as walk_cars visits them.
void anim_cars_effects(TrainStepView& view, std::int32_t lead);
// One object of the car born at `time`; stepped at once.
void anim_spawn(TrainStepView& view, std::int32_t car, std::int32_t time);
// Moves the object to the view's clock, or removes it once its lifetime is over.
void anim_object_step(TrainStepView& view, std::int32_t id);
void anim_remove(TrainStepView& view, std::int32_t id);
// Raises the last emit time in the car's record to clock - 3000 (unsigned
// comparison). The car's effects call it on the record they hold.
void car_emit_time_floor(MutBytes car_record, GameClock clock);

}  // namespace kelvo::sim
