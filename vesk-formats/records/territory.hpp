#pragma once
// Territory records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::territory_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 788;
inline constexpr Field<std::int32_t> ID{0};                   // low five bits: the tiles' number
inline constexpr FieldArray<std::uint8_t> NAME{4, 32};        // Latin-1, zero-padded
inline constexpr FieldArray<std::int16_t> MODIFIERS{88, 32};  // price percentages by cost kind
inline constexpr Field<std::uint8_t> SHOWS_BORDER{36};        // not 0 when the border is drawn
inline constexpr Field<std::uint8_t> REMAP{42};               // the territory this one counts as
inline constexpr std::size_t MIN_SIZE =
    record_reach(STORED_SIZE, {ID.end(), NAME.end(), MODIFIERS.end(), SHOWS_BORDER.end(), REMAP.end()});

}  // namespace kelvo::formats::territory_record
