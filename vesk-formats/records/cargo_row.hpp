#pragma once
// A cargo type's row in the executable's cargo table: its price, how long it
// keeps, how distance weighs on its fare and the years that change it.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::cargo_row {

inline constexpr Field<std::int32_t> PRICE{0};  // before the 1.4 the game applies
inline constexpr Field<std::int32_t> DAYS{4};   // days the cargo allows
inline constexpr Field<float> DISTANCE_WEIGHT{12};
inline constexpr Field<std::int16_t> FIRST_YEAR{16};
inline constexpr Field<std::int16_t> YEAR_LIMIT_A{20};
inline constexpr Field<std::int16_t> YEAR_LIMIT_B{22};
inline constexpr Field<std::int32_t> VALUE_AT_24{24};  // carried along
// The station improvement that halves the waiting days (its bit, modulo
// 32); 0 = none.
inline constexpr Field<std::int32_t> IMPROVEMENT_BIT{28};

}  // namespace kelvo::formats::cargo_row
