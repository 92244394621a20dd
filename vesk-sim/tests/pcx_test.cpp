#include "sim_small_map.hpp"
#include "tools/make-game/pcx_writer.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

ByteVec header(std::uint16_t xmax, std::uint16_t ymax, std::uint8_t planes) {
  ByteVec h(128, 0);
  h[8] = static_cast<std::uint8_t>(xmax), h[9] = static_cast<std::uint8_t>(xmax >> 8);
  h[10] = static_cast<std::uint8_t>(ymax), h[11] = static_cast<std::uint8_t>(ymax >> 8);
  h[65] = planes;
  return h;
}
ByteVec with_palette(ByteVec f, std::uint8_t grey_of_0, std::uint8_t grey_of_1) {
  f.push_back(12);
  std::array<std::uint8_t, 768> p{};
  std::fill_n(p.begin(), 3, grey_of_0);
  std::fill_n(p.begin() + 3, 3, grey_of_1);
  f.insert(f.end(), p.begin(), p.end());
  return f;
}

TEST(PcxDecode, RefusesShortFilesBadPlanesMissingPalettesAndHugePictures) {
  EXPECT_EQ(pcx_decode(ByteVec(127, 0)).error(), PcxError::TooShort);
  for (std::uint8_t planes : {0, 5}) EXPECT_EQ(pcx_decode(header(1, 1, planes)).error(), PcxError::BadPlanes);
  ByteVec one = header(1, 0, 1);
  one.insert(one.end(), {7, 7});
  EXPECT_EQ(pcx_decode(one).error(), PcxError::NoPalette);
  one.push_back(12);
  one.resize(one.size() + 767, 0);
  EXPECT_EQ(pcx_decode(one).error(), PcxError::NoPalette);  // one palette byte short
  // 65536 bytes a row, 1025 rows: more than the limit, from a 128-byte file.
  EXPECT_EQ(pcx_decode(header(65535, 1024, 1)).error(), PcxError::TooLarge);
  EXPECT_EQ(pcx_error_text(PcxError::TooLarge),
            "The image could not be read (an indexed or 24-bit PCX is needed).");
}

TEST(PcxDecode, RunsFillRowsAndAreCutAtTheRowsEnd) {
  // Xmax 4: rows of 6 bytes: a run of three 0x80, a run of nothing, a run
  // of five 1s cut to three; the palette follows.
  ByteVec f = header(4, 0, 1);
  f.insert(f.end(), {0xC3, 0x80, 0xC0, 0x55, 0xC5, 0x01});
  const auto image = pcx_decode(with_palette(f, 0, 255));
  ASSERT_TRUE(image) << int(image.error());
  EXPECT_EQ(image->line(), 6u);
  EXPECT_EQ(image->height(), 1u);
  ASSERT_EQ(image->planes().size(), 1u);
  EXPECT_EQ(image->planes()[0], (ByteVec{0x80, 0x80, 0x80, 1, 1, 1}));
  EXPECT_EQ((*image->palette())[3], 255);

  // Three planes of 2-byte rows: the run fills plane 0 and reaches into plane
  // 1; the second row finds the file's end and is zeros.
  ByteVec g = header(1, 1, 3);
  g.insert(g.end(), {0xC3, 0x07, 0x05, 0x06});
  const auto planes = pcx_decode(g);
  ASSERT_TRUE(planes);
  EXPECT_EQ(planes->planes()[0], (ByteVec{7, 7, 0, 0}));
  EXPECT_EQ(planes->planes()[1], (ByteVec{7, 5, 0, 0}));
  EXPECT_EQ(planes->planes()[2], (ByteVec{6, 0, 0, 0}));
}

TEST(PcxDecode, AWideRowIsCountedIn32Bits) {
  ByteVec f = header(65535, 0, 3);
  f.insert(f.end(), {0xFF, 0x09});  // 63 pixels of 9, the rest zero
  const auto image = pcx_decode(f);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->line(), 65536u);
  EXPECT_FALSE(image->palette());
  const std::vector<std::int16_t> h = pcx_to_heights(*image, 3, 2, 100);
  ASSERT_EQ(h.size(), 12u);
  EXPECT_EQ(h[0], 2);  // (9 - 1) / 3: the first column
  EXPECT_EQ(h[3], 0);  // column 49152 holds a zero: (0 - 1) / 3 truncates to 0
}

TEST(PcxHeights, GreysScaleAndClamp) {
  const ByteVec pixels(4, 1);  // every pixel index 1
  const auto white = PcxImage::indexed(2, 2, pixels, [] {
    std::array<std::uint8_t, 768> p{};
    std::fill_n(p.begin() + 3, 3, 255);
    return p;
  }());
  const auto black = PcxImage::indexed(2, 2, ByteVec(4, 0), {});
  ASSERT_TRUE(white && black);
  struct Case {
    const PcxImage* image;
    std::int32_t scale;
    std::int16_t height;
  };
  for (const Case& c : {Case{&*white, 100, 254}, Case{&*black, 100, -1}, Case{&*white, 200, 508},
                        Case{&*white, 5000, 510}, Case{&*white, 0, 2}})
    for (std::int16_t v : pcx_to_heights(*c.image, 1, 1, c.scale)) EXPECT_EQ(v, c.height) << c.scale;
  EXPECT_FALSE(PcxImage::indexed(2, 2, ByteVec(3, 0), {}));
  EXPECT_FALSE(PcxImage::planar(2, 2, {ByteVec(4, 0)}));
}

TEST(PcxHeights, SamplesBlendNeighboursUnlessTheFractionIsTiny) {
  // One row of 4 pixels 0, 100, 200, 0 (three planes of which two are zero);
  // a map 2 wide samples at 0, 4/3 and 8/3 pixels.
  const auto image = PcxImage::planar(4, 1, {ByteVec{0, 100, 200, 0}, ByteVec(4, 0), ByteVec(4, 0)});
  ASSERT_TRUE(image);
  const std::vector<std::int16_t> h = pcx_to_heights(*image, 2, 0, 300);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0], -1);  // (0 - 1) × 3 / 3
  EXPECT_EQ(h[1], static_cast<std::int16_t>((100 + 100.0 / 3 - 1) * 3 / 3));
  EXPECT_EQ(h[2], static_cast<std::int16_t>((200 * 1.0 / 3 + 0 - 1) * 3 / 3 + 0.0));
}

TEST(PcxImport, TheValleyImportsAsLushGrassFollowingItsBrightness) {
  const ByteVec greys = mkgame::valley_greys();
  const auto one = pcx_decode(
      mkgame::pcx_encode_indexed(mkgame::VALLEY_WIDTH, mkgame::VALLEY_HEIGHT, greys, mkgame::grey_palette()));
  const auto three = pcx_decode(
      mkgame::pcx_encode_planes(mkgame::VALLEY_WIDTH, mkgame::VALLEY_HEIGHT, {greys, greys, greys}));
  ASSERT_TRUE(one && three);
  EXPECT_EQ(one->planes()[0], greys);
  EXPECT_EQ(three->planes()[2], greys);
  World w = test::small_world(20, 15, 0);
  w.editor_apply_heightmap(*one, 100);
  for (std::int32_t y = 0; y < 15; ++y)
    for (std::int32_t x = 0; x < 20; ++x) EXPECT_EQ(test::class_at(w, x, y), 6);
  // The ridge (picture row 35, corner row 3.5) stands above the valley (row 105, corner 10.5).
  EXPECT_GT(test::corner_of(w, 10, 3), 150);
  EXPECT_LT(test::corner_of(w, 10, 11), 40);
  const std::vector<std::uint16_t> from_one = w.state->map.elevations;
  w.editor_apply_heightmap(*three, 100);
  for (std::size_t i = 0; i < from_one.size(); ++i)
    EXPECT_NEAR(static_cast<std::int16_t>(w.state->map.elevations[i]), static_cast<std::int16_t>(from_one[i]),
                1)
        << i;
  EXPECT_TRUE(w.state->pending_marks);
}

}  // namespace
}  // namespace kelvo::sim
