#pragma once
// Structure chain records: the records a tile's chain links, highest kind first.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::struct_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 7;
inline constexpr Field<std::uint8_t> KIND{0};
inline constexpr Field<std::int32_t> VALUE{1};
inline constexpr Field<std::uint16_t> NEXT{5};  // next id in the chain, 0 at its end
inline constexpr std::uint8_t KIND_MARKED = 3;
inline constexpr std::uint8_t KIND_OWNER = 4;  // names a station
inline constexpr std::uint8_t KIND_PLACE = 5;
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {KIND.end(), VALUE.end(), NEXT.end()});

}  // namespace kelvo::formats::struct_record
