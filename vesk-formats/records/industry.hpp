#pragma once
// Industry records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::industry_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 159;
inline constexpr Field<std::uint8_t> TYPE{6};
inline constexpr Field<std::uint8_t> IDLE{7};
inline constexpr Field<std::uint16_t> OUTPUT{8};
inline constexpr Field<std::int32_t> LINKS{47};  // first supply link
inline constexpr Field<std::int16_t> OWNER{151};
inline constexpr Field<std::int32_t> PRICE_PAID{153};
inline constexpr Field<std::uint8_t> TERRITORY{157};
inline constexpr std::size_t MIN_SIZE = record_reach(
    STORED_SIZE,
    {TYPE.end(), IDLE.end(), OUTPUT.end(), LINKS.end(), OWNER.end(), PRICE_PAID.end(), TERRITORY.end()});

}  // namespace kelvo::formats::industry_record
