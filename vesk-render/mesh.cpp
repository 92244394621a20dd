/*
 * Turns a map's elevation grid and its per-tile looks into the vertex and index data of the
 * terrain mesh. A build checks the sizes, computes every corner once, then writes four vertices
 * per tile from the shared corners and the tile's packed look codes. A rebuild takes the same path
 * for a box of tiles and writes into the existing vertices, leaving indices and maximum height
 * alone. Both go through the same corner and tile helpers, so a rebuilt tile matches a freshly
 * built one.
 */
#include "vesk-render/mesh.hpp"

#include "vesk-core/fatal.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace kelvo::render {

namespace {

struct Corner {
  float y = 0;
  std::array<float, 3> normal{};
};

// The stored bits are reinterpreted as signed, so 0xFFFF is -1. The index is not checked here:
// check_sizes has to run first.
float elevation(const formats::Map& map, std::uint64_t i) {
  return float(static_cast<std::int16_t>(map.elevations[i]));
}

// Height and normal of a corner, from its neighbours along each axis
// (one-sided at the map's edges).
Corner corner_of(const formats::Map& map, float scale, std::uint64_t cx, std::uint64_t cz) {
  const std::uint64_t w = map.width, h = map.height, stride = w + 1;
  // Clamping keeps the neighbours on the map. With w = 4, column 2 uses 1 and 3 (two tiles apart),
  // column 0 uses 0 and 1, column 4 uses 3 and 4 (one apart), which is why the slope is divided by
  // r - l.
  const std::uint64_t l = cx == 0 ? 0 : cx - 1, r = std::min(cx + 1, w);
  const std::uint64_t up = cz == 0 ? 0 : cz - 1, dn = std::min(cz + 1, h);
  const float dx = (elevation(map, cz * stride + r) - elevation(map, cz * stride + l)) * scale / float(r - l);
  const float dz =
      (elevation(map, dn * stride + cx) - elevation(map, up * stride + cx)) * scale / float(dn - up);
  // The surface normal is (-dx, 1, -dz) scaled to unit length. The 1 keeps len from reaching zero
  // on flat ground. A slope of dx = 0.75, dz = 0 gives len 1.25 and the normal (-0.6, 0.8, 0).
  const float len = std::sqrt(dx * dx + 1.0f + dz * dz);
  return {elevation(map, cz * stride + cx) * scale, {-dx / len, 1.0f / len, -dz / len}};
}

// The corners of `cols` x `rows` tiles from (col0, row0), computed once for
// the four tiles that share each.
std::vector<Corner> corners(const formats::Map& map, float scale, std::uint64_t col0, std::uint64_t row0,
                            std::uint64_t cols, std::uint64_t rows) {
  std::vector<Corner> out;
  out.reserve((cols + 1) * (rows + 1));
  // Both ends are inclusive, as n tiles have n + 1 corners: 2 x 1 tiles give 6. Normals still read
  // neighbours outside the box, so they equal those of a whole build.
  for (std::uint64_t cz = row0; cz <= row0 + rows; ++cz)
    for (std::uint64_t cx = col0; cx <= col0 + cols; ++cx) out.push_back(corner_of(map, scale, cx, cz));
  return out;
}

std::uint32_t or_none(const std::optional<std::uint16_t>& layer) {
  return layer ? std::uint32_t{*layer} : NO_LAYER;
}

void check_sizes(const formats::Map& map, std::size_t looks) {
  // The code below indexes looks and elevations by these sizes. A 4 x 3 map needs 12 looks and 20
  // elevations.
  core::check_invariant(looks == map.width * map.height, "one look per tile");
  core::check_invariant(map.elevations.size() == (map.width + 1) * (map.height + 1),
                        "the elevation grid holds one value per corner");
}

// Room for `count` vertices, not value-initialised: every vertex is written
// just after. A large map's mesh is tens of megabytes written once in a row,
// where the first touch of each small page costs more than the writes to
// it: so a block of that size asks for huge pages where the system has them.
std::shared_ptr<VsIn[]> vertex_block(std::size_t count) {
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  const std::size_t bytes = count * sizeof(VsIn);
  // At 32 bytes a vertex, 2 MiB is 65536 vertices, or 16384 tiles: a 128 x 128 map is the first
  // square one to take the aligned path.
  if (bytes < HUGE_PAGE) return std::make_shared_for_overwrite<VsIn[]>(count);
  // Rounded up because aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t whole = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
  void* block = std::aligned_alloc(HUGE_PAGE, whole);
  if (block == nullptr) throw std::bad_alloc();
  // Advice only: where it is refused, the block has small pages.
  (void)madvise(block, whole, MADV_HUGEPAGE);
  // Memory from aligned_alloc must go back through free, so the pointer carries its own deleter
  // instead of the default delete[].
  return std::shared_ptr<VsIn[]>(static_cast<VsIn*>(block), [](VsIn* v) { std::free(v); });
}

// Writes the four vertices of a tile to `out`; `corner` points at its
// top-left corner in a grid `stride` corners wide.
void put_tile(VsIn* out, const Corner* corner, std::uint64_t stride, const TileLook& look) {
  // The order here is the one VsIn documents for its layers. Turns are cut to two bits, 0 to 3.
  const std::array<std::uint32_t, 2> layers = pack_codes(
      {or_none(look.ground), or_none(look.water), or_none(look.track), std::uint32_t{look.turns} & 3u});
  const std::array<std::uint32_t, 2> overlays = pack_codes(look.overlays);
  for (std::uint64_t dz = 0; dz < 2; ++dz)
    for (std::uint64_t dx = 0; dx < 2; ++dx) {
      const Corner& c = corner[dz * stride + dx];
      *out++ = VsIn{c.y, c.normal, layers, overlays};
    }
}

}  // namespace

TerrainMesh TerrainMesh::build(const formats::Map& map, float scale, std::span<const TileLook> looks) {
  return build(map, scale, Bands<TileLook>(std::vector<TileLook>(looks.begin(), looks.end()), looks.size()));
}

TerrainMesh TerrainMesh::build(const formats::Map& map, float scale, const Bands<TileLook>& looks) {
  check_sizes(map, looks.size());
  TerrainMesh mesh;
  mesh.width = map.width;
  mesh.height = map.height;
  const std::size_t tiles = looks.size();
  const std::vector<Corner> corner = corners(map, scale, 0, 0, map.width, map.height);
  if (tiles != 0) mesh.max_height = max_corner_height(map, scale);
  const std::uint64_t stride = map.width + 1;
  const std::shared_ptr<VsIn[]> block = vertex_block(tiles * 4);
  VsIn* out = block.get();
  looks.for_spans(0, tiles, [&](std::span<const TileLook> part) {
    for (const TileLook& look : part) {
      // The tile number comes from how far `out` has moved, so it carries on across spans; they
      // must arrive in tile order.
      const std::size_t i = static_cast<std::size_t>(out - block.get()) / 4;
      const std::uint64_t row = i / map.width, col = i % map.width;
      put_tile(out, &corner[row * stride + col], stride, look);
      out += 4;
    }
  });
  mesh.vertices = Bands<VsIn>(rows_per_band(map.width) * map.width * 4);
  mesh.vertices.append_block(block, block.get(), tiles * 4);
  // Both triangles share the diagonal from corner 1 to corner 2 and wind the same way. Tile 1 gets
  // 4, 6, 5, 5, 6, 7.
  static constexpr std::array<std::uint32_t, 6> TRIANGLES{0, 2, 1, 1, 2, 3};
  auto indices = std::make_shared<std::vector<std::uint32_t>>(tiles * 6);
  std::uint32_t* index = indices->data();
  for (std::size_t t = 0; t < tiles; ++t)
    for (std::uint32_t k : TRIANGLES) *index++ = static_cast<std::uint32_t>(4 * t) + k;
  mesh.indices = std::move(indices);
  return mesh;
}

void TerrainMesh::rebuild_tiles(const formats::Map& map, float scale, const Bands<TileLook>& looks,
                                const TileBox& box) {
  check_sizes(map, looks.size());
  core::check_invariant(map.width == width && map.height == height && vertices.size() == looks.size() * 4,
                        "a mesh is rebuilt from a map of its own size");
  // Also keeps the unsigned subtractions below from wrapping.
  core::check_invariant(box.col0 <= box.col1 && box.row0 <= box.row1 && box.col1 < width && box.row1 < height,
                        "the rebuilt tiles lie on the map");
  const std::uint64_t cols = box.col1 - box.col0 + 1, rows = box.row1 - box.row0 + 1;
  // A changed elevation also tilts the normals of the corners beside it. For a change at corner
  // column c the box must therefore reach from tile c - 2 to c + 1, and likewise in rows, within
  // the map.
  const std::vector<Corner> corner = corners(map, scale, box.col0, box.row0, cols, rows);
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint64_t row = box.row0 + r;
    // One span per row works because bands hold whole rows. The corner grid covers only the box,
    // so its stride is cols + 1, not the map's.
    const std::span<VsIn> out = vertices.write((row * width + box.col0) * 4, cols * 4);
    for (std::uint64_t k = 0; k < cols; ++k)
      put_tile(out.data() + 4 * k, &corner[r * (cols + 1) + k], cols + 1, looks[row * width + box.col0 + k]);
  }
}

std::array<std::uint32_t, 2> pack_codes(const std::array<std::uint32_t, 4>& codes) {
  std::array<std::uint32_t, 2> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint32_t code = codes[k];
    core::check_invariant(code < NO_PACKED_LAYER || code == NO_LAYER, "a look code fits in 16 bits");
    // Codes {5, 7, 0, 1} become 0x00070005 and 0x00010000. NO_LAYER is masked to 0xFFFF, which is
    // why no real code may have that value.
    out[k / 2] |= (code & NO_PACKED_LAYER) << (16 * (k % 2));
  }
  return out;
}

std::array<std::uint32_t, 4> unpack_codes(const std::array<std::uint32_t, 2>& packed) {
  std::array<std::uint32_t, 4> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    const std::uint32_t code = (packed[k / 2] >> (16 * (k % 2))) & NO_PACKED_LAYER;
    out[k] = code == NO_PACKED_LAYER ? NO_LAYER : code;
  }
  return out;
}

float max_corner_height(const formats::Map& map, float scale) {
  // Starting from 0 makes a map wholly below zero report 0.
  float out = 0;
  for (std::size_t i = 0; i < map.elevations.size(); ++i) out = std::max(out, elevation(map, i) * scale);
  return out;
}

}  // namespace kelvo::render
