/*
 * Checks the text labels drawn over the map, from finding their names to placing their boxes. The
 * layout tests feed hand-made MapLabel candidates to layout_map_labels and look at font sizes, box
 * measures and which labels survive. The name test reads place and station records of the demo
 * world, and works on a clone once it starts changing bytes. The last test joins both halves:
 * build_city_labels makes candidates from the world and the camera, label_scale turns the camera
 * into a scale, and the layout drops what does not fit.
 */
#include "vesk-game/screen/maplabels.hpp"

#include "app_fixture.hpp"
#include "pictures.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-game/info/record_texts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace kelvo::game {
namespace {

using formats::PoolKind;

MapLabel city(std::string text, float x, float y, std::int64_t priority) {
  return MapLabel{std::move(text), x, y, priority, LabelKind::Place, 0};
}
// Priority -1 is what build_city_labels gives stations too, as DemoSaveAtCloseZoom checks, so a
// hand-made stop ranks like a real one.
MapLabel stop(std::string text, float x, float y) {
  return MapLabel{std::move(text), x, y, -1, LabelKind::Station, 0};
}

TEST(MapLabels, ScaleThresholdsAndFontSizes) {
  auto run = [](float s) {
    // The station stands first in the input on purpose: finding the city at mid[0] then proves
    // that the layout reorders its candidates.
    return layout_map_labels({stop("Halt", 300, 300), city("Town", 100, 300, 500)}, s, 1, 1000, 1000, 0);
  };
  EXPECT_TRUE(run(0.069F).empty());
  auto low = run(0.07F);
  ASSERT_EQ(low.size(), 1U);
  EXPECT_NEAR(low[0].font_size, 12.3812F, 1e-3F);
  auto mid = run(1.0F);
  ASSERT_EQ(mid.size(), 2U);
  EXPECT_EQ(mid[0].text, "Town");  // every city before the stations
  EXPECT_FLOAT_EQ(mid[0].font_size, 19);
  // A station's font is 0.72 of the city's at the same scale: 19 * 0.72 = 13.68 here, and 26 *
  // 0.72 = 18.72 at the high scale.
  EXPECT_NEAR(mid[1].font_size, 13.68F, 1e-4F);
  auto high = run(3.17F);
  EXPECT_FLOAT_EQ(high[0].font_size, 26);
  EXPECT_NEAR(high[1].font_size, 18.72F, 1e-4F);
  // Stations join at a scale of exactly 0.6. Just below it the city stands alone, as it does from
  // 0.07 upward.
  EXPECT_EQ(run(0.59F).size(), 1U);
  EXPECT_EQ(run(0.6F).size(), 2U);
}

TEST(MapLabels, BoxSizesCountCharacters) {
  // s = 1 gives z = 19; at u = 20/19 z is 20.
  float u = 20.0F / 19.0F;
  auto placed = layout_map_labels({city("Fives", 500, 500, 1), city("\xC3\x89lans", 100, 500, 1)}, 1, u, 1000,
                                  1000, 10);
  ASSERT_EQ(placed.size(), 2U);
  EXPECT_NEAR(placed[0].width, 62 + 6 * u, 1e-3F);
  EXPECT_NEAR(placed[0].height, 26, 1e-3F);
  // The box sits above its point: the bottom edge is 14 higher than y = 500, and the top another
  // 26 higher, at 460.
  EXPECT_NEAR(placed[0].top, 500 - 14 - 26, 1e-3F);
  EXPECT_FLOAT_EQ(placed[1].width, placed[0].width);  // five characters, six bytes
}

TEST(MapLabels, OverlapsAndEdges) {
  // Overlapping: the higher priority wins, then the earlier one.
  auto placed = layout_map_labels(
      {city("Lower", 200, 200, 10), city("Upper", 210, 205, 20), city("Third", 190, 195, 20)}, 1, 1, 1000,
      1000, 0);
  ASSERT_EQ(placed.size(), 1U);
  // Upper and Third share priority 20, so input order decides between them. Upper then blocks both
  // neighbours, which lie within 20 units of it.
  EXPECT_EQ(placed[0].text, "Upper");
  // Past the left, right and top edges, below the bottom limit, or empty.
  auto edge = layout_map_labels({city("Left", 5, 300, 1), city("Right", 995, 300, 1), city("Top", 500, 10, 1),
                                 city("Low", 500, 700, 1), city("", 500, 300, 1), city("Fits", 500, 300, 1)},
                                1, 1, 1000, 650, 0);
  ASSERT_EQ(edge.size(), 1U);
  EXPECT_EQ(edge[0].text, "Fits");
  // Comparisons with NaN are false, so edge checks that ask only "is it outside?" would let this
  // label through.
  EXPECT_TRUE(layout_map_labels({city("NaN", std::nanf(""), 300, 1)}, 1, 1, 1000, 650, 0).empty());
}

TEST(MapLabels, NamesOfPlacesAndStations) {
  const sim::World& world = testing::demo_world();
  const formats::RecordPool& places = world.state->map.pool(PoolKind::Place);
  ASSERT_FALSE(places.order_ids.empty());
  std::set<std::string> names;
  for (std::uint64_t id : places.order_ids) names.insert(place_label(world, id));
  EXPECT_TRUE(names.contains("\xC3\x89lanville"));  // the Latin-1 letter decoded
  // An id that yields no name gives a dash, so callers get printable text and need no check of
  // their own.
  EXPECT_EQ(place_label(world, 0), "-");
  EXPECT_EQ(place_label(world, 60000), "-");
  const formats::RecordPool& stations = world.state->map.pool(PoolKind::Station);
  EXPECT_EQ(station_name(world, stations.order_ids.front()), "Ashford Junction");

  // A record with an empty name, and names that fill their whole window.
  sim::World copy = world.clone();
  // The demo world is const here, so the bytes are changed in the clone, through its mutable
  // pools.
  formats::RecordPool& p = copy.state->map.pool(PoolKind::Place);
  core::MutBytes first = p.get(p.order_ids.front())->bytes;
  first[formats::place_record::TEXT.offset] = 0;
  EXPECT_EQ(place_label(copy, p.order_ids.front()), "-");
  // Forty letters run past the text window and leave no zero byte inside it. Reading must
  // therefore stop at the window's end: 32 characters for a place, 31 for a station.
  std::fill_n(first.begin() + formats::place_record::TEXT.offset, 40, 'A');
  EXPECT_EQ(place_label(copy, p.order_ids.front()), std::string(32, 'A'));
  formats::RecordPool& s = copy.state->map.pool(PoolKind::Station);
  core::MutBytes st = s.get(s.order_ids.front())->bytes;
  std::fill_n(st.begin() + formats::station_record::NAME_AT, 40, 'B');
  EXPECT_EQ(station_name(copy, s.order_ids.front()), std::string(31, 'B'));
}

TEST(MapLabels, DemoSaveAtCloseZoom) {
  const sim::World& world = testing::demo_world();
  const formats::Map& map = world.state->map;
  Lang lang;
  // KELVO_SAVES points the app at this temporary folder, so the result does not depend on saves
  // found on the machine.
  testing::TempDir saves;
  App app = App::make(testing::app_setup(testing::game_dir()),
                      testing::env_with({{"KELVO_SAVES", saves.path().string()}}));
  EXPECT_TRUE(build_city_labels(lang, world, app).empty());  // no game on screen
  app.screen = std::make_unique<GameSession>();
  // This reference stays valid because app.screen is not replaced again; place_at below zooms
  // through it.
  render::Camera& camera = app.game()->camera;
  camera = render::Camera::fit(map.width, map.height, 1600, 1000);
  camera.zoom = render::SPRITE_ZOOM * 0.3F;
  app.window_size = {1600, 1000};
  std::vector<MapLabel> candidates = build_city_labels(lang, world, app);
  // Cities and the plain place, never the place of kind 1; stations last with priority -1.
  std::set<std::string> texts;
  for (const MapLabel& l : candidates) texts.insert(l.text);
  EXPECT_TRUE(texts.contains("Ashford") && texts.contains("Brennick") && texts.contains("Millbrook"));
  EXPECT_FALSE(texts.contains("Old Quarry"));
  EXPECT_TRUE(texts.contains("Valley Halt"));
  for (const MapLabel& l : candidates) {
    if (l.text == "Millbrook") {
      EXPECT_EQ(l.plain, 1);
    }
    if (l.kind == LabelKind::Station) {
      EXPECT_EQ(l.priority, -1);
    }
    if (l.text == "Ashford") {
      EXPECT_EQ(l.priority, 3540);  // size class 3 and 40 houses
    }
  }

  // Window size and zoom are set before the labels are built, since the candidates and the scale
  // both depend on the camera. The lower limit is 0.65 of the height, so a 4000 high window places
  // labels down to 2600.
  auto place_at = [&](float zoom_scale, std::uint32_t w, std::uint32_t h) {
    app.window_size = {w, h};
    camera.zoom = render::SPRITE_ZOOM * zoom_scale;
    float s = label_scale(camera);
    return layout_map_labels(build_city_labels(lang, world, app), s, 1, static_cast<float>(w),
                             0.65F * static_cast<float>(h), 0.5F * camera.zoom);
  };
  // Compares each pair once. The comparisons are strict, so boxes that only touch pass: one from 0
  // to 10 and one starting at 10 do not overlap.
  auto overlap_free = [](const std::vector<PlacedLabel>& placed) {
    for (std::size_t a = 0; a < placed.size(); ++a)
      for (std::size_t b = a + 1; b < placed.size(); ++b) {
        const PlacedLabel &p = placed[a], &q = placed[b];
        if (p.left < q.left + q.width && q.left < p.left + p.width && p.top < q.top + q.height &&
            q.top < p.top + p.height)
          return false;
      }
    return true;
  };
  // A close zoom on a tall window names every city and place.
  auto close = place_at(0.3F, 4000, 4000);
  std::set<std::string> shown;
  for (const PlacedLabel& l : close) shown.insert(l.text);
  for (const char* name : {"Ashford", "Brennick", "\xC3\x89lanville", "Dunmore", "Millbrook"})
    EXPECT_TRUE(shown.contains(name)) << name;
  EXPECT_TRUE(std::none_of(close.begin(), close.end(),
                           [](const PlacedLabel& l) { return l.kind == LabelKind::Station; }));
  EXPECT_TRUE(overlap_free(close));
  // Twice the zoom of the close case brings the stations in.
  auto near = place_at(0.6F, 8000, 8000);
  EXPECT_TRUE(std::any_of(near.begin(), near.end(),
                          [](const PlacedLabel& l) { return l.kind == LabelKind::Station; }));
  EXPECT_TRUE(overlap_free(near));
}

}  // namespace
}  // namespace kelvo::game
