#pragma once
// Moving objects of the demo save that the map view draws: the train's cars
// standing on its line, and smoke rising above the engine.

#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

// Stands the cars of the map's last train, engine first and facing east,
// on the middle of the straight line between the last two stations, and
// sets puffs of smoke over the engine. Cars already on the track and maps
// without a train stay as they are.
void stand_demo_train(formats::Map& map);

}  // namespace kelvo::mkgame
