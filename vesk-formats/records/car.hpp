#pragma once
// Car records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::car_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 79;
inline constexpr Field<std::int16_t> CELL_X{9};
inline constexpr Field<std::int16_t> CELL_Y{11};
inline constexpr Field<std::int16_t> PREV_CELL_X{13};
inline constexpr Field<std::int16_t> PREV_CELL_Y{15};
inline constexpr Field<std::int16_t> INDEX{17};  // the car's place in its train's car table
inline constexpr Field<std::uint8_t> ENTRY{35};
inline constexpr Field<std::uint8_t> EXIT{36};
inline constexpr Field<std::uint8_t> PIECE{37};
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {CELL_X.end(), CELL_Y.end(), PREV_CELL_X.end(), PREV_CELL_Y.end(), INDEX.end(),
                               ENTRY.end(), EXIT.end(), PIECE.end()});

}  // namespace kelvo::formats::car_record
