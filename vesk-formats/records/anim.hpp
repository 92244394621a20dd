#pragma once
// Animation records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::anim_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 35;
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE);

}  // namespace kelvo::formats::anim_record
