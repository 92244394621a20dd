#pragma once
// The map seen from far, where a tile covers a few pixels: each tile is one
// colour (its layers' mean colours composed as the terrain shader composes
// them, lit by the tile's mean normal), drawn on a mesh of blocks of tiles
// that carries only the blocks' corner heights.

#include "vesk-render/scene.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kelvo::render {

// Below this zoom (pixels per world unit; a flat tile is about 1.4 times as
// wide) the far view is drawn.
inline constexpr float FAR_ZOOM = 4.0F;
// Tiles along each side of a block of the far mesh.
inline constexpr std::uint64_t FAR_BLOCK = 4;

// The far shader's vertex (stride 20): the world position and the map
// position (column, row) that picks the tile's colour.
struct FarVertex {
  std::array<float, 3> position;
  std::array<float, 2> map;
};
static_assert(sizeof(FarVertex) == 20);

struct FarMesh {
  std::vector<FarVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::uint64_t blocks = 0;
};

FarMesh far_mesh_build(const Scene& scene);

// What the far colours depend on besides the scene: the water frame and the
// river and shore frames of the animation counter.
struct FarFrames {
  std::uint32_t water = 0;
  std::uint32_t river = 0;
  std::uint32_t shore = 0;
  bool operator==(const FarFrames&) const = default;
};
FarFrames far_frames(std::uint32_t water_frame, std::uint32_t anim);

// What follows those frames on a tile vertex: its ocean layer (the water
// frame), a river overlay (the river frame), a shore overlay (the shore
// frame), as ANIMATED_* bits.
inline constexpr std::uint8_t ANIMATED_OCEAN = 1;
inline constexpr std::uint8_t ANIMATED_RIVER = 2;
inline constexpr std::uint8_t ANIMATED_SHORE = 4;
std::uint8_t animated_looks(const VsIn& v);

// A tile whose look follows the animation frames (water, rivers, shores),
// with what its colour is made from.
struct FarTile {
  std::uint32_t index = 0;
  float shade = 1;
  std::array<std::uint32_t, 4> layers{};
  std::array<std::uint32_t, 4> overlays{};
};

struct FarColours {
  ByteVec rgba;  // one colour per tile, row-major
  std::vector<FarTile> animated;
};

// The colour of each tile, sRGB-encoded as the terrain shader computes it
// before its output; `max_layers` is the device's limit on layers per
// texture array, `light` the light direction.
FarColours far_colours(const Scene& scene, const FarFrames& frames, std::uint32_t max_layers,
                       const std::array<float, 4>& light);
// Makes the animated tiles' colours again for other frames.
void far_colours_animate(const TextureArrays& textures, const FarFrames& frames, std::uint32_t max_layers,
                         FarColours& colours);

}  // namespace kelvo::render
