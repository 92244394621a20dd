#pragma once
// What train incidents read: the goodwill each incident costs (data image),
// the thief gangs and theft level of the saves, and the companies' goodwill
// with its divisor base, their train counts.

#include "tools/make-game/maps.hpp"
#include "vesk-core/bytes.hpp"
#include "vesk-formats/map.hpp"

namespace kelvo::mkgame {

inline constexpr double CRASH_GOODWILL_LOSS = 1000.0;
inline constexpr double INCIDENT_GOODWILL_LOSS = 250.0;  // a breakdown or a robbery

void write_incident_image(core::ByteVec& image);
void add_incident_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
