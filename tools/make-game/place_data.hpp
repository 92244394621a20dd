#pragma once
// The places the towns' tile counts are taken for: every town (kind 0)
// centred on land, and on the large map one town of the largest size, so
// that the towns cover every catchment radius.

#include "tools/make-game/maps.hpp"

namespace kelvo::mkgame {

void add_place_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
