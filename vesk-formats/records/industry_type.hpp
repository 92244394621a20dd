#pragma once
// Rows of the runtime industry type table: four production slots of 36 bytes,
// then the stock map and the stock weights.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::industry_type_row {

inline constexpr std::size_t SIZE = 160;
inline constexpr std::size_t SLOT_COUNT = 4;
inline constexpr std::size_t SLOT_SIZE = 36;
inline constexpr std::size_t INPUT_COUNT = 2;
inline constexpr std::size_t INPUT_STRIDE = 12;  // input 2's fields lie 12 bytes after input 1's

// Within a slot; the input fields are input 1's.
inline constexpr Field<float> INPUT_AMOUNT{0};
inline constexpr Field<float> INPUT_WEIGHT{4};
inline constexpr Field<std::uint8_t> INPUT_CARGO{8};  // 127 = none
inline constexpr Field<std::uint8_t> INPUT_EXTRA{9};
inline constexpr Field<std::uint8_t> INPUT_POSITION{10};
inline constexpr Field<float> RATE{24};  // lots per year
inline constexpr Field<std::int16_t> FIRST_YEAR{28};
inline constexpr Field<std::int16_t> LAST_YEAR{30};
inline constexpr Field<std::uint8_t> FIXED_RATE{32};
inline constexpr Field<std::uint8_t> OUTPUT_CARGO{33};  // 127 = slot not used

inline constexpr FieldArray<std::uint8_t> STOCK_MAP{144, 8};  // position -> input cargo, 127 = free
inline constexpr FieldArray<std::uint8_t> STOCK_WEIGHTS{152, 8};

inline constexpr std::uint8_t NO_CARGO = 127;

}  // namespace kelvo::formats::industry_type_row
