/*
 * Fixes the results of the arithmetic helpers at the edges where plain C++ would be undefined or
 * differ: wrapping integer operations, saturating conversion from double, a remainder that is not
 * negative, and rounding to float.
 */
#include "vesk-core/exact.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo::core {
namespace {

constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();
constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();

TEST(Exact, WrappingOperations) {
  EXPECT_EQ(wrap_add(i32_max, 1), i32_min);
  EXPECT_EQ(wrap_sub(i32_min, 1), i32_max);
  EXPECT_EQ(wrap_mul<std::uint32_t>(7u, 1103515246u), 7u * 1103515246u);
  EXPECT_EQ(wrap_mul<std::int32_t>(0x10000, 0x10000), 0);
  // The product is 0xFFFE0001, whose low 16 bits are 1.
  EXPECT_EQ(wrap_mul<std::uint16_t>(0xFFFF, 0xFFFF), 1);  // no signed-int overflow after promotion
  EXPECT_EQ(wrap_neg(i32_min), i32_min);
  // The true quotient, 2^31, does not fit and wraps back to the minimum.
  EXPECT_EQ(wrap_div(i32_min, -1), i32_min);
  EXPECT_EQ(wrap_div(5, 0), 0);
  EXPECT_EQ(wrap_div(-7, 2), -3);
}

TEST(Exact, SaturatingTruncation) {
  struct Case {
    double in;
    std::int64_t out;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, so it must convert exactly
  // while 2^63 itself saturates.
  for (Case c :
       {Case{2.9, 2}, Case{-2.9, -2}, Case{-0.5, 0}, Case{std::nan(""), 0}, Case{inf, i64_max},
        Case{-inf, i64_min}, Case{1e30, i64_max}, Case{-1e30, i64_min}, Case{9223372036854775808.0, i64_max},
        Case{-9223372036854775808.0, i64_min}, Case{9223372036854774784.0, 9223372036854774784},
        Case{-std::nan(""), 0}, Case{-9223372036854774784.0, -9223372036854774784}}) {
    EXPECT_EQ(trunc_sat(c.in), c.out) << c.in;
  }
  // The same rules where the conversion is worked out at compile time.
  static_assert(trunc_sat(-2.9) == -2 && trunc_sat(1e30) == i64_max && trunc_sat(-1e30) == i64_min);
  static_assert(trunc_sat(std::numeric_limits<double>::quiet_NaN()) == 0 && trunc_i32(4294967301.0) == 5);
  // The low bits of the saturated value, as a 32-bit field stores them.
  EXPECT_EQ(trunc_i32(4294967296.0 + 5), 5);
  EXPECT_EQ(trunc_i32(inf), -1);  // low 32 bits of INT64_MAX
  // The saturated value is INT64_MIN, whose low 32 bits are all zero.
  EXPECT_EQ(trunc_i32(-inf), 0);
  // 300 is 256 + 44, and 8 bits keep the 44.
  EXPECT_EQ(trunc_low<std::uint8_t>(300.7), 44);
  EXPECT_EQ(trunc_low<std::int16_t>(-1.5), -1);
}

TEST(Exact, ModNeverNegative) {
  EXPECT_EQ(mod(-1, 5), 4);
  EXPECT_EQ(mod(-10, 5), 0);
  // The divisor's sign does not matter: 7 modulo 5 is 2.
  EXPECT_EQ(mod(7, -5), 2);
  EXPECT_EQ(mod(i32_min, -1), 0);
  // The divisor's magnitude, 2^31, has no int32 form, yet the result -1 + 2^31 does.
  EXPECT_EQ(mod(-1, i32_min), i32_max);
  EXPECT_EQ(mod(i32_min, i32_min), 0);
  EXPECT_EQ(mod(5, i32_min), 5);
  // -3 + 32768 is 32765.
  EXPECT_EQ(mod<std::int16_t>(-3, INT16_MIN), 32765);
  EXPECT_EQ(mod(3, 0), 0);
  EXPECT_EQ(mod<std::uint32_t>(7u, 4u), 3u);
  EXPECT_EQ(-1 % 5, -1);  // beside C++'s own remainder
}

TEST(Exact, SingleRoundsToFloat) {
  EXPECT_EQ(single(0.1), 0.1f);
  // Widened back to double, the rounded value shows the precision it lost.
  EXPECT_NE(static_cast<double>(single(0.1)), 0.1);
}

}  // namespace
}  // namespace kelvo::core
