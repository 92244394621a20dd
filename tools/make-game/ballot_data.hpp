#pragma once
// What the finance commands and ballots read in a save: the local player's
// company in the header, companies with many bonds, and an old company in
// trouble enough to declare bankruptcy.

#include "tools/make-game/maps.hpp"

namespace kelvo::mkgame {

void add_finance_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
