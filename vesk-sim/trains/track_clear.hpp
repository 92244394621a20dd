#pragma once
// Removing the trains that stand on a piece of track.
// A stand-in with its final signature: it records a gap under its own name
// and changes nothing, until the step is written here.

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Deletes the trains on the track of the tile and of the track tiles connected to it.
void track_tile_remove_trains(OpContext& ctx, std::int32_t column, std::int32_t row);

}  // namespace kelvo::sim
