/*
 * Converts between map positions and view pixels for a camera that looks at the map from one of
 * four sides. The rotation gives an angle, and panning, projection and picking each rebuild the
 * same screen axes from its sine and cosine, so a sign changed in one must change in the others.
 * tile_to_screen applies the matrix of view_proj to one point; screen_to_tile undoes that mapping
 * by repeated height lookups. Panning and picking divide by the zoom, which fit and zoom_by keep
 * above zero by clamping.
 */
#include "vesk-render/camera.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::render {
namespace {

constexpr float HALF_PI = 1.5707964F;
constexpr float QUARTER_PI = 0.7853982F;
// At 30 degrees above the ground a height keeps this share of its length on screen, while distance
// along the ground away from the viewer keeps sin 30, the 0.5 in the formulas below.
constexpr float COS_30 = 0.8660254F;
constexpr float EYE_DISTANCE = 3000.0F;
constexpr float FAR_PLANE = 6000.0F;

// Not-a-number counts as the smallest zoom.
float clamp_zoom(float z) {
  if (std::isnan(z)) return MIN_ZOOM;
  return std::clamp(z, MIN_ZOOM, MAX_ZOOM);
}

// A fraction within 0 to 1, not-a-number giving 0.
float unit(float f) {
  // Written as a negated comparison so that not-a-number, for which every ordering is false, takes
  // this branch too.
  if (!(f > 0.0F)) return 0.0F;
  return std::min(f, 1.0F);
}

// The corner cell below a coordinate: its floor, 0 when negative or not a
// number, at most last.
std::uint64_t cell_below(float v, std::uint64_t size) {
  // Stopping at the last cell keeps i + 1 a valid corner: at x = 10 on a map 10 wide the cell is 9
  // and the fraction 1, which picks corner 10.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  std::int64_t f = trunc_sat(std::floor(static_cast<double>(v)));
  if (f <= 0) return 0;
  return std::min(static_cast<std::uint64_t>(f), last);
}

float corner(const formats::Map& map, std::uint64_t i, std::uint64_t j) {
  // A row holds one corner more than the map has tiles, hence the stride of width + 1.
  std::uint64_t index = j * (map.width + 1) + i;
  check_invariant(index < map.elevations.size(), "elevation corner index out of range");
  return static_cast<float>(static_cast<std::int16_t>(map.elevations[index]));
}

std::int32_t floor_to_i32(float v) {
  // Clamped before narrowing, so a point far off the map cannot wrap round to a tile on it.
  std::int64_t f = trunc_sat(std::floor(static_cast<double>(v)));
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(f, INT32_MIN, INT32_MAX));
}

}  // namespace

float Camera::angle() const {
  return static_cast<float>(rotation) * HALF_PI - QUARTER_PI;
}

Camera Camera::fit(std::uint64_t map_width, std::uint64_t map_height, std::uint32_t view_width,
                   std::uint32_t view_height) {
  float w = static_cast<float>(map_width);
  float h = static_cast<float>(map_height);
  // Turned by 45 degrees the map is a diamond this wide and half as tall. A 100 x 100 map gives
  // 141.4; in a 1280 x 720 view the width allows 9.05 and the height 10.18, so the zoom is 9.05 *
  // 0.95 = 8.6.
  float d = (w + h) / 1.4142135F;
  float zx = static_cast<float>(view_width) / d;
  float zy = static_cast<float>(view_height) / (d * 0.5F);
  float z = std::isnan(zy) ? zx : std::min(zx, zy);
  return Camera{.centre_x = w * 0.5F, .centre_y = h * 0.5F, .zoom = clamp_zoom(z * 0.95F), .rotation = 0};
}

void Camera::pan(float dx, float dy) {
  float t = angle();
  float s = std::sin(t);
  float c = std::cos(t);
  // Pixels become ground distances along the screen's axes, the vertical one doubled by the
  // foreshortening, and are then turned into map axes. centre_height stays as it was.
  float a = -dx / zoom;
  float b = dy / (0.5F * zoom);
  centre_x += b * s - a * c;
  centre_y += -b * c - a * s;
}

void Camera::rotate(int delta) {
  // A negative delta works through wrap-around: -1 becomes 255, and from rotation 0 the mask
  // leaves 3.
  rotation = static_cast<std::uint8_t>((rotation + static_cast<std::uint8_t>(delta)) & 3);
}

void Camera::zoom_by(float factor) {
  zoom = clamp_zoom(zoom * factor);
}

void Camera::centre_on(const formats::Map& map, float x, float y) {
  centre_x = x;
  centre_y = y;
  centre_height = map_height_at(map, x, y) * HEIGHT_SCALE;
}

// The closed form of an orthographic look-at from 3000 units away, 30
// degrees above the ground, onto the depth range 0 to 1.
Mat4 Camera::view_proj(std::uint32_t view_width, std::uint32_t view_height) const {
  // At least one pixel, so that a view of size zero does not divide by zero below.
  float w = static_cast<float>(std::max<std::uint32_t>(view_width, 1));
  float h = static_cast<float>(std::max<std::uint32_t>(view_height, 1));
  float t = angle();
  float s = std::sin(t);
  float c = std::cos(t);
  float kx = 2.0F * zoom / w;
  float ky = 2.0F * zoom / h;
  float kd = 1.0F / (FAR_PLANE - 1.0F);
  Mat4 m{};
  auto at = [&m](int row, int col) -> float& { return m[static_cast<std::size_t>(col * 4 + row)]; };
  at(0, 0) = kx * c;
  at(0, 2) = kx * s;
  at(0, 3) = -kx * (c * centre_x + s * centre_y);
  at(1, 0) = ky * 0.5F * s;
  at(1, 1) = ky * COS_30;
  at(1, 2) = -ky * 0.5F * c;
  at(1, 3) = -ky * (0.5F * s * centre_x + COS_30 * centre_height - 0.5F * c * centre_y);
  at(2, 0) = kd * COS_30 * s;
  at(2, 1) = -kd * 0.5F;
  at(2, 2) = -kd * COS_30 * c;
  // The middle of the view gets depth 2999 / 5999, about one half, leaving similar room before and
  // behind it.
  at(2, 3) =
      kd * (EYE_DISTANCE - 1.0F - COS_30 * s * centre_x + 0.5F * centre_height + COS_30 * c * centre_y);
  at(3, 3) = 1.0F;
  return m;
}

float map_height_at(const formats::Map& map, float x, float y) {
  std::uint64_t i = cell_below(x, map.width);
  std::uint64_t j = cell_below(y, map.height);
  float fx = unit(x - static_cast<float>(i));
  float fy = unit(y - static_cast<float>(j));
  float e00 = corner(map, i, j);
  float e10 = corner(map, i + 1, j);
  float e01 = corner(map, i, j + 1);
  float e11 = corner(map, i + 1, j + 1);
  return (1.0F - fy) * (e00 * (1.0F - fx) + e10 * fx) + fy * (e01 * (1.0F - fx) + e11 * fx);
}

std::optional<TileCoord> screen_to_tile(const Camera& camera, std::uint32_t view_width,
                                        std::uint32_t view_height, float pointer_x, float pointer_y,
                                        const formats::Map& map) {
  float t = camera.angle();
  float s = std::sin(t);
  float c = std::cos(t);
  float g = (pointer_x - static_cast<float>(view_width) * 0.5F) / camera.zoom;
  float bx = camera.centre_x + c * g;
  float by = camera.centre_y + s * g;
  float l = pointer_y - static_cast<float>(view_height) * 0.5F;
  float m = 0.5F * camera.zoom;
  // First guess: the ground is level at centre_height. At SPRITE_ZOOM, 32 pixels below the middle
  // give o = 0.707, which at rotation 0 is half a tile further in both column and row.
  float o = l / m;
  // Walk towards the raised surface: exactly four height samples.
  for (int step = 0; step < 4; ++step) {
    float e = map_height_at(map, bx - o * s, by + o * c);
    // Higher ground is drawn further up, so the point under the pointer lies further down the
    // screen's ground axis; at SPRITE_ZOOM one elevation unit shifts it by 2 pixels.
    o = ((e * HEIGHT_SCALE - camera.centre_height) * COS_30 * camera.zoom + l) / m;
  }
  std::int32_t col = floor_to_i32(bx - o * s);
  std::int32_t row = floor_to_i32(by + o * c);
  if (col < 0 || row < 0) return std::nullopt;
  if (static_cast<std::uint64_t>(col) >= map.width || static_cast<std::uint64_t>(row) >= map.height) {
    return std::nullopt;
  }
  return TileCoord{static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)};
}

ScreenPoint tile_to_screen(const Camera& camera, std::uint32_t view_width, std::uint32_t view_height,
                           const formats::Map& map, float x, float y) {
  float h = map_height_at(map, x, y) * HEIGHT_SCALE;
  Mat4 m = camera.view_proj(view_width, view_height);
  float cx = m[0] * x + m[4] * h + m[8] * y + m[12];
  float cy = m[1] * x + m[5] * h + m[9] * y + m[13];
  // No division by w is needed, as the matrix leaves it at 1. Clip y points up and pixels count
  // down, hence 1 - cy.
  return ScreenPoint{static_cast<float>(view_width) * ((cx + 1.0F) * 0.5F),
                     static_cast<float>(view_height) * ((1.0F - cy) * 0.5F)};
}

}  // namespace kelvo::render
