#pragma once
// Track, stations, trains and cars written straight into a map's pools: the
// straight line with its train that the demo save carries, and the small
// worlds the simulation tests build from a few parameters.

#include "vesk-formats/map.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::mkgame {

// The car types of the synthetic car-type table.
std::uint8_t engine_car_type(std::uint32_t engine);
std::uint8_t tender_car_type(std::uint32_t engine);  // the engine car's type for an engine without one
std::uint8_t cargo_car_type(std::uint32_t cargo);

// A record of the given bytes (zeros up to the pool's record size); answers its id.
std::uint32_t add_record(formats::Map& map, formats::PoolKind kind, core::ByteVec bytes = {});
// A structure record of the given kind and value at the head of a tile's
// chain (a building mark also flags the tile); answers its id.
std::uint32_t push_mark(formats::Map& map, std::int32_t column, std::int32_t row, std::uint8_t kind,
                        std::int32_t value);
// A single-track piece reaching the given sides, owned by a company.
std::uint32_t add_track(formats::Map& map, std::int32_t column, std::int32_t row, std::uint8_t sides,
                        std::uint8_t company);
// A station on a tile, with its structure record in the tile's chain.
std::uint32_t add_station(formats::Map& map, std::int32_t column, std::int32_t row, std::int32_t company,
                          std::uint32_t services);

struct TrainPlan {
  std::int32_t owner = 1;
  std::uint32_t engine = 1;
  std::vector<std::uint16_t> stations;   // the route, at most 128 stops
  std::vector<std::uint8_t> cargo_cars;  // the cargo of each cargo car behind the engine
  std::int32_t clock = 0;                // the minute of creation
  std::uint16_t year = 0;
};
// An unplaced train with its start values, its route (each stop's slots
// naming the cargo cars' cargos), an empty path ring and its car chain:
// engine car, tender when the engine has one, then the cargo cars.
std::uint32_t add_train(formats::Map& map, const TrainPlan& plan);

struct LinePlan {
  std::int32_t row = 0;
  std::int32_t first_column = 0;
  std::int32_t last_column = 0;
  std::uint8_t company = 1;
};
struct Line {
  std::uint32_t station_a = 0;
  std::uint32_t station_b = 0;
  std::vector<std::uint32_t> tracks;
};
// Single east-west track along a row with the corners under it levelled to
// the first corner's height, stations at both ends; widens the global
// track box to cover it.
Line lay_straight_line(formats::Map& map, const LinePlan& plan);

// The demo line's train on a laid line: an unplaced train of an engine offered
// this year with a tender and two cars of a long-lived cargo, shuttling
// between the line's stations whose stops ask for exactly those cars, with
// the weight of its empty cars. Answers the train's id.
std::uint32_t add_shuttle_train(formats::Map& map, const Line& line, std::int32_t company);
// The weight of a train's cars, empty: the engine, its tender and the cargo cars.
std::int32_t empty_train_weight(std::uint32_t engine, std::int32_t cargo_cars);

}  // namespace kelvo::mkgame
