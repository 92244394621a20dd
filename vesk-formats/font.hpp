#pragma once
// Bitmap fonts and palettes. Font and menu pictures are sprites of an image
// sheet decoded in a richer pixel format (a kind and a value per pixel);
// palette files hold sets of 256 colours of 16 bits (5-5-5 red, green, blue).

#include "vesk-core/bytes.hpp"
#include "vesk-formats/lad.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::formats {

// Pixel kinds of a FontImage.
enum class FontPixel : std::uint8_t {
  None = 0,    // transparent
  Marked = 1,  // palette index from a marked run (a stored 0 becomes 255)
  Shade = 2,   // shading level 0 to 3
  Index = 3,   // palette index
};

inline constexpr std::uint64_t FONT_MAX_PIXELS = 0x1000000;

struct FontImage {
  ByteVec pixels;  // width * height pairs {kind, value}, row-major
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t x_offset = 0;  // the sprite's two kept values, unchanged
  std::uint32_t y_offset = 0;

  FontPixel kind(std::size_t x, std::size_t y) const {
    return static_cast<FontPixel>(pixels[2 * (y * width + x)]);
  }
  std::uint8_t value(std::size_t x, std::size_t y) const { return pixels[2 * (y * width + x) + 1]; }
};

struct BitmapFont {
  // Nothing when the sprite cannot be decoded.
  static std::optional<FontImage> parse(const ImbSprite& sprite);
};

inline constexpr std::size_t PALETTE_HEADER_OFFSET = 4;
inline constexpr std::size_t PALETTE_HEADER_SIZE = 35;
inline constexpr std::size_t PALETTE_SETS_OFFSET = 39;
inline constexpr std::size_t PALETTE_SET_BYTES = 512;

struct PaletteTruncated {
  std::uint64_t needed = 0;
  std::uint64_t len = 0;
  std::string text() const;
  bool operator==(const PaletteTruncated&) const = default;
};

using ColourSet = std::array<std::uint16_t, 256>;

struct Palette {
  std::array<std::uint8_t, PALETTE_HEADER_SIZE> header{};
  std::vector<ColourSet> sets;

  static std::expected<Palette, PaletteTruncated> parse(Bytes bytes);
};

// "PALT{:04}.PAL": 7 gives PALT0007.PAL, -1 gives PALT-001.PAL.
std::string palette_file_name(std::int32_t number);

// The 5-bit channels of a 16-bit colour: red bits 10-14, green 5-9, blue 0-4.
struct Rgb555 {
  std::uint8_t r, g, b;
};
constexpr Rgb555 rgb555(std::uint16_t c) {
  return {static_cast<std::uint8_t>((c >> 10) & 31), static_cast<std::uint8_t>((c >> 5) & 31),
          static_cast<std::uint8_t>(c & 31)};
}

}  // namespace kelvo::formats
