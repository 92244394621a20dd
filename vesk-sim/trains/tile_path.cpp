/*
 * Places a car on a turning path: the distance is scaled to a position in the curve's byte table,
 * the table gives the sideways offset there, and the entry and exit sides turn both into x, y and
 * heading. The curve is picked through the same length rule that callers use, so a path's length
 * and its points agree. Nothing is kept between calls.
 */
#include "vesk-sim/trains/tile_path.hpp"

#include "vesk-core/exact.hpp"

#include <array>

namespace kelvo::sim {

namespace {

constexpr std::int32_t CURVE = 80;
constexpr std::int32_t SHORT_CURVE = 69;
constexpr std::int32_t LONG_CURVE = 91;

// The tables are read in place: a smoke object's start point reads several.
std::int32_t image_i32(const formats::DataImage& image, std::uint32_t va) {
  return core::get_le<std::int32_t>(image.bytes(), formats::image_offset(va));
}

// One curve's shape: its length, offset table size, turn point and table.
struct Curve {
  std::int32_t length;
  std::int32_t size;
  std::int32_t turn;
  std::uint32_t table;
};

// Needs sides that are not opposite: with a nonzero kind, a straight length of 64 or 90 is not 69
// and would select the long curve.
Curve curve_of(const formats::DataImage& image, std::uint8_t entry, std::uint8_t exit, std::uint8_t kind) {
  if (kind == 0) return {CURVE, 64, 30, CURVE_VA};
  if (tile_path_length(image, entry, exit, kind) == SHORT_CURVE) return {SHORT_CURVE, 56, 25, SHORT_CURVE_VA};
  return {LONG_CURVE, 73, 35, LONG_CURVE_VA};
}

double unit_step(const formats::DataImage& image, std::uint32_t table, std::uint32_t side) {
  return core::get_le<float>(image.bytes(), formats::image_offset(table + 4 * side));
}

// The offsets inside the tile at table position v of a curve entered through s.
std::array<std::int32_t, 2> curve_offsets(std::uint8_t s, std::uint8_t e, std::int32_t v, std::int32_t o,
                                          std::int32_t d, std::int32_t big_e) {
  // Even entries start at their own edge, while odd entries count v so that it ends on the exit
  // edge. With table T, 0 to 3 gives (T[v], v), and 3 to 0 passes the same points in reverse. Each
  // case tests one exit; any other value takes the second branch.
  switch (s) {
    case 0:
      return {e == 3 ? d : 63 - d, v};
    case 1:
      return {e == 6 ? o - 1 - v : big_e, e == 6 ? 63 - big_e : v - o + 64};
    case 2:
      return {63 - v, e == 5 ? d : 63 - d};
    case 3:
      return {e == 6 ? o - 1 - v : big_e, e == 6 ? big_e : o - 1 - v};
    case 4:
      return {e == 1 ? d : 63 - d, 63 - v};
    case 5:
      return {e == 2 ? v - o + 64 : 63 - big_e, e == 2 ? big_e : o - 1 - v};
    case 6:
      return {v, e == 3 ? d : 63 - d};
    case 7:
      return {e == 2 ? v - o + 64 : 63 - big_e, e == 2 ? 63 - big_e : v - o + 64};
    default:
      return {0, 0};
  }
}

}  // namespace

std::int32_t tile_path_curve_length(const formats::DataImage& image, std::uint8_t entry, std::uint8_t exit,
                                    std::int32_t kind) {
  if (kind == 0) return CURVE;
  // Eight cells per entry side; the mask keeps the offset within the 64 cells, so NO_SIDE (127)
  // reads row 7.
  const std::int32_t cell = image_i32(image, TURN_TABLE_VA + ((entry * 32u + exit * 4u) & 0xFFu));
  // The lanes read a cell in opposite ways: on 0, kind 1 gets 69 and other nonzero kinds 91.
  return cell == (kind == 1 ? 0 : 1) ? SHORT_CURVE : LONG_CURVE;
}

PathPoint tile_path_curve_point(const formats::DataImage& image, std::uint8_t s, std::uint8_t e,
                                std::int32_t d, std::uint8_t k) {
  const Curve c = curve_of(image, s, e, k);
  std::int32_t base_x = 0;
  std::int32_t base_y = 0;
  std::int32_t r = d;
  if (d >= c.length) {
    // Past the end the car runs straight on. Steps are stored by entry side, hence e ^ 4. With
    // length 80, d = 82 adds three steps to the point at r = 79.
    const double beyond = d - c.length + 1;
    base_x = core::trunc_i32(unit_step(image, UNIT_STEP_X_VA, e ^ 4u) * beyond);
    base_y = core::trunc_i32(unit_step(image, UNIT_STEP_Y_VA, e ^ 4u) * beyond);
    r = c.length - 1;
  } else if (d < 0) {
    base_x = core::trunc_i32(unit_step(image, UNIT_STEP_X_VA, s) * d);
    base_y = core::trunc_i32(unit_step(image, UNIT_STEP_Y_VA, s) * d);
    r = 0;
  }
  // r stays below the length, so v stays below the size: 64 * 40 / 80 = 32.
  const std::int32_t v = c.size * r / c.length;
  const std::int32_t big_d = core::get_le<std::uint8_t>(
      image.bytes(), formats::image_offset(c.table + static_cast<std::uint32_t>(v)));
  const std::int32_t big_e = core::get_le<std::uint8_t>(
      image.bytes(), formats::image_offset(c.table + static_cast<std::uint32_t>(c.size - 1 - v)));
  // Odd entries walk the table backwards, so their test is mirrored: with size 64 and turn 30, the
  // exit heading starts at v = 31 for even entries and v = 34 for odd ones.
  const bool straight_part = (s & 1) != 0 ? c.size - v > c.turn : v <= c.turn;
  const std::int32_t heading = straight_part ? (s ^ 4) : e;
  const auto [cx, cy] = curve_offsets(s, e, v, c.size, big_d, big_e);
  return {base_x + cx, base_y + cy, heading};
}

}  // namespace kelvo::sim
