#pragma once
// Towns and buildings as the rest of the simulation uses them: the town
// area map, the scan of an area's buildings, building removal and farm
// fields.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as an empty call does (zero buffers, an empty
// rectangle), until the step is written here.

#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

class World;

// A rectangle (x, y, width, height) with one byte per tile of it.
struct TownAreaScan {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  ByteVec bytes;
  // The byte of a map tile; 0 outside the rectangle or past the bytes.
  std::uint8_t at(std::int64_t col, std::int64_t row) const;
};

// One byte per tile of the map: the town area map.
ByteVec town_area_refresh(SimState& state);
// A year of the towns: growth and their buildings; `new_game` at the start of a game.
void town_year_step(SimState& state, World& world, bool new_game);
TownAreaScan town_area_scan(SimState& state, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                            std::int32_t y1);
void building_destroy(SimState& state, std::uint32_t& random, GameClock clock, std::uint32_t& game_random,
                      std::uint32_t building);

}  // namespace kelvo::sim
