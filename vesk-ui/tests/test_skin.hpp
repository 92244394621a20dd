#pragma once
// Small frame pictures of the tests' own, standing in for the skin sheets.

#include "vesk-ui/skin.hpp"

#include <cstdint>
#include <functional>

namespace kelvo::ui::testing {

inline StorePicture painted(std::uint32_t w, std::uint32_t h,
                            const std::function<Rgba8(std::uint32_t, std::uint32_t)>& paint,
                            std::uint32_t scale = 1) {
  StorePicture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h, scale};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Rgba8 c = paint(x, y);
      std::uint8_t* t = &p.pixels[(std::size_t{y} * w + x) * 4];
      t[0] = c.r, t[1] = c.g, t[2] = c.b, t[3] = c.a;
    }
  return p;
}

// A frame picture: a border `b` texels wide with a light inner line, and a fill.
inline StorePicture frame_picture(std::uint32_t size, std::uint32_t b, Rgba8 edge, Rgba8 line, Rgba8 fill) {
  return painted(size, size, [=](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t d = std::min(std::min(x, y), std::min(size - 1 - x, size - 1 - y));
    return d + 1 == b ? line : d < b ? edge : fill;
  });
}

inline constexpr std::uint32_t PANEL_PICTURE = 0;
inline constexpr std::uint32_t BUTTON_PICTURE = 1;
inline constexpr std::uint32_t BUTTON_DOWN_PICTURE = 2;
inline constexpr std::uint32_t IMAGE_PICTURE = 3;  // 40 x 20, a horizontal red-to-blue ramp
inline constexpr std::uint32_t ICON_PICTURE = 4;
inline constexpr std::uint32_t ICON_DOWN_PICTURE = 5;

// The pictures above; with `frames` the skin uses them as panel and button frames.
inline Skin test_skin(bool frames) {
  PictureStore store;
  store.push(frame_picture(24, 6, {92, 70, 38, 255}, {214, 190, 120, 255}, {30, 40, 32, 235}));
  store.push(frame_picture(16, 4, {70, 62, 44, 255}, {230, 214, 160, 255}, {196, 182, 140, 255}));
  store.push(frame_picture(16, 4, {50, 44, 30, 255}, {120, 110, 80, 255}, {140, 128, 96, 255}));
  store.push(painted(40, 20, [](std::uint32_t x, std::uint32_t y) {
    return Rgba8{static_cast<std::uint8_t>(255 - x * 6), static_cast<std::uint8_t>(y * 10),
                 static_cast<std::uint8_t>(x * 6), 255};
  }));
  auto disc = [](Rgba8 in) {
    return [in](std::uint32_t x, std::uint32_t y) {
      const int dx = static_cast<int>(x) - 12, dy = static_cast<int>(y) - 12;
      return dx * dx + dy * dy < 100 ? in : Rgba8{40, 52, 44, 255};
    };
  };
  store.push(painted(24, 24, disc({236, 200, 60, 255})));
  store.push(painted(24, 24, disc({250, 120, 40, 255})));
  Skin skin = Skin::from_sheets(std::move(store), SKIN_COLOURS);
  if (frames) {
    skin.panel_frame = SkinFrame{6, 6, 6, 6, PANEL_PICTURE};
    skin.button_frames = {SkinFrame{4, 4, 4, 4, BUTTON_PICTURE}, SkinFrame{4, 4, 4, 4, BUTTON_DOWN_PICTURE}};
  }
  return skin;
}

}  // namespace kelvo::ui::testing
