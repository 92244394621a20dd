#pragma once
// Moving objects of the demo save that the map view draws: the train's cars
// standing on its line, and smoke rising above the engine.

#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

// Stands the cars of an unplaced train on a straight east-west line, engine
// first and facing east at (column, row), the others one per tile behind it,
// on ring steps that hold their tiles (lanes and P80 records), bound for the
// route's second stop; with smoke, puffs rise over the engine. False, with
// nothing changed, for a train without cars or extras, or too long to fit.
bool stand_train(formats::Map& map, std::uint64_t train, std::int32_t column, std::int32_t row, bool smoke);

// Stands the cars of the map's last train, engine first and facing east,
// on the middle of the straight line between the last two stations, and
// sets puffs of smoke over the engine. Cars already on the track and maps
// without a train stay as they are.
void stand_demo_train(formats::Map& map);

}  // namespace kelvo::mkgame
