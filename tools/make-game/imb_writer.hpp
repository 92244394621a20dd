#pragma once
// Writers of the game's picture files: image sheets with LAD sprites (raw
// and row-packed), font pictures with their richer pixel kinds, and palette
// files. The game only reads these; the synthetic folder needs them written.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/font.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kelvo::mkgame {

struct SpriteOut {
  std::uint8_t flags = 0;
  std::uint32_t mode = 0;
  std::int32_t x_offset = 0;
  std::int32_t y_offset = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  core::ByteVec data;
};

struct ChunkOut {
  core::ByteVec data;  // its length is the chunk's stored length
  std::vector<SpriteOut> sprites;
};

struct ImageOut {
  std::array<std::uint32_t, 16> header{};
  std::vector<ChunkOut> chunks;
};

core::ByteVec write_imb(const std::vector<ImageOut>& images);

// An index plane with an opacity mask, as the pictures are drawn.
struct Picture {
  int width = 0;
  int height = 0;
  core::ByteVec index;
  core::ByteVec mask;
  Picture() = default;
  Picture(int w, int h) : width(w), height(h), index(std::size_t(w) * h, 0), mask(std::size_t(w) * h, 0) {}
  void set(int x, int y, std::uint8_t v) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    index[std::size_t(y) * width + x] = v;
    mask[std::size_t(y) * width + x] = 1;
  }
  void clear(int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    mask[std::size_t(y) * width + x] = 0;
  }
  std::uint8_t at(int x, int y) const { return index[std::size_t(y) * width + x]; }
  bool opaque(int x, int y) const { return mask[std::size_t(y) * width + x] != 0; }
};

// Sprite data: mode 2 keeps every index; mode 3 packs rows, with runs of
// transparent pixels skipped and trailing empty rows left out.
core::ByteVec lad_encode_raw(const Picture& p);
core::ByteVec lad_encode_rows(const Picture& p);

// A sprite of either mode from a picture.
SpriteOut lad_sprite(const Picture& p, std::uint32_t mode, bool paletted, int x_offset = 0, int y_offset = 0);

// Font pictures: width * height {kind, value} pairs, packed in the font's
// row format (index literals, shading runs, marked runs, skips).
struct FontPicture {
  int width = 0;
  int height = 0;
  core::ByteVec pixels;  // pairs
  FontPicture(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h * 2, 0) {}
  void set(int x, int y, formats::FontPixel kind, std::uint8_t value) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[2 * (std::size_t(y) * width + x)] = static_cast<std::uint8_t>(kind);
    pixels[2 * (std::size_t(y) * width + x) + 1] = value;
  }
};
core::ByteVec font_encode_rows(const FontPicture& p);
// A row-packed sprite of a font picture, at offset (0, 0).
SpriteOut font_sprite(const FontPicture& p, bool paletted);

// A palette file of the given colour sets.
core::ByteVec write_palette(const std::vector<formats::ColourSet>& sets);

// A 16-bit colour from 8-bit channels.
constexpr std::uint16_t rgb16(int r, int g, int b) {
  return static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

}  // namespace kelvo::mkgame
