// The map scene of the large save (512 x 512): the terrain grid alone as the
// baseline, a first build (texture arrays included), a rebuild that keeps
// the textures, and the first sprite view of a rotation. A rebuild after one
// track piece has the terrain grid of a 32 x 32 rectangle as its baseline.
#include "tools/make-game/art.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/make_game.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-render/scene.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace kelvo;

// Times the steps that turn a map into a drawable scene, alone and together, on one shared
// fixture. A terrain grid feeds the ground map, whose looks go to the terrain mesh and whose water
// goes to the sprites; Scene::build covers the work in one call. Inputs a benchmark doesn't
// measure are made before its loop. The rebuild and sprite view benchmarks start from a scene
// built once, and the track edit is made on a copy of the world, so the fixture stays the same for
// later benchmarks.
struct Fixture {
  formats::Map map = mkgame::build_map(mkgame::large_map_plan(true));
  // Must stay below map: members are initialised in declaration order, and this initialiser reads
  // map.
  sim::SimState world{map, tables()};
  std::shared_ptr<const render::Assets> assets = open_assets();
  std::shared_ptr<const render::VehicleNames> names =
      std::make_shared<const render::VehicleNames>(mkgame::vehicle_sprite_names());

  static formats::DataTables tables() {
    auto exe = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
    return formats::load_data_tables(exe.value()).value();
  }
  static std::shared_ptr<const render::Assets> open_assets() {
    const auto dir = std::filesystem::temp_directory_path() / "kelvo-bench-render-game";
    // Clears what an interrupted run may have left, so the game is generated into a path that
    // doesn't exist yet.
    std::filesystem::remove_all(dir);
    if (!mkgame::make_game(dir)) std::abort();
    auto assets = render::Assets::open(dir);
    // The directory goes as soon as the assets are open, yet the texture and scene benchmarks load
    // through them later. Assets must therefore not need to reopen its files by path.
    std::filesystem::remove_all(dir);
    return std::make_shared<const render::Assets>(std::move(assets.value()));
  }
};

// The fixture is built on the first call and then kept until exit. Each benchmark calls this
// before its loop, so the costly set-up falls outside the timings.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_terrain_grid_for_map(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(render::terrain_grid_for_map(f.map));
}
BENCHMARK(BM_terrain_grid_for_map)->Unit(benchmark::kMillisecond);

// The steps of a rebuild, one by one.
void BM_ground_map(benchmark::State& state) {
  Fixture& f = fixture();
  // Made once outside the loop, so the terrain grid's cost isn't counted again here.
  const formats::TerrainGrid grid = render::terrain_grid_for_map(f.map);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        render::build_ground_map(f.map, f.world.map.pool(formats::PoolKind::Track), grid, 221));
}
BENCHMARK(BM_ground_map)->Unit(benchmark::kMillisecond);

void BM_terrain_mesh(benchmark::State& state) {
  Fixture& f = fixture();
  const formats::TerrainGrid grid = render::terrain_grid_for_map(f.map);
  const render::GroundMap g =
      render::build_ground_map(f.map, f.world.map.pool(formats::PoolKind::Track), grid, 221);
  for (auto _ : state)
    benchmark::DoNotOptimize(render::TerrainMesh::build(f.map, render::HEIGHT_SCALE, g.looks));
}
BENCHMARK(BM_terrain_mesh)->Unit(benchmark::kMillisecond);

void BM_scene_sprites(benchmark::State& state) {
  Fixture& f = fixture();
  const formats::TerrainGrid grid = render::terrain_grid_for_map(f.map);
  const render::GroundMap g =
      render::build_ground_map(f.map, f.world.map.pool(formats::PoolKind::Track), grid, 221);
  // Flattened before the loop, so the time covers the sprite build alone.
  const std::vector<std::uint8_t> water = g.water.flat();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        render::SceneSprites::build(f.map, f.world.map.pool(formats::PoolKind::Industry), water, *f.names));
}
BENCHMARK(BM_scene_sprites)->Unit(benchmark::kMillisecond);

void BM_texture_arrays(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(render::TextureArrays::load(*f.assets));
}
BENCHMARK(BM_texture_arrays)->Unit(benchmark::kMillisecond);

void BM_scene_build(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    render::Scene s = render::Scene::build(f.assets, f.map, f.world, f.names);
    // Each pass builds from the same inputs, so keeping just the last size is enough for the
    // counter.
    bytes = s.own_bytes();
    benchmark::DoNotOptimize(s);
  }
  state.counters["scene_MiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_scene_build)->Unit(benchmark::kMillisecond);

void BM_scene_rebuild(benchmark::State& state) {
  Fixture& f = fixture();
  // Stays const and serves every pass as the old scene, so no rebuild starts from the result of
  // another.
  const render::Scene first = render::Scene::build(f.assets, f.map, f.world, f.names);
  for (auto _ : state) benchmark::DoNotOptimize(render::Scene::rebuild(first, f.world.map, f.world));
}
BENCHMARK(BM_scene_rebuild)->Unit(benchmark::kMillisecond);

// The terrain grid of a 32 x 32 rectangle in the middle of the map.
void BM_terrain_grid_32x32(benchmark::State& state) {
  Fixture& f = fixture();
  constexpr std::uint64_t SIDE = 32;
  formats::Map part;
  part.width = part.height = SIDE;
  part.version = f.map.version;
  // Elevations lie on tile corners, one more than the tiles each way: 33 x 33 = 1089 values, all
  // zero, so the part is flat.
  part.elevations.assign((SIDE + 1) * (SIDE + 1), 0);
  const std::uint64_t col0 = f.map.width / 2, row0 = f.map.height / 2;
  for (std::uint64_t row = row0; row < row0 + SIDE; ++row) {
    // Tiles are stored row by row as raw bytes, so the tile index is scaled by TILE_SIZE. On a
    // 512-wide map the first row copied starts at tile 256 * 512 + 256 = 131328.
    const auto first =
        f.map.tiles.begin() + static_cast<std::ptrdiff_t>((row * f.map.width + col0) * formats::TILE_SIZE);
    part.tiles.insert(part.tiles.end(), first, first + SIDE * formats::TILE_SIZE);
  }
  for (auto _ : state) benchmark::DoNotOptimize(render::terrain_grid_for_map(part));
  state.counters["tiles"] = double(part.width * part.height);
}
BENCHMARK(BM_terrain_grid_32x32)->Unit(benchmark::kMillisecond);

// A rebuild after one more track piece: a land tile takes a straight piece.
// The tool that lays it knows the tile; the second form finds it by
// comparing the whole map.
void rebuild_one_track_piece(benchmark::State& state, bool told) {
  Fixture& f = fixture();
  // Built from the world's own map, which is then copied and edited, so the old and new maps
  // differ in one tile only.
  const render::Scene first = render::Scene::build(f.assets, f.world.map, f.world, f.names);
  sim::SimState world = f.world;
  formats::Map& m = world.map;
  // Borrows the id of an existing track record, so the pool doesn't grow and only the tile
  // changes.
  const std::uint64_t id = m.pool(formats::PoolKind::Track).records.back().id;
  // Starts at the middle tile and walks on in row order, into following rows if need be, to the
  // first tile without track. The map must have one from there on, as the walk has no bound.
  std::size_t at = m.width * (m.height / 2) + m.width / 2;
  while (formats::get(m.tile(at), formats::tile_field::TRACK) != 0) ++at;
  formats::put(m.tile(at), formats::tile_field::TRACK, static_cast<std::uint16_t>(id));
  // A box of one tile, with both corners included: index 131328 at width 512 gives column 256, row
  // 256.
  const render::TileBox tile{at % m.width, at / m.width, at % m.width, at / m.width};
  std::uint64_t tiles = 0;
  for (auto _ : state) {
    render::Scene s = render::Scene::rebuild(first, m, world, told ? std::optional(tile) : std::nullopt);
    // The corners are inclusive, hence the + 1: columns 256 to 256 and rows 256 to 256 count as
    // one tile. A scene that reports no box counts as 0.
    tiles = s.rebuilt_tiles ? (s.rebuilt_tiles->col1 - s.rebuilt_tiles->col0 + 1) *
                                  (s.rebuilt_tiles->row1 - s.rebuilt_tiles->row0 + 1)
                            : 0;
    benchmark::DoNotOptimize(s);
  }
  state.counters["tiles_redone"] = double(tiles);
}

void BM_scene_rebuild_one_track_piece(benchmark::State& state) {
  rebuild_one_track_piece(state, true);
}
BENCHMARK(BM_scene_rebuild_one_track_piece)->Unit(benchmark::kMillisecond);

void BM_scene_rebuild_one_track_piece_compared(benchmark::State& state) {
  rebuild_one_track_piece(state, false);
}
BENCHMARK(BM_scene_rebuild_one_track_piece_compared)->Unit(benchmark::kMillisecond);

void BM_sprite_view_build(benchmark::State& state) {
  Fixture& f = fixture();
  const render::Scene scene = render::Scene::build(f.assets, f.map, f.world, f.names);
  std::size_t atlas = 0;
  for (auto _ : state) {
    render::SpriteView v = render::SpriteView::build(scene.sprites, *scene.assets, 0, scene.height_scale);
    atlas = v.atlas.levels[0].size();
    benchmark::DoNotOptimize(v);
  }
  state.counters["atlas_level0_MiB"] = double(atlas) / (1 << 20);
  // Counted from the scene's sprites, the input shared by every pass, not from the view.
  state.counters["instances"] = double(scene.sprites.instances.size());
}
BENCHMARK(BM_sprite_view_build)->Unit(benchmark::kMillisecond);

}  // namespace
