#include "vesk-sim/scenario/run.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view SCENARIO = "scenario rules and editing operations";

}  // namespace

void run_scenario_events(std::uint8_t, EventRunCtx& ctx, std::uint32_t&) {
  record_missing_step(ctx.state.counters, "run_scenario_events", SCENARIO);
}

}  // namespace kelvo::sim
