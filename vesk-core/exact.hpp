#pragma once
// Exact arithmetic shared by every piece of code that must reproduce the
// game's numbers: wrapping integer operations, the one saturating
// float-to-integer conversion, explicit single-precision rounding and a
// modulo that never goes negative.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace kelvo {
inline namespace core {

// Wrapping add, subtract, multiply and negate, through the unsigned type of
// the same width (signed overflow would be undefined).
template <std::integral T>
constexpr T wrap_add(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <std::integral T>
constexpr T wrap_sub(T a, T b) {
  using U = std::make_unsigned_t<T>;
  return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}
template <std::integral T>
constexpr T wrap_mul(T a, T b) {
  using U = std::make_unsigned_t<T>;
  // Promote narrow types to unsigned int so the product cannot overflow a signed int.
  using W = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;
  return static_cast<T>(
      static_cast<U>(static_cast<W>(static_cast<U>(a)) * static_cast<W>(static_cast<U>(b))));
}
template <std::integral T>
constexpr T wrap_neg(T a) {
  return wrap_sub<T>(T{0}, a);
}

// Signed division that cannot trap: x / 0 gives 0 and INT_MIN / -1 wraps to INT_MIN.
template <std::signed_integral T>
constexpr T wrap_div(T a, T b) {
  if (b == 0) return 0;
  if (b == -1) return wrap_neg(a);
  return static_cast<T>(a / b);
}

// The one float-to-integer conversion: truncate toward zero into a signed
// 64-bit value, NaN gives 0, values beyond the range saturate.
constexpr std::int64_t trunc_sat(double v) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (!std::is_constant_evaluated()) {
    // The processor's truncating conversion answers the smallest value for
    // NaN and for everything out of range, so the one compare against it
    // keeps the common case short; the rare case sorts out which it was
    // (-2^63 itself converts to the same value and stays it).
    std::int64_t r;
    asm("cvttsd2si %1, %0" : "=r"(r) : "x"(v));
    if (r != std::numeric_limits<std::int64_t>::min()) [[likely]]
      return r;
    if (v != v) return 0;
    return v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
#endif
  if (v != v) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// trunc_sat, then the low bits of a narrower integer (as the game stores a
// 64-bit result into a 32-, 16- or 8-bit field).
template <std::integral T>
constexpr T trunc_low(double v) {
  return static_cast<T>(static_cast<std::make_unsigned_t<T>>(static_cast<std::uint64_t>(trunc_sat(v))));
}
constexpr std::int32_t trunc_i32(double v) {
  return trunc_low<std::int32_t>(v);
}

// Rounds a double to single precision where the game keeps a float.
constexpr float single(double v) {
  return static_cast<float>(v);
}

// Modulo whose result takes the sign of the divisor's magnitude: never
// negative for a positive divisor. Divisor 0 gives 0.
template <std::integral T>
constexpr T mod(T a, T b) {
  if (b == 0) return 0;
  if constexpr (std::is_signed_v<T>) {
    if (b == -1) return 0;
    T r = static_cast<T>(a % b);
    // r - b for a negative divisor: the same sum without negating b, which
    // for the most negative value is not representable.
    if (r < 0) r = static_cast<T>(b < 0 ? r - b : r + b);
    return r;
  } else {
    return static_cast<T>(a % b);
  }
}

}  // namespace core
}  // namespace kelvo
