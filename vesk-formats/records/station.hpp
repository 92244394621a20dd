#pragma once
// Station records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::station_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 1223;
inline constexpr Field<std::int32_t> COMPANY{57};
inline constexpr Field<std::int32_t> CLOSED{69};   // 0 for a station in use
inline constexpr Field<std::uint32_t> OWN_ID{0};   // the station's own id, as stored
inline constexpr Field<std::int32_t> BUILDING{4};  // its building (an industry record), 0 when none
inline constexpr Field<std::uint32_t> COLUMN{10};
inline constexpr Field<std::uint32_t> LINKS_A{61};  // first link; cleared when the station leaves the chains
inline constexpr Field<std::uint32_t> LINKS_B{65};  // the number of links
inline constexpr Field<std::uint32_t> ROW{14};
inline constexpr FieldArray<float> DECAYING{625, 44};  // values that lose 6 % a month
inline constexpr std::size_t NAME_AT = 26;             // the zero-ended name window
inline constexpr std::size_t NAME_LENGTH = 31;
inline constexpr Field<std::uint32_t> SERVICES{73};  // improvement and service flags
inline constexpr std::uint32_t REFILL_A = 0x400;
inline constexpr std::uint32_t REFILL_C = 0x800;
inline constexpr std::uint32_t REFILL_B = 0x200000;
inline constexpr Field<std::uint32_t> TERRITORY{1197};  // the territory of the station's tile
// Notifications of linked industries, lots shipped, lots delivered.
inline constexpr FieldArray<std::uint16_t> YEAR_COUNTS{1205, 3};
inline constexpr FieldArray<std::uint8_t> YEAR_BYTES{89, 8};  // cleared with its industry's year
inline constexpr Field<std::uint8_t> START_CLEARED{
    1211};  // cleared when a game starts  // cleared at each year end
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {BUILDING.end(), COMPANY.end(), CLOSED.end(), LINKS_A.end(), LINKS_B.end(),
                               COLUMN.end(), ROW.end(), TERRITORY.end()});

inline constexpr Field<std::uint8_t> SIZE_CLASS{8};        // 0..2
inline constexpr Field<std::int32_t> PLACE{83};            // the place of the station's tile, 0 = none
inline constexpr Field<std::uint16_t> NETWORK{87};         // network label, 0 = none
inline constexpr Field<std::int32_t> SERVING{1201};        // companies serving its network
inline constexpr FieldArray<float> DELIVERED{625, 44};     // = DECAYING: delivered amount by cargo
inline constexpr std::uint8_t SUPPLY_FROM_NEIGHBOUR = 2;   // a SUPPLY_FLAG value
inline constexpr Field<std::int32_t> REVENUE_SHIPPED{89};  // running totals of the lots' revenue
inline constexpr Field<std::int32_t> REVENUE_DELIVERED{93};
inline constexpr Field<std::uint16_t> LOTS_SHIPPED = YEAR_COUNTS.at(1);
inline constexpr Field<std::uint16_t> LOTS_DELIVERED = YEAR_COUNTS.at(2);
inline constexpr Field<std::uint8_t> REACHED = START_CLEARED;  // 1 once a train reached it
inline constexpr Field<std::uint8_t> CARGO17_MARK{1216};
// Written by station creation.
inline constexpr Field<std::int32_t> PICTURE_COLUMN{18};  // the tile the station picture is drawn around
inline constexpr Field<std::int32_t> PICTURE_ROW{22};
inline constexpr Field<std::int32_t> PICTURE_CLASS{77};  // 0..12
// SERVICES bits.
inline constexpr std::uint32_t DWELL_SHORT = 0x08;  // scale the unloading dwell
inline constexpr std::uint32_t DWELL_LONG = 0x10;
inline constexpr std::uint32_t SHORT_BORDER_WAIT = 0x200;
inline constexpr std::uint32_t BONUS_A = 0x20;  // cargo-0 bonus shares
inline constexpr std::uint32_t BONUS_B = 0x40;
inline constexpr std::uint32_t BONUS_C = 0x80;
inline constexpr std::uint32_t BONUS_D = 0x8000;
inline constexpr std::uint32_t BONUS_E = 0x10000;

// Supply and demand tables by cargo index 0..43, rebuilt weekly and monthly.
inline constexpr std::size_t CARGO_KINDS = 44;
inline constexpr Field<std::uint8_t> DEMAND_TIER_2{81};                   // 1: eight demand weights reached
inline constexpr Field<std::uint8_t> DEMAND_TIER_1{82};                   // 1: four demand weights reached
inline constexpr FieldArray<std::int16_t> SUPPLY_COUNT{97, CARGO_KINDS};  // lots the station can load
inline constexpr FieldArray<float> PRODUCTION_RATE{185, CARGO_KINDS};
inline constexpr FieldArray<std::uint8_t> SUPPLY_FLAG{361,
                                                      CARGO_KINDS};  // 1 linked producer, 2 neighbour lots
inline constexpr FieldArray<std::uint8_t> ACCEPTS{405, CARGO_KINDS};
inline constexpr FieldArray<float> DEMAND{449, CARGO_KINDS};
inline constexpr FieldArray<std::uint8_t> CARGO_LEVEL{801, CARGO_KINDS};  // 0..9
inline constexpr Field<std::uint8_t> SPECIAL_LOADED{1213};  // 1 once a pile lot of cargo 17 was loaded here
inline constexpr Field<std::uint16_t> DROPPED_LOTS{1214};   // head of the lots dropped here, 0 = none

// What the scenario rules read: the place as a 16-bit id, the network
// label's low byte, and the visited flag (in START_CLEARED).
inline constexpr Field<std::uint16_t> CITY{83};
inline constexpr Field<std::uint8_t> NETWORK_LOW{87};
inline constexpr Field<std::uint8_t> VISITED{START_CLEARED.offset};

}  // namespace kelvo::formats::station_record
