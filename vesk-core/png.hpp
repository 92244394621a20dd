#pragma once
// PNG encoding of 8-bit RGBA pictures, for every picture the program or its
// tools write (screenshots, save pictures, the art contact sheet), and the
// RGB form of save pictures with its strict reader.

#include "vesk-core/bytes.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace kelvo {
inline namespace core {

// The PNG bytes of a width x height RGBA picture, rows top to bottom, no
// padding. A failure carries libpng's message.
std::expected<ByteVec, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height, Bytes pixels);

// The PNG bytes of a width x height RGB picture (3 bytes a pixel, rows top to
// bottom): 8 bits a channel, not interlaced, no ancillary chunks, the Sub
// filter on every row and the fastest compression. A side of 0 or a pixel
// count that does not match is refused with a message.
std::expected<ByteVec, std::string> encode_png_rgb(std::uint32_t width, std::uint32_t height, Bytes pixels);

struct RgbPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ByteVec pixels;  // width * height RGB triples, rows top to bottom
};

// Decodes a PNG that is 8-bit RGB and nothing else (no palette, grey, alpha
// or 16-bit form). A header that claims a side above `max_side` is refused
// before any pixel memory is taken.
std::expected<RgbPicture, std::string> decode_png_rgb8(Bytes png, std::uint32_t max_side);

}  // namespace core
}  // namespace kelvo
