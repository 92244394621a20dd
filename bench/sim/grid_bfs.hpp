#pragma once
// The plain breadth-first walk the route search benchmarks compare against:
// 8 neighbours over the search rectangle (the ends widened by a margin),
// with a flat visited array. Answers the number of cells taken off the queue
// and whether the target was among them.

#include "vesk-sim/ai/path.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

namespace kelvo::bench {

struct BfsResult {
  std::size_t visited = 0;
  bool reached = false;
};

template <class Passable>
BfsResult grid_bfs(std::int32_t fx, std::int32_t fy, std::int32_t tx, std::int32_t ty, std::int32_t margin,
                   Passable passable) {
  const std::int32_t x0 = std::min(fx, tx) - margin, x1 = std::max(fx, tx) + margin;
  const std::int32_t y0 = std::min(fy, ty) - margin, y1 = std::max(fy, ty) + margin;
  const std::int32_t cw = x1 - x0 + 1;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(cw * (y1 - y0 + 1)), 0);
  std::deque<std::pair<std::int32_t, std::int32_t>> queue{{fx, fy}};
  seen[static_cast<std::size_t>((fy - y0) * cw + fx - x0)] = 1;
  BfsResult r;
  while (!queue.empty()) {
    const auto [x, y] = queue.front();
    queue.pop_front();
    ++r.visited;
    if (x == tx && y == ty) {
      r.reached = true;
      break;
    }
    for (int d = 0; d < 8; ++d) {
      const std::int32_t nx = x + sim::DIR_DX[d], ny = y + sim::DIR_DY[d];
      if (nx < x0 || nx > x1 || ny < y0 || ny > y1) continue;
      auto& s = seen[static_cast<std::size_t>((ny - y0) * cw + nx - x0)];
      if (s != 0 || !passable(nx, ny)) continue;
      s = 1;
      queue.emplace_back(nx, ny);
    }
  }
  return r;
}

}  // namespace kelvo::bench
