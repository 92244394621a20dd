#include "tools/make-game/landscape.hpp"

#include "tools/make-game/art.hpp"
#include "vesk-formats/terrain.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kelvo::mkgame {

namespace {

double relief(int x, int y, int w, int h, std::uint32_t seed) {
  const double u = double(x) / w, v = double(y) / h, s = seed * 0.37;
  double e = 0.55 + 0.25 * std::sin(u * 5.1 + s) * std::cos(v * 4.3 - s) +
             0.12 * std::sin(u * 17 + v * 11 + s) + 0.06 * std::cos(u * 41 - v * 37);
  e -= 0.45 * std::max(0.0, 0.35 - u);  // a sea along the west edge
  return e;
}

std::uint32_t tile_hash(int x, int y, std::uint32_t seed) {
  std::uint32_t v = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  v ^= v >> 15;
  v *= 0x2C1B3C6Du;
  v ^= v >> 13;
  return v;
}

// Trees of every kind (1 to 9) and every density code; a few tiles carry
// only the high bit 0x20 in their density byte, which still means one tree.
void plant(core::MutBytes tile, int x, int y, std::uint32_t seed, bool forest) {
  const std::uint32_t v = tile_hash(x, y, seed);
  tile[2] = static_cast<std::uint8_t>(1 + v % 9);
  const std::uint32_t density = forest ? (v >> 8) % 32 : 1 + (v >> 8) % 6;
  tile[3] = static_cast<std::uint8_t>(density == 0 ? 0x20 : density);
}

core::ByteVec landscape_from(int w, int h, const std::vector<double>& e, std::uint32_t seed) {
  const formats::TerrainTables& t = formats::terrain_tables();
  core::ByteVec tiles(std::size_t(w) * h * formats::TILE_SIZE, 0);
  auto tile = [&](int x, int y) {
    return core::sub(core::MutBytes(tiles), (std::size_t(y) * w + x) * formats::TILE_SIZE,
                     formats::TILE_SIZE);
  };
  auto set_class = [&](int x, int y, int cls) {
    auto [lo, hi] = formats::terrain_variant(cls, x, y);
    const int kind = lo + int((std::uint32_t(x * 7 + y * 13) ^ seed) % std::uint32_t(hi - lo + 1));
    core::put_le<std::uint16_t>(tile(x, y), 0, static_cast<std::uint16_t>(kind << 6));
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = e[std::size_t(y) * w + x];
      const double patch = std::sin(x * 0.21 + seed) * std::cos(y * 0.17);
      // The class of each band and patch stays what the synthetic maps have
      // always held, since saves and the simulation's figures rest on it:
      // mostly dirt, wooded snow fields, lush grass and swamp on the heights.
      int cls = LookDirt;
      if (v < 0.22)
        cls = LookWater;
      else if (v < 0.27)
        cls = LookBeach;
      else if (v > 0.88)
        cls = LookSwamp;
      else if (v > 0.76)
        cls = LookLushGrass;
      else if (x > w * 3 / 4 && y > h / 2)
        cls = LookGrass;
      else if (patch > 0.7)
        cls = LookSnow;
      else if (patch < -0.75)
        cls = LookWheat;
      else if (patch < -0.6)
        cls = LookMeadow;
      else if (v > 0.65)
        cls = LookDryGrass;
      set_class(x, y, cls);
      if (cls == LookSnow || (cls == LookDirt && patch > 0.5)) plant(tile(x, y), x, y, seed, cls == LookSnow);
    }
  // Towns: a block of town ground with a grid of streets.
  for (const TownSite& town : town_sites(w, h)) {
    const int cx = town.x, cy = town.y, r = town.r;
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x) {
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        set_class(x, y, LookTown);
        tile(x, y)[2] = 0;
        tile(x, y)[3] = (x - cx) % 3 == 0 || (y - cy) % 3 == 0 ? formats::TILE_ROAD : 0;
      }
  }
  // A road across the map.
  for (int x = 0; x < w; ++x) {
    const int y = h / 2 + int(3 * std::sin(x * 0.05));
    if (t.word_class(core::get_u16(tile(x, y), 0)) != LookWater) {
      tile(x, y)[3] = formats::TILE_ROAD;
      tile(x, y)[2] = 0;
    }
  }
  // Rivers: from high ground downhill (west) until the sea; each river tile
  // points to the next one (0 north, 1 east, 2 south, 3 west).
  for (int k = 0; k < 4; ++k) {
    int x = w - 1 - k * w / 9, y = (k * 37 + int(seed)) % h;
    for (int steps = 0; steps < 4 * w && x >= 0; ++steps) {
      const core::MutBytes p = tile(x, y);
      const std::uint16_t ground = core::get_u16(p, 0);
      const bool water = t.word_class(ground) == LookWater;
      int dir = 3;
      const int ny = y + (steps % 5 == 2 ? (k % 2 ? 1 : -1) : 0);
      if (ny != y && ny >= 0 && ny < h) dir = ny > y ? 2 : 0;
      core::put_le<std::uint16_t>(p, 0, static_cast<std::uint16_t>((ground & ~0x7) | 1 | dir << 1));
      p[2] = 0;
      if (water) break;  // the mouth
      if (dir == 3)
        --x;
      else
        y = ny;
    }
  }
  return tiles;
}

}  // namespace

std::vector<TownSite> town_sites(int w, int h) {
  std::vector<TownSite> towns;
  const int r = std::max(2, w / 40);
  for (int k = 0; k < 3; ++k) towns.push_back({w / 2 + (k - 1) * w / 5, h / 3 + k * h / 4, r});
  if (w < MANY_TOWNS_WIDTH) return towns;
  // A big map has a town on every point of a coarse grid clear of the first three.
  for (int gy = 1; gy <= 5 && towns.size() < MANY_TOWNS; ++gy)
    for (int gx = 1; gx <= 7 && towns.size() < MANY_TOWNS; ++gx) {
      const TownSite t{w * gx / 8, h * gy / 6, r};
      const bool clear = std::all_of(towns.begin(), towns.end(), [&](const TownSite& o) {
        return std::abs(o.x - t.x) > 2 * r + 2 || std::abs(o.y - t.y) > 2 * r + 2;
      });
      if (clear) towns.push_back(t);
    }
  return towns;
}

core::ByteVec landscape_tiles(int w, int h, std::uint32_t seed) {
  std::vector<double> e(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) e[std::size_t(y) * w + x] = relief(x, y, w, h, seed);
  return landscape_from(w, h, e, seed);
}

core::ByteVec landscape_tiles(int w, int h, std::span<const std::uint16_t> elevations, std::uint32_t seed) {
  std::vector<double> e(std::size_t(w) * h);
  const std::size_t stride = std::size_t(w) + 1;
  auto corner = [&](int x, int y) {
    return double(static_cast<std::int16_t>(elevations[std::size_t(y) * stride + std::size_t(x)]));
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      e[std::size_t(y) * w + x] =
          (corner(x, y) + corner(x + 1, y) + corner(x, y + 1) + corner(x + 1, y + 1)) / 4 / ELEVATION_SPAN;
  return landscape_from(w, h, e, seed);
}

}  // namespace kelvo::mkgame
