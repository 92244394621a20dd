#include "vesk-sim/rng.hpp"

#include "vesk-formats/fatal.hpp"

namespace kelvo::sim {

namespace {
std::uint32_t range_step(std::uint32_t& s) {
  s = s * 1103515245u + 12345u;
  return s;
}
}  // namespace

std::int32_t rng_range(std::uint32_t& state, std::int32_t lo, std::int32_t hi) {
  if (hi == lo) return lo;
  formats::check_invariant(hi > lo, "rng_range with hi below lo");
  const std::uint32_t span = static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo) + 1u;
  std::uint32_t v;
  if (static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo) <= 32767u) {
    v = (range_step(state) >> 16) & 0x7FFFu;
  } else {
    const std::uint32_t a = range_step(state);
    const std::uint32_t s = range_step(state);
    v = ((a >> 1) & 0x3FFF8000u) | ((s >> 16) & 0x7FFFu);
  }
  // span 0 means the whole 32-bit range: every value is already in it.
  const std::uint32_t r = span == 0 ? v : v % span;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + r);
}

std::uint32_t game_rng_draw(std::uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 16) & 0x7FFFu;
}

std::uint32_t game_rng_upto(std::uint32_t& state, std::uint16_t n) {
  const std::uint32_t m = std::uint32_t{n} + 1u;
  if (n < 32768) return game_rng_draw(state) % m;
  const std::uint32_t first = game_rng_draw(state);
  const std::uint32_t second = game_rng_draw(state);
  return (first * 32768u + second) % m;
}

}  // namespace kelvo::sim
