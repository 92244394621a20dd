/*
 * Packs 8-bit pixel planes into run-length encoded PCX files and draws the two grey pictures that
 * go into them. Both public encoders share one path: a 128-byte header, then each row's planes
 * padded, joined and packed. The indexed form also appends its palette. The folder writer saves
 * each picture in both forms, with three equal planes standing for the grey palette, so both show
 * the same greys.
 */
#include "tools/make-game/pcx_writer.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::mkgame {

namespace {

constexpr std::size_t HEADER = 128;
// The two top bits mark a run and the low six hold its length, which is why a run stops at 63.
constexpr std::uint8_t RUN = 0xC0;
constexpr std::size_t RUN_MAX = 63;
constexpr std::uint8_t PALETTE_MARK = 12;

void put16(core::ByteVec& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

core::ByteVec header(std::uint16_t width, std::uint16_t height, std::uint8_t planes, std::uint16_t line) {
  core::ByteVec h(HEADER, 0);
  h[0] = 10;  // maker
  h[1] = 5;   // version
  h[2] = 1;   // run-length encoded
  h[3] = 8;   // bits a pixel a plane
  // The header stores the last column and row, not the size: 200 × 150 is written as 199 and 149.
  // Both sizes must be at least 1, or the subtraction wraps to 65535.
  put16(h, 8, static_cast<std::uint16_t>(width - 1));
  put16(h, 10, static_cast<std::uint16_t>(height - 1));
  put16(h, 12, 72);
  put16(h, 14, 72);
  h[65] = planes;
  put16(h, 66, line);
  put16(h, 68, 1);
  return h;
}

// One scanline: runs of equal bytes, and any byte that looks like a run
// marker written as a run of one.
void encode_line(core::ByteVec& out, const core::ByteVec& line) {
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = 1;
    while (i + n < line.size() && n < RUN_MAX && line[i + n] == line[i]) ++n;
    // Five bytes of 0x20 become 0xC5 0x20 and a lone 0x20 stays as it is, but a lone 0xC8 becomes
    // 0xC1 0xC8, since it would otherwise be read as a run of eight.
    if (n > 1 || line[i] >= RUN) out.push_back(static_cast<std::uint8_t>(RUN | n));
    out.push_back(line[i]);
    i += n;
  }
}

core::ByteVec encode(std::uint16_t width, std::uint16_t height, const std::vector<core::Bytes>& planes) {
  // Rounds up to an even line length: 25 gives 26, 64 stays 64.
  const std::uint16_t line = static_cast<std::uint16_t>((width + 1) / 2 * 2);
  core::ByteVec out = header(width, height, static_cast<std::uint8_t>(planes.size()), line);
  core::ByteVec scan;
  for (std::size_t y = 0; y < height; ++y) {
    scan.clear();
    for (const core::Bytes& p : planes) {
      // Rows are cut out by offset alone, so a plane must hold at least width * height bytes.
      scan.insert(scan.end(), p.begin() + static_cast<std::ptrdiff_t>(y * width),
                  p.begin() + static_cast<std::ptrdiff_t>((y + 1) * width));
      scan.resize(scan.size() + (line - width), 0);
    }
    // The whole row is packed at once, so a run may cross from one plane into the next but never
    // into the next row.
    encode_line(out, scan);
  }
  return out;
}

}  // namespace

core::ByteVec pcx_encode_indexed(std::uint16_t width, std::uint16_t height, core::Bytes pixels,
                                 const std::array<std::uint8_t, 768>& palette) {
  core::ByteVec out = encode(width, height, {pixels});
  out.push_back(PALETTE_MARK);
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

core::ByteVec pcx_encode_planes(std::uint16_t width, std::uint16_t height,
                                const std::vector<core::ByteVec>& planes) {
  std::vector<core::Bytes> views(planes.begin(), planes.end());
  return encode(width, height, views);
}

core::ByteVec valley_greys() {
  core::ByteVec g(std::size_t{VALLEY_WIDTH} * VALLEY_HEIGHT);
  for (std::size_t y = 0; y < VALLEY_HEIGHT; ++y)
    for (std::size_t x = 0; x < VALLEY_WIDTH; ++x) {
      const double ridge = (static_cast<double>(y) - 35.0) / 18.0,
                   valley = (static_cast<double>(y) - 105.0) / 20.0;
      // Near row 35 the base is about 230 and near row 105 about 10; the wave adds or takes up to
      // 20, so the valley floor can fall below 0 and needs the clamp.
      const double v = 110.0 + 120.0 * std::exp(-ridge * ridge) - 100.0 * std::exp(-valley * valley) +
                       20.0 * std::sin(static_cast<double>(x) / 15.0);
      g[y * VALLEY_WIDTH + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  return g;
}

std::array<std::uint8_t, 768> grey_palette() {
  std::array<std::uint8_t, 768> p{};
  for (std::size_t i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<std::uint8_t>(i);
  return p;
}

core::ByteVec example_ramp() {
  // The last column is 63 * 4 = 252, so the ramp fits a byte without a clamp.
  core::ByteVec g(std::size_t{EXAMPLE_WIDTH} * EXAMPLE_HEIGHT);
  for (std::size_t y = 0; y < EXAMPLE_HEIGHT; ++y)
    for (std::size_t x = 0; x < EXAMPLE_WIDTH; ++x)
      g[y * EXAMPLE_WIDTH + x] = static_cast<std::uint8_t>(x * 4);
  return g;
}

std::expected<void, std::string> write_heightmaps(GameFolder& folder) {
  const core::ByteVec ramp = example_ramp();
  if (auto r = folder.write("EXAMPLE.PCX",
                            pcx_encode_indexed(EXAMPLE_WIDTH, EXAMPLE_HEIGHT, ramp, grey_palette()));
      !r)
    return r;
  if (auto r =
          folder.write("EXAMPLE24.PCX", pcx_encode_planes(EXAMPLE_WIDTH, EXAMPLE_HEIGHT, {ramp, ramp, ramp}));
      !r)
    return r;
  const core::ByteVec g = valley_greys();
  if (auto r = folder.write("valley.pcx", pcx_encode_indexed(VALLEY_WIDTH, VALLEY_HEIGHT, g, grey_palette()));
      !r)
    return r;
  return folder.write("valley24.pcx", pcx_encode_planes(VALLEY_WIDTH, VALLEY_HEIGHT, {g, g, g}));
}

}  // namespace kelvo::mkgame
