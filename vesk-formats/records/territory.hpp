#pragma once
// Territory records.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::territory_record {

// The size the game stores; the reader refuses shorter records.
inline constexpr std::size_t STORED_SIZE = 788;
inline constexpr Field<std::uint32_t> ID{0};                     // low five bits: the tiles' number
inline constexpr FieldArray<std::uint8_t> NAME{4, 32};           // zero-ended, 31 bytes and the zero
inline constexpr FieldArray<std::uint8_t> OPENING_FLAGS{35, 7};  // a new territory sets them to 1
inline constexpr Field<std::uint8_t> FLAG_37{37};
inline constexpr FieldArray<std::uint8_t> ACCESS_A{38, 4};   // access rights
inline constexpr FieldArray<std::uint16_t> PERCENTS{59, 4};  // 50 in a new territory
inline constexpr Field<std::uint8_t> FLAG_67{67};
// PERCENTS read as the base prices of the four access rights (run trains,
// lay track, buy buildings, build stations), signed.
inline constexpr FieldArray<std::int16_t> RIGHT_PRICES{59, 4};
inline constexpr Field<std::uint8_t> RIGHTS_ONE_AT_A_TIME = FLAG_67;  // not 0: rights are sold singly
inline constexpr FieldArray<std::uint8_t> ACCESS_B{68, 4};  // more access rights, 1 in a new territory
inline constexpr Field<std::uint16_t> EDITOR_78{78};        // also the goodwill base of the companies' blocks
inline constexpr Field<std::uint16_t> YEAR_COUNT{82};       // cleared at each year end
// Cleared when a game starts.
inline constexpr FieldArray<std::uint8_t> START_CLEARED{43, 16};
inline constexpr Field<std::int32_t> COUNT_PAIR{82};
inline constexpr Field<std::uint32_t> CARS_DELIVERED{84};  // running total; YEAR_COUNT the year's
inline constexpr Field<std::int16_t> VALUE_86{86};
inline constexpr FieldArray<std::uint8_t> MODIFIER_BYTES{88, 700};
inline constexpr FieldArray<std::int16_t> MODIFIERS{88, 32};  // price percentages by cost kind
inline constexpr Field<std::uint8_t> SHOWS_BORDER{36};        // not 0 when the border is drawn
inline constexpr Field<std::uint8_t> REMAP{42};               // the territory this one counts as
// The same byte read by the rights purchase: not 0 = this territory's rights
// are bought on their own, not with the territory it remaps to.
inline constexpr Field<std::uint8_t> SEPARATE_RIGHTS{36};
inline constexpr std::size_t MIN_SIZE = record_reach(
    STORED_SIZE, {ID.end(), NAME.end(), OPENING_FLAGS.end(), ACCESS_A.end(), PERCENTS.end(), FLAG_67.end(),
                  ACCESS_B.end(), EDITOR_78.end(), MODIFIERS.end(), SHOWS_BORDER.end(), REMAP.end()});

inline constexpr Field<std::int16_t> TRACK_TILES{80};
// Scenario rules' variables 1 to 4 (inside START_CLEARED), and the effect
// slots of the territory: one i16 percentage per effect position.
inline constexpr FieldArray<std::int32_t> VARIABLES{43, 4};
inline constexpr FieldArray<std::int16_t> FIGURE_SLOTS{88, 350};
inline constexpr Field<std::uint16_t> TRACK_TILES_U{80};
// The territory's tiles that are not water, counted when a game starts or a map is saved.
inline constexpr Field<std::int32_t> LAND_TILES{72};

}  // namespace kelvo::formats::territory_record
