#pragma once
// Records of the eighth pool: one per ring step a train holds, in a list
// hanging off the step tile's Track record, the newest first.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::p80_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 5;
inline constexpr Field<std::uint8_t> EXIT_SIDE{0};  // of the held step
inline constexpr Field<std::uint16_t> TRAIN{1};     // a train standing on the tile, 0 = none
inline constexpr Field<std::uint16_t> NEXT{3};      // next record of the tile, 0 = end
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {EXIT_SIDE.end(), TRAIN.end(), NEXT.end()});

}  // namespace kelvo::formats::p80_record
