/*
 * Records a missing construction step in the context's counters and leaves the rectangle
 * untouched.
 */
#include "vesk-sim/build/tile_kinds.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

void tile_kind_mark_rect(OpContext& ctx, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  record_missing_step(ctx.view.counters(), "tile_kind_mark_rect", "construction");
}

}  // namespace kelvo::sim
