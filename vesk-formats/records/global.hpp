#pragma once
// The global state block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::global_field {

inline constexpr FieldArray<std::int16_t> MODIFIERS{734, 32};  // price percentages by cost kind

}  // namespace kelvo::formats::global_field
