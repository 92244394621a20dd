#pragma once
// The trees and river tools of the map editor.

#include "vesk-sim/state.hpp"

#include <array>

namespace kelvo::sim {

// A river tile's connections: one flag per edge direction (0 towards
// row - 1, then clockwise), set where the neighbour carries a river or lies
// off the map, and their count; a lone piece connects north, an end runs on
// straight.
struct RiverLinks {
  std::array<bool, 4> flags{};
  int count = 0;
};

// The draw below which a tree kind does not take a tile (0 to 100).
std::uint8_t tree_threshold(std::uint8_t kind);

// Adds (amount +1) or cuts (-1) trees of `kind` in the round brush; answers
// the tiles to refresh.
TileRect editor_trees(SimState& state, std::uint32_t& random, std::int32_t column, std::int32_t row,
                      std::int32_t radius, std::int32_t amount, std::uint8_t kind);
// Lays (on) or removes a river on the tile and turns the pieces around it
// so that the river runs on; a click on a river tile turns its piece.
TileRect editor_toggle_river(SimState& state, std::int32_t column, std::int32_t row, bool on);
RiverLinks river_neighbours(const formats::Map& map, std::int32_t column, std::int32_t row);
// Turns the river piece on a tile of the map to a connected direction, or
// with `step` to the next connected one.
void river_fix_piece(SimState& state, std::int32_t column, std::int32_t row, bool step);

}  // namespace kelvo::sim
