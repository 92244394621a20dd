#pragma once
// The demo train's business for a long run: a pile at its producer that
// lasts, every cargo in the game, a consumer type that demands the train's
// cargo, plain fuel prices and stops that load without waiting.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/map.hpp"

#include <cstdint>

namespace kelvo::mkgame {

inline constexpr std::uint16_t SHUTTLE_PILE_LOTS = 20;  // fresh lots added to the demo producer's pile
inline constexpr std::uint16_t LINE_PILE_LOTS = 8;      // on each running line of the large save
inline constexpr float CONSUMER_INPUT_WEIGHT = 2.0f;    // the demo consumer type's demand for its input

// The building type whose kind byte is the industry type.
std::uint8_t industry_building(std::uint8_t industry_type);

// The consumer type's input weight in both industry sets of the data image.
void write_shuttle_image(core::ByteVec& image);
void add_shuttle_data(formats::Map& map);
// The running lines of the large save: a producer with a pile at each
// line's first station, a consumer of its cargo at the second.
void add_running_line_cargo(formats::Map& map);

}  // namespace kelvo::mkgame
