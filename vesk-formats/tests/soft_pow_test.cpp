/*
 * Pins down soft_pow in two ways: exact bit patterns where the answer is fixed, and a relative
 * tolerance against std::pow elsewhere. The exact tables cover overflow, underflow and NaN
 * handling, including arguments that soft_pow refuses although std::pow accepts them.
 */
#include "vesk-formats/soft_pow.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelvo::formats {
namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Comparing bits tells 0.0 from -0.0 and lets NaN equal NaN, neither of which == on doubles does.
std::uint64_t bits(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

struct Case {
  double a, b, expected;
};

TEST(SoftPow, KnownValuesBitForBit) {
  const Case cases[] = {
      {2, 3, 8},
      {2, 0.5, 1.4142135623730951},
      {10, 2, 100},
      {0.5, -1, 2},
      {21, 2.3, 1099.2700051062538},
      {1, NaN, 1},
      {NaN, 0, 1},
      {NaN, -0.0, 1},
      {2, 1023, std::ldexp(1.0, 1023)},
      {2, 1024, INF},
      {2, -1074, std::ldexp(1.0, -1074)},
      {2, 4096, INF},
      {2, -4096, 0.0},
      {1e-310, 2, 0.0},
      {0.5, 4096, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bits(soft_pow(c.a, c.b)), bits(c.expected))
        << c.a << " ^ " << c.b << " gave " << soft_pow(c.a, c.b);
  }
}

TEST(SoftPow, RefusedArgumentsGiveTheQuietNaN) {
  // The third field is unused here. Zero, negative and infinite arguments all give NaN, even for
  // -2 ^ 2, where std::pow returns 4.
  const Case cases[] = {{0, 2, 0},    {-0.0, 2, 0}, {-2, 2, 0},  {2, INF, 0},
                        {2, -INF, 0}, {2, NaN, 0},  {INF, 2, 0}, {NaN, 2, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(bits(soft_pow(c.a, c.b)), 0x7FF8000000000000ull) << c.a << " ^ " << c.b;
}

TEST(SoftPow, SubnormalBaseGivesANormalRoot) {
  // The base is 2^-1074, so its root is 2^-537, well inside the normal range. The tolerance is
  // about 4.5e-14 of that value.
  const double r = soft_pow(5e-324, 0.5);
  EXPECT_TRUE(std::isnormal(r));
  EXPECT_NEAR(r, 2.2227587494850775e-162, 1e-175);
}

// Away from the edges the result stays within a few units in the last place
// of the platform's power.
TEST(SoftPow, CloseToTheLibraryPower) {
  const Case cases[] = {{0.98, 37.5, 0},    {1.05, 12, 0},   {3.7, -2.25, 0}, {1e-5, 0.3, 0},
                        {123456.0, 1.7, 0}, {0.25, 0.01, 0}, {7, 1e-9, 0},    {1.0000001, 1e6, 0}};
  for (const Case& c : cases) {
    const double want = std::pow(c.a, c.b);
    EXPECT_NEAR(soft_pow(c.a, c.b), want, std::abs(want) * 1e-15) << c.a << " ^ " << c.b;
  }
  // A spread of bases and exponents, both signs of the logarithm and of y.
  std::uint64_t s = 12345;
  auto next = [&s] {
    // Unsigned overflow wraps modulo 2^64, and the fixed seed repeats the same pairs on every run.
    // The top 53 bits divided by 2^53 give an exact double in [0, 1).
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 2000; ++i) {
    // Bases run from e^-20 to e^20 and exponents from -10 to 10, so results stay between about
    // e^-200 and e^200.
    const double a = std::exp((next() - 0.5) * 40);
    const double b = (next() - 0.5) * 20;
    const double want = std::pow(a, b);
    if (!std::isnormal(want)) continue;
    ASSERT_NEAR(soft_pow(a, b), want, std::abs(want) * 5e-16) << a << " ^ " << b;
  }
}

}  // namespace
}  // namespace kelvo::formats
