#pragma once
// Track occupancy: the run of ring steps a train on the map holds, recorded
// on each step tile's Track record as a lane (which train, entering and
// leaving through which sides) and as a P80 record in the tile's list; and
// taking cars out of a train and off the map.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// Moves the held span's ends to the ring steps `newest` and `oldest` (-1
// leaves that end alone); both -1 release the whole span.
void train_occupancy_set(TrainStepView& view, std::int32_t train, std::int32_t newest, std::int32_t oldest);
// The span from the step under the front of the first car to the step under
// the rear of the last car that holds track.
void train_occupancy_refresh(TrainStepView& view, std::int32_t train);
void step_occupy(TrainStepView& view, std::int32_t train, std::int32_t step);
void step_release(TrainStepView& view, std::int32_t train, std::int32_t step);
// Unlinks the car from its train, takes it off its tile, drops or returns
// its lot and removes its record (its bytes are remembered under its id).
void train_release_car(TrainStepView& view, std::int32_t train, std::int32_t car);
// Takes a placed car's tile marker away without releasing the car.
void car_take_off_map(TrainStepView& view, std::int32_t car);

}  // namespace kelvo::sim
