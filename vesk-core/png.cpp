#include "vesk-core/png.hpp"

#include <png.h>

namespace kelvo {
inline namespace core {

std::expected<ByteVec, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height, Bytes pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // Room for the worst case, so the picture is compressed once.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  ByteVec out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(),
                                 static_cast<png_int_32>(width * 4), nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected(why);
  }
  out.resize(size);
  return out;
}

}  // namespace core
}  // namespace kelvo
