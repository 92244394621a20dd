#pragma once
// Records of the eighth pool.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::p80_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 5;
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE);

}  // namespace kelvo::formats::p80_record
