#pragma once
// The fixed record of a scenario rule (version 9032 layout), and where the
// older 712-byte record (version 9020) keeps the same fields.

#include "vesk-formats/records/field.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace kelvo::formats::rule_field {

inline constexpr std::size_t SIZE = 866;
inline constexpr Field<std::int32_t> TOKEN_COUNT{4};  // the reader refuses a negative count
inline constexpr Field<std::uint32_t> SCHEDULED{16};
inline constexpr Field<std::uint32_t> DUE_YEAR{20};
inline constexpr Field<std::uint32_t> DUE_MONTH{24};
inline constexpr Field<std::uint32_t> DUE_PLAYER{28};
inline constexpr Field<std::uint32_t> DUE_COMPANY{32};
// Scope of the condition: set from the tokens' scope flags when it is compiled.
// The USES_ fields say the rule is checked once per company, player or
// territory; the _SCOPE fields that the condition reads one.
inline constexpr Field<std::uint32_t> USES_COMPANY{36};
inline constexpr Field<std::uint32_t> USES_PLAYER{40};
inline constexpr Field<std::uint32_t> COMPANY_SCOPE{44};
inline constexpr Field<std::uint32_t> PLAYER_SCOPE{48};
inline constexpr Field<std::uint32_t> TRIGGER{52};
inline constexpr Field<std::uint32_t> AI_COMPANIES{56};
inline constexpr Field<std::uint32_t> HUMAN_COMPANIES{60};
inline constexpr Field<std::uint32_t> AI_PLAYERS{64};
inline constexpr Field<std::uint32_t> HUMAN_PLAYERS{68};
inline constexpr Field<std::uint32_t> ONLY_ONCE{72};
inline constexpr Field<std::uint32_t> FIRED{76};
// The part of FIRED that the trigger firing keeps in step with the working rules.
inline constexpr Field<std::uint8_t> FIRED_LOW{FIRED.offset};
inline constexpr Field<std::uint32_t> OUTPUT_KIND{96};
inline constexpr std::size_t EFFECT_COUNT = 350;
inline constexpr FieldArray<std::int8_t> EFFECTS_0{100, EFFECT_COUNT};
inline constexpr FieldArray<std::int8_t> EFFECTS_1{450, EFFECT_COUNT};
inline constexpr Field<std::uint32_t> TERRITORY_SCOPE{800};
inline constexpr Field<std::uint32_t> USES_TERRITORY{804};
inline constexpr Field<std::int16_t> ONLY_TERRITORY{808};
inline constexpr Field<std::uint32_t> SHOW_IF_FALSE{810};
inline constexpr Field<std::uint32_t> MESSAGE_ONCE_PER_CHECK{814};
inline constexpr Field<std::uint8_t> HUMAN_COMPANY_ONLY{847};
inline constexpr Field<std::uint8_t> HUMAN_PLAYER_ONLY{848};
inline constexpr Field<std::uint8_t> PLAYER_MODE{849};
inline constexpr Field<std::uint32_t> PERMANENT_0{850};
inline constexpr Field<std::uint32_t> PERMANENT_1{854};
inline constexpr Field<std::uint32_t> DELAY_MONTHS_0{858};
inline constexpr Field<std::uint32_t> DELAY_MONTHS_1{862};
// The byte ranges (offset, length) a rule edited in the rules editor takes
// from its new form, in this order; the rest of an existing record is kept.
inline constexpr std::array<std::pair<std::size_t, std::size_t>, 22> EDITED_RANGES = {{
    {4, 4},   {36, 4},  {40, 4},   {44, 8},    {52, 4},  {56, 4},  {60, 4},  {64, 4},
    {68, 4},  {72, 4},  {96, 4},   {100, 700}, {800, 4}, {804, 4}, {808, 4}, {810, 4},
    {814, 4}, {847, 3}, {850, 16}, {76, 4},    {16, 16}, {862, 4},
}};

// Effect bytes that the fixes of particular scenarios check or change.
inline constexpr Field<std::uint8_t> EFFECT_105{105};
inline constexpr Field<std::uint8_t> EFFECT_117{117};
inline constexpr Field<std::uint8_t> EFFECT_121{121};
inline constexpr Field<std::uint8_t> EFFECT_150{150};
inline constexpr Field<std::uint8_t> EFFECT_195{195};
inline constexpr Field<std::uint8_t> EFFECT_349{349};

// The 712-byte record: the same fields up to the effects, shorter effect
// arrays, and every field from TERRITORY_SCOPE on this many bytes earlier.
inline constexpr std::size_t OLD_SIZE = 712;
inline constexpr std::size_t OLD_EFFECT_COUNT = 273;
inline constexpr FieldArray<std::int8_t> OLD_EFFECTS_0{100, OLD_EFFECT_COUNT};
inline constexpr FieldArray<std::int8_t> OLD_EFFECTS_1{373, OLD_EFFECT_COUNT};
inline constexpr std::size_t OLD_TAIL_SHIFT = 154;

}  // namespace kelvo::formats::rule_field
