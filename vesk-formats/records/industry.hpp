#pragma once
// Industry records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::industry_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 159;
inline constexpr Field<std::uint16_t> PLACE{2};          // the place whose chain holds it
inline constexpr Field<std::uint16_t> NEXT_IN_PLACE{4};  // next industry of that chain
inline constexpr Field<std::uint8_t> TYPE{6};
inline constexpr Field<std::uint8_t> INDUSTRY_TYPE{7};  // of its building type; 0 = a station building
inline constexpr Field<std::uint16_t> FIRST_LOT{77};    // head of the chain of its lots, 0 = none
inline constexpr Field<std::uint16_t> STATION{8};
// Tile of the building; read signed where a step compares signed. As 16 bits,
// the NOT_PLACED bit set (a negative value) keeps it off the map.
inline constexpr Field<std::int16_t> X{34};
inline constexpr Field<std::int16_t> Y{36};
inline constexpr std::uint16_t NOT_PLACED = 0x8000;
inline constexpr Field<std::int32_t> LINKS{47};  // first supply link
inline constexpr Field<std::uint8_t> LINKED_STATIONS{51};
inline constexpr Field<std::uint16_t> LEVEL_PERCENT{75};   // written by the year end
inline constexpr Field<std::uint8_t> STATION_STYLE{82};    // 0..5
inline constexpr Field<std::uint16_t> SAVED_TILES{80};     // head of its fields' saved-tile chain, 0 = none
inline constexpr Field<std::uint16_t> YEAR_INPUT{52};      // the year's input count, cleared yearly
inline constexpr Field<std::uint16_t> YEAR_THOUSANDS{54};  // the yearly amount / 1000
inline constexpr Field<std::int16_t> STARTED_YEAR{60};
inline constexpr Field<std::uint8_t> INACTIVE{79};            // not 0: the yearly steps pass it over
inline constexpr FieldArray<std::int32_t> LIFE_DATES{83, 4};  // from the building type's dates
inline constexpr FieldArray<std::uint8_t> DELIVERIES{99, 8};  // this year's, cleared yearly
inline constexpr Field<std::uint8_t> DATES_FLAG{46};
inline constexpr Field<float> RATING{147};
inline constexpr Field<std::uint16_t> OWNER_ID{151};  // the owning company, 0 = none
inline constexpr Field<std::int16_t> OWNER{151};
inline constexpr Field<std::int32_t> PRICE_PAID{153};
inline constexpr Field<std::uint8_t> TERRITORY{157};
inline constexpr FieldArray<std::uint16_t> PILES{139, 4};  // live lots per cargo slot
inline constexpr Field<std::uint16_t> PILE_OTHER{137};     // live lots of other cargo
inline constexpr Field<std::uint8_t> DELIVERED_OTHER{98};  // lots of other cargo delivered, this year
inline constexpr FieldArray<float> INPUT_STOCKS{107, 8};
inline constexpr Field<std::uint32_t> UPGRADE_CLEARED{66};  // zeroed for every started scenario
inline constexpr std::size_t MIN_SIZE = record_reach(
    STORED_SIZE, {PLACE.end(), NEXT_IN_PLACE.end(), TYPE.end(), INDUSTRY_TYPE.end(), STATION.end(), X.end(),
                  Y.end(), LINKS.end(), STATION_STYLE.end(), LINKED_STATIONS.end(), LEVEL_PERCENT.end(),
                  OWNER.end(), PRICE_PAID.end(), TERRITORY.end(), UPGRADE_CLEARED.end()});

inline constexpr Field<std::int16_t> ANCHOR_X{26};
inline constexpr Field<std::int16_t> ANCHOR_Y{28};
inline constexpr Field<std::int16_t> CENTRE_X{30};
inline constexpr Field<std::int16_t> CENTRE_Y{32};
inline constexpr Field<std::uint8_t> DESTROYED{79};
inline constexpr Field<std::uint8_t> DEMAND_FLAGS{158};
// Written by building creation.
inline constexpr Field<std::uint16_t> OWN_ID{0};
inline constexpr FieldArray<std::int16_t> CORNER_X{10, 4};  // per direction 0..3
inline constexpr FieldArray<std::int16_t> CORNER_Y{18, 4};
inline constexpr FieldArray<std::int16_t> COVERED{38, 4};      // min x, min y, max x, max y
inline constexpr Field<std::uint8_t> NO_STATION = DATES_FLAG;  // asked to create no station
inline constexpr Field<std::int16_t> ENTRANCE_X{62};           // -1 for a building without a station
inline constexpr Field<std::int16_t> ENTRANCE_Y{64};
inline constexpr Field<float> FACTOR_71{71};   // 1.0 in a new building and after every pile recount
inline constexpr std::uint8_t DEMANDS = 0x80;  // consulted only under the budget-mode option

// Town buildings.
inline constexpr Field<std::uint8_t> NOT_COUNTED = DATES_FLAG;  // 0 for a building the town counts
inline constexpr FieldArray<std::uint8_t> FILL{56, 4};          // the allocator's fill pattern

// Production. The clocks share their bytes with LIFE_DATES: the building's
// dates seed them, production moves them on.
inline constexpr FieldArray<std::uint32_t> PRODUCTION_CLOCKS{83, 4};  // minute up to which a slot produced
inline constexpr FieldArray<std::uint8_t> PRODUCED{103, 4};           // lots made by each slot, wrapping
inline constexpr Field<std::uint8_t> LOT_BUDGET = DEMAND_FLAGS;       // bits 0..6, the budget mode's lots
inline constexpr std::uint8_t LOT_BUDGET_MASK = 0x7F;

}  // namespace kelvo::formats::industry_record
