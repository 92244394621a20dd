#pragma once
// The sprite atlas of one view direction: every picture enlarged two-fold
// by the Scale2x rule, packed into shelves of a 4096-pixel-wide texture,
// premultiplied, with four mip levels. Pictures needed later are added on
// further pages of the same size, so that those already placed stay where
// they are.

#include "vesk-render/assets.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvo::render {

inline constexpr std::uint32_t BAKE_SCALE = 2;
inline constexpr std::uint64_t ATLAS_WIDTH = 4096;
inline constexpr std::uint64_t ATLAS_MAX_HEIGHT = 8192;
inline constexpr std::uint64_t ATLAS_BORDER = 4;
inline constexpr std::size_t ATLAS_LEVELS = 4;

// Cells of added pictures are aligned to this many texels and keep as many
// empty texels around the picture: a cell's texels at every mip level, and
// those filtering reads next to them, are its own.
inline constexpr std::uint64_t ADDED_BORDER = std::uint64_t{1} << (ATLAS_LEVELS - 1);
// Pages an atlas may have, the packed one included; more, and it is packed
// again.
inline constexpr std::uint32_t MAX_ATLAS_PAGES = 8;

struct AtlasEntry {
  std::uint32_t present = 0;
  // u0, v0, u1, v1 of the enlarged picture; the whole part of u is its page
  // (exact: a page's u holds at most twelve bits of fraction).
  std::array<float, 4> uv{};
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

// The free space of an atlas after its packed page: the page pictures are
// added to (none while it is the packed one) and its shelf.
struct AtlasSpace {
  std::uint64_t width = ATLAS_WIDTH;
  std::uint64_t height = 16;
  std::uint32_t pages = 1;  // in use, the packed one included
  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint64_t shelf = 0;

  static AtlasSpace after(const SpriteAtlas& atlas) { return {atlas.width, atlas.height, 1, 0, 0, 0}; }
};

// An added picture: its entry and its cell's texels at each level.
struct AddedPicture {
  AtlasEntry entry;
  std::uint32_t page = 0;
  std::uint64_t x = 0;  // the cell's first texel at level 0
  std::uint64_t y = 0;
  std::uint64_t width = 0;  // the cell's size at level 0
  std::uint64_t height = 0;
  std::array<ByteVec, ATLAS_LEVELS> levels;  // level l is (width >> l) x (height >> l)
};

// Places a picture in the atlas's free space, on a new page when the last
// is full. A picture the atlas never holds (too large, or empty) is given
// an absent entry and no cell; none when it needs more pages than an atlas
// may have or is taller than a page: packed again, it would fit.
std::optional<AddedPicture> add_picture(AtlasSpace& space, const Sprite& picture);

// RGBA as one value (red lowest); 0 outside the picture or where alpha is 0.
std::uint32_t pixel_at(const Sprite& sprite, std::int64_t col, std::int64_t row);
Sprite scale2x(const Sprite& sprite);

}  // namespace kelvo::render
