#pragma once
// What the main game window reads of the synthetic game: trains allowed in
// the demo save, an electric engine its player's company may buy, station
// prices of distinct sizes, and some of the window's game texts (others left
// out so the built-in English shows).

#include "tools/make-game/maps.hpp"
#include "tools/make-game/text_table_writer.hpp"

#include <cstdint>

namespace kelvo::mkgame {

// The price word of the medium station; the small and large keep theirs.
inline constexpr std::int32_t MEDIUM_STATION_PRICE = 12345;
inline constexpr std::uint32_t MEDIUM_STATION_TYPE = 8;  // medium, facing north
// The electric engine type the demo save's player company may buy early.
inline constexpr std::uint32_t EARLY_ELECTRIC_ENGINE = 7;

void add_main_window_data(formats::Map& map, const MapPlan& plan);
void add_main_window_texts(LngWriter& w);

}  // namespace kelvo::mkgame
