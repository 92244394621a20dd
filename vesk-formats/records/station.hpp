#pragma once
// Station records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::station_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 1223;
inline constexpr Field<std::int32_t> COMPANY{57};
inline constexpr Field<std::int32_t> CLOSED{69};  // 0 for a station in use
inline constexpr std::size_t MIN_SIZE = record_reach(STORED_SIZE, {COMPANY.end(), CLOSED.end()});

}  // namespace kelvo::formats::station_record
