#pragma once
// Rows of the building-kind table in the data image (the towns' growth rows).

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::growth_row {

inline constexpr Field<std::uint8_t> BUYABLE{1};  // not 0: companies may buy buildings of the kind

}  // namespace kelvo::formats::growth_row
