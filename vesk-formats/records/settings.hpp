#pragma once
// The 182-byte settings block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::settings_field {

inline constexpr std::size_t SIZE = 182;
inline constexpr Field<std::int32_t> CARRIED{46};

}  // namespace kelvo::formats::settings_field
