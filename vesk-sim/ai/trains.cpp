#include "vesk-sim/ai/trains.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

void ai_manage_trains(OpContext& ctx) {
  record_missing_step(ctx.view.counters(), "ai_manage_trains", "computer companies: train management");
}

}  // namespace kelvo::sim
