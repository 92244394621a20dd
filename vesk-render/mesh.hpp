#pragma once
// The terrain mesh: four vertices and two triangles per tile, carrying the
// corner heights and normals from the elevation grid and the tile's look.

#include "vesk-formats/map.hpp"
#include "vesk-render/camera.hpp"
#include "vesk-render/ground_map.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvo::render {

// The terrain vertex as the terrain pipeline reads it (stride 64).
struct VsIn {
  std::array<float, 3> position;
  std::array<float, 3> normal;
  std::array<float, 2> uv;
  std::array<std::uint32_t, 4> layers;  // ground, ocean, track, ground turns
  std::array<std::uint32_t, 4> overlays;
};
static_assert(sizeof(VsIn) == 64);
static_assert(offsetof(VsIn, position) == 0 && offsetof(VsIn, normal) == 12 && offsetof(VsIn, uv) == 24 &&
              offsetof(VsIn, layers) == 32 && offsetof(VsIn, overlays) == 48);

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

// The highest corner of a map, at least 0.
float max_corner_height(const formats::Map& map, float height_scale);

// A corner elevation of a map, read as signed.
inline std::int16_t corner_elevation(const formats::Map& map, std::uint64_t col, std::uint64_t row) {
  return static_cast<std::int16_t>(map.elevations.at(row * (map.width + 1) + col));
}

}  // namespace kelvo::render
