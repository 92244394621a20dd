#pragma once
// What a save's first week of production needs: slot clocks that fall due in
// it, input stocks, lot budgets and territories on the industries, companies
// whose delivery revenue is not scaled to nothing, and the revenue settings.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

void add_production_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
