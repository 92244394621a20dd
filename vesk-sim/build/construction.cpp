#include "vesk-sim/build/construction.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view CONSTRUCTION = "construction";

}  // namespace

CommandResult player_command_execute(OpContext& ctx, const PlayerCommand&) {
  record_missing_step(ctx.view.counters(), "player_command_execute", CONSTRUCTION);
  return command_result(true, REFUSAL_OTHER, 0);
}
std::uint8_t building_placement_check(OpContext& ctx, std::int32_t, std::int32_t, std::uint32_t, std::int32_t,
                                      bool, std::int32_t, bool, bool) {
  record_missing_step(ctx.view.counters(), "building_placement_check", CONSTRUCTION);
  return 2;
}
void station_link_pass(OpContext& ctx, std::int32_t, std::uint8_t, std::uint8_t, std::int32_t, std::int32_t) {
  record_missing_step(ctx.view.counters(), "station_link_pass", CONSTRUCTION);
}
void station_footprint_place(OpContext& ctx, std::int32_t) {
  record_missing_step(ctx.view.counters(), "station_footprint_place", CONSTRUCTION);
}

}  // namespace kelvo::sim
