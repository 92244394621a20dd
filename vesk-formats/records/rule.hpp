#pragma once
// The fixed record of a scenario rule (version 9032 layout).

#include "vesk-formats/records/field.hpp"

#include <cstdint>

namespace kelvo::formats::rule_field {

inline constexpr std::size_t SIZE = 866;
inline constexpr Field<std::int32_t> TOKEN_COUNT{4};  // the reader refuses a negative count
// Scope of the condition: set from the tokens' scope flags when it is compiled.
inline constexpr Field<std::uint32_t> USES_COMPANY{36};
inline constexpr Field<std::uint32_t> USES_PLAYER{40};
inline constexpr Field<std::uint32_t> COMPANY_SCOPE{44};
inline constexpr Field<std::uint32_t> PLAYER_SCOPE{48};
inline constexpr Field<std::uint32_t> TRIGGER{52};
inline constexpr Field<std::uint32_t> SCOPE_60{60};
inline constexpr Field<std::uint32_t> SWITCH_72{72};
inline constexpr Field<std::uint32_t> SWITCH_76{76};
inline constexpr Field<std::uint32_t> TERRITORY_SCOPE{800};
inline constexpr Field<std::uint32_t> USES_TERRITORY{804};
// Effect bytes that the fixes of particular scenarios check or change.
inline constexpr Field<std::uint8_t> EFFECT_105{105};
inline constexpr Field<std::uint8_t> EFFECT_117{117};
inline constexpr Field<std::uint8_t> EFFECT_121{121};
inline constexpr Field<std::uint8_t> EFFECT_150{150};
inline constexpr Field<std::uint8_t> EFFECT_195{195};
inline constexpr Field<std::uint8_t> EFFECT_349{349};

}  // namespace kelvo::formats::rule_field
