/*
 * Holds the PNG encoders and the strict RGB reader against libpng and the file format itself. The
 * RGBA tests make pictures chosen to favour different row filters and require the very bytes that
 * libpng's simplified writer gives; one test inflates the image data to prove that each filter is
 * really used. The RGB tests go through encoder and decoder, walk the chunks, and feed the decoder
 * forms, sizes and damaged data it must refuse.
 */
#include "vesk-core/png.hpp"

#include <png.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>

namespace kelvo::core {
namespace {

// A PNG of any form through libpng's simplified writer.
ByteVec png_of_format(std::uint32_t w, std::uint32_t h, png_uint_32 format, std::size_t channel_bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = format;
  ByteVec pixels(w * h * PNG_IMAGE_SAMPLE_CHANNELS(format) * channel_bytes, 0x40);
  // An upper bound for the encoded size. The write call takes it as the buffer's capacity and
  // replaces it with the bytes used, hence the resize afterwards.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  ByteVec out(size);
  // The first 0 keeps 16-bit input at 16 bits, which the linear case relies on; the second means
  // rows are packed without gaps.
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// The RGBA picture through libpng's simplified writer, which tries every
// filter on every row itself.
ByteVec libpng_rgba(std::uint32_t w, std::uint32_t h, const ByteVec& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  ByteVec out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// The filter type byte of each row, from the inflated IDAT data.
std::vector<int> row_filters(const ByteVec& png, std::uint32_t w, std::uint32_t h) {
  // The image data may be split over several IDAT chunks that form one zlib stream, so they are
  // joined before inflating.
  ByteVec idat;
  // Chunks follow the 8-byte signature. Each has a 4-byte length, a 4-byte type, its data and a
  // 4-byte CRC, so the next starts 12 + len further on.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t len =
        (std::uint32_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    if (std::string_view(reinterpret_cast<const char*>(png.data() + at + 4), 4) == "IDAT")
      idat.insert(idat.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  png.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
    at += 12 + len;
  }
  // Each inflated row is one filter byte followed by 4 bytes a pixel, so row y's filter is at y *
  // stride.
  const std::size_t stride = std::size_t{w} * 4 + 1;
  ByteVec raw(stride * h);
  uLongf size = raw.size();
  EXPECT_EQ(::uncompress(raw.data(), &size, idat.data(), idat.size()), Z_OK);
  std::vector<int> out;
  for (std::uint32_t y = 0; y < h; ++y) out.push_back(raw[y * stride]);
  return out;
}

// Bands of rows that each favour another filter: noise, flat colour,
// horizontal and vertical ramps, a diagonal blend, and both at once.
ByteVec banded_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  // The standard fixes this generator's output, so a seed gives the same picture on every run.
  std::mt19937 rng(seed);
  ByteVec px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t k = 0; k < 4; ++k) {
        std::uint32_t v = 0;
        // Bands are 3 rows high and repeat every 18 rows: row 20 gives 20 / 3 = 6, and 6 % 6 = 0,
        // noise again.
        switch ((y / 3) % 6) {
          case 0:
            v = rng();
            break;
          case 1:
            v = 0x80 + k;
            break;
          case 2:
            v = x * (k + 3);
            break;
          case 3:
            v = y * 29 + k * 50 + (x / 8) * 64;
            break;
          case 4:
            v = (x * 3 + y * 5) * (k + 1);
            break;
          default:
            v = x * y + k + (rng() & 3);
            break;
        }
        // Only the low 8 bits are kept, so the ramps wrap round instead of stopping at 255.
        px[(std::size_t{y} * w + x) * 4 + k] = static_cast<std::uint8_t>(v);
      }
  return px;
}

ByteVec gradient(std::uint32_t w, std::uint32_t h) {
  ByteVec px(w * h * 3);
  // i / 3 is the pixel number, so bytes rise by 7 inside a pixel and by 8 into the next: 0, 7, 14,
  // 22.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
  return px;
}

TEST(PngRgba, SameBytesAsLibpngsOwnWriterForEverySideAndContent) {
  // Widths around the sixteen-byte steps and one-pixel sides, where libpng
  // leaves some filters out.
  const std::pair<std::uint32_t, std::uint32_t> sides[] = {{1, 1},   {1, 9},    {9, 1},   {2, 2},  {3, 40},
                                                           {4, 36},  {5, 36},   {7, 19},  {8, 30}, {33, 37},
                                                           {64, 64}, {257, 24}, {960, 36}};
  std::uint32_t seed = 1;
  for (const auto& [w, h] : sides) {
    // Braced initialisers run left to right, so the two seeds are handed out in a fixed order.
    const ByteVec pictures[] = {banded_picture(w, h, seed++), banded_picture(w, h, seed++),
                                ByteVec(std::size_t{w} * h * 4, 0), ByteVec(std::size_t{w} * h * 4, 0xFF)};
    for (const ByteVec& px : pictures) {
      auto png = encode_png_rgba(w, h, px);
      ASSERT_TRUE(png) << png.error();
      EXPECT_EQ(*png, libpng_rgba(w, h, px)) << w << "x" << h;
    }
  }
}

TEST(PngRgba, SameBytesAsLibpngsOwnWriterWhereFiltersNearlyTie) {
  // Faint noise keeps the five sums a few apart, so any slip in one decides.
  std::mt19937 rng(11);
  for (std::uint32_t n = 0; n < 300; ++n) {
    // Widths run from 5 to 13 and heights from 3 to 6.
    const std::uint32_t w = 5 + n % 9, h = 3 + n % 4;
    ByteVec px(std::size_t{w} * h * 4);
    // Values stay below 2 to 6 depending on n, so the rows differ only faintly.
    for (std::uint8_t& b : px) b = static_cast<std::uint8_t>(rng() % (2 + n % 5));
    auto png = encode_png_rgba(w, h, px);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(*png, libpng_rgba(w, h, px)) << "picture " << n;
  }
}

TEST(PngRgba, BandedPictureMakesEveryFilterWin) {
  // 72 rows hold four full rounds of the six bands.
  const ByteVec px = banded_picture(64, 72, 7);
  const auto png = encode_png_rgba(64, 72, px);
  ASSERT_TRUE(png) << png.error();
  const std::vector<int> filters = row_filters(*png, 64, 72);
  // PNG numbers its filters 0 to 4: None, Sub, Up, Average and Paeth. Without this check the byte
  // comparisons could pass while never reaching one of them.
  for (int f = 0; f < 5; ++f) EXPECT_NE(std::ranges::count(filters, f), 0) << "filter " << f;
}

TEST(PngRgba, EncoderRefusesEmptyOrMismatchedPictures) {
  EXPECT_FALSE(encode_png_rgba(0, 3, {}));
  // 2 x 2 pixels at 4 bytes need 16 bytes, so 15 is one short.
  EXPECT_FALSE(encode_png_rgba(2, 2, ByteVec(15)));
  EXPECT_TRUE(encode_png_rgba(2, 2, ByteVec(16)));
}

TEST(PngRgb, RoundTripsAndWritesPlainRgbChunks) {
  ByteVec px = gradient(5, 3);
  auto png = encode_png_rgb(5, 3, px);
  ASSERT_TRUE(png) << png.error();
  auto back = decode_png_rgb8(*png, 4096);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 5u);
  EXPECT_EQ(back->height, 3u);
  EXPECT_EQ(back->pixels, px);
  // IHDR: 8 bits, colour type 2, not interlaced; then only IDAT and IEND.
  ASSERT_GT(png->size(), 33u);
  // IHDR's data starts at 16, after signature, length and type. Width and height take 8 bytes,
  // which puts depth at 24, colour type at 25 and interlace at 28.
  EXPECT_EQ((*png)[24], 8);
  EXPECT_EQ((*png)[25], 2);
  EXPECT_EQ((*png)[28], 0);
  std::vector<std::string> chunks;
  for (std::size_t at = 8; at + 8 <= png->size();) {
    std::uint32_t len =
        (std::uint32_t{(*png)[at]} << 24) | ((*png)[at + 1] << 16) | ((*png)[at + 2] << 8) | (*png)[at + 3];
    chunks.emplace_back(reinterpret_cast<const char*>(png->data() + at + 4), 4);
    at += 12 + len;
  }
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
}

TEST(PngRgb, EncoderRefusesEmptyOrMismatchedPictures) {
  EXPECT_FALSE(encode_png_rgb(0, 3, {}));
  EXPECT_FALSE(encode_png_rgb(3, 0, {}));
  ByteVec px = gradient(2, 2);
  // The 2 x 2 gradient has 12 bytes where 3 x 2 needs 18.
  EXPECT_FALSE(encode_png_rgb(3, 2, px));
}

TEST(PngRgb, DecoderTakesOnlyEightBitRgbWithinTheSideLimit) {
  // Plain RGB from the same helper is accepted first, so the refusals below come from the form and
  // not from the helper.
  EXPECT_TRUE(decode_png_rgb8(png_of_format(4, 4, PNG_FORMAT_RGB, 1), 4096));
  struct Case {
    const char* what;
    png_uint_32 format;
    std::size_t channel_bytes;
  } cases[] = {
      {"rgba", PNG_FORMAT_RGBA, 1},
      {"16-bit rgb", PNG_FORMAT_LINEAR_RGB, 2},
      {"grey", PNG_FORMAT_GRAY, 1},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(decode_png_rgb8(png_of_format(4, 4, c.format, c.channel_bytes), 4096)) << c.what;

  auto wide = encode_png_rgb(9, 1, gradient(9, 1)).value();
  // The limit is inclusive: a side of 9 passes at 9 and fails at 8.
  EXPECT_TRUE(decode_png_rgb8(wide, 9));
  EXPECT_FALSE(decode_png_rgb8(wide, 8));

  // Cut short, or not a PNG at all.
  ByteVec cut(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(wide.size() / 2));
  EXPECT_FALSE(decode_png_rgb8(cut, 4096));
  EXPECT_FALSE(decode_png_rgb8(ByteVec{1, 2, 3}, 4096));
}

TEST(PngRgb, HeaderClaimingAHugeSideIsRefusedBeforeDecoding) {
  auto png = encode_png_rgb(1, 1, ByteVec{1, 2, 3}).value();
  // Width 100000 in IHDR, with its CRC made right again.
  png[16] = 0;
  png[17] = 0x01;
  png[18] = 0x86;
  png[19] = 0xA0;
  // The CRC covers type and data, 4 + 13 = 17 bytes from offset 12, and is stored at 29. Left
  // stale, it could cause the refusal in place of the width.
  std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  auto r = decode_png_rgb8(png, 4096);
  ASSERT_FALSE(r);
  // The pixel data is too short for this width as well, so only the message shows that the side
  // limit refused it.
  EXPECT_NE(r.error().find("exceeds user limit"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace kelvo::core
