#include "vesk-sim/build/construction.hpp"

#include "vesk-sim/build/route.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/context.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view CONSTRUCTION = "construction";

}  // namespace

namespace {

// A laid route answers its cost with the no-route code byte left in place;
// the screens read the refused flag alone.
CommandResult execute_lay_track(OpContext& ctx, const LayTrackArgs& a) {
  ctx.acting_company = a.company;
  const TrackResult r = track_lay_route(ctx, {.company = a.company,
                                              .x1 = a.x1,
                                              .y1 = a.y1,
                                              .x2 = a.x2,
                                              .y2 = a.y2,
                                              .start_direction = a.start_dir,
                                              .end_direction = a.end_dir,
                                              .bridge_type = a.bridge_type,
                                              .single = a.single,
                                              .electric = a.electric});
  tiles_mark_pending(ctx);
  return command_result(r.laid == 0, REFUSAL_NO_ROUTE, r.laid == 0 ? 0 : r.cost);
}

}  // namespace

CommandResult player_command_execute(OpContext& ctx, const PlayerCommand& command) {
  if (static_cast<CommandTag>(command.kind()) == CommandTag::LayTrack)
    return execute_lay_track(ctx, lay_track_args(command));
  record_missing_step(ctx.view.counters(), "player_command_execute", CONSTRUCTION);
  return command_result(true, REFUSAL_OTHER, 0);
}
// Loading an older game links every station again.
void station_footprint_place(OpContext& ctx, std::int32_t station) {
  station_link_buildings(ctx, station);
}

}  // namespace kelvo::sim
