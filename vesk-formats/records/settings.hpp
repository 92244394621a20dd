#pragma once
// The 182-byte settings block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::settings_field {

inline constexpr std::size_t SIZE = 182;
inline constexpr Field<std::int32_t> CARRIED{46};
inline constexpr Field<std::uint8_t> RULE_OPTIONS{50};
inline constexpr Field<std::uint16_t> START_YEAR{34};  // 0: the map's own clock
// One 4-byte slot per listed player.
inline constexpr FieldArray<std::uint8_t> SLOT_PERSONA{54, 32, 4};
inline constexpr FieldArray<std::uint8_t> SLOT_CONTROL{55, 32, 4};  // bit 7: a computer player
inline constexpr FieldArray<std::uint8_t> SLOT_USE{
    57, 32, 4};  // bit 0: the slot takes part  // bits 3-5 and 0-2: two option levels

}  // namespace kelvo::formats::settings_field
