#pragma once
// What bulldozing, station removal, the rights purchase and the building
// trade find on the demo save: a station of the human company and one of the
// computer company, each laid out as building creation leaves it (building,
// station track, tile marks and supply links), owned and unowned buildings
// beside them, a span run and a bridge pair on the human company's own
// track, filler trains that name the human station twice and keep one stop,
// tied territories with default statuses, and the companies' goodwill.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

#include <cstdint>

namespace kelvo::mkgame {

// The station building type both stations use (facing east-west, small).
inline constexpr std::uint8_t ESTATE_STATION_TYPE = 0;
// One-tile buildings that make no cargo, so that they leave the Lot pool and
// the demo line's loading alone: a town building that only takes cargo, and
// an industry of a type without a recipe.
inline constexpr std::uint8_t ESTATE_HOUSE_TYPE = 93;
inline constexpr std::uint8_t ESTATE_INDUSTRY_TYPE = 69;
// What the company paid for its station building and industry.
inline constexpr std::int32_t ESTATE_STATION_PRICE = 30000;
inline constexpr std::int32_t ESTATE_INDUSTRY_PRICE = 120000;
// The human company's line: span tiles and bridge tiles by their index along it.
inline constexpr std::int32_t ESTATE_LINE_TILES = 9;
inline constexpr std::int32_t ESTATE_SPAN_FIRST = 1, ESTATE_SPAN_LAST = 3;
inline constexpr std::int32_t ESTATE_BRIDGE_FIRST = 5, ESTATE_BRIDGE_LAST = 6;
inline constexpr std::uint16_t ESTATE_PIECE_SHARE = 250;  // eighths of a piece's value
inline constexpr std::int32_t ESTATE_GOODWILL = 5000;

void add_estate_data(formats::Map& map, const MapPlan& plan);
// A supply link of building b in station s's chain and in b's own chain.
void supply_link(formats::Map& map, std::uint32_t s, std::uint32_t b, std::uint16_t distance);

}  // namespace kelvo::mkgame
