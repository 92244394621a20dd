#include "vesk-render/atlas.hpp"

#include <gtest/gtest.h>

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
