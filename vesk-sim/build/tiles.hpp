#pragma once
// Re-marking after construction: whether track blocks a tile, the
// track-blocked mark of the tiles an operation changed, and the display
// attributes each Track record keeps of its own piece (straightness,
// orientation, bridge ends, piece code on raised tiles).

#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// The river sides of a river tile: 0x01 north, 0x04 east, 0x10 south, 0x40
// west; 0 for a tile without river. A neighbour off the map carries no
// river. `inner` says the caller knows every neighbour lies on the map; the
// reads stay checked either way.
std::uint8_t river_connection_mask(const formats::Map& map, bool inner, std::int32_t x, std::int32_t y);

// 1 when track blocks the tile, else 0 (also off the map). Changes nothing.
std::uint8_t tile_track_blocked(const OpContext& ctx, std::int32_t x, std::int32_t y);
// Stores tile_track_blocked of every tile of the rectangle as the context's
// snapshot, replacing an earlier one.
void blocked_tiles_snapshot(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                            std::int32_t y1);
// Re-marks the rectangle (inclusive), clamped to the map.
void tiles_mark_area(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// Stores tile_track_blocked of every tile of the rectangle (inclusive,
// clamped to the map) as its track-blocked mark; river tiles and tiles with
// the keep bit hold a mark they have.
void tile_kind_mark_rect(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// Re-marks the pending rectangle and clears its flag; nothing when it is clear.
void tiles_mark_pending(OpContext& ctx);

}  // namespace kelvo::sim
