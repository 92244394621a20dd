#pragma once
// Taking a station out of the game when its building goes: links, marks,
// book value, main stations, the trains' stops and the networks.

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Marks the station removed (its record stays) and undoes what hung on it.
// The station must exist; a station already removed is left alone.
void station_remove(OpContext& ctx, std::int32_t station);
// Removes from every tile the first mark of the kind with the value.
void tile_marks_remove_all(OpContext& ctx, std::uint8_t kind, std::int32_t value);

}  // namespace kelvo::sim
