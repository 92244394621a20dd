#pragma once
// Names of cities and stations over the map view: every candidate with its
// anchor on the screen and its priority, then the ones that fit, chosen
// greedily by priority so that no two overlap.

#include "vesk-formats/map.hpp"
#include "vesk-game/text/lang.hpp"
#include "vesk-render/camera.hpp"
#include "vesk-sim/world.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::game {

// Below this label scale no labels are shown; stations from STATION_LABEL_SCALE.
inline constexpr float MIN_LABEL_SCALE = 0.07F;
inline constexpr float STATION_LABEL_SCALE = 0.6F;

enum class LabelKind : std::uint8_t { Place = 0, Station = 1 };

struct MapLabel {
  std::string text;
  float anchor_x = 0;  // pixels from the window's top left
  float anchor_y = 0;
  std::int64_t priority = 0;
  LabelKind kind = LabelKind::Place;
  std::uint8_t plain = 0;  // 1 for a place whose kind byte is 2
};

struct PlacedLabel {
  std::string text;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  float font_size = 0;
  LabelKind kind = LabelKind::Place;
  std::uint8_t plain = 0;
};

class App;

// The candidates of the world's places and stations, anchored where the
// App's game camera shows them in its window; none without a game.
std::vector<MapLabel> build_city_labels(const Lang& texts, const sim::World& world, const App& app);
// `s` the label scale, `u` the interface scale, limits and lift in pixels.
std::vector<PlacedLabel> layout_map_labels(std::vector<MapLabel> candidates, float s, float u,
                                           float right_limit, float bottom_limit, float lift);

// The label scale of a camera: 1 where a flat tile is 128 x 64 pixels.
inline float label_scale(const render::Camera& camera) {
  return camera.zoom / render::SPRITE_ZOOM;
}

}  // namespace kelvo::game
