#pragma once
// Track records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::track_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 36;
inline constexpr Field<std::uint8_t> CONNECTION{0};         // the piece's connection code
inline constexpr Field<std::uint8_t> SECOND_CONNECTION{1};  // joined with it for the shape tests
inline constexpr Field<std::uint8_t> OWNER{2};
inline constexpr Field<std::uint16_t> P80_HEAD{3};
inline constexpr Field<std::uint8_t> PIECE_FLAGS{5};  // bits 2-3 special piece, bits 4-7 bridge-end code
inline constexpr std::uint8_t SPECIAL_PIECE = 0x0C;
// Two lanes, each with its occupant (a train's low 16 bits, 0 = free) and
// the entry and exit sides it runs.
inline constexpr FieldArray<std::uint16_t> LANE_TRAIN{7, 2};
inline constexpr FieldArray<std::uint8_t> LANE_ENTRY{11, 2};
inline constexpr FieldArray<std::uint8_t> LANE_EXIT{13, 2};
inline constexpr Field<std::uint8_t> ORIENTATION{15};  // of a straight piece, 0..3
inline constexpr Field<std::uint8_t> RAISED_CODE{16};  // piece code on a raised tile
inline constexpr Field<std::uint8_t> LEVEL{17};        // bridge kind; 0 on the ground
inline constexpr Field<std::uint32_t> TRAFFIC{23};     // train weight added per tile entry
inline constexpr Field<std::uint32_t> WEAR{27};        // this year's; also grows per tile entry
inline constexpr Field<std::uint32_t> LAST_WEAR{31};   // last year's
inline constexpr Field<std::uint8_t> SHEET_FLAGS{35};  // bit 0: a piece of the second track sheet
inline constexpr std::uint8_t SECOND_SHEET = 0x01;     // also: double track
inline constexpr std::uint8_t STRAIGHT = 0x08;
inline constexpr std::uint8_t ELECTRIFIED = 0x10;
inline constexpr std::uint8_t CODE_FIXED = 0x20;  // the raised-piece code is kept
inline constexpr std::uint8_t RIVER_PIECE = 0x40;
inline constexpr std::uint8_t USED_BY_TRAIN = 0x80;
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {CONNECTION.end(), SHEET_FLAGS.end()});

inline constexpr std::uint8_t WATER_SPAN = 0x08;       // bit of PIECE_FLAGS: a piece of a water span
inline constexpr Field<std::uint8_t> GRADE{18};        // 0..120
inline constexpr Field<std::uint16_t> COST_SHARE{21};  // an eighth of what laying it cost
inline constexpr std::uint8_t UNCROSSED =
    0x02;  // of SHEET_FLAGS: cleared when another company's route crosses by river

}  // namespace kelvo::formats::track_record
