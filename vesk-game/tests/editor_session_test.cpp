// A map made the way the editor makes one: a new map from the demo scenario,
// edited only through the World's editing methods and the scenario options,
// saved, read back and saved again to the same bytes. The map and the game
// screen over it land under pictures/ in the build folder.
#include "pictures.hpp"
#include "run_kelvo.hpp"
#include "tools/make-game/pcx_writer.hpp"
#include "vesk-core/png.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/scenario/editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
constexpr std::uint8_t GRASS = 5, SWAMP = 7;
constexpr std::uint32_t FARM_TYPE = 34;

Bytes text(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

formats::TextTable persona_texts_table() {
  formats::TextTable t;
  t.texts[20] = "Player";
  return t;
}

// Saved as the editor saves: marks settled, players summed up, preview drawn.
ByteVec save_as_editor(World& w) {
  w.prepare_map_save();
  formats::Map m = w.to_save();
  scenario_update_player_summary(m);
  map_write_preview(m);
  return m.to_bytes();
}

std::filesystem::path pictures() {
  const std::filesystem::path dir = std::filesystem::current_path() / "pictures";
  std::filesystem::create_directories(dir);
  return dir;
}

void keep(const std::string& name, Bytes bytes) {
  ASSERT_TRUE(core::write_file_atomic(pictures() / name, bytes));
}

// The off-screen game screen over a saved map, as a new user would open it.
void render_game(const std::string& map_name, const std::string& picture, const std::string& focus) {
  const game::testing::TempDir home;
  const std::filesystem::path file = pictures() / picture;
  std::filesystem::remove(file);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const game::testing::Vars vars{
      {"HOME", home.path().string()},
      {"KELVO_CONFIG", (home / "config.toml").string()},
      {"KELVO_SAVES", (home / "saves").string()},
      {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
  const game::testing::Outcome r = game::testing::run_kelvo(
      {"--game-dir", KELVO_TEST_GAME, "--screenshot", file.string(), "--size", "960x540", "--screen", "game",
       "--focus", focus, (pictures() / map_name).string()},
      vars, home.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(file)) << picture;
}

std::int16_t corner(const formats::Map& m, std::int32_t x, std::int32_t y) {
  return static_cast<std::int16_t>(
      m.elevations[static_cast<std::size_t>(y) * (m.width + 1) + static_cast<std::size_t>(x)]);
}

formats::Map demo_template() {
  return game::testing::load_map("maps/DEMO.MP2");
}

// The preview as a picture: nothing black, outlines white, water blue, land green.
void keep_preview(const std::string& name, const formats::Map& m) {
  const ByteVec p = map_build_preview(m);
  constexpr std::array<std::array<std::uint8_t, 3>, 4> COLOURS{
      {{0, 0, 0}, {255, 255, 255}, {40, 80, 220}, {60, 160, 60}}};
  ByteVec rgb;
  for (std::uint8_t v : p) rgb.insert(rgb.end(), COLOURS[v & 3].begin(), COLOURS[v & 3].end());
  const auto png = core::encode_png_rgb(PREVIEW_SIDE, PREVIEW_SIDE, rgb);
  ASSERT_TRUE(png);
  keep(name, *png);
}

// A top view, four pixels a tile: the kind's colour lit by the height,
// trees darker, rivers blue, territory borders red.
void keep_top_view(const std::string& name, const formats::Map& m) {
  constexpr std::array<std::array<int, 3>, 8> LAND{{{220, 200, 140},
                                                    {230, 210, 120},
                                                    {170, 150, 120},
                                                    {150, 120, 80},
                                                    {170, 170, 90},
                                                    {90, 160, 70},
                                                    {50, 130, 50},
                                                    {90, 110, 60}}};
  constexpr std::uint32_t SCALE = 4;
  const auto w = static_cast<std::uint32_t>(m.width), h = static_cast<std::uint32_t>(m.height);
  ByteVec rgb(std::size_t{w} * h * SCALE * SCALE * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Bytes t = m.tile(std::size_t{y} * w + x);
      const int kind = terrain_kind_at(m, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      std::array<int, 3> c = kind == formats::WATER_CLASS ? std::array<int, 3>{40, 80, 200}
                                                          : LAND[static_cast<std::size_t>(std::min(kind, 7))];
      const double light =
          0.6 +
          tile_corner_height_sum(m, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) / 4.0 / 600.0;
      const bool trees = (t[2] & 0x0F) != 0, river = (t[0] & 1) != 0;
      const bool border = x + 1 < w && m.tile(std::size_t{y} * w + x + 1)[9] != t[9];
      for (std::uint32_t dy = 0; dy < SCALE; ++dy)
        for (std::uint32_t dx = 0; dx < SCALE; ++dx) {
          std::array<int, 3> p = c;
          for (int& v : p) v = static_cast<int>(v * light * (trees && (dx + dy) % 2 == 0 ? 0.5 : 1.0));
          if (river && dx >= 1 && dx <= 2 && dy >= 1 && dy <= 2) p = {30, 60, 255};
          if (border && dx == SCALE - 1) p = {230, 30, 30};
          const std::size_t i = ((std::size_t{y} * SCALE + dy) * w * SCALE + x * SCALE + dx) * 3;
          for (std::size_t k = 0; k < 3; ++k)
            rgb[i + k] = static_cast<std::uint8_t>(std::clamp(p[k], 0, 255));
        }
    }
  const auto png = core::encode_png_rgb(w * SCALE, h * SCALE, rgb);
  ASSERT_TRUE(png);
  keep(name, *png);
}

int kind_at(const formats::Map& m, std::int32_t x, std::int32_t y) {
  return terrain_kind_at(m, x, y);
}

TEST(EditorSession, AnEditedMapSavesReadsBackAndSavesTheSame) {
  World w = World::create(editor_new_map_from_template(demo_template(), 120, 120, GRASS, text("Edited")),
                          game::testing::data_tables(), 1, 1);
  // A hill, raised and smoothed.
  for (int i = 0; i < 6; ++i) w.editor_height_brush(HeightBrushMode::RaiseLower, 30, 30, 11, 30);
  w.editor_height_brush(HeightBrushMode::Smooth, 30, 30, 11, 45);
  // A lake: a swamp patch filled with water, beach around it.
  w.editor_paint_terrain(85, 30, 6, SWAMP);
  ASSERT_TRUE(w.editor_fill(85, 30, formats::WATER_CLASS, FillMatch::Match, true));
  // Mixed paint, a wood, and a river across the map.
  w.editor_paint_mixed(30, 80, 7, 10);
  for (int i = 0; i < 4; ++i) w.editor_trees(60, 60, 11, 9, 1);
  for (std::int32_t x = 0; x < 120; ++x) w.editor_river(x, 105, true);
  // A second territory showing its border over the east.
  const TerritoryAdded east = w.editor_add_territory(text("East"));
  ASSERT_FALSE(east.refused);
  TerritoryEdit e;
  e.id = static_cast<std::uint8_t>(east.id);
  e.name = "East";
  e.border_visible = 1;
  e.remap_to = static_cast<std::uint8_t>(east.id);
  ASSERT_EQ(w.editor_edit_territory(e), 255);
  for (std::int32_t y = 5; y < 120; y += 11)
    w.editor_paint_territory(110, y, 5, static_cast<std::uint8_t>(east.id));
  // A city, a farm with its fields, a bulldozed disc.
  ASSERT_EQ(w.editor_add_place(50, 45, 0, text("Unnamed")) & 0xFFFF, 0u);
  const std::uint64_t farm = w.editor_op(FARM_TYPE, 255, 40, 60);
  ASSERT_EQ(farm & 0xFFFFFFFF, 0u);
  EXPECT_EQ(w.editor_bulldoze(60, 60, 3), 0);
  // Three players and the year 1860.
  const formats::TextTable texts = persona_texts_table();
  formats::Map& m = w.state->map;
  while (scenario_player_list(m).size() > 0) {
    const auto ids = scenario_player_list(m);
    if (scenario_remove_player(m, ids.back()) != 255) break;
  }
  while (scenario_player_list(m).size() < 3) ASSERT_EQ(w.editor_add_player(texts) & 0xFF, 0u);
  for (std::uint16_t id : scenario_player_list(m)) EXPECT_EQ(w.editor_pick_persona(texts, id, 1), 255);
  scenario_set_start_year(m, 1860);
  w.clock = m.clock_minutes;

  EXPECT_GT(corner(m, 30, 30), 60 + 100);
  EXPECT_EQ(kind_at(m, 85, 30), formats::WATER_CLASS);
  EXPECT_EQ(kind_at(m, 85, 37), 0);  // the beach around the lake
  EXPECT_EQ(kind_at(m, 5, 5), GRASS);
  EXPECT_EQ(m.tile(105 * 120 + 60)[0] & 1, 1);
  EXPECT_EQ((m.tile(105 * 120 + 60)[0] >> 1) & 3, 1);  // the river runs on east, tile to tile

  const ByteVec saved = save_as_editor(w);
  const auto back = formats::Map::parse(saved);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_bytes(), saved);
  EXPECT_EQ(back->year, 1860);
  EXPECT_EQ(scenario_player_rows(*back).size(), 3u);
  keep("edited.MP2", saved);
  keep_preview("edited-preview.png", *back);
  keep_top_view("edited-top.png", *back);
  render_game("edited.MP2", "edited.png", "50,50");
}

TEST(EditorSession, TheValleyImportsIntoANewMapInBothForms) {
  const formats::Map demo = demo_template();
  const ByteVec greys = mkgame::valley_greys();
  for (const ByteVec& file :
       {mkgame::pcx_encode_indexed(mkgame::VALLEY_WIDTH, mkgame::VALLEY_HEIGHT, greys,
                                   mkgame::grey_palette()),
        mkgame::pcx_encode_planes(mkgame::VALLEY_WIDTH, mkgame::VALLEY_HEIGHT, {greys, greys, greys})}) {
    World w = World::create(editor_new_map_from_template(demo, 120, 120, GRASS, text("Valley")),
                            game::testing::data_tables(), 1, 1);
    const auto image = pcx_decode(file);
    ASSERT_TRUE(image);
    w.editor_apply_heightmap(*image, 100);
    const ByteVec saved = save_as_editor(w);
    const auto back = formats::Map::parse(saved);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->to_bytes(), saved);
    EXPECT_EQ(kind_at(*back, 60, 60), 6);
    EXPECT_GT(corner(*back, 60, 26), corner(*back, 60, 84) + 100);
    if (image->planes().size() == 1) {
      keep("heightmap.MP2", saved);
      keep_preview("heightmap-preview.png", *back);
      keep_top_view("heightmap-top.png", *back);
      render_game("heightmap.MP2", "heightmap.png", "60,60");
    }
  }
}

}  // namespace
}  // namespace kelvo::sim
