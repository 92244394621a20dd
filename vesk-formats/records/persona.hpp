#pragma once
// Rows of the persona table in the data image: the character traits a
// person's persona index selects.

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::persona_row {

inline constexpr std::uint32_t TABLE_VA = 0x551E89;
inline constexpr std::uint32_t SIZE = 35;
// How far the computer persons' share trading leans toward buying on margin,
// selling short, and trading in companies that another person chairs.
inline constexpr Field<std::uint8_t> VALUE{0};
// Which of the editor's three persona pools (0 to 2) the persona belongs to.
inline constexpr Field<std::uint8_t> REGION{1};
inline constexpr Field<std::int32_t> RATING{2};
inline constexpr Field<std::uint16_t> NAME_TEXT{30};       // text table id
inline constexpr Field<std::uint16_t> BIOGRAPHY_TEXT{32};  // text table id
inline constexpr Field<std::int32_t> MARGIN_FACTOR{6};
inline constexpr Field<std::int32_t> SHORT_FACTOR{10};
inline constexpr Field<std::int32_t> RIVAL_FACTOR{14};
// The computer company's building budget, network pace and investment appetite.
inline constexpr Field<std::int32_t> BUILD_FACTOR{18};
inline constexpr Field<std::int32_t> PACE{22};
inline constexpr Field<std::int32_t> INVEST_FACTOR{26};

}  // namespace kelvo::formats::persona_row
