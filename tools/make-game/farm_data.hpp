#pragma once
// Farms on the saves: one building of each farm kind on free land, its
// field tiles laid with the kind's overlay or field terrain, and the tiles'
// former terrain bits saved in the map's fifteenth pool, chained from the
// building, so that its destruction can give the land back.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

#include <cstdint>

namespace kelvo::mkgame {

// Whether buildings of that kind byte lay fields on their field cells.
bool farm_kind(std::uint8_t kind);

void add_farm_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
