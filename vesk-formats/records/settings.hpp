#pragma once
// The 182-byte settings block of a map.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::settings_field {

inline constexpr std::size_t SIZE = 182;
inline constexpr Field<std::int32_t> CARRIED{46};
inline constexpr Field<std::uint8_t> RULE_OPTIONS{50};
// Two levels the delivery revenue reads.
inline constexpr Field<std::uint8_t> REVENUE_A{52};
inline constexpr Field<std::uint8_t> REVENUE_B{53};
inline constexpr Field<std::uint16_t> START_YEAR{34};  // 0: the map's own clock
// One 4-byte slot per listed player.
inline constexpr FieldArray<std::uint8_t> SLOT_PERSONA{54, 32, 4};
inline constexpr FieldArray<std::uint8_t> SLOT_CONTROL{55, 32, 4};  // bit 7: a computer player
inline constexpr FieldArray<std::uint8_t> SLOT_USE{
    57, 32, 4};  // bit 0: the slot takes part  // bits 3-5 and 0-2: two option levels
// What a new game's start patches besides START_YEAR: the seed over
// CARRIED; only a block longer than START_PATCH_MIN bytes is patched.
inline constexpr Field<std::uint32_t> START_SEED{CARRIED.offset};
inline constexpr std::size_t START_PATCH_MIN = 53;

}  // namespace kelvo::formats::settings_field

// The 134 scenario-settings bytes a new game copies from the header, as a
// campaign map fills them.
namespace kelvo::formats::scenario_settings_field {

inline constexpr std::size_t SIZE = 134;
inline constexpr Field<std::uint32_t> CAMPAIGN_DIFFICULTY{0};  // 0 to 2
inline constexpr Field<std::uint32_t> CAMPAIGN_MAP_ROW{22};    // the map's row in the campaign's list
inline constexpr Field<std::uint32_t> IN_CAMPAIGN{26};         // 1 in a campaign
inline constexpr Field<std::uint32_t> CAMPAIGN_BONUS{42};      // the starting bonus chosen, 0 to 2
inline constexpr Field<std::uint8_t> CAMPAIGN_INDEX{61};       // which of the campaigns

}  // namespace kelvo::formats::scenario_settings_field
