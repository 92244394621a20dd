// Pictures the program reads back: the RGB decoder behind the saves'
// pictures. A picture that decodes keeps its claimed size, and encoded
// again it decodes to the same pixels.
#include "vesk-core/png.hpp"
#include "fuzz.hpp"

using namespace kelvo;

namespace {
constexpr std::uint32_t MAX_SIDE = 512;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto picture = core::decode_png_rgb8(fuzz::input_bytes(data, size), MAX_SIDE);
  if (!picture) return 0;
  fuzz::require(picture->width >= 1 && picture->width <= MAX_SIDE && picture->height >= 1 &&
                    picture->height <= MAX_SIDE,
                "a decoded picture's sides lie within the limit");
  fuzz::require(picture->pixels.size() == std::size_t{picture->width} * picture->height * 3,
                "a decoded picture holds three bytes a pixel");
  auto png = core::encode_png_rgb(picture->width, picture->height, picture->pixels);
  fuzz::require(png.has_value(), "a decoded picture encodes");
  auto again = core::decode_png_rgb8(*png, MAX_SIDE);
  fuzz::require(again && again->pixels == picture->pixels, "an encoded picture decodes to its pixels");
  return 0;
}
