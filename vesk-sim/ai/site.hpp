#pragma once
// Where a computer company puts a station at a town: the styles that suit
// the town, and the best tile and orientation near its centre for a station
// whose line leaves in a given direction. Reads only; calls the step test of
// the route search (ai/path).

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <utility>

namespace kelvo::sim {

struct OpContext;

struct AiSite {
  bool found = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t style = 0;
  std::uint8_t direction = 0;
  bool operator==(const AiSite&) const = default;
};

struct TileXY {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const TileXY&) const = default;
};

// The smallest and largest station style for the town.
std::pair<std::int32_t, std::int32_t> ai_station_styles(const OpContext& ctx, std::int32_t town);
AiSite ai_choose_site(const OpContext& ctx, std::int32_t town, std::int32_t company, std::uint8_t direction,
                      std::int32_t smallest, std::int32_t largest);
bool ai_site_test(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t style,
                  std::int32_t company, std::uint8_t orientation, std::uint8_t line_direction);
bool ai_step_ok(const OpContext& ctx, std::int32_t company, std::int32_t x, std::int32_t y, std::uint8_t move,
                std::uint8_t arrival, std::uint8_t first, std::uint8_t placement);
bool ai_footprint_fits(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t type,
                       std::int32_t company, std::uint8_t ignore_reserved, std::int32_t own_building,
                       bool check_track, std::uint8_t need_road);
// The tile under the footprint's last cell when its entrance cell lies on
// (x, y); (x, y) for a footprint without one.
TileXY footprint_anchor(const formats::DataImage& image, std::uint32_t type, std::int32_t x, std::int32_t y);
TileXY footprint_anchor(const OpContext& ctx, std::uint32_t type, std::int32_t x, std::int32_t y);

}  // namespace kelvo::sim
