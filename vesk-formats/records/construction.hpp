#pragma once
// The record fields that track laying, station networks, catchment links and
// the industry type table's preparation read and write, beside the fields
// each record's own table names.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::company_record {
// Track tiles by kind; they lie in the yearly block but the year end keeps them.
inline constexpr Field<std::int32_t> TRACK_SINGLE{390};
inline constexpr Field<std::int32_t> TRACK_DOUBLE{394};
inline constexpr Field<std::int32_t> TRACK_ELECTRIC{398};
inline constexpr Field<std::int32_t> MAIN_STATION{374};      // 0 = none
inline constexpr Field<std::int32_t> MAIN_NETWORK{378};      // network label of the main station
inline constexpr Field<std::int32_t> NETWORK_STATIONS{426};  // stations in that network
inline constexpr FieldArray<std::int16_t> TERRITORY_TRACK{1148, 32, 493};  // track tiles per territory
inline constexpr FieldArray<std::int32_t> NETWORK_BOX{16947, 4};           // min x, min y, max x, max y
}  // namespace kelvo::formats::company_record

namespace kelvo::formats::global_field {
// Track tiles on the map: all, single, double, electrified.
inline constexpr FieldArray<std::uint32_t> TRACK_TOTALS{14389, 4};
}  // namespace kelvo::formats::global_field

namespace kelvo::formats::header_field {
inline constexpr Field<std::uint8_t> PRODUCTION_LEVEL{568};
// The map's own industry type, one packed 144-byte record.
inline constexpr FieldArray<std::uint8_t> OWN_INDUSTRY_TYPE{34563, 144};
}  // namespace kelvo::formats::header_field

namespace kelvo::formats::industry_record {
inline constexpr Field<std::int16_t> ANCHOR_X{26};
inline constexpr Field<std::int16_t> ANCHOR_Y{28};
inline constexpr Field<std::int16_t> CENTRE_X{30};
inline constexpr Field<std::int16_t> CENTRE_Y{32};
inline constexpr Field<std::uint8_t> DESTROYED{79};
}  // namespace kelvo::formats::industry_record

namespace kelvo::formats::link_record {
inline constexpr Field<std::uint16_t> BUILDING{0};
inline constexpr Field<std::uint16_t> DISTANCE{4};
inline constexpr Field<std::int32_t> NEXT_OF_STATION{10};  // NEXT is the building's chain
}  // namespace kelvo::formats::link_record

namespace kelvo::formats::p80_record {
inline constexpr Field<std::uint16_t> TRAIN{1};  // a train standing on the tile, 0 = none
}  // namespace kelvo::formats::p80_record

namespace kelvo::formats::place_record {
inline constexpr Field<std::uint16_t> OWN_ID{0};
}  // namespace kelvo::formats::place_record

namespace kelvo::formats::station_record {
inline constexpr Field<std::uint8_t> SIZE_CLASS{8};  // 0..2
inline constexpr Field<std::int32_t> PLACE{83};      // the place of the station's tile, 0 = none
inline constexpr Field<std::uint16_t> NETWORK{87};   // network label, 0 = none
inline constexpr Field<std::int32_t> SERVING{1201};  // companies serving its network
}  // namespace kelvo::formats::station_record

namespace kelvo::formats::territory_record {
inline constexpr Field<std::int16_t> TRACK_TILES{80};
}  // namespace kelvo::formats::territory_record

namespace kelvo::formats::track_record {
inline constexpr std::uint8_t WATER_SPAN = 0x08;       // bit of PIECE_FLAGS: a piece of a water span
inline constexpr Field<std::uint8_t> GRADE{18};        // 0..120
inline constexpr Field<std::uint16_t> COST_SHARE{21};  // an eighth of what laying it cost
inline constexpr std::uint8_t UNCROSSED =
    0x02;  // of SHEET_FLAGS: cleared when another company's route crosses by river
}  // namespace kelvo::formats::track_record
