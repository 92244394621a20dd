#pragma once
// The range generator shared by the simulation and the terrain builder:
// state = state * 1103515245 + 12345 (wrapping); a draw is bits 16-30 of
// the new state. The state is a plain 32-bit value owned by the caller.

#include <cstdint>

namespace kelvo {
inline namespace core {

// One step; answers the new state.
constexpr std::uint32_t range_rng_step(std::uint32_t& state) {
  state = state * 1103515245u + 12345u;
  return state;
}

// One step; answers its 15-bit draw.
constexpr std::uint32_t range_rng_draw(std::uint32_t& state) {
  return (range_rng_step(state) >> 16) & 0x7FFFu;
}

// A value in lo..hi. hi == lo answers lo without stepping; a span of at most
// 32768 values takes one draw modulo the span, a wider one two steps
// combined into 30 bits. hi below lo is a broken invariant.
std::int32_t range_rng_range(std::uint32_t& state, std::int32_t lo, std::int32_t hi);

}  // namespace core
}  // namespace kelvo
