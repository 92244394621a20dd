/*
 * Turns a PCX picture into corner heights and writes them into the map. pcx_decode checks the
 * header, unpacks the run-length rows into planes and ends in one of the two PcxImage factories,
 * depending on whether there is one plane or several. pcx_to_heights then samples the brightness
 * of those planes at each tile corner, and editor_import_heightmap stores the result, renews the
 * tile marks and paints the whole map with one terrain kind.
 */
#include "vesk-sim/scenario/pcx.hpp"

#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/scenario/height_brush.hpp"
#include "vesk-sim/scenario/paint.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

constexpr std::size_t HEADER_BYTES = 128;
constexpr std::size_t XMAX_AT = 8, YMAX_AT = 10, PLANES_AT = 65;
constexpr std::uint8_t RUN_MARK = 192;
constexpr std::uint8_t RUN_COUNT = 63;
constexpr std::uint8_t PALETTE_MARK = 12;
constexpr std::size_t MAX_PLANES = 4;
constexpr std::int32_t SCALE_MAX = 2000;
// A weight above this counts as 1, so a sample that lies almost on a pixel does not read the next
// one.
constexpr double WEIGHT_WHOLE = 0.99;
constexpr std::uint8_t LUSH_GRASS = 6;

// Answers 0 past the end, so a file that is cut short decodes to zero bytes there.
std::uint8_t byte_at(Bytes f, std::size_t i) {
  return i < f.size() ? f[i] : 0;
}
// Little endian, without a bounds test: pcx_decode makes sure of the 128 header bytes before it
// reads through this.
std::uint16_t u16_at(Bytes f, std::size_t i) {
  return static_cast<std::uint16_t>(f[i] | f[i + 1] << 8);
}

}  // namespace

std::string_view pcx_error_text(PcxError) {
  return "The image could not be read (an indexed or 24-bit PCX is needed).";
}

std::optional<PcxImage> PcxImage::indexed(std::uint32_t line, std::uint32_t height, ByteVec plane,
                                          const Palette& palette) {
  // The product is taken in 64 bits, since line × height can exceed 32 and would then wrap to a
  // wrong size.
  if (line == 0 || height == 0 || plane.size() != std::uint64_t{line} * height) return std::nullopt;
  PcxImage p;
  p.planes_.push_back(std::move(plane));
  p.palette_ = palette;
  p.line_ = line;
  p.height_ = height;
  return p;
}

std::optional<PcxImage> PcxImage::planar(std::uint32_t line, std::uint32_t height,
                                         std::vector<ByteVec> planes) {
  // A single plane is refused because this picture gets no palette, and pcx_to_heights tells the
  // two sorts apart by the palette alone.
  if (line == 0 || height == 0 || planes.size() < 2 || planes.size() > MAX_PLANES) return std::nullopt;
  for (const ByteVec& plane : planes)
    if (plane.size() != std::uint64_t{line} * height) return std::nullopt;
  PcxImage p;
  p.planes_ = std::move(planes);
  p.line_ = line;
  p.height_ = height;
  return p;
}

// The row length is made even: Xmax 319 gives 319 / 2 * 2 + 2 = 320 bytes, and 320 gives 322.
std::expected<PcxImage, PcxError> pcx_decode(Bytes file) {
  if (file.size() < HEADER_BYTES) return std::unexpected(PcxError::TooShort);
  const std::size_t planes = file[PLANES_AT];
  if (planes == 0 || planes > MAX_PLANES) return std::unexpected(PcxError::BadPlanes);
  // 32 bits: Xmax 65535 gives 65536 bytes a row.
  const std::uint32_t line = std::uint32_t{u16_at(file, XMAX_AT)} / 2 * 2 + 2;
  const std::uint32_t height = std::uint32_t{u16_at(file, YMAX_AT)} + 1;
  const std::uint64_t row_bytes = std::uint64_t{line} * planes;
  // Tested before the planes are allocated, so the sizes in the header cannot ask for more than
  // the limit.
  if (row_bytes * height > PCX_MAX_BYTES) return std::unexpected(PcxError::TooLarge);
  std::vector<ByteVec> out(planes, ByteVec(std::uint64_t{line} * height, 0));
  ByteVec scan;
  scan.reserve(row_bytes);
  std::size_t pos = HEADER_BYTES;
  for (std::uint32_t row = 0; row < height; ++row) {
    scan.clear();
    // Each pass moves pos on, even for a run of length 0, so the loop ends on a short file too;
    // resize then fills the row with zeros.
    while (scan.size() < row_bytes && pos < file.size() + 2) {
      const std::uint8_t b = byte_at(file, pos++);
      if (b < RUN_MARK) {
        scan.push_back(b);
        continue;
      }
      const std::uint8_t value = byte_at(file, pos++);
      // The low six bits are the run length: 197 repeats the next byte 5 times. A run is cut at
      // the end of its row and the rest is dropped.
      const std::size_t n = std::min<std::size_t>(b & RUN_COUNT, row_bytes - scan.size());
      scan.insert(scan.end(), n, value);
    }
    scan.resize(row_bytes, 0);
    for (std::size_t p = 0; p < planes; ++p)
      std::copy_n(scan.begin() + static_cast<std::ptrdiff_t>(p * line), line,
                  out[p].begin() + static_cast<std::ptrdiff_t>(std::uint64_t{row} * line));
  }
  if (planes > 1) return *PcxImage::planar(line, height, std::move(out));
  // The palette has to start right where the last row ended. The first test also keeps the
  // subtraction in the third from wrapping below zero.
  if (pos >= file.size() || file[pos] != PALETTE_MARK || file.size() - pos - 1 < PCX_PALETTE_BYTES)
    return std::unexpected(PcxError::NoPalette);
  PcxImage::Palette palette;
  std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(pos + 1), PCX_PALETTE_BYTES, palette.begin());
  return *PcxImage::indexed(line, height, std::move(out[0]), palette);
}

std::vector<std::int16_t> pcx_to_heights(const PcxImage& image, std::uint32_t map_width,
                                         std::uint32_t map_height, std::int32_t scale) {
  const std::uint32_t w = image.line(), h = image.height();
  const std::size_t planes = image.planes().size();
  const auto sx = static_cast<float>(static_cast<double>(w) / (static_cast<double>(map_width) + 1));
  const auto sy = static_cast<float>(static_cast<double>(h) / (static_cast<double>(map_height) + 1));
  const float v = static_cast<float>(std::clamp(scale, 1, SCALE_MAX)) * 0.01f;
  const auto value = [&](std::uint32_t row, std::uint32_t col) -> double {
    const std::size_t i = std::size_t{row} * w + col;
    if (const auto& pal = image.palette()) {
      const std::size_t c = std::size_t{image.planes()[0][i]} * 3;
      return (static_cast<double>((*pal)[c]) + (*pal)[c + 1] + (*pal)[c + 2]) / 3.0;
    }
    double sum = 0;
    for (const ByteVec& p : image.planes()) sum += p[i];
    return sum;
  };
  std::vector<std::int16_t> out;
  out.reserve((std::size_t{map_width} + 1) * (std::size_t{map_height} + 1));
  for (std::uint32_t i = 0; i <= map_height; ++i) {
    const float fy = std::min(static_cast<float>(i) * sy, static_cast<float>(h - 1));
    const auto a = static_cast<std::uint32_t>(std::floor(fy));
    // Weight of row a; row a + 1 gets the remainder. On the last row fy is exactly h - 1, so the
    // weight is 1 and no row beyond the picture is read. Columns work the same way through g.
    float c = static_cast<float>(a) - fy + 1.0f;
    if (c > WEIGHT_WHOLE) c = 1.0f;
    for (std::uint32_t k = 0; k <= map_width; ++k) {
      const double fx =
          std::min(static_cast<double>(k) * static_cast<double>(sx), static_cast<double>(w - 1));
      const auto b = static_cast<std::uint32_t>(std::floor(fx));
      auto g = static_cast<float>(static_cast<double>(b) - fx + 1.0);
      if (g > WEIGHT_WHOLE) g = 1.0f;
      const double cd = c, gd = g;
      double s = cd * gd * value(a, b);
      if (c != 1.0f) s += (1 - cd) * gd * value(a + 1, b);
      if (g != 1.0f) s += cd * (1 - gd) * value(a, b + 1);
      if (c != 1.0f && g != 1.0f) s += (1 - cd) * (1 - gd) * value(a + 1, b + 1);
      // At scale 100, v is 1: a grey palette entry of 100 gives (100 - 1) * 1 / 1 = 99, and three
      // planes of 100 give (300 - 1) / 3, cut to 99. Black gives -1. The clamp comes before the
      // narrowing to 16 bits.
      const double height = std::trunc((s - 1) * v / static_cast<double>(planes));
      out.push_back(static_cast<std::int16_t>(std::clamp<double>(height, HEIGHT_MIN, HEIGHT_MAX)));
    }
  }
  return out;
}

TileRect editor_import_heightmap(SimState& state, std::uint32_t& random, const PcxImage& image,
                                 std::int32_t scale) {
  formats::Map& map = state.map;
  const auto w = static_cast<std::uint32_t>(map.width), h = static_cast<std::uint32_t>(map.height);
  const std::vector<std::int16_t> heights = pcx_to_heights(image, w, h, scale);
  map.elevations.assign(heights.begin(), heights.end());
  const TileRect all{0, 0, static_cast<std::int32_t>(w) - 1, static_cast<std::int32_t>(h) - 1};
  tiles_mark_flat(map, all);
  tiles_mark_structures(map, all);
  tiles_refresh_marks(state.counters, map,
                      {-1, -1, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
  editor_paint_terrain(state, random, 0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                       LUSH_GRASS);
  return all;
}

}  // namespace kelvo::sim
