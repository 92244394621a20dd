#pragma once
// Scenario rules of the demo map and save beyond the first few: goals of
// every grade stored out of grade order, a second briefing, a newspaper and
// two choices, with conditions compiled to the condition language's tokens.
// None changes the world when it fires: the goals' conditions stay false
// through the demo's first years and the messages carry no effects.

#include "tools/make-game/maps.hpp"

namespace kelvo::mkgame {

void add_rule_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
