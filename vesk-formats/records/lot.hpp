#pragma once
// Lot records: one carload of one cargo, from its industry's pile to the
// station where it is delivered.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::lot_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 21;
inline constexpr Field<std::uint8_t> CARGO{0};      // several steps read it signed
inline constexpr Field<std::uint16_t> INDUSTRY{1};  // producer, 0 = none
// The number (Station OWN_ID) of the station where the lot was put on a
// car; 0 while it lies in its pile. Loaded lots never expire.
inline constexpr Field<std::uint16_t> LOADING_STATION{3};
inline constexpr Field<std::uint16_t> KEPT = LOADING_STATION;
inline constexpr Field<std::uint16_t> CAR{5};            // the car carrying it, 0 = none
inline constexpr Field<std::uint32_t> CREATED{7};        // minute the lot was made
inline constexpr Field<std::int32_t> LOADED_AT{11};      // minute it was put on a car
inline constexpr Field<std::uint16_t> NEXT{15};          // next lot of the industry, 0 = end
inline constexpr Field<std::uint16_t> WAITING_AT{17};    // station where a dropped lot waits, 0 = none
inline constexpr Field<std::uint16_t> NEXT_DROPPED{19};  // next of that station's dropped lots
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {NEXT_DROPPED.end()});

}  // namespace kelvo::formats::lot_record
