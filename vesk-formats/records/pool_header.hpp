#pragma once
// The 36-byte header in front of each record pool of a map.

#include "vesk-formats/pool.hpp"
#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::pool_header_field {

inline constexpr std::size_t SIZE = 36;
inline constexpr Field<std::int32_t> CAPACITY{0};
inline constexpr Field<std::int32_t> RECORD_SIZE{4};
inline constexpr Field<std::int32_t> LINKED{8};
inline constexpr Field<std::int32_t> KEPT12{12};
inline constexpr Field<std::int32_t> HINT{16};
inline constexpr Field<std::int32_t> GROW_STEP{20};
inline constexpr Field<std::int32_t> LIVE_COUNT{24};
inline constexpr Field<std::int32_t> KEPT28{28};
inline constexpr Field<std::uint16_t> HEAD{32};
inline constexpr Field<std::uint16_t> TAIL{34};
// What the reader accepts.
inline constexpr std::uint64_t MAX_CAPACITY = MAX_POOL_SLOTS;
inline constexpr std::uint64_t MAX_RECORD_SIZE = 1048576;

}  // namespace kelvo::formats::pool_header_field
