#pragma once
// Train records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::train_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 333;
inline constexpr Field<std::int32_t> FIRST_CAR{0};
inline constexpr Field<std::uint8_t> SPECIAL_A{237};  // with SPECIAL_B: the special object rules
inline constexpr Field<std::uint8_t> SPECIAL_B{242};  // also: objects do not drift
inline constexpr Field<std::uint8_t> STOP_COUNT{59};
inline constexpr Field<std::int32_t> CAR_COUNT{89};
inline constexpr Field<std::uint32_t> CAR_TABLE{101};        // non-zero when the cars are stored
inline constexpr Field<std::uint32_t> UPGRADE_CLEARED{171};  // zeroed for every started scenario
inline constexpr Field<std::uint8_t> CONVERTED_ONE{243};     // 1 in trains converted from 9020
inline constexpr Field<std::uint8_t> CONVERTED_ZERO{252};    // 0 in trains converted from 9020
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {STOP_COUNT.end(), CAR_COUNT.end(), CAR_TABLE.end(), UPGRADE_CLEARED.end(),
                               CONVERTED_ONE.end(), CONVERTED_ZERO.end()});

}  // namespace kelvo::formats::train_record
