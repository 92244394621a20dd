/*
 * Draws bounded numbers from generator states the caller owns, and rejects a GameRngRun count that
 * its jump tables cannot serve.
 */
#include "vesk-sim/rng.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"

namespace kelvo::sim {

std::int32_t rng_range(std::uint32_t& state, std::int32_t lo, std::int32_t hi) {
  core::check_invariant(hi >= lo, "rng_range with hi below lo");
  return core::range_rng_range(state, lo, hi);
}

std::uint32_t game_rng_upto(std::uint32_t& state, std::uint16_t n) {
  const std::uint32_t first = game_rng_draw(state);
  return game_rng_upto_of(first, n < 32768 ? 0 : game_rng_draw(state), n);
}

GameRngRun::GameRngRun(std::size_t count) : count_(count) {
  // A count of 0 would make skip index its tables at -1.
  core::check_invariant(count >= 1 && count <= MAX, "game generator run of 1 to 8 draws");
}

}  // namespace kelvo::sim
