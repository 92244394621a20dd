#include "vesk-sim/tick/company_life.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view CLOCK = "minute clock and calendar steps";
constexpr std::string_view FOUNDING = "company founding";

}  // namespace

CommandResult company_found(SimState& state, World&, const FoundingRequest&) {
  record_missing_step(state.counters, "company_found", FOUNDING);
  return COMMAND_NO_GAME;
}
void confiscate_trains_a(OpContext& ctx, std::uint32_t, std::int32_t, bool) {
  record_missing_step(ctx.view.counters(), "confiscate_trains_a", CLOCK);
}
void confiscate_trains_b(OpContext& ctx, std::uint32_t, std::int32_t) {
  record_missing_step(ctx.view.counters(), "confiscate_trains_b", CLOCK);
}
void confiscate_industries(OpContext& ctx, std::uint32_t, std::int32_t) {
  record_missing_step(ctx.view.counters(), "confiscate_industries", CLOCK);
}
void confiscate_dispatch(OpContext& ctx, std::uint32_t, std::int32_t, std::uint8_t, std::uint8_t) {
  record_missing_step(ctx.view.counters(), "confiscate_dispatch", CLOCK);
}

}  // namespace kelvo::sim
