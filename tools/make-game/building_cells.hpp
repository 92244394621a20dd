#pragma once
// Footprints of the invented building types: station types laid along their
// track axis with an entrance on it, industries and town buildings as solid
// squares whose cells are farm fields only where the type is a farm.

#include <array>
#include <cstdint>

namespace kelvo::mkgame {

inline constexpr std::uint32_t STATION_TYPE_COUNT = 24;  // facing + 8 * size class
// Houses: the first three of the towns' building types (the rest of 25..32
// are the towns' other buildings). Types 84..87 are the four variants a town
// tries for its own industry type 28.
inline constexpr std::uint8_t HOUSE_INDUSTRY_TYPE = 18;
inline constexpr std::uint32_t FIRST_HOUSE_BUILDING_TYPE = 25, LAST_HOUSE_BUILDING_TYPE = 27;
inline constexpr std::uint8_t MAP_OWN_TYPE = 28;
inline constexpr std::uint32_t FIRST_MAP_OWN_BUILDING = 84, LAST_MAP_OWN_BUILDING = 87;

struct BuildingShape {
  std::uint8_t facing = 0;
  std::uint8_t size_class = 0;
  std::uint8_t wide = 0;  // stored x and y extents
  std::uint8_t deep = 0;
  std::array<std::array<std::uint16_t, 10>, 10> cells{};  // [r][c]
};

// The kind byte of type t: 0 for station types, else its industry type.
std::uint8_t building_kind(std::uint32_t t);
// Type t's shape.
BuildingShape building_shape(std::uint32_t t);

}  // namespace kelvo::mkgame
