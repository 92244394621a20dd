#pragma once
// Track following: a car entering the next step of its train's path ring,
// and the small tests around it. The lead car's look-ahead (lead_car_probe)
// is declared with the other train steps.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// True when the car has entered its next ring step; false when the way is
// shut (no path, or another train holds the tile ahead of the lead car).
bool route_step(TrainStepView& view, std::int32_t car);
// The train's current stop is a station (not a waypoint) whose tile is the car's.
bool car_at_stop(const TrainStepView& view, std::int32_t train, std::int32_t car);
// The car stands on the newest ring step, or the train has no usable path.
bool car_at_path_head(const TrainStepView& view, std::int32_t car, std::int32_t train);
// The lane kind of a double-track tile entered through the side; 0 on single track.
std::uint8_t track_kind_at(const TrainStepView& view, std::int32_t column, std::int32_t row,
                           std::uint8_t entry);
// The car has passed the middle of a stop half-step.
void car_mark_tile(TrainStepView& view, std::int32_t car, std::int32_t train);

}  // namespace kelvo::sim
