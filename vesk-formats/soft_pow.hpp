#pragma once
// A power function computed in integer fixed point, so that every build on
// every machine gives the same bits. The simulation uses it wherever a power
// enters game state.

namespace kelvo::formats {

// a raised to the power b. 1 when a is 1 or b is zero; NaN for a base that is
// zero, negative, infinite or NaN, or an exponent that is infinite or NaN.
double soft_pow(double a, double b);

}  // namespace kelvo::formats
