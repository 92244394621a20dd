#pragma once
// Supply link records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::link_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 14;
inline constexpr Field<std::uint16_t> VALUE{2};
inline constexpr Field<std::int32_t> NEXT{6};
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {VALUE.end(), NEXT.end()});

inline constexpr Field<std::uint16_t> BUILDING{0};
inline constexpr Field<std::uint16_t> DISTANCE{4};
inline constexpr Field<std::int32_t> NEXT_OF_STATION{10};  // NEXT is the building's chain

}  // namespace kelvo::formats::link_record
