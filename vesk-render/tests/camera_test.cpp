#include "vesk-render/camera.hpp"
#include "vesk-core/atomic_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace kelvo::render {
namespace {

using formats::Map;

const std::filesystem::path GAME = KELVO_TEST_GAME;

const Map& demo_map() {
  static const Map map = [] {
    auto bytes = core::read_file(GAME / "games/DEMO.GAM");
    EXPECT_TRUE(bytes);
    return Map::parse(*bytes).value();
  }();
  return map;
}

// A flat w x h map whose corners are given by `elev`.
Map grid_map(std::uint64_t w, std::uint64_t h, auto elev) {
  Map map;
  map.width = w;
  map.height = h;
  for (std::uint64_t j = 0; j <= h; ++j) {
    for (std::uint64_t i = 0; i <= w; ++i) map.elevations.push_back(static_cast<std::uint16_t>(elev(i, j)));
  }
  return map;
}

std::array<float, 4> clip(const Mat4& m, float x, float y, float z) {
  std::array<float, 4> r{};
  for (int row = 0; row < 4; ++row) {
    r[static_cast<std::size_t>(row)] =
        m[static_cast<std::size_t>(row)] * x + m[static_cast<std::size_t>(4 + row)] * y +
        m[static_cast<std::size_t>(8 + row)] * z + m[static_cast<std::size_t>(12 + row)];
  }
  return r;
}

TEST(Camera, FitCases) {
  struct Case {
    std::uint64_t mw, mh;
    std::uint32_t vw, vh;
    float zoom;
  };
  for (Case c : {Case{1, 1, 800, 600, 200.0F}, Case{4096, 4096, 1920, 1080, 0.31489F},
                 Case{64, 48, 0, 0, 0.02F}, Case{0, 0, 0, 0, 0.02F}, Case{0, 0, 800, 600, 200.0F}}) {
    Camera cam = Camera::fit(c.mw, c.mh, c.vw, c.vh);
    EXPECT_NEAR(cam.zoom, c.zoom, 1e-4F) << c.mw << "x" << c.mh << " in " << c.vw << "x" << c.vh;
    EXPECT_FLOAT_EQ(cam.centre_x, static_cast<float>(c.mw) * 0.5F);
    EXPECT_FLOAT_EQ(cam.centre_y, static_cast<float>(c.mh) * 0.5F);
    EXPECT_EQ(cam.rotation, 0);
  }
}

TEST(Camera, RotateWrapsAndZoomClamps) {
  Camera cam;
  cam.rotate(-1);
  EXPECT_EQ(cam.rotation, 3);
  cam.rotate(5);
  EXPECT_EQ(cam.rotation, 0);
  cam.rotate(4);
  EXPECT_EQ(cam.rotation, 0);
  cam.rotate(-7);
  EXPECT_EQ(cam.rotation, 1);

  cam.zoom = 1;
  cam.zoom_by(0);
  EXPECT_FLOAT_EQ(cam.zoom, MIN_ZOOM);
  cam.zoom = 1;
  cam.zoom_by(1000);
  EXPECT_FLOAT_EQ(cam.zoom, MAX_ZOOM);
  cam.zoom_by(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(cam.zoom, MIN_ZOOM);
}

TEST(Camera, PanMovesAlongTheScreenAxes) {
  Camera cam{.centre_x = 10, .centre_y = 20, .zoom = 4, .rotation = 0};
  cam.pan(4, 0);
  EXPECT_NEAR(cam.centre_x, 10.7071F, 1e-4F);
  EXPECT_NEAR(cam.centre_y, 19.2929F, 1e-4F);
  cam = Camera{.centre_x = 10, .centre_y = 20, .zoom = 4, .rotation = 0};
  cam.pan(0, 4);
  EXPECT_NEAR(cam.centre_x, 8.5858F, 1e-4F);
  EXPECT_NEAR(cam.centre_y, 18.5858F, 1e-4F);
}

TEST(Camera, CentreProjectsToTheMiddleAndTilesKeepTheirSize) {
  for (std::uint8_t rot = 0; rot < 4; ++rot) {
    for (float zoom : {0.02F, 1.0F, SPRITE_ZOOM, 200.0F}) {
      Camera cam{.centre_x = 37.25F, .centre_y = 12.5F, .zoom = zoom, .rotation = rot};
      Mat4 m = cam.view_proj(1024, 768);
      auto c = clip(m, cam.centre_x, 0, cam.centre_y);
      EXPECT_NEAR(c[0], 0, 1e-5F);
      EXPECT_NEAR(c[1], 0, 1e-5F);
      EXPECT_FLOAT_EQ(c[3], 1);
      EXPECT_GT(c[2], 0);
      EXPECT_LT(c[2], 1);
      // The diamond of a flat tile: sqrt 2 x zoom wide, half that tall.
      float xs[4], ys[4];
      const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; ++k) {
        auto p = clip(m, 37 + corners[k][0], 0, 12 + corners[k][1]);
        xs[k] = 1024 * (p[0] + 1) / 2;
        ys[k] = 768 * (1 - p[1]) / 2;
      }
      float width = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
      float height = *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4);
      EXPECT_NEAR(width, 1.4142135F * zoom, 2e-3F * zoom + 1e-3F);
      EXPECT_NEAR(height, 0.70710677F * zoom, 2e-3F * zoom + 1e-3F);
    }
  }
  Camera cam{.centre_x = 3, .centre_y = 4, .zoom = 7, .rotation = 2};
  EXPECT_EQ(cam.view_proj(0, 0), cam.view_proj(1, 1));
}

TEST(Camera, CornerZeroTurnsWithTheRotation) {
  // Corner (0, 0) lies straight above, left of, below and right of the
  // centre for rotations 0 to 3.
  Camera cam = Camera::fit(40, 40, 800, 600);
  const float dir[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
  for (std::uint8_t rot = 0; rot < 4; ++rot) {
    cam.rotation = rot;
    auto c = clip(cam.view_proj(800, 600), 0, 0, 0);
    float along = c[0] * dir[rot][0] + c[1] * dir[rot][1];
    float across = c[0] * dir[rot][1] - c[1] * dir[rot][0];
    EXPECT_GT(along, 0.5F) << int(rot);
    EXPECT_NEAR(across, 0, 1e-4F) << int(rot);
  }
}

TEST(Picking, HeightAtCornersCentresAndOutside) {
  Map map = grid_map(
      3, 2, [](std::uint64_t i, std::uint64_t j) { return static_cast<int>(i * 10 + j * 100) - 50; });
  EXPECT_FLOAT_EQ(map_height_at(map, 1, 1), 60);
  EXPECT_FLOAT_EQ(map_height_at(map, 1.5F, 0.5F), (-40 - 30 + 60 + 70) / 4.0F);
  EXPECT_FLOAT_EQ(map_height_at(map, -5, -5), -50);
  EXPECT_FLOAT_EQ(map_height_at(map, 6, 0.5F), 30);  // along the last column: -20 .. 80
  EXPECT_FLOAT_EQ(map_height_at(map, 3, 2), 180);
  EXPECT_FLOAT_EQ(map_height_at(map, std::nanf(""), 1e30F), 150);
  // Elevations are signed.
  Map low = grid_map(1, 1, [](auto, auto) { return -40; });
  EXPECT_FLOAT_EQ(map_height_at(low, 0.5F, 0.5F), -40);
  // An empty map reads its one corner.
  Map empty = grid_map(0, 0, [](auto, auto) { return 7; });
  empty.elevations.resize(4, 7);
  EXPECT_FLOAT_EQ(map_height_at(empty, 2, 2), 7);
}

TEST(Picking, FlatGroundAndOffTheMap) {
  Map map = grid_map(30, 20, [](auto, auto) { return 0; });
  Camera cam{.centre_x = 12.3F, .centre_y = 7.8F, .zoom = 40, .rotation = 1};
  auto t = screen_to_tile(cam, 800, 600, 400, 300, map);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TileCoord{12, 7}));
  ScreenPoint p = tile_to_screen(cam, 800, 600, map, 12.3F, 7.8F);
  EXPECT_NEAR(p.x, 400, 1e-3F);
  EXPECT_NEAR(p.y, 300, 1e-3F);
  // A ground point left of column 0, beyond the last row, and far off.
  cam = Camera{.centre_x = -0.5F, .centre_y = 5, .zoom = 40, .rotation = 0};
  EXPECT_FALSE(screen_to_tile(cam, 800, 600, 400, 300, map));
  cam = Camera{.centre_x = 5, .centre_y = 20.5F, .zoom = 40, .rotation = 3};
  EXPECT_FALSE(screen_to_tile(cam, 800, 600, 400, 300, map));
  // Far beyond the 32-bit range: saturates instead of wrapping onto the map.
  cam = Camera{.centre_x = 4294967296.0F + 3, .centre_y = 4294967296.0F + 3, .zoom = 40, .rotation = 0};
  EXPECT_FALSE(screen_to_tile(cam, 800, 600, 400, 300, map));
  cam = Camera{.centre_x = std::nanf(""), .centre_y = 3, .zoom = 40, .rotation = 0};
  auto nan_pick = screen_to_tile(cam, 800, 600, 400, 300, map);
  ASSERT_TRUE(nan_pick);
  EXPECT_EQ(nan_pick->column, 0U);
}

TEST(Picking, CentredOnRaisedGroundInEveryRotation) {
  Map map = grid_map(30, 20, [](auto x, auto y) { return static_cast<std::int32_t>(200 + 10 * x + 5 * y); });
  for (std::uint8_t r = 0; r < 4; ++r) {
    Camera cam{.zoom = 40, .rotation = r};
    cam.centre_on(map, 12.5F, 7.5F);
    ScreenPoint p = tile_to_screen(cam, 800, 600, map, 12.5F, 7.5F);
    EXPECT_NEAR(p.x, 400, 1) << int(r);
    EXPECT_NEAR(p.y, 300, 1) << int(r);
    auto t = screen_to_tile(cam, 800, 600, 400, 300, map);
    ASSERT_TRUE(t) << int(r);
    EXPECT_EQ(*t, (TileCoord{12, 7})) << int(r);
  }
}

// Whether four height samples bring the walk from the pointer's flat
// ground point to within a third of a tile of the tile centre it points
// at, and a fifth would hardly move it: where four steps reach. On steep
// ground near the map's edges the walk can settle on the edge's
// extension, and a hill can hide the tile; those are left out.
bool four_steps_reach(const Camera& cam, std::uint32_t w, std::uint32_t h, ScreenPoint p, const Map& map,
                      float centre_x, float centre_z) {
  float t = cam.angle(), s = std::sin(t), c = std::cos(t);
  float g = (p.x - static_cast<float>(w) * 0.5F) / cam.zoom;
  float bx = cam.centre_x + c * g, by = cam.centre_y + s * g;
  float l = p.y - static_cast<float>(h) * 0.5F, m = 0.5F * cam.zoom;
  float target = -s * (centre_x - bx) + c * (centre_z - by);
  float o = l / m, fourth = o;
  for (int step = 0; step < 5; ++step) {
    fourth = o;
    o = (map_height_at(map, bx - o * s, by + o * c) * HEIGHT_SCALE * 0.8660254F * cam.zoom + l) / m;
  }
  return std::fabs(o - fourth) < 0.05F && std::fabs(fourth - target) < 0.33F;
}

// Round trips over every tile centre for each rotation and several zooms;
// returns (tiles that four steps reach, of those the ones picked wrongly).
std::pair<int, int> round_trips(const Map& map) {
  int reached = 0, wrong = 0;
  for (std::uint8_t rot = 0; rot < 4; ++rot) {
    for (float zoom : {8.0F, 45.0F, SPRITE_ZOOM, 181.0F}) {
      Camera cam = Camera::fit(map.width, map.height, 1280, 720);
      cam.rotation = rot;
      cam.zoom = zoom;
      for (std::uint32_t row = 0; row < map.height; ++row) {
        for (std::uint32_t col = 0; col < map.width; ++col) {
          float x = static_cast<float>(col) + 0.5F, z = static_cast<float>(row) + 0.5F;
          ScreenPoint p = tile_to_screen(cam, 1280, 720, map, x, z);
          if (!four_steps_reach(cam, 1280, 720, p, map, x, z)) continue;
          ++reached;
          auto t = screen_to_tile(cam, 1280, 720, p.x, p.y, map);
          if (!t || *t != TileCoord{col, row}) ++wrong;
        }
      }
    }
  }
  return {reached, wrong};
}

TEST(Picking, HillInFrontOfThePointer) {
  // A smooth hill 80 units high: the pointer over its raised face picks the
  // hill's tile, not the ground the flat projection would give.
  Map map = grid_map(40, 40, [](std::uint64_t i, std::uint64_t j) {
    double d = std::hypot(double(i) - 20, double(j) - 20);
    return static_cast<int>(80 * std::exp(-d * d / 60));
  });
  Camera cam{.centre_x = 20, .centre_y = 20, .zoom = SPRITE_ZOOM, .rotation = 2};
  ScreenPoint p = tile_to_screen(cam, 1000, 800, map, 18.5F, 21.5F);
  EXPECT_LT(p.y, 400 - 0.70710677F * SPRITE_ZOOM);  // raised by more than a tile's height
  auto t = screen_to_tile(cam, 1000, 800, p.x, p.y, map);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (TileCoord{18, 21}));
  auto [reached, wrong] = round_trips(map);
  EXPECT_GT(reached, 4 * 4 * 40 * 40 * 95 / 100);
  EXPECT_EQ(wrong, 0);
}

// The demo map's relief is steep for its tiles: where four steps reach,
// every tile comes back, for every rotation and zoom.
TEST(Picking, DemoMapRoundTrips) {
  auto [reached, wrong] = round_trips(demo_map());
  EXPECT_GT(reached, 4 * 4 * 96 * 64 / 8);
  EXPECT_EQ(wrong, 0) << wrong << " of " << reached;
}

}  // namespace
}  // namespace kelvo::render
