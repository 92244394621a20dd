#pragma once
// The moving objects of a world at one simulation step: every car on the
// track and every smoke puff, with map positions in tiles. The renderer
// keeps two of them and draws cars between the two.

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::render {

struct VehicleItem {
  std::uint32_t id = 0;
  float x = 0;                 // map column
  float y = 0;                 // map row
  std::uint8_t sprite = 0;     // indexes the scene's vehicle_map
  std::uint8_t direction = 0;  // 0 to 7
  bool operator==(const VehicleItem&) const = default;
};

struct SmokeItem {
  std::uint32_t id = 0;
  float x = 0;
  float y = 0;
  float rise = 0;  // native sprite pixels above the position
  std::uint8_t image = 0;
  std::uint8_t frame = 0;  // 0 to 15
  bool operator==(const SmokeItem&) const = default;
};

struct LiveSnapshot {
  std::vector<VehicleItem> vehicles;  // ascending id
  std::vector<SmokeItem> smoke;       // ascending id
  bool operator==(const LiveSnapshot&) const = default;
};

// Reads the car and animation pools; records too short or not on the map
// are left out.
LiveSnapshot live_snapshot(const sim::SimState& world);

}  // namespace kelvo::render
