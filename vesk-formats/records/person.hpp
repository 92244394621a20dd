#pragma once
// Person records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::person_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 1398;
inline constexpr Field<std::uint32_t> OWN_ID{0};
inline constexpr Field<std::uint32_t> PRESENT{4};              // 0: the slot holds no person
inline constexpr FieldArray<std::uint8_t> NAME{8, 31};         // Latin-1, up to the first zero byte
inline constexpr FieldArray<std::int16_t> MODIFIERS{619, 32};  // price percentages by cost kind
inline constexpr FieldArray<std::int16_t> FIGURE_SLOTS{619, 350};
inline constexpr Field<std::int32_t> HUMAN{290};     // not 0 for a human player
inline constexpr Field<double> CASH{298};            // may be negative
inline constexpr Field<std::int32_t> COMPUTER{294};  // -1 for a computer player
inline constexpr Field<std::uint8_t> PERSONA_VALUE{306};
inline constexpr FieldArray<std::uint8_t> BIOGRAPHY{39, 251};  // Latin-1, zero-ended
inline constexpr std::size_t NAME_CHARS = 30;
inline constexpr std::size_t BIOGRAPHY_CHARS = 250;
inline constexpr Field<std::int32_t> TURN_DELAY{615};  // minutes
inline constexpr FieldArray<std::uint8_t> START_CLEARED{1332, 16};
inline constexpr Field<std::int32_t> TEMPER{1352};
// Scenario rules' variables 1 to 4 (inside START_CLEARED).
inline constexpr FieldArray<std::int32_t> VARIABLES{1332, 4};
inline constexpr Field<std::uint8_t> INVESTOR{1356};  // declined or failed to found a company
// The player queries test the first byte of HUMAN alone.
inline constexpr Field<std::uint8_t> HUMAN_FLAG{HUMAN.offset};
// Shares by company list position; below 0 sold short.
inline constexpr FieldArray<std::int32_t> HOLDINGS{467, 36};
// The last ten year ends' cash and stock value, newest first.
inline constexpr FieldArray<double> YEAR_CASH{307, 10, 16};
inline constexpr FieldArray<double> YEAR_STOCK{315, 10, 16};
inline constexpr std::size_t YEAR_PAIRS_SIZE = 160;
// What a holding of a company not in the list reads: the four bytes before the first holding.
inline constexpr Field<std::uint32_t> HOLDING_UNLISTED{463};
inline constexpr Field<std::int32_t> CHAIRS{611};  // the company chaired, 0 = none; a human player views it
inline constexpr Field<std::int32_t> RATING{1323};
inline constexpr Field<std::int32_t> LOST_ELECTION{
    1319};  // clock minute of his last lost election, 0 = never
inline constexpr Field<std::int32_t> LAST_FOUNDING{1361};  // game minutes
inline constexpr Field<std::int32_t> FOUNDINGS{1365};      // companies founded
inline constexpr Field<std::int8_t> PERSONA{1327};         // row of the persona table
// A scenario's player slot: optional (0 = mandatory), may be played by a
// computer, by a human, and the user may override these.
inline constexpr Field<std::uint8_t> OPTIONAL{1328};
inline constexpr Field<std::uint8_t> COMPUTER_MAY_PLAY{1329};
inline constexpr Field<std::uint8_t> HUMAN_MAY_PLAY{1330};
inline constexpr Field<std::uint8_t> OVERRIDE_ALLOWED{1331};
inline constexpr Field<std::uint32_t> COMPUTER_CLEARED{1357};  // zeroed for computer players on saving
inline constexpr Field<std::int32_t> MARGIN_DEADLINE{1348};    // clock minute, 0 = no margin call
inline constexpr std::size_t MIN_SIZE = record_reach(
    STORED_SIZE, {MODIFIERS.end(), HUMAN.end(), CASH.end(), HOLDINGS.end(), CHAIRS.end(), PERSONA.end(),
                  COMPUTER_CLEARED.end(), MARGIN_DEADLINE.end(), INVESTOR.end(), FOUNDINGS.end()});

}  // namespace kelvo::formats::person_record
