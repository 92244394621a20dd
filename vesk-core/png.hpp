#pragma once
// PNG encoding of 8-bit RGBA pictures, for every picture the program or its
// tools write (screenshots, save pictures, the art contact sheet).

#include "vesk-core/bytes.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace kelvo {
inline namespace core {

// The PNG bytes of a width x height RGBA picture, rows top to bottom, no
// padding. A failure carries libpng's message.
std::expected<ByteVec, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height, Bytes pixels);

}  // namespace core
}  // namespace kelvo
