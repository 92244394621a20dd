/*
 * Checks that a scene built from a saved game matches the map it came from, and that a scene
 * rebuilt after a change equals one made whole. The demo save is loaded once and shared as const,
 * so a test that edits copies its map, puts the copy in a SimState and changes that state's map.
 * The longer rebuild tests repeat one order: change the map, rebuild from the last scene, assemble
 * a whole scene from the same map as the measure, compare, and carry the rebuilt scene forward.
 * The ground pass is tested alike on its own, but carries the whole result forward. Smaller tests
 * cover the run container behind the sprite instances, the animated far colours and track ids too
 * large for a byte.
 */
#include "vesk-render/scene.hpp"
#include "tools/make-game/art.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-render/far.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-sim/world.hpp"

#include "vesk-render/tests/scene_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

namespace kelvo::render {
namespace {

using formats::Map;

using testing::game_assets;
using testing::load_map;
using testing::tables;

// The drawn vehicles, then names that cannot be sheet stems.
std::shared_ptr<const VehicleNames> names() {
  VehicleNames n = mkgame::vehicle_sprite_names();
  // The order of these three matters: DemoSaveSprites finds them by their offset from the count of
  // drawn names, at +0, +1 and +2.
  n.push_back("abcd");
  n.push_back("abcdef");
  // A repeat of the first name, which must map to the same sprite key as entry 0. Passing
  // push_back a reference into its own vector is allowed, even when it reallocates.
  n.push_back(n.front());
  return std::make_shared<const VehicleNames>(std::move(n));
}

// The demo save opened as a game.
struct DemoScene {
  // Members are initialised in the order they are declared, and each one below reads those above
  // it: the world needs the map, the scene needs both. Reordering them would read members not yet
  // built.
  Map map = load_map("games/DEMO.GAM");
  sim::World world = sim::World::from_loaded(map, tables(), 1);
  Scene scene = Scene::build(game_assets(), map, *world.state, names());
};

const DemoScene& demo() {
  // Built on the first call and kept for the rest of the run, so the tests share one load and one
  // scene. It is const: a test that wants to edit must copy the map.
  static const DemoScene d;
  return d;
}

// The tiles with a road or a river on them, in map order.
std::vector<std::size_t> road_and_river_tiles(const Map& m) {
  std::vector<std::size_t> out;
  // The road bit sits in the same byte as the trees and the river bit in the kind word, so two
  // fields are read for each tile. A tile with both is listed once.
  for (std::size_t i = 0; i < m.tile_count(); ++i)
    if ((formats::get(m.tile(i), formats::tile_field::TREES) & formats::TILE_ROAD) != 0 ||
        (formats::get(m.tile(i), formats::tile_field::KIND) & formats::tile_field::RIVER) != 0)
      out.push_back(i);
  return out;
}

std::uint32_t stack_of(std::uint32_t overlay) {
  // The stack number is what lies above the low 14 bits of an overlay code: 0x8005 gives 2.
  // NO_LAYER is not such a code and has to be filtered out before the call.
  return overlay >> 14;
}

TEST(Scene, DemoSaveLooksMatchItsTiles) {
  const Map& map = demo().map;
  const Scene& s = demo().scene;
  const std::size_t n = map.width * map.height;
  // Tiles share no vertices: each has four of its own and six indices, so tile i starts at vertex
  // 4 * i. The loop below relies on that.
  ASSERT_EQ(s.mesh.vertices.size(), 4 * n);
  ASSERT_EQ(s.mesh.indices->size(), 6 * n);
  const formats::TerrainTables& t = formats::terrain_tables();
  std::size_t water = 0, tracks = 0, second_sheet = 0;
  std::set<std::uint32_t> stacks;
  for (std::size_t i = 0; i < n; ++i) {
    // Slot 0 is the ground, slot 1 the water and slot 2 the track. The tile's first vertex is read
    // for all of them.
    const std::array<std::uint32_t, 4> layers = unpack_codes(s.mesh.vertices[4 * i].layers);
    const core::Bytes tile = map.tile(i);
    const bool sea = t.word_class(core::get_u16(tile, 0)) == formats::WATER_CLASS;
    water += sea;
    // The two sides agree when exactly one of the layers is present. With both there it compares
    // false with true, with neither true with false, so either case fails.
    EXPECT_EQ(layers[0] == NO_LAYER, layers[1] != NO_LAYER) << i;  // ground or water, never both
    // This holds in one direction: a sea tile must show water, but a tile of another class that
    // shows water is not refused.
    if (sea) {
      EXPECT_NE(layers[1], NO_LAYER) << i;
    }
    const bool laid =
        (formats::get(tile, formats::tile_field::FLAGS) & formats::tile_field::FLAG_HAS_TRACK) != 0;
    // Track must be drawn exactly where the tile's flag says it is laid, so a missing piece and a
    // stray one both fail.
    EXPECT_EQ(laid, layers[2] != NO_LAYER) << i;
    tracks += laid;
    second_sheet += layers[2] != NO_LAYER && layers[2] >= 65;
    for (std::uint32_t o : unpack_codes(s.mesh.vertices[4 * i].overlays))
      if (o != NO_LAYER) stacks.insert(stack_of(o));
    // The first vertex is the tile's top left corner: x is the column, z the row, y the scaled
    // height. On a map 100 wide, tile 205 has its first vertex at x 5 and z 2.
    EXPECT_EQ(vertex_position(s.mesh, 4 * i),
              (std::array<float, 3>{float(i % map.width),
                                    float(corner_elevation(map, i % map.width, i / map.width)) * HEIGHT_SCALE,
                                    float(i / map.width)}));
  }
  // These counts keep the loop above from passing on a save that lacks the cases: without water,
  // track or layers from 65 up, its checks would say little.
  EXPECT_GT(water, 0u);
  EXPECT_GT(tracks, 20u);
  EXPECT_GT(second_sheet, 0u);
  EXPECT_EQ(stacks, (std::set<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(s.width, map.width);
  EXPECT_EQ(s.tiles.flat(), map.tiles);
  EXPECT_EQ(s.name, map.name);
}

TEST(Scene, DemoSaveSprites) {
  const Map& map = demo().map;
  const SceneSprites& sp = demo().scene.sprites;
  // The map has an entry for each name given, in the same order. A name without a sheet keeps its
  // place and holds nullopt, so a vehicle's name index can be used directly.
  ASSERT_EQ(sp.vehicle_map.size(), names()->size());
  const std::size_t drawn = mkgame::vehicle_sprite_names().size();
  EXPECT_EQ(sp.vehicle_map[drawn], std::nullopt);           // 4 bytes
  EXPECT_EQ(sp.vehicle_map[drawn + 1], std::nullopt);       // 6 bytes
  EXPECT_EQ(sp.vehicle_map[drawn + 2], sp.vehicle_map[0]);  // the same name, the same key
  // An ASSERT rather than an EXPECT, since the next line dereferences the key.
  ASSERT_TRUE(sp.smoke_key);
  EXPECT_EQ(sp.keys[*sp.smoke_key], (SpriteKey{"SMOKE", 22, SpriteKind::Smoke}));

  // Keys are distinct, and trees on every wooded land tile.
  for (std::size_t a = 0; a < sp.keys.size(); ++a)
    for (std::size_t b = a + 1; b < sp.keys.size(); ++b) EXPECT_NE(sp.keys[a], sp.keys[b]);
  // The expected number is worked out from the raw tile bytes, apart from the scene: water, a zero
  // tree byte and kinds outside 1 to 9 give no trees, and tree_count turns the whole byte into a
  // number for the rest.
  std::size_t expected_trees = 0;
  std::set<std::uint8_t> kinds;
  const formats::TerrainTables& t = formats::terrain_tables();
  for (std::size_t i = 0; i < map.tile_count(); ++i) {
    const core::Bytes tile = map.tile(i);
    const std::uint8_t kind = tile[2] & 0x0F, b3 = tile[3];
    if (t.word_class(core::get_u16(tile, 0)) == formats::WATER_CLASS || b3 == 0 || kind == 0 || kind > 9)
      continue;
    expected_trees += tree_count(b3);
    kinds.insert(kind);
  }
  // All nine kinds have to occur in the save, or the comparison of the totals would leave some of
  // them untried.
  EXPECT_EQ(kinds.size(), 9u);
  std::size_t trees = 0, stations = 0, buildings = 0;
  std::set<std::string> tree_names;
  for (const SpriteInstance& inst : sp.instances) {
    const SpriteKey& key = sp.keys[inst.key];
    trees += key.kind == SpriteKind::Tree;
    stations += key.kind == SpriteKind::Station;
    buildings += key.kind == SpriteKind::Building;
    if (key.kind == SpriteKind::Tree) {
      tree_names.insert(key.name);
      // The fraction is the tree's place within its own tile. Trees must keep 0.12 of a tile clear
      // of each edge, so an x of 7.05 would fail and 7.5 passes.
      const float fx = inst.x - std::floor(inst.x), fy = inst.y - std::floor(inst.y);
      EXPECT_TRUE(fx >= 0.12f && fx <= 0.88f && fy >= 0.12f && fy <= 0.88f);
    }
  }
  EXPECT_EQ(trees, expected_trees);
  // Nine kinds but eight names: kinds and tree sprites do not match one to one.
  EXPECT_EQ(tree_names.size(), 8u);
  // The line's end stations and its two halts between, and the two built
  // stations of the estate data.
  EXPECT_EQ(stations, 6u);
  EXPECT_GE(buildings, 4u);
  // In this save the sprites of stations and buildings together number the same as the Industry
  // records, so a record that drew nothing or drew twice would show here.
  EXPECT_EQ(stations + buildings, map.pool(formats::PoolKind::Industry).records.size());
}

TEST(Scene, SpriteViewsOfEveryRotation) {
  const Scene& s = demo().scene;
  std::size_t trees = 0;
  for (const SpriteInstance& inst : s.sprites.instances)
    trees += s.sprites.keys[inst.key].kind == SpriteKind::Tree;
  // The instances are the same in all four rotations while frames and atlas are built for each, so
  // the counts are compared with the scene's own every time round.
  for (std::uint32_t r = 0; r < 4; ++r) {
    SpriteView v = SpriteView::build(s.sprites, *s.assets, r, s.height_scale);
    // The frame table is indexed by sprite key, and the loop below uses k for both. A differing
    // size has to stop the test before that.
    ASSERT_EQ(v.frame_table.size(), s.sprites.keys.size());
    for (std::size_t k = 0; k < v.frame_table.size(); ++k) {
      EXPECT_FALSE(v.frame_table[k].empty()) << s.sprites.keys[k].name;
      for (const AtlasEntry& e : v.frame_table[k]) EXPECT_EQ(e.present, 1u) << s.sprites.keys[k].name;
    }
    EXPECT_EQ(v.frame_table[*s.sprites.smoke_key].size(), 4u * 16u);
    EXPECT_EQ(v.sprite_instances.size(), s.sprites.instances.size());
    // Trees are what casts shadows here: the number of shadows equals the number of tree
    // instances, with none for stations or buildings.
    EXPECT_EQ(v.shadow_instances.size(), trees);
    // The atlas of each rotation is written beside the game folder, not into it, under a name
    // holding the rotation. The test fails if the picture cannot be saved.
    const std::filesystem::path png =
        std::filesystem::path(KELVO_TEST_GAME).parent_path() / fmt::format("sprite-atlas-rotation-{}.png", r);
    ASSERT_TRUE(
        save_png(png, std::uint32_t(v.atlas.width), std::uint32_t(v.atlas.height), v.atlas.levels[0]));
  }
}

TEST(Scene, RebuildShowsAChangeAndSharesTheTextures) {
  // A copy, because the demo save is shared with the other tests. The edits below go to world.map,
  // and the rebuild is given that same map.
  Map map = demo().map;
  sim::SimState world{map, tables()};
  const Scene& first = demo().scene;
  // Lay a straight piece on a land tile without track.
  const formats::TerrainTables& t = formats::terrain_tables();
  // Finds the first land tile whose track bit is clear. It relies on the save holding one, as the
  // walk itself has no other end.
  std::size_t at = 0;
  while (t.word_class(core::get_u16(map.tile(at), 0)) == formats::WATER_CLASS ||
         (map.tile(at)[2] & 0x20) != 0)
    ++at;
  // An existing Track record is made into the wanted piece and the tile then pointed at it. The
  // tile stores the id in 16 bits from byte 7, so the id has to fit there.
  const std::uint64_t id = world.map.pool(formats::PoolKind::Track).records.back().id;
  world.map.pool(formats::PoolKind::Track).get(id)->bytes[0] = 17;
  world.map.pool(formats::PoolKind::Track).get(id)->bytes[35] = 0;
  core::put_le<std::uint16_t>(world.map.tile(at), 7, static_cast<std::uint16_t>(id));
  Scene next = Scene::rebuild(first, world.map, world);
  // Addresses are compared, not contents: a rebuild must hand on the very same textures, assets
  // and names instead of loading or copying them.
  EXPECT_EQ(next.textures.get(), first.textures.get());
  EXPECT_EQ(next.assets.get(), first.assets.get());
  EXPECT_EQ(next.vehicle_names.get(), first.vehicle_names.get());
  // The scene rebuilt from must stay as it was. It is read after the rebuild, so a rebuild that
  // wrote into shared vertices would show up here.
  EXPECT_EQ(unpack_codes(first.mesh.vertices[4 * at].layers)[2], NO_LAYER);
  EXPECT_EQ(unpack_codes(next.mesh.vertices[4 * at].layers)[2], 1u);
}

// A rebuild must come out as a whole build of the same map would.
void expect_same_scene(const Scene& got, const Scene& want) {
  // An ASSERT that fails in the helper returns from the helper alone, so the two comparisons below
  // still run.
  testing::expect_same_drawing(got, want);
  EXPECT_EQ(got.sprites.vehicle_map, want.sprites.vehicle_map);
  EXPECT_EQ(got.tiles, want.tiles);
}

// Changes applied one after the other, each scene rebuilt from the last.
TEST(Scene, RebuildsEqualWholeBuildsAndRedoOnlyTheChangedTiles) {
  Map map = demo().map;
  sim::SimState world{map, tables()};
  const formats::TerrainTables& t = formats::terrain_tables();
  Map& m = world.map;
  // A wooded land tile without track, away from the edges.
  std::size_t at = m.width * (m.height / 2) + m.width / 2;
  while (t.word_class(core::get_u16(m.tile(at), 0)) == formats::WATER_CLASS || (m.tile(at)[2] & 0x20) != 0 ||
         formats::get(m.tile(at), formats::tile_field::TREES) == 0)
    ++at;
  const std::uint64_t col = at % m.width, row = at / m.width;
  const std::uint64_t track = m.pool(formats::PoolKind::Track).records.back().id;
  struct Change {
    const char* name;
    std::function<void()> apply;
    std::optional<TileBox> box;  // what the rebuild redoes, where the change is local
  };
  // The order counts, as each change is applied on top of those before it. For the raised corner
  // the box is four by four tiles: the corner at (col + 1, row + 1) belongs to the tiles col to
  // col + 1 and row to row + 1, and one more tile is redone on each side.
  const std::vector<Change> changes{
      {"nothing", [] {}, std::nullopt},
      {"denser trees",
       [&] {
         // The density bits only: the others carry the road.
         const std::uint8_t b3 = formats::get(m.tile(at), formats::tile_field::TREES);
         // Keeps the top three bits and picks a density that differs from the present one, so the
         // change is real. With b3 at 0x34 the low bits are 20, so 21 is written and the byte
         // becomes 0x35.
         formats::put(m.tile(at), formats::tile_field::TREES,
                      static_cast<std::uint8_t>((b3 & 0xE0) | ((b3 & 0x1F) == 20 ? 21 : 20)));
       },
       TileBox{col, row, col, row}},
      {"a corner raised", [&] { m.elevations[(row + 1) * (m.width + 1) + col + 1] += 37; },
       TileBox{col - 1, row - 1, col + 2, row + 2}},
      {"a track piece, whose record other tiles share",
       [&] {
         // Tiles that name this record change their look although their own bytes stay the same,
         // so the changed tiles cannot be told from the tile bytes alone. No box is expected for
         // it.
         m.pool(formats::PoolKind::Track).get(track)->bytes[0] = 17;
         core::put_le<std::uint16_t>(m.tile(at + 1), 7, static_cast<std::uint16_t>(track));
       },
       std::nullopt},
      {"a building taken off the map",
       [&] {
         formats::RecordPool& pool = m.pool(formats::PoolKind::Industry);
         // An X of -1 lies outside the map, so the record stays in the pool but its sprite must
         // go.
         formats::put(pool.get(pool.records.back().id)->bytes, formats::industry_record::X, std::int16_t{-1});
       },
       std::nullopt},
      {"every tree felled",
       [&] {
         // Clears the whole byte, so road bits go along with the trees.
         for (std::size_t i = 0; i < m.tile_count(); ++i)
           formats::put(m.tile(i), formats::tile_field::TREES, std::uint8_t{0});
       },
       std::nullopt},
  };
  std::shared_ptr<const Scene> scene = std::make_shared<const Scene>(
      Scene::assemble(demo().scene.assets, demo().scene.textures, m, world, demo().scene.vehicle_names));
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply();
    // Both scenes come from the same map and world. They differ in that the first may reuse parts
    // of the last scene while the second is made without it.
    auto next = std::make_shared<const Scene>(Scene::rebuild(*scene, m, world));
    const Scene whole = Scene::assemble(scene->assets, scene->textures, m, world, scene->vehicle_names);
    expect_same_scene(*next, whole);
    EXPECT_EQ(next->rebuilt_from, scene.get());
    EXPECT_EQ(next->rebuilt_unchanged, std::string_view(c.name) == "nothing");
    // The changes without a box are compared as a whole picture only. For "nothing" the missing
    // box is itself the expected answer.
    if (c.box || std::string_view(c.name) == "nothing") {
      EXPECT_EQ(next->rebuilt_tiles, c.box);
      // Only the bands of vertices holding redone rows are copied.
      const std::uint64_t band_rows = rows_per_band(m.width);
      for (std::size_t k = 0; k < next->mesh.vertices.band_count(); ++k) {
        // Band k holds the rows from k * band_rows up to, not including, (k + 1) * band_rows, and
        // is touched when the box overlaps them. With 16 rows to a band, a box over rows 31 to 34
        // touches bands 1 and 2 and leaves 0 and 3 shared.
        const bool touched = c.box && c.box->row0 < (k + 1) * band_rows && k * band_rows <= c.box->row1;
        EXPECT_EQ(next->mesh.vertices.shares_band(scene->mesh.vertices, k), !touched) << "band " << k;
      }
      // So are the runs of trees of those rows, and the bands of corner
      // heights only where a height changed.
      for (std::size_t k = 0; k + 1 < next->sprites.instances.run_count(); ++k) {
        // The same overlap as for the vertices, since these runs of trees follow the same bands of
        // rows. The last run is left out of the loop.
        const bool touched = c.box && c.box->row0 < (k + 1) * band_rows && k * band_rows <= c.box->row1;
        EXPECT_EQ(next->sprites.instances.run(k) == scene->sprites.instances.run(k), !touched) << "run " << k;
      }
      const bool raised = std::string_view(c.name) == "a corner raised";
      // One height changed, in corner row row + 1, so one band of heights is copied even where the
      // redone tiles span two. With 16 rows to a band and row at 31, that is band 2.
      for (std::size_t k = 0; k < next->elevations.band_count(); ++k)
        EXPECT_EQ(next->elevations.shares_band(scene->elevations, k), !(raised && k == (row + 1) / band_rows))
            << "band " << k;
      EXPECT_EQ(next->mesh.indices, scene->mesh.indices);
    }
    EXPECT_EQ(next->textures.get(), scene->textures.get());
    // The next change is rebuilt from this rebuilt scene, not from a whole one, so an error left
    // in a reused part would be carried on and seen later.
    scene = next;
  }
}

// Moving trains and smoke rewrite the tiles' structure chains and marks on
// every step; the picture draws neither.
TEST(Scene, ARebuildOverChangedChainsAndMarksDrawsTheSamePicture) {
  Map map = demo().map;
  sim::SimState world{map, tables()};
  Map& m = world.map;
  auto scene = std::make_shared<const Scene>(
      Scene::assemble(demo().scene.assets, demo().scene.textures, m, world, demo().scene.vehicle_names));
  // Every seventh tile is altered. XOR with a value other than zero changes the field whatever it
  // held, so these tiles surely differ from the ones the scene was made from.
  for (std::size_t i = 0; i < m.tile_count(); i += 7) {
    formats::put(m.tile(i), formats::tile_field::CHAIN,
                 static_cast<std::uint16_t>(formats::get(m.tile(i), formats::tile_field::CHAIN) ^ 0x1234));
    formats::put(m.tile(i), formats::tile_field::MARKS,
                 static_cast<std::uint8_t>(formats::get(m.tile(i), formats::tile_field::MARKS) ^ 0x08));
  }
  const Scene same = Scene::rebuild(*scene, m, world);
  // The tile bytes differ, yet no box may be given and the scene must count as unchanged, because
  // neither field is drawn.
  EXPECT_EQ(same.rebuilt_tiles, std::nullopt);
  EXPECT_TRUE(same.rebuilt_unchanged);
  const std::size_t at = m.width * (m.height / 2) + m.width / 2;
  formats::put(m.tile(at), formats::tile_field::TREES,
               static_cast<std::uint8_t>(formats::get(m.tile(at), formats::tile_field::TREES) ^ 0x01));
  // Rebuilt from the first scene again, so the chains and marks still differ as well. The box must
  // hold the one tile whose trees changed and not grow to take those in.
  const Scene changed = Scene::rebuild(*scene, m, world);
  EXPECT_EQ(changed.rebuilt_tiles, (TileBox{at % m.width, at / m.width, at % m.width, at / m.width}));
  EXPECT_FALSE(changed.rebuilt_unchanged);
}

TEST(Runs, ReadAcrossEmptyAndSharedRuns) {
  Runs<int> a;
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.begin(), a.end());
  // Empty runs stand at the start, twice in a row in the middle and at the end: the places where a
  // step from one element to the next has to skip a run or several.
  a.append_run({});
  a.append_run({1, 2});
  a.append_run({});
  a.append_run({});
  a.append_run({3});
  a.append_run({});
  EXPECT_EQ(a.size(), 3u);
  // Empty runs count as runs though they add no elements.
  EXPECT_EQ(a.run_count(), 6u);
  EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a[2], 3);
  EXPECT_EQ(*a.begin_at(1), 2);
  // Asking for the position one past the last element gives end(), in spite of the empty run that
  // follows the 3.
  EXPECT_EQ(a.begin_at(3), a.end());
  // The elements before run 4 are those of runs 0 to 3: 0 + 2 + 0 + 0 = 2.
  EXPECT_EQ(a.run_start(4), 2u);
  // The same elements in other runs are equal; a copy shares every run.
  const Runs<int> b{1, 2, 3};
  EXPECT_EQ(a, b);
  // A shorter and a longer sequence with the same beginning are both unequal, so the comparison
  // cannot stop at the end of either one.
  EXPECT_NE(a, (Runs<int>{1, 2}));
  EXPECT_NE(a, (Runs<int>{1, 2, 4}));
  const Runs<int> c = a;
  for (std::size_t k = 0; k < a.run_count(); ++k) EXPECT_EQ(c.run(k), a.run(k));
  Runs<int> d = c;
  // Clearing a copy must leave the runs it shared with c in place.
  d.clear();
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(c.size(), 3u);
}

// Random changes of the kinds a game or the editor makes, each rebuilt
// from the last scene told only the box of tiles it changed: every buffer
// must come out as a whole build of the same map.
void expect_told_rebuilds_equal_whole(const char* save, std::uint32_t changes) {
  Map map = load_map(save);
  sim::SimState world{map, tables()};
  Map& m = world.map;
  formats::RecordPool& tracks = m.pool(formats::PoolKind::Track);
  formats::RecordPool& industries = m.pool(formats::PoolKind::Industry);
  const std::vector<std::uint64_t> track_ids = tracks.order();
  std::vector<std::uint64_t> industry_ids;
  // Records too short to hold the Y field are left out, because the move below writes X and Y into
  // whichever record it picks.
  for (std::uint64_t id : industries.order())
    if (industries.get(id)->bytes.size() >= formats::industry_record::Y.end()) industry_ids.push_back(id);
  ASSERT_FALSE(track_ids.empty());
  ASSERT_FALSE(industry_ids.empty());
  const formats::TerrainTables& t = formats::terrain_tables();
  // A fixed seed makes the run repeatable: the change number in a failure's trace leads to the
  // same change again.
  std::uint32_t rng = 777;
  // The low eight bits of the step are dropped and the rest reduced to 0 to n - 1. n must not be
  // zero, which is why the lists picked from are checked for being empty.
  auto pick = [&](std::uint64_t n) { return std::uint64_t(core::range_rng_step(rng) >> 8) % n; };
  // Most changes land on or beside a road or a river, where the looks join.
  const std::vector<std::size_t> joined = road_and_river_tiles(m);
  ASSERT_FALSE(joined.empty());
  // Ends up as the kind word of the last water tile on the map. Zero stands for none found and
  // stops the test.
  std::uint16_t water_word = 0;
  for (std::size_t i = 0; i < m.tile_count(); ++i)
    if (t.word_class(formats::get(m.tile(i), formats::tile_field::KIND)) == formats::WATER_CLASS)
      water_word = formats::get(m.tile(i), formats::tile_field::KIND);
  ASSERT_NE(water_word, 0);
  std::optional<TileBox> told;
  // Widens the box by one tile, after clamping to the map. Corners run one further than tiles, so
  // on a map 64 wide corner column 64 is counted to tile column 63.
  auto touch = [&](std::uint64_t col, std::uint64_t row) {
    tile_box_take_in(told, {std::min(col, m.width - 1), std::min(row, m.height - 1),
                            std::min(col, m.width - 1), std::min(row, m.height - 1)});
  };
  // A tile of (col, row) and every tile naming a changed Track record.
  auto retrack = [&](std::uint64_t id) {
    // A record can be named by tiles anywhere, and their own bytes do not change with it, so the
    // whole map is searched and the box stretched over all of them.
    for (std::size_t i = 0; i < m.tile_count(); ++i)
      if (formats::get(m.tile(i), formats::tile_field::TRACK) == id) touch(i % m.width, i / m.width);
  };
  struct Kind {
    const char* name;
    std::function<void(std::uint64_t, std::uint64_t)> apply;
  };
  const std::vector<Kind> kinds{
      {"track piece laid",
       [&](std::uint64_t col, std::uint64_t row) {
         formats::put(m.tile(row * m.width + col), formats::tile_field::TRACK,
                      std::uint16_t(track_ids[pick(track_ids.size())]));
         touch(col, row);
       }},
      {"track record's piece changed",
       [&](std::uint64_t col, std::uint64_t row) {
         const std::uint64_t id = track_ids[pick(track_ids.size())];
         tracks.get(id)->bytes[0] = std::uint8_t(pick(2) == 0 ? 17 : 34);
         retrack(id);
         touch(col, row);  // where no tile names it
       }},
      {"station or building moved",
       [&](std::uint64_t col, std::uint64_t row) {
         // The type comes from one record and the move goes to another, picked separately, so a
         // record may change its type as well as its place.
         const std::uint8_t type = formats::get(
             industries.get(industry_ids[pick(industry_ids.size())])->bytes, formats::industry_record::TYPE);
         core::MutBytes b = industries.get(industry_ids[pick(industry_ids.size())])->bytes;
         formats::put(b, formats::industry_record::TYPE, type);
         formats::put(b, formats::industry_record::X, static_cast<std::int16_t>(col));
         formats::put(b, formats::industry_record::Y, static_cast<std::int16_t>(row));
         formats::put(m.tile(row * m.width + col), formats::tile_field::CHAIN, std::uint16_t(pick(100)));
         // The box names the new place and not the old one. The rebuild has to find for itself
         // that the sprite has left where it stood.
         touch(col, row);
       }},
      {"road mark flipped",
       [&](std::uint64_t col, std::uint64_t row) {
         const core::MutBytes tile = m.tile(row * m.width + col);
         formats::put(tile, formats::tile_field::TREES,
                      std::uint8_t(formats::get(tile, formats::tile_field::TREES) ^ formats::TILE_ROAD));
         touch(col, row);
       }},
      {"height changed",
       [&](std::uint64_t col, std::uint64_t row) {
         const std::uint64_t cx = col + pick(2), cz = row + pick(2);
         // In 16-bit arithmetic adding 65500 is the same as taking off 36: 100 + 65500 is 65600,
         // which wraps to 64. Heights thus go up by 40 or down by 36.
         m.elevations[cz * (m.width + 1) + cx] += std::uint16_t(pick(2) == 0 ? 40 : 65500);
         touch(cx, cz);  // the tile whose top left corner it is, or the edge tile
       }},
      {"flooded",
       [&](std::uint64_t col, std::uint64_t row) {
         const core::MutBytes tile = m.tile(row * m.width + col);
         // Water replaces the whole kind word, any river bit in it included, and the road bit is
         // cleared separately because it lies in the trees byte.
         formats::put(tile, formats::tile_field::KIND, water_word);
         formats::put(tile, formats::tile_field::TREES,
                      std::uint8_t(formats::get(tile, formats::tile_field::TREES) & ~formats::TILE_ROAD));
         touch(col, row);
       }},
      {"editor stroke",
       [&](std::uint64_t col, std::uint64_t row) {
         // A brush of kinds, trees and heights, clipped to the map.
         const std::uint16_t word = formats::get(m.tile(pick(m.tile_count())), formats::tile_field::KIND);
         const std::uint8_t trees = std::uint8_t(pick(32));
         for (std::uint64_t r = row; r < std::min(row + 3, m.height); ++r)
           for (std::uint64_t c = col; c < std::min(col + 3, m.width); ++c) {
             const core::MutBytes tile = m.tile(r * m.width + c);
             formats::put(tile, formats::tile_field::KIND, word);
             formats::put(tile, formats::tile_field::TREES,
                          std::uint8_t((formats::get(tile, formats::tile_field::TREES) & 0xE0) | trees));
             // Raises the bottom right corner of the tile, which its neighbours share, while the
             // box takes in the tile itself. What lies around the box has to be redone without
             // being told.
             m.elevations[(r + 1) * (m.width + 1) + c + 1] += 9;
             touch(c, r);
           }
       }},
  };
  std::shared_ptr<const Scene> scene = std::make_shared<const Scene>(
      Scene::assemble(demo().scene.assets, demo().scene.textures, m, world, demo().scene.vehicle_names));
  for (std::uint32_t n = 0; n < changes; ++n) {
    const Kind& kind = kinds[pick(kinds.size())];
    // About one change in three falls anywhere on the map, the others on a tile from the road and
    // river list. That list was made before the changes, so a tile in it may have lost its road
    // since.
    const std::size_t at = pick(3) == 0 ? pick(m.tile_count()) : joined[pick(joined.size())];
    SCOPED_TRACE(fmt::format("change {}: {} at {},{}", n, kind.name, at % m.width, at / m.width));
    // The box must describe this change alone. Left standing, it would grow with each one and hide
    // a rebuild that redoes too little.
    told.reset();
    kind.apply(at % m.width, at / m.width);
    ASSERT_TRUE(told);
    auto next = std::make_shared<const Scene>(Scene::rebuild(*scene, m, world, told));
    expect_same_scene(*next, Scene::assemble(scene->assets, scene->textures, m, world, scene->vehicle_names));
    // Stops at the first wrong scene, since the later ones would be rebuilt from it. HasFailure
    // looks at the whole running test, so a failure with the first save also ends the second
    // save's run after one change.
    if (::testing::Test::HasFailure()) return;
    scene = next;
  }
}

TEST(Scene, RebuildsToldTheChangedTilesComeOutAsWholeBuilds) {
  expect_told_rebuilds_equal_whole("games/DEMO.GAM", 80);
  expect_told_rebuilds_equal_whole("games/LARGE.GAM", 12);
}

GroundMap whole_ground(const Map& map, const formats::RecordPool& tracks) {
  // The final 221 is the value also given to update_ground_map below; the two results can be
  // compared because both get the same one.
  return build_ground_map(map, tracks, terrain_grid_for_map(map), 221);
}

// Local edits of kinds, rivers, roads and track, one after the other: where
// the ground is redone in part, it must come out as the whole would, and the
// box it answers must cover every tile whose look or water changed.
void expect_local_grounds_equal_whole(const char* save, std::uint32_t edits) {
  Map map = load_map(save);
  sim::SimState world{map, tables()};
  Map& m = world.map;
  formats::RecordPool& tracks = m.pool(formats::PoolKind::Track);
  const std::vector<std::uint64_t> track_ids = tracks.order();
  std::uint32_t rng = 12345;
  auto pick = [&](std::uint64_t n) { return std::uint64_t(core::range_rng_step(rng) >> 8) % n; };
  // Road and river tiles are where the joins reach far: most edits land by one.
  const std::vector<std::size_t> joined = road_and_river_tiles(m);
  ASSERT_FALSE(joined.empty());
  // A kind past its class's own takes a random draw in the ground pass: a
  // few of them make the draws' order count.
  const formats::TerrainTables& t = formats::terrain_tables();
  std::uint32_t drawing = 0;
  for (std::size_t i = 0; i < m.tile_count(); i += 7) {
    const std::uint16_t word = formats::get(m.tile(i), formats::tile_field::KIND);
    // The class's end is the first kind past its own. Shifted above the low six bits, which are
    // kept, it makes the new word: kind 5 with a word of 0x0C3 gives 0x143.
    const int kind = t.classes[std::size_t(t.word_class(word))].end;
    if (word > formats::TERRAIN_MAX_WORD || kind >= formats::TERRAIN_KINDS) continue;
    formats::put(m.tile(i), formats::tile_field::KIND, std::uint16_t(kind << 6 | (word & 0x3F)));
    drawing += ground_draws_for(formats::get(m.tile(i), formats::tile_field::KIND)) ? 1 : 0;
  }
  // One tile in seven was tried and more than one in twenty must draw. Of 4096 tiles that is 586
  // tried and at least 205 drawing.
  ASSERT_GT(drawing, m.tile_count() / 20);
  GroundMap ground = whole_ground(m, tracks);
  std::uint32_t local = 0;
  for (std::uint32_t n = 0; n < edits; ++n) {
    SCOPED_TRACE(fmt::format("edit {}", n));
    // Copied before the edit, as it serves twice: to find the tiles that changed, and as the old
    // tiles handed to the update.
    const core::ByteVec before = m.tiles;
    std::size_t at = pick(3) == 0 ? pick(m.tile_count()) : joined[pick(joined.size())];
    // Half of the time the edit moves one tile to the right, beside a road or river instead of on
    // it, but not over the end of the row.
    if (pick(2) == 0 && at % m.width + 1 < m.width) ++at;
    const core::MutBytes tile = m.tile(at);
    switch (pick(5)) {
      case 0:  // the kind of another tile, which may be another class
        formats::put(tile, formats::tile_field::KIND,
                     formats::get(m.tile(pick(m.tile_count())), formats::tile_field::KIND));
        break;
      case 1:
        formats::put(tile, formats::tile_field::TREES,
                     std::uint8_t(formats::get(tile, formats::tile_field::TREES) ^ formats::TILE_ROAD));
        break;
      case 2:
        formats::put(
            tile, formats::tile_field::KIND,
            std::uint16_t(formats::get(tile, formats::tile_field::KIND) ^ formats::tile_field::RIVER));
        break;
      case 3:
        formats::put(tile, formats::tile_field::TRACK, std::uint16_t(track_ids[pick(track_ids.size())]));
        break;
      default:  // a Track record's piece changes, no tile does
        // No tile byte differs after this one, so the box stays empty and the update has to learn
        // of the change from the Track records.
        tracks.get(track_ids[pick(track_ids.size())])->bytes[0] = std::uint8_t(pick(2) == 0 ? 17 : 34);
        break;
    }
    std::optional<TileBox> changed;
    // The box comes from comparing the ten bytes of each tile, not from the edit. An edit that
    // wrote the value already there therefore leaves it empty.
    for (std::size_t i = 0; i < m.tile_count(); ++i)
      if (!std::equal(m.tiles.begin() + std::ptrdiff_t(i * 10), m.tiles.begin() + std::ptrdiff_t(i * 10 + 10),
                      before.begin() + std::ptrdiff_t(i * 10)))
        tile_box_take_in(changed, {i % m.width, i / m.width, i % m.width, i / m.width});
    std::optional<TileBox> redone;
    // The update may decline and return nothing. That is no failure here: the edit then goes
    // uncompared, and the count at the end limits how often it may happen.
    const std::optional<GroundMap> part = update_ground_map(
        ground, Bands<std::uint8_t>(before, before.size()), m, tracks, changed, 221, &redone);
    GroundMap want = whole_ground(m, tracks);
    if (part) {
      ++local;
      for (std::size_t i = 0; i < m.tile_count(); ++i)
        ASSERT_TRUE(part->looks[i] == want.looks[i] && part->water[i] == want.water[i])
            << "tile " << i % m.width << "," << i / m.width << " changed "
            << (changed ? fmt::format("{},{}", changed->col0, changed->row0) : "none") << " got "
            << fmt::format("g{} w{} t{} o{:x},{:x} turns{} water{}", part->looks[i].ground.value_or(999),
                           part->looks[i].water.value_or(999), part->looks[i].track.value_or(999),
                           part->looks[i].overlays[0], part->looks[i].overlays[1], part->looks[i].turns,
                           part->water[i])
            << " want "
            << fmt::format("g{} w{} t{} o{:x},{:x} turns{} water{}", want.looks[i].ground.value_or(999),
                           want.looks[i].water.value_or(999), want.looks[i].track.value_or(999),
                           want.looks[i].overlays[0], want.looks[i].overlays[1], want.looks[i].turns,
                           want.water[i]);
      // Neither of these is part of the looks or the water compared above, so a difference in them
      // would otherwise pass unseen.
      EXPECT_EQ(part->draws_before_row, want.draws_before_row);
      EXPECT_EQ(part->track_layers, want.track_layers);
      for (std::size_t i = 0; i < m.tile_count(); ++i) {
        // Tiles whose look and water stayed the same may lie inside the box or out of it. The box
        // may be larger than needed, but must not miss a changed tile.
        if (want.looks[i] == ground.looks[i] && want.water[i] == ground.water[i]) continue;
        const std::uint64_t col = i % m.width, row = i / m.width;
        ASSERT_TRUE(redone && redone->col0 <= col && col <= redone->col1 && redone->row0 <= row &&
                    row <= redone->row1)
            << "tile " << i;
      }
    }
    // The whole ground is the start for the next edit, so each update is judged from a correct
    // one. It is moved here because nothing reads it afterwards.
    ground = std::move(want);
  }
  // More than half of the edits must have been redone in part, or the comparisons would hardly
  // have run: at least 31 of 60, or 5 of 8.
  EXPECT_GT(local, edits / 2);
}

TEST(Scene, GroundRedoneInPartEqualsTheWhole) {
  expect_local_grounds_equal_whole("games/DEMO.GAM", 60);
  expect_local_grounds_equal_whole("games/LARGE.GAM", 8);
}

// A step of the animation redoes the far colours of the animated tiles only,
// which must come out as all made afresh; the water's frames do change some.
TEST(FarView, AnimatedColoursEqualFreshOnes) {
  const Scene& s = demo().scene;
  constexpr std::array<float, 4> LIGHT{-0.3F, 0.7F, -0.65F, 0};
  FarColours colours = far_colours(s, far_frames(0, 0), 2048, LIGHT);
  // Some tiles must be animated but not all of them, or the step would have nothing to do or would
  // be no different from making all the colours afresh.
  ASSERT_FALSE(colours.animated.empty());
  EXPECT_LT(colours.animated.size(), s.width * s.height);
  // Each step starts from the colours the one before left behind, and the last goes back to the
  // first frames, so leftovers from earlier steps would show.
  for (const FarFrames f : {far_frames(1, 1), far_frames(3, 37), far_frames(0, 0)}) {
    const ByteVec before = colours.rgba;
    // The step gets neither the scene nor the light again, so it works from the textures and what
    // the colours already hold.
    far_colours_animate(*s.textures, f, 2048, colours);
    EXPECT_EQ(colours.rgba, far_colours(s, f, 2048, LIGHT).rgba);
    EXPECT_NE(colours.rgba, before);
  }
}

TEST(Scene, LargeSaveDrawsTrackIdsAbove255) {
  const Map map = load_map("games/LARGE.GAM");
  sim::SimState world{map, tables()};
  const formats::TerrainGrid grid = terrain_grid_for_map(map);
  GroundMap g = build_ground_map(map, world.map.pool(formats::PoolKind::Track), grid, 221);
  std::size_t high = 0;
  for (std::size_t i = 0; i < map.tile_count(); ++i) {
    const std::uint16_t id = formats::get(map.tile(i), formats::tile_field::TRACK);
    // An id above 255 does not fit in one byte: 300 cut to its low byte would be 44, another
    // record. Such tiles must still get a track layer.
    if (id > 255) {
      ++high;
      EXPECT_TRUE(g.looks[i].track) << i;
    }
  }
  // Without an id this high in the save, the loop would have checked nothing.
  EXPECT_GT(high, 0u);
}

}  // namespace
}  // namespace kelvo::render
