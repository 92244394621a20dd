/*
 * Builds a simplified form of the terrain: a mesh with one quad per block of tiles, and one RGBA
 * texel per tile blended from the mean colours of its texture layers. far_colours computes every
 * texel and keeps the unpacked layers and shade of each tile that shows ocean, river or shore.
 * far_colours_animate then rewrites only those texels in the same buffer, so it needs the result
 * of an earlier far_colours call, and a change to the scene's mesh or the light needs a new one.
 * Both go through write_colour and so agree for equal frames.
 */
#include "vesk-render/far.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::render {

namespace {

// As the terrain shader has them.
constexpr std::uint32_t RIVER_PIECES = 18;
constexpr std::uint32_t RIVER_FRAMES = 5;
// Roads follow the rivers in one array: 18 pieces in each of 5 frames take layers 0 to 89, so this
// must stay the product of the two.
constexpr std::uint32_t ROAD_FIRST = 90;
constexpr std::uint32_t SHORE_PIECES = 8;
constexpr std::uint32_t SHORE_FRAMES = 32;
constexpr std::array<float, 3> DEEP_WATER{0.05F, 0.1F, 0.2F};
constexpr std::size_t MEAN_LEVEL = MIP_LEVELS - 1;  // one pixel: the layer's mean

using Rgba = std::array<float, 4>;

// The mean colour of a layer of an array as the GPU holds it: a layer past
// the last (or none) is the last, an empty array is transparent.
Rgba layer_mean(const std::vector<TextureLayer>& layers, std::uint32_t layer, std::uint32_t max_layers) {
  // The limit cuts the array short, and 0 counts as 1: with 300 layers and a limit of 256, layer
  // 280 reads layer 255.
  const std::size_t count = std::min<std::size_t>(layers.size(), std::max<std::uint32_t>(max_layers, 1));
  if (count == 0) return {0, 0, 0, 0};
  const ByteVec& px = layers[std::min<std::size_t>(layer, count - 1)].levels[MEAN_LEVEL];
  if (px.size() != 4) return {0, 0, 0, 0};
  return {float(px[0]) / 255.0F, float(px[1]) / 255.0F, float(px[2]) / 255.0F, float(px[3]) / 255.0F};
}

// The top colour is premultiplied, so it is added unscaled: {0.5, 0, 0, 0.5} over {0.2, 0.4, 0.6}
// gives {0.6, 0.2, 0.3}. A fully transparent top changes nothing.
void over(std::array<float, 3>& rgb, const Rgba& top) {
  for (std::size_t k = 0; k < 3; ++k) rgb[k] = top[k] + (1.0F - top[3]) * rgb[k];
}

Rgba overlay_mean(const TextureArrays& t, std::uint32_t code, const FarFrames& f, std::uint32_t max) {
  if (code == NO_LAYER) return {0, 0, 0, 0};
  // The low 12 bits are the layer and the top two the stack: 0 ground, 1 river, 2 road, 3 shore.
  // 0x4003 in river frame 2 reads layer 3 + 2 * 18 = 39, and 0x8003 reads road layer 93.
  const std::uint32_t layer = code & 0xFFF, stack = code >> 14;
  if (stack == 0) return layer_mean(t.ground, layer, max);
  if (stack <= 2)
    return layer_mean(t.river_road, stack == 1 ? layer + f.river * RIVER_PIECES : ROAD_FIRST + layer, max);
  return layer_mean(t.beach, layer + f.shore * SHORE_PIECES, max);
}

std::uint8_t to_byte(float v) {
  // Shading can push a channel past 1, as 0.9 * 1.35 does; unclamped, it would wrap when narrowed
  // to a byte.
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0F, 1.0F) * 255.0F));
}

}  // namespace

FarFrames far_frames(std::uint32_t water_frame, std::uint32_t anim) {
  // River and shore wrap the one counter separately: 37 gives river frame 2 and shore frame 5. The
  // water frame is passed on unwrapped.
  return {water_frame, anim % RIVER_FRAMES, anim % SHORE_FRAMES};
}

FarMesh far_mesh_build(const Scene& scene) {
  FarMesh out;
  const std::uint64_t w = scene.width, h = scene.height;
  if (w == 0 || h == 0 || scene.elevations.size() != (w + 1) * (h + 1)) return out;
  // Block corners: every FAR_BLOCK-th tile corner and the map's last.
  std::vector<std::uint64_t> cols, rows;
  // The loop stops short of the map's edge, which is then added once, so the last block may be
  // narrower but never has zero width.
  for (std::uint64_t c = 0; c < w; c += FAR_BLOCK) cols.push_back(c);
  cols.push_back(w);
  for (std::uint64_t r = 0; r < h; r += FAR_BLOCK) rows.push_back(r);
  rows.push_back(h);
  for (std::uint64_t r : rows)
    for (std::uint64_t c : cols) {
      const float y = float(scene.elevations[r * (w + 1) + c]) * scene.height_scale;
      out.vertices.push_back({{float(c), y, float(r)}, {float(c), float(r)}});
    }
  const auto across = static_cast<std::uint32_t>(cols.size());
  for (std::uint32_t j = 0; j + 1 < rows.size(); ++j)
    for (std::uint32_t i = 0; i + 1 < across; ++i) {
      // a and b lie on one row of corners, c and d on the next. Both triangles share the edge from
      // b to c and wind the same way.
      const std::uint32_t a = j * across + i, b = a + 1, c = a + across, d = c + 1;
      // The tile mesh's diagonal, so that a flat block lies as its tiles do.
      for (std::uint32_t v : {a, c, b, b, c, d}) out.indices.push_back(v);
      ++out.blocks;
    }
  return out;
}

namespace {

// The same from the tile's unpacked codes.
std::uint8_t animated_looks(const std::array<std::uint32_t, 4>& layers,
                            const std::array<std::uint32_t, 4>& overlays) {
  // Looks are combined as bits, since one tile can have several; ground and road overlays add
  // none.
  std::uint8_t bits = layers[1] != NO_LAYER ? ANIMATED_OCEAN : 0;
  for (const std::uint32_t code : overlays) {
    if (code == NO_LAYER) continue;
    // An overlay's stack sits in the code's top two bits.
    const std::uint32_t stack = code >> 14;
    if (stack == 1) bits |= ANIMATED_RIVER;
    if (stack == 3) bits |= ANIMATED_SHORE;
  }
  return bits;
}

}  // namespace

std::uint8_t animated_looks(const VsIn& v) {
  return animated_looks(unpack_codes(v.layers), unpack_codes(v.overlays));
}

namespace {

void write_colour(const TextureArrays& t, const FarTile& tile, const FarFrames& f, std::uint32_t max_layers,
                  ByteVec& out) {
  const auto& l = tile.layers;
  // Layers go on from the bottom up: water, ground, overlays, track. An ocean layer replaces this
  // base colour outright, its alpha ignored.
  std::array<float, 3> rgb = DEEP_WATER;
  if (l[1] != NO_LAYER) {
    // Each water frame holds four layers: layer 2 in frame 3 is 14.
    const Rgba ocean = layer_mean(t.ocean, l[1] + f.water * 4, max_layers);
    rgb = {ocean[0], ocean[1], ocean[2]};
  }
  if (l[0] != NO_LAYER) over(rgb, layer_mean(t.ground, l[0], max_layers));
  // Counts down from 3, so overlay 0 ends up on top.
  for (std::size_t k = 4; k-- > 0;) over(rgb, overlay_mean(t, tile.overlays[k], f, max_layers));
  if (l[2] != NO_LAYER) over(rgb, layer_mean(t.track, l[2], max_layers));
  const std::size_t at = std::size_t{tile.index} * 4;
  for (std::size_t k = 0; k < 3; ++k) out[at + k] = to_byte(rgb[k] * tile.shade);
  out[at + 3] = 255;
}

const TextureArrays& textures_of(const Scene& scene) {
  // Static, so the returned reference stays valid; with its empty arrays every layer reads as
  // transparent.
  static const TextureArrays NONE{};
  return scene.textures ? *scene.textures : NONE;
}

}  // namespace

FarColours far_colours(const Scene& scene, const FarFrames& f, std::uint32_t max_layers,
                       const std::array<float, 4>& light) {
  const std::uint64_t tiles = scene.width * scene.height;
  core::check_invariant(scene.mesh.vertices.size() == tiles * 4, "four vertices per tile of a scene");
  const TextureArrays& t = textures_of(scene);
  FarColours out;
  out.rgba.assign(tiles * 4, 0);
  std::uint32_t i = 0;
  scene.mesh.vertices.for_spans(0, tiles * 4, [&](std::span<const VsIn> part) {
    // A tile's four vertices must lie in one band: a group cut by the end of a span would be
    // skipped, and i would no longer match the tiles after it.
    for (std::size_t at = 0; at + 4 <= part.size(); at += 4, ++i) {
      const VsIn& v = part[at];
      // Lit by the tile's mean normal, as its pixels are by theirs.
      std::array<float, 3> n{};
      for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t k = 0; k < 3; ++k) n[k] += part[at + c].normal[k];
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // Subtracting light[1] makes level ground, with normal (0, 1, 0), come out at d = 0 and
      // shade 1. A d of 0.5 would give 1.45 and is held to 1.35. A zero normal also counts as
      // level.
      const float d = len > 0 ? (n[0] * light[0] + n[1] * light[1] + n[2] * light[2]) / len - light[1] : 0;
      const FarTile tile{i, std::clamp(1.0F + 0.9F * d, 0.55F, 1.35F), unpack_codes(v.layers),
                         unpack_codes(v.overlays)};
      write_colour(t, tile, f, max_layers, out.rgba);
      if (animated_looks(tile.layers, tile.overlays) != 0) out.animated.push_back(tile);
    }
  });
  return out;
}

void far_colours_animate(const TextureArrays& textures, const FarFrames& f, std::uint32_t max_layers,
                         FarColours& colours) {
  // The shade stored with each tile is reused, and the list itself is left unchanged for the next
  // frame.
  for (const FarTile& tile : colours.animated) write_colour(textures, tile, f, max_layers, colours.rgba);
}

}  // namespace kelvo::render
