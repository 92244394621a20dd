#pragma once
// The terrain mesh: four vertices and two triangles per tile, carrying the
// corner heights and normals from the elevation grid and the tile's look.

#include "vesk-formats/map.hpp"
#include "vesk-render/camera.hpp"
#include "vesk-render/ground_map.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvo::render {

// The terrain vertex as the terrain pipeline reads it (stride 32). The
// mesh holds four vertices per tile, tiles row-major, corners in the order
// (0, 0), (1, 0), (0, 1), (1, 1): a vertex's column, row and texture
// coordinates follow from its place, so only the height is stored.
// `layers` holds ground, ocean, track and ground turns and `overlays` the
// four overlay codes, two 16-bit codes to a word (see pack_codes).
struct VsIn {
  float height;
  std::array<float, 3> normal;
  std::array<std::uint32_t, 2> layers;
  std::array<std::uint32_t, 2> overlays;
};
static_assert(sizeof(VsIn) == 32);
static_assert(offsetof(VsIn, height) == 0 && offsetof(VsIn, normal) == 4 && offsetof(VsIn, layers) == 16 &&
              offsetof(VsIn, overlays) == 24);

// NO_LAYER as a packed code.
inline constexpr std::uint32_t NO_PACKED_LAYER = 0xFFFF;

// Four look codes, each below NO_PACKED_LAYER or NO_LAYER, two to a word,
// the first of each pair in the low half. A code that does not fit stops
// the program rather than showing another layer.
std::array<std::uint32_t, 2> pack_codes(const std::array<std::uint32_t, 4>& codes);
// The four codes again, NO_LAYER where there is none.
std::array<std::uint32_t, 4> unpack_codes(const std::array<std::uint32_t, 2>& packed);

struct TerrainMesh {
  Bands<VsIn> vertices;  // four per tile, in bands of whole rows
  // Six per tile, the same for every map of one size: shared, never copied.
  std::shared_ptr<const std::vector<std::uint32_t>> indices;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  float max_height = 0;  // highest vertex height, at least 0

  static TerrainMesh build(const formats::Map& map, float height_scale, std::span<const TileLook> looks);
  static TerrainMesh build(const formats::Map& map, float height_scale, const Bands<TileLook>& looks);
  // Writes the vertices of the tiles in the inclusive box afresh, as build
  // would from the same map and looks; the bands it does not touch stay
  // shared with the mesh this one was copied from. `max_height` is left as
  // it is: only a change of heights moves it (max_corner_height).
  void rebuild_tiles(const formats::Map& map, float height_scale, const Bands<TileLook>& looks,
                     const TileBox& box);
};

// Where vertex i of the mesh lies in the world. Inline, so that a caller
// going through a tile's four corners divides once.
inline std::array<float, 3> vertex_position(const TerrainMesh& mesh, std::size_t i) {
  const std::uint64_t tile = i / 4, dx = i & 1, dz = (i >> 1) & 1;
  const std::uint64_t w = std::max<std::uint64_t>(mesh.width, 1);
  return {float(tile % w + dx), mesh.vertices[i].height, float(tile / w + dz)};
}

// The highest corner of a map, at least 0.
float max_corner_height(const formats::Map& map, float height_scale);

// A corner elevation of a map, read as signed.
inline std::int16_t corner_elevation(const formats::Map& map, std::uint64_t col, std::uint64_t row) {
  return static_cast<std::int16_t>(map.elevations.at(row * (map.width + 1) + col));
}

}  // namespace kelvo::render
