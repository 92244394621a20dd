#pragma once
// Industry records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::industry_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 159;
inline constexpr Field<std::uint8_t> TYPE{6};
inline constexpr Field<std::uint8_t> INDUSTRY_TYPE{7};  // of its building type; 0 = a station building
inline constexpr Field<std::uint16_t> STATION{8};
inline constexpr Field<std::int32_t> LINKS{47};  // first supply link
inline constexpr Field<std::uint8_t> LINKED_STATIONS{51};
inline constexpr Field<std::uint16_t> LEVEL_PERCENT{75};  // written by the year end
inline constexpr Field<std::int16_t> OWNER{151};
inline constexpr Field<std::int32_t> PRICE_PAID{153};
inline constexpr Field<std::uint8_t> TERRITORY{157};
inline constexpr Field<std::uint32_t> UPGRADE_CLEARED{66};  // zeroed for every started scenario
// Tile of an industry of its own (INDUSTRY_TYPE not 0); a station building names its STATION.
inline constexpr Field<std::int16_t> COLUMN{34};
inline constexpr Field<std::int16_t> ROW{36};
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {TYPE.end(), INDUSTRY_TYPE.end(), STATION.end(), LINKS.end(),
                               LINKED_STATIONS.end(), LEVEL_PERCENT.end(), OWNER.end(), PRICE_PAID.end(),
                               TERRITORY.end(), UPGRADE_CLEARED.end(), COLUMN.end(), ROW.end()});

}  // namespace kelvo::formats::industry_record
