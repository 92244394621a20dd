#pragma once
// What the computer players read of the synthetic game: the scenario
// switches of their turns, the founding switches of the maps (crowding on
// the large map only), the header's computer level and finance mode, the
// computer companies that the maps carry, towns that they can join and
// ground near every town's centre kept free for their stations.

#include "tools/make-game/maps.hpp"

#include <utility>
#include <vector>

namespace kelvo::mkgame {

// The new-game demo map's further towns, away from the ground kept for
// stations (`keep_clear`) and from each other, for the computer companies' first lines; on both demo maps a
// small works beside every town's centre.
void add_demo_towns(formats::Map& map, const MapPlan& plan,
                    const std::vector<std::pair<int, int>>& keep_clear);
void add_ai_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
