#include "vesk-render/mesh.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::render {

namespace {

struct Corner {
  float y = 0;
  std::array<float, 3> normal{};
};

// Height and normal of every corner, computed once for the four tiles that share it.
std::vector<Corner> corners(const formats::Map& map, float scale) {
  const std::uint64_t w = map.width, h = map.height, stride = w + 1;
  std::vector<float> e(map.elevations.size());
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = float(static_cast<std::int16_t>(map.elevations[i]));
  std::vector<Corner> out(e.size());
  for (std::uint64_t cz = 0; cz <= h; ++cz)
    for (std::uint64_t cx = 0; cx <= w; ++cx) {
      const std::uint64_t l = cx == 0 ? 0 : cx - 1, r = std::min(cx + 1, w);
      const std::uint64_t up = cz == 0 ? 0 : cz - 1, dn = std::min(cz + 1, h);
      const float dx = (e[cz * stride + r] - e[cz * stride + l]) * scale / float(r - l);
      const float dz = (e[dn * stride + cx] - e[up * stride + cx]) * scale / float(dn - up);
      const float len = std::sqrt(dx * dx + 1.0f + dz * dz);
      out[cz * stride + cx] = {e[cz * stride + cx] * scale, {-dx / len, 1.0f / len, -dz / len}};
    }
  return out;
}

std::uint32_t or_none(const std::optional<std::uint16_t>& layer) {
  return layer ? std::uint32_t{*layer} : NO_LAYER;
}

}  // namespace

TerrainMesh TerrainMesh::build(const formats::Map& map, float scale, std::span<const TileLook> looks) {
  core::check_invariant(looks.size() == map.width * map.height, "one look per tile");
  core::check_invariant(map.elevations.size() == (map.width + 1) * (map.height + 1),
                        "the elevation grid holds one value per corner");
  TerrainMesh mesh;
  mesh.width = map.width;
  mesh.height = map.height;
  mesh.vertices.resize(looks.size() * 4);
  mesh.indices.resize(looks.size() * 6);
  const std::vector<Corner> corner = corners(map, scale);
  const std::uint64_t stride = map.width + 1;
  static constexpr std::array<std::array<std::uint64_t, 2>, 4> CORNERS{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  static constexpr std::array<std::uint32_t, 6> TRIANGLES{0, 2, 1, 1, 2, 3};
  VsIn* v = mesh.vertices.data();
  std::uint32_t* idx = mesh.indices.data();
  for (std::uint64_t row = 0; row < map.height; ++row)
    for (std::uint64_t col = 0; col < map.width; ++col) {
      const TileLook& look = looks[row * map.width + col];
      const auto base = static_cast<std::uint32_t>(v - mesh.vertices.data());
      const std::array<std::uint32_t, 4> layers{or_none(look.ground), or_none(look.water),
                                                or_none(look.track), std::uint32_t{look.turns} & 3u};
      for (auto [dx, dz] : CORNERS) {
        const Corner& c = corner[(row + dz) * stride + col + dx];
        mesh.max_height = std::max(mesh.max_height, c.y);
        *v++ = VsIn{
            {float(col + dx), c.y, float(row + dz)}, c.normal, {float(dx), float(dz)}, layers, look.overlays};
      }
      for (std::uint32_t k : TRIANGLES) *idx++ = base + k;
    }
  return mesh;
}

}  // namespace kelvo::render
