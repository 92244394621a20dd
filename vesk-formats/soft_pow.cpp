#include "vesk-formats/soft_pow.hpp"

#include <bit>
#include <cstdint>

namespace kelvo::formats {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

constexpr u128 ONE128 = 1;
constexpr int FRAC = 120;      // fraction bits of the exponential's fixed point
constexpr int LOG_FRAC = 110;  // fraction bits of the logarithm
// floor(ln 2 * 2^120)
constexpr u128 LN2 = (static_cast<u128>(0xB17217F7D1CF79ull) << 64) | 0xABC9E3B39803F2F6ull;

// A 256-bit unsigned value.
struct U256 {
  u128 hi = 0;
  u128 lo = 0;
};

int bit_length(u128 v) {
  const u64 h = static_cast<u64>(v >> 64);
  if (h != 0) return 128 - std::countl_zero(h);
  return 64 - std::countl_zero(static_cast<u64>(v));
}
int bit_length(const U256& v) {
  return v.hi != 0 ? 128 + bit_length(v.hi) : bit_length(v.lo);
}

U256 mul(u128 a, u128 b) {
  const u128 a0 = static_cast<u64>(a), a1 = a >> 64;
  const u128 b0 = static_cast<u64>(b), b1 = b >> 64;
  const u128 p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const u128 mid = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
  U256 r;
  r.lo = (mid << 64) | static_cast<u64>(p00);
  r.hi = p11 + (p01 >> 64) + (p10 >> 64) + (mid >> 64);
  return r;
}

// floor(x * x / 2^126) for x below 2^127, the step of the logarithm.
u128 square_shift(u128 x) {
  const u128 a0 = static_cast<u64>(x), a1 = x >> 64;
  const u128 p00 = a0 * a0, p01 = a0 * a1, p11 = a1 * a1;
  // x^2 = p11 * 2^128 + 2 p01 * 2^64 + p00
  const u128 mid = (p00 >> 64) + (static_cast<u128>(static_cast<u64>(p01)) << 1);
  const u128 lo = (mid << 64) | static_cast<u64>(p00);
  const u128 hi = p11 + ((p01 >> 64) << 1) + (mid >> 64);
  return (hi << 2) | (lo >> 126);
}

// Truncating division of a signed value by a small positive divisor, in
// 32-bit limbs (no 128-bit division routine).
i128 div_small(i128 v, std::uint32_t d) {
  const bool neg = v < 0;
  u128 u = neg ? -static_cast<u128>(v) : static_cast<u128>(v);
  u128 q = 0;
  u64 rem = 0;
  for (int shift = 96; shift >= 0; shift -= 32) {
    const u64 cur = (rem << 32) | static_cast<std::uint32_t>(u >> shift);
    q |= static_cast<u128>(cur / d) << shift;
    rem = cur % d;
  }
  return neg ? -static_cast<i128>(q) : static_cast<i128>(q);
}

// v >> s for 0 <= s < 256, keeping the low 128 bits.
u128 shr(const U256& v, int s) {
  if (s == 0) return v.lo;
  if (s < 128) return (v.lo >> s) | (v.hi << (128 - s));
  return s == 128 ? v.hi : v.hi >> (s - 128);
}

// Whether any of the low s bits of v is set (0 <= s <= 256).
bool low_bits_set(const U256& v, int s) {
  if (s <= 0) return false;
  if (s < 128) return (v.lo & ((ONE128 << s) - 1)) != 0;
  if (v.lo != 0) return true;
  if (s == 128) return false;
  if (s >= 256) return v.hi != 0;
  return (v.hi & ((ONE128 << (s - 128)) - 1)) != 0;
}
bool bit_set(const U256& v, int i) {
  return i < 128 ? ((v.lo >> i) & 1) != 0 : ((v.hi >> (i - 128)) & 1) != 0;
}

// v rounded to k significant bits, ties to even: v ~ q * 2^s.
struct Rounded {
  u128 q;
  int s;
};
Rounded round_bits(const U256& v, int k) {
  const int len = bit_length(v);
  if (len <= k) return {v.lo, 0};
  int s = len - k;
  u128 q = shr(v, s);
  if (bit_set(v, s - 1) && (low_bits_set(v, s - 1) || (q & 1) != 0)) ++q;
  if (q == (ONE128 << k)) {
    q = ONE128 << (k - 1);
    ++s;
  }
  return {q, s};
}
Rounded round_bits(u128 v, int k) {
  return round_bits(U256{0, v}, k);
}

// 2^t as a double for -1022 <= t <= 1023, built from its exponent bits.
double pow2(int t) {
  return std::bit_cast<double>(static_cast<u64>(t + 1023) << 52);
}

// The nearest double to v, ties to even.
double to_double(u128 v) {
  const Rounded r = round_bits(v, 53);
  return static_cast<double>(static_cast<u64>(r.q)) * pow2(r.s);
}

// floor(|a| * |b| / 2^120) with the sign of a * b.
i128 fixed_mul(i128 a, i128 b) {
  const bool neg = (a < 0) != (b < 0);
  const u128 ua = a < 0 ? -static_cast<u128>(a) : static_cast<u128>(a);
  const u128 ub = b < 0 ? -static_cast<u128>(b) : static_cast<u128>(b);
  const i128 m = static_cast<i128>(shr(mul(ua, ub), FRAC));
  return neg ? -m : m;
}

// log2(a) * 2^110 for a finite positive a, by repeated squaring.
i128 log2_fixed(u64 bits) {
  const u64 m52 = bits & ((1ull << 52) - 1);
  const int ea = static_cast<int>((bits >> 52) & 0x7FF);
  u64 m;
  int e;
  if (ea != 0) {
    m = m52 | (1ull << 52);
    e = ea - 1023;
  } else {
    m = m52;
    e = -1011 - std::countl_zero(m);
  }
  u128 x = static_cast<u128>(m) << (126 - (63 - std::countl_zero(m)));
  u128 g = 0;
  for (int i = 0; i < LOG_FRAC; ++i) {
    // Branch-free: the bits of a logarithm are as good as random.
    x = square_shift(x);
    const auto bit = static_cast<unsigned>(x >> 127);
    g = (g << 1) | bit;
    x >>= bit;
  }
  return static_cast<i128>(g) + static_cast<i128>(e) * static_cast<i128>(ONE128 << LOG_FRAC);
}

// x * 2^t with the exponent taken in steps that keep every factor a normal double.
double scale(double x, int t) {
  int tp = t < -2300 ? -2300 : (t > 2300 ? 2300 : t);
  if (t > 1000) {
    x *= pow2(1000);
    if (t >= 2001) {
      x *= pow2(1000);
      tp -= 2000;
    } else {
      tp -= 1000;
    }
  }
  while (tp < -1000) {
    x *= pow2(-1000);
    tp += 1000;
  }
  return x * pow2(tp);
}

}  // namespace

double soft_pow(double a, double b) {
  constexpr double NaN = std::bit_cast<double>(0x7FF8000000000000ull);
  constexpr double INF = std::bit_cast<double>(0x7FF0000000000000ull);
  if (a == 1.0 || b == 0.0) return 1.0;
  if (b != b || b == INF || b == -INF) return NaN;
  if (!(a > 0.0) || a == INF) return NaN;

  // y = b * log2(a) = +-Q * 2^(k - 110)
  const i128 l = log2_fixed(std::bit_cast<u64>(a));
  const u64 bb = std::bit_cast<u64>(b);
  const u64 mb52 = bb & ((1ull << 52) - 1);
  const int eb0 = static_cast<int>((bb >> 52) & 0x7FF);
  const u64 mb = eb0 != 0 ? mb52 | (1ull << 52) : mb52;
  const int k0 = eb0 != 0 ? eb0 - 1075 : -1074;
  const u128 l_abs = l < 0 ? -static_cast<u128>(l) : static_cast<u128>(l);
  const Rounded p = round_bits(mul(l_abs, mb), 64);
  const u128 q = p.q;
  const int k = p.s + k0;
  const bool y_neg = (b < 0) != (l < 0);

  if (k + bit_length(q) >= 123) return y_neg ? 0.0 : INF;

  // Nearest integer n and remainder f of |y|.
  const int big_e = k - LOG_FRAC;
  std::int32_t n = 0;
  double f = 0.0;
  if (big_e >= 0) {
    n = static_cast<std::int32_t>(static_cast<u64>(q << big_e));
  } else if (big_e > -128) {
    const int v = -big_e;
    u128 whole = q >> v;
    const u128 r = q & ((ONE128 << v) - 1);
    const u128 half = ONE128 << (v - 1);
    if (r > half || (r == half && (whole & 1) != 0)) {
      ++whole;
      f = -(to_double((ONE128 << v) - r) * pow2(big_e));
    } else {
      f = to_double(r) * pow2(big_e);
    }
    n = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<u64>(whole)));
  } else if (big_e >= -1022) {
    f = to_double(q) * pow2(big_e);
  }  // else f is below 2^-937 and contributes nothing
  if (y_neg) {
    n = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(n));
    f = -f;
  }

  // e^x - 1 with x = f * ln 2, in fixed point with 120 fraction bits.
  const i128 big_f = static_cast<i128>(f * pow2(FRAC));
  const i128 x = fixed_mul(big_f, static_cast<i128>(LN2));
  i128 term = x;
  i128 sum = x;
  for (int i = 2; i <= 47; ++i) {
    term = div_small(fixed_mul(term, x), static_cast<std::uint32_t>(i));
    if (term == 0) break;
    sum += term;
  }
  const u128 sum_abs = sum < 0 ? -static_cast<u128>(sum) : static_cast<u128>(sum);
  const Rounded sr = round_bits(sum_abs, 64);
  const i128 s_rounded = static_cast<i128>(sr.q << sr.s);
  const u128 z = static_cast<u128>((static_cast<i128>(ONE128 << FRAC)) + (sum < 0 ? -s_rounded : s_rounded));

  const Rounded yr = round_bits(z, 53);
  return scale(static_cast<double>(static_cast<u64>(yr.q)), n + yr.s - FRAC);
}

}  // namespace kelvo::formats
