#pragma once
// The view of the map: the map point at the middle of the view, the scale
// and which of four directions the map is seen from, with the one
// projection that drawing, picking, labels and the overview map share;
// and the conversions between screen pixels and map positions over the
// terrain's heights.

#include "vesk-formats/map.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace kelvo::render {

inline constexpr float MIN_ZOOM = 0.02F;
inline constexpr float MAX_ZOOM = 200.0F;
// World units of height per elevation unit: the float nearest 1/(16 sqrt 6).
inline constexpr float HEIGHT_SCALE = 0.025515519F;
// Screen pixels per world unit at which a flat tile is 128 x 64 pixels:
// zoom / SPRITE_ZOOM is the scale of sprites and labels.
inline constexpr float SPRITE_ZOOM = 90.50967F;

// Four columns of four floats, the shader uniform's layout.
using Mat4 = std::array<float, 16>;

struct Camera {
  float centre_x = 0;         // world x (map column) at the middle of the view
  float centre_y = 0;         // world z (map row) at the middle of the view
  float zoom = 1;             // pixels per world unit along the screen's horizontal axis
  std::uint8_t rotation = 0;  // quarter turns, 0 to 3
  // World height of the point at the middle of the view: a tile on raised
  // ground is centred where it is drawn, not where its foot at sea level would be.
  float centre_height = 0;

  static Camera fit(std::uint64_t map_width, std::uint64_t map_height, std::uint32_t view_width,
                    std::uint32_t view_height);
  // dx pixels to the right, dy pixels upwards.
  void pan(float dx, float dy);
  void rotate(int delta);
  void zoom_by(float factor);
  // Puts map position (x, y) on its ground height at the middle of the view.
  void centre_on(const formats::Map& map, float x, float y);
  Mat4 view_proj(std::uint32_t view_width, std::uint32_t view_height) const;

  // The view angle: -45, 45, 135 or 225 degrees for rotations 0 to 3.
  float angle() const;
};

struct ScreenPoint {
  float x = 0;  // pixels from the view's left
  float y = 0;  // pixels from the view's top
};

struct TileCoord {
  std::uint32_t column = 0;
  std::uint32_t row = 0;
  bool operator==(const TileCoord&) const = default;
};

// Elevation at map position (x, y) in tiles, interpolated between the four
// corners of the tile holding it; outside the map, that of the nearest edge.
float map_height_at(const formats::Map& map, float x, float y);
// The tile drawn under a pointer, none when that ground point is off the map.
std::optional<TileCoord> screen_to_tile(const Camera& camera, std::uint32_t view_width,
                                        std::uint32_t view_height, float pointer_x, float pointer_y,
                                        const formats::Map& map);
// The pixel at which map position (x, y) is drawn, on its ground height.
ScreenPoint tile_to_screen(const Camera& camera, std::uint32_t view_width, std::uint32_t view_height,
                           const formats::Map& map, float x, float y);

}  // namespace kelvo::render
