/*
 * Advances the game's generator by one draw and counts that draw in the global state block; the
 * overload that takes a World only passes its game_random on.
 */
#include "vesk-sim/economy/sim_rng.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim {

std::int32_t sim_rng_step(core::MutBytes global, World& world) {
  return sim_rng_step(global, world.game_random);
}

std::int32_t sim_rng_step(core::MutBytes global, std::uint32_t& game_random) {
  namespace g = formats::global_field;
  // Checked before the draw, so a short block fails with the generator not yet advanced.
  core::check_invariant(global.size() >= g::HEADLINE_COUNTER.end(),
                        "global state block holds the headline counter");
  game_rng_draw(game_random);
  put(global, g::HEADLINE_FLAG, 1);
  const std::int32_t n = core::wrap_add(get(global, g::HEADLINE_COUNTER), 1);
  put(global, g::HEADLINE_COUNTER, n);
  return n;
}

}  // namespace kelvo::sim
