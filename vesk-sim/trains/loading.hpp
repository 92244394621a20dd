#pragma once
// Station work: a train standing at its stop's station loads its empty cargo
// cars with the oldest lots the station can reach, stays the loading time,
// and has its consist weights recomputed.

#include <cstdint>
#include <optional>

namespace kelvo::sim {

class TrainStepView;

// Loads the train's empty cargo cars at its current stop, lengthens its
// dwell and recomputes its weights. A waypoint, or a lead car on another
// station's tile, leaves everything as it is.
void station_work(TrainStepView& view, std::int32_t train);
// Called once, just before station work first puts a lot on a car: the
// cars' lots and the train's weights are as they were up to then.
struct BeforeCarLoad {
  void (*call)(void* data) = nullptr;
  void* data = nullptr;
};
// What the cars are when the work ends: the cars a load wait counts
// (counts_for_load_wait) and the cars carrying a lot. None when the work left
// everything as it is.
struct LoadCounts {
  std::int32_t cargo_cars = 0;
  std::int32_t loaded = 0;
};
std::optional<LoadCounts> station_work(TrainStepView& view, std::int32_t train, BeforeCarLoad before_load);

// Puts one lot of the car's cargo on the car; false when none was put: the
// car carries a lot already, its cargo is not one stations load, or the
// station has none (even when its supply count says otherwise).
bool car_load_generic(TrainStepView& view, std::int32_t car, std::int32_t station);

// Takes the oldest lot of the cargo the station reaches (linked piles first,
// then its dropped lots) for the car; 0 when none qualifies.
std::int32_t lot_take_for_car(TrainStepView& view, std::int32_t station, std::int32_t cargo,
                              std::uint16_t car);

}  // namespace kelvo::sim
