#pragma once
// Saved-tile records (the map's fifteenth pool): the terrain bits of one
// tile as they were before a building's fields changed them, chained per
// building so that its destruction can give the land back.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::saved_tile_record {

inline constexpr std::size_t STORED_SIZE = 7;
inline constexpr Field<std::int8_t> DX{0};  // the tile, from the building's centre tile
inline constexpr Field<std::int8_t> DY{1};
// Low nibble: the tile's overlay kind; high nibble: the low four bits of tile byte 3.
inline constexpr Field<std::uint8_t> BITS{2};
inline constexpr Field<std::uint16_t> TERRAIN{3};  // the tile's terrain value >> 4
inline constexpr Field<std::uint16_t> NEXT{5};     // the next record of the chain, 0 at its end

}  // namespace kelvo::formats::saved_tile_record
