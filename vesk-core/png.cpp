#include "vesk-core/png.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvo {
inline namespace core {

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

// ---- row filters of RGBA pictures ----
//
// libpng picks each row's filter by trying all five and keeping the one
// whose bytes, read as signed distances from zero, sum least (ties to the
// earlier of None, Sub, Up, Average, Paeth). The sums are made here in one
// pass over the row, and libpng is told the winner, so it filters the row
// once; the file is the same byte for byte.

constexpr std::size_t RGBA = 4;
constexpr std::array<int, 5> FILTER_FLAGS{PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG,
                                          PNG_FILTER_PAETH};
using FilterSums = std::array<std::uint64_t, 5>;

std::uint32_t byte_cost(int filtered) {
  const auto v = static_cast<std::uint8_t>(filtered);
  return std::min<std::uint32_t>(v, 256U - v);
}

int paeth(int a, int b, int c) {
  const int p = b - c, q = a - c;
  const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Adds the costs of bytes [from, to) of `row` under each filter.
void add_filter_sums(const std::uint8_t* row, const std::uint8_t* prev, std::size_t from, std::size_t to,
                     FilterSums& sums) {
  for (std::size_t i = from; i < to; ++i) {
    const int x = row[i], b = prev[i];
    const int a = i >= RGBA ? row[i - RGBA] : 0, c = i >= RGBA ? prev[i - RGBA] : 0;
    sums[0] += byte_cost(x);
    sums[1] += byte_cost(x - a);
    sums[2] += byte_cost(x - b);
    sums[3] += byte_cost(x - ((a + b) >> 1));
    sums[4] += byte_cost(x - paeth(a, b, c));
  }
}

#if defined(__SSE2__)
// Sixteen bytes at a time from byte RGBA on; returns where it stopped.
std::size_t add_filter_sums_wide(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                 FilterSums& sums) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i acc[5] = {zero, zero, zero, zero, zero};
  const auto add = [&](int k, __m128i filtered) {
    const __m128i cost = _mm_min_epu8(filtered, _mm_sub_epi8(zero, filtered));
    acc[k] = _mm_add_epi64(acc[k], _mm_sad_epu8(cost, zero));
  };
  const auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
  const auto predict = [&](__m128i a, __m128i b, __m128i c) {
    const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(p), pb = abs16(q), pc = abs16(_mm_add_epi16(p, q));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_c, c), _mm_andnot_si128(take_c, b));
    return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
  };
  std::size_t i = RGBA;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - RGBA));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - RGBA));
    add(0, x);
    add(1, _mm_sub_epi8(x, a));
    add(2, _mm_sub_epi8(x, b));
    // The rounded-up mean less the dropped half.
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    add(3, _mm_sub_epi8(x, mean));
    const __m128i lo =
        predict(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi =
        predict(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    add(4, _mm_sub_epi8(x, _mm_packus_epi16(lo, hi)));
  }
  for (int k = 0; k < 5; ++k) {
    alignas(16) std::uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), acc[k]);
    sums[k] += halves[0] + halves[1];
  }
  return i;
}
#endif

// libpng's filter for a row of `n` bytes below `prev`.
int chosen_filter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  FilterSums sums{};
  std::size_t done = 0;
#if defined(__SSE2__)
  if (n >= RGBA) {
    add_filter_sums(row, prev, 0, RGBA, sums);
    done = add_filter_sums_wide(row, prev, n, sums);
  }
#endif
  add_filter_sums(row, prev, done, n, sums);
  std::size_t best = 0;
  for (std::size_t k = 1; k < sums.size(); ++k)
    if (sums[k] < sums[best]) best = k;
  return FILTER_FLAGS[best];
}

// The picture as libpng's simplified writer lays it out: RGBA, 8 bits, the
// sRGB chunk, default compression, every filter tried on every row.
bool write_rgba_rows(png_structp png, png_infop info, PngIo& io, std::uint32_t width, std::uint32_t height,
                     const std::uint8_t* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &io, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{width} * RGBA;
  // The first row sets libpng up for every filter; a one-pixel side leaves
  // it few to choose from, so it keeps choosing itself.
  const bool choose = width > 1 && height > 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + stride * y;
    if (choose && y > 0) png_set_filter(png, PNG_FILTER_TYPE_BASE, chosen_filter(row, row - stride, stride));
    png_write_row(png, row);
  }
  png_write_end(png, info);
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

using RowWriter = bool (*)(png_structp, png_infop, PngIo&, std::uint32_t, std::uint32_t, const std::uint8_t*);

// A picture of `channels` bytes a pixel, its size checked, written by `rows`.
std::expected<ByteVec, std::string> encode_png(std::uint32_t width, std::uint32_t height, Bytes pixels,
                                               std::size_t channels, RowWriter rows) {
  if (std::uint64_t{width} * height * channels != pixels.size())
    return std::unexpected(std::string("the pixel data does not match the picture's size"));
  PngIo io;
  WriteStructs s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, on_error, on_warning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.info) return std::unexpected(std::string("out of memory"));
  if (!rows(s.png, s.info, io, width, height, pixels.data())) return std::unexpected(io.message);
  return std::move(io.out);
}

}  // namespace

std::expected<ByteVec, std::string> encode_png_rgba(std::uint32_t width, std::uint32_t height, Bytes pixels) {
  return encode_png(width, height, pixels, RGBA, write_rgba_rows);
}

std::expected<ByteVec, std::string> encode_png_rgb(std::uint32_t width, std::uint32_t height, Bytes pixels) {
  return encode_png(width, height, pixels, 3, write_rgb_rows);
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
