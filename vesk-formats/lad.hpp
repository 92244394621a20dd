#pragma once
// Image sheets (.imb) and their sprites in the LAD format: a sheet holds
// images, an image chunks, a chunk sprites; each sprite is one picture,
// stored raw or packed row by row with transparent runs.

#include "vesk-core/bytes.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace kelvo::formats {

// The only error of ImbSheet::parse: a field or data block starting at
// `offset` runs `missing` bytes past the end of the file.
struct ImbTruncated {
  std::uint64_t offset = 0;
  std::uint64_t missing = 0;
  std::string text() const;
  bool operator==(const ImbTruncated&) const = default;
};

// Sprite flag: colour the picture with the palette file of its image.
inline constexpr std::uint8_t SPRITE_PALETTED = 2;
inline constexpr std::uint32_t LAD_RAW = 2;
inline constexpr std::uint32_t LAD_ROWS = 3;
inline constexpr std::size_t IMB_SPRITE_HEADER = 33;
inline constexpr std::size_t IMB_IMAGE_HEADER_VALUES = 16;

struct ImbSprite {
  std::uint8_t flags = 0;
  std::uint32_t mode = 0;
  // Two values kept for the users: the picture's x and y offset from the
  // point it is drawn at.
  std::uint32_t x_offset = 0;
  std::uint32_t y_offset = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bytes data;  // a view of the sheet's bytes
  bool paletted() const { return (flags & SPRITE_PALETTED) != 0; }
};

struct ImbChunk {
  std::uint32_t length = 0;  // as read; the data is empty when it is below 2
  ByteVec data;
  std::vector<ImbSprite> sprites;
};

struct ImbImage {
  std::array<std::uint32_t, IMB_IMAGE_HEADER_VALUES> header{};
  std::vector<ImbChunk> chunks;
  // The palette file number used for the image's paletted sprites.
  std::uint32_t palette_number() const { return header[1]; }
};

struct ImbSheet {
  std::vector<ImbImage> images;

  // Sprites refer to `bytes`, which the caller keeps alive.
  static std::expected<ImbSheet, ImbTruncated> parse(Bytes bytes);
  // The sprite at (image, chunk, sprite), or null when any index is out of range.
  const ImbSprite* sprite(std::size_t image, std::size_t chunk, std::size_t sprite) const;
};

// Pictures of more pixels than this are refused; the count bounds the memory
// a small damaged file can ask for.
inline constexpr std::uint64_t LAD_MAX_PIXELS = 0x4000000;

struct LadImage {
  ByteVec index;  // palette indices, width * height, row-major
  ByteVec mask;   // 1 opaque, 0 transparent
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct LadError {
  enum class Kind { Dimensions, Mode, RawLength };
  Kind kind = Kind::Dimensions;
  std::int64_t width = 0;      // Dimensions
  std::int64_t height = 0;     // Dimensions
  std::uint32_t mode = 0;      // Mode
  std::uint64_t got = 0;       // RawLength: data length
  std::uint64_t expected = 0;  // RawLength: width * height
  std::string text() const;
  bool operator==(const LadError&) const = default;
};

std::expected<LadImage, LadError> lad_decode(const ImbSprite& sprite);

// True when a picture of w by h pixels may be decoded: neither side negative,
// and at most `max_pixels` pixels.
bool picture_size_ok(std::int64_t w, std::int64_t h, std::uint64_t max_pixels);

}  // namespace kelvo::formats
