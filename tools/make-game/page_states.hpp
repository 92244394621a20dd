#pragma once
// States the information pages show that the large save's running world
// would not reach by itself: a train stopped by its owner and one broken
// down, a company out of play, and an industry the human company bought.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

#include <cstdint>
#include <string_view>

namespace kelvo::mkgame {

inline constexpr std::int32_t BOUGHT_INDUSTRY_PRICE = 185000;
inline constexpr std::uint8_t BREAKDOWN_DAYS = 6;
inline constexpr std::string_view DEFUNCT_COMPANY_NAME = "Greyhaven Valley Railway";

void add_page_states(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
