#pragma once
// Lot records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::lot_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 21;
inline constexpr Field<std::uint8_t> CARGO{0};
inline constexpr Field<std::uint16_t> INDUSTRY{1};       // producer, 0 = none
inline constexpr Field<std::uint16_t> KEPT{3};           // not 0: never expires
inline constexpr Field<std::uint32_t> CREATED{7};        // minute the lot was made
inline constexpr Field<std::uint16_t> CAR{5};            // own id of the car carrying it, 0 = none
inline constexpr Field<std::int32_t> LOADED_AT{11};      // minute it was put on a car
inline constexpr Field<std::uint16_t> NEXT{15};          // next lot of the industry, 0 = end
inline constexpr Field<std::uint16_t> WAITING_AT{17};    // the station it was dropped at, 0 = none
inline constexpr Field<std::uint16_t> NEXT_DROPPED{19};  // next lot dropped at that station, 0 = end
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE);

}  // namespace kelvo::formats::lot_record
