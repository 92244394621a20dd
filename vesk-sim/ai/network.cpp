#include "vesk-sim/ai/network.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view NETWORK = "computer companies: network planning";

}  // namespace

bool ai_plan_first_line(OpContext& ctx, std::uint8_t) {
  record_missing_step(ctx.view.counters(), "ai_plan_first_line", NETWORK);
  return false;
}

bool ai_extend_network(OpContext& ctx) {
  record_missing_step(ctx.view.counters(), "ai_extend_network", NETWORK);
  return false;
}

}  // namespace kelvo::sim
