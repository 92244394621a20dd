/*
 * Turns sprites into pixels that carry a kind and a value, and reads palette files.
 * BitmapFont::parse checks size and mode first, then either copies a raw picture or cuts the data
 * into row records and hands each to font_row, which writes into a zero-filled picture. Short rows
 * do not fail: pixels left unwritten stay FontPixel::None. Palette::parse compares the length with
 * the one the set count implies before it copies anything.
 */
#include "vesk-formats/font.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::formats {

namespace {

// Walks one row's control stream into `row` (width w pixel pairs).
void font_row(Bytes s, std::size_t w, std::uint8_t* row) {
  std::size_t x = 0;
  std::size_t i = 0;
  auto put = [&](FontPixel kind, std::uint8_t value) {
    // Pixels past the right edge are dropped, but x counts on and their bytes are consumed all the
    // same, so the stream stays in step.
    if (x < w) {
      row[2 * x] = static_cast<std::uint8_t>(kind);
      row[2 * x + 1] = value;
    }
    ++x;
  };
  // A run count: the code's low bits, or the next byte when they are 0.
  auto count_of = [&](unsigned low) -> std::optional<unsigned> {
    if (low != 0) return low;
    if (i >= s.size()) return std::nullopt;
    return s[i++];
  };
  while (i < s.size()) {
    const std::uint8_t c = s[i++];
    if (c == 0 || c == 192) return;
    if (c > 192) {
      x += c - 192u;
    } else if (c < 128) {
      for (unsigned k = 0; k < c; ++k) {
        if (i >= s.size()) return;
        put(FontPixel::Index, s[i++]);
      }
    } else if (c < 160) {
      auto count = count_of(c % 8u);
      if (!count) return;
      // Bits 3 and 4 hold the level, the low three bits the count: 147 gives 147 % 8 = 3 pixels of
      // level (147 / 8) % 4 = 2.
      const auto level = static_cast<std::uint8_t>((c / 8u) % 4u);
      for (unsigned k = 0; k < *count; ++k) put(FontPixel::Shade, level);
    } else {
      auto count = count_of(c % 32u);
      if (!count) return;
      for (unsigned k = 0; k < *count; ++k) {
        if (i >= s.size()) return;
        const std::uint8_t v = s[i++];
        put(FontPixel::Marked, v == 0 ? 255 : v);
      }
    }
  }
}

}  // namespace

std::optional<FontImage> BitmapFont::parse(const ImbSprite& sprite) {
  const std::int64_t w = sprite.width;
  const std::int64_t h = sprite.height;
  // Must precede the product and the allocation below, which rely on sides that are not negative
  // and on a bounded area.
  if (!picture_size_ok(w, h, FONT_MAX_PIXELS)) return std::nullopt;
  const std::size_t pixels = static_cast<std::size_t>(w * h);
  const Bytes data = sprite.data;
  const std::size_t n = data.size();
  if (sprite.mode != LAD_ROWS && !(sprite.mode == LAD_RAW && n == pixels)) return std::nullopt;

  FontImage img;
  img.width = static_cast<std::uint32_t>(w);
  img.height = static_cast<std::uint32_t>(h);
  img.x_offset = sprite.x_offset;
  img.y_offset = sprite.y_offset;
  img.pixels.assign(2 * pixels, 0);
  if (sprite.mode == LAD_RAW) {
    for (std::size_t i = 0; i < pixels; ++i) {
      img.pixels[2 * i] = static_cast<std::uint8_t>(FontPixel::Index);
      img.pixels[2 * i + 1] = data[i];
    }
    return img;
  }
  std::size_t pos = 0;
  for (std::size_t row = 0; row < static_cast<std::size_t>(h) && pos < n; ++row) {
    const std::uint8_t b = data[pos];
    std::size_t t = b;
    std::size_t prefix = 1;
    if (b >= 0x80) {
      if (pos + 1 >= n) break;
      // The row length counts its own prefix: bytes 0x81 0x05 give 256 + 5 = 261, so 259 stream
      // bytes follow the two.
      t = (b - 0x80u) * 256u + data[pos + 1];
      prefix = 2;
    }
    const std::size_t start = std::min(n, pos + prefix);
    // The max keeps the end from falling before the start when the length is smaller than its
    // prefix.
    const std::size_t end = std::min(n, pos + std::max(prefix, t));
    font_row(data.subspan(start, end - start), static_cast<std::size_t>(w),
             img.pixels.data() + 2 * row * static_cast<std::size_t>(w));
    pos = t == 0 ? pos + 1 : pos + t;
  }
  return img;
}

std::string PaletteTruncated::text() const {
  return fmt::format("palette file truncated: {} bytes needed, {} present", needed, len);
}

std::expected<Palette, PaletteTruncated> Palette::parse(Bytes bytes) {
  const std::uint64_t len = bytes.size();
  if (len < PALETTE_SETS_OFFSET) return std::unexpected(PaletteTruncated{PALETTE_SETS_OFFSET, len});
  const std::uint64_t count = get_u32(bytes, 0);
  // The 64-bit sum cannot wrap, as count is below 2^32. Two sets need 39 + 2 * 512 = 1063 bytes.
  const std::uint64_t needed = PALETTE_SETS_OFFSET + PALETTE_SET_BYTES * count;
  if (len < needed) return std::unexpected(PaletteTruncated{needed, len});
  Palette p;
  std::copy_n(bytes.begin() + PALETTE_HEADER_OFFSET, PALETTE_HEADER_SIZE, p.header.begin());
  p.sets.resize(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < p.sets.size(); ++k) {
    const std::size_t base = PALETTE_SETS_OFFSET + PALETTE_SET_BYTES * k;
    for (std::size_t c = 0; c < 256; ++c) p.sets[k][c] = get_u16(bytes, base + 2 * c);
  }
  return p;
}

std::string palette_file_name(std::int32_t number) {
  return fmt::format("PALT{:04}.PAL", number);
}

}  // namespace kelvo::formats
