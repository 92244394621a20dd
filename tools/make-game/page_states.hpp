#pragma once
// States the information pages show that the saves' running worlds would
// not reach by themselves: a train stopped by its owner and one broken
// down, a company out of play, and an industry the human company bought
// (the large save); a human train whose route holds a waypoint and every
// wait rule (the demo save).

#include "tools/make-game/maps.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/map.hpp"

#include <cstdint>
#include <string_view>

namespace kelvo::mkgame {

inline constexpr std::int32_t BOUGHT_INDUSTRY_PRICE = 185000;
inline constexpr std::uint8_t BREAKDOWN_DAYS = 6;
inline constexpr std::string_view DEFUNCT_COMPANY_NAME = "Greyhaven Valley Railway";

// The demo line's second human train, allocated before the line's shuttle
// so the shuttle stays the last train: its stops wait for half a load at
// the line's first station, pass a waypoint on other track (its wait bits
// 0xC0 mean no wait) and wait for a full load at the other end; it heads for
// the waypoint. It may not be placed, so the shuttle runs the line alone.
// Answers the train's id.
std::uint32_t add_route_train(formats::Map& map, const Line& line, std::int32_t company);

void add_page_states(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
