#pragma once
// Car records: one per car of a train, the engine and its tender included.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::car_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 79;
inline constexpr Field<std::int16_t> IN_FRONT{0};  // 0 for the first car
inline constexpr Field<std::int16_t> BEHIND{2};    // 0 ends the chain
inline constexpr Field<std::int16_t> TRAIN{4};
inline constexpr Field<std::uint16_t> OWN_ID{6};  // the value of its tile marker
inline constexpr Field<std::uint8_t> CAR_TYPE{8};
inline constexpr Field<std::int16_t> COLUMN{9};
inline constexpr Field<std::int16_t> ROW{11};
inline constexpr Field<std::int16_t> HALF_STEP_COLUMN{13};  // last stop half-step passed; -1 = none
inline constexpr Field<std::int16_t> HALF_STEP_ROW{15};
inline constexpr Field<std::int16_t> RING_INDEX{17};      // the car's step in its train's path ring
inline constexpr Field<std::int32_t> STEP_LENGTH{19};     // 16.16
inline constexpr Field<std::int32_t> POSITION{23};        // 16.16 along the step
inline constexpr Field<std::int16_t> PIECE_DISTANCE{25};  // the whole units of POSITION
inline constexpr Field<std::int32_t> POINT_X{27};
inline constexpr Field<std::int32_t> POINT_Y{31};
inline constexpr Field<std::uint8_t> ENTRY_SIDE{35};  // 127 = none
inline constexpr Field<std::uint8_t> EXIT_SIDE{36};
inline constexpr Field<std::uint8_t> TRACK_KIND{37};
inline constexpr Field<std::int32_t> HEADING{38};
inline constexpr Field<std::uint8_t> PLACED{42};  // on the track, with its tile marker
inline constexpr Field<std::uint16_t> SERIAL{43};
inline constexpr Field<std::int32_t> LOT{45};
inline constexpr Field<std::uint8_t> ARRIVED{49};
inline constexpr Field<std::int16_t> ODOMETER_A{50};
inline constexpr Field<std::int32_t> ODOMETER_A_REST{52};
inline constexpr Field<std::uint8_t> ODOMETER_B{56};
inline constexpr Field<std::int32_t> ODOMETER_B_REST{57};
inline constexpr Field<std::int32_t> PUFF_MINUTE{61};    // game minutes of its last puff
inline constexpr Field<std::int32_t> PUFF_DISTANCE{65};  // 16.16 left to the next puff
inline constexpr Field<std::uint16_t> PROBE_DEPTH{69};
inline constexpr Field<std::uint8_t> CLAIMS_PENDING{71};
inline constexpr Field<std::int16_t> CLAIMED_COLUMN{72};
inline constexpr Field<std::int16_t> CLAIMED_ROW{74};
inline constexpr Field<std::uint16_t> CREATION_ZERO_WORD{76};  // 0 at creation
inline constexpr Field<std::uint8_t> CREATION_ZERO_BYTE{78};   // 0 at creation
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {CREATION_ZERO_BYTE.end()});

// The struct kind of a car's tile marker (value = the car's own id).
inline constexpr std::uint8_t MARKER_KIND = 2;

}  // namespace kelvo::formats::car_record
