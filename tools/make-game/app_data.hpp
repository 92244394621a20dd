#pragma once
// What the application core reads of the synthetic maps and saves: the
// demo scenario's briefing and its goal rule, and a player company whose
// cash has a fraction.

#include "tools/make-game/maps.hpp"

namespace kelvo::mkgame {

inline constexpr double PLAYER_CASH = 500000.5;
inline constexpr const char* DEMO_BRIEFING =
    "Join the valley towns by rail.\r\nCarry their coal to the coast.\r\n";

void add_app_details(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
