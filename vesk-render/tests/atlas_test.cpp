#include "vesk-render/atlas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kelvo::render {
namespace {

constexpr std::uint32_t RED = 0xFF0000FF;

Sprite solid(std::uint64_t w, std::uint64_t h, std::int32_t xo = 0, std::int32_t yo = 0) {
  Sprite s{ByteVec(w * h * 4, 255), w, h, xo, yo};
  return s;
}

TEST(SpriteAtlas, OnePicture) {
  SpriteAtlas a = SpriteAtlas::pack(std::vector<Sprite>{solid(10, 10, -5, -7)});
  EXPECT_EQ(a.width, 4096u);
  EXPECT_EQ(a.height, 32u);
  ASSERT_EQ(a.entries.size(), 1u);
  const AtlasEntry& e = a.entries[0];
  EXPECT_EQ(e.present, 1u);
  EXPECT_EQ(e.uv, (std::array<float, 4>{4.0f / 4096, 4.0f / 32, 24.0f / 4096, 24.0f / 32}));
  EXPECT_EQ(e.rect, (std::array<float, 4>{-5, -7, 10, 10}));
  EXPECT_EQ(a.levels[0].size(), 4096u * 32 * 4);
  // Scale2x rounds the picture's outer corners off.
  const std::size_t corner = (4 * 4096 + 4) * 4, inside = (4 * 4096 + 5) * 4, border = (3 * 4096 + 5) * 4;
  EXPECT_EQ(a.levels[0][corner + 3], 0);
  EXPECT_EQ(a.levels[0][inside + 3], 255);
  EXPECT_EQ(a.levels[0][border + 3], 0);
}

TEST(SpriteAtlas, ShelvesOrderAndLimits) {
  // Enlarged widths 2000 and 2100 do not share a shelf.
  SpriteAtlas two = SpriteAtlas::pack(std::vector<Sprite>{solid(1000, 10), solid(1050, 5)});
  EXPECT_EQ(two.entries[0].uv[1], 4.0f / float(two.height));
  EXPECT_EQ(two.entries[1].uv[1] * float(two.height), 28.0f + 4.0f);
  EXPECT_EQ(two.height, 48u);  // 28 + 18 = 46, rounded up

  // Equal heights keep their order; the taller one goes first.
  SpriteAtlas row = SpriteAtlas::pack(std::vector<Sprite>{solid(3, 2), solid(4, 2), solid(5, 6)});
  EXPECT_EQ(row.entries[2].uv[0], 4.0f / 4096);
  EXPECT_EQ(row.entries[0].uv[0], (4.0f + 18.0f) / 4096);
  EXPECT_EQ(row.entries[1].uv[0], (4.0f + 18.0f + 14.0f) / 4096);

  // Too wide for the atlas: left out, the others still packed.
  SpriteAtlas wide = SpriteAtlas::pack(std::vector<Sprite>{solid(2100, 1), solid(2, 2)});
  EXPECT_EQ(wide.entries[0].present, 0u);
  EXPECT_EQ(wide.entries[1].present, 1u);
  EXPECT_EQ(wide.entries[1].uv[0], 4.0f / 4096);

  // A cell reaching past 8192 rows is not placed; the shelf it began
  // stays, and later pictures go onto it.
  SpriteAtlas deep = SpriteAtlas::pack(std::vector<Sprite>{solid(1, 2100), solid(2040, 2000), solid(2, 2)});
  EXPECT_EQ(deep.entries[0].present, 1u);
  EXPECT_EQ(deep.entries[1].present, 0u);
  EXPECT_EQ(deep.entries[2].present, 1u);
  EXPECT_EQ(deep.entries[2].uv[1] * float(deep.height), 4208.0f + 4.0f);
  EXPECT_EQ(deep.height, 4224u);  // 4208 + 12, rounded up
}

TEST(SpriteAtlas, EmptyAndShadowSizes) {
  SpriteAtlas none = SpriteAtlas::pack({});
  EXPECT_EQ(none.height, 16u);
  const std::size_t sizes[] = {4096 * 16 * 4, 2048 * 8 * 4, 1024 * 4 * 4, 512 * 2 * 4};
  for (std::size_t l = 0; l < ATLAS_LEVELS; ++l) EXPECT_EQ(none.levels[l].size(), sizes[l]);
  EXPECT_TRUE(
      std::all_of(none.levels[0].begin(), none.levels[0].end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(SpriteAtlas::pack(std::vector<Sprite>{solid(72, 26)}).height, 64u);
}

TEST(SpriteAtlas, PremultipliesPlacedPixels) {
  Sprite s{ByteVec{200, 100, 50, 128}, 1, 1, 0, 0};
  SpriteAtlas a = SpriteAtlas::pack(std::vector<Sprite>{s});
  const std::uint8_t* p = a.levels[0].data() + (4 * 4096 + 4) * 4;
  EXPECT_EQ(ByteVec(p, p + 4), (ByteVec{100, 50, 25, 128}));
}

// Pictures added after packing go on pages of their own, shelf by shelf,
// in cells aligned to the smallest level with an empty border.
TEST(SpriteAtlas, AddedPicturesFillNewPagesShelfByShelf) {
  AtlasSpace space{4096, 256, 1, 0, 0, 0};
  struct Case {
    std::uint64_t w, h;  // native
    std::uint32_t page;
    std::uint64_t x, y, cell_w, cell_h;
  };
  const std::vector<Case> cases{
      {10, 10, 1, 0, 0, 40, 40},      // the packed page is left alone
      {13, 3, 1, 40, 0, 48, 24},      // the same shelf; the cell rounds up to 8
      {2000, 1, 1, 0, 40, 4016, 24},  // too wide for the shelf: the next one
      {100, 100, 2, 0, 0, 216, 216},  // too tall for the page: the next page
      {1, 1, 2, 216, 0, 24, 24},      //
  };
  for (const Case& c : cases) {
    const std::optional<AddedPicture> a = add_picture(space, solid(c.w, c.h, -1, -2));
    ASSERT_TRUE(a) << c.w << "x" << c.h;
    EXPECT_EQ((std::array{std::uint64_t{a->page}, a->x, a->y, a->width, a->height}),
              (std::array{std::uint64_t{c.page}, c.x, c.y, c.cell_w, c.cell_h}))
        << c.w << "x" << c.h;
    const AtlasEntry& e = a->entry;
    EXPECT_EQ(e.present, 1u);
    // The page is the whole part of u, the place on it exactly the fraction.
    EXPECT_EQ(e.uv,
              (std::array{float(c.page) + float(c.x + 8) / 4096, float(c.y + 8) / 256,
                          float(c.page) + float(c.x + 8 + 2 * c.w) / 4096, float(c.y + 8 + 2 * c.h) / 256}));
    EXPECT_EQ(e.rect, (std::array<float, 4>{-1, -2, float(c.w), float(c.h)}));
    // Every level is the cell's, its outer texels empty: filtering never
    // reaches a neighbour.
    for (std::size_t l = 0; l < ATLAS_LEVELS; ++l) {
      const std::uint64_t w = a->width >> l, h = a->height >> l;
      ASSERT_EQ(a->levels[l].size(), w * h * 4);
      for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < w; ++x)
          if (x == 0 || y == 0 || x + 1 == w || y + 1 == h) {
            EXPECT_EQ(a->levels[l][(y * w + x) * 4 + 3], 0) << l << ": " << x << "," << y;
          }
    }
    EXPECT_EQ(a->levels[0][(8 * a->width + 9) * 4 + 3], 255);
  }
}

TEST(SpriteAtlas, AddedPicturesThatDoNotFit) {
  const AtlasSpace start{4096, 256, 1, 0, 0, 0};
  // Never held by any atlas: an absent entry, no cell, no room taken.
  for (const Sprite& s : {Sprite{{}, 0, 0, 0, 0}, solid(2045, 1)}) {
    AtlasSpace space = start;
    const std::optional<AddedPicture> a = add_picture(space, s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->entry.present, 0u);
    EXPECT_EQ(a->width, 0u);
    EXPECT_EQ(space.pages, 1u);
  }
  // Taller than a page: packed again it would fit.
  AtlasSpace space = start;
  EXPECT_FALSE(add_picture(space, solid(5, 121)));
  EXPECT_TRUE(add_picture(space, solid(5, 120)));
  // A page each until the atlas has all it may have.
  space = start;
  for (std::uint32_t p = 1; p < MAX_ATLAS_PAGES; ++p) {
    const std::optional<AddedPicture> a = add_picture(space, solid(2000, 100));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->page, p);
  }
  const AtlasSpace full = space;
  EXPECT_FALSE(add_picture(space, solid(2000, 100)));
  EXPECT_EQ(space.pages, full.pages);
  EXPECT_EQ(space.y, full.y);
  // What still fits on the last page goes there.
  EXPECT_TRUE(add_picture(space, solid(10, 10)));
}

void set(Sprite& s, std::uint64_t x, std::uint64_t y, std::uint32_t v) {
  for (std::size_t c = 0; c < 4; ++c) s.pixels[(y * s.width + x) * 4 + c] = std::uint8_t(v >> (8 * c));
}

TEST(Scale2x, EdgesFollowTheDiagonal) {
  Sprite one{ByteVec{1, 2, 3, 255}, 1, 1, 4, 5};
  Sprite big = scale2x(one);
  EXPECT_EQ(big.width, 2u);
  EXPECT_EQ(big.x_offset, 4);
  for (std::int64_t y = 0; y < 2; ++y)
    for (std::int64_t x = 0; x < 2; ++x) EXPECT_EQ(pixel_at(big, x, y), 0xFF030201u);

  Sprite d{ByteVec(2 * 2 * 4, 0), 2, 2, 0, 0};
  set(d, 0, 0, RED);
  set(d, 1, 1, RED);
  Sprite out = scale2x(d);
  const char* rows[] = {"RR..", "RRR.", ".RRR", "..RR"};
  for (std::int64_t y = 0; y < 4; ++y)
    for (std::int64_t x = 0; x < 4; ++x)
      EXPECT_EQ(pixel_at(out, x, y), rows[y][x] == 'R' ? RED : 0u) << x << "," << y;
}

TEST(Scale2x, PixelAtTreatsTransparentAndOutsideAlike) {
  Sprite s{ByteVec{9, 9, 9, 0}, 1, 1, 0, 0};
  EXPECT_EQ(pixel_at(s, 0, 0), 0u);
  EXPECT_EQ(pixel_at(s, -1, 0), 0u);
  EXPECT_EQ(pixel_at(s, 0, 1), 0u);
  EXPECT_EQ(scale2x(s).pixels, ByteVec(16, 0));
}

}  // namespace
}  // namespace kelvo::render
