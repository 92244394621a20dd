/*
 * Notes the call by name in the counters; the train arguments are not read.
 */
#include "vesk-sim/trains/train_pending.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

void train_stop_cargo(OpContext& ctx, std::int32_t, std::int32_t, std::uint8_t) {
  record_missing_step(ctx.view.counters(), "train_stop_cargo", "trains");
}

}  // namespace kelvo::sim
