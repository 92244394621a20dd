#pragma once
// Lot records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::lot_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 21;
inline constexpr Field<std::uint8_t> CARGO{0};
inline constexpr Field<std::uint16_t> INDUSTRY{1};  // producer, 0 = none
inline constexpr Field<std::uint16_t> KEPT{3};      // not 0: never expires
inline constexpr Field<std::uint32_t> CREATED{7};   // minute the lot was made
inline constexpr Field<std::uint16_t> NEXT{15};     // next lot of the industry, 0 = end
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE);

}  // namespace kelvo::formats::lot_record
