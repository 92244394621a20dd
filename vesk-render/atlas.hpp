#pragma once
// The sprite atlas of one view direction: every picture enlarged two-fold
// by the Scale2x rule, packed into shelves of a 4096-pixel-wide texture,
// premultiplied, with four mip levels.

#include "vesk-render/assets.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvo::render {

inline constexpr std::uint32_t BAKE_SCALE = 2;
inline constexpr std::uint64_t ATLAS_WIDTH = 4096;
inline constexpr std::uint64_t ATLAS_MAX_HEIGHT = 8192;
inline constexpr std::uint64_t ATLAS_BORDER = 4;
inline constexpr std::size_t ATLAS_LEVELS = 4;

struct AtlasEntry {
  std::uint32_t present = 0;
  std::array<float, 4> uv{};    // u0, v0, u1, v1 of the enlarged picture
  std::array<float, 4> rect{};  // x offset, y offset, native width, native height
  bool operator==(const AtlasEntry&) const = default;
};

struct SpriteAtlas {
  std::array<ByteVec, ATLAS_LEVELS> levels;
  std::vector<AtlasEntry> entries;  // one per input picture, in input order
  std::uint64_t width = ATLAS_WIDTH;
  std::uint64_t height = 16;

  static SpriteAtlas pack(std::span<const Sprite> sprites);
  std::uint64_t level_width(std::size_t level) const { return std::max<std::uint64_t>(1, width >> level); }
  std::uint64_t level_height(std::size_t level) const { return std::max<std::uint64_t>(1, height >> level); }
};

// RGBA as one value (red lowest); 0 outside the picture or where alpha is 0.
std::uint32_t pixel_at(const Sprite& sprite, std::int64_t col, std::int64_t row);
Sprite scale2x(const Sprite& sprite);

}  // namespace kelvo::render
