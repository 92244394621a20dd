#pragma once
// What the construction rules read of a map beyond its records: the map's
// own industry type, its production level and the human company's track
// allowance.

#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

void add_construction_data(formats::Map& map, bool save);

}  // namespace kelvo::mkgame
