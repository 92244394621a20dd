#pragma once
// What the construction rules read of a map beyond its records: the map's
// own industry type, its production level and the human company's track
// allowance; on the demo save a band of water and a river no track crosses;
// on the large save a long line through stations of its own.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

#include <cstdint>

namespace kelvo::mkgame {

// Where the demo save's water band and uncrossed river lie, for a map of
// the given size: rows `band_row` and the one below, columns `band_column`
// to `band_column + BAND_LENGTH - 1`; the river down the whole of
// `river_column`.
struct WaterSites {
  std::int32_t band_row = 0;
  std::int32_t band_column = 0;
  std::int32_t river_column = 0;
};
inline constexpr std::int32_t BAND_LENGTH = 12;
WaterSites water_sites(std::uint32_t width, std::uint32_t height);

// The large save's long line: stations this many tiles apart.
inline constexpr std::uint32_t LONG_LINE_STATIONS = 24;
inline constexpr std::int32_t LONG_LINE_SPACING = 6;

void add_construction_data(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
