/*
 * Wraps simulation operations in a short-lived OpRun, which lays a train-step view over the state
 * and a context over the view. The operation works through the context; finish(), called directly
 * or by the destructor, returns the carried value to the view and then writes the view into the
 * state. Player commands take out their queued triggers before that point and fire them
 * afterwards. The other wrappers let queued work go with the context.
 */
#include "vesk-sim/context.hpp"

#include "vesk-sim/build/construction.hpp"
#include "vesk-sim/build/rights.hpp"
#include "vesk-sim/tick/company_life.hpp"
#include "vesk-sim/tick/confiscate.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim {

// Members initialise in declaration order and rules comes before view, so its initialiser reads
// the parameter v and not the member.
OpContext::OpContext(TrainStepView& v)
    : rules(load_rule_constants(v.state().tables.image)),
      view(v),
      carried_f32(v.carry.carried_f32),
      electrification_price(core::get_i32(v.image(), CONTEXT_IMAGE_VALUE)) {}

// Queued outcomes and triggers are discarded here, so a caller who wants them must take them with
// ai_context_finish first.
void OpContext::drop() {
  view.carry.carried_f32 = carried_f32;
  rules.footprints = {};
  outcomes = {};
  route_pairs.reset();
  triggers = {};
  persons = {};
  work.reset();
  area.reset();
  shared.reset();
  words = {};
  elevation_changes.reset();
  blocked = {};
  keep_grid.reset();
}

OpRun::OpRun(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random)
    : view_(state, random, game_random, clock), ctx_(view_) {}

// Setting finished_ first makes a later call, including the destructor's, return at once. drop()
// has to come before write_back() because it puts carried_f32 into the carry that the view hands
// back.
void OpRun::finish() {
  if (finished_) return;
  finished_ = true;
  ctx_.drop();
  view_.write_back();
}

// Call this before OpRun::finish(), since the flag travels in the view's carry and drop() empties
// both lists. Triggers land behind the outcomes already queued, in the order they were raised.
std::vector<OutcomeEntry> ai_context_finish(OpContext& ctx) {
  if (ctx.deferred_rebuild == 1) ctx.view.carry.flag = 1;
  for (std::uint8_t kind : ctx.triggers) ctx.outcomes.push_back(OutcomeEntry::trigger(kind));
  ctx.triggers.clear();
  return std::exchange(ctx.outcomes, {});
}

CommandResult run_player_command(SimState& state, World& world, const PlayerCommand& command) {
  std::vector<std::uint8_t> kinds;
  CommandResult result;
  {
    OpRun run(state, world.clock, world.random, world.game_random);
    const std::uint8_t code = world.hooks.validate(run.ctx(), command);
    result =
        code == VALIDATION_ALLOWED ? world.hooks.execute(run.ctx(), command) : command_result(1, code, 0);
    // Entries with tag 0 are passed over; an entry that begins with bytes 1 and 7 adds kind 7.
    for (const OutcomeEntry& e : ai_context_finish(run.ctx())) {
      if (e.bytes[0] & 1) kinds.push_back(e.bytes[1]);
    }
    run.finish();
  }
  // fire_trigger takes the state itself, so it waits until the run has put back the events and
  // carry values its view held.
  for (std::uint8_t kind : kinds) world.hooks.fire_trigger(state, world, kind);
  return result;
}

// Even a mere check ends with a write-back: the destructor of run does it after the code has been
// computed.
std::uint8_t check_player_command(SimState& state, World& world, const PlayerCommand& command) {
  OpRun run(state, world.clock, world.random, world.game_random);
  return world.hooks.validate(run.ctx(), command);
}

TrackEndObstacle with_view_track_obstacle(SimState& state, GameClock clock, std::uint32_t& random,
                                          std::uint32_t& game_random, std::int32_t company, std::int32_t x1,
                                          std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  OpRun run(state, clock, random, game_random);
  return track_end_obstacle(run.ctx(), company, x1, y1, x2, y2);
}

bool with_view_placement_check(SimState& state, GameClock clock, std::uint32_t& random,
                               std::uint32_t& game_random, std::int32_t x, std::int32_t y, std::int32_t type,
                               const SimHooks& hooks) {
  OpRun run(state, clock, random, game_random);
  // Only the answer 2 gives false; 0 or 1, for example, gives true.
  return hooks.placement_check(run.ctx(), x, y, static_cast<std::uint32_t>(type), 0) != 2;
}

void effect_confiscate_1_2(SimState& state, GameClock clock, std::uint32_t& random,
                           std::uint32_t& game_random, std::uint32_t a, std::int32_t b) {
  OpRun run(state, clock, random, game_random);
  confiscate_track(run.ctx(), a, b, true);
  confiscate_trains(run.ctx(), a, b);
}

void effect_confiscate_any(SimState& state, GameClock clock, std::uint32_t& random,
                           std::uint32_t& game_random, std::uint32_t a, std::int32_t b, std::uint8_t c,
                           std::uint8_t d) {
  OpRun run(state, clock, random, game_random);
  confiscate_dispatch(run.ctx(), a, b, c, d != 0);
}

void effect_confiscate_4(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random,
                         std::uint32_t a, std::int32_t b) {
  OpRun run(state, clock, random, game_random);
  confiscate_industries(run.ctx(), a, b);
}

void effect_train_delete(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random,
                         std::int32_t train) {
  // The missing train is found before the context is built, but the view's
  // moves in and out happen all the same.
  const bool exists = train > 0 && state.map.pool(PoolKind::Train).get(static_cast<std::uint64_t>(train));
  // The sign is tested before the lookup, so a negative number never becomes a huge unsigned id.
  if (!exists) {
    TrainStepView view(state, random, game_random, clock);
    view.write_back();
    return;
  }
  OpRun run(state, clock, random, game_random);
  train_delete(run.ctx(), train);
}

void effect_station_op(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random,
                       std::int32_t a, std::uint8_t b, std::uint8_t c, std::int32_t d) {
  OpRun run(state, clock, random, game_random);
  territory_rights_set(run.ctx(), a, b, c, d, false);
}

}  // namespace kelvo::sim
