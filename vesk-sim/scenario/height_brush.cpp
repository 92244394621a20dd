/*
 * Edits the corner heights of the map under a round brush and reports which tiles need attention
 * afterwards. editor_terrain_brush clips the brush to the grid, then either moves each corner by a
 * step that shrinks towards the rim or hands over to smooth, which works ring by ring. Brush
 * writes go through Corners::set, which keeps heights in range. tile_corner_height_sum reads the
 * same grid for a single tile.
 */
#include "vesk-sim/scenario/height_brush.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

// A map of width tiles has width + 1 corners per row, stored row after row. Neither accessor
// checks its indexes, so callers must stay on the grid.
struct Corners {
  formats::Map& map;
  std::int64_t row_len() const { return static_cast<std::int64_t>(map.width) + 1; }
  std::int32_t at(std::int64_t c, std::int64_t r) const {
    // Heights are signed values kept in unsigned cells: 65535 reads as -1.
    return static_cast<std::int16_t>(map.elevations[static_cast<std::size_t>(r * row_len() + c)]);
  }
  void set(std::int64_t c, std::int64_t r, std::int64_t v) const {
    // Clamping in 64 bits before narrowing keeps a huge step from wrapping round to the opposite
    // sign.
    map.elevations[static_cast<std::size_t>(r * row_len() + c)] = static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::clamp<std::int64_t>(v, HEIGHT_MIN, HEIGHT_MAX)));
  }
};

// The brush's box of corners that lie on the grid; empty when x0 > x1.
struct Box {
  // Both ends are inclusive.
  std::int64_t x0, y0, x1, y1;
};
Box brush_box(const formats::Map& map, std::int64_t column, std::int64_t row, std::int64_t m) {
  // A centre at column -10 with m = 3 gives x0 = 0 and x1 = -7, so the loops over the box do not
  // run.
  return {std::max<std::int64_t>(column - m, 0), std::max<std::int64_t>(row - m, 0),
          std::min<std::int64_t>(column + m, static_cast<std::int64_t>(map.width)),
          std::min<std::int64_t>(row + m, static_cast<std::int64_t>(map.height))};
}

std::int64_t distance(std::int64_t dc, std::int64_t dr) {
  // Rounded down, so the diagonal neighbour at (1, 1) is at distance 1, while (2, 2) is at 2.
  return static_cast<std::int64_t>(std::floor(std::sqrt(static_cast<double>(dc * dc + dr * dr))));
}

// Rings from the centre outwards; each ring reads the heights as they stood
// before it, so its new values are all computed before any is written.
// Rings without a corner on the grid change nothing and are not walked.
void smooth(const Corners& g, const Box& b, std::int64_t column, std::int64_t row, std::int64_t m,
            std::int64_t s) {
  const std::int64_t w = static_cast<std::int64_t>(g.map.width), h = static_cast<std::int64_t>(g.map.height);
  struct Ring {
    std::int64_t d, c, r;
  };
  std::vector<Ring> corners;
  // These limits keep all four neighbours of a corner on the grid.
  for (std::int64_t r = std::max<std::int64_t>(b.y0, 1); r <= std::min(b.y1, h - 2); ++r)
    for (std::int64_t c = std::max<std::int64_t>(b.x0, 1); c <= std::min(b.x1, w - 2); ++c)
      if (const std::int64_t d = distance(c - column, r - row); d < m) corners.push_back({d, c, r});
  // Sorting by distance makes each ring one contiguous run, which the loop below takes in turn.
  std::stable_sort(corners.begin(), corners.end(), [](const Ring& x, const Ring& y) { return x.d < y.d; });
  std::vector<std::int64_t> fresh;
  for (std::size_t first = 0; first < corners.size();) {
    const std::int64_t j = corners[first].d;
    std::size_t last = first;
    while (last < corners.size() && corners[last].d == j) ++last;
    // The neighbours' weight in 64ths: with m = 4 and s = 64 it is 48 at the centre and 24 at
    // distance 2. The product can exceed 64 bits for extreme arguments, hence the wider type.
    const auto q =
        static_cast<std::int64_t>((static_cast<__int128>(m - j) * s * 6) / (static_cast<__int128>(m) * 8));
    fresh.clear();
    for (std::size_t i = first; i < last; ++i) {
      const auto [d, c, r] = corners[i];
      const std::int64_t v = g.at(c, r);
      // Adding 2 before the shift rounds the mean to the nearest: 10, 10, 11 and 11 give 11.
      const std::int64_t a = (g.at(c, r - 1) + g.at(c, r + 1) + g.at(c - 1, r) + g.at(c + 1, r) + 2) >> 2;
      const std::int64_t bl = ((64 - q) * v + q * a + 32) >> 6;
      // A blend within 2 of the mean takes the mean itself, so rounding cannot stall it just
      // short. With q = 48 and v = 0, a mean of 40 gives 30, but a mean of 8 blends to 6 and
      // becomes 8.
      fresh.push_back((a - bl >= -2 && a - bl <= 2) ? a : bl);
    }
    for (std::size_t i = first; i < last; ++i) g.set(corners[i].c, corners[i].r, fresh[i - first]);
    first = last;
  }
}

}  // namespace

TileRect editor_terrain_brush(SimState& state, HeightBrushMode mode, std::int32_t column, std::int32_t row,
                              std::int32_t radius, std::int32_t strength) {
  formats::Map& map = state.map;
  const Corners g{map};
  // Widened so that sums such as column + m cannot overflow.
  const std::int64_t m = radius, s = strength, w = static_cast<std::int64_t>(map.width),
                     h = static_cast<std::int64_t>(map.height);
  // Read before any write, since the centre corner changes too. It stays 0 for ToLevelZero and for
  // a centre off the grid.
  std::int64_t target = 0;
  if (mode == HeightBrushMode::Flatten && column >= 0 && row >= 0 && column <= w && row <= h)
    target = g.at(column, row);
  // A radius of 0 or less changes nothing, and this also guards the divisions by m.
  if (m > 0 && w > 0 && h > 0) {
    const Box b = brush_box(map, column, row, m);
    if (mode == HeightBrushMode::Smooth) {
      smooth(g, b, column, row, m, s);
    } else {
      for (std::int64_t r = b.y0; r <= b.y1; ++r)
        for (std::int64_t c = b.x0; c <= b.x1; ++c) {
          const std::int64_t d = distance(c - column, r - row);
          if (d >= m) continue;
          // Linear fall-off, rounded for positive strength: s = 10 and m = 4 give 10, 8, 5 and 3
          // at distances 0 to 3.
          const std::int64_t k = (s * (m - d) + m / 2) / m;
          const std::int64_t v = g.at(c, r);
          // The other modes step towards the target without crossing it: with target 0 and k = 5,
          // 7 becomes 2 and 3 becomes 0.
          if (mode == HeightBrushMode::RaiseLower)
            g.set(c, r, v + k);
          else
            g.set(c, r, v > target + k ? v - k : v < target - k ? v + k : target);
        }
    }
  }
  // One more than the radius, because a corner also belongs to the tiles on its far side.
  const std::int64_t reach = m + 1;
  // A brush far off the map gives a start beyond the end.
  return {static_cast<std::int32_t>(std::clamp<std::int64_t>(column - reach, 0, INT32_MAX)),
          static_cast<std::int32_t>(std::clamp<std::int64_t>(row - reach, 0, INT32_MAX)),
          static_cast<std::int32_t>(std::clamp<std::int64_t>(column + reach, INT32_MIN, w - 1)),
          static_cast<std::int32_t>(std::clamp<std::int64_t>(row + reach, INT32_MIN, h - 1))};
}

std::int32_t tile_corner_height_sum(const formats::Map& map, std::int32_t column, std::int32_t row) {
  const std::size_t row_len = map.width + 1;
  const std::size_t i = static_cast<std::size_t>(row) * row_len + static_cast<std::size_t>(column);
  // A negative argument has merely wrapped in the index above; it is refused here before any
  // height is read.
  core::check_invariant(column >= 0 && row >= 0 && i + row_len + 1 < map.elevations.size(),
                        "a tile's corners lie on the elevation grid");
  const auto v = [&](std::size_t k) { return std::int32_t{static_cast<std::int16_t>(map.elevations[k])}; };
  return v(i) + v(i + 1) + v(i + row_len) + v(i + row_len + 1);
}

}  // namespace kelvo::sim
