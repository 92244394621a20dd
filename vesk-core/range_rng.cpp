#include "vesk-core/range_rng.hpp"

#include "vesk-core/fatal.hpp"

namespace kelvo {
inline namespace core {

std::int32_t range_rng_range(std::uint32_t& state, std::int32_t lo, std::int32_t hi) {
  if (hi == lo) return lo;
  check_invariant(hi > lo, "random range with hi below lo");
  const std::uint32_t gap = static_cast<std::uint32_t>(hi) - static_cast<std::uint32_t>(lo);
  std::uint32_t v;
  if (gap <= 32767u) {
    v = range_rng_draw(state);
  } else {
    const std::uint32_t a = range_rng_step(state);
    v = ((a >> 1) & 0x3FFF8000u) | range_rng_draw(state);
  }
  // A gap of 2^32 - 1 is the whole 32-bit range: every value is already in it.
  const std::uint32_t span = gap + 1u;
  const std::uint32_t r = span == 0 ? v : v % span;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + r);
}

}  // namespace core
}  // namespace kelvo
