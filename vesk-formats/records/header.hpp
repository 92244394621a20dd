#pragma once
// The header block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::header_field {

inline constexpr Field<std::uint8_t> OPTION_A{34545};
inline constexpr Field<std::uint8_t> OPTION_B{34558};

}  // namespace kelvo::formats::header_field
