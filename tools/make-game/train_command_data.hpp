#pragma once
// What the train commands read of the saves: every company's count of its
// stations, which picks the stations of a new train's first route.

#include "tools/make-game/maps.hpp"

namespace kelvo::mkgame {

void add_train_command_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
