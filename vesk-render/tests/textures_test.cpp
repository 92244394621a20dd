/*
 * Checks how picture sheets become texture layers, each a chain of seven levels from 64 x 64 down
 * to one pixel. Sheets are made in memory, packed into an archive and loaded by name through
 * TextureArrays::load or load_layers. The later tests call premultiply, mip_chain and
 * downsample_half directly, first with values worked by hand and then with random pixels. Layer
 * positions matter as much as contents, since a second sheet must start at a known layer.
 */
#include "vesk-render/textures.hpp"
#include "tools/make-game/imb_writer.hpp"
#include "tools/make-game/qba_writer.hpp"

#include <gtest/gtest.h>

#include <random>

namespace kelvo::render {
namespace {

// A sheet of `count` grey pictures of the given size (index k + 1 each).
ByteVec sheet(std::size_t count, int w = 64, int h = 64) {
  std::vector<mkgame::ImageOut> images;
  for (std::size_t k = 0; k < count; ++k) {
    mkgame::Picture p(w, h);
    // The values run from 8 to 248 and then repeat, so they fit a byte and are never 0, which
    // keeps these pictures apart from padding.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.set(x, y, static_cast<std::uint8_t>(8 * (k % 31 + 1)));
    mkgame::ImageOut img;
    img.chunks.push_back({{}, {mkgame::lad_sprite(p, formats::LAD_RAW, false)}});
    images.push_back(std::move(img));
  }
  return mkgame::write_imb(images);
}

// Packs the entries into the last archive and leaves the others empty.
Assets assets_with(std::vector<mkgame::ArchiveEntry> entries) {
  std::array<ByteVec, ARCHIVE_COUNT> archives;
  archives.back() = mkgame::qba_write(entries);
  return Assets::from_archives(std::move(archives)).value();
}

// Looks at level 0 only, and an empty level would also pass, so the tests check sizes separately.
bool transparent(const TextureLayer& layer) {
  return std::all_of(layer.levels[0].begin(), layer.levels[0].end(), [](std::uint8_t b) { return b == 0; });
}

TEST(TextureArrays, PaddingKeepsTheSecondSheetsAtFixedLayers) {
  Assets a = assets_with({{"tracks.imb", sheet(40)}, {"trackd.imb", sheet(3)}, {"ground.imb", sheet(2)}});
  TextureArrays t = TextureArrays::load(a);
  // The 40 pictures are padded to 65 layers, then the 3 of the second sheet follow: 65 + 3 = 68.
  ASSERT_EQ(t.track.size(), 68u);
  EXPECT_FALSE(transparent(t.track[39]));
  EXPECT_TRUE(transparent(t.track[40]));
  EXPECT_EQ(t.track[40].levels[0].size(), 4u);  // an empty layer: one pixel per level
  EXPECT_EQ(t.track[64].levels[6], ByteVec(4, 0));
  EXPECT_FALSE(transparent(t.track[65]));
  EXPECT_EQ(t.river_road.size(), 90u);  // no river or road sheet
  EXPECT_TRUE(std::all_of(t.river_road.begin(), t.river_road.end(), transparent));
  EXPECT_EQ(t.ground.size(), 2u);
  // Unlike the river and road array, a missing ocean or beach sheet gives no layers at all.
  EXPECT_TRUE(t.ocean.empty());
  EXPECT_TRUE(t.beach.empty());

  Assets many = assets_with({{"tracks.imb", sheet(70)}, {"trackd.imb", sheet(1)}});
  TextureArrays m = TextureArrays::load(many);
  // Padding never cuts a long sheet: 70 layers stay, and the second sheet moves back to layer 70.
  ASSERT_EQ(m.track.size(), 71u);
  EXPECT_EQ(m.track[70].levels[0].size(), 16384u);
}

TEST(TextureArrays, APictureOfAnotherSizeIsATransparentLayer) {
  std::vector<mkgame::ImageOut> images(2);
  mkgame::Picture small(64, 32), full(64, 64);
  // Both pictures get a visible pixel, so only the size can explain a transparent layer.
  small.set(0, 0, 9);
  full.set(0, 0, 9);
  images[0].chunks.push_back({{}, {mkgame::lad_sprite(small, formats::LAD_RAW, false)}});
  images[1].chunks.push_back({{}, {mkgame::lad_sprite(full, formats::LAD_RAW, false)}});
  Assets a = assets_with({{"ground.imb", mkgame::write_imb(images)}});
  auto layers = load_layers(a, "ground.imb");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_TRUE(transparent(layers[0]));
  // The rejected picture keeps its place and a full 64 * 64 * 4 bytes, where padding layers have
  // one pixel per level.
  EXPECT_EQ(layers[0].levels[0].size(), 16384u);
  EXPECT_FALSE(transparent(layers[1]));
}

TEST(TextureArrays, PremultipliesAndBuildsSevenLevels) {
  ByteVec px{200, 100, 50, 128, 7, 8, 9, 0};
  premultiply(px);
  // Colours become (c * alpha + 127) / 255, so 200 at alpha 128 gives 25727 / 255 = 100. Alpha
  // itself is kept, and alpha 0 clears the colour.
  EXPECT_EQ(px, (ByteVec{100, 50, 25, 128, 0, 0, 0, 0}));

  TextureLayer layer = mip_chain(ByteVec(16384, 255));
  const std::size_t sizes[] = {16384, 4096, 1024, 256, 64, 16, 4};
  for (std::size_t n = 0; n < MIP_LEVELS; ++n) EXPECT_EQ(layer.levels[n].size(), sizes[n]) << n;
  EXPECT_EQ(layer.levels[6], ByteVec(4, 255));
}

TEST(TextureArrays, DownsampleHalf) {
  // 3 x 3: one output pixel from the top-left 2 x 2 block.
  ByteVec p(9 * 4, 0);
  const std::uint8_t v[9] = {10, 20, 99, 30, 41, 99, 99, 99, 99};
  // Only the first and last channels are filled. Any 99 that leaked in from the third row or
  // column would raise the result above 25.
  for (std::size_t i = 0; i < 9; ++i) p[i * 4] = p[i * 4 + 3] = v[i];
  HalfImage h = downsample_half(p, 3, 3);
  EXPECT_EQ(h.width, 1u);
  EXPECT_EQ(h.height, 1u);
  EXPECT_EQ(h.pixels, (ByteVec{25, 0, 0, 25}));  // (10 + 20 + 30 + 41 + 2) >> 2
  // A side of 1 stays 1 instead of halving to 0, and the missing neighbours repeat the edge pixel.
  HalfImage one = downsample_half(ByteVec{1, 2, 3, 4}, 1, 1);
  EXPECT_EQ(one.pixels, (ByteVec{1, 2, 3, 4}));
  HalfImage wide = downsample_half(ByteVec(4 * 4, 6), 4, 1);
  EXPECT_EQ(wide.width, 2u);
  EXPECT_EQ(wide.height, 1u);
}

// Random pixels whose alphas come in runs of opaque, clear and partial
// ones, as in the art, against the formulas pixel by pixel.
ByteVec random_pixels(std::mt19937& rng, std::size_t count) {
  ByteVec px(count * 4);
  for (std::uint8_t& b : px) b = static_cast<std::uint8_t>(rng());
  std::uint8_t alpha = 255;
  for (std::size_t p = 0; p < count; ++p) {
    // An alpha of 1 is a marker here: until the next change, each pixel then draws its own random
    // alpha.
    if (rng() % 5 == 0) alpha = std::array<std::uint8_t, 4>{0, 255, 1, 128}[rng() % 4];
    px[p * 4 + 3] = alpha == 1 ? static_cast<std::uint8_t>(rng()) : alpha;
  }
  return px;
}

TEST(TextureArrays, PremultiplyAndDownsampleMatchTheirFormulas) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(54);
  for (std::size_t count : {0u, 1u, 2u, 3u, 7u, 64u, 4096u}) {
    ByteVec px = random_pixels(rng, count);
    px.push_back(9);  // a stray byte after the last whole pixel stays
    // The copy must be taken first, because premultiply works in place.
    ByteVec want = px;
    for (std::size_t p = 0; p + 4 <= want.size(); p += 4)
      for (std::size_t c = 0; c < 3; ++c)
        want[p + c] = static_cast<std::uint8_t>((want[p + c] * want[p + 3] + 127) / 255);
    premultiply(px);
    EXPECT_EQ(px, want) << count;
  }
  // The odd sizes drop their last column or row: 5 x 4 becomes 2 x 2, and 4 x 3 becomes 2 x 1.
  for (auto [w, h] :
       {std::pair<std::uint64_t, std::uint64_t>{64, 64}, {2, 2}, {6, 4}, {2, 8}, {5, 4}, {4, 3}}) {
    const ByteVec px = random_pixels(rng, w * h);
    const HalfImage got = downsample_half(px, w, h);
    // Stops the test before the loops could index past a short result.
    ASSERT_EQ(got.pixels.size(), got.width * got.height * 4);
    for (std::uint64_t i = 0; i < got.height; ++i)
      for (std::uint64_t j = 0; j < got.width; ++j)
        for (std::uint64_t c = 0; c < 4; ++c) {
          // Starting at 2 makes the shift by two bits round to nearest instead of down.
          std::uint32_t sum = 2;
          for (std::uint64_t y : {2 * i, 2 * i + 1})
            for (std::uint64_t x : {2 * j, 2 * j + 1})
              sum += px[(std::min(y, h - 1) * w + std::min(x, w - 1)) * 4 + c];
          ASSERT_EQ(got.pixels[(i * got.width + j) * 4 + c], sum >> 2)
              << w << "x" << h << " " << j << "," << i;
        }
  }
}

}  // namespace
}  // namespace kelvo::render
