#pragma once
// Place records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::place_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 180;
inline constexpr Field<std::uint8_t> TEXT{22};  // first byte of the zero-ended name
inline constexpr Field<std::uint16_t> KIND_WORD{4};
inline constexpr Field<std::uint8_t> FLAG_45{45};  // cleared by a scenario's rule fix
inline constexpr FieldArray<std::int16_t> WEIGHTS{74, 53};
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {TEXT.end(), KIND_WORD.end(), FLAG_45.end(), WEIGHTS.end()});

}  // namespace kelvo::formats::place_record
