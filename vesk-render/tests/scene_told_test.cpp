// A scene rebuilt over only the tiles the world says it changed must come
// out as a fresh build of the world as it stands: a change the world leaves
// untold would be a stale picture.

#include "tools/make-game/art.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-render/scene.hpp"
#include "vesk-sim/world.hpp"

#include "vesk-render/tests/scene_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace kelvo::render {
namespace {

using formats::Map;

using testing::game_assets;
using testing::load_map;
using testing::tables;

// The table is built on the first call and then shared, so the built, rebuilt and freshly
// assembled scenes hold the same names.
std::shared_ptr<const VehicleNames> told_names() {
  static const auto n = std::make_shared<const VehicleNames>(mkgame::vehicle_sprite_names());
  return n;
}

// The fields of each tile the picture draws.
std::vector<std::array<std::uint16_t, 4>> drawn_fields(const Bands<std::uint8_t>& tiles) {
  std::vector<std::array<std::uint16_t, 4>> out;
  const std::vector<std::uint8_t> flat = tiles.flat();
  // The bound leaves out a trailing piece shorter than a whole record, so no read runs past the
  // buffer. Entry n of the result belongs to tile n.
  for (std::size_t at = 0; at + formats::TILE_SIZE <= flat.size(); at += formats::TILE_SIZE) {
    const core::Bytes t(flat.data() + at, formats::TILE_SIZE);
    namespace tile = formats::tile_field;
    out.push_back({formats::get(t, tile::KIND), formats::get(t, tile::FLAGS), formats::get(t, tile::TREES),
                   formats::get(t, tile::TRACK)});
  }
  return out;
}

// Everything the renderer draws from a scene; the tiles' chains and marks,
// which trains rewrite and the picture never reads, may lag.
void expect_same_picture(const Scene& got, const Scene& want) {
  testing::expect_same_drawing(got, want);
  // The lists are compared to a bool first, so a mismatch does not print the fields of a whole
  // map.
  EXPECT_TRUE(drawn_fields(got.tiles) == drawn_fields(want.tiles));
}

// No rectangle stays no box. The corners are carried over as they are; they must not be negative,
// since the unsigned casts would wrap them to huge values.
std::optional<TileBox> box_of(const std::optional<sim::TileRect>& r) {
  if (!r) return std::nullopt;
  return TileBox{std::uint64_t(r->x0), std::uint64_t(r->y0), std::uint64_t(r->x1), std::uint64_t(r->y1)};
}

// The scene of a world, rebuilt over what it tells after each change.
struct ToldScene {
  // Held by reference, so the world must outlive this. It is declared before the scene because the
  // scene's initializer reads it.
  sim::World& world;
  std::shared_ptr<const Scene> scene = std::make_shared<const Scene>(
      Scene::build(game_assets(), world.state->map, *world.state, told_names()));
  std::size_t rebuilds = 0;

  // Takes what the world has told since the last take and rebuilds over that alone. With nothing
  // told the old scene stays, so an untold change shows up in expect_fresh.
  std::optional<sim::TileRect> take() {
    const std::optional<sim::TileRect> told = world.take_drawn_changes();
    if (told) {
      scene =
          std::make_shared<const Scene>(Scene::rebuild(*scene, world.state->map, *world.state, box_of(told)));
      ++rebuilds;
    }
    return told;
  }
  void expect_fresh() const {
    // The reference reuses the current scene's assets and textures but reads the world's map and
    // state anew, so it owes nothing to the told boxes.
    expect_same_picture(*scene, Scene::assemble(scene->assets, scene->textures, world.state->map,
                                                *world.state, told_names()));
  }
};

TEST(SceneTold, AYearOfLargePlayRebuiltOverItsToldTilesIsAFreshBuild) {
  sim::World world = sim::World::from_loaded(load_map("games/LARGE.GAM"), tables(), 7);
  // Drops whatever loading told: the first scene is built whole from this state, and only later
  // changes should count as rebuilds.
  world.take_drawn_changes();
  ToldScene s{world};
  constexpr std::int32_t STEP = sim::MINUTES_PER_DAY / 5;
  for (std::int32_t done = 0; done < sim::MINUTES_PER_YEAR; done += STEP) {
    world.update(STEP);
    s.take();
    // The time is the one before this update, so the first check, at 0, comes after one step.
    // Later ones need a step to start exactly on a multiple of half a year.
    if (done % (sim::MINUTES_PER_YEAR / 2) == 0) {
      SCOPED_TRACE(fmt::format("day {}", done / sim::MINUTES_PER_DAY));
      s.expect_fresh();
    }
  }
  s.expect_fresh();
  // Without a single rebuild the comparisons would prove nothing about told tiles.
  EXPECT_GT(s.rebuilds, 0u);
}

TEST(SceneTold, EachEditorOperationRebuiltOverItsToldTilesIsAFreshBuild) {
  sim::World world = sim::World::from_loaded(load_map("games/DEMO.GAM"), tables(), 3);
  world.take_drawn_changes();
  // A copy taken before the first operation, for the last one to restore.
  const Map before = world.state->map;
  ToldScene s{world};
  const auto w = static_cast<std::int32_t>(world.state->map.width);
  const auto h = static_cast<std::int32_t>(world.state->map.height);
  const std::int32_t cx = w / 2, cy = h / 2;
  struct Op {
    const char* name;
    std::function<void()> apply;
  };
  // The order matters, as each operation works on the map the earlier ones left: "river off"
  // removes one of two neighbouring tiles, and "bulldoze" is aimed at the tile "building" used.
  const std::vector<Op> ops{
      {"paint terrain", [&] { world.editor_paint_terrain(cx, cy, 2, 2); }},
      {"paint at the edge", [&] { world.editor_paint_terrain(0, h - 1, 3, 1); }},
      {"raise", [&] { world.editor_height_brush(sim::HeightBrushMode::RaiseLower, cx + 6, cy, 3, 40); }},
      {"smooth", [&] { world.editor_height_brush(sim::HeightBrushMode::Smooth, cx + 6, cy, 4, 45); }},
      {"flatten", [&] { world.editor_height_brush(sim::HeightBrushMode::Flatten, cx - 8, cy + 4, 3, 15); }},
      {"trees", [&] { world.editor_trees(cx - 10, cy - 6, 3, 2, 20); }},
      {"river on", [&] { world.editor_river(cx + 3, cy + 8, true); }},
      {"river on beside", [&] { world.editor_river(cx + 4, cy + 8, true); }},
      {"river off", [&] { world.editor_river(cx + 3, cy + 8, false); }},
      {"road on", [&] { world.editor_road(cx - 3, cy - 9, true); }},
      {"road on beside", [&] { world.editor_road(cx - 2, cy - 9, true); }},
      {"road off", [&] { world.editor_road(cx - 3, cy - 9, false); }},
      {"mixed", [&] { world.editor_paint_mixed(cx + 12, cy - 10, 2, 17); }},
      {"reserve", [&] { world.editor_reserve_cells(cx, cy + 12, 1); }},
      {"territory", [&] { world.editor_paint_territory(cx - 14, cy, 2, 1); }},
      {"fill", [&] { world.editor_fill(cx + 1, cy + 1, 3, sim::FillMatch::Match, true); }},
      {"building", [&] { world.editor_op(30, 0, cx - 20, cy + 10); }},
      {"bulldoze", [&] { world.editor_bulldoze(cx - 20, cy + 10, 2); }},
      {"undo", [&] { world.editor_restore(before); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    op.apply();
    s.take();
    s.expect_fresh();
    // A stale scene is the base of the next rebuild, so going on would blame later operations for
    // this one's failure.
    if (::testing::Test::HasFailure()) return;
  }
  // Some operations may tell nothing, but not most: with 19 of them, 19 / 2 is 9, so at least 10
  // must lead to a rebuild.
  EXPECT_GT(s.rebuilds, ops.size() / 2);
}

}  // namespace
}  // namespace kelvo::render
