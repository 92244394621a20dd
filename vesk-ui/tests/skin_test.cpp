/*
 * Checks how pictures are packed into one 4096-wide texture and copied there. Small synthetic
 * pictures go into a PictureStore, Skin::from_sheets turns the store into atlas pixels, a white
 * block and slots, and the tests read texels and slot coordinates back. The shelf rules are also
 * checked through pack_atlas alone, from sizes without pixels. The expected positions rest on an 8
 * x 8 white block at the origin and a border two texels wide around a placed picture.
 */
#include "vesk-ui/skin.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvo::ui {
namespace {

// A picture whose texel (x, y) is (x, y, index, 255), so every copy can be traced.
StorePicture traced(std::uint32_t w, std::uint32_t h, std::uint8_t tag, std::uint32_t scale = 1) {
  // Coordinates are stored in one byte, so a side above 256 would make texels repeat and a wrong
  // copy could pass.
  StorePicture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h, scale};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* t = &p.pixels[(std::size_t{y} * w + x) * 4];
      t[0] = static_cast<std::uint8_t>(x), t[1] = static_cast<std::uint8_t>(y), t[2] = tag, t[3] = 255;
    }
  return p;
}

// Pictures are packed from their sizes only; the layout test needs no pixels.
StorePicture sized(std::uint32_t w, std::uint32_t h) {
  return {{}, w, h, 1};
}

using Cell = AtlasLayout::Cell;

std::array<std::uint8_t, 4> texel(const Skin& s, std::uint32_t x, std::uint32_t y) {
  std::array<std::uint8_t, 4> t;
  std::memcpy(t.data(), &s.atlas_pixels[(std::size_t{y} * s.atlas_w + x) * 4], 4);
  return t;
}

TEST(AtlasPacking, EmptyStoreHoldsOnlyTheWhiteBlock) {
  Skin s = Skin::from_sheets(PictureStore{}, SKIN_COLOURS);
  EXPECT_EQ(s.atlas_w, 4096u);
  EXPECT_EQ(s.atlas_h, 8u);
  EXPECT_EQ(s.atlas_pixels.size(), 4096u * 8 * 4);
  // The centre of the 8 x 8 block: 4 / 4096 across and 4 / 8 down, so the second value changes
  // with the atlas height.
  EXPECT_EQ(s.white_uv[0], 4.0f / 4096);
  EXPECT_EQ(s.white_uv[1], 0.5f);
  EXPECT_EQ(texel(s, 7, 7), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(texel(s, 8, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(s.colours, SKIN_COLOURS);
  EXPECT_FALSE(s.panel_frame || s.button_frames);
  EXPECT_EQ(s.frame_scale, 1.0f);
}

// A cell is the picture plus 4 in both directions. It goes to the right on the current shelf, or
// starts a new shelf below when the width runs out: 100 x 50 takes 104 x 54, so the next cell
// starts at 8 + 104 = 112. The used height is rounded up to a power of two, 54 to 64. In 32 bits
// 4294967295 + 4 would wrap to 3 and seem to fit.
TEST(AtlasPacking, ShelvesFollowTheLayoutRules) {
  struct Case {
    const char* name;
    std::vector<StorePicture> pictures;
    std::vector<std::optional<Cell>> cells;
    std::uint32_t height;
  };
  const Case cases[] = {
      {"two side by side", {sized(100, 50), sized(100, 50)}, {Cell{8, 0}, Cell{112, 0}}, 64},
      {"too wide", {sized(4093, 1)}, {std::nullopt}, 8},
      {"full width goes below the white block", {sized(4092, 1)}, {Cell{0, 8}}, 16},
      {"zero sized pictures are not placed",
       {sized(0, 5), sized(5, 0), sized(3, 3)},
       {{}, {}, Cell{8, 0}},
       8},
      {"shelf height is the tallest cell",
       {sized(10, 20), sized(4080, 2), sized(1, 1)},
       {Cell{8, 0}, Cell{0, 24}, Cell{4084, 24}},
       32},
      {"too tall", {sized(1, 8189)}, {std::nullopt}, 8},
      {"exactly the full height", {sized(4092, 8180)}, {Cell{0, 8}}, 8192},
      // The second picture starts a shelf at 8 + 8180, then does not fit: the shelf stays.
      {"a started shelf stays",
       {sized(4092, 8180), sized(4092, 8), sized(1, 1)},
       {Cell{0, 8}, std::nullopt, std::nullopt},
       8192},
      {"sizes near the u32 limit do not wrap", {sized(4294967295u, 1), sized(1, 4294967295u)}, {{}, {}}, 8},
  };
  for (const Case& c : cases) {
    AtlasLayout l = pack_atlas(c.pictures);
    EXPECT_EQ(l.cells, c.cells) << c.name;
    EXPECT_EQ(l.height, c.height) << c.name;
  }
}

TEST(AtlasPacking, SlotsAndBordersRepeatTheEdgeTexels) {
  PictureStore store;
  EXPECT_EQ(store.push(traced(100, 50, 1)), 0u);
  EXPECT_EQ(store.push(traced(3, 2, 2)), 1u);
  EXPECT_EQ(store.push(traced(64, 32, 3, 2)), 2u);
  // The cell would be 5004 wide, more than the atlas, so the picture keeps its index 3 but its
  // slot stays at the default.
  EXPECT_EQ(store.new_picture(5000, 1), 3u);
  Skin s = Skin::from_sheets(std::move(store), SKIN_COLOURS);
  ASSERT_EQ(s.slots.size(), 4u);
  EXPECT_EQ(s.atlas_h, 64u);
  EXPECT_EQ(s.white_uv[1], 4.0f / 64);
  // The cell starts at x 8 and the picture two texels further in, so it covers 10 to 110 across
  // and 2 to 52 down.
  EXPECT_EQ(s.slots[0], (PictureSlot{10.0f / 4096, 2.0f / 64, 110.0f / 4096, 52.0f / 64, 100, 50, 1, true}));
  EXPECT_EQ(s.slots[2].logical_w, 32.0f);
  EXPECT_EQ(s.slots[2].logical_h, 16.0f);
  EXPECT_EQ(s.slots[2].scale, 2.0f);
  EXPECT_EQ(s.slots[3], PictureSlot{});

  // The second picture's cell is at (112, 0): picture at (114, 2), border two texels wide.
  using T = std::array<std::uint8_t, 4>;
  EXPECT_EQ(texel(s, 114, 2), (T{0, 0, 2, 255}));
  EXPECT_EQ(texel(s, 116, 3), (T{2, 1, 2, 255}));
  EXPECT_EQ(texel(s, 112, 0), (T{0, 0, 2, 255}));  // corner repeats the corner texel
  EXPECT_EQ(texel(s, 113, 3), (T{0, 1, 2, 255}));  // left edge
  EXPECT_EQ(texel(s, 118, 5), (T{2, 1, 2, 255}));  // bottom right corner of the cell
  EXPECT_EQ(texel(s, 115, 4), (T{1, 1, 2, 255}));  // below the last row
  EXPECT_EQ(texel(s, 119, 0), (T{0, 0, 3, 255}));  // the next cell
  EXPECT_EQ(texel(s, 187, 0), (T{0, 0, 0, 0}));    // beyond the last cell
  EXPECT_EQ(texel(s, 109, 51), (T{99, 49, 1, 255}));
  EXPECT_EQ(texel(s, 111, 53), (T{99, 49, 1, 255}));
}

TEST(PictureStoreDeathTest, PixelsMustMatchTheSize) {
  PictureStore store;
  // A 1 x 2 picture needs 8 bytes. The next case has the right 4 bytes, so the scale of 0 is what
  // stops it.
  EXPECT_DEATH(store.push({std::vector<std::uint8_t>(7), 1, 2, 1}), "width x height");
  EXPECT_DEATH(store.push({std::vector<std::uint8_t>(4), 1, 1, 0}), "scale at least 1");
}

}  // namespace
}  // namespace kelvo::ui
