#pragma once
// Towns with their building chains: each house of a save heads, or follows
// in, the chain of the nearest town.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

void add_town_building_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
