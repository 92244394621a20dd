#pragma once
// Everything the map view draws of one map that is prepared on the
// processor: the terrain mesh and texture arrays, the static sprites as keys
// and instances, and the keys of moving objects. Sprite pictures are loaded
// per view direction, on first use, into a `SpriteView`. A rebuild after a
// change of the map redoes only the tiles and tree rows that changed and
// says which, so that the GPU copy is brought up to date as cheaply.

#include "vesk-formats/map.hpp"
#include "vesk-render/assets.hpp"
#include "vesk-render/atlas.hpp"
#include "vesk-render/mesh.hpp"
#include "vesk-render/textures.hpp"
#include "vesk-sim/state.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvo::render {

enum class SpriteKind : std::uint8_t { Building = 0, Station = 1, Tree = 2, Vehicle = 3, Smoke = 4 };

struct SpriteKey {
  std::string name;
  std::uint64_t palette_variant = 0;
  SpriteKind kind = SpriteKind::Building;
  bool operator==(const SpriteKey&) const = default;
};

// A plain type, without defaults, so that the instances a rebuild copies
// are copied as blocks of bytes; always made with braces.
struct SpriteInstance {
  std::uint32_t key;
  std::uint32_t variant;
  float x;       // map columns
  float height;  // elevation units, not yet scaled
  float y;       // map rows
  bool operator==(const SpriteInstance&) const = default;
};
static_assert(std::is_trivial_v<SpriteInstance>);

using VehicleNames = std::vector<std::string>;

struct SceneSprites {
  std::vector<SpriteKey> keys;
  // Trees in runs of rows_per_band rows, row by row, then the buildings as
  // the last run.
  Runs<SpriteInstance> instances;
  std::vector<std::optional<std::uint32_t>> vehicle_map;
  std::optional<std::uint32_t> smoke_key;

  static SceneSprites build(const formats::Map& map, const formats::RecordPool& industries,
                            std::span<const std::uint8_t> water, const VehicleNames& vehicle_names);
  std::uint32_t intern_key(const SpriteKey& key);
};

// The sprites shader's instance record (stride 48).
struct Inst {
  std::array<float, 3> pos;
  float shade;  // negative: translucent, brightness its absolute value
  std::array<float, 4> rect;
  std::array<float, 4> uv;
};
static_assert(sizeof(Inst) == 48);
static_assert(offsetof(Inst, pos) == 0 && offsetof(Inst, shade) == 12 && offsetof(Inst, rect) == 16 &&
              offsetof(Inst, uv) == 32);

struct SpriteView {
  SpriteAtlas atlas;
  std::vector<Inst> sprite_instances;
  std::vector<Inst> shadow_instances;
  std::vector<std::vector<AtlasEntry>> frame_table;  // per key, per frame
  AtlasEntry shadow;                                 // the tree shadow's picture

  static SpriteView build(const SceneSprites& sprites, const Assets& assets, std::uint32_t rotation,
                          float height_scale);
  // The instances and shadows of `sprites` in this view's atlas: after a
  // change of the map that kept the sprite keys, the atlas stays.
  void place(const SceneSprites& sprites, float height_scale);
};

struct Scene {
  TerrainMesh mesh;
  SceneSprites sprites;
  std::string name;
  std::string second_text;
  Bands<std::uint8_t> tiles;       // the map's tile bytes, in bands of rows_per_band rows
  Bands<std::int16_t> elevations;  // the map's corner heights, in bands of rows_per_band corner rows
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint32_t version = 0;
  std::shared_ptr<const Assets> assets;
  std::shared_ptr<const TextureArrays> textures;
  std::shared_ptr<const VehicleNames> vehicle_names;
  std::uint64_t extent_width = 0;
  std::uint64_t extent_height = 0;
  float height_scale = HEIGHT_SCALE;
  // What the next rebuild compares the map against: each tile's look, and
  // where each row's trees begin among the instances (trees come first, row
  // by row; the last entry is where the buildings begin).
  std::shared_ptr<const GroundMap> ground;
  std::vector<std::uint32_t> tree_rows;
  // Set by a rebuild: the scene it started from (compared, never followed)
  // and the tiles whose vertices differ from that scene's, none if no tile.
  const Scene* rebuilt_from = nullptr;
  std::optional<TileBox> rebuilt_tiles;
  // Set by a rebuild that found nothing the picture draws changed: the scene
  // it started from draws the same picture.
  bool rebuilt_unchanged = false;

  static Scene build(std::shared_ptr<const Assets> assets, const formats::Map& map,
                     const sim::SimState& world, std::shared_ptr<const VehicleNames> vehicle_names);
  // `changed`, when given, holds every change since `previous`: each tile
  // whose bytes or named Track record changed, and a tile of each corner
  // whose height changed. Nothing outside it is compared.
  static Scene rebuild(const Scene& previous, const formats::Map& map, const sim::SimState& world,
                       const std::optional<TileBox>& changed = std::nullopt);
  static Scene assemble(std::shared_ptr<const Assets> assets, std::shared_ptr<const TextureArrays> textures,
                        const formats::Map& map, const sim::SimState& world,
                        std::shared_ptr<const VehicleNames> vehicle_names);

  // Bytes held by the scene itself (mesh, sprites, grids), without the
  // shared assets and texture arrays.
  std::size_t own_bytes() const;
};

// Candidate sheet names of a key in view `rotation` (0..3), in the order tried.
std::vector<std::string> sprite_file_names(const SpriteKey& key, std::uint32_t rotation);
// The pictures of a key's frames in view `rotation`, none for a frame that
// does not decode; no frames when no sheet of the key is found.
std::vector<std::optional<Sprite>> key_frames(const SpriteKey& key, const Assets& assets,
                                              std::uint32_t rotation);

// The building sprite name of a building type 0..121.
std::string_view building_sprite_name(std::uint8_t type);
// The key name of a station of type 0..23 in a style (Industry byte 82).
std::string station_sprite_name(std::uint8_t type, std::optional<std::uint8_t> style);
// The tree sheet stem of a tree kind (tile byte 2, low four bits) on a tile
// with hash u; none for kinds without trees.
std::optional<std::string_view> tree_sprite_name(std::uint8_t kind, std::uint32_t u);
// Trees on a tile whose tree byte is b3 (not 0).
std::uint32_t tree_count(std::uint8_t b3);

// The shadow drawn under every tree: a soft dark ellipse.
Sprite shadow_picture();

}  // namespace kelvo::render
