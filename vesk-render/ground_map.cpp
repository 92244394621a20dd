#include "vesk-render/ground_map.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

namespace kelvo::render {

namespace {

using core::Bytes;

// Connection code (Track byte 0) to the layer of its piece in "tracks.imb".
constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 50> TRACK_PIECES{{
    {1, 0},    {2, 9},    {4, 52},   {8, 57},   {9, 2},    {16, 39},  {17, 1},   {18, 41},  {19, 43},
    {21, 63},  {25, 4},   {32, 44},  {33, 3},   {34, 10},  {35, 11},  {36, 53},  {38, 12},  {42, 38},
    {49, 5},   {50, 45},  {51, 7},   {64, 21},  {66, 23},  {68, 22},  {69, 19},  {70, 25},  {72, 24},
    {76, 26},  {81, 37},  {84, 50},  {85, 6},   {98, 46},  {100, 55}, {102, 28}, {128, 29}, {132, 54},
    {136, 30}, {137, 32}, {138, 51}, {140, 58}, {144, 40}, {145, 42}, {152, 59}, {153, 8},  {162, 64},
    {168, 20}, {170, 13}, {196, 56}, {200, 31}, {204, 27},
}};
// Pieces of the second track sheet follow the padded first one.
constexpr std::uint16_t SECOND_SHEET_OFFSET = 65;
// Ground overlays whose piece lies in this window are shore pieces.
constexpr std::uint32_t SHORE_FIRST = 5;
constexpr std::uint32_t SHORE_PIECES = 8;

constexpr std::uint32_t overlay_code(OverlayStack stack, std::uint32_t turns, std::uint32_t layer) {
  return static_cast<std::uint32_t>(stack) << 14 | turns << 12 | (layer & 0xFFF);
}

std::optional<std::uint16_t> track_record_layer(const formats::RecordPool& tracks, std::uint16_t id);

bool is_water(const formats::TerrainTables& t, std::uint16_t code) {
  return code <= formats::TERRAIN_MAX_WORD && t.class_of[code >> 6] == formats::WATER_CLASS;
}

bool draws_for(const formats::TerrainTables& t, std::uint16_t word) {
  return !(word <= formats::TERRAIN_MAX_WORD && t.is_own(t.word_class(word), word >> 6));
}

// The cells of a row's columns [col0, col1) that take a random draw.
std::uint32_t row_draws(Bytes tiles, std::uint64_t width, std::uint64_t row, std::uint64_t col0,
                        std::uint64_t col1) {
  const formats::TerrainTables& t = formats::terrain_tables();
  std::uint32_t n = 0;
  for (std::uint64_t col = col0; col < col1; ++col) {
    const Bytes tile = tiles.subspan((row * width + col) * formats::TILE_SIZE, formats::TILE_SIZE);
    n += draws_for(t, formats::get(tile, formats::tile_field::KIND)) ? 1 : 0;
  }
  return n;
}

// The generator's state after `steps` more steps, in logarithmic time: the
// step is an affine map, composed with itself by squaring.
std::uint32_t rng_skip(std::uint32_t state, std::uint64_t steps) {
  std::uint32_t zero = 0, one = 1;
  std::uint32_t add = core::range_rng_step(zero);
  std::uint32_t mul = core::range_rng_step(one) - add;
  std::uint32_t acc_mul = 1, acc_add = 0;
  for (; steps != 0; steps >>= 1) {
    if (steps & 1) {
      acc_mul *= mul;
      acc_add = acc_add * mul + add;
    }
    add = (mul + 1) * add;
    mul *= mul;
  }
  return acc_mul * state + acc_add;
}

bool has_road(Bytes tiles, std::size_t i) {
  return (formats::get(tiles.subspan(i * formats::TILE_SIZE, formats::TILE_SIZE),
                       formats::tile_field::TREES) &
          formats::TILE_ROAD) != 0;
}

// Marks the road tiles joined (side by side, through road tiles) to a road
// tile of `box`, and grows `reach` over them: a road piece's look follows
// its neighbours' pieces, and theirs their neighbours', along the road.
void mark_roads(Bytes tiles, std::uint64_t width, std::uint64_t height, const TileBox& box,
                std::unordered_set<std::uint64_t>& joined, TileBox& reach) {
  std::vector<std::uint64_t> todo;
  auto visit = [&](std::uint64_t i) {
    if (!has_road(tiles, i) || !joined.insert(i).second) return;
    todo.push_back(i);
  };
  for (std::uint64_t row = box.row0; row <= box.row1; ++row)
    for (std::uint64_t col = box.col0; col <= box.col1; ++col) visit(row * width + col);
  while (!todo.empty()) {
    const std::uint64_t i = todo.back();
    todo.pop_back();
    const std::uint64_t col = i % width, row = i / width;
    std::optional<TileBox> grown = reach;
    tile_box_take_in(grown, {col, row, col, row});
    reach = *grown;
    if (col > 0) visit(i - 1);
    if (col + 1 < width) visit(i + 1);
    if (row > 0) visit(i - width);
    if (row + 1 < height) visit(i + width);
  }
}

// The tiles of `within` whose kind word or road mark differ between the
// tiles `before` and `now`: all that the terrain grid reads of a tile.
std::optional<TileBox> changed_ground(const Bands<std::uint8_t>& before, Bytes now, std::uint64_t width,
                                      const TileBox& within) {
  std::optional<TileBox> box;
  for (std::uint64_t row = within.row0; row <= within.row1; ++row) {
    const std::size_t first = (row * width + within.col0) * formats::TILE_SIZE;
    const std::size_t count = (within.col1 - within.col0 + 1) * formats::TILE_SIZE;
    const Bytes was = before.span(first, count), is = now.subspan(first, count);
    for (std::uint64_t col = within.col0; col <= within.col1; ++col) {
      const std::size_t at = (col - within.col0) * formats::TILE_SIZE;
      const Bytes a = was.subspan(at, formats::TILE_SIZE), b = is.subspan(at, formats::TILE_SIZE);
      if (formats::get(a, formats::tile_field::KIND) != formats::get(b, formats::tile_field::KIND) ||
          ((formats::get(a, formats::tile_field::TREES) ^ formats::get(b, formats::tile_field::TREES)) &
           formats::TILE_ROAD) != 0)
        tile_box_take_in(box, {col, row, col, row});
    }
  }
  return box;
}

TileBox grown_box(const TileBox& b, std::uint64_t by, std::uint64_t width, std::uint64_t height) {
  return {b.col0 < by ? 0 : b.col0 - by, b.row0 < by ? 0 : b.row0 - by, std::min(b.col1 + by, width - 1),
          std::min(b.row1 + by, height - 1)};
}

}  // namespace

std::uint64_t rows_per_band(std::uint64_t width) {
  constexpr std::uint64_t TILES_PER_BAND = 1024;
  return std::max<std::uint64_t>(1, TILES_PER_BAND / std::max<std::uint64_t>(width, 1));
}

formats::TerrainGrid terrain_grid_for_map(const formats::Map& map) {
  std::uint32_t seed = TERRAIN_SEED;
  formats::TerrainGrid grid = map.version > formats::MAP_VERSION_9020
                                  ? formats::ground_grid_new(map.width, map.height, map)
                                  : formats::terrain_grid_from_map(map.width, map.height, map, seed);
  grid.rebuild_all(seed);
  return grid;
}

std::optional<std::uint16_t> track_piece_layer(std::uint8_t code) {
  // A table of every code's piece: each of a map's many Track records asks.
  static constexpr std::uint16_t NONE = 0xFFFF;
  static constexpr std::array<std::uint16_t, 256> PIECES = [] {
    std::array<std::uint16_t, 256> out{};
    out.fill(NONE);
    for (auto [c, layer] : TRACK_PIECES)
      if (out[c] == NONE) out[c] = layer;
    return out;
  }();
  if (PIECES[code] == NONE) return std::nullopt;
  return PIECES[code];
}

std::optional<std::uint16_t> tile_track_layer(Bytes tile, const formats::RecordPool& tracks) {
  // The id takes both bytes: maps with more than 255 Track records use them.
  return track_record_layer(tracks, formats::get(tile, formats::tile_field::TRACK));
}

std::vector<std::uint32_t> track_layers_by_id(const formats::RecordPool& tracks) {
  std::vector<std::uint32_t> out;
  for (std::uint64_t id : tracks.order()) {
    if (id > std::numeric_limits<std::uint16_t>::max()) continue;  // no tile can name it
    if (id >= out.size()) out.resize(id + 1, NO_LAYER);
    const auto layer = track_record_layer(tracks, static_cast<std::uint16_t>(id));
    out[id] = layer ? std::uint32_t{*layer} : NO_LAYER;
  }
  return out;
}

namespace {

std::optional<std::uint16_t> track_record_layer(const formats::RecordPool& tracks, std::uint16_t id) {
  const formats::PoolRecord* rec = tracks.get(id);
  if (rec == nullptr || rec->bytes.empty()) return std::nullopt;
  auto layer = track_piece_layer(formats::get(rec->bytes, formats::track_record::CONNECTION));
  if (!layer) return std::nullopt;
  if (rec->bytes.size() >= formats::track_record::SHEET_FLAGS.end() &&
      (formats::get(rec->bytes, formats::track_record::SHEET_FLAGS) & formats::track_record::SECOND_SHEET) !=
          0)
    *layer = static_cast<std::uint16_t>(*layer + SECOND_SHEET_OFFSET);
  return layer;
}

}  // namespace

std::array<std::uint32_t, 4> tile_overlays(const formats::TerrainCell& cell) {
  std::array<std::uint32_t, 4> slots{NO_LAYER, NO_LAYER, NO_LAYER, NO_LAYER};
  std::size_t used = 0;
  for (std::uint32_t code : cell.layers) {
    if (used == slots.size()) break;
    const std::uint32_t v = code & 0xFFFF, k = (v >> 3) & 7, turns = (code >> 16) & 3, piece = v >> 6;
    std::uint32_t out = 0;
    if (k == 3) {
      out = overlay_code(OverlayStack::Road, turns, piece);
    } else if (k == 2) {
      out = overlay_code(OverlayStack::River, turns, piece);
    } else if (k == 0) {
      const bool shore = piece >= SHORE_FIRST && piece - SHORE_FIRST < SHORE_PIECES;
      out = shore ? overlay_code(OverlayStack::Shore, turns, piece - SHORE_FIRST)
                  : overlay_code(OverlayStack::Ground, turns, piece);
    } else {
      continue;  // other layers (territory borders) are not drawn on the ground
    }
    slots[used++] = out;
  }
  return slots;
}

namespace {

// Writes the look of a cell, field by field, over a fresh `look`: a look
// made aside and then copied is read back whole just after its fields
// were written one by one, which stalls the copy.
void put_look(TileLook& look, const formats::TerrainTables& t, const formats::TerrainCell& cell,
              std::optional<std::uint16_t> track, std::size_t ground_layers) {
  look.track = track;
  look.overlays = tile_overlays(cell);
  const std::uint16_t g = cell.word <= formats::TERRAIN_MAX_WORD ? t.layer[cell.word >> 6] : 0;
  set_ground_look(look, g, cell.word, ground_layers);
}

}  // namespace

TileLook tile_look(const formats::TerrainCell& cell, Bytes tile, const formats::RecordPool& tracks,
                   std::size_t ground_layers) {
  TileLook look;
  put_look(look, formats::terrain_tables(), cell, tile_track_layer(tile, tracks), ground_layers);
  return look;
}

bool ground_draws_for(std::uint16_t word) {
  return draws_for(formats::terrain_tables(), word);
}

GroundMap build_ground_map(const formats::Map& map, const formats::RecordPool& tracks,
                           const formats::TerrainGrid& grid, std::size_t ground_layers) {
  const formats::TerrainTables& t = formats::terrain_tables();
  const std::size_t count = map.width * map.height;
  core::check_invariant(grid.cells().size() == count && map.tile_count() == count,
                        "the terrain grid and the tiles hold one entry per tile");
  GroundMap out;
  const std::uint64_t per_band = rows_per_band(map.width) * map.width;
  out.looks = Bands<TileLook>(per_band);
  out.water = Bands<std::uint8_t>(per_band);
  // Each record's piece is looked up once, not once per tile naming it:
  // every stored record, as a tile finds it, whether its pool's order
  // reaches it or not.
  std::vector<std::uint32_t> stored_layers;
  for (const formats::PoolRecord& r : tracks.records) {
    if (r.id > std::numeric_limits<std::uint16_t>::max()) continue;  // no tile can name it
    if (r.id >= stored_layers.size()) stored_layers.resize(r.id + 1, NO_LAYER);
    const auto layer = track_record_layer(tracks, static_cast<std::uint16_t>(r.id));
    stored_layers[r.id] = layer ? std::uint32_t{*layer} : NO_LAYER;
  }
  const Bytes tiles(map.tiles);
  std::vector<TileLook> band;
  std::vector<std::uint8_t> water_band;
  band.reserve(std::min<std::size_t>(per_band, count));
  for (std::size_t i = 0; i < count; ++i) {
    const formats::TerrainCell& cell = grid.cells()[i];
    water_band.push_back(is_water(t, cell.word) ? 1 : 0);
    const std::uint16_t id =
        formats::get(tiles.subspan(i * formats::TILE_SIZE, formats::TILE_SIZE), formats::tile_field::TRACK);
    const std::uint32_t layer = id < stored_layers.size() ? stored_layers[id] : NO_LAYER;
    put_look(
        band.emplace_back(), t, cell,
        layer == NO_LAYER ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(layer)),
        ground_layers);
    if (band.size() == per_band || i + 1 == count) {
      out.looks.append_band(std::exchange(band, {}));
      out.water.append_band(std::exchange(water_band, {}));
      band.reserve(std::min<std::size_t>(per_band, count - i - 1));
    }
  }
  out.draws_before_row.reserve(map.height + 1);
  std::uint32_t draws = 0;
  for (std::uint64_t row = 0; row < map.height; ++row) {
    out.draws_before_row.push_back(draws);
    draws += row_draws(Bytes(map.tiles), map.width, row, 0, map.width);
  }
  out.draws_before_row.push_back(draws);
  out.track_layers = track_layers_by_id(tracks);
  return out;
}

void set_ground_look(TileLook& look, std::uint16_t g, std::uint16_t code, std::size_t ground_layers) {
  if (g <= LAST_GROUND_LOOK) {
    look.ground =
        ground_layers == 0 ? 0 : static_cast<std::uint16_t>(std::min<std::size_t>(g, ground_layers - 1));
    look.water.reset();
    look.turns = static_cast<std::uint8_t>((code >> 4) & 3);
  } else {
    look.ground.reset();
    look.water = static_cast<std::uint16_t>(g - (LAST_GROUND_LOOK + 1));
    look.turns = 0;
  }
}

void tile_box_take_in(std::optional<TileBox>& box, const TileBox& more) {
  if (!box) {
    box = more;
    return;
  }
  box->col0 = std::min(box->col0, more.col0), box->row0 = std::min(box->row0, more.row0);
  box->col1 = std::max(box->col1, more.col1), box->row1 = std::max(box->row1, more.row1);
}

std::optional<GroundMap> update_ground_map(const GroundMap& previous, const Bands<std::uint8_t>& before,
                                           const formats::Map& map, const formats::RecordPool& tracks,
                                           const std::optional<TileBox>& changed, std::size_t ground_layers,
                                           std::optional<TileBox>* redone,
                                           const std::optional<TileBox>& told) {
  const std::uint64_t w = map.width, h = map.height;
  const Bytes tiles(map.tiles);
  if (map.version <= formats::MAP_VERSION_9020 || w == 0 || h == 0 || before.size() != tiles.size() ||
      previous.looks.size() != w * h || previous.draws_before_row.size() != h + 1)
    return std::nullopt;
  if (told && (told->col0 > told->col1 || told->row0 > told->row1 || told->col1 >= w || told->row1 >= h))
    return std::nullopt;
  // Tiles whose look is redone: those near a changed tile, along the roads
  // joined to them, and those of Track records whose piece changed.
  // The grid reads only the kind words and the road marks: tiles where
  // nothing else changed keep their ground, and only their track is redone.
  const std::optional<TileBox> ground = changed ? changed_ground(before, tiles, w, *changed) : std::nullopt;
  std::unordered_set<std::uint64_t> joined;
  std::optional<TileBox> reach;
  std::optional<TileBox> near;
  if (ground) {
    for (std::uint64_t row = ground->row0; row <= ground->row1; ++row)
      if (row_draws(before.span(row * w * formats::TILE_SIZE, w * formats::TILE_SIZE), w, 0, ground->col0,
                    ground->col1 + 1) != row_draws(tiles, w, row, ground->col0, ground->col1 + 1))
        return std::nullopt;
    near = grown_box(*ground, 1, w, h);
    reach = near;
    mark_roads(tiles, w, h, *near, joined, *reach);
  }
  auto redo = [&](std::uint64_t col, std::uint64_t row) {
    return (near && col >= near->col0 && col <= near->col1 && row >= near->row0 && row <= near->row1) ||
           joined.contains(row * w + col);
  };
  GroundMap out;
  out.looks = previous.looks;
  out.water = previous.water;
  out.draws_before_row = previous.draws_before_row;
  // Told which tiles changed, only the Track records they name can have a
  // new piece; else every record is looked at.
  std::vector<std::uint8_t> moved_track;
  if (told) {
    out.track_layers = previous.track_layers;
    moved_track.assign(out.track_layers.size(), 0);
    for (std::uint64_t row = told->row0; row <= told->row1; ++row)
      for (std::uint64_t col = told->col0; col <= told->col1; ++col) {
        const std::uint16_t id = formats::get(map.tile(row * w + col), formats::tile_field::TRACK);
        const auto layer = track_record_layer(tracks, id);
        const std::uint32_t now = layer ? std::uint32_t{*layer} : NO_LAYER;
        if (id >= out.track_layers.size()) {
          if (now == NO_LAYER) continue;
          out.track_layers.resize(id + 1, NO_LAYER);
          moved_track.resize(id + 1, 0);
        }
        moved_track[id] = moved_track[id] != 0 || out.track_layers[id] != now ? 1 : 0;
        out.track_layers[id] = now;
      }
  } else {
    out.track_layers = track_layers_by_id(tracks);
    moved_track.assign(std::max(out.track_layers.size(), previous.track_layers.size()), 0);
    for (std::size_t id = 0; id < moved_track.size(); ++id) {
      const std::uint32_t was = id < previous.track_layers.size() ? previous.track_layers[id] : NO_LAYER;
      const std::uint32_t now = id < out.track_layers.size() ? out.track_layers[id] : NO_LAYER;
      moved_track[id] = was != now ? 1 : 0;
    }
  }
  const bool any_track = std::find(moved_track.begin(), moved_track.end(), 1) != moved_track.end();
  std::optional<TileBox> looks_box;
  // A Track record's piece, and a tile's Track id, reach only the track
  // layer of the tile.
  auto retrack = [&](std::uint64_t col, std::uint64_t row) {
    const std::size_t i = row * w + col;
    const std::optional<std::uint16_t> track = tile_track_layer(map.tile(i), tracks);
    if (out.looks[i].track == track) return;
    out.looks.edit(i).track = track;
    if (out.looks[i] != previous.looks[i]) tile_box_take_in(looks_box, {col, row, col, row});
  };
  const TileBox named = told ? *told : TileBox{0, 0, w - 1, h - 1};
  if (any_track)
    for (std::uint64_t row = named.row0; row <= named.row1; ++row)
      for (std::uint64_t col = named.col0; col <= named.col1; ++col) {
        const std::uint16_t id = formats::get(map.tile(row * w + col), formats::tile_field::TRACK);
        if (id < moved_track.size() && moved_track[id] != 0 && !redo(col, row)) retrack(col, row);
      }
  if (changed)
    for (std::uint64_t row = changed->row0; row <= changed->row1; ++row)
      for (std::uint64_t col = changed->col0; col <= changed->col1; ++col)
        if (!redo(col, row)) retrack(col, row);
  if (redone) *redone = looks_box;
  if (!reach) return out;
  // The grid holds the reached tiles and two more around them: enough for
  // each redone tile to see its neighbours, and a river mouth the tile past
  // them. The pieces' variants follow their place on the map.
  const TileBox part = grown_box(*reach, 2, w, h);
  formats::TerrainGrid grid = formats::ground_grid_window(
      w, h, part.col0, part.row0, part.col1 - part.col0 + 1, part.row1 - part.row0 + 1, tiles);
  grid.rebuild_rivers();
  grid.rebuild_roads();
  const formats::TerrainTables& t = formats::terrain_tables();
  for (std::uint64_t row = reach->row0; row <= reach->row1; ++row) {
    // Each row starts from the state the whole map's pass has there.
    std::uint32_t rng =
        rng_skip(TERRAIN_SEED, previous.draws_before_row[row] + row_draws(tiles, w, row, 0, reach->col0));
    grid.rebuild_rect(static_cast<std::int64_t>(reach->col0), static_cast<std::int64_t>(row),
                      static_cast<std::int64_t>(reach->col1 - reach->col0 + 1), 1, rng);
    for (std::uint64_t col = reach->col0; col <= reach->col1; ++col) {
      if (!redo(col, row)) continue;
      const std::size_t i = row * w + col;
      const formats::TerrainCell& cell =
          grid.cell(static_cast<std::int64_t>(col), static_cast<std::int64_t>(row));
      out.water.edit(i) = is_water(t, cell.word) ? 1 : 0;
      out.looks.edit(i) = tile_look(cell, map.tile(i), tracks, ground_layers);
      if (out.looks[i] != previous.looks[i] || out.water[i] != previous.water[i])
        tile_box_take_in(looks_box, {col, row, col, row});
    }
  }
  if (redone) *redone = looks_box;
  return out;
}

}  // namespace kelvo::render
