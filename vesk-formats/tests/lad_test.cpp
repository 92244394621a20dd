/*
 * Checks the sheet parser and the picture decoder on inputs built in memory. Parser tests write a
 * sheet with mkgame::write_imb or field by field with a ByteWriter, then look at the parsed tree
 * or at the position and byte count of a truncation. Decoder tests wrap plain bytes in a sprite,
 * pass it to lad_decode and compare two arrays: the indices, and the mask that tells drawn pixels
 * from transparent ones. The last test sends a picture through the encoder and back.
 */
#include "vesk-formats/lad.hpp"

#include "tools/make-game/imb_writer.hpp"

#include <gtest/gtest.h>

namespace kelvo::formats {
namespace {

using mkgame::ChunkOut;
using mkgame::ImageOut;
using mkgame::Picture;
using mkgame::SpriteOut;

// The sprite only borrows the bytes of data, so they must live until lad_decode has returned. A
// braced temporary such as {0} lasts to the end of the full expression, which is enough when the
// decode happens in the same statement.
ImbSprite lad_sprite(std::uint32_t mode, std::int32_t w, std::int32_t h, const ByteVec& data) {
  ImbSprite s;
  s.mode = mode;
  s.width = w;
  s.height = h;
  s.data = data;
  return s;
}

// One row of a decoded picture as indices, with -1 for transparent pixels.
std::vector<int> row_of(const LadImage& img, std::uint32_t y) {
  std::vector<int> out;
  for (std::uint32_t x = 0; x < img.width; ++x) {
    std::size_t i = std::size_t(y) * img.width + x;
    // The mask decides, not the index, because 0 is also a valid opaque index.
    out.push_back(img.mask[i] ? img.index[i] : -1);
  }
  return out;
}

TEST(ImbSheet, ParsesEveryLevelAndKeepsSpriteDataAsAView) {
  ImageOut img;
  img.header[1] = 7;
  ChunkOut c0;
  c0.data = {9, 8, 7};
  SpriteOut s;
  s.flags = 2;
  s.mode = 2;
  s.x_offset = -3;
  s.y_offset = 5;
  s.width = 2;
  s.height = 1;
  s.data = {4, 5};
  c0.sprites = {s, s};
  ChunkOut c1;  // empty chunk
  img.chunks = {c0, c1};
  ByteVec bytes = mkgame::write_imb({img, ImageOut{}});
  bytes.push_back(0xEE);  // trailing bytes are ignored

  auto sheet = ImbSheet::parse(bytes);
  ASSERT_TRUE(sheet) << sheet.error().text();
  ASSERT_EQ(sheet->images.size(), 2u);
  EXPECT_EQ(sheet->images[0].palette_number(), 7u);
  ASSERT_EQ(sheet->images[0].chunks.size(), 2u);
  EXPECT_EQ(sheet->images[0].chunks[0].data, (ByteVec{9, 8, 7}));
  EXPECT_EQ(sheet->images[0].chunks[0].length, 3u);
  const ImbSprite* sp = sheet->sprite(0, 0, 1);
  ASSERT_NE(sp, nullptr);
  EXPECT_TRUE(sp->paletted());
  EXPECT_EQ(sp->mode, 2u);
  EXPECT_EQ(static_cast<std::int32_t>(sp->x_offset), -3);
  EXPECT_EQ(sp->y_offset, 5u);
  EXPECT_EQ(sp->width, 2);
  EXPECT_EQ(sp->height, 1);
  ASSERT_EQ(sp->data.size(), 2u);
  // The data pointer lies inside the file buffer, so bytes has to outlive the sheet.
  EXPECT_GE(sp->data.data(), bytes.data());
  EXPECT_LT(sp->data.data(), bytes.data() + bytes.size());
  // Chunk 1 exists but has no sprites, and image 2 does not exist; both give a null pointer.
  EXPECT_EQ(sheet->sprite(0, 1, 0), nullptr);
  EXPECT_EQ(sheet->sprite(2, 0, 0), nullptr);
  EXPECT_TRUE(sheet->images[1].chunks.empty());
}

TEST(ImbSheet, EmptyAndShortFiles) {
  auto empty = ImbSheet::parse(ByteVec{0, 0, 0, 0});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->images.empty());
  // An ImbTruncated holds where the read began and how many bytes it lacked. The first four bytes
  // count as one read: with 2 present, 2 are missing at offset 0.
  EXPECT_EQ(ImbSheet::parse(ByteVec{1, 0}).error(), (ImbTruncated{0, 2}));
  EXPECT_EQ(ImbSheet::parse(ByteVec{}).error(), (ImbTruncated{0, 4}));
}

TEST(ImbSheet, ChunkOfLengthOneHasNoData) {
  ByteWriter w;
  w.u16(1).u16(0).zeros(64).u32(1);  // one image, one chunk
  w.u32(1).u16(1);                   // L = 1: no data bytes follow
  std::size_t sprite_at = w.size();
  // A sprite is a flags byte and eight 4-byte fields, 33 bytes, then its data. If the parser took
  // a data byte for the chunk, these fields would shift by one and the final 42 would not come
  // back.
  w.u8(0).u32(0).u32(2).u32(0).u32(0).i32(1).i32(1).u32(0).u32(1).u8(42);
  ByteVec bytes = w.take();
  ASSERT_EQ(sprite_at, 4u + 68 + 6);
  auto sheet = ImbSheet::parse(bytes);
  ASSERT_TRUE(sheet) << sheet.error().text();
  EXPECT_TRUE(sheet->images[0].chunks[0].data.empty());
  EXPECT_EQ(sheet->images[0].chunks[0].length, 1u);
  EXPECT_EQ(sheet->sprite(0, 0, 0)->data[0], 42);
}

TEST(ImbSheet, TruncationNamesTheFieldAndTheMissingBytes) {
  ByteWriter w;
  w.u16(1).u16(0).zeros(64).u32(1).u32(0).u16(1);
  const std::size_t sprite = w.size();
  // The size field promises 16 data bytes but 6 follow, so 10 are missing at offset 33. The width
  // starts at offset 17, after the flags byte and four 4-byte fields.
  w.u8(0).u32(0).u32(2).u32(0).u32(0).i32(4).i32(4).u32(0).u32(16).zeros(6);
  ByteVec full = w.take();
  // Sprite data 10 bytes short.
  EXPECT_EQ(ImbSheet::parse(full).error(), (ImbTruncated{sprite + 33, 10}));
  // Cut inside the width field: 3 of its bytes are missing.
  ByteVec cut(full.begin(), full.begin() + sprite + 18);
  EXPECT_EQ(ImbSheet::parse(cut).error(), (ImbTruncated{sprite + 17, 3}));
  // Cut right before the flags byte.
  ByteVec at_flags(full.begin(), full.begin() + sprite);
  EXPECT_EQ(ImbSheet::parse(at_flags).error(), (ImbTruncated{sprite, 1}));
  // A header that promises more images than the file holds.
  ByteVec more = full;
  more.resize(4);
  more[0] = 0xFF;
  more[1] = 0xFF;
  EXPECT_EQ(ImbSheet::parse(more).error(), (ImbTruncated{4, 4}));
  // A chunk count of 4 billion ends at the first chunk that is not there.
  ByteWriter huge;
  huge.u16(1).u16(0).zeros(64).u32(0xFFFFFFFF).u32(0).u16(0);
  // The one chunk present ends at 4 + 68 + 6 = 78, so the read that fails is the 4-byte length of
  // the next chunk.
  EXPECT_EQ(ImbSheet::parse(huge.take()).error(), (ImbTruncated{78, 4}));
}

TEST(LadDecode, RawPictureIsAllOpaque) {
  ByteVec data{1, 2, 0, 4};
  auto img = lad_decode(lad_sprite(2, 2, 2, data));
  ASSERT_TRUE(img);
  EXPECT_EQ(img->index, data);
  EXPECT_EQ(img->mask, (ByteVec{1, 1, 1, 1}));
  EXPECT_EQ(img->width, 2u);
}

TEST(LadDecode, WideAndTallPicturesWithinThePixelCount) {
  // A row record of one 3-pixel run, then an empty row.
  const ByteVec rows{5, 3, 7, 8, 9, 0};
  // 0x4000000 x 1 is 67108864 pixels and still passes, while 0x4001 x 0x1000, 67112960 pixels, is
  // refused in the Errors test. At width 2 the 3-pixel run is clipped.
  for (auto [w, h] : {std::pair{5000, 2}, std::pair{2, 5000}, std::pair{0x4000000, 1}}) {
    auto img = lad_decode(lad_sprite(3, w, h, rows));
    ASSERT_TRUE(img) << w << "x" << h;
    EXPECT_EQ(img->width, static_cast<std::uint32_t>(w));
    EXPECT_EQ(img->index.size(), std::size_t(w) * std::size_t(h));
  }
  auto wide = lad_decode(lad_sprite(3, 5000, 2, rows));
  EXPECT_EQ(wide->index[1], 8);
  EXPECT_EQ(wide->mask[3], 0);
}

TEST(LadDecode, Errors) {
  ByteVec fifteen(15, 1);
  EXPECT_EQ(lad_decode(lad_sprite(2, 4, 4, fifteen)).error(),
            (LadError{.kind = LadError::Kind::RawLength, .got = 15, .expected = 16}));
  EXPECT_EQ(lad_decode(lad_sprite(3, 0x2001, 0x2001, {})).error().kind, LadError::Kind::Dimensions);
  EXPECT_EQ(lad_decode(lad_sprite(3, -1, 4, {})).error(),
            (LadError{.kind = LadError::Kind::Dimensions, .width = -1, .height = 4}));
  // A height above 2^31 reads as negative.
  EXPECT_EQ(lad_decode(lad_sprite(3, 4, static_cast<std::int32_t>(0x80000000u), {})).error().kind,
            LadError::Kind::Dimensions);
  EXPECT_EQ(lad_decode(lad_sprite(4, 1, 1, {0})).error(),
            (LadError{.kind = LadError::Kind::Mode, .mode = 4}));
  // Only the pixel count bounds a picture, and it is checked before the mode.
  EXPECT_EQ(lad_decode(lad_sprite(4, 5000, 2, {})).error(),
            (LadError{.kind = LadError::Kind::Mode, .mode = 4}));
  EXPECT_EQ(lad_decode(lad_sprite(4, 0x4001, 0x1000, {})).error(),
            (LadError{.kind = LadError::Kind::Dimensions, .width = 0x4001, .height = 0x1000}));
  EXPECT_EQ(lad_decode(lad_sprite(0, 1, 1, {0})).error().kind, LadError::Kind::Mode);
  // The extra parentheses keep the comma inside the braces from splitting the macro argument.
  EXPECT_FALSE((LadError{.kind = LadError::Kind::Mode, .mode = 9}.text().empty()));
}

// A row starts with its length, which counts the length byte itself. Then a small code n copies n
// literals, 0xC0 + n skips n pixels and 0 ends the row. Pixels not reached stay transparent, and
// malformed rows give no error.
TEST(LadDecode, RowPackedCases) {
  struct Case {
    const char* what;
    std::int32_t w, h;
    ByteVec data;
    std::vector<std::vector<int>> rows;
  };
  const int T = -1;
  // In the first case row 0 is {3, 2, 7}: it asks for 2 literals but holds one. The 9 then starts
  // row 1 as a length with nothing behind it. With the two-byte length of 2, row 1 starts at the
  // 0x02 and covers 0xC0, a skip of 0, so row 2 is {3, 1, 9}.
  const std::vector<Case> cases = {
      {"row record shorter than its literal run", 4, 2, {3, 2, 7, 9}, {{7, T, T, T}, {T, T, T, T}}},
      {"skip then literals", 8, 1, {5, 0xC5, 2, 1, 2}, {{T, T, T, T, T, 1, 2, T}}},
      {"literal run crossing the width", 3, 1, {6, 0xC1, 4, 1, 2, 3, 4}, {{T, 1, 2}}},
      {"code 0 ends the row", 3, 1, {5, 1, 6, 0, 1, 7}, {{6, T, T}}},
      {"two-byte length of 2: empty row, next row at its second byte",
       2,
       3,
       {0x80, 0x02, 0xC0, 3, 1, 9},
       {{T, T}, {T, T}, {9, T}}},
      {"two-byte length of 3", 2, 2, {0x80, 0x03, 0xC1, 3, 1, 8}, {{T, T}, {8, T}}},
      {"two-byte length at the very end", 2, 2, {1, 0x81}, {{T, T}, {T, T}}},
      {"length bytes 0 and 1 make empty rows", 2, 3, {0, 1, 4, 2, 5, 6}, {{T, T}, {T, T}, {5, 6}}},
      {"data ends before the last row", 2, 3, {4, 2, 1, 2}, {{1, 2}, {T, T}, {T, T}}},
      {"row length beyond the data", 2, 2, {50, 1, 9}, {{9, T}, {T, T}}},
      {"more rows in the data than the height", 1, 1, {3, 1, 3, 3, 1, 4}, {{3}}},
  };
  for (const Case& c : cases) {
    auto img = lad_decode(lad_sprite(3, c.w, c.h, c.data));
    ASSERT_TRUE(img) << c.what;
    for (std::size_t y = 0; y < c.rows.size(); ++y)
      EXPECT_EQ(row_of(*img, std::uint32_t(y)), c.rows[y]) << c.what;
  }
  auto none = lad_decode(lad_sprite(3, 3, 0, {5, 1, 2}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->index.empty());
}

TEST(LadDecode, EncoderRoundTripsEveryPixel) {
  // Stripes are 70 pixels wide: row 0 has a gap of 70, 140 opaque pixels, a gap of 70 and 20
  // opaque ones. A skip of 70 does not fit one code, since 0xC0 + 70 exceeds 255, and 160 literals
  // need a two-byte row length.
  Picture p(300, 5);
  for (int y = 0; y < 4; ++y)  // the last row stays empty
    for (int x = 0; x < 300; ++x)
      if ((x / 70 + y) % 3 != 0) p.set(x, y, static_cast<std::uint8_t>(1 + (x * 7 + y) % 250));
  for (std::uint32_t mode : {LAD_RAW, LAD_ROWS}) {
    SpriteOut s = mkgame::lad_sprite(p, mode, true);
    ImbSprite in = lad_sprite(mode, s.width, s.height, s.data);
    auto img = lad_decode(in);
    ASSERT_TRUE(img);
    for (std::size_t i = 0; i < p.index.size(); ++i) {
      // Raw data has no place for a mask, so unset pixels come back opaque too; their index is
      // therefore not compared.
      const bool opaque = mode == LAD_RAW || p.mask[i];
      ASSERT_EQ(img->mask[i], opaque ? 1 : 0) << i;
      if (p.mask[i]) {
        ASSERT_EQ(img->index[i], p.index[i]) << i;
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::formats
