/*
 * Builds a station's picture by blending sprites onto one transparent RGBA canvas.
 * draw_station_view puts the background down first, then walks DRAW_ORDER and, for each bit set in
 * the improvements, takes the sheet names from improvement_sheets and passes the decoded picture
 * to draw_on_canvas. The bit number ties it all together: it selects the name in PARTS, the style
 * letter and the place in the order.
 */
#include "vesk-game/screen/stationview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace kelvo::game {
namespace {

// Indexed by improvement bit; the text becomes part of the sheet's file name.
constexpr std::array<std::string_view, STATION_IMPROVEMENTS> PARTS{
    "STAT1", "STAT2", "STAT3", "PHONE", "GRAPH", "RESTS", "RESTB", "SALOO", "POSTO", "CUSTM",
    "SANDT", "WATER", "TURNT", "TRAK2", "TRAK1", "HOTLB", "HOTLS", "LIQID", "REFRG", "GRAIN",
    "WAREH", "ROUND", "ENGIN", "ELEC1", "ELEC2", "ELEC3", "ROAD_", "ROADB", "trees",
};
// First drawn first: later ones lie on top.
constexpr std::array<std::uint8_t, STATION_IMPROVEMENTS> DRAW_ORDER{
    26, 27, 22, 21, 20, 19, 18, 17, 16, 15, 25, 12, 0, 1, 28, 2, 11, 23, 14, 13, 24, 10, 9, 8, 7, 5, 6, 4, 3,
};
constexpr std::string_view STATION_STYLES = "VCMTBK";
constexpr std::int32_t LAST_BACKGROUND = 12;

char style_letter(std::uint32_t bit, std::uint8_t style) {
  // Only bits 0 to 2 use all six letters; a style past the end takes the last one, K.
  if (bit <= 2) return STATION_STYLES[std::min<std::size_t>(style, STATION_STYLES.size() - 1)];
  if (bit == 5 || bit == 6) return style == 2 || style == 5 ? 'M' : 'V';
  return 'V';
}

// The first picture of a sheet, none when it is missing or does not decode.
std::optional<render::Sprite> first_picture(const render::Assets& assets, const std::string& name) {
  auto sheet = assets.sprite_sheet(name);
  if (!sheet) return std::nullopt;
  return sheet->decode(0, 0, 0, 0);
}

std::uint8_t blend(std::uint32_t over, std::uint32_t under, std::uint32_t a) {
  // Full cover returns the upper value exactly; 200 over 100 at alpha 128 gives 150, rounded down.
  return static_cast<std::uint8_t>((over * a + under * (255 - a)) / 255);
}

}  // namespace

std::pair<std::string, std::string> improvement_sheets(std::uint32_t bit, std::uint8_t style) {
  // Bit 3 gives "SDVPHONE.imb" in any style. The bit indexes PARTS directly and must be below
  // STATION_IMPROVEMENTS.
  std::string name = fmt::format("SD{}{}.imb", style_letter(bit, style), PARTS[bit]);
  std::string plain = name;
  // Index 2 is the style letter, right after "SD".
  plain[2] = 'V';
  return {name, plain};
}

void draw_on_canvas(core::ByteVec& canvas, const render::Sprite& picture) {
  // Offsets are any 32-bit values: positions are worked out in 64 bits.
  for (std::uint64_t j = 0; j < picture.height; ++j) {
    std::int64_t y = std::int64_t{picture.y_offset} + static_cast<std::int64_t>(j);
    if (y < 0 || y >= STATION_VIEW_HEIGHT) continue;
    for (std::uint64_t i = 0; i < picture.width; ++i) {
      std::int64_t x = std::int64_t{picture.x_offset} + static_cast<std::int64_t>(i);
      if (x < 0 || x >= STATION_VIEW_WIDTH) continue;
      const std::uint8_t* src = picture.pixels.data() + 4 * (j * picture.width + i);
      std::uint32_t a = src[3];
      if (a == 0) continue;
      // The canvas must already have the full view size.
      std::uint8_t* dst = canvas.data() + 4 * (static_cast<std::size_t>(y) * STATION_VIEW_WIDTH + x);
      for (int c = 0; c < 3; ++c) dst[c] = blend(src[c], dst[c], a);
      // An opaque canvas stays opaque: 128 + 255 * 127 / 255 = 255.
      dst[3] = static_cast<std::uint8_t>(a + dst[3] * (255 - a) / 255);
    }
  }
}

std::optional<core::ByteVec> draw_station_view(const render::Assets& assets, std::int32_t background,
                                               std::uint8_t style, std::uint32_t improvements) {
  core::ByteVec canvas(std::size_t{STATION_VIEW_WIDTH} * STATION_VIEW_HEIGHT * 4, 0);
  bool drawn = false;
  // Numbers count from 0 but files from 1: 0 opens sdmbkg1.imb, and 12 or more opens sdmbkg13.imb.
  std::int32_t n = std::clamp(background, 0, LAST_BACKGROUND) + 1;
  if (auto bg = first_picture(assets, fmt::format("sdmbkg{}.imb", n))) {
    draw_on_canvas(canvas, *bg);
    drawn = true;
  }
  // The order holds each bit from 0 to 28 once; higher bits have no effect.
  for (std::uint8_t bit : DRAW_ORDER) {
    if ((improvements >> bit & 1) == 0) continue;
    auto [name, plain] = improvement_sheets(bit, style);
    auto picture = first_picture(assets, name);
    // A style without its own sheet falls back to the V form; if that is missing too, only this
    // improvement is left out.
    if (!picture) picture = first_picture(assets, plain);
    if (!picture) continue;
    draw_on_canvas(canvas, *picture);
    drawn = true;
  }
  if (!drawn) return std::nullopt;
  return canvas;
}

}  // namespace kelvo::game
