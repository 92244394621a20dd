#pragma once
// What the computer players read of the synthetic game: the scenario
// switches of their turns, the founding switches of the maps (crowding on
// the large map only) and the header's computer level and finance mode.

#include "tools/make-game/maps.hpp"

namespace kelvo::mkgame {

void add_ai_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
