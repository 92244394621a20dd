#pragma once
// The tile bytes and record fields the map scene reads, named once.

#include <cstddef>
#include <cstdint>

namespace kelvo::render {

namespace tile_field {
inline constexpr std::size_t GROUND = 0;      // u16: ground variant << 6 | flags
inline constexpr std::size_t TREE_KIND = 2;   // low four bits
inline constexpr std::size_t TREE_COUNT = 3;  // low five bits: the density code
inline constexpr std::size_t TRACK_ID = 7;    // u16 Track record id, 0 for none
}  // namespace tile_field

namespace track_field {
inline constexpr std::size_t CONNECTION = 0;    // u8 connection code
inline constexpr std::size_t SHEET_FLAGS = 35;  // bit 0: a piece of the second track sheet
inline constexpr std::uint8_t SECOND_SHEET = 0x01;
}  // namespace track_field

namespace industry_field {
inline constexpr std::size_t TYPE = 6;    // u8 building type: 0..23 stations, 24..121 buildings
inline constexpr std::size_t X = 34;      // u16 tile column; bit 15 set: not placed
inline constexpr std::size_t Y = 36;      // u16 tile row; bit 15 set: not placed
inline constexpr std::size_t STYLE = 82;  // u8 station style 0..5
inline constexpr std::size_t MIN_SIZE = 38;
inline constexpr std::uint16_t NOT_PLACED = 0x8000;
}  // namespace industry_field

}  // namespace kelvo::render
