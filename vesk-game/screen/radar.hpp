#pragma once
// The overview map: one colour per block of tiles, at most 112 pixels on
// its longer side, and on a copy of it the outline of what the main view
// shows, turned with the camera.

#include "vesk-formats/map.hpp"
#include "vesk-render/camera.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::game {

inline constexpr std::uint32_t RADAR_MAX_SIDE = 112;

struct RadarPicture {
  std::vector<std::uint32_t> pixels;  // alpha << 24 | blue << 16 | green << 8 | red, row by row
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint64_t map_width = 1;
  std::uint64_t map_height = 1;
  float scale = 1;  // tiles per pixel along each axis
};

RadarPicture radar_picture(const formats::Map& map);
// The picture's pixels with the main view's outline drawn on them.
std::vector<std::uint32_t> draw_radar(const RadarPicture& picture, const render::Camera& camera,
                                      std::uint32_t view_width, std::uint32_t view_height);

}  // namespace kelvo::game
