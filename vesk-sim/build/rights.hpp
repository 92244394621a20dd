#pragma once
// Companies' access rights in territories: granting and withdrawing them,
// with the territories tied to one by their remap byte.

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Rights bits of a company's byte for a territory.
inline constexpr std::uint8_t RIGHT_RUN_TRAINS = 1;
inline constexpr std::uint8_t RIGHT_LAY_TRACK = 2;
inline constexpr std::uint8_t RIGHT_BUY_BUILDINGS = 4;
inline constexpr std::uint8_t RIGHT_BUILD_STATIONS = 8;

// Grants (grant not 0) or withdraws the rights of the mask in a territory and
// in the territories tied to it, for the company or, with company 0, for
// every company in play. Callers pass tied = false.
void territory_rights_set(OpContext& ctx, std::int32_t territory, std::uint8_t mask, std::uint8_t grant,
                          std::int32_t company, bool tied);

}  // namespace kelvo::sim
