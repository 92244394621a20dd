#pragma once
// A tile of the map's tile grid.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::tile_field {

inline constexpr std::size_t SIZE = 10;
inline constexpr Field<std::uint16_t> KIND{0};
inline constexpr std::uint16_t RIVER = 0x01;           // bit of KIND
inline constexpr std::uint16_t RESERVED = 0x08;        // bit of KIND: a reserved cell
inline constexpr Field<std::uint8_t> STATION_MARK{1};  // 'a' or 'b' on a station tile
inline constexpr Field<std::uint8_t> FLAGS{2};
inline constexpr std::uint8_t FLAG_HAS_MARKED = 0x10;
inline constexpr std::uint8_t FLAG_HAS_TRACK = 0x20;
inline constexpr std::uint8_t FLAG_BLOCKED = 0x40;        // set with the track-blocked mark
inline constexpr std::uint8_t FLAG_RIVER_BRIDGE = 0x80;   // a river bridge piece on the tile
inline constexpr std::uint8_t TREE_KIND_MASK = 0x0F;      // the low bits of FLAGS
inline constexpr Field<std::uint8_t> TREES{3};            // low five bits: the density code
inline constexpr std::uint8_t TREES_KEEP_BLOCKED = 0x20;  // road; keeps the track-blocked mark
inline constexpr std::uint8_t TREES_SPECIAL_TRACK = 0x40;
inline constexpr Field<std::uint16_t> CHAIN{4};  // first structure record
inline constexpr Field<std::uint8_t> MARKS{6};   // flat, overlay, edge, occupied, even shade
inline constexpr std::uint8_t MARK_STATION_TRACK = 0x02;
inline constexpr std::uint8_t MARK_CLASSIFY = 0x40;
inline constexpr std::uint8_t MARK_TRACK_BLOCKED = 0x80;
inline constexpr std::uint8_t KIND_RIVER = 0x01;  // the low byte of KIND
inline constexpr Field<std::uint16_t> TRACK{7};
inline constexpr Field<std::uint8_t> TERRITORY{9};

}  // namespace kelvo::formats::tile_field
