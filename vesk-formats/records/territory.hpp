#pragma once
// Territory records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::territory_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 788;
inline constexpr FieldArray<std::int16_t> MODIFIERS{88, 32};  // price percentages by cost kind
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {MODIFIERS.end()});

}  // namespace kelvo::formats::territory_record
