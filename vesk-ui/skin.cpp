/*
 * Packs the store's pictures into one RGBA8 atlas and works out where each can be sampled.
 * pack_atlas only measures: it gives each picture a cell on a shelf, or none, and settles the
 * atlas height. from_sheets then allocates the pixels, copies the pictures in with their borders
 * and derives the slots, which need that final height for their v coordinates. Pictures, cells and
 * slots run in step by index, so a picture left out still takes an empty entry in both lists.
 */
#include "vesk-ui/skin.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvo::ui {
namespace {

constexpr std::size_t TEXEL = 4;
constexpr std::uint64_t CELL_MARGIN = 2 * ATLAS_BORDER;

// Copies one picture into its cell, repeating the edge texels into the border.
void blit_with_border(std::vector<std::uint8_t>& atlas, const StorePicture& p, AtlasLayout::Cell cell) {
  const std::size_t w = p.width, h = p.height;
  const std::size_t row_bytes = (w + CELL_MARGIN) * TEXEL;
  for (std::size_t r = 0; r < h + CELL_MARGIN; ++r) {
    // Border rows take the nearest picture row: with h = 3, r from 0 to 6 reads rows 0, 0, 0, 1,
    // 2, 2, 2. The clamp needs h of at least 1, which holds because pack_atlas gives an empty
    // picture no cell.
    std::size_t src_row = std::clamp<std::size_t>(r, ATLAS_BORDER, h + ATLAS_BORDER - 1) - ATLAS_BORDER;
    const std::uint8_t* src = p.pixels.data() + src_row * w * TEXEL;
    std::uint8_t* dst = atlas.data() + ((cell.y + r) * std::size_t{ATLAS_WIDTH} + cell.x) * TEXEL;
    std::memcpy(dst + ATLAS_BORDER * TEXEL, src, w * TEXEL);
    for (std::size_t b = 0; b < ATLAS_BORDER; ++b) {
      std::memcpy(dst + b * TEXEL, src, TEXEL);
      std::memcpy(dst + row_bytes - (b + 1) * TEXEL, src + (w - 1) * TEXEL, TEXEL);
    }
  }
}

PictureSlot slot_of(const StorePicture& p, AtlasLayout::Cell cell, std::uint32_t atlas_h) {
  const float aw = static_cast<float>(ATLAS_WIDTH), ah = static_cast<float>(atlas_h);
  const float scale = static_cast<float>(p.scale);
  // A picture 200 texels wide in a cell at x = 8 spans u from 10 / 4096 to 210 / 4096; at scale 2
  // its logical width is 100.
  return {
      .u_min = static_cast<float>(cell.x + ATLAS_BORDER) / aw,
      .v_min = static_cast<float>(cell.y + ATLAS_BORDER) / ah,
      .u_max = static_cast<float>(std::uint64_t{cell.x} + ATLAS_BORDER + p.width) / aw,
      .v_max = static_cast<float>(std::uint64_t{cell.y} + ATLAS_BORDER + p.height) / ah,
      .logical_w = static_cast<float>(p.width) / scale,
      .logical_h = static_cast<float>(p.height) / scale,
      .scale = scale,
      .placed = true,
  };
}

}  // namespace

std::uint32_t PictureStore::push(StorePicture picture) {
  // blit_with_border copies by width and height without looking at the buffer's size, so it relies
  // on this equality.
  core::check_invariant(picture.pixels.size() == std::size_t{picture.width} * picture.height * TEXEL,
                        "store picture holds width x height RGBA8 texels");
  core::check_invariant(picture.scale >= 1, "store picture scale at least 1");
  pictures_.push_back(std::move(picture));
  return static_cast<std::uint32_t>(pictures_.size() - 1);
}

std::uint32_t PictureStore::new_picture(std::uint32_t width, std::uint32_t height) {
  return push({std::vector<std::uint8_t>(std::size_t{width} * height * TEXEL), width, height, 1});
}

AtlasLayout pack_atlas(const std::vector<StorePicture>& pictures) {
  AtlasLayout out;
  out.cells.reserve(pictures.size());
  // The first shelf starts beside the white block.
  std::uint64_t x = ATLAS_WHITE_BLOCK, y = 0, shelf = ATLAS_WHITE_BLOCK;
  for (const StorePicture& p : pictures) {
    const std::uint64_t cw = std::uint64_t{p.width} + CELL_MARGIN, ch = std::uint64_t{p.height} + CELL_MARGIN;
    if (p.width == 0 || p.height == 0 || cw > ATLAS_WIDTH) {
      out.cells.emplace_back();
      continue;
    }
    // A picture too wide for the rest of the shelf opens a new one below the tallest cell so far;
    // earlier shelves are not revisited.
    if (x + cw > ATLAS_WIDTH) y += shelf, x = 0, shelf = 0;
    // A shelf started for a picture that then does not fit stays.
    if (y + ch > ATLAS_MAX_HEIGHT) {
      out.cells.emplace_back();
      continue;
    }
    out.cells.push_back(AtlasLayout::Cell{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)});
    shelf = std::max(shelf, ch);
    x += cw;
  }
  // A single 200 x 100 picture makes the shelf 104 high, which rounds up to an atlas height of
  // 128.
  out.height =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(std::bit_ceil(y + shelf), ATLAS_MAX_HEIGHT));
  return out;
}

Skin Skin::from_sheets(PictureStore store, const SkinColours& colours) {
  const std::vector<StorePicture>& pictures = store.pictures();
  AtlasLayout layout = pack_atlas(pictures);
  Skin skin;
  skin.atlas_h = layout.height;
  skin.atlas_pixels.assign(std::size_t{ATLAS_WIDTH} * layout.height * TEXEL, 0);
  // No cell covers this block: the first shelf starts to its right and is at least as high, so
  // later shelves lie below it.
  for (std::uint32_t r = 0; r < ATLAS_WHITE_BLOCK; ++r)
    std::memset(skin.atlas_pixels.data() + std::size_t{r} * ATLAS_WIDTH * TEXEL, 0xFF,
                ATLAS_WHITE_BLOCK * TEXEL);
  skin.slots.reserve(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!layout.cells[i]) {
      skin.slots.emplace_back();
      continue;
    }
    blit_with_border(skin.atlas_pixels, pictures[i], *layout.cells[i]);
    skin.slots.push_back(slot_of(pictures[i], *layout.cells[i], layout.height));
  }
  skin.colours = colours;
  // Sampling 4 texels in from the block's edges keeps filtering off the neighbouring cells.
  const float centre = ATLAS_WHITE_BLOCK / 2.0f;
  skin.white_uv = {centre / static_cast<float>(ATLAS_WIDTH), centre / static_cast<float>(layout.height)};
  return skin;
}

}  // namespace kelvo::ui
