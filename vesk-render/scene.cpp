#include "vesk-render/scene.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/tile.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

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

// The index in TREE_NAMES of the sheet of a tree kind on a tile with hash
// u; none for kinds without trees.
std::optional<std::size_t> tree_name_index(std::uint8_t kind, std::uint32_t u) {
  if (kind == 3) return (u & 4) == 0 ? 1 : 2;
  if (kind == 0 || kind >= TREE_NAMES.size()) return std::nullopt;
  return kind;
}

// The water flags of a row of tiles.
std::span<const std::uint8_t> water_row(std::span<const std::uint8_t> water, std::uint64_t row,
                                        std::uint64_t width) {
  return water.subspan(row * width, width);
}
std::span<const std::uint8_t> water_row(const Bands<std::uint8_t>& water, std::uint64_t row,
                                        std::uint64_t width) {
  return water.span(row * width, width);
}

// Appends the trees of rows [row0, row1), columns [col0, col1), to `run`,
// which begins at instance `base` of `out`; `starts`, when given, gets the
// first instance of each of those rows.
template <class Water>
void add_trees(SceneSprites& out, std::vector<SpriteInstance>& run, std::size_t base, const formats::Map& map,
               const Water& water, std::uint64_t row0, std::uint64_t row1, std::vector<std::uint32_t>* starts,
               std::uint64_t col0 = 0, std::uint64_t col1 = std::numeric_limits<std::uint64_t>::max()) {
  // Few sheets serve every tree: their keys are looked up once each.
  std::array<std::optional<std::uint32_t>, TREE_NAMES.size()> keys{};
  for (std::uint64_t row = row0; row < row1; ++row) {
    if (starts) starts->push_back(static_cast<std::uint32_t>(base + run.size()));
    const std::span<const std::uint8_t> wet = water_row(water, row, map.width);
    for (std::uint64_t col = col0; col < std::min(col1, map.width); ++col) {
      const std::size_t i = row * map.width + col;
      const Bytes tile = map.tile(i);
      const std::uint8_t b3 = formats::get(tile, formats::tile_field::TREES);
      if (wet[col] != 0 || b3 == 0) continue;
      const auto t = std::uint32_t(col) * 0x9E3779B1u ^ std::uint32_t(row) * 0x85EBCA77u;
      const std::uint32_t u = mix(t ^ 0x7EE5u);
      const auto name = tree_name_index(
          formats::get(tile, formats::tile_field::FLAGS) & formats::tile_field::TREE_KIND_MASK, u);
      if (!name) continue;
      if (!keys[*name])
        keys[*name] = out.intern_key({std::string(TREE_NAMES[*name]), MAP_COLOUR_SET, SpriteKind::Tree});
      const std::uint32_t key = *keys[*name];
      const float h00 = corner(map, col, row), h01 = corner(map, col + 1, row);
      const float h10 = corner(map, col, row + 1), h11 = corner(map, col + 1, row + 1);
      const std::uint32_t n = tree_count(b3);
      for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t e = mix(t ^ (0x7EE6u + j));
        const float fx = float(e & 0xFFFF) / 65535.0f * 0.76f + 0.12f;
        const float fy = float(e >> 16) / 65535.0f * 0.76f + 0.12f;
        const float height = fy * (fx * h11 + (1 - fx) * h10) + (1 - fy) * (fx * h01 + (1 - fx) * h00);
        run.push_back({key, u + 7 * j, float(col) + fx, height, float(row) + fy});
      }
    }
  }
}

// The buildings and stations, in their pool's order, as the last run.
void add_buildings(SceneSprites& out, const formats::Map& map, const formats::RecordPool& industries) {
  std::vector<SpriteInstance> run;
  // Keys already interned, by station type and style (256: none), then by
  // building type: a map has far more buildings than kinds of them.
  constexpr std::size_t STYLES = 257;
  constexpr std::uint32_t UNSEEN = 0xFFFFFFFF;
  std::vector<std::uint32_t> interned(STATION_TYPES * STYLES + MAX_BUILDING_TYPE + 1, UNSEEN);
  for (std::uint64_t id : industries.order()) {
    const formats::PoolRecord* rec = industries.get(id);
    if (rec == nullptr || rec->bytes.size() < formats::industry_record::Y.end()) continue;
    const Bytes b = rec->bytes;
    const auto x = static_cast<std::uint16_t>(formats::get(b, formats::industry_record::X));
    const auto y = static_cast<std::uint16_t>(formats::get(b, formats::industry_record::Y));
    const std::uint8_t type = formats::get(b, formats::industry_record::TYPE);
    if ((x & formats::industry_record::NOT_PLACED) || (y & formats::industry_record::NOT_PLACED)) continue;
    if (x >= map.width || y >= map.height || type > MAX_BUILDING_TYPE) continue;
    std::optional<std::uint8_t> style;
    if (type < STATION_TYPES && b.size() >= formats::industry_record::STATION_STYLE.end())
      style = formats::get(b, formats::industry_record::STATION_STYLE);
    std::uint32_t& key = interned[type < STATION_TYPES ? type * STYLES + style.value_or(STYLES - 1)
                                                       : STATION_TYPES * STYLES + type];
    if (key == UNSEEN && type < STATION_TYPES)
      key = out.intern_key({station_sprite_name(type, style), BUILDING_VARIANT, SpriteKind::Station});
    else if (key == UNSEEN)
      key = out.intern_key({std::string(building_sprite_name(type)), BUILDING_VARIANT, SpriteKind::Building});
    const float h =
        (corner(map, x, y) + corner(map, x + 1u, y) + corner(map, x, y + 1u) + corner(map, x + 1u, y + 1u)) /
        4.0f;
    run.push_back({key, 0, float(x) + 0.5f, h, float(y) + 0.5f});
  }
  out.instances.append_run(std::move(run));
}

// Rows of tiles per run of tree instances: a change redoes the run of its
// rows, and the others stay shared.
std::uint64_t tree_band_rows(const formats::Map& map) {
  return rows_per_band(map.width);
}

// The sprites of a map; `tree_rows`, when given, gets where each row's trees
// begin and, last, where the buildings begin.
template <class Water>
SceneSprites build_sprites(const formats::Map& map, const formats::RecordPool& industries, const Water& water,
                           const VehicleNames& vehicle_names, std::vector<std::uint32_t>* tree_rows) {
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
  const std::uint64_t band = tree_band_rows(map);
  for (std::uint64_t row = 0; row < map.height; row += band) {
    std::vector<SpriteInstance> run;
    add_trees(out, run, out.instances.size(), map, water, row, std::min(row + band, map.height), tree_rows);
    out.instances.append_run(std::move(run));
  }
  if (tree_rows) tree_rows->push_back(static_cast<std::uint32_t>(out.instances.size()));
  add_buildings(out, map, industries);
  return out;
}

// Whether the keys stand in the order a fresh build interns them: the
// vehicles', the smoke's, then by first use among the instances, none unused.
// The trees, the first `trees` instances, use only tree keys, so their walk
// ends once it has seen every tree key.
bool keys_in_build_order(const SceneSprites& s, std::size_t trees) {
  std::vector<std::uint8_t> seen(s.keys.size(), 0);
  std::uint32_t next = 0;
  auto use = [&](std::uint32_t key) {
    if (key >= seen.size()) return false;
    if (seen[key] == 0) {
      if (key != next) return false;
      seen[key] = 1;
      ++next;
    }
    return true;
  };
  for (const auto& v : s.vehicle_map)
    if (v && !use(*v)) return false;
  if (s.smoke_key && !use(*s.smoke_key)) return false;
  const auto tree_keys = static_cast<std::size_t>(std::count_if(
      s.keys.begin(), s.keys.end(), [](const SpriteKey& k) { return k.kind == SpriteKind::Tree; }));
  std::size_t trees_seen = 0;
  auto tree = s.instances.begin();
  for (std::size_t i = 0; i < trees && trees_seen < tree_keys; ++i, ++tree) {
    const std::uint32_t key = tree->key;
    if (key < seen.size() && seen[key] == 0 && s.keys[key].kind == SpriteKind::Tree) ++trees_seen;
    if (!use(key)) return false;
  }
  for (auto it = s.instances.begin_at(trees); it != s.instances.end(); ++it)
    if (!use(it->key)) return false;
  return next == s.keys.size();
}

// The sprites of `previous` with the trees of the tiles in rows [row0,
// row1) and columns [col0, col1) and every building made afresh, and their
// row starts; the runs of other rows stay shared, and the other trees of a
// row are copied. Keys first used by the buildings come last, as a whole
// build interns them. None where the keys would stand in another order than
// a whole build gives (a kind of tree first seen, a kind no longer used), or
// where `previous` was not made in runs of rows.
std::optional<SceneSprites> resplice_sprites(const SceneSprites& previous, std::vector<std::uint32_t>& rows,
                                             const formats::Map& map, const formats::RecordPool& industries,
                                             const Bands<std::uint8_t>& water, std::uint64_t row0,
                                             std::uint64_t row1, std::uint64_t col0, std::uint64_t col1) {
  const std::uint64_t band = tree_band_rows(map);
  const std::uint64_t runs = (map.height + band - 1) / band;
  if (previous.instances.run_count() != runs + 1 || rows.size() != map.height + 1) return std::nullopt;
  SceneSprites out;
  out.keys = previous.keys;
  out.vehicle_map = previous.vehicle_map;
  out.smoke_key = previous.smoke_key;
  std::vector<std::uint32_t> starts;
  for (std::uint64_t k = 0; k < runs; ++k) {
    const std::uint64_t r0 = k * band, r1 = std::min(r0 + band, map.height);
    if (r1 <= row0 || r0 >= row1) {
      out.instances.append_shared(previous.instances.run(k));
      continue;
    }
    // The rows of the run outside [row0, row1) keep their trees.
    const std::vector<SpriteInstance>& was = *previous.instances.run(k);
    const std::uint64_t from = std::max(r0, row0), to = std::min(r1, row1);
    const auto at = [&](std::uint64_t row) {
      return was.begin() + static_cast<std::ptrdiff_t>(rows[row] - rows[r0]);
    };
    std::vector<SpriteInstance> run(was.begin(), at(from));
    run.reserve(was.size());
    // A row's trees stand column by column: those left and right of the
    // columns stay.
    const auto column = [](const SpriteInstance& i) { return static_cast<std::uint64_t>(i.x); };
    for (std::uint64_t row = from; row < to; ++row) {
      auto it = at(row);
      const auto end = at(row + 1);
      starts.push_back(static_cast<std::uint32_t>(out.instances.size() + run.size()));
      for (; it != end && column(*it) < col0; ++it) run.push_back(*it);
      add_trees(out, run, out.instances.size(), map, water, row, row + 1, nullptr, col0, col1);
      while (it != end && column(*it) < col1) ++it;
      run.insert(run.end(), it, end);
    }
    run.insert(run.end(), at(to), was.end());
    out.instances.append_run(std::move(run));
  }
  const auto shift = static_cast<std::int64_t>(out.instances.size()) - std::int64_t{rows.back()};
  std::copy(starts.begin(), starts.end(), rows.begin() + static_cast<std::ptrdiff_t>(row0));
  for (std::size_t r = row1; r < rows.size(); ++r)
    rows[r] = static_cast<std::uint32_t>(std::int64_t{rows[r]} + shift);
  add_buildings(out, map, industries);
  if (!keys_in_build_order(out, rows.back())) return std::nullopt;
  return out;
}

// Whether two tiles differ in what the picture draws of them: the terrain
// kind, the flags (tree kind, bridges), the trees and road, and the track
// piece. Their structure chain and marks change under every moving train and
// puff of smoke, which the live snapshot draws, not the scene.
bool drawn_differs(const std::uint8_t* a, const std::uint8_t* b) {
  const Bytes x(a, formats::TILE_SIZE), y(b, formats::TILE_SIZE);
  using namespace formats::tile_field;
  return formats::get(x, KIND) != formats::get(y, KIND) || formats::get(x, FLAGS) != formats::get(y, FLAGS) ||
         formats::get(x, TREES) != formats::get(y, TREES) || formats::get(x, TRACK) != formats::get(y, TRACK);
}

// Whether two sprite sets hold the same instances: runs a rebuild shared are
// the same without a look.
bool same_instances(const Runs<SpriteInstance>& a, const Runs<SpriteInstance>& b) {
  if (a.size() != b.size() || a.run_count() != b.run_count()) return false;
  for (std::size_t k = 0; k < a.run_count(); ++k)
    if (a.run(k) != b.run(k) && *a.run(k) != *b.run(k)) return false;
  return true;
}

// The tiles of `within` whose drawn bytes differ from those `previous` was
// built from; `rows` takes in each row whose bytes differ at all.
std::optional<TileBox> changed_bytes(const Scene& previous, const formats::Map& map, const TileBox& within,
                                     std::optional<TileBox>& rows) {
  const std::size_t row_bytes = map.width * formats::TILE_SIZE;
  const auto first = static_cast<std::ptrdiff_t>(within.col0 * formats::TILE_SIZE);
  const auto count = static_cast<std::ptrdiff_t>((within.col1 - within.col0 + 1) * formats::TILE_SIZE);
  std::optional<TileBox> box;
  for (std::uint64_t row = within.row0; row <= within.row1; ++row) {
    const auto now = map.tiles.begin() + static_cast<std::ptrdiff_t>(row * row_bytes) + first;
    const auto was = previous.tiles.span(row * row_bytes, row_bytes).begin() + first;
    if (std::equal(now, now + count, was)) continue;
    tile_box_take_in(rows, {within.col0, row, within.col1, row});
    for (std::uint64_t col = within.col0; col <= within.col1; ++col) {
      const auto at = static_cast<std::ptrdiff_t>((col - within.col0) * formats::TILE_SIZE);
      if (drawn_differs(&*(now + at), &*(was + at))) tile_box_take_in(box, {col, row, col, row});
    }
  }
  return box;
}

// The tiles whose look or water differ between two grounds.
std::optional<TileBox> changed_looks(const GroundMap& previous, const GroundMap& ground, std::uint64_t w) {
  std::optional<TileBox> box;
  for (std::size_t i = 0; i < ground.looks.size(); ++i)
    if (ground.looks[i] != previous.looks[i] || ground.water[i] != previous.water[i])
      tile_box_take_in(box, {i % w, i / w, i % w, i / w});
  return box;
}

// The tiles whose vertices a change of the corner heights of the tiles of
// `within` reaches: a corner's height reaches the normals of its neighbours,
// and so the tiles around them. `elevations`, the heights the last scene was
// built from, takes each corner row that changed.
std::optional<TileBox> take_heights(Bands<std::int16_t>& elevations, const formats::Map& map,
                                    const TileBox& within) {
  const std::uint64_t w = map.width, h = map.height, stride = w + 1;
  static_assert(sizeof(map.elevations[0]) == sizeof(elevations[0]));
  const std::size_t cols = within.col1 - within.col0 + 2;
  std::optional<TileBox> box;
  for (std::uint64_t cz = within.row0; cz <= within.row1 + 1; ++cz) {
    const std::span<const std::int16_t> was = elevations.span(cz * stride, stride);
    const std::uint16_t* now = map.elevations.data() + cz * stride;
    if (std::memcmp(now + within.col0, was.data() + within.col0, cols * 2) == 0) continue;
    for (std::uint64_t cx = within.col0; cx <= within.col1 + 1; ++cx) {
      if (static_cast<std::int16_t>(now[cx]) == was[cx]) continue;
      tile_box_take_in(
          box, {cx < 2 ? 0 : cx - 2, cz < 2 ? 0 : cz - 2, std::min(cx + 1, w - 1), std::min(cz + 1, h - 1)});
    }
    // The same bits read as signed.
    const std::span<std::int16_t> row = elevations.write(cz * stride, stride);
    std::memcpy(row.data(), now, stride * 2);
  }
  return box;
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
  const std::optional<std::size_t> i = tree_name_index(kind, u);
  if (!i) return std::nullopt;
  return TREE_NAMES[*i];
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
  return build_sprites(map, industries, water, vehicle_names, nullptr);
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

std::vector<std::optional<Sprite>> key_frames(const SpriteKey& key, const Assets& assets,
                                              std::uint32_t rotation) {
  std::vector<std::optional<Sprite>> out;
  std::optional<SpriteSheet> sheet;
  for (const std::string& name : sprite_file_names(key, rotation))
    if ((sheet = assets.sprite_sheet(name))) break;
  if (!sheet) return out;
  const std::uint64_t per_image = key.kind == SpriteKind::Smoke ? SMOKE_FRAMES : 1;
  for (std::size_t q = 0; q < sheet->image_count(); ++q)
    for (std::uint64_t p = 0; p < per_image; ++p) {
      auto sprite = sheet->decode(q, 0, p, key.palette_variant);
      out.push_back(sprite ? std::optional(std::move(*sprite)) : std::nullopt);
    }
  return out;
}

SpriteView SpriteView::build(const SceneSprites& sprites, const Assets& assets, std::uint32_t rotation,
                             float height_scale) {
  // Frames refer to pictures by number; an absent frame has none.
  std::vector<Sprite> pictures;
  std::vector<std::vector<std::optional<std::size_t>>> frames(sprites.keys.size());
  for (std::size_t k = 0; k < sprites.keys.size(); ++k)
    for (std::optional<Sprite>& sprite : key_frames(sprites.keys[k], assets, rotation)) {
      if (!sprite) {
        frames[k].push_back(std::nullopt);
        continue;
      }
      frames[k].push_back(pictures.size());
      pictures.push_back(std::move(*sprite));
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

  view.shadow = entries[shadow];
  view.place(sprites, height_scale);
  return view;
}

std::optional<PlacedSprite> place_instance(const SceneSprites& sprites,
                                           const std::vector<std::vector<AtlasEntry>>& frame_table,
                                           const AtlasEntry& shadow, const SpriteInstance& inst,
                                           float height_scale) {
  core::check_invariant(inst.key < sprites.keys.size() && inst.key < frame_table.size(),
                        "an instance's key lies inside the keys and the frame table");
  const std::vector<AtlasEntry>& table = frame_table[inst.key];
  if (table.empty()) return std::nullopt;
  const bool tree = sprites.keys[inst.key].kind == SpriteKind::Tree;
  const std::size_t frame = tree ? inst.variant % table.size() : 0;
  const AtlasEntry& e = table[frame];
  if ((e.present & 1) == 0) return std::nullopt;
  const std::array<float, 3> pos{inst.x, inst.height * height_scale, inst.y};
  PlacedSprite out{Inst{pos, 1.0f, e.rect, e.uv}, std::nullopt};
  if (tree && shadow.present != 0) out.shadow = Inst{pos, 1.0f, shadow.rect, shadow.uv};
  return out;
}

void SpriteView::place(const SceneSprites& sprites, float height_scale) {
  sprite_instances.clear();
  shadow_instances.clear();
  for (const SpriteInstance& inst : sprites.instances) {
    const std::optional<PlacedSprite> p = place_instance(sprites, frame_table, shadow, inst, height_scale);
    if (!p) continue;
    sprite_instances.push_back(p->sprite);
    if (p->shadow) shadow_instances.push_back(*p->shadow);
  }
}

namespace {

// The fields a scene copies from its map.
void take_map(Scene& scene, const formats::Map& map) {
  scene.name = map.name;
  scene.second_text = map.second_text;
  scene.width = scene.extent_width = map.width;
  scene.height = scene.extent_height = map.height;
  scene.version = map.version;
}

// Corner heights per band of elevations: whole corner rows.
std::size_t elevation_band(const formats::Map& map) {
  return (map.width + 1) * rows_per_band(map.width);
}

GroundMap ground_for(const formats::Map& map, const sim::SimState& world, const TextureArrays& textures) {
  const formats::TerrainGrid grid = terrain_grid_for_map(map);
  return build_ground_map(map, world.map.pool(formats::PoolKind::Track), grid, textures.ground.size());
}

}  // namespace

Scene Scene::assemble(std::shared_ptr<const Assets> assets, std::shared_ptr<const TextureArrays> textures,
                      const formats::Map& map, const sim::SimState& world,
                      std::shared_ptr<const VehicleNames> vehicle_names) {
  auto ground = std::make_shared<const GroundMap>(ground_for(map, world, *textures));
  Scene scene;
  scene.mesh = TerrainMesh::build(map, HEIGHT_SCALE, ground->looks);
  scene.tiles = Bands<std::uint8_t>(map.tiles, rows_per_band(map.width) * map.width * formats::TILE_SIZE);
  scene.sprites = build_sprites(map, world.map.pool(formats::PoolKind::Industry), ground->water,
                                *vehicle_names, &scene.tree_rows);
  take_map(scene, map);
  // The same bits read as signed: a plain copy.
  const auto* elevations = reinterpret_cast<const std::int16_t*>(map.elevations.data());
  scene.elevations =
      Bands<std::int16_t>(std::vector(elevations, elevations + map.elevations.size()), elevation_band(map));
  scene.assets = std::move(assets);
  scene.textures = std::move(textures);
  scene.vehicle_names = std::move(vehicle_names);
  scene.height_scale = HEIGHT_SCALE;
  scene.ground = std::move(ground);
  return scene;
}

Scene Scene::build(std::shared_ptr<const Assets> assets, const formats::Map& map, const sim::SimState& world,
                   std::shared_ptr<const VehicleNames> vehicle_names) {
  auto textures = std::make_shared<const TextureArrays>(TextureArrays::load(*assets));
  return assemble(std::move(assets), std::move(textures), map, world, std::move(vehicle_names));
}

// The ground is redone around the changed tiles where a part gives what the
// whole would, else whole; what follows from it is redone only where it
// changed.
Scene Scene::rebuild(const Scene& previous, const formats::Map& map, const sim::SimState& world,
                     const std::optional<TileBox>& changed) {
  const bool comparable =
      previous.ground && previous.textures && previous.vehicle_names && map.width == previous.width &&
      map.height == previous.height && map.width > 0 && map.height > 0 &&
      previous.tiles.size() == map.tiles.size() && previous.elevations.size() == map.elevations.size() &&
      previous.elevations.per_band() == elevation_band(map) && previous.tree_rows.size() == map.height + 1 &&
      previous.mesh.width == map.width && previous.mesh.height == map.height &&
      previous.mesh.vertices.size() == map.width * map.height * 4 &&
      (!changed || (changed->col0 <= changed->col1 && changed->row0 <= changed->row1 &&
                    changed->col1 < map.width && changed->row1 < map.height));
  if (!comparable) return assemble(previous.assets, previous.textures, map, world, previous.vehicle_names);
  const TileBox within = changed ? *changed : TileBox{0, 0, map.width - 1, map.height - 1};
  std::optional<TileBox> rows;
  const std::optional<TileBox> bytes = changed_bytes(previous, map, within, rows);
  const formats::RecordPool& tracks = world.map.pool(formats::PoolKind::Track);
  std::optional<TileBox> looks;
  std::optional<GroundMap> updated = update_ground_map(*previous.ground, previous.tiles, map, tracks, bytes,
                                                       previous.textures->ground.size(), &looks, changed);
  if (!updated) {
    updated = ground_for(map, world, *previous.textures);
    looks = changed_looks(*previous.ground, *updated, map.width);
  }
  auto ground = std::make_shared<const GroundMap>(std::move(*updated));
  std::optional<TileBox> box = bytes;
  if (looks) tile_box_take_in(box, *looks);
  Scene scene;
  scene.elevations = previous.elevations;
  const std::optional<TileBox> heights = take_heights(scene.elevations, map, within);
  if (heights) tile_box_take_in(box, *heights);
  scene.mesh = previous.mesh;
  if (box) scene.mesh.rebuild_tiles(map, HEIGHT_SCALE, ground->looks, *box);
  if (heights) scene.mesh.max_height = max_corner_height(map, HEIGHT_SCALE);
  // Only the rows whose bytes changed are written: the rest stay shared.
  scene.tiles = previous.tiles;
  if (rows) {
    const std::size_t row_bytes = map.width * formats::TILE_SIZE;
    for (std::uint64_t row = rows->row0; row <= rows->row1; ++row) {
      const auto from = map.tiles.begin() + static_cast<std::ptrdiff_t>(row * row_bytes);
      std::copy_n(from, row_bytes, scene.tiles.write(row * row_bytes, row_bytes).begin());
    }
  }
  scene.rebuilt_from = &previous;
  scene.rebuilt_tiles = box;
  const formats::RecordPool& industries = world.map.pool(formats::PoolKind::Industry);
  scene.tree_rows = previous.tree_rows;
  std::optional<SceneSprites> sprites =
      resplice_sprites(previous.sprites, scene.tree_rows, map, industries, ground->water, box ? box->row0 : 0,
                       box ? box->row1 + 1 : 0, box ? box->col0 : 0, box ? box->col1 + 1 : 0);
  if (sprites) {
    scene.sprites = std::move(*sprites);
  } else {
    scene.tree_rows.clear();
    scene.sprites = build_sprites(map, industries, ground->water, *previous.vehicle_names, &scene.tree_rows);
  }
  take_map(scene, map);
  scene.assets = previous.assets;
  scene.textures = previous.textures;
  scene.vehicle_names = previous.vehicle_names;
  scene.height_scale = HEIGHT_SCALE;
  scene.ground = std::move(ground);
  scene.rebuilt_unchanged = !box && scene.sprites.keys == previous.sprites.keys &&
                            same_instances(scene.sprites.instances, previous.sprites.instances) &&
                            scene.name == previous.name && scene.second_text == previous.second_text &&
                            scene.version == previous.version && previous.height_scale == HEIGHT_SCALE;
  return scene;
}

std::size_t Scene::own_bytes() const {
  std::size_t n = sizeof(Scene) + mesh.vertices.bytes() + (mesh.indices ? vector_bytes(*mesh.indices) : 0) +
                  vector_bytes(sprites.keys) + sprites.instances.bytes() + vector_bytes(sprites.vehicle_map) +
                  tiles.bytes() + elevations.bytes();
  for (const SpriteKey& k : sprites.keys) n += k.name.capacity();
  if (ground) n += ground->looks.bytes() + ground->water.bytes();
  n += vector_bytes(tree_rows);
  return n;
}

}  // namespace kelvo::render
