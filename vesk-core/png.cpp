#include "vesk-core/png.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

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

namespace {

// libpng reports errors by a long jump back into the function that set it
// up; those functions hold no objects with destructors. The message and the
// byte streams live here, outside them.
struct PngIo {
  std::string message;
  std::string warning;  // the first one
  ByteVec out;          // encoder output
  Bytes in;             // decoder input
  std::size_t pos = 0;
};

// libpng often warns with the cause just before a general error.
void on_error(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  io->message = io->warning.empty() ? std::string(message) : std::string(message) + " (" + io->warning + ")";
  png_longjmp(png, 1);
}
void on_warning(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  if (io->warning.empty()) io->warning = message;
}

void on_write(png_structp png, png_bytep data, png_size_t len) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  io->out.insert(io->out.end(), data, data + len);
}
void on_flush(png_structp) {}

void on_read(png_structp png, png_bytep data, png_size_t len) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (!in_bounds(io->in.size(), io->pos, len)) png_error(png, "the PNG data ends early");
  std::copy_n(io->in.data() + io->pos, len, data);
  io->pos += len;
}

bool write_rgb_rows(png_structp png, png_infop info, PngIo& io, std::uint32_t width, std::uint32_t height,
                    const std::uint8_t* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &io, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{width} * 3;
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + stride * y);
  png_write_end(png, nullptr);
  return true;
}

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
};

bool read_header(png_structp png, png_infop info, PngIo& io, std::uint32_t max_side, PngHeader& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &io, on_read);
  png_set_user_limits(png, max_side, max_side);
  png_read_info(png, info);
  png_get_IHDR(png, info, &h.width, &h.height, &h.bit_depth, &h.color_type, &h.interlace, nullptr, nullptr);
  return true;
}

bool read_rows(png_structp png, png_infop info, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_read_image(png, rows);
  return true;
}

struct WriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteStructs() { png_destroy_write_struct(&png, &info); }
};
struct ReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
};

}  // namespace

std::expected<ByteVec, std::string> encode_png_rgb(std::uint32_t width, std::uint32_t height, Bytes pixels) {
  if (std::uint64_t{width} * height * 3 != pixels.size())
    return std::unexpected(std::string("the pixel data does not match the picture's size"));
  PngIo io;
  WriteStructs s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.info) return std::unexpected(std::string("out of memory"));
  if (!write_rgb_rows(s.png, s.info, io, width, height, pixels.data())) return std::unexpected(io.message);
  return std::move(io.out);
}

std::expected<RgbPicture, std::string> decode_png_rgb8(Bytes png, std::uint32_t max_side) {
  if (png.size() < 8 || png_sig_cmp(png.data(), 0, 8) != 0)
    return std::unexpected(std::string("not a PNG file"));
  PngIo io;
  io.in = png;
  ReadStructs s;
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.info) return std::unexpected(std::string("out of memory"));
  PngHeader h;
  if (!read_header(s.png, s.info, io, max_side, h)) return std::unexpected(io.message);
  if (h.color_type != PNG_COLOR_TYPE_RGB || h.bit_depth != 8)
    return std::unexpected(std::string("not an 8-bit RGB picture"));
  RgbPicture out{h.width, h.height, ByteVec(std::size_t{h.width} * h.height * 3)};
  std::vector<png_bytep> rows(h.height);
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = out.pixels.data() + y * std::size_t{h.width} * 3;
  if (!read_rows(s.png, s.info, rows.data())) return std::unexpected(io.message);
  return out;
}

}  // namespace core
}  // namespace kelvo
