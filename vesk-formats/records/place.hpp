#pragma once
// Place records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::place_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 180;
inline constexpr Field<std::uint16_t> INDUSTRIES{2};  // first industry of the place's chain
inline constexpr Field<std::int16_t> COLUMN{4};       // the centre
inline constexpr Field<std::int16_t> ROW{6};
inline constexpr Field<std::uint8_t> SIZE_CLASS{
    16};  // 0 to 2; the place's kind: only kind 0 gets a town bonus
inline constexpr Field<std::uint8_t> EDITOR_17{17};  // set by the place editor
inline constexpr Field<std::uint8_t> TEXT{22};       // first byte of the zero-ended name
inline constexpr std::size_t NAME_BYTES = 22;        // 21 bytes and the zero
// The window the interface reads the name from.
inline constexpr std::size_t NAME_WINDOW = 32;
inline constexpr Field<std::uint8_t> ARCHITECTURE{44};  // 0 to 4; also the index of the town's bonus value
inline constexpr Field<std::uint8_t> HOUSES{72};        // the houses count
inline constexpr Field<std::uint8_t> EDITOR_73{73};     // set by the place editor
inline constexpr Field<std::uint8_t> FLAG_45{45};       // cleared by a scenario's rule fix
inline constexpr FieldArray<std::int16_t> WEIGHTS{74, 53};
inline constexpr FieldArray<std::int16_t> AREA{8, 4};  // x0, y0, x1, y1, inclusive
inline constexpr Field<std::int32_t> BONUS{54};        // on offer; 0 or less: none
// Set when a game starts.
inline constexpr Field<std::int32_t> VALUE_46{46};
inline constexpr Field<std::int32_t> VALUE_62{62};
inline constexpr Field<std::uint16_t> LOTS_DELIVERED{62};  // the low half of VALUE_62
inline constexpr Field<std::uint16_t> LOTS_SHIPPED{64};
inline constexpr Field<std::int32_t> START_DATE{66};
// Station naming: the architecture the station takes, the name variants
// already given (bits 0x01..0x20), cleared when all are used.
inline constexpr Field<std::uint8_t> STATION_STYLE = EDITOR_17;
inline constexpr Field<std::uint8_t> STATION_NAMES = FLAG_45;
inline constexpr Field<std::int32_t> NAMES_LEFT{50};
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {INDUSTRIES.end(), COLUMN.end(), ROW.end(), SIZE_CLASS.end(), EDITOR_17.end(),
                               TEXT.offset + NAME_BYTES, ARCHITECTURE.end(), HOUSES.end(), EDITOR_73.end(),
                               FLAG_45.end(), WEIGHTS.end()});

inline constexpr Field<std::uint16_t> OWN_ID{0};
// The town's tiles that are neither water nor of terrain class 8, counted when
// a game starts or a map is saved; station naming reads the same word.
inline constexpr Field<std::int32_t> LAND_TILES = NAMES_LEFT;

// The yearly town step's fields.
inline constexpr Field<std::uint8_t> KIND = SIZE_CLASS;         // 0 city, 1 region; larger kinds never grow
inline constexpr Field<std::uint8_t> TOWN_SIZE = ARCHITECTURE;  // the town's size class, 0..4
inline constexpr Field<float> PRODUCTION{18};                   // of the town's buildings this year
inline constexpr Field<float> LINKED_PRODUCTION{58};            // of those linked to a station
inline constexpr Field<std::uint8_t> STATION_FLAG = FLAG_45;    // cleared when no station is left
inline constexpr Field<std::int32_t> GROWTH_INDEX = VALUE_46;
inline constexpr Field<std::int32_t> NO_SHRINK_BEFORE = START_DATE;  // minute
inline constexpr Field<std::uint16_t> INTENSITY{70};                 // 80..120
inline constexpr Field<std::uint8_t> TREND = EDITOR_73;              // signed, -2..6
inline constexpr FieldArray<std::int16_t> DEMAND = WEIGHTS;          // unsigned, by industry type

}  // namespace kelvo::formats::place_record
