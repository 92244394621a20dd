#include "tools/make-game/art.hpp"

#include "tools/make-game/win_writer.hpp"

#include "tools/make-game/imb_writer.hpp"
#include "vesk-formats/font.hpp"
#include "vesk-formats/lad.hpp"
#include "vesk-formats/terrain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <set>
#include <string_view>
#include <utility>

namespace kelvo::mkgame {

using core::ByteVec;
using formats::FontPixel;
using formats::LAD_RAW;
using formats::LAD_ROWS;

namespace {

constexpr int TILE = 64;
constexpr double PI = std::numbers::pi;

// ---------------------------------------------------------------- colours
// The palette is 16 ramps of 16 shades: index = ramp * 16 + shade, dark to
// light. Index 0 stays black and is the transparent index.
enum Ramp : int {
  Grey,
  Grass,
  Leaf,
  Straw,
  Sand,
  Rock,
  Snow,
  Water,
  Soil,
  Red,
  Brick,
  Steel,
  Yellow,
  Wood,
  Metal,
  Marsh
};

constexpr std::array<std::array<int, 3>, 16> RAMP_COLOUR{{
    {200, 200, 200},
    {96, 168, 64},
    {40, 110, 48},
    {200, 176, 88},
    {224, 200, 140},
    {150, 140, 128},
    {236, 240, 248},
    {48, 104, 184},
    {128, 88, 56},
    {190, 52, 40},
    {176, 100, 60},
    {70, 96, 140},
    {240, 208, 48},
    {110, 72, 40},
    {150, 156, 168},
    {96, 120, 80},
}};

std::uint8_t col(int ramp, int shade) {
  shade = std::clamp(shade, ramp == 0 ? 1 : 0, 15);
  return static_cast<std::uint8_t>(ramp * 16 + shade);
}

formats::ColourSet colour_set(double bright, double warm) {
  formats::ColourSet set{};
  for (int r = 0; r < 16; ++r) {
    for (int s = 0; s < 16; ++s) {
      double f = 0.35 + 0.65 * s / 15.0;
      auto ch = [&](int c, double tint) {
        double v = RAMP_COLOUR[r][c] * f * bright * tint + (s > 12 ? (s - 12) * 12 : 0);
        return std::clamp(static_cast<int>(v), 0, 255);
      };
      set[r * 16 + s] = rgb16(ch(0, 1 + warm), ch(1, 1), ch(2, 1 - warm));
    }
  }
  set[0] = 0;
  return set;
}

// ---------------------------------------------------------------- noise

std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}
// 0..255, periodic over the tile so that tiles meet without seams.
int noise(int x, int y, std::uint32_t seed) {
  return static_cast<int>(mix((static_cast<std::uint32_t>(x & 63) * 73856093u) ^
                              (static_cast<std::uint32_t>(y & 63) * 19349663u) ^ (seed * 83492791u)) &
                          255);
}
int wave(int v, int period, int amp, int phase = 0) {
  return static_cast<int>(std::lround(amp * std::sin(2 * PI * (v + phase) / period)));
}

// ---------------------------------------------------------------- drawing

Picture rotate_ccw(const Picture& p, int turns) {
  Picture out = p;
  for (int t = 0; t < ((turns % 4) + 4) % 4; ++t) {
    Picture r(out.height, out.width);
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) {
        int sx = out.width - 1 - y, sy = x;
        if (out.opaque(sx, sy)) r.set(x, y, out.at(sx, sy));
      }
    out = std::move(r);
  }
  return out;
}

Picture mirror(const Picture& p) {
  Picture r(p.width, p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (p.opaque(p.width - 1 - x, y)) r.set(x, y, p.at(p.width - 1 - x, y));
  return r;
}

double seg_dist(double px, double py, double x0, double y0, double x1, double y1) {
  double dx = x1 - x0, dy = y1 - y0;
  double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0;
  double ex = x0 + t * dx - px, ey = y0 + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

void line(Picture& p, double x0, double y0, double x1, double y1, double half, std::uint8_t c) {
  int lx = static_cast<int>(std::floor(std::min(x0, x1) - half)),
      hx = static_cast<int>(std::ceil(std::max(x0, x1) + half));
  int ly = static_cast<int>(std::floor(std::min(y0, y1) - half)),
      hy = static_cast<int>(std::ceil(std::max(y0, y1) + half));
  for (int y = ly; y <= hy; ++y)
    for (int x = lx; x <= hx; ++x)
      if (seg_dist(x + 0.5, y + 0.5, x0, y0, x1, y1) <= half) p.set(x, y, c);
}

void disc(Picture& p, double cx, double cy, double r, std::uint8_t c) {
  line(p, cx, cy, cx, cy, r, c);
}

struct Pt {
  double x, y;
};

// Fills a convex polygon; `shade` picks the colour per pixel.
void poly(Picture& p, const std::vector<Pt>& pts, const std::function<std::uint8_t(int, int)>& shade) {
  double lx = 1e9, hx = -1e9, ly = 1e9, hy = -1e9;
  for (auto q : pts)
    lx = std::min(lx, q.x), hx = std::max(hx, q.x), ly = std::min(ly, q.y), hy = std::max(hy, q.y);
  for (int y = int(std::floor(ly)); y <= int(std::ceil(hy)); ++y) {
    for (int x = int(std::floor(lx)); x <= int(std::ceil(hx)); ++x) {
      double px = x + 0.5, py = y + 0.5;
      int sign = 0;
      bool in = true;
      for (std::size_t i = 0; i < pts.size() && in; ++i) {
        Pt a = pts[i], b = pts[(i + 1) % pts.size()];
        double cr = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        int s = cr > 0 ? 1 : cr < 0 ? -1 : 0;
        if (s != 0) {
          if (sign == 0)
            sign = s;
          else if (s != sign)
            in = false;
        }
      }
      if (in) p.set(x, y, shade(x, y));
    }
  }
}
void poly(Picture& p, const std::vector<Pt>& pts, std::uint8_t c) {
  poly(p, pts, [c](int, int) { return c; });
}

// An isometric box standing on the point (cx, by): a footprint diamond of
// half-width hw, walls of height h.
void iso_box(Picture& p, double cx, double by, double hw, double hd, double h, int wall, int roof,
             int windows) {
  // Front corner b on the ground point; left and right corners along the
  // two footprint axes; the back corner is hidden behind the roof.
  const Pt b{cx, by}, l{cx - hw, by - hw / 2}, r{cx + hd, by - hd / 2};
  auto up = [h](Pt q) { return Pt{q.x, q.y - h}; };
  poly(p, {l, b, up(b), up(l)}, [&](int x, int y) {
    bool win = windows && ((x / 4) % 2 == 0) && ((y / 5) % 3 == 1);
    return win ? col(Yellow, 10) : col(wall, 7);
  });
  poly(p, {b, r, up(r), up(b)}, [&](int x, int y) {
    bool win = windows && ((x / 4) % 2 == 1) && ((y / 5) % 3 == 1);
    return win ? col(Steel, 4) : col(wall, 11);
  });
  Pt t{l.x + (r.x - b.x), l.y + (r.y - b.y)};
  poly(p, {up(l), up(b), up(r), up(t)}, col(roof, 9));
}

// ---------------------------------------------------------------- sheets

// Adds a sheet to VESK.QBA: image n holds the sprites images[n], on `palette`.
void add_sheet(GameFolder& folder, std::string name, std::vector<std::vector<SpriteOut>> images,
               int palette) {
  std::vector<ImageOut> out;
  for (std::vector<SpriteOut>& sprites : images) {
    ImageOut img;
    img.header[0] = static_cast<std::uint32_t>(out.size());
    img.header[1] = static_cast<std::uint32_t>(palette);
    img.chunks.push_back({.data = {}, .sprites = std::move(sprites)});
    out.push_back(std::move(img));
  }
  folder.add_entry("VESK.QBA", std::move(name), write_imb(out));
}

// A sheet of one sprite per image.
void add_sheet(GameFolder& folder, std::string name, std::vector<SpriteOut> sprites, int palette) {
  std::vector<std::vector<SpriteOut>> images;
  for (SpriteOut& s : sprites) images.push_back({std::move(s)});
  add_sheet(folder, std::move(name), std::move(images), palette);
}

// A sheet of the map's art: one picture per image, all in `mode`, placed at
// (xo, yo).
void add_map_sheet(GameFolder& folder, std::string name, const std::vector<Picture>& pictures,
                   std::uint32_t mode, int xo = 0, int yo = 0) {
  std::vector<SpriteOut> sprites;
  for (const Picture& p : pictures) sprites.push_back(lad_sprite(p, mode, true, xo, yo));
  add_sheet(folder, std::move(name), std::move(sprites), MAP_PALETTE);
}

// Views 2 and 4 see a picture mirrored.
Picture in_view(Picture p, int view) {
  return view % 2 == 0 ? mirror(p) : p;
}

// A picture of w x h pixels, each coloured by `colour(x, y)`.
template <typename Colour>
Picture painted(int w, int h, Colour colour) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.set(x, y, colour(x, y));
  return p;
}

// ---------------------------------------------------------------- ground

// Each class in the colour family the overview map and the editor's
// swatches show for it, with a little texture of its own.
std::uint8_t ground_pixel(int cls, int x, int y, std::uint32_t seed) {
  int n = noise(x, y, seed);
  int d = (n % 5) - 2;  // -2..2
  int low = wave(x, 64, 1) + wave(y, 32, 1, int(seed));
  switch (cls) {
    case LookBeach:
      return col(Sand, 13 + d / 2 + low / 2);
    case LookDesert:
      return n < 64 ? col(Brick, 14) : col(Straw, 13 + d / 2 + wave(x + 2 * y, 32, 1, int(seed)));
    case LookWasteland:
      return n < 96 ? col(Soil, 13 + d / 2) : col(Rock, 12 + d / 2 + low / 2);
    case LookDirt:
      return col(Soil, 13 + d / 2 + low / 2);
    case LookDryGrass:
      return n < 50 ? col(Grass, 12) : col(Straw, 12 + d / 2 + low / 2);
    case LookGrass:
      return n < 6 ? col(Yellow, 12) : col(Grass, 11 + d / 2 + low / 2);
    case LookLushGrass:
      return col(Leaf, 13 + d / 2 + low / 2);
    case LookSwamp:
      return noise(x / 6, y / 6, seed) < 70 ? col(Water, 7 + d / 2) : col(Marsh, 11 + d / 2);
    case LookSnow:
      return col(Snow, 13 + (n < 10 ? -2 : d / 2));
    case LookWheat:
      return (x / 4) % 2 == 0 ? col(Yellow, 11 + d / 2) : col(Straw, 14 + d / 2);
    case LookMeadow:
      return n < 128 ? col(Grass, 15) : col(Snow, 12 + d / 2);
    case LookPasture:
      return col(Grass, 13 + d / 2 + low / 2);
    case LookRock:
      return n < 100 ? col(Grey, 8 + d / 2) : col(Rock, 10 + d / 2 + ((noise(x / 4, y / 4, seed) & 3) - 1));
    case LookMud:
      return n < 128 ? col(Rock, 6 + d / 2) : col(Soil, 8 + d / 2);
    case LookSoil:
      return col(Soil, 12 + d / 2 + low / 2);
    case LookGravel:
      return n < 128 ? col(Grey, 9 + d / 2) : col(Rock, 12 + d / 2);
    case LookHeath:
      return n < 128 ? col(Sand, 11 + d / 2) : col(Rock, 13 + d / 2);
    case LookTown:
      return (x % 16 == 0 || y % 16 == 0) ? col(Grey, 6) : col(Rock, 13 + d / 2);
    default:
      return col(Water, 7 + d / 2);
  }
}

Picture ground_tile(int cls, std::uint32_t seed, bool features) {
  Picture p = painted(TILE, TILE, [&](int x, int y) { return ground_pixel(cls, x, y, seed); });
  if (features) {  // alternates: a few stones or flowers
    for (int k = 0; k < 6; ++k) {
      int x = 6 + noise(k, 1, seed) % 52, y = 6 + noise(k, 2, seed) % 52;
      disc(p, x, y, 1.5 + (k % 2), k % 2 ? col(Rock, 9) : col(Red, 12));
    }
  }
  return p;
}

// Canonical overlay shapes (turn 0): how far a pixel lies inside.
enum Shape { CornerNE, SideN, SideE, SidesES, SidesESW, AllRound };
double shape_depth(Shape s, int x, int y, double width) {
  double wob = wave(x + y, 32, 2);
  double n = width - y + wob, e = x - (63 - width) + wob, so = y - (63 - width) + wob, w = width - x + wob;
  double corner = width * 1.4 - std::hypot(63 - x, y) + wob;
  switch (s) {
    case CornerNE:
      return corner;
    case SideN:
      return n;
    case SideE:
      return e;
    case SidesES:
      return std::max(e, so);
    case SidesESW:
      return std::max({e, so, w});
    case AllRound:
      return std::max({n, e, so, w});
  }
  return -1;
}

Picture overlay(int cls, Shape s, std::uint32_t seed, const Picture* under = nullptr) {
  Picture p = under ? *under : Picture(TILE, TILE);
  for (int y = 0; y < TILE; ++y)
    for (int x = 0; x < TILE; ++x) {
      double d = shape_depth(s, x, y, 22);
      // A dithered fringe, so the blend does not look cut out.
      if (d > 3 || (d > 0 && noise(x, y, seed + 99) < 128)) p.set(x, y, ground_pixel(cls, x, y, seed));
    }
  return p;
}

void add_ground(GameFolder& folder) {
  const formats::TerrainTables& t = formats::terrain_tables();
  std::vector<std::optional<Picture>> layers(221);
  for (int cls = 0; cls < formats::WATER_CLASS; ++cls) {
    const auto& r = t.classes[cls];
    for (int k = r.first_base; k < r.end; ++k) {
      const int layer = t.layer[k];
      const auto seed = static_cast<std::uint32_t>(k);
      if (k < r.first_third) {
        layers[layer] = ground_tile(cls, seed, k >= r.first_alternate);
      } else if (k < r.first_fourth) {
        layers[layer] = overlay(cls, k == r.first_third ? CornerNE : SideN, seed);
      } else {
        // Fourth group: corner, side, two sides, turned in advance.
        const int idx = k - r.first_fourth, turn = idx / 3, piece = idx % 3;
        const Shape shape = cls == 0 ? SideE : piece == 0 ? CornerNE : piece == 1 ? SideE : SidesES;
        layers[layer] = rotate_ccw(overlay(cls, shape, seed), cls == 0 ? 0 : turn);
      }
    }
    // Pair kinds of (cls, j) for partners above: corner, side, then the
    // partner with a corner of this class.
    for (int j = cls + 1; j < formats::WATER_CLASS; ++j) {
      if (t.pair_start[cls][j] == 0) continue;
      const int first = t.layer[static_cast<std::size_t>(t.pair_start[cls][j])];
      const auto seed = static_cast<std::uint32_t>(first * 7);
      Picture gi = ground_tile(cls, seed, false), gj = ground_tile(j, seed, false);
      layers[first] = overlay(j, CornerNE, seed, &gi);
      layers[first + 1] = overlay(j, SideN, seed, &gi);
      layers[first + 2] = overlay(cls, CornerNE, seed, &gj);
    }
  }
  std::vector<SpriteOut> sprites;
  for (auto& l : layers) {
    const Picture& p = l ? *l : Picture(TILE, TILE);
    bool full = std::all_of(p.mask.begin(), p.mask.end(), [](std::uint8_t m) { return m != 0; });
    sprites.push_back(lad_sprite(p, full ? LAD_RAW : LAD_ROWS, true));
  }
  add_sheet(folder, "ground.imb", std::move(sprites), MAP_PALETTE);
}

// Water: 4 looks of 16 frames, image = look + 4 * frame.
void add_ocean(GameFolder& folder) {
  std::vector<Picture> pictures;
  for (int frame = 0; frame < 16; ++frame)
    for (int look = 0; look < 4; ++look)
      pictures.push_back(painted(TILE, TILE, [&](int x, int y) {
        int s = 6 + look + wave(x + 2 * y, 64, 1, frame * 4) + wave(2 * x - y, 32, 1, frame * 2);
        if (noise(x + frame * 4, y, 5) < 8) s += 3;
        return col(Water, s);
      }));
  add_map_sheet(folder, "groceana.imb", pictures, LAD_RAW);
}

// Shore: 8 pieces of 32 frames, image = piece + 8 * frame. Sand on the land
// side, a foam line that moves with the frames, water left transparent.
void add_beach(GameFolder& folder) {
  static constexpr Shape SHAPES[8] = {CornerNE, SideE, SidesES, SidesESW, AllRound, CornerNE, SideE, SidesES};
  std::vector<Picture> pictures;
  for (int frame = 0; frame < 32; ++frame)
    for (int piece = 0; piece < 8; ++piece) {
      Picture& p = pictures.emplace_back(TILE, TILE);
      const double width = piece < 5 ? 16 : 11;
      const double foam = 2.5 + 2.0 * std::sin(2 * PI * frame / 32);
      for (int y = 0; y < TILE; ++y)
        for (int x = 0; x < TILE; ++x) {
          double d = shape_depth(SHAPES[piece], x, y, width);
          if (d > 0)
            p.set(x, y, ground_pixel(LookBeach, x, y, 3));
          else if (d > -foam)
            p.set(x, y, col(Snow, 14));
        }
    }
  add_map_sheet(folder, "grbeacha.imb", pictures, LAD_ROWS);
}

// Connections by side: N 1, E 2, S 4, W 8.
constexpr std::array<Pt, 4> SIDE_MID{{{32, 0}, {64, 32}, {32, 64}, {0, 32}}};

Picture channel(unsigned sides, double half, double bank, const std::function<std::uint8_t(int, int)>& inner,
                std::uint8_t edge, double hub) {
  Picture p(TILE, TILE);
  for (int y = 0; y < TILE; ++y)
    for (int x = 0; x < TILE; ++x) {
      double d = std::hypot(x + 0.5 - 32, y + 0.5 - 32) - hub;
      for (int s = 0; s < 4; ++s)
        if (sides & (1u << s))
          d = std::min(d, seg_dist(x + 0.5, y + 0.5, 32, 32, SIDE_MID[s].x, SIDE_MID[s].y));
      if (d <= half)
        p.set(x, y, inner(x, y));
      else if (d <= bank)
        p.set(x, y, edge);
    }
  return p;
}

// Rivers: 18 pieces in 5 frames, image = layer + 18 * frame.
void add_rivers(GameFolder& folder) {
  static constexpr unsigned SIDES[9] = {5, 3, 3, 7, 15, 7, 4, 5, 5};
  static constexpr int PIECE[18] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 1, 2, 0, 1, 2, 0, 0, 0};
  std::vector<Picture> pictures;
  for (int frame = 0; frame < 5; ++frame)
    for (int layer = 0; layer < 18; ++layer) {
      const int piece = PIECE[layer];
      auto water = [&](int x, int y) {
        return col(Water,
                   8 + wave(x + y + frame * 13, 64, 1) + (noise(x, y + frame * 7, layer) < 20 ? 2 : 0));
      };
      Picture p = channel(SIDES[piece], piece == 6 ? 6 : 8, piece == 6 ? 9 : 11, water, col(Sand, 8),
                          piece == 6 ? 10 : 0);
      if (piece == 7 || piece == 8) {  // the mouth widens toward the north
        for (int y = 0; y < 20; ++y)
          for (int x = 0; x < TILE; ++x)
            if (std::abs(x - 32) < 8 + (20 - y) * 1.2) p.set(x, y, piece == 7 ? water(x, y) : col(Sand, 10));
      }
      pictures.push_back(std::move(p));
    }
  add_map_sheet(folder, "riveran.imb", pictures, LAD_ROWS);
}

// Roads: 15 layers of 8 pieces (straight, bend, tee, crossing, dead end,
// three bends by their kerbs).
void add_roads(GameFolder& folder) {
  static constexpr unsigned SIDES[8] = {5, 3, 7, 15, 4, 3, 3, 3};
  static constexpr int PIECE[15] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 0, 2, 2};
  std::vector<Picture> pictures;
  for (int layer = 0; layer < 15; ++layer) {
    const int piece = PIECE[layer];
    auto asphalt = [&](int x, int y) {
      bool dash = piece == 0 && std::abs(x - 32) < 1 && (y / 6) % 2 == 0;
      return dash ? col(Yellow, 12) : col(Grey, 5 + (noise(x, y, layer) < 30 ? 1 : 0));
    };
    Picture p = channel(SIDES[piece], 8, 10, asphalt, col(Grey, 11), piece == 4 ? 8 : 0);
    if (piece >= 5) disc(p, 63, 0, 4 + 3 * (piece - 5), col(Grey, 11));
    pictures.push_back(std::move(p));
  }
  add_map_sheet(folder, "road.imb", pictures, LAD_ROWS);
}

// Track connection codes by layer of tracks.imb.
constexpr std::array<std::pair<int, int>, 50> TRACK_CODES{{
    {1, 0},    {2, 9},    {4, 52},   {8, 57},   {9, 2},    {16, 39},  {17, 1},   {18, 41},  {19, 43},
    {21, 63},  {25, 4},   {32, 44},  {33, 3},   {34, 10},  {35, 11},  {36, 53},  {38, 12},  {42, 38},
    {49, 5},   {50, 45},  {51, 7},   {64, 21},  {66, 23},  {68, 22},  {69, 19},  {70, 25},  {72, 24},
    {76, 26},  {81, 37},  {84, 50},  {85, 6},   {98, 46},  {100, 55}, {102, 28}, {128, 29}, {132, 54},
    {136, 30}, {137, 32}, {138, 51}, {140, 58}, {144, 40}, {145, 42}, {152, 59}, {153, 8},  {162, 64},
    {168, 20}, {170, 13}, {196, 56}, {200, 31}, {204, 27},
}};
// End points of the eight directions, north first, clockwise.
constexpr std::array<Pt, 8> DIR_END{
    {{32, 0}, {64, 0}, {64, 32}, {64, 64}, {32, 64}, {0, 64}, {0, 32}, {0, 0}}};

Picture track_piece(int code, bool twin) {
  Picture p(TILE, TILE);
  std::vector<double> offsets = twin ? std::vector<double>{-10, 10} : std::vector<double>{0};
  for (int pass = 0; pass < 2; ++pass)
    for (int d = 0; d < 8; ++d) {
      if (!(code & (1 << d))) continue;
      Pt e = DIR_END[d];
      double dx = e.x - 32, dy = e.y - 32, len = std::hypot(dx, dy);
      double ux = dx / len, uy = dy / len, nx = -uy, ny = ux;
      for (double off : offsets) {
        double ox = nx * off, oy = ny * off;
        if (pass == 0) {
          for (double s = 0; s <= len; s += 5)
            line(p, 32 + ox + ux * s - nx * 7, 32 + oy + uy * s - ny * 7, 32 + ox + ux * s + nx * 7,
                 32 + oy + uy * s + ny * 7, 1.2, col(Wood, 6));
        } else {
          for (double r : {-4.0, 4.0})
            line(p, 32 + ox + nx * r, 32 + oy + ny * r, e.x + ox + nx * r, e.y + oy + ny * r, 0.8,
                 col(Metal, 12));
        }
      }
    }
  return p;
}

void add_tracks(GameFolder& folder) {
  for (bool twin : {false, true}) {
    std::vector<Picture> pictures;
    for (int layer = 0; layer < 65; ++layer) {
      int code = 0;
      for (auto [c, l] : TRACK_CODES)
        if (l == layer) code = c;
      pictures.push_back(track_piece(code, twin));
    }
    add_map_sheet(folder, twin ? "trackd.imb" : "tracks.imb", pictures, LAD_ROWS);
  }
}

// ---------------------------------------------------------------- sprites

constexpr const char* TREE_NAMES[] = {"treoak_", "trepine", "trepalm", "trecact",
                                      "scrub__", "tremesq", "trebrus", "trerfor"};

Picture tree(int species, int frame) {
  Picture p(32, 48);
  const double s = 0.85 + 0.08 * frame;
  auto trunk = [&](double h) { line(p, 16, 47, 16, 47 - h * s, 1.6, col(Wood, 6)); };
  switch (species) {
    case 0:  // oak
      trunk(18);
      disc(p, 16, 47 - 24 * s, 11 * s, col(Leaf, 7));
      disc(p, 13, 47 - 27 * s, 6 * s, col(Leaf, 10));
      break;
    case 1:  // pine
      trunk(10);
      poly(p, {{16, 47 - 44 * s}, {16 + 10 * s, 39}, {16 - 10 * s, 39}}, col(Leaf, 5));
      break;
    case 2:  // palm
      line(p, 16, 47, 18, 47 - 30 * s, 1.4, col(Wood, 8));
      for (int k = 0; k < 5; ++k)
        line(p, 18, 47 - 30 * s, 18 + 12 * std::cos(k * 1.3), 47 - 30 * s + 6 * std::sin(k * 1.3) + 4, 1.2,
             col(Grass, 7));
      break;
    case 3:  // cactus
      line(p, 16, 47, 16, 47 - 26 * s, 2.5, col(Grass, 6));
      line(p, 10, 47 - 12 * s, 10, 47 - 20 * s, 1.5, col(Grass, 6));
      line(p, 10, 47 - 12 * s, 16, 47 - 12 * s, 1.5, col(Grass, 6));
      break;
    case 4:  // scrub
      disc(p, 11, 42, 5 * s, col(Leaf, 8));
      disc(p, 20, 43, 4 * s, col(Straw, 7));
      break;
    case 5:  // mesquite
      trunk(12);
      poly(p, {{4, 47 - 16 * s}, {28, 47 - 16 * s}, {22, 47 - 24 * s}, {10, 47 - 24 * s}}, col(Grass, 6));
      break;
    case 6:  // brush
      for (int k = 0; k < 4; ++k) disc(p, 8 + 5 * k, 44 - (k % 2) * 2, 3.5 * s, col(Leaf, 9 - k));
      break;
    default:  // rain forest
      trunk(20);
      disc(p, 16, 47 - 28 * s, 14 * s, col(Leaf, 4));
      disc(p, 20, 47 - 32 * s, 7 * s, col(Leaf, 7));
      break;
  }
  return p;
}

void add_trees(GameFolder& folder) {
  for (int species = 0; species < 8; ++species)
    for (int view = 1; view <= 4; ++view) {
      std::vector<Picture> frames;
      for (int frame = 0; frame < 4; ++frame) frames.push_back(in_view(tree(species, frame), view));
      add_map_sheet(folder, fmt::format("{}{}.imb", TREE_NAMES[species], view), frames, LAD_ROWS, -16, -44);
    }
}

// The building sprite names by building type (types below 24 are stations).
constexpr const char* BUILDING_NAMES[] = {
    "lumbr", "housa", "housb", "housc", "housd", "house", "housf", "housg", "housh", "grain", "auto_",
    "textl", "sheep", "paper", "oilrf", "nuker", "fertl", "dproc", "dfarm", "meatp", "gravl", "cottn",
    "cmine", "chem_", "cemnt", "caner", "baker", "steel", "tiref", "toold", "alum_", "cattl", "coffe",
    "elect", "landf", "loggi", "oilwl", "prodc", "rubbr", "uran_", "sugar", "baux_", "port_", "imine",
    "geoc_", "th1ab", "th1ac", "th2ca", "th2cb", "th3ab", "th3ac", "th4ba", "th4bc", "com1a", "com1b",
    "com2b", "com2c", "com3a", "com3b", "com4a", "com4c", "ret1a", "ret1b", "ret2b", "ret2c", "ret3a",
    "ret3b", "ret4a", "ret4c", "distl", "barrk", "depot", "munit", "weapf", "airpt", "airpn", "airps"};

std::uint32_t name_hash(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return mix(h);
}

Picture building(std::string_view name, int view) {
  Picture p(64, 64);
  const std::uint32_t h = name_hash(name);
  const bool house = name.starts_with("hous") || name.starts_with("th") || name.starts_with("ret") ||
                     name.starts_with("com");
  const int walls[] = {Brick, Grey, Sand, Rock, Wood};
  const int wall = walls[h % 5];
  if (house) {
    const double hw = 14 + h % 6, height = 10 + (h >> 4) % 10;
    iso_box(p, 32, 60, hw, hw, height, wall, Red, 1);
  } else {
    const double hw = 22 + h % 6, height = 14 + (h >> 4) % 12;
    iso_box(p, 30, 60, hw, hw * 0.8, height, wall, (h >> 8) % 2 ? Steel : Grey, 1);
    // A chimney makes an industry tell from a house.
    iso_box(p, 44 - (view % 2) * 20, 48, 3, 3, height + 18, Brick, Grey, 0);
  }
  return in_view(std::move(p), view);
}

void add_buildings(GameFolder& folder) {
  for (const char* name : BUILDING_NAMES)
    for (int view = 1; view <= 4; ++view)
      add_map_sheet(folder, fmt::format("bn{}{}.imb", view, name), {building(name, view)}, LAD_ROWS, -32,
                    -56);
}

// Stations: 24 types (sizes by their first digit) in five styles.
void add_stations(GameFolder& folder) {
  static constexpr char STYLES[] = {'V', 'C', 'M', 'T', 'K'};
  static constexpr int ROOF[] = {Red, Steel, Brick, Leaf, Yellow};
  for (int size = 1; size <= 3; ++size)
    for (int n = 0; n < 8; ++n)
      for (int s = 0; s < 5; ++s)
        for (int view = 1; view <= 4; ++view) {
          Picture p(72, 56);
          iso_box(p, 36, 52, 30, 8, 3, Grey, Grey, 0);  // the platform
          iso_box(p, 30, 44, 8 + 4 * size, 6 + 2 * size, 8 + 3 * size + n % 3, Brick, ROOF[s], 1);
          add_map_sheet(folder, fmt::format("bl{}st{}{}{}.imb", view, STYLES[s], size, n), {in_view(p, view)},
                        LAD_ROWS, -36, -48);
        }
}

}  // namespace

const std::vector<std::string>& vehicle_sprite_names() {
  static const std::vector<std::string> names = {"stm01", "stm02", "dsl01", "elc01", "cpass", "cmail",
                                                 "cbox_", "chopr", "ctank", "cflat", "crefr", "cabse"};
  return names;
}

namespace {

// The renderer picks frame (heading + 6 x rotation + 1) & 7 of the view's
// sheet, so a frame faces the same way on screen in every view: frame f
// points along the picture's ground angle (f - 3) x 45 degrees, frame 3
// down the screen's east-west diagonal.
double frame_angle(int frame) {
  return (frame - 3) * PI / 4;
}

// A box along the vehicle's axis: from `back` to `front` (ground units
// along the axis), `half_width` to each side, from height z0 to z1, in a
// colour ramp at a base shade; its top is lightest.
struct VehiclePart {
  double back, front, half_width, z0, z1;
  int ramp, shade;
};

struct VehicleFrame {
  double a;
  Pt at(double along, double across, double z) const {
    const double x = along * std::cos(a) - across * std::sin(a),
                 y = along * std::sin(a) + across * std::cos(a);
    return Pt{24 + x - y, 30 + (x + y) / 2 - z};
  }
  // Nearer the viewer (down the picture) is larger.
  double depth(const VehiclePart& b) const { return (b.back + b.front) / 2 * (std::cos(a) + std::sin(a)); }
  void draw(Picture& p, const VehiclePart& b) const {
    const std::array<std::pair<double, double>, 4> c{
        {{b.back, -b.half_width}, {b.front, -b.half_width}, {b.front, b.half_width}, {b.back, b.half_width}}};
    // A side is seen when it faces down the picture; with these corners in
    // turn that is when its ground edge runs right to left.
    for (std::size_t k = 0; k < 4; ++k) {
      const auto [a0, c0] = c[k];
      const auto [a1, c1] = c[(k + 1) % 4];
      const Pt g0 = at(a0, c0, b.z0), g1 = at(a1, c1, b.z0);
      if (g1.x >= g0.x) continue;
      poly(p, {g0, g1, at(a1, c1, b.z1), at(a0, c0, b.z1)}, col(b.ramp, b.shade + (k % 2 == 0 ? 0 : 2)));
    }
    std::vector<Pt> top;
    for (auto [al, ac] : c) top.push_back(at(al, ac, b.z1));
    poly(p, top, col(b.ramp, b.shade + 4));
  }
};

// One vehicle in frame `dir` of eight. Engines (index below 4) have a dark
// boiler or a long hood, a cab, and a chimney or roof gear at the front;
// cars are plain boxes in their cargo's colour over a dark frame.
Picture vehicle(std::size_t index, int dir) {
  Picture p(48, 40);
  const VehicleFrame v{frame_angle(dir)};
  static constexpr int BODY[] = {Grey, Red, Steel, Leaf, Brick, Red, Wood, Soil, Grey, Wood, Snow, Red};
  const int body = BODY[index % 12];
  constexpr double L = 14, W = 5;
  std::vector<VehiclePart> parts{{-L, L, W, 0, 2, Grey, 2}};  // the frame over the wheels
  std::vector<VehiclePart> on_top;
  if (index >= 4) {
    parts.push_back({-L + 1, L - 1, W, 2, 9, body, 5});
  } else if (index < 2) {
    parts.push_back({-L + 8, L - 1, W - 1.5, 2, 9, Grey, 1});  // boiler
    parts.push_back({-L, -L + 8, W, 2, 13, body, 4});          // cab
    parts.push_back({L - 1, L + 1, W, 0, 3, Red, 6});          // buffer beam
    on_top.push_back({L - 5, L - 2, 1.2, 9, 18, Grey, 1});     // chimney
  } else {
    parts.push_back({-L + 1, L - 1, W, 2, 12, body, 4});              // hood
    parts.push_back({L - 7, L - 1, W, 12, 14, Grey, 3});              // cab roof at the front
    if (index == 3) on_top.push_back({-3, 3, 0.8, 12, 17, Grey, 2});  // pantograph
  }
  std::stable_sort(parts.begin() + 1, parts.end(),
                   [&](const VehiclePart& x, const VehiclePart& y) { return v.depth(x) < v.depth(y); });
  for (const VehiclePart& b : parts) v.draw(p, b);
  for (const VehiclePart& b : on_top) v.draw(p, b);
  return p;
}

void add_vehicles(GameFolder& folder) {
  const auto& names = vehicle_sprite_names();
  for (std::size_t i = 0; i < names.size(); ++i)
    for (int view = 1; view <= 4; ++view) {
      std::vector<Picture> dirs;
      for (int dir = 0; dir < 8; ++dir) dirs.push_back(vehicle(i, dir));
      add_map_sheet(folder, fmt::format("cr{}{}.imb", view, names[i]), dirs, LAD_ROWS, -24, -30);
    }
}

// Smoke: 4 images of 16 puffs each, growing and thinning; not paletted, so
// the pictures come out in the built-in greys.
void add_smoke(GameFolder& folder) {
  std::vector<std::vector<SpriteOut>> images;
  for (int img = 0; img < 4; ++img) {
    std::vector<SpriteOut>& frames = images.emplace_back();
    for (int f = 0; f < 16; ++f) {
      Picture p(24, 24);
      const double r = 3 + f * 0.55 + img;
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
          if (std::hypot(x - 11.5, y - 11.5) < std::min(r, 11.5) &&
              noise(x, y, std::uint32_t(f + 16 * img)) > f * 12)
            p.set(x, y, static_cast<std::uint8_t>(200 - img * 20 + (noise(x, y, 3) & 31)));
      frames.push_back(lad_sprite(p, f % 2 ? LAD_ROWS : LAD_RAW, false, -12, -12));
    }
  }
  add_sheet(folder, "SMOKE.imb", std::move(images), 0);
}

// ---------------------------------------------------------------- menus

// A bevelled frame or button face.
Picture panel(int w, int h, int face, bool pressed, int border, int shade = 9) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int e = std::min({x, y, w - 1 - x, h - 1 - y});
      if (e < 2 &&
          ((x < 3 && y < 3) || (x > w - 4 && y < 3) || (x < 3 && y > h - 4) || (x > w - 4 && y > h - 4)))
        continue;  // rounded corners stay transparent
      const bool light = (x < border || y < border) != pressed;
      if (e < border)
        p.set(x, y, col(Wood, light ? 11 : 4));
      else
        p.set(x, y, col(face, shade + (noise(x, y, 4) < 24 ? 1 : 0)));
    }
  return p;
}

// A 5 x 7 capital font for the labels the synthetic artwork carries on its
// buttons (the toolbar and camera pictures are shown without the engine's
// own label, so a blank plaque would leave the player guessing).
struct PixelGlyph {
  char c;
  std::array<std::uint8_t, 7> rows;  // bit 4 is the leftmost column
};
constexpr std::array<PixelGlyph, 20> PIXEL_FONT{{
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}},
    {'C', {14, 17, 16, 16, 16, 17, 14}}, {'D', {30, 17, 17, 17, 17, 17, 30}},
    {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'I', {14, 4, 4, 4, 4, 4, 14}},      {'K', {17, 18, 20, 24, 20, 18, 17}},
    {'L', {16, 16, 16, 16, 16, 16, 31}}, {'M', {17, 27, 21, 21, 17, 17, 17}},
    {'N', {17, 25, 21, 19, 17, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},
    {'U', {17, 17, 17, 17, 17, 17, 14}}, {'Z', {31, 1, 2, 4, 8, 16, 31}},
    {'+', {0, 4, 4, 31, 4, 4, 0}},       {'-', {0, 0, 0, 31, 0, 0, 0}},
}};

// Writes `text` centred on the picture, each font pixel sx by sy pixels.
void pixel_label(Picture& p, std::string_view text, int sx, int sy, std::uint8_t colour) {
  const int advance = 6 * sx;
  const int x0 = (p.width - static_cast<int>(text.size()) * advance + sx) / 2;
  const int y0 = (p.height - 7 * sy) / 2;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto* g = std::ranges::find(PIXEL_FONT, text[i], &PixelGlyph::c);
    if (g == PIXEL_FONT.end()) continue;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c)
        if ((g->rows[r] >> (4 - c)) & 1)
          for (int dy = 0; dy < sy; ++dy)
            for (int dx = 0; dx < sx; ++dx)
              p.set(x0 + static_cast<int>(i) * advance + c * sx + dx, y0 + r * sy + dy, colour);
  }
}

// The labels of the main window's button pictures, by picture number (the
// pressed picture follows each).
constexpr std::array<std::pair<int, std::string_view>, 12> BUTTON_LABELS{{
    {0, "R+"},
    {2, "R-"},
    {4, "-"},
    {6, "+"},
    {20, "TRACK"},
    {22, "BULLDOZE"},
    {24, "STATION"},
    {32, "TRAINS"},
    {34, "STOCK"},
    {36, "PANEL"},
    {38, "FILE"},
    {42, "MAPS"},
}};

Picture main_button(int n) {
  const bool straw = n % 4 < 2;
  Picture p = panel(160, 36, straw ? Straw : Steel, n % 2 == 1, 3, straw ? 11 : 9);
  const auto* label = std::ranges::find(BUTTON_LABELS, n - n % 2, &std::pair<int, std::string_view>::first);
  // Dark letters on the straw plaques, white ones on the steel blue.
  if (label != BUTTON_LABELS.end()) pixel_label(p, label->second, 3, 2, straw ? col(Wood, 0) : col(Snow, 15));
  return p;
}

FontPicture glyph_page(int w, int h, std::uint32_t seed, int ramp, bool marked_title) {
  FontPicture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int e = std::min({x, y, w - 1 - x, h - 1 - y});
      if (e < 3)
        p.set(x, y, FontPixel::Index, col(Wood, 5));
      else if ((y % 12) == 8 && x > 12 && x < w - 12 && noise(x / 6, y, seed) > 40)
        p.set(x, y, FontPixel::Index, col(Grey, 3));  // lines of "text"
      else
        p.set(x, y, FontPixel::Index, col(ramp, 13));
    }
  // A title bar with a drop shadow. Only index pixels are drawn, so a bar in
  // a marked run over shading is a see-through slot: fine on a medal that
  // sits on its own box, not on a page over the map.
  for (int x = 8; x < w - 8; ++x) {
    for (int y = 6; y < 14; ++y) {
      if (marked_title)
        p.set(x, y, FontPixel::Marked, col(Red, 8));
      else
        p.set(x, y, FontPixel::Index, col(ramp, 8));
    }
    if (marked_title)
      p.set(x, 14, FontPixel::Shade, 2);
    else
      p.set(x, 14, FontPixel::Index, col(ramp, 5));
  }
  return p;
}

// The newspaper: plain paper under a double rule below the headline, so the
// page's own date, headline and story read on a clean ground.
FontPicture newspaper_page(int w, int h) {
  FontPicture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int e = std::min({x, y, w - 1 - x, h - 1 - y});
      const bool rule = x > 12 && x < w - 12 && (y == 33 || y == 35);
      p.set(x, y, FontPixel::Index, e < 3 ? col(Wood, 5) : rule ? col(Wood, 3) : col(Snow, 13));
    }
  return p;
}

// A year-end report page: the heading and title on light paper at the top,
// the rows (drawn in the light list colour) on a dark body below.
FontPicture report_page(int w, int h, int ramp) {
  FontPicture p(w, h);
  constexpr int BODY = 32;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int e = std::min({x, y, w - 1 - x, h - 1 - y});
      std::uint8_t c = y < BODY ? col(ramp, 13) : col(Wood, 3 + (noise(x / 3, y / 3, 7) < 30 ? 1 : 0));
      if (e < 3)
        c = col(Wood, 5);
      else if (y == BODY || y == BODY + 1)
        c = col(Yellow, 10);
      p.set(x, y, FontPixel::Index, c);
    }
  return p;
}

FontPicture emblem(int k) {
  FontPicture p(48, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      const double d = std::hypot(x - 23.5, y - 23.5);
      const double ang = std::atan2(y - 23.5, x - 23.5);
      const double star = 14 + 6 * std::cos(ang * (5 + k % 3));
      if (d < star)
        p.set(x, y, FontPixel::Index, col(k % 2 ? Yellow : Straw, 9 + int(d / 6)));
      else if (d < star + 2)
        p.set(x, y, FontPixel::Shade, std::uint8_t(k % 4));
    }
  return p;
}

// The editor's side panel pictures, 458 x 166 (one per tool group) over a
// shared strip of 458 x 50: dark wood that the light labels read on, light
// plaques where the panel writes dark digits and arrows, and recessed cells
// where it lays its swatches and lists.
constexpr int TOOL_PANEL_W = 458;
constexpr int TOOL_PANEL_H = 166;
constexpr int TOOL_STRIP_H = 50;

struct PanelBox {
  int x, y, w, h;
};

void fill_box(FontPicture& p, PanelBox b, const std::function<std::uint8_t(int, int, int)>& colour) {
  for (int y = b.y; y < b.y + b.h; ++y)
    for (int x = b.x; x < b.x + b.w; ++x) {
      const int e = std::min({x - b.x, y - b.y, b.x + b.w - 1 - x, b.y + b.h - 1 - y});
      p.set(x, y, FontPixel::Index, colour(x, y, e));
    }
}

void plaque(FontPicture& p, PanelBox b) {
  fill_box(p, b, [&](int, int y, int e) {
    if (e == 0) return col(Wood, 5);
    return y - b.y < 3 ? col(Straw, 14) : col(Straw, 12);
  });
}

void recess(FontPicture& p, PanelBox b) {
  fill_box(p, b, [&](int, int y, int e) {
    if (e == 0) return y == b.y ? col(Wood, 0) : col(Straw, 7);
    return col(Wood, 1);
  });
}

void brush_plaques(FontPicture& p) {
  for (int k = 0; k < 5; ++k) plaque(p, {426, 4 + 32 * k, 27, 31});
}

FontPicture tool_panel(std::string_view sheet) {
  FontPicture p(TOOL_PANEL_W, TOOL_PANEL_H);
  fill_box(p, {0, 0, TOOL_PANEL_W, TOOL_PANEL_H}, [](int x, int y, int e) {
    if (e < 2) return col(Yellow, 7);
    return col(Wood, 3 + (noise(x / 5, y / 2, 41) < 40 ? 1 : 0));
  });
  if (sheet == "bpraisea") {
    // The three ways of shaping ground, each over the dark band its label takes.
    constexpr std::array<PanelBox, 3> MODES{{{5, 3, 135, 160}, {144, 3, 135, 160}, {282, 3, 134, 160}}};
    for (std::size_t m = 0; m < MODES.size(); ++m) {
      const PanelBox b = MODES[m];
      recess(p, b);
      for (int x = b.x + 8; x < b.x + b.w - 8; ++x) {
        const double u = double(x - b.x - 8) / (b.w - 16) - 0.5;
        const double hill = m == 0 ? 70 * std::exp(-u * u * 18) : m == 1 ? 40 * std::exp(-u * u * 5) : 6;
        for (int y = 108 - int(hill); y < 108; ++y)
          p.set(x, y, FontPixel::Index, col(m == 2 ? Water : Grass, 8));
      }
    }
    brush_plaques(p);
  } else if (sheet == "bppaintt") {
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 6; ++c) recess(p, {5 + 63 * c, r == 0 ? 3 : 84, 59, 78});
    plaque(p, {390, 4, 27, 78});
    plaque(p, {390, 83, 27, 80});
    brush_plaques(p);
  } else if (sheet == "bpfillte") {
    for (int l = 0; l < 16; ++l) recess(p, {5 + 63 * (l % 6), 3 + 54 * (l / 6), 59, 52});
    plaque(p, {390, 4, 27, 78});
    plaque(p, {390, 83, 27, 80});
    plaque(p, {426, 3, 27, 52});
    plaque(p, {426, 56, 27, 52});
    plaque(p, {426, 108, 27, 53});
  } else if (sheet == "bpaddtre" || sheet == "bpremtre") {
    for (int l = 0; l < 8; ++l) recess(p, {5 + 95 * (l % 4), 3 + 82 * (l / 4), 91, 78});
    plaque(p, {390, 4, 27, 78});
    plaque(p, {390, 83, 27, 80});
    brush_plaques(p);
  } else if (sheet == "bpterrit") {
    recess(p, {5, 1, 416, 159});
    brush_plaques(p);
  } else if (sheet == "bpaddbui") {
    recess(p, {236, 2, 217, 162});
    recess(p, {6, 106, 226, 56});
  } else if (sheet == "bpbulldz") {
    recess(p, {4, 3, 418, 160});
    brush_plaques(p);
  } else {
    recess(p, {6, 50, 388, 60});
  }
  return p;
}

// The strip under every group's picture, in the grey ramp: a dark well for
// the help text and a light plaque for Undo.
FontPicture tool_strip() {
  const auto grey = [](int g) { return static_cast<std::uint8_t>(8 * g); };
  FontPicture p(TOOL_PANEL_W, TOOL_STRIP_H);
  fill_box(p, {0, 0, TOOL_PANEL_W, TOOL_STRIP_H}, [&](int, int, int e) { return grey(e < 2 ? 14 : 5); });
  fill_box(p, {112, 6, 218, 42}, [&](int, int, int e) { return grey(e == 0 ? 9 : 3); });
  fill_box(p, {352, 7, 88, 33}, [&](int, int y, int e) { return grey(e == 0 ? 10 : y < 10 ? 29 : 25); });
  return p;
}

// The dialog panel comes in three pieces stacked top to bottom (a top with
// the rolled edge, a middle repeated per size class, a bottom with the
// button row and the lower roll), all 513 wide: a dark leather body that the
// light dialog text reads on, framed by gold bands.
constexpr int PANEL_W = 513;

void panel_row(FontPicture& p, int y, int py) {
  for (int x = 0; x < PANEL_W; ++x) {
    const int edge = std::min(x, PANEL_W - 1 - x);
    if (edge < 18)
      p.set(x, y, FontPixel::Index, col(Wood, 3 + edge / 3));  // the scroll's sides
    else if (edge < 24)
      p.set(x, y, FontPixel::Index, col(Yellow, edge == 20 || edge == 21 ? 12 : 8));
    else
      p.set(x, y, FontPixel::Index, col(Soil, 3 + (noise(x / 3, py / 3, 77) < 20 ? 1 : 0)));
  }
}

void panel_roll(FontPicture& p, int y0, int h) {
  for (int y = y0; y < y0 + h; ++y) {
    const double t = double(y - y0) / (h - 1);  // a cylinder lit from above
    const int shade = int(14 - 10 * std::abs(t - 0.35) * 1.5);
    for (int x = 0; x < PANEL_W; ++x) p.set(x, y, FontPixel::Index, col(Straw, shade));
  }
}

FontPicture panel_piece(int piece) {
  static constexpr int HEIGHT[3] = {137, 46, 256};
  const int h = HEIGHT[piece];
  const int base = piece == 0 ? 0 : piece == 1 ? 137 : 183;
  FontPicture p(PANEL_W, h);
  for (int y = 0; y < h; ++y) panel_row(p, y, base + y);
  if (piece == 0) {
    panel_roll(p, 0, 34);
    for (int x = 24; x < PANEL_W - 24; ++x) p.set(x, 38, FontPixel::Index, col(Yellow, 11));
  }
  if (piece == 2) panel_roll(p, h - 34, 34);
  return p;
}

// Button pictures in pairs (plain, lit): left, right and centre slot.
FontPicture panel_button(int w, int h, bool lit) {
  FontPicture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int e = std::min({x, y, w - 1 - x, h - 1 - y});
      if (e < 3)
        p.set(x, y, FontPixel::Index, col(Wood, 4));
      else
        p.set(x, y, FontPixel::Index, col(Straw, (lit ? 12 : 10) - (y * 3) / h));
    }
  return p;
}

std::vector<FontPicture> dialog_pieces() {
  std::vector<FontPicture> out;
  for (int k = 0; k < 3; ++k) out.push_back(panel_piece(k));
  for (const auto& [w, h] : {std::pair{138, 60}, std::pair{138, 60}, std::pair{110, 54}}) {
    out.push_back(panel_button(w, h, false));
    out.push_back(panel_button(w, h, true));
  }
  return out;
}

// A 3 by 5 pixel font for digits and capitals, drawn at twice the size.
constexpr const char* GLYPHS =
    "0111101101101111"
    "1010110010010111"
    "2111001111100111"
    "3111001111001111"
    "4101101111001001"
    "5111100111001111"
    "6111100111101111"
    "7111001001001001"
    "8111101111101111"
    "9111101111001111"
    "A010101111101101"
    "B110101110101110"
    "C011100100100011"
    "D110101101101110"
    "E111100110100111"
    "F111100110100100"
    "G011100101101011"
    "H101101111101101"
    "I111010010010111"
    "J001001001101010"
    "K101101110101101"
    "L100100100100111"
    "M101111111101101"
    "N110101101101101"
    "O010101101101010"
    "P110101110100100"
    "Q010101101110011"
    "R110101110101101"
    "S011100010001110"
    "T111010010010010"
    "U101101101101111"
    "V101101101101010"
    "W101101111111101"
    "X101101010101101"
    "Y101101010010010"
    "Z111001010100111"
    ".000000000000010"
    ",000000000010100"
    ":000010000010000"
    "-000000111000000"
    "!010010010000010"
    "?111001011000010"
    "'010010000000000"
    "(001010010010001"
    ")100010010010100";

FontPicture glyph(char c) {
  FontPicture p(8, 12);
  const char up = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (const char* g = GLYPHS; *g; g += 16) {
    if (*g != up) continue;
    // Calls put(x, y) for every pixel of the glyph's body.
    auto body = [&](auto put) {
      for (int r = 0; r < 5; ++r)
        for (int k = 0; k < 3; ++k)
          if (g[1 + r * 3 + k] == '1')
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) put(1 + 2 * k + dx, 1 + 2 * r + dy);
    };
    // The shadow first, so that it never covers the body.
    body([&](int x, int y) { p.set(x + 1, y + 1, FontPixel::Shade, 1); });
    body([&](int x, int y) { p.set(x, y, FontPixel::Index, col(Grey, 15)); });
  }
  return p;
}

void add_glyph_sheet(GameFolder& folder, const std::string& name, const std::vector<FontPicture>& pics,
                     bool paletted) {
  std::vector<SpriteOut> sprites;
  for (const FontPicture& p : pics) sprites.push_back(font_sprite(p, paletted));
  add_sheet(folder, name, std::move(sprites), MENU_PALETTE);
}

Picture landscape(int w, int h, std::uint32_t seed) {
  return painted(w, h, [&](int x, int y) {
    const int hill = h * 3 / 5 + int(18 * std::sin(x * 0.013 + seed) + 10 * std::sin(x * 0.041 + 2 * seed));
    if (std::abs(y - h * 4 / 5) < 2) return col(Metal, 12);
    return y < hill ? col(Water, 9 + 6 * (h - y) / h) : col(Grass, 6 + (noise(x, y, seed) & 3));
  });
}

// ---------------------------------------------------------------- station view
// The station view's backgrounds put the ground's horizon near row 340 and
// the main line at row 455; every improvement stands on that ground: roads
// and the works furthest back, the station and its smaller buildings on the
// platform row, the tracks in front of them.
constexpr int VIEW_BACK = 412;      // base of the back row
constexpr int VIEW_PLATFORM = 446;  // base of the station row
constexpr int VIEW_TRACK = 457;     // centre of the main line

struct StationPart {
  Picture picture;
  int x = 0, y = 0;  // top-left corner on the view
};

// A building seen from the front: a wall with windows under a pitched or
// flat roof, standing with its base at `base`.
StationPart front_building(int x, int base, int w, int wall_h, int roof_h, int wall, int roof, int windows) {
  Picture p(w, wall_h + roof_h);
  for (int y = 0; y < roof_h; ++y) {
    const int inset = roof_h > 8 ? (roof_h - y) * w / (3 * roof_h) : 0;
    for (int i = inset; i < w - inset; ++i) p.set(i, y, col(roof, y < 2 ? 11 : 8));
  }
  for (int y = roof_h; y < roof_h + wall_h; ++y)
    for (int i = 2; i < w - 2; ++i) {
      const int wy = y - roof_h;
      const bool win = windows > 0 && wy > 6 && wy < wall_h - 8 && (i / 6) % 2 == 1 && (wy / 7) % 2 == 0;
      const bool door = i > w / 2 - 5 && i < w / 2 + 5 && wy > wall_h - 18;
      p.set(i, y, door ? col(Wood, 4) : win ? col(Yellow, 11) : col(wall, y == roof_h ? 6 : 10 - (i < 4)));
    }
  return {std::move(p), x, base - wall_h - roof_h};
}

StationPart rails(int y, int w) {
  Picture p(w, 16);
  for (int i = 0; i < w; ++i)
    for (int j = 0; j < 16; ++j) {
      const bool rail = j == 4 || j == 5 || j == 11 || j == 12;
      const bool sleeper = i % 12 < 5 && j > 1 && j < 15;
      const bool ballast = j > 0 && j < 15;
      if (rail)
        p.set(i, j, col(Metal, 13));
      else if (sleeper)
        p.set(i, j, col(Wood, 6));
      else if (ballast)
        p.set(i, j, col(Grey, 7 + (noise(i, j, 9) & 1)));
    }
  return {std::move(p), 0, y - 8};
}

// Catenary: a post every 96 pixels along a track and the wire above it.
StationPart catenary(int track_y, int x0, int w) {
  constexpr int H = 50;
  Picture p(w, H);
  for (int i = 0; i < w; ++i) {
    p.set(i, 4, col(Grey, 4));
    if (i % 96 < 3)
      for (int j = 2; j < H; ++j) p.set(i, j, col(Steel, 6));
    if (i % 96 < 14) p.set(i, 3, col(Steel, 6));
  }
  return {std::move(p), x0, track_y - H + 4};
}

StationPart station_part(int bit, char letter) {
  const int roof = letter == 'V'   ? Red
                   : letter == 'C' ? Steel
                   : letter == 'M' ? Brick
                   : letter == 'T' ? Wood
                   : letter == 'B' ? Grey
                                   : Leaf;
  switch (bit) {
    case 0:
      return front_building(410, VIEW_PLATFORM, 120, 44, 22, Sand, roof, 1);
    case 1:
      return front_building(400, VIEW_PLATFORM, 170, 58, 26, Brick, roof, 1);
    case 2:
      return front_building(390, VIEW_PLATFORM, 220, 72, 30, Rock, roof, 1);
    case 3:
      return front_building(376, VIEW_PLATFORM, 14, 26, 4, Red, Red, 0);
    case 4:
      return front_building(368, VIEW_PLATFORM, 24, 24, 6, Wood, Grey, 1);
    case 5:
      return front_building(130, VIEW_PLATFORM, 80, 34, 14, Straw, roof, 1);
    case 6:
      return front_building(120, VIEW_PLATFORM, 104, 44, 18, Straw, roof, 1);
    case 7:
      return front_building(736, VIEW_PLATFORM, 84, 38, 16, Wood, Brick, 1);
    case 8:
      return front_building(244, VIEW_PLATFORM, 80, 40, 16, Grey, Steel, 1);
    case 9:
      return front_building(20, VIEW_PLATFORM, 92, 42, 18, Rock, Steel, 1);
    case 10:
      return front_building(836, VIEW_PLATFORM, 30, 80, 10, Wood, Grey, 0);
    case 11: {
      StationPart t = front_building(334, VIEW_PLATFORM, 30, 70, 0, Steel, Steel, 0);
      for (int j = 0; j < 30; ++j)  // the tank on its legs
        for (int i = 0; i < 30; ++i) t.picture.set(i, j, col(Wood, 7 + (i < 4)));
      return t;
    }
    case 12: {
      Picture p(90, 18);
      for (int j = 0; j < 18; ++j)
        for (int i = 0; i < 90; ++i) {
          const double u = (i - 44.5) / 45, v = (j - 8.5) / 9;
          if (u * u + v * v <= 1) p.set(i, j, std::abs(j - 8) < 2 ? col(Metal, 12) : col(Grey, 6));
        }
      return {std::move(p), 210, VIEW_BACK + 2};
    }
    case 13:
      return rails(VIEW_TRACK + 34, 1024);
    case 14:
      return rails(VIEW_TRACK, 1024);
    case 15:
      return front_building(540, VIEW_BACK, 120, 70, 16, Brick, Red, 1);
    case 16:
      return front_building(556, VIEW_BACK, 84, 48, 14, Sand, Red, 1);
    case 17: {
      StationPart t = front_building(930, VIEW_BACK, 80, 36, 8, Metal, Metal, 0);
      return t;
    }
    case 18:
      return front_building(836, VIEW_BACK, 88, 40, 10, Snow, Steel, 0);
    case 19:
      return front_building(768, VIEW_BACK, 56, 120, 14, Wood, Grey, 0);
    case 20:
      return front_building(650, VIEW_BACK, 110, 46, 18, Brick, Grey, 0);
    case 21:
      return front_building(190, VIEW_BACK, 130, 40, 24, Brick, Grey, 1);
    case 22:
      return front_building(30, VIEW_BACK, 150, 50, 20, Wood, Steel, 0);
    case 23:
      return catenary(VIEW_TRACK, 0, 1024);
    case 24:
      return catenary(VIEW_TRACK + 34, 0, 1024);
    case 25:
      return catenary(VIEW_BACK, 20, 320);
    case 26: {
      Picture p(1024, 14);
      for (int j = 0; j < 14; ++j)
        for (int i = 0; i < 1024; ++i) p.set(i, j, j == 6 && i % 24 < 12 ? col(Yellow, 12) : col(Grey, 6));
      return {std::move(p), 0, VIEW_BACK - 26};
    }
    case 27: {
      Picture p(36, 569 - VIEW_BACK + 12);
      for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < 36; ++i) p.set(i, j, i == 17 && j % 24 < 12 ? col(Yellow, 12) : col(Grey, 6));
      return {std::move(p), 870, VIEW_BACK - 12};
    }
    default: {
      Picture p(100, 90);
      for (int k = 0; k < 4; ++k) {
        const double cx = 18 + 22 * k, top = 12 + 9 * (k % 2);
        line(p, cx, 88, cx, 60, 2.5, col(Wood, 6));
        disc(p, cx, top + 24, 20 - 2 * (k % 2), col(Leaf, 9 + k % 3));
      }
      return {std::move(p), 630, VIEW_PLATFORM - 90};
    }
  }
}

void add_menus(GameFolder& folder) {
  auto add = [&](std::string name, std::vector<SpriteOut> sprites) {
    add_sheet(folder, std::move(name), std::move(sprites), MENU_PALETTE);
  };
  add("setup.imb", {lad_sprite(landscape(640, 480, 1), LAD_RAW, true)});
  add("setupb.imb", {lad_sprite(panel(100, 40, Straw, false, 3), LAD_ROWS, true),
                     lad_sprite(panel(90, 50, Straw, true, 3), LAD_ROWS, true)});
  add("setupp.imb", {lad_sprite(panel(96, 96, Sand, false, 5), LAD_ROWS, true),
                     lad_sprite(panel(96, 96, Snow, false, 5), LAD_ROWS, true),
                     // The interface's panel: dark wood, under texts drawn light.
                     lad_sprite(panel(96, 96, Wood, false, 8, 2), LAD_ROWS, true)});
  std::vector<SpriteOut> buttons;
  for (int n = 0; n < 44; ++n) buttons.push_back(lad_sprite(main_button(n), LAD_ROWS, true));
  add("mainbut.imb", buttons);
  for (int n = 1; n <= 13; ++n)
    add(fmt::format("sdmbkg{}.imb", n), {lad_sprite(landscape(1024, 569, std::uint32_t(n)), LAD_RAW, true)});

  // Station view improvements, placed over the background at their offsets.
  static constexpr const char* PARTS[] = {
      "STAT1", "STAT2", "STAT3", "PHONE", "GRAPH", "RESTS", "RESTB", "SALOO", "POSTO", "CUSTM",
      "SANDT", "WATER", "TURNT", "TRAK2", "TRAK1", "HOTLB", "HOTLS", "LIQID", "REFRG", "GRAIN",
      "WAREH", "ROUND", "ENGIN", "ELEC1", "ELEC2", "ELEC3", "ROAD_", "ROADB", "trees"};
  for (int bit = 0; bit < 29; ++bit) {
    std::string letters = bit <= 2 ? "VCMTBK" : (bit == 5 || bit == 6) ? "VM" : "V";
    for (char letter : letters) {
      const StationPart part = station_part(bit, letter);
      add(fmt::format("SD{}{}.imb", letter, PARTS[bit]),
          {lad_sprite(part.picture, LAD_ROWS, true, part.x, part.y)});
    }
  }

  add_glyph_sheet(folder, "eagled.imb", dialog_pieces(), true);
  add_glyph_sheet(folder, "paper.imb", {newspaper_page(320, 240)}, true);
  std::vector<FontPicture> pages;
  // One banner colour on every tab: the tabs switch the page's content, not its paper.
  for (int k = 0; k < 5; ++k) pages.push_back(report_page(320, 240, Sand));
  add_glyph_sheet(folder, "yearend.imb", pages, true);
  add_glyph_sheet(folder, "winlose.imb",
                  {glyph_page(200, 150, 20, Grass, false), glyph_page(200, 150, 21, Red, true),
                   glyph_page(200, 150, 22, Snow, true)},
                  true);
  std::vector<FontPicture> tools;
  for (int k = 0; k < 8; ++k) tools.push_back(k == MISC_PICTURE ? tool_strip() : emblem(k));
  add_glyph_sheet(folder, "bpmisc.imb", tools, false);  // in the grey ramp
  // The editor's tool panels: each sheet holds its panel at the image its
  // .win file names, after small emblems that nothing should pick.
  for (std::size_t k = 0; k < std::size(TOOL_BUTTONS); ++k) {
    std::vector<FontPicture> button;
    for (std::uint16_t n = 0; n < TOOL_BUTTONS[k].picture; ++n)
      button.push_back(emblem(static_cast<int>(k + n) % 9));
    button.push_back(tool_panel(TOOL_BUTTONS[k].name));
    add_glyph_sheet(folder, fmt::format("{}.imb", TOOL_BUTTONS[k].name), button, true);
  }
  std::vector<FontPicture> font;
  for (int c = 32; c < 127; ++c) font.push_back(glyph(static_cast<char>(c)));
  add_glyph_sheet(folder, "fontsm.imb", font, true);
}

void add_palettes(GameFolder& folder) {
  std::vector<formats::ColourSet> sets;
  for (int s = 0; s < MAP_COLOUR_SETS; ++s) {
    // Set 22 draws the terrain and trees, set 0 the buildings and trains;
    // the others differ a little in light and warmth.
    const bool standard = s == 0 || s == 22;
    sets.push_back(colour_set(standard ? 1.0 : 0.8 + 0.02 * s, standard ? 0.0 : 0.01 * (s % 7) - 0.03));
  }
  folder.add_entry("VESK.QBA", formats::palette_file_name(MAP_PALETTE), write_palette(sets));
  folder.add_entry("VESK.QBA", formats::palette_file_name(MENU_PALETTE),
                   write_palette({colour_set(1.0, 0.02)}));
}

}  // namespace

bool is_glyph_sheet(std::string_view name) {
  for (std::string_view g :
       {"eagled.imb", "paper.imb", "yearend.imb", "winlose.imb", "bpmisc.imb", "fontsm.imb"})
    if (name == g) return true;
  for (const ToolButton& b : TOOL_BUTTONS)
    if (name == fmt::format("{}.imb", b.name)) return true;
  return false;
}

std::expected<void, std::string> add_art(GameFolder& folder) {
  add_palettes(folder);
  add_ground(folder);
  add_ocean(folder);
  add_beach(folder);
  add_rivers(folder);
  add_roads(folder);
  add_tracks(folder);
  add_trees(folder);
  add_buildings(folder);
  add_stations(folder);
  add_vehicles(folder);
  add_smoke(folder);
  add_menus(folder);
  return {};
}

}  // namespace kelvo::mkgame
