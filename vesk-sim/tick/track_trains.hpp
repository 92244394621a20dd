#pragma once
// Taking the trains off a tile's track: the occupancy list of the tile's
// track piece is emptied by deleting the train of its first record until no
// train is left on it. A flood does it for the tile and the pieces it
// connects to; confiscated track loses its trains before it goes.

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Deletes the trains holding the track piece of the tile, first record
// first. A first record that is missing or names no train is unlinked and
// freed; a deletion that leaves the first record in place ends the walk, so
// a list the deletions do not shorten cannot hold it up.
void track_tile_trains_delete(OpContext& ctx, std::int32_t column, std::int32_t row);
// Deletes the trains on the track of the tile and of the tiles its piece
// connects to; a piece without connections, or no piece, removes nothing.
void track_tile_remove_trains(OpContext& ctx, std::int32_t column, std::int32_t row);

}  // namespace kelvo::sim
