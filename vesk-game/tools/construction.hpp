#pragma once
// The construction tools on the map: the preview of what a command would
// change and the tile a press picks.

#include "vesk-formats/map.hpp"
#include "vesk-game/tools/buildtools.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::game {

class App;

struct ToolPreview {
  std::vector<std::pair<std::int32_t, std::int32_t>> tiles{};
  std::vector<std::pair<std::int32_t, std::int32_t>> footprint{};
  std::optional<std::uint8_t> refusal{};
  std::uint32_t footprint_kind = 0;  // 1: a station footprint with its catchment
  std::pair<std::int32_t, std::int32_t> centre{};
  std::int32_t catchment_radius = 0;
  double cost = 0;
  std::optional<std::string> refusal_message{};
};

// The anchor tile of a structure covering the tile, else the tile itself.
std::pair<std::int32_t, std::int32_t> industry_at_tile(const formats::Map& map, std::int32_t x,
                                                       std::int32_t y);

}  // namespace kelvo::game
