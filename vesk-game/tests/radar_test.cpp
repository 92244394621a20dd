#include "vesk-game/screen/radar.hpp"

#include "pictures.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/side_panel.hpp"
#include "vesk-render/textures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo::game {
namespace {

// A map whose every tile has ground word `word` and every corner `elev`.
formats::Map uniform_map(std::uint64_t w, std::uint64_t h, std::uint16_t word, std::int16_t elev) {
  formats::Map map;
  map.version = formats::MAP_VERSION_9032;
  map.width = w;
  map.height = h;
  map.tiles.assign(w * h * formats::TILE_SIZE, 0);
  for (std::size_t t = 0; t < w * h; ++t)
    core::put_le<std::uint16_t>(map.tiles, t * formats::TILE_SIZE, word);
  map.elevations.assign((w + 1) * (h + 1), static_cast<std::uint16_t>(elev));
  return map;
}

// The kind word of the first kind of a class.
std::uint16_t word_of_class(int cls) {
  const auto& t = formats::terrain_tables();
  for (std::uint32_t w = 0; w <= formats::TERRAIN_MAX_WORD; w += 64)
    if (t.word_class(static_cast<std::uint16_t>(w)) == cls) return static_cast<std::uint16_t>(w);
  ADD_FAILURE() << "no kind of class " << cls;
  return 0;
}

std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 0xFF000000u | b << 16 | g << 8 | r;
}

TEST(Radar, PictureSizes) {
  struct Case {
    std::uint64_t mw, mh;
    std::uint32_t w, h;
    float scale;
  };
  for (Case c : {Case{112, 112, 112, 112, 1.0F}, Case{256, 128, 112, 56, 2.2857144F},
                 Case{50, 20, 50, 20, 1.0F}, Case{0, 0, 1, 1, 1.0F}, Case{1, 300, 1, 112, 2.6785715F}}) {
    RadarPicture pic = radar_picture(uniform_map(c.mw, c.mh, word_of_class(5), 0));
    EXPECT_EQ(pic.width, c.w) << c.mw << "x" << c.mh;
    EXPECT_EQ(pic.height, c.h) << c.mw << "x" << c.mh;
    EXPECT_FLOAT_EQ(pic.scale, c.scale);
    EXPECT_EQ(pic.pixels.size(), std::size_t{c.w} * c.h);
  }
  // An empty map is one pixel of deep water.
  EXPECT_EQ(radar_picture(uniform_map(0, 0, 0, 0)).pixels.front(), rgb(28, 58, 90));
}

TEST(Radar, BlockColours) {
  struct Case {
    int cls;
    std::int16_t elev;
    std::uint32_t colour;
  };
  for (Case c :
       {Case{formats::WATER_CLASS, 0, rgb(44, 86, 124)}, Case{formats::WATER_CLASS, 30, rgb(44, 86, 124)},
        Case{formats::WATER_CLASS, -40, rgb(28, 58, 90)}, Case{formats::WATER_CLASS, -300, rgb(28, 58, 90)},
        Case{formats::WATER_CLASS, -20, rgb(36, 72, 107)}, Case{5, 440, rgb(130, 169, 112)},
        Case{0, 0, rgb(194, 180, 122)}, Case{0, 40, rgb(216, 200, 136)}}) {
    RadarPicture pic = radar_picture(uniform_map(4, 4, word_of_class(c.cls), c.elev));
    EXPECT_EQ(pic.pixels[5], c.colour) << "class " << c.cls << " at " << c.elev;
  }
}

TEST(Radar, LeadingClassAndWaterMix) {
  // A 2 x 1 block per pixel: equal counts of classes 3 and 7 give class 3.
  formats::Map map = uniform_map(224, 1, word_of_class(7), 40);
  for (std::size_t t = 0; t < 224; t += 2)
    core::put_le<std::uint16_t>(map.tiles, t * formats::TILE_SIZE, word_of_class(3));
  RadarPicture pic = radar_picture(map);
  ASSERT_EQ(pic.width, 112U);
  EXPECT_EQ(pic.pixels[0], rgb(140, 100, 60));
  // Half water, half class 5 at 40: the land colour mixed halfway to the shallows.
  formats::Map coast = uniform_map(224, 1, word_of_class(5), 40);
  for (std::size_t t = 1; t < 224; t += 2)
    core::put_le<std::uint16_t>(coast.tiles, t * formats::TILE_SIZE, word_of_class(formats::WATER_CLASS));
  EXPECT_EQ(radar_picture(coast).pixels[0], rgb(66, 113, 94));
}

std::size_t outline_pixels(const std::vector<std::uint32_t>& px) {
  return static_cast<std::size_t>(std::count(px.begin(), px.end(), rgb(255, 240, 144)));
}

std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& px) {
  std::vector<std::uint8_t> out(px.size() * 4);
  std::memcpy(out.data(), px.data(), out.size());  // red lowest: the byte order of RGBA on this host
  return out;
}

TEST(Radar, DemoMapWithOutlines) {
  const formats::Map& map = testing::demo_world().state->map;
  RadarPicture pic = radar_picture(map);
  EXPECT_EQ(pic.width, map.width);
  EXPECT_EQ(pic.height, map.height);
  // Deep and shallow water and land all appear.
  EXPECT_TRUE(std::count(pic.pixels.begin(), pic.pixels.end(), rgb(28, 58, 90)) > 0);
  EXPECT_TRUE(std::count(pic.pixels.begin(), pic.pixels.end(), rgb(44, 86, 124)) > 0);

  render::Camera fitted = render::Camera::fit(map.width, map.height, 1280, 720);
  fitted.zoom *= 1.6F;
  std::vector<std::uint32_t> a = draw_radar(pic, fitted, 1280, 720);
  render::Camera turned = fitted;
  turned.rotate(1);
  turned.zoom_by(2.5F);
  turned.pan(200, 80);
  std::vector<std::uint32_t> b = draw_radar(pic, turned, 1280, 720);
  EXPECT_GT(outline_pixels(a), 100U);
  EXPECT_GT(outline_pixels(b), 20U);
  EXPECT_NE(a, b);
  EXPECT_EQ(outline_pixels(pic.pixels), 0U);  // the picture itself is untouched
  testing::write_picture("radar_fitted.png", pic.width, pic.height, bytes_of(a));
  testing::write_picture("radar_turned.png", pic.width, pic.height, bytes_of(b));

  // Far off the map, and a camera whose centre is not a number.
  render::Camera away = fitted;
  away.centre_x = 1e9F;
  EXPECT_EQ(draw_radar(pic, away, 1280, 720), pic.pixels);
  away.centre_x = std::nanf("");
  EXPECT_EQ(draw_radar(pic, away, 1280, 720), pic.pixels);
}

// The mean colour of what a flat tile of a class shows in the map view: its
// base variants' ground pictures, or the first frame of its water look.
std::array<double, 3> ground_mean(int cls) {
  const auto& t = formats::terrain_tables();
  const auto& r = t.classes[static_cast<std::size_t>(cls)];
  std::array<double, 3> sum{};
  double n = 0;
  for (int k = r.first_base; k < r.first_alternate; ++k) {
    const std::uint16_t look = t.layer[static_cast<std::size_t>(k)];
    const bool water = look > 220;
    auto sheet = testing::game_assets().sprite_sheet(water ? "groceana.imb" : "ground.imb");
    if (!sheet) {
      ADD_FAILURE() << "no ground sheet";
      return sum;
    }
    auto sprite = sheet->decode(water ? look - 221U : look, 0, 0, render::MAP_COLOUR_SET);
    if (!sprite) {
      ADD_FAILURE() << "class " << cls << " look " << look << " does not decode";
      return sum;
    }
    for (std::size_t p = 0; p + 3 < sprite->pixels.size(); p += 4) {
      if (sprite->pixels[p + 3] == 0) continue;
      for (std::size_t c = 0; c < 3; ++c) sum[c] += sprite->pixels[p + c];
      ++n;
    }
  }
  for (double& c : sum) c /= std::max(n, 1.0);
  return sum;
}

double distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

std::array<double, 3> channels(std::uint32_t rgba) {
  return {double(rgba & 0xFF), double(rgba >> 8 & 0xFF), double(rgba >> 16 & 0xFF)};
}

TEST(TerrainColours, EachTerrainShowsOneColourFamily) {
  // Types whose swatch the game itself colours apart from the overview's
  // class colour (grey rock under brown, green under tan): only the map view
  // and the overview are held together there.
  constexpr std::array<int, 4> SWATCH_APART{13, 14, 15, 17};
  constexpr double NEAR = 48;
  for (const std::uint8_t type : SLOT_TERRAIN_TYPES) {
    // Mean elevation 40 leaves the overview's colour unshaded.
    const RadarPicture pic = radar_picture(uniform_map(4, 4, word_of_class(type), 40));
    const std::array<double, 3> overview = channels(pic.pixels.front());
    const ui::Rgba8 s = terrain_colour(type);
    const std::array<double, 3> swatch{double(s.r), double(s.g), double(s.b)};
    const std::array<double, 3> ground = ground_mean(type);
    EXPECT_LT(distance(ground, overview), NEAR)
        << "type " << int(type) << ": map view " << ground[0] << "," << ground[1] << "," << ground[2];
    if (std::ranges::find(SWATCH_APART, type) != SWATCH_APART.end()) continue;
    EXPECT_LT(distance(swatch, overview), NEAR) << "type " << int(type);
    EXPECT_LT(distance(swatch, ground), NEAR)
        << "type " << int(type) << ": map view " << ground[0] << "," << ground[1] << "," << ground[2];
  }
}

}  // namespace
}  // namespace kelvo::game
