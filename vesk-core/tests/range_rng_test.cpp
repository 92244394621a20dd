#include "vesk-core/range_rng.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo::core {
namespace {

std::uint32_t next(std::uint32_t s) {
  return s * 1103515245u + 12345u;
}

TEST(RangeRng, OneDrawForNarrowSpansTwoStepsForWideOnes) {
  std::uint32_t s = 1;
  EXPECT_EQ(range_rng_range(s, 5, 5), 5);
  EXPECT_EQ(s, 1u);  // an empty choice does not step

  const std::uint32_t s1 = next(1);
  EXPECT_EQ(range_rng_range(s, -3, 32764), -3 + static_cast<std::int32_t>((s1 >> 16) & 0x7FFF));
  EXPECT_EQ(s, s1);

  // One value wider than a draw: two steps, the first giving bits 15-29.
  std::uint32_t w = 7;
  const std::uint32_t a = next(7), b = next(a);
  const std::uint32_t v = ((a >> 1) & 0x3FFF8000u) | ((b >> 16) & 0x7FFF);
  EXPECT_EQ(range_rng_range(w, 10, 10 + 32768), 10 + static_cast<std::int32_t>(v % 32769));
  EXPECT_EQ(w, b);

  // The whole 32-bit range takes the combined value unreduced.
  std::uint32_t all = 7;
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(range_rng_range(all, lo, std::numeric_limits<std::int32_t>::max()),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) + v));
}

TEST(RangeRngDeathTest, BadRangesStop) {
  std::uint32_t s = 1;
  EXPECT_DEATH(range_rng_range(s, 3, 2), "random range with hi below lo");
}

}  // namespace
}  // namespace kelvo::core
