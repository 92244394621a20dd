/*
 * Turns a copy of the demo map into a flat one of any size, builds a world from it, and gives
 * tests short ways to read and write its tiles and corners. Tiles lie row by row with a stride of
 * width, corners with a stride of width + 1. The accessors check no bounds, so a wrong x lands in
 * a neighbouring row.
 */
#pragma once
// A small world for tests of terrain and editing steps: grass at one height,
// every tile in territory 1, no structures.

#include "sim_fixture.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"

namespace kelvo::sim::test {

inline constexpr int GRASS = 3;

// The kind word of the first variant of class `cls` at the tile.
inline std::uint16_t class_word(int cls, std::int32_t x, std::int32_t y) {
  // The variant number sits above the low six bits, which stay zero.
  return static_cast<std::uint16_t>(formats::terrain_variant(cls, x, y).first << 6);
}

inline World small_world(std::uint32_t w, std::uint32_t h, std::int16_t height) {
  formats::Map m = demo_save();
  m.width = w;
  m.height = h;
  m.tiles.assign(std::size_t{w} * h * formats::TILE_SIZE, 0);
  // Corners outnumber tiles by one in each direction: 4 x 3 tiles have 5 x 4 = 20 corners. Signed
  // heights are stored as unsigned words and cast back on reading.
  m.elevations.assign(std::size_t{w + 1} * (h + 1), static_cast<std::uint16_t>(height));
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      MutBytes t = m.tile(std::size_t{y} * w + x);
      formats::put(t, formats::tile_field::KIND, class_word(GRASS, std::int32_t(x), std::int32_t(y)));
      formats::put(t, formats::tile_field::TERRITORY, 1);
    }
  World world = World::create(m, tables(), 1, 1);
  // Drops marks left over from setting up the world, so a test finds only those its own steps
  // make.
  world.state->pending_marks.reset();
  return world;
}

inline MutBytes tile_of(World& w, std::int32_t x, std::int32_t y) {
  return w.state->map.tile(static_cast<std::size_t>(y) * w.state->map.width + static_cast<std::size_t>(x));
}
inline std::int16_t corner_of(World& w, std::int32_t x, std::int32_t y) {
  return static_cast<std::int16_t>(
      w.state->map
          .elevations[static_cast<std::size_t>(y) * (w.state->map.width + 1) + static_cast<std::size_t>(x)]);
}
inline void set_corner(World& w, std::int32_t x, std::int32_t y, std::int16_t v) {
  w.state->map
      .elevations[static_cast<std::size_t>(y) * (w.state->map.width + 1) + static_cast<std::size_t>(x)] =
      static_cast<std::uint16_t>(v);
}
inline std::int16_t corner_of_map(const formats::Map& m, std::int32_t x, std::int32_t y) {
  return static_cast<std::int16_t>(
      m.elevations[static_cast<std::size_t>(y) * (m.width + 1) + static_cast<std::size_t>(x)]);
}
// Goes the opposite way to class_word: from the stored kind word back to the terrain class.
inline int class_at(World& w, std::int32_t x, std::int32_t y) {
  return formats::terrain_tables().word_class(
      formats::get(Bytes(tile_of(w, x, y)), formats::tile_field::KIND));
}

}  // namespace kelvo::sim::test
