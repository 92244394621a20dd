#pragma once
// Track records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::track_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 36;
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE);

}  // namespace kelvo::formats::track_record
