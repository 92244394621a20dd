#include "vesk-sim/rng.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"

namespace kelvo::sim {

std::int32_t rng_range(std::uint32_t& state, std::int32_t lo, std::int32_t hi) {
  core::check_invariant(hi >= lo, "rng_range with hi below lo");
  return core::range_rng_range(state, lo, hi);
}

std::uint32_t game_rng_upto(std::uint32_t& state, std::uint16_t n) {
  const std::uint32_t m = std::uint32_t{n} + 1u;
  if (n < 32768) return game_rng_draw(state) % m;
  const std::uint32_t first = game_rng_draw(state);
  const std::uint32_t second = game_rng_draw(state);
  return (first * 32768u + second) % m;
}

}  // namespace kelvo::sim
