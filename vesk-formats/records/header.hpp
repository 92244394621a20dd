#pragma once
// The header block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::header_field {

inline constexpr Field<std::uint32_t> VERSION{0};
inline constexpr FieldArray<std::uint8_t> NAME{4, 301};          // Latin-1, zero-padded
inline constexpr FieldArray<std::uint8_t> SECOND_TEXT{305, 31};  // Latin-1, zero-padded
inline constexpr std::size_t PREFIX_SIZE = 565;                  // what every reader needs
inline constexpr Field<std::uint32_t> CHECKSUM{34551};           // version 9032 only
inline constexpr FieldArray<std::uint8_t> GAME_NAME{35, 33};
inline constexpr FieldArray<std::uint8_t> FUEL_PRICE_LEVELS{
    565, 3};  // by fuel kind     // a new game's name, inside NAME
inline constexpr std::size_t GAME_NAME_MAX = 32;
// The scenario briefing: Latin-1, lines ended by CR LF, zero-padded.
inline constexpr FieldArray<std::uint8_t> BRIEFING{602, 301};

inline constexpr Field<std::uint8_t> REDRAW_OPTION{34544};  // not 0: tiles around newly used track redraw
inline constexpr Field<std::uint8_t> OPTION_A{34545};
inline constexpr Field<std::uint8_t> TRACK_ALLOWANCE{34546};  // not 0: new track counts against an allowance
inline constexpr Field<std::uint8_t> OPTION_B{34558};
inline constexpr Field<std::uint8_t> BUDGET_MODE{34543};  // also: no lot expiry
// Also: a stop's cargo slots keep cars loaded even where no later stop accepts.
inline constexpr Field<std::uint8_t> SLOTS_GOVERN = BUDGET_MODE;
inline constexpr Field<std::uint8_t> NO_BORDER_WAIT{34561};  // not 0: no wait between regions
inline constexpr Field<std::uint8_t> NO_ECONOMY{34559};      // no economy cycle, no dividend notices
inline constexpr Field<std::uint8_t> NO_HEADLINE_A{34560};
inline constexpr Field<std::uint8_t> NO_HEADLINE_B{34562};
inline constexpr Field<std::uint8_t> INDUSTRY_SET{35188};
inline constexpr Field<std::uint8_t> AI_LEVEL{35189};
inline constexpr Field<std::uint8_t> FINANCE_MODE{35190};  // 1, 2: computer boards buy back and pay less
// The company the local player chairs (0 = none), and a byte cleared with it.
inline constexpr Field<std::int32_t> LOCAL_COMPANY{35388};
inline constexpr Field<std::uint8_t> LOCAL_COMPANY_MARK{35290};  // not 0: the expansion set of industry types

// A reference year and two years bounded by it.
inline constexpr Field<std::int32_t> YEAR_REFERENCE{34185};
inline constexpr Field<std::int32_t> YEAR_NOT_AFTER{34189};
inline constexpr Field<std::int32_t> YEAR_NOT_BEFORE{34193};

// Player counts stored on saving.
inline constexpr Field<std::uint32_t> PLAYERS_A{336};
inline constexpr Field<std::uint32_t> PLAYERS_B{340};
inline constexpr Field<std::uint32_t> PLAYERS_ONE{344};
inline constexpr Field<std::uint32_t> HUMANS{348};
inline constexpr Field<std::uint32_t> COMPUTERS{352};
inline constexpr Field<std::uint32_t> LAST_PLAYER{356};
// One 5-byte entry per listed player: persona, optional, computer, human, override.
inline constexpr FieldArray<std::uint8_t> PLAYER_ENTRIES{360, 32, 5};
inline constexpr FieldArray<std::uint8_t> POOL_PERSONAS{521, 40};  // persona 1 + i; not 0 = in the pool
// The four ports' 32-byte slots; SLOT_MARK is their byte 17.
inline constexpr std::size_t PORT_SLOT_SIZE = 32;
inline constexpr FieldArray<std::uint8_t> PORT_ANNUAL{34567, 4,
                                                      PORT_SLOT_SIZE};  // 1 annual, 0 manufactured supply
inline constexpr FieldArray<std::uint8_t> PORT_SUPPLIED{34568, 4, PORT_SLOT_SIZE};
inline constexpr FieldArray<float> PORT_QUANTITY{34569, 4, PORT_SLOT_SIZE};
inline constexpr FieldArray<std::uint8_t> PORT_DEMANDED{34573, 4, PORT_SLOT_SIZE};  // 127 = none
inline constexpr FieldArray<std::uint8_t> PORT_MANUFACTURED{34574, 4, PORT_SLOT_SIZE};
inline constexpr FieldArray<std::uint8_t> PORT_CLEARED{34585, 4, PORT_SLOT_SIZE};  // 10 bytes each
inline constexpr std::size_t PORT_CLEARED_BYTES = 10;
inline constexpr Field<std::uint32_t> ROBBERY_LEVEL{35184};
inline constexpr Field<std::uint16_t> WIDTH{561};
inline constexpr Field<std::uint16_t> HEIGHT{563};
inline constexpr Field<std::uint8_t> SAVE_FLAG_A{34551};
inline constexpr Field<std::uint8_t> SAVE_FLAG_B{34555};
inline constexpr Field<std::uint8_t> SAVE_FLAG_SOURCE{34556};
inline constexpr Field<std::uint8_t> SAVE_FLAG_C{34557};
// Four 32-byte slots: a mark byte, then ten bytes cleared when a scenario starts.
inline constexpr FieldArray<std::uint8_t> SLOT_MARK{34584, 4, 32};
inline constexpr std::size_t SLOT_CLEARED_SIZE = 10;
// Table of 53 entries of 9 bytes (u8, u32, u32).
inline constexpr std::size_t ENTRY_TABLE = 34707;
inline constexpr std::size_t ENTRY_SIZE = 9;
inline constexpr std::size_t ENTRY_COUNT = 53;
// By industry type: closed to towns, and this year's growth factor in percent.
inline constexpr FieldArray<std::uint8_t> TYPE_CLOSED{ENTRY_TABLE, ENTRY_COUNT, ENTRY_SIZE};
inline constexpr FieldArray<std::int32_t> GROWTH_FACTOR{ENTRY_TABLE + 1, ENTRY_COUNT, ENTRY_SIZE};

// The price index: its base in hundredths and its yearly rate.
inline constexpr Field<std::int32_t> PRICE_BASE{34539};
inline constexpr Field<float> PRICE_RATE{34547};

inline constexpr Field<std::uint8_t> PRODUCTION_LEVEL{568};
// The map's own industry type, one packed 144-byte record.
inline constexpr FieldArray<std::uint8_t> OWN_INDUSTRY_TYPE{34563, 144};

}  // namespace kelvo::formats::header_field
