#pragma once
// Car records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::car_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 79;
inline constexpr Field<std::int16_t> TRAIN{4};
inline constexpr Field<std::uint8_t> MODEL{8};
inline constexpr Field<std::int16_t> CELL_X{9};
inline constexpr Field<std::int16_t> CELL_Y{11};
inline constexpr Field<std::int16_t> PREV_CELL_X{13};
inline constexpr Field<std::int16_t> PREV_CELL_Y{15};
inline constexpr Field<std::int16_t> INDEX{17};  // the car's place in its train's car table
inline constexpr Field<std::uint8_t> ENTRY{35};
inline constexpr Field<std::uint8_t> EXIT{36};
inline constexpr Field<std::uint8_t> PIECE{37};
inline constexpr Field<std::int16_t> PIECE_DISTANCE{25};
inline constexpr Field<std::uint8_t> EMITS{42};      // not 0: the car gives off objects
inline constexpr Field<std::int32_t> LAST_EMIT{61};  // game minutes of its last object
inline constexpr Field<std::int32_t> EMIT_TIMER{65};
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {CELL_X.end(), CELL_Y.end(), PREV_CELL_X.end(), PREV_CELL_Y.end(), INDEX.end(),
                               ENTRY.end(), EXIT.end(), PIECE.end()});

}  // namespace kelvo::formats::car_record
