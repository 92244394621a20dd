#include "vesk-render/scene.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/tile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelvo::render {

namespace {

using core::Bytes;

constexpr std::array<std::string_view, 122> BUILDING_NAMES{
    "sta10", "sta11", "sta12", "sta13", "sta14", "sta15", "sta16", "sta17", "sta20", "sta21", "sta22",
    "sta23", "sta24", "sta25", "sta26", "sta27", "sta30", "sta31", "sta32", "sta33", "sta34", "sta35",
    "sta36", "sta37", "lumbr", "housa", "housb", "housc", "housd", "house", "housf", "housg", "housh",
    "grain", "grain", "grain", "grain", "auto_", "textl", "sheep", "paper", "oilrf", "nuker", "fertl",
    "dproc", "dfarm", "meatp", "gravl", "cottn", "cottn", "cottn", "cottn", "cmine", "chem_", "cemnt",
    "caner", "baker", "steel", "tiref", "toold", "alum_", "cattl", "coffe", "coffe", "coffe", "coffe",
    "elect", "landf", "loggi", "oilwl", "prodc", "prodc", "prodc", "prodc", "rubbr", "rubbr", "rubbr",
    "rubbr", "uran_", "sugar", "sugar", "sugar", "sugar", "baux_", "port_", "port_", "port_", "port_",
    "imine", "geoc_", "th1ab", "th1ac", "th2ca", "th2cb", "th3ab", "th3ac", "th4ba", "th4bc", "com1a",
    "com1b", "com2b", "com2c", "com3a", "com3b", "com4a", "com4c", "ret1a", "ret1b", "ret2b", "ret2c",
    "ret3a", "ret3b", "ret4a", "ret4c", "distl", "barrk", "depot", "munit", "weapf", "airpt", "airpn",
    "airps"};
constexpr std::uint8_t STATION_TYPES = 24;
constexpr std::uint8_t MAX_BUILDING_TYPE = 121;

constexpr std::array<std::string_view, 10> TREE_NAMES{"",        "treoak_", "trepine", "",        "trepalm",
                                                      "trecact", "scrub__", "tremesq", "trebrus", "trerfor"};
constexpr std::uint32_t MAX_TREES = 8;

constexpr std::uint64_t BUILDING_VARIANT = 0;
constexpr std::uint64_t SMOKE_FRAMES = 16;
constexpr std::size_t VEHICLE_NAME_BYTES = 5;

// Shadow: 72 x 26 pixels anchored 54 left and 8 up of the tree's foot.
constexpr std::uint64_t SHADOW_W = 72, SHADOW_H = 26;
constexpr std::int32_t SHADOW_X = -54, SHADOW_Y = -8;

std::uint32_t mix(std::uint32_t x) {
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  x *= 0x297A2D39u;
  x ^= x >> 15;
  return x;
}

float corner(const formats::Map& map, std::uint64_t col, std::uint64_t row) {
  return float(corner_elevation(map, col, row));
}

void add_trees(SceneSprites& out, const formats::Map& map, std::span<const std::uint8_t> water) {
  for (std::uint64_t row = 0; row < map.height; ++row)
    for (std::uint64_t col = 0; col < map.width; ++col) {
      const std::size_t i = row * map.width + col;
      const Bytes tile = map.tile(i);
      const std::uint8_t b3 = formats::get(tile, formats::tile_field::TREES);
      if (water[i] != 0 || b3 == 0) continue;
      const auto t = std::uint32_t(col) * 0x9E3779B1u ^ std::uint32_t(row) * 0x85EBCA77u;
      const std::uint32_t u = mix(t ^ 0x7EE5u);
      auto name = tree_sprite_name(
          formats::get(tile, formats::tile_field::FLAGS) & formats::tile_field::TREE_KIND_MASK, u);
      if (!name) continue;
      const std::uint32_t key = out.intern_key({std::string(*name), MAP_COLOUR_SET, SpriteKind::Tree});
      const float h00 = corner(map, col, row), h01 = corner(map, col + 1, row);
      const float h10 = corner(map, col, row + 1), h11 = corner(map, col + 1, row + 1);
      const std::uint32_t n = tree_count(b3);
      for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t e = mix(t ^ (0x7EE6u + j));
        const float fx = float(e & 0xFFFF) / 65535.0f * 0.76f + 0.12f;
        const float fy = float(e >> 16) / 65535.0f * 0.76f + 0.12f;
        const float height = fy * (fx * h11 + (1 - fx) * h10) + (1 - fy) * (fx * h01 + (1 - fx) * h00);
        out.instances.push_back({key, u + 7 * j, float(col) + fx, height, float(row) + fy});
      }
    }
}

void add_buildings(SceneSprites& out, const formats::Map& map, const formats::RecordPool& industries) {
  for (std::uint64_t id : industries.order()) {
    const formats::PoolRecord* rec = industries.get(id);
    if (rec == nullptr || rec->bytes.size() < formats::industry_record::Y.end()) continue;
    const Bytes b = rec->bytes;
    const auto x = static_cast<std::uint16_t>(formats::get(b, formats::industry_record::X));
    const auto y = static_cast<std::uint16_t>(formats::get(b, formats::industry_record::Y));
    const std::uint8_t type = formats::get(b, formats::industry_record::TYPE);
    if ((x & formats::industry_record::NOT_PLACED) || (y & formats::industry_record::NOT_PLACED)) continue;
    if (x >= map.width || y >= map.height || type > MAX_BUILDING_TYPE) continue;
    std::uint32_t key = 0;
    if (type < STATION_TYPES) {
      std::optional<std::uint8_t> style;
      if (b.size() >= formats::industry_record::STATION_STYLE.end())
        style = formats::get(b, formats::industry_record::STATION_STYLE);
      key = out.intern_key({station_sprite_name(type, style), BUILDING_VARIANT, SpriteKind::Station});
    } else {
      key = out.intern_key({std::string(building_sprite_name(type)), BUILDING_VARIANT, SpriteKind::Building});
    }
    const float h =
        (corner(map, x, y) + corner(map, x + 1u, y) + corner(map, x, y + 1u) + corner(map, x + 1u, y + 1u)) /
        4.0f;
    out.instances.push_back({key, 0, float(x) + 0.5f, h, float(y) + 0.5f});
  }
}

template <typename T>
std::size_t vector_bytes(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

}  // namespace

std::string_view building_sprite_name(std::uint8_t type) {
  core::check_invariant(type < BUILDING_NAMES.size(), "a building type indexes the sprite name table");
  return BUILDING_NAMES[type];
}

std::string station_sprite_name(std::uint8_t type, std::optional<std::uint8_t> style) {
  static constexpr std::array<char, 6> LETTERS{'V', 'C', 'M', 'T', 'V', 'K'};
  std::string name(building_sprite_name(type));
  name[2] = style && *style < LETTERS.size() ? LETTERS[*style] : 'V';
  return name;
}

std::optional<std::string_view> tree_sprite_name(std::uint8_t kind, std::uint32_t u) {
  if (kind == 3) return (u & 4) == 0 ? TREE_NAMES[1] : TREE_NAMES[2];
  if (kind == 0 || kind >= TREE_NAMES.size()) return std::nullopt;
  return TREE_NAMES[kind];
}

std::uint32_t tree_count(std::uint8_t b3) {
  const std::uint32_t code = b3 & 0x1F;
  return code == 0 ? 1 : std::min((code + 2) / 3, MAX_TREES);
}

std::uint32_t SceneSprites::intern_key(const SpriteKey& key) {
  auto it = std::find(keys.begin(), keys.end(), key);
  if (it != keys.end()) return static_cast<std::uint32_t>(it - keys.begin());
  keys.push_back(key);
  return static_cast<std::uint32_t>(keys.size() - 1);
}

SceneSprites SceneSprites::build(const formats::Map& map, const formats::RecordPool& industries,
                                 std::span<const std::uint8_t> water, const VehicleNames& vehicle_names) {
  core::check_invariant(water.size() == map.width * map.height && map.tile_count() == water.size(),
                        "one water flag and one tile per map tile");
  SceneSprites out;
  for (const std::string& name : vehicle_names) {
    if (name.size() == VEHICLE_NAME_BYTES)
      out.vehicle_map.push_back(out.intern_key({name, BUILDING_VARIANT, SpriteKind::Vehicle}));
    else
      out.vehicle_map.push_back(std::nullopt);
  }
  out.smoke_key = out.intern_key({"SMOKE", MAP_COLOUR_SET, SpriteKind::Smoke});
  add_trees(out, map, water);
  add_buildings(out, map, industries);
  return out;
}

std::vector<std::string> sprite_file_names(const SpriteKey& key, std::uint32_t rotation) {
  const std::uint32_t view = rotation + 1;
  switch (key.kind) {
    case SpriteKind::Building:
      return {fmt::format("bn{}{}.imb", view, key.name), fmt::format("bl{}{}.imb", view, key.name)};
    case SpriteKind::Station:
      return {fmt::format("bl{}{}.imb", view, key.name)};
    case SpriteKind::Tree:
      return {fmt::format("{}{}.imb", key.name, view)};
    case SpriteKind::Vehicle:
      return {fmt::format("cr{}{}.imb", view, key.name)};
    case SpriteKind::Smoke:
      return {fmt::format("{}.imb", key.name)};
  }
  return {};
}

Sprite shadow_picture() {
  Sprite s{ByteVec(SHADOW_W * SHADOW_H * 4, 0), SHADOW_W, SHADOW_H, SHADOW_X, SHADOW_Y};
  for (std::uint64_t py = 0; py < SHADOW_H; ++py)
    for (std::uint64_t px = 0; px < SHADOW_W; ++px) {
      const float a = (float(px) + 0.5f - 36.0f) / 36.0f, b = (float(py) + 0.5f - 13.0f) / 13.0f;
      const float v = std::min(std::max((1.0f - std::sqrt(a * a + b * b)) * 1.6f, 0.0f), 1.0f);
      s.pixels[(py * SHADOW_W + px) * 4 + 3] = static_cast<std::uint8_t>(v * 0.6f * 255.0f);
    }
  return s;
}

SpriteView SpriteView::build(const SceneSprites& sprites, const Assets& assets, std::uint32_t rotation,
                             float height_scale) {
  // Frames refer to pictures by number; an absent frame has none.
  std::vector<Sprite> pictures;
  std::vector<std::vector<std::optional<std::size_t>>> frames(sprites.keys.size());
  for (std::size_t k = 0; k < sprites.keys.size(); ++k) {
    const SpriteKey& key = sprites.keys[k];
    std::optional<SpriteSheet> sheet;
    for (const std::string& name : sprite_file_names(key, rotation))
      if ((sheet = assets.sprite_sheet(name))) break;
    if (!sheet) continue;
    const std::uint64_t per_image = key.kind == SpriteKind::Smoke ? SMOKE_FRAMES : 1;
    for (std::size_t q = 0; q < sheet->image_count(); ++q)
      for (std::uint64_t p = 0; p < per_image; ++p) {
        auto sprite = sheet->decode(q, 0, p, key.palette_variant);
        if (!sprite) {
          frames[k].push_back(std::nullopt);
          continue;
        }
        frames[k].push_back(pictures.size());
        pictures.push_back(std::move(*sprite));
      }
  }
  const std::size_t shadow = pictures.size();
  pictures.push_back(shadow_picture());

  SpriteView view;
  view.atlas = SpriteAtlas::pack(pictures);
  pictures.clear();
  const std::vector<AtlasEntry>& entries = view.atlas.entries;
  auto entry_of = [&](const std::optional<std::size_t>& pic) {
    if (!pic) return AtlasEntry{};
    core::check_invariant(*pic < entries.size(), "a frame's picture lies inside the atlas entries");
    return entries[*pic];
  };
  view.frame_table.resize(frames.size());
  for (std::size_t k = 0; k < frames.size(); ++k)
    for (const auto& pic : frames[k]) view.frame_table[k].push_back(entry_of(pic));

  const AtlasEntry& shade = entries[shadow];
  for (const SpriteInstance& inst : sprites.instances) {
    core::check_invariant(inst.key < sprites.keys.size(), "an instance's key lies inside the keys");
    const std::vector<AtlasEntry>& table = view.frame_table[inst.key];
    if (table.empty()) continue;
    const bool tree = sprites.keys[inst.key].kind == SpriteKind::Tree;
    const std::size_t frame = tree ? inst.variant % table.size() : 0;
    const AtlasEntry& e = table[frame];
    if ((e.present & 1) == 0) continue;
    const std::array<float, 3> pos{inst.x, inst.height * height_scale, inst.y};
    view.sprite_instances.push_back(Inst{pos, 1.0f, e.rect, e.uv});
    if (tree && shade.present != 0) view.shadow_instances.push_back(Inst{pos, 1.0f, shade.rect, shade.uv});
  }
  return view;
}

Scene Scene::assemble(std::shared_ptr<const Assets> assets, std::shared_ptr<const TextureArrays> textures,
                      const formats::Map& map, const sim::SimState& world,
                      std::shared_ptr<const VehicleNames> vehicle_names) {
  const formats::TerrainGrid grid = terrain_grid_for_map(map);
  GroundMap ground =
      build_ground_map(map, world.map.pool(formats::PoolKind::Track), grid, textures->ground.size());
  Scene scene;
  scene.mesh = TerrainMesh::build(map, HEIGHT_SCALE, ground.looks);
  scene.sprites =
      SceneSprites::build(map, world.map.pool(formats::PoolKind::Industry), ground.water, *vehicle_names);
  scene.name = map.name;
  scene.second_text = map.second_text;
  scene.tiles = map.tiles;
  scene.elevations.assign(map.elevations.size(), 0);
  std::transform(map.elevations.begin(), map.elevations.end(), scene.elevations.begin(),
                 [](std::uint16_t e) { return static_cast<std::int16_t>(e); });
  scene.width = scene.extent_width = map.width;
  scene.height = scene.extent_height = map.height;
  scene.version = map.version;
  scene.assets = std::move(assets);
  scene.textures = std::move(textures);
  scene.vehicle_names = std::move(vehicle_names);
  scene.height_scale = HEIGHT_SCALE;
  return scene;
}

Scene Scene::build(std::shared_ptr<const Assets> assets, const formats::Map& map, const sim::SimState& world,
                   std::shared_ptr<const VehicleNames> vehicle_names) {
  auto textures = std::make_shared<const TextureArrays>(TextureArrays::load(*assets));
  return assemble(std::move(assets), std::move(textures), map, world, std::move(vehicle_names));
}

Scene Scene::rebuild(const Scene& previous, const formats::Map& map, const sim::SimState& world) {
  return assemble(previous.assets, previous.textures, map, world, previous.vehicle_names);
}

std::size_t Scene::own_bytes() const {
  std::size_t n = sizeof(Scene) + vector_bytes(mesh.vertices) + vector_bytes(mesh.indices) +
                  vector_bytes(sprites.keys) + vector_bytes(sprites.instances) +
                  vector_bytes(sprites.vehicle_map) + vector_bytes(tiles) + vector_bytes(elevations);
  for (const SpriteKey& k : sprites.keys) n += k.name.capacity();
  return n;
}

}  // namespace kelvo::render
