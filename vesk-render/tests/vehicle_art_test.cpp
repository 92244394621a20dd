// The synthetic vehicles as the map draws them: the frame the renderer picks
// for a heading lies along that heading's track on screen in every
// rotation, and an engine looks unlike the cars behind it.

#include "vesk-formats/lad.hpp"
#include "vesk-formats/qba.hpp"
#include "vesk-render/camera.hpp"
#include "vesk-render/renderer.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace kelvo::render {
namespace {

constexpr std::array<std::pair<int, int>, 8> HEADING_STEP{
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

// The screen angle (degrees, y down, modulo 180) of a map step in a rotation.
double screen_angle(std::pair<int, int> step, std::uint8_t rotation) {
  const Camera cam{.centre_x = 0, .centre_y = 0, .zoom = 1, .rotation = rotation};
  const Mat4 m = cam.view_proj(100, 100);
  auto at = [&m](int row, int col) { return m[std::size_t(col * 4 + row)]; };
  const double dx = at(0, 0) * step.first + at(0, 2) * step.second;
  const double dy = -(at(1, 0) * step.first + at(1, 2) * step.second);
  return std::fmod(std::atan2(dy, dx) * 180 / std::numbers::pi + 180, 180);
}

struct Shape {
  double axis = 0;        // degrees, modulo 180
  std::uint32_t top = 0;  // the first row with a drawn pixel
};

Shape shape_of(const formats::LadImage& img) {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  Shape s{.top = img.height};
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x) {
      if (img.mask[std::size_t(y) * img.width + x] == 0) continue;
      s.top = std::min(s.top, y);
      n += 1;
      sx += x;
      sy += y;
      sxx += double(x) * x;
      syy += double(y) * y;
      sxy += double(x) * y;
    }
  if (n == 0) return s;
  const double cxx = sxx / n - sx / n * sx / n, cyy = syy / n - sy / n * sy / n,
               cxy = sxy / n - sx / n * sy / n;
  s.axis = std::fmod(0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / std::numbers::pi + 180, 180);
  return s;
}

double angle_apart(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 180 - d);
}

TEST(VehicleArt, FramesFollowTheTrackInEveryRotationAndEnginesStandOut) {
  auto set = formats::open_archive_set(KELVO_TEST_GAME);
  ASSERT_TRUE(set);
  const std::array<std::string_view, 4> engines{"stm01", "stm02", "dsl01", "elc01"};
  const std::array<std::string_view, 3> cars{"cbox_", "cpass", "ctank"};
  for (std::uint8_t r = 0; r < 4; ++r) {
    auto load = [&](std::string_view name, std::uint8_t heading) {
      const std::string file = fmt::format("cr{}{}.imb", r + 1, name);
      const auto bytes = set->find(file);
      EXPECT_TRUE(bytes) << file;
      if (!bytes) return Shape{};
      const auto sheet = formats::ImbSheet::parse(*bytes);
      EXPECT_TRUE(sheet) << file;
      if (!sheet) return Shape{};
      EXPECT_EQ(sheet->images.size(), 8u) << file;
      const formats::ImbSprite* sp = sheet->sprite(vehicle_frame(heading, r, sheet->images.size()), 0, 0);
      EXPECT_NE(sp, nullptr) << file;
      if (!sp) return Shape{};
      const auto img = formats::lad_decode(*sp);
      EXPECT_TRUE(img) << file;
      return img ? shape_of(*img) : Shape{};
    };
    for (std::uint8_t h = 0; h < 8; ++h) {
      const double want = screen_angle(HEADING_STEP[h], r);
      std::uint32_t highest_car = UINT32_MAX;  // the smallest top row of the cars
      for (std::string_view car : cars) {
        const Shape s = load(car, h);
        EXPECT_LT(angle_apart(s.axis, want), 15.0) << car << " rotation " << int(r) << " heading " << int(h);
        highest_car = std::min(highest_car, s.top);
      }
      for (std::string_view engine : engines) {
        const Shape s = load(engine, h);
        EXPECT_LT(angle_apart(s.axis, want), 20.0)
            << engine << " rotation " << int(r) << " heading " << int(h);
        // Chimney, cab or roof gear rise above every car.
        EXPECT_LT(s.top + 2, highest_car) << engine << " rotation " << int(r) << " heading " << int(h);
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::render
