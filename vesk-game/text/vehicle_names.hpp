#pragma once
// The vehicle sprite names of the game's data tables: the sheet stem of
// every vehicle type, which a moving car's sprite number indexes.

#include "vesk-formats/exe.hpp"

#include <string>
#include <vector>

namespace kelvo::game {

// 175 texts, each the 5 name bytes of a vehicle-type row decoded as UTF-8
// with invalid bytes replaced, so a damaged name no longer has 5 bytes.
std::vector<std::string> vehicle_sprite_names(const formats::DataImage& image);

}  // namespace kelvo::game
