#include "vesk-render/mesh.hpp"

#include "vesk-formats/fatal.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::render {

namespace {

std::array<float, 3> corner_normal(const formats::Map& map, float scale, std::uint64_t cx, std::uint64_t cz) {
  const std::uint64_t l = cx == 0 ? 0 : cx - 1, r = std::min(cx + 1, map.width);
  const std::uint64_t up = cz == 0 ? 0 : cz - 1, dn = std::min(cz + 1, map.height);
  auto e = [&](std::uint64_t z, std::uint64_t x) { return float(corner_elevation(map, x, z)); };
  const float dx = (e(cz, r) - e(cz, l)) * scale / float(r - l);
  const float dz = (e(dn, cx) - e(up, cx)) * scale / float(dn - up);
  const float len = std::sqrt(dx * dx + 1.0f + dz * dz);
  return {-dx / len, 1.0f / len, -dz / len};
}

std::uint32_t or_none(const std::optional<std::uint16_t>& layer) {
  return layer ? std::uint32_t{*layer} : NO_LAYER;
}

}  // namespace

TerrainMesh TerrainMesh::build(const formats::Map& map, float scale, std::span<const TileLook> looks) {
  formats::check_invariant(looks.size() == map.width * map.height, "one look per tile");
  formats::check_invariant(map.elevations.size() == (map.width + 1) * (map.height + 1),
                           "the elevation grid holds one value per corner");
  TerrainMesh mesh;
  mesh.width = map.width;
  mesh.height = map.height;
  mesh.vertices.reserve(looks.size() * 4);
  mesh.indices.reserve(looks.size() * 6);
  static constexpr std::array<std::array<std::uint64_t, 2>, 4> CORNERS{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  for (std::uint64_t row = 0; row < map.height; ++row)
    for (std::uint64_t col = 0; col < map.width; ++col) {
      const TileLook& look = looks[row * map.width + col];
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      const std::array<std::uint32_t, 4> layers{or_none(look.ground), or_none(look.water),
                                                or_none(look.track), std::uint32_t{look.turns} & 3u};
      for (auto [dx, dz] : CORNERS) {
        const std::uint64_t cx = col + dx, cz = row + dz;
        const float y = float(corner_elevation(map, cx, cz)) * scale;
        mesh.max_height = std::max(mesh.max_height, y);
        mesh.vertices.push_back(VsIn{{float(cx), y, float(cz)},
                                     corner_normal(map, scale, cx, cz),
                                     {float(dx), float(dz)},
                                     layers,
                                     look.overlays});
      }
      for (std::uint32_t k : {0u, 2u, 1u, 1u, 2u, 3u}) mesh.indices.push_back(base + k);
    }
  return mesh;
}

}  // namespace kelvo::render
