#pragma once
// Animation records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::anim_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 35;
inline constexpr Field<std::uint8_t> KIND{0};  // 1 drifts, 2 does not; others are not stepped
inline constexpr Field<std::uint8_t> PHASE{1};
inline constexpr Field<std::uint8_t> SUB_KIND{2};  // indexes the lifetimes
inline constexpr Field<std::int16_t> COLUMN{3};
inline constexpr Field<std::int16_t> ROW{5};
inline constexpr Field<std::uint8_t> OFFSET_X{7};
inline constexpr Field<std::uint8_t> OFFSET_Y{8};
inline constexpr Field<std::uint16_t> HEIGHT{9};
inline constexpr Field<std::int8_t> START_X{11};
inline constexpr Field<std::int8_t> START_Y{12};
inline constexpr Field<std::uint16_t> START_HEIGHT{13};
inline constexpr Field<std::int32_t> BIRTH{15};
inline constexpr Field<float> DRIFT_X{19};
inline constexpr Field<float> DRIFT_Y{23};
inline constexpr Field<float> RISE{27};
inline constexpr Field<float> RATE{31};
inline constexpr std::uint8_t KIND_DRIFTING = 1;
inline constexpr std::uint8_t KIND_STILL = 2;
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {RATE.end()});

}  // namespace kelvo::formats::anim_record
