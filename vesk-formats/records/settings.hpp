#pragma once
// The 182-byte settings block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::settings_field {

inline constexpr std::size_t SIZE = 182;
inline constexpr Field<std::int32_t> CARRIED{46};
inline constexpr Field<std::uint8_t> RULE_OPTIONS{50};  // bits 3-5 and 0-2: two option levels

}  // namespace kelvo::formats::settings_field
