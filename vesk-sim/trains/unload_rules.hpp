#pragma once
// Which cargo cars of a train standing at a stop are unloaded, dropped for
// transfer or kept loaded, and the numbering of a train's cargo cars. The
// rules only read the route, the cars, their lots and the stations.

#include "vesk-formats/exe.hpp"
#include "vesk-formats/map.hpp"

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// The unload modes of a stop's flag bits 4 and 5.
inline constexpr std::uint8_t UNLOAD_NORMAL = 0;
inline constexpr std::uint8_t UNLOAD_TRANSFER = 1;
inline constexpr std::uint8_t UNLOAD_ALL = 2;
inline constexpr std::uint8_t UNLOAD_KEEP_SLOTS = 3;
// The cargo byte of a car type that carries nothing.
inline constexpr std::uint8_t NO_CARGO_CAR = 127;
// The two car kinds that run as cargo cars but carry no station cargo.
inline constexpr std::uint8_t SPECIAL_CARGO_A = 44;
inline constexpr std::uint8_t SPECIAL_CARGO_B = 45;
// A car of this cargo byte counts towards a load wait's cars.
constexpr bool counts_for_load_wait(std::uint8_t cargo) {
  return cargo != SPECIAL_CARGO_A && cargo != SPECIAL_CARGO_B && cargo != NO_CARGO_CAR;
}

// The train's current stop and the station a stop names.
std::int32_t current_stop(const TrainStepView& view, std::int32_t train);
std::uint16_t stop_station(const TrainStepView& view, std::int32_t train, std::int32_t s);

// The cargo a car type carries (NO_CARGO_CAR for none); a missing car reads as type 0.
std::uint8_t car_cargo_type(const formats::Map& map, const formats::DataImage& image, std::int32_t car);
// The number of cars of the train's chain that carry cargo; 0 for a missing train.
std::int32_t train_cargo_car_count(const formats::Map& map, const formats::DataImage& image,
                                   std::int32_t train);
// The same over the view's map and data image.
std::int32_t train_cargo_car_count(const TrainStepView& view, std::int32_t train);
// Cargo car i of the train in chain order; 0 past the last one.
std::uint32_t train_cargo_car(const formats::Map& map, const formats::DataImage& image, std::int32_t train,
                              std::int32_t i);

bool car_unloads_here(const TrainStepView& view, std::int32_t train, std::int32_t i);
bool car_transfers_here(const TrainStepView& view, std::int32_t train, std::int32_t i);
// How many of the stop's first q cargo slots hold the cargo.
std::int32_t stop_cargo_quota(const TrainStepView& view, std::int32_t train, std::int32_t stop,
                              std::uint8_t cargo, std::uint8_t q);

}  // namespace kelvo::sim
