#pragma once
// The demo train's first delivery: a producer beside its first station
// whose lots ride its cargo cars and wait in the pile, and a consumer of
// that cargo beside its second station, each linked to its station.

#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

// The industry types of the demo line: the producer's slot 0 makes the
// train's cargo, the consumer takes it as input.
inline constexpr std::uint8_t DEMO_PRODUCER_TYPE = 3;
inline constexpr std::uint8_t DEMO_CONSUMER_TYPE = 22;
inline constexpr std::uint16_t DEMO_PILE_LOTS = 3;  // lots in the pile besides those on the cars

// An industry of the type beside the station (dy rows off it), linked to it alone.
std::uint32_t add_linked_industry(formats::Map& map, std::uint8_t type, std::uint32_t station, int dy);
// A lot of the producers' cargo at the head of the producer's pile.
std::uint32_t add_pile_lot(formats::Map& map, std::uint32_t producer, std::int32_t created);
void add_delivery_data(formats::Map& map);

}  // namespace kelvo::mkgame
