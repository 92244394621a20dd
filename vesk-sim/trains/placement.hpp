#pragma once
// Creating cars and placing them on the track: a train's front car at an
// explicit tile and ring step or at its current stop, and every other car
// directly behind the car in front of it along the path ring.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// A packed position: bit 0 set when given, the tile column in bits 16-31,
// the row in bits 32-47 and the ring index (signed) in bits 48-63; 0 = none.
std::uint64_t packed_position(std::uint16_t column, std::uint16_t row, std::int16_t ring_index);

// Creates a car of the type at the tail of the train's chain and places it
// when it can: behind a car, or as the front car at an explicit position.
void train_attach_car(TrainStepView& view, std::int32_t train, std::uint8_t car_type, std::uint64_t position);
// Places the train's front car and gives the train its first hold. A target
// tile off the map or without track leaves the train off the track.
void train_place_head(TrainStepView& view, std::int32_t train, std::uint64_t position);
// Places a car behind its front neighbour; nothing when the path is too
// short, a tile is held by another train, or it would stand before the
// middle of a stop half-step.
void car_place_behind(TrainStepView& view, std::int32_t car);

}  // namespace kelvo::sim
