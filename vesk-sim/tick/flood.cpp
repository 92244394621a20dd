/*
 * Turns the low ground around a territory's lowest tile into water and repairs what depended on
 * it. scenario_flood fixes the set of flooded tiles first, from the untouched heights, then
 * removes trains, station buildings and the remaining track, buildings, rivers and roads, and
 * writes water and new corner heights. Afterwards it refreshes marks over the whole map, rebuilds
 * the station networks and repairs the surroundings of the flooded box. Basin gives access to
 * tiles and corners, Flood carries the state and both generators through the steps, and the calls
 * into other systems go through FloodServices. The order matters, as later steps use copies taken
 * before the water came.
 */
#include "vesk-sim/tick/flood.hpp"

#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/bulldoze.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/scenario/editor.hpp"
#include "vesk-sim/tick/track_trains.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
using formats::get;
using formats::put;

// Above any possible corner sum, since four signed 16-bit heights reach at most 131068; the first
// tile of the territory therefore always replaces it.
constexpr std::int64_t NO_LOWEST = 999999;
constexpr std::uint8_t UNTESTED = 0, FLOODED = 1, DRY = 2;
constexpr std::uint8_t RIVER_BIT = tile::RIVER;

struct Pos {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// One flood's view of the map.
struct Basin {
  formats::Map& map;
  std::int64_t w;
  std::int64_t h;

  // Neither this nor corner() checks its range, so callers must keep x and y on the map.
  std::size_t at(std::int64_t x, std::int64_t y) const { return static_cast<std::size_t>(y * w + x); }
  MutBytes tile_at(std::int64_t x, std::int64_t y) const { return map.tile(at(x, y)); }
  // Corners form a grid one wider and one taller than the tiles, hence the row length w + 1.
  // Neighbouring tiles share them, so writing one changes the shape of up to four tiles.
  std::uint16_t& corner(std::int64_t x, std::int64_t y) const {
    return map.elevations[static_cast<std::size_t>(y * (w + 1) + x)];
  }
  // Heights are stored unsigned but mean signed values: 65533 counts as -3. The sum is four times
  // the tile's mean height, which avoids rounding when tiles are compared.
  std::int64_t corner_sum(std::int64_t x, std::int64_t y) const {
    return std::int64_t{static_cast<std::int16_t>(corner(x, y))} +
           static_cast<std::int16_t>(corner(x + 1, y)) + static_cast<std::int16_t>(corner(x, y + 1)) +
           static_cast<std::int16_t>(corner(x + 1, y + 1));
  }
  bool water(std::int64_t x, std::int64_t y) const {
    return formats::terrain_tables().word_class(get(tile_at(x, y), tile::KIND)) == formats::WATER_CLASS;
  }
  // The rectangle clamped to the map; none when nothing is left.
  std::optional<TileRect> clamp(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
    x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min(x1, w - 1), y1 = std::min(y1, h - 1);
    if (x0 > x1 || y0 > y1) return {};
    return TileRect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                    static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
  }
};

std::optional<Pos> lowest_tile(const Basin& b, std::uint8_t territory, std::int64_t& sum) {
  std::optional<Pos> best;
  sum = NO_LOWEST;
  for (std::int64_t y = 0; y < b.h; ++y)
    for (std::int64_t x = 0; x < b.w; ++x) {
      if (get(b.tile_at(x, y), tile::TERRITORY) != territory) continue;
      const std::int64_t s = b.corner_sum(x, y);
      // The strict comparison keeps the first tile in row order when several are equally low.
      if (s < sum) sum = s, best = Pos{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }
  return best;
}

// Marks the basin connected to `start` whose corner sums stay at most `threshold`.
std::vector<std::uint8_t> fill(const Basin& b, Pos start, std::int64_t threshold) {
  std::vector<std::uint8_t> flood(static_cast<std::size_t>(b.w * b.h), UNTESTED);
  std::vector<Pos> stack{start};
  flood[b.at(start.x, start.y)] = FLOODED;
  auto test = [&](std::int32_t x, std::int32_t y) {
    std::uint8_t& m = flood[b.at(x, y)];
    if (m != UNTESTED) return;
    m = b.corner_sum(x, y) <= threshold ? FLOODED : DRY;
    if (m == FLOODED) stack.push_back({x, y});
  };
  while (!stack.empty()) {
    const Pos p = stack.back();
    stack.pop_back();
    if (p.x > 0) test(p.x - 1, p.y);
    if (p.y > 0) test(p.x, p.y - 1);
    if (p.x < b.w - 1) test(p.x + 1, p.y);
    if (p.y < b.h - 1) test(p.x, p.y + 1);
  }
  return flood;
}

template <typename F>
void each_flooded(const Basin& b, const std::vector<std::uint8_t>& flood, F&& f) {
  for (std::int64_t y = 0; y < b.h; ++y)
    for (std::int64_t x = 0; x < b.w; ++x)
      if (flood[b.at(x, y)] == FLOODED) f(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
}

// The building a structure of `kind` on the tile names, when it exists.
std::optional<std::uint32_t> named_record(const formats::Map& map, std::int32_t x, std::int32_t y,
                                          std::uint8_t kind, PoolKind pool) {
  // An id of 0 or below, or one whose record is gone, counts as no building.
  const auto id = tile_mark_value(map, x, y, kind);
  if (!id || *id <= 0 || !map.pool(pool).get(static_cast<std::uint64_t>(*id))) return {};
  return static_cast<std::uint32_t>(*id);
}

bool off_variant(Bytes t, std::int32_t x, std::int32_t y) {
  const std::uint16_t word = get(t, tile::KIND);
  const auto [lo, hi] = formats::terrain_variant(formats::terrain_tables().word_class(word), x, y);
  // The kind is the word without its low 6 bits, and it is compared with the range that the tile's
  // class allows at this position.
  const int kind = word >> 6;
  return kind < lo || kind > hi;
}

// Lets a grid shorter than the map read as 0 beyond its end.
std::uint8_t byte_or_zero(const ByteVec& v, std::size_t i) {
  return i < v.size() ? v[i] : 0;
}

struct Flood {
  SimState& s;
  GameClock clock;
  // Both generators have the same type, so swapping them in a call would compile unnoticed;
  // building_destroy takes the clock between them, OpRun takes it before them.
  std::uint32_t& random;
  std::uint32_t& game_random;
  const FloodServices& f;
  Basin b;
  std::int32_t level = 0;  // the corner height written, already clamped

  void remove_trains(std::int32_t x, std::int32_t y) {
    OpRun run(s, clock, random, game_random);
    f.track_tile_remove_trains(run.ctx(), x, y);
  }
  void destroy_station_building(std::int32_t x, std::int32_t y) {
    const auto station = named_record(s.map, x, y, formats::struct_record::KIND_OWNER, PoolKind::Station);
    if (!station) return;
    // named_record has already found this station in the pool, so the lookup cannot return null
    // here.
    const std::int32_t building =
        get(Bytes(s.map.pool(PoolKind::Station).get(*station)->bytes), formats::station_record::BUILDING);
    if (building > 0)
      f.building_destroy(s, random, clock, game_random, TrainStep::Run, static_cast<std::uint32_t>(building));
  }
  // Must run before to_water on the same tile: once the tile is water, `land` is false and its
  // track, building and road would be left behind. Tiles that were water beforehand lose just
  // their river bit.
  void clear_tile(std::int32_t x, std::int32_t y) {
    const bool land = !b.water(x, y);
    if (land && (get(b.tile_at(x, y), tile::TRACK) != 0)) {
      OpRun run(s, clock, random, game_random);
      // Puts off the network rebuild for each bulldozed tile; scenario_flood rebuilds once after
      // all tiles are done.
      run.ctx().deferred_rebuild = 1;
      std::int32_t out = 0;
      f.bulldoze_track_at(run.ctx(), x, y, 0, nullptr, out);
    }
    if (land) {
      if (const auto building =
              named_record(s.map, x, y, formats::struct_record::KIND_MARKED, PoolKind::Industry))
        f.building_destroy(s, random, clock, game_random, TrainStep::Run, *building);
    }
    MutBytes t = b.tile_at(x, y);
    if (t[0] & RIVER_BIT) {
      // The tile's own bit goes first, so the loop passes over it and river_fix_piece works on the
      // neighbours with this piece already gone.
      t[0] &= static_cast<std::uint8_t>(~RIVER_BIT);
      for (std::int32_t ny = y - 1; ny <= y + 1; ++ny)
        for (std::int32_t nx = x - 1; nx <= x + 1; ++nx)
          if (nx >= 0 && ny >= 0 && nx < b.w && ny < b.h && (b.tile_at(nx, ny)[0] & RIVER_BIT))
            f.river_fix_piece(s, nx, ny, false);
    }
    std::uint8_t& road = b.tile_at(x, y)[tile::TREES.offset];
    if (land && (road & formats::TILE_ROAD)) {
      road &= static_cast<std::uint8_t>(~formats::TILE_ROAD);
      // Called after the road bit is cleared, so the marks are worked out without the road.
      f.tiles_mark_structures(s.map, {x, y, x, y});
    }
  }
  void to_water(std::int32_t x, std::int32_t y) {
    if (!b.water(x, y)) {
      f.tile_reroll_variant(s.map, random, x, y, formats::WATER_CLASS);
      // The tile up and left of it, kept on the map.
      const std::int32_t px = std::max(x - 1, 0), py = std::max(y - 1, 0);
      tile_rect_take_in(s.pending_marks, {px, py, px, py});
    }
    // Old water gets the new height too. The level lies within -255 to 510, so it fits 16 signed
    // bits, and corner_sum reads negative ones back correctly.
    for (std::int64_t cy = y; cy <= y + 1; ++cy)
      for (std::int64_t cx = x; cx <= x + 1; ++cx)
        b.corner(cx, cy) = static_cast<std::uint16_t>(static_cast<std::int16_t>(level));
  }
  // Visits every tile that has a river or had one before the flood. A present river is marked
  // outright; a lost one is marked only if a town, terrain, road or scan entry remains there. A
  // tile whose river was drowned with nothing else on it loses the layered bit and keeps the
  // off-variant bit only if its kind is out of range.
  void shore_marks(const std::vector<std::uint8_t>& rivers, const ByteVec& town, const ByteVec& terrain,
                   const TownAreaScan& scan) {
    for (std::int64_t y = 0; y < b.h; ++y)
      for (std::int64_t x = 0; x < b.w; ++x) {
        const std::size_t i = b.at(x, y);
        MutBytes t = b.tile_at(x, y);
        const bool mark = (t[0] & RIVER_BIT) ||
                          (rivers[i] && (byte_or_zero(town, i) || byte_or_zero(terrain, i) ||
                                         (t[tile::TREES.offset] & formats::TILE_ROAD) || scan.at(x, y)));
        if (!mark && !rivers[i]) continue;
        std::uint8_t& b6 = t[tile::MARKS.offset];
        std::uint8_t& b2 = t[tile::FLAGS.offset];
        const bool off = mark || off_variant(t, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        b6 = mark ? (b6 | formats::TILE_LAYERED) : (b6 & ~formats::TILE_LAYERED);
        b2 = off ? (b2 | formats::TILE_OFF_VARIANT) : (b2 & ~formats::TILE_OFF_VARIANT);
      }
  }
  // Coast, towns, farm fields and marks around the flooded box.
  void repair_around(const TileRect& box, const ByteVec& terrain) {
    if (const auto r = b.clamp(std::int64_t{box.x0} - 1, std::int64_t{box.y0} - 1, std::int64_t{box.x1} + 1,
                               std::int64_t{box.y1} + 1))
      f.editor_coast_pass(s.map, random, r->x0, r->y0, r->x1, r->y1);
    const TileRect scan_r = *b.clamp(std::int64_t{box.x0} - 8, std::int64_t{box.y0} - 8,
                                     std::int64_t{box.x1} + 9, std::int64_t{box.y1} + 9);
    const TownAreaScan scan = f.town_area_scan(s, scan_r.x0, scan_r.y0, scan_r.x1, scan_r.y1);
    ByteVec town = f.field_flags_grid(s);
    const TileRect fields = *b.clamp(std::int64_t{box.x0} - 2, std::int64_t{box.y0} - 2,
                                     std::int64_t{box.x1} + 2, std::int64_t{box.y1} + 2);
    FieldState field_state{town, TownMask{scan.x, scan.y, scan.width, scan.height, scan.bytes}};
    // This call takes a width and height where the others take corners: a box from column 10 to 12
    // widens to 8 to 14, a width of 7.
    f.fields_terrain_refresh(s, field_state, random, fields.x0, fields.y0, fields.x1 - fields.x0 + 1,
                             fields.y1 - fields.y0 + 1, Bytes(terrain));
    s.town_area = std::move(town);
    const TileRect marks = *b.clamp(std::int64_t{box.x0} - 3, std::int64_t{box.y0} - 3,
                                    std::int64_t{box.x1} + 3, std::int64_t{box.y1} + 3);
    tile_rect_take_in(s.pending_marks, marks);
    f.tiles_mark_flat(s.map, marks);
  }
};

}  // namespace

// Binds each step to the real function of the same name. The sim:: prefix is needed, because
// inside the constructor the plain name means the member itself.
FloodServices::FloodServices()
    : field_flags_grid(sim::field_flags_grid),
      town_area_scan(sim::town_area_scan),
      building_destroy(sim::building_destroy),
      flood_terrain_pass(sim::flood_terrain_pass),
      fields_terrain_refresh(sim::fields_terrain_refresh),
      track_tile_remove_trains(sim::track_tile_remove_trains),
      bulldoze_track_at(sim::bulldoze_track_at),
      station_networks_rebuild(sim::station_networks_rebuild),
      station_routes_refresh(sim::station_routes_refresh),
      river_fix_piece(sim::river_fix_piece),
      tiles_mark_structures(sim::tiles_mark_structures),
      tiles_mark_flat(sim::tiles_mark_flat),
      tile_reroll_variant(sim::tile_reroll_variant),
      editor_coast_pass(sim::editor_coast_pass) {}

void scenario_flood(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random,
                    std::uint8_t territory, std::int32_t rise, const FloodServices& services) {
  formats::Map& map = state.map;
  Flood fl{state,    clock,
           random,   game_random,
           services, Basin{map, static_cast<std::int64_t>(map.width), static_cast<std::int64_t>(map.height)}};
  const Basin& b = fl.b;
  if (b.h < 1 || b.w < 1) return;
  std::int64_t sum = 0;
  const std::optional<Pos> start = lowest_tile(b, territory, sum);
  if (!start) return;
  count_op(state.counters, "scenario_flood");
  // The shore pass below rewrites tiles anywhere on the map.
  mark_drawn_all(state);
  state.town_area = services.field_flags_grid(state);
  // Taken before any tile changes; the mark pass and the field refresh both need the ground as it
  // was before the flood.
  const ByteVec terrain = services.flood_terrain_pass(state.map);

  // 64 bits: a rule's rise may be anything its 32 bits hold.
  const std::int64_t level = sum / 4 + rise;
  fl.level = static_cast<std::int32_t>(
      std::clamp(level, std::int64_t{FLOOD_LEVEL_MIN}, std::int64_t{FLOOD_LEVEL_MAX}));
  const std::vector<std::uint8_t> flood = fill(b, *start, 4 * level);
  // clear_tile wipes river bits, so shore_marks needs this copy to tell which tiles had one.
  std::vector<std::uint8_t> rivers(flood.size());
  for (std::size_t i = 0; i < rivers.size(); ++i) rivers[i] = map.tile(i)[0] & RIVER_BIT;

  // Trains leave all flooded land before the first building or track goes. This pass and the next
  // change no tile to water, so their water test still sees the old map.
  each_flooded(b, flood, [&](std::int32_t x, std::int32_t y) {
    if (!b.water(x, y)) fl.remove_trains(x, y);
  });
  each_flooded(b, flood, [&](std::int32_t x, std::int32_t y) {
    if (!b.water(x, y)) fl.destroy_station_building(x, y);
  });
  std::optional<TileRect> box;
  each_flooded(b, flood, [&](std::int32_t x, std::int32_t y) {
    fl.clear_tile(x, y);
    tile_rect_take_in(box, {x, y, x, y});
    fl.to_water(x, y);
  });

  // Scanned again now that the buildings are gone and the tiles are water, so the marks follow the
  // new map.
  const TownAreaScan scan = services.town_area_scan(state, 0, 0, static_cast<std::int32_t>(b.w - 1),
                                                    static_cast<std::int32_t>(b.h - 1));
  ByteVec town = services.field_flags_grid(state);
  fl.shore_marks(rivers, town, terrain, scan);
  state.town_area = std::move(town);
  {
    // Does the rebuild that clear_tile put off, networks before routes, in a run of its own that
    // ends before the surroundings are repaired.
    OpRun run(state, clock, random, game_random);
    services.station_networks_rebuild(run.ctx());
    services.station_routes_refresh(run.ctx());
  }
  if (box) fl.repair_around(*box, terrain);
}

}  // namespace kelvo::sim
