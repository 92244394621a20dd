#pragma once
// Track records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::track_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 36;
inline constexpr Field<std::uint8_t> CONNECTION{0};    // the piece's connection code
inline constexpr Field<std::uint8_t> SHEET_FLAGS{35};  // bit 0: a piece of the second track sheet
inline constexpr std::uint8_t SECOND_SHEET = 0x01;
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {CONNECTION.end(), SHEET_FLAGS.end()});

}  // namespace kelvo::formats::track_record
