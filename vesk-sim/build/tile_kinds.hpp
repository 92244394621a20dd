#pragma once
// The tile kinds' re-marking over a rectangle.
// A stand-in with its final signature: it records a gap under its own name
// and changes nothing, until the step is written here.

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Re-marks the tile kinds of the rectangle (inclusive).
void tile_kind_mark_rect(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

}  // namespace kelvo::sim
