#pragma once
// The global state block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::global_field {

inline constexpr FieldArray<std::int16_t> MODIFIERS{734, 32};  // price percentages by cost kind
// The 24-byte entries of the motion table: flags byte, then the year it starts.
inline constexpr std::size_t MOTION_ENTRY_SIZE = 24;
inline constexpr FieldArray<std::uint8_t> MOTION_FLAGS{14543, 0, MOTION_ENTRY_SIZE};
inline constexpr FieldArray<std::int16_t> MOTION_YEAR{14544, 0, MOTION_ENTRY_SIZE};

}  // namespace kelvo::formats::global_field
