#pragma once
// The simulation's two random generators. Both are plain 32-bit states kept
// in the World, so a copied world draws the same numbers.

#include <cstdint>

namespace kelvo::sim {

// The range generator: state × 1103515245 + 12345. hi == lo returns lo
// without stepping; hi < lo is a broken invariant.
std::int32_t rng_range(std::uint32_t& state, std::int32_t lo, std::int32_t hi);

// The game's own generator: state × 214013 + 2531011; a draw is 15 bits.
// Inline: every smoke object makes four to seven draws.
inline std::uint32_t game_rng_draw(std::uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFFu;
}
// A draw in 0..n: one draw for n below 32768, else two combined.
std::uint32_t game_rng_upto(std::uint32_t& state, std::uint16_t n);

}  // namespace kelvo::sim
