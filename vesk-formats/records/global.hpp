#pragma once
// The global state block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::global_field {

inline constexpr FieldArray<std::int16_t> MODIFIERS{734, 32};  // price percentages by cost kind
inline constexpr Field<std::uint8_t> BUILDING_PURCHASE{465};   // scenario switch, 0 = forbidden
inline constexpr Field<std::uint8_t> GAME_LEVEL{14480};
// The 24-byte entries of the motion table: flags byte, then the year it starts.
inline constexpr std::size_t MOTION_ENTRY_SIZE = 24;
inline constexpr FieldArray<std::uint8_t> MOTION_FLAGS{14543, 0, MOTION_ENTRY_SIZE};
inline constexpr FieldArray<std::int16_t> MOTION_YEAR{14544, 0, MOTION_ENTRY_SIZE};

}  // namespace kelvo::formats::global_field
