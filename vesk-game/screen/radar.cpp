/*
 * Shrinks the map to a small picture and marks on it the part the main view shows. radar_picture
 * gives each pixel a block of tiles through block_span, counts their classes and heights in
 * count_block and turns the counts into a colour in block_colour. draw_radar then works on a copy
 * of the finished pixels, so the outline can follow the camera without the tiles being scanned
 * again.
 */
#include "vesk-game/screen/radar.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-render/ground_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::game {
namespace {

struct Rgb {
  float r, g, b;
};

// Indexed by terrain class, so the order must follow the class numbers.
constexpr std::array<Rgb, 18> CLASS_COLOURS{{
    {216, 200, 136},
    {208, 168, 96},
    {140, 124, 100},
    {140, 100, 60},
    {168, 160, 84},
    {88, 140, 64},
    {44, 108, 52},
    {64, 104, 88},
    {240, 240, 244},
    {204, 180, 68},
    {184, 200, 156},
    {112, 168, 72},
    {124, 120, 116},
    {88, 76, 68},
    {116, 84, 60},
    {144, 140, 136},
    {180, 164, 132},
    {156, 144, 120},
}};
// Mixed into blocks that are partly water. block_colour starts its depth ramp from the same three
// numbers and ends it at DEEP, so a change here belongs there too.
constexpr Rgb SHALLOW{44, 86, 124};
constexpr std::uint32_t DEEP = 0xFF5A3A1C;     // (28, 58, 90)
constexpr std::uint32_t OUTLINE = 0xFF90F0FF;  // (255, 240, 144)
// Counters: classes 0 to 17, then every land class above 18 together.
constexpr std::size_t OTHER_LAND = CLASS_COLOURS.size();

std::uint32_t channel(float c) {
  float r = std::floor(c + 0.5F);
  return static_cast<std::uint32_t>(std::clamp(r, 0.0F, 255.0F));
}

std::uint32_t pack(Rgb c) {
  // SHALLOW, for example, packs to 0xFF7C562C.
  return 0xFF000000u | channel(c.b) << 16 | channel(c.g) << 8 | channel(c.r);
}

// Rounded and clamped like the stored colour, kept as floats for the next step.
Rgb settle(Rgb c) {
  return {static_cast<float>(channel(c.r)), static_cast<float>(channel(c.g)),
          static_cast<float>(channel(c.b))};
}

// A saturated, non-negative size from a float.
std::uint64_t to_count(float v) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(trunc_sat(v), 0));
}

// Tiles [first, end) along one axis under pixel p.
std::pair<std::uint64_t, std::uint64_t> block_span(std::uint32_t p, float scale, std::uint64_t size) {
  // Spans of neighbouring pixels may share a tile: at scale 2.5 pixel 0 covers tiles 0 to 2 and
  // pixel 1 covers 2 to 4.
  std::uint64_t first = to_count(std::floor(static_cast<float>(p) * scale));
  std::uint64_t end = std::max(to_count(std::ceil(static_cast<float>(p + 1) * scale)), first + 1);
  // A span starting beyond the map ends before it begins; the block then counts no tiles and is
  // painted DEEP.
  return {first, std::min(end, size)};
}

// The land counters and water together add up to tiles.
struct BlockCount {
  std::array<std::uint64_t, OTHER_LAND + 1> land{};
  std::uint64_t water = 0;
  std::uint64_t tiles = 0;
  std::int64_t elevation_sum = 0;
};

Rgb land_colour(const BlockCount& count, float mean) {
  std::size_t lead = 0;
  // The strict comparison gives a tie to the lower class.
  for (std::size_t k = 1; k < count.land.size(); ++k)
    if (count.land[k] > count.land[lead]) lead = k;
  // The shared last counter has no colour of its own and borrows that of class 17.
  Rgb base = CLASS_COLOURS[std::min(lead, OTHER_LAND - 1)];
  // Height 40 leaves the colour as it is, 0 and below darken it by a tenth, and 140 and above
  // lighten it by a quarter of the way to white. At 100, q is 0.15 and a green of 140 becomes 140
  // + 115 * 0.15 = 157.25, stored as 157.
  float q = std::clamp((std::max(mean, 0.0F) - 40.0F) / 400.0F, -0.12F, 0.25F);
  auto shade = [q](float c) { return q >= 0 ? c + (255.0F - c) * q : c + c * q; };
  return settle({shade(base.r), shade(base.g), shade(base.b)});
}

std::uint32_t block_colour(const BlockCount& count) {
  if (count.tiles == 0) return DEEP;
  float tiles = static_cast<float>(count.tiles);
  float water = static_cast<float>(count.water) / tiles;
  float mean = static_cast<float>(count.elevation_sum) / tiles;
  // Exactly half water still counts as land.
  if (water > 0.5F) {
    // The sea darkens down to a mean of -40: at -20, j is 0.5 and the colour is (36, 72, 107).
    float j = std::clamp(mean / -40.0F, 0.0F, 1.0F);
    return pack({44 - 16 * j, 86 - 28 * j, 124 - 34 * j});
  }
  Rgb c = land_colour(count, mean);
  if (water > 0) {
    // Moves the land colour towards SHALLOW by the share of water: a red of 88 with a quarter
    // water becomes 77.
    auto mix = [water](float land, float sea) { return land + (sea - land) * water; };
    c = {mix(c.r, SHALLOW.r), mix(c.g, SHALLOW.g), mix(c.b, SHALLOW.b)};
  }
  return pack(c);
}

BlockCount count_block(const formats::Map& map, const formats::TerrainGrid& grid,
                       std::pair<std::uint64_t, std::uint64_t> cols,
                       std::pair<std::uint64_t, std::uint64_t> rows) {
  const formats::TerrainTables& tables = formats::terrain_tables();
  BlockCount count;
  for (std::uint64_t row = rows.first; row < rows.second; ++row) {
    for (std::uint64_t col = cols.first; col < cols.second; ++col) {
      int cls =
          tables.word_class(grid.cell(static_cast<std::int64_t>(col), static_cast<std::int64_t>(row)).word);
      if (cls == formats::WATER_CLASS)
        ++count.water;
      else
        ++count.land[std::min(static_cast<std::size_t>(cls), OTHER_LAND)];
      // Heights belong to tile corners, so a row holds width + 1 of them. Each tile is sampled at
      // the corner with its own column and row.
      std::uint64_t corner = row * (map.width + 1) + col;
      check_invariant(corner < map.elevations.size(), "elevation corner index out of range");
      // Read as signed, so that 0xFFF6 counts as -10 and ground below zero lowers the mean.
      count.elevation_sum += static_cast<std::int16_t>(map.elevations[corner]);
      ++count.tiles;
    }
  }
  return count;
}

struct Point {
  float x, y;
};

void draw_line(std::vector<std::uint32_t>& pixels, const RadarPicture& pic, Point a, Point b) {
  float span = std::max(std::fabs(b.x - a.x), std::fabs(b.y - a.y));
  std::int64_t limit = 4 * (static_cast<std::int64_t>(pic.width) + pic.height);
  // Two steps per pixel of the longer axis leave no holes. At least one step avoids dividing by
  // zero when both ends coincide, and the upper limit bounds the work for ends far outside the
  // picture.
  std::int64_t n = std::clamp<std::int64_t>(trunc_sat(std::ceil(2.0F * span)), 1, limit);
  for (std::int64_t k = 0; k <= n; ++k) {
    float t = static_cast<float>(k) / static_cast<float>(n);
    float x = a.x + (b.x - a.x) * t;
    float y = a.y + (b.y - a.y) * t;
    // Tested before truncation, since -0.3 would become 0 and paint the edge.
    if (!(x >= 0 && y >= 0)) continue;
    std::int64_t px = trunc_sat(x);
    std::int64_t py = trunc_sat(y);
    if (px >= pic.width || py >= pic.height) continue;
    pixels[static_cast<std::size_t>(py) * pic.width + static_cast<std::size_t>(px)] = OUTLINE;
  }
}

}  // namespace

RadarPicture radar_picture(const formats::Map& map) {
  RadarPicture pic;
  std::uint64_t w = std::max<std::uint64_t>(map.width, 1);
  std::uint64_t h = std::max<std::uint64_t>(map.height, 1);
  pic.map_width = w;
  pic.map_height = h;
  // Never below 1, so a small map gets one pixel per tile. A map of 280 x 140 has scale 2.5 and a
  // picture of 112 x 56.
  pic.scale = std::max(static_cast<float>(std::max(w, h)) / static_cast<float>(RADAR_MAX_SIDE), 1.0F);
  auto side = [&pic](std::uint64_t n) {
    std::uint64_t s = to_count(std::ceil(static_cast<float>(n) / pic.scale));
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(s, 1, UINT32_MAX));
  };
  pic.width = side(w);
  pic.height = side(h);
  pic.pixels.assign(static_cast<std::size_t>(pic.width) * pic.height, DEEP);
  // An empty map keeps its single DEEP pixel.
  if (map.width == 0 || map.height == 0) return pic;
  formats::TerrainGrid grid = render::terrain_grid_for_map(map);
  for (std::uint32_t py = 0; py < pic.height; ++py) {
    auto rows = block_span(py, pic.scale, map.height);
    for (std::uint32_t px = 0; px < pic.width; ++px) {
      auto cols = block_span(px, pic.scale, map.width);
      pic.pixels[static_cast<std::size_t>(py) * pic.width + px] =
          block_colour(count_block(map, grid, cols, rows));
    }
  }
  return pic;
}

std::vector<std::uint32_t> draw_radar(const RadarPicture& picture, const render::Camera& camera,
                                      std::uint32_t view_width, std::uint32_t view_height) {
  std::vector<std::uint32_t> pixels = picture.pixels;
  float t = camera.angle();
  float s = std::sin(t);
  float c = std::cos(t);
  // Undoes the camera for flat ground: a screen point becomes an offset from the centre in tiles,
  // is turned by the camera's angle and then scaled to radar pixels. Screen heights are halved by
  // the projection, hence 0.5 * zoom. At zoom 64, the left edge of a view 800 wide lies 6.25 tiles
  // from the centre.
  auto ground = [&](float sx, float sy) {
    float g = (sx - static_cast<float>(view_width) / 2) / camera.zoom;
    float o = (sy - static_cast<float>(view_height) / 2) / (0.5F * camera.zoom);
    return Point{(camera.centre_x + c * g - s * o) / picture.scale,
                 (camera.centre_y + s * g + c * o) / picture.scale};
  };
  float vw = static_cast<float>(view_width);
  float vh = static_cast<float>(view_height);
  // Listed around the view's edge, so joining each to the next closes the outline; parts outside
  // the picture are skipped by draw_line.
  std::array<Point, 4> corners{ground(0, 0), ground(vw, 0), ground(vw, vh), ground(0, vh)};
  for (std::size_t k = 0; k < 4; ++k) draw_line(pixels, picture, corners[k], corners[(k + 1) % 4]);
  return pixels;
}

}  // namespace kelvo::game
