/*
 * Records the step under its own name in the counters; both coordinates go unused.
 */
#include "vesk-sim/trains/track_clear.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

void track_tile_remove_trains(OpContext& ctx, std::int32_t, std::int32_t) {
  record_missing_step(ctx.view.counters(), "track_tile_remove_trains", "trains");
}

}  // namespace kelvo::sim
