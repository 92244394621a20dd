/*
 * Checks the decoding of font pictures and of palette files. Run-length rows are decoded from
 * hand-written bytes into pairs of pixel kind and value, and a round trip through the test encoder
 * covers longer rows. Palettes are written, parsed and cut short to check the size rules, followed
 * by their file names and colour channels.
 */
#include "vesk-formats/font.hpp"

#include "tools/make-game/imb_writer.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace kelvo::formats {
namespace {

// The fixed offsets 11 and 22 differ, so swapping them in the parser would show.
ImbSprite sprite_of(std::uint32_t mode, std::int32_t w, std::int32_t h, const ByteVec& data) {
  ImbSprite s;
  s.mode = mode;
  s.width = w;
  s.height = h;
  s.x_offset = 11;
  s.y_offset = 22;
  s.data = data;
  return s;
}

using Px = std::pair<int, int>;  // {kind, value}

std::vector<Px> row_of(const FontImage& img, std::size_t y) {
  std::vector<Px> out;
  for (std::size_t x = 0; x < img.width; ++x) out.push_back({int(img.kind(x, y)), img.value(x, y)});
  return out;
}

TEST(BitmapFont, RowCases) {
  const Px N{0, 0};
  struct Case {
    const char* what;
    std::int32_t w, h;
    ByteVec data;
    std::vector<std::vector<Px>> rows;
  };
  // A row starts with its length, which counts itself. In a code byte the low three bits are the
  // count, and 0 means that a count byte follows. For example, 0x85 is a shading run of five at
  // level 0, while 0x9A has level 3 and count 2. Codes below 0x80 give a number of literal values.
  const std::vector<Case> cases = {
      {"shading run, then a literal run cut by the record's end",
       6,
       2,
       {4, 0x85, 0x03, 0xA1, 0x00},
       {{{2, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {3, 0xA1}}, {N, N, N, N, N, N}}},
      {"marked run with a count byte; 0 becomes 255", 3, 1, {5, 0xA0, 2, 0, 9}, {{{1, 255}, {1, 9}, N}}},
      {"shading count byte 0 adds nothing", 2, 1, {5, 0x80, 0, 1, 7}, {{{3, 7}, N}}},
      {"shading level from bits 3-4", 3, 1, {2, 0x9A}, {{{2, 3}, {2, 3}, N}}},
      {"two-byte row length of 2: empty row, next two bytes on",
       2,
       2,
       {0x80, 0x02, 3, 1, 6},
       {{N, N}, {{3, 6}, N}}},
      {"192 ends the row, skips move on", 4, 1, {6, 0xC2, 1, 5, 0xC0, 1}, {{N, N, {3, 5}, N}}},
      {"count byte missing at the stream end", 2, 1, {2, 0x88}, {{N, N}}},
      {"row length 0 moves one byte on", 1, 2, {0, 3, 1, 4}, {{N}, {{3, 4}}}},
      {"pixels beyond the width are dropped", 2, 1, {4, 0xA3, 1, 2, 3}, {{{1, 1}, {1, 2}}}},
  };
  for (const Case& c : cases) {
    auto img = BitmapFont::parse(sprite_of(3, c.w, c.h, c.data));
    ASSERT_TRUE(img) << c.what;
    EXPECT_EQ(img->x_offset, 11u);
    EXPECT_EQ(img->y_offset, 22u);
    for (std::size_t y = 0; y < c.rows.size(); ++y) EXPECT_EQ(row_of(*img, y), c.rows[y]) << c.what;
  }
}

TEST(BitmapFont, RawPicturesAndRefusals) {
  auto raw = BitmapFont::parse(sprite_of(2, 2, 1, {0, 200}));
  ASSERT_TRUE(raw);
  // In mode 2 each byte is a colour index, and 0 is an ordinary pixel rather than a blank.
  EXPECT_EQ(row_of(*raw, 0), (std::vector<Px>{{3, 0}, {3, 200}}));
  EXPECT_FALSE(BitmapFont::parse(sprite_of(2, 2, 1, {1})));
  EXPECT_FALSE(BitmapFont::parse(sprite_of(5, 1, 1, {1})));
  EXPECT_FALSE(BitmapFont::parse(sprite_of(3, -1, 1, {})));
  EXPECT_FALSE(BitmapFont::parse(sprite_of(3, 4097, 4097, {})));
  // The limit is 0x1000000 pixels, which 4096 by 4096 meets exactly. The empty data is no obstacle
  // in mode 3.
  EXPECT_TRUE(BitmapFont::parse(sprite_of(3, 4096, 4096, {})));
  // Only the pixel count bounds a picture: wide and tall fonts parse.
  EXPECT_TRUE(BitmapFont::parse(sprite_of(3, 5000, 2, {})));
  EXPECT_TRUE(BitmapFont::parse(sprite_of(3, 1, 0x1000000, {})));
  EXPECT_FALSE(BitmapFont::parse(sprite_of(3, 1, 0x1000001, {})));
  EXPECT_FALSE(BitmapFont::parse(sprite_of(5, 5000, 2, {})));
}

TEST(BitmapFont, EncoderRoundTripsEveryKind) {
  mkgame::FontPicture p(150, 4);
  for (int x = 0; x < 150; ++x) {
    p.set(x, 0, FontPixel::Index, std::uint8_t(x));
    // The level has two bits, and dividing by 40 keeps it between 0 and 3 across the row.
    p.set(x, 1, FontPixel::Shade, std::uint8_t(x / 40));
    // Every fifth column stays blank to break up the runs. A marked 0 would decode as 255 and not
    // survive the trip, so the values start above 0, with 255 itself tried at column 7.
    if (x % 5) p.set(x, 2, FontPixel::Marked, std::uint8_t(x == 7 ? 255 : x + 1));
  }
  ByteVec data = mkgame::font_encode_rows(p);
  auto img = BitmapFont::parse(sprite_of(3, 150, 4, data));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixels, p.pixels);
}

TEST(Palette, ParsesSetsAndRefusesShortFiles) {
  ColourSet a{}, b{};
  a[1] = 0x7C00;
  b[255] = 0x001F;
  ByteVec file = mkgame::write_palette({a, b});
  // The set count fills the first four bytes, so byte 4 is the first one kept as header. The byte
  // added at the end must be ignored.
  file[4] = 0x5A;
  file.push_back(0xEE);
  auto p = Palette::parse(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->header[0], 0x5A);
  ASSERT_EQ(p->sets.size(), 2u);
  EXPECT_EQ(p->sets[0][1], 0x7C00);
  EXPECT_EQ(p->sets[1][255], 0x001F);

  ByteVec empty(39, 0);
  ASSERT_TRUE(Palette::parse(empty));
  EXPECT_TRUE(Palette::parse(empty)->sets.empty());
  empty[0] = 1;
  // One set needs 39 + 512 bytes, that is 551.
  EXPECT_EQ(Palette::parse(empty).error(), (PaletteTruncated{551, 39}));
  EXPECT_EQ(Palette::parse(ByteVec(10, 0)).error(), (PaletteTruncated{39, 10}));
  ByteVec huge(39, 0xFF);  // 4 billion sets promised
  // The needed size has to be worked out in 64 bits, since a 32-bit product would wrap to a small
  // number.
  EXPECT_EQ(Palette::parse(huge).error(), (PaletteTruncated{39 + 512ull * 0xFFFFFFFF, 39}));
}

TEST(Palette, FileNamesAndChannels) {
  EXPECT_EQ(palette_file_name(7), "PALT0007.PAL");
  // The number is padded to four characters and the sign is one of them. Longer numbers are kept
  // whole.
  EXPECT_EQ(palette_file_name(-1), "PALT-001.PAL");
  EXPECT_EQ(palette_file_name(12345), "PALT12345.PAL");
  Rgb555 c = rgb555(0x7C00 | (3 << 5) | 9);
  EXPECT_EQ(c.r, 31);
  EXPECT_EQ(c.g, 3);
  EXPECT_EQ(c.b, 9);
}

}  // namespace
}  // namespace kelvo::formats
