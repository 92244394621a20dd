#pragma once
// Route upkeep: sending a train to another stop of its route, cutting its
// path ring back to where it stands, and its traction flag.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// The engine class that runs only on electrified track.
inline constexpr std::uint8_t ELECTRIC_ENGINE_CLASS = 2;
// The engine class of a car's type (car type 0 for a missing car).
std::uint8_t car_engine_class(const TrainStepView& view, std::int32_t car);

// Sends the train to stop `stop` (0 past the route's end); a negative stop
// or the current one changes nothing. With free_route the ring is cut back.
void train_goto_stop(TrainStepView& view, std::int32_t train, std::int32_t stop, bool free_route);
// Cuts the path ring back to the lead car's step and refreshes the traction flag.
void train_route_free(TrainStepView& view, std::int32_t train);
// Sets the traction flag when an electric engine stands on track without power.
void traction_flag_update(TrainStepView& view, std::int32_t train);

}  // namespace kelvo::sim
