/*
 * Finds routes over the tile map in eight directions, either for new track or along track already
 * laid. A Searcher checks the ends, seeds the first states, takes the cheapest open entry again
 * and again and then walks back from the goal; a new-track route is checked as a whole and priced
 * after that. A state is a cell together with the side it was entered from, so turns can be
 * limited and charged. The search's vectors are lent from a store per thread and have to go back
 * clean. TrackReach follows laid track with the same turns but without costs, to report which
 * wanted cells it reaches.
 */
#include "vesk-sim/ai/path.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/build/track.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/lookup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
namespace company = formats::company_record;
using core::trunc_i32;

// Stays in force for searches along laid track; a search for new track replaces it with a limit of
// its own.
constexpr std::int32_t NO_LIMIT = 999999999;
// These are the bits that bit() gives for directions 0, 2, 4 and 6, so river masks and track masks
// can be compared directly.
constexpr std::uint8_t RIVER_N = 0x01, RIVER_E = 0x04, RIVER_S = 0x10, RIVER_W = 0x40;
constexpr std::uint8_t RIGHT_TRAINS = 0x01, RIGHT_TRACK = 0x02;
// Bits of the route search's cell grid.
constexpr std::uint8_t CELL_WATER = 0x01, CELL_RIVER = 0x02, CELL_PLAIN = 0x04, CELL_OUTSIDE = 0x80;

// Needs a direction from 0 to 7; the bits of a track mask are numbered the same way.
std::uint8_t bit(std::int32_t d) {
  return static_cast<std::uint8_t>(1u << d);
}
void check_direction(std::int32_t d) {
  core::check_invariant(d >= 0 && d <= 7, "direction index out of range");
}
bool diagonal(std::int32_t d) {
  return (d & 1) != 0;
}

const formats::Map& map_of(const OpContext& ctx) {
  return ctx.view.state().map;
}
namespace {
// Rows follow one another in the map, so the index is y * width + x. Callers that may step off the
// map have to ask on_map first.
Bytes tile_at(const formats::Map& m, std::int32_t x, std::int32_t y) {
  core::check_invariant(on_map(m, x, y), "tile read off the map");
  return m.tile(static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x));
}
}  // namespace
Bytes tile_of(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  return tile_at(map_of(ctx), x, y);
}
// The tile's Track record id, 0 when it has none or the record is missing.
std::uint16_t track_id(const OpContext& ctx, Bytes t) {
  // A tile can name a record that is not there; such a tile counts as having no track.
  const std::uint16_t id = formats::get(t, tile::TRACK);
  return id != 0 && ctx.view.record_exists(PoolKind::Track, id) ? id : 0;
}
bool has_river(Bytes t) {
  return (t[0] & tile::KIND_RIVER) != 0;
}
bool is_water(Bytes t) {
  return formats::terrain_tables().word_class(formats::get(t, tile::KIND)) == formats::WATER_CLASS;
}
// Both tables are indexed by the mask of sides joined in a cell and tell whether such a piece
// exists. The second one serves the first step of a route and the step onto its goal.
const std::array<bool, 256>& piece_table(const OpContext& ctx, bool ends) {
  const auto& t = ctx.view.state().tables.track_tables;
  return ends ? t.flags_b : t.flags_a;
}
// A track tile whose axis is fixed: a bridge, or a tile marked so.
bool axis_fixed(Bytes t) {
  return (t[tile::FLAGS.offset] & tile::FLAG_RIVER_BRIDGE) != 0 ||
         (t[tile::TREES.offset] & tile::TREES_SPECIAL_TRACK) != 0;
}
// For placement only the main connection counts; the search itself passes false and so takes in
// the second one too.
std::uint8_t joined_mask(const OpContext& ctx, std::uint16_t id, bool placement) {
  const std::uint8_t m = ctx.view.record_get(PoolKind::Track, id, track::CONNECTION);
  return placement ? m
                   : static_cast<std::uint8_t>(
                         m | ctx.view.record_get(PoolKind::Track, id, track::SECOND_CONNECTION));
}

// The sides a diagonal step leaves a cell through, and those it enters through.
std::uint8_t sides_left(std::int32_t d) {
  // A diagonal leaves over the corner between two sides: direction 1 goes between north and east.
  // The default stands for direction 7; callers pass diagonals only.
  switch (d) {
    case 1:
      return RIVER_N | RIVER_E;
    case 3:
      return RIVER_E | RIVER_S;
    case 5:
      return RIVER_S | RIVER_W;
    default:
      return RIVER_N | RIVER_W;
  }
}
std::uint8_t sides_entered(std::int32_t d) {
  // A step enters the next cell over the opposite corner: direction 1 comes in through south and
  // west.
  return sides_left((d + 4) & 7);
}

// Whether a river bend at the cell may be crossed by diagonal b.
bool river_passable(std::uint8_t r, std::int32_t b) {
  // A river along one axis is crossed by straight steps only, a bend by diagonals only, and a
  // river with three or four arms not at all. A mask of north and east, 0x05, lets diagonals 1 and
  // 5 through; north and west, 0x41, lets 3 and 7 through.
  const std::uint8_t ns = r & (RIVER_N | RIVER_S);
  const std::uint8_t ew = r & (RIVER_E | RIVER_W);
  if (ns == 0 || ew == 0) return !diagonal(b);
  if (!diagonal(b) || ns == (RIVER_N | RIVER_S) || ew == (RIVER_E | RIVER_W)) return false;
  // North-east and south-west bends are crossed along 1/5, the others along 3/7.
  const bool ne_sw = (ns == RIVER_N) == (ew == RIVER_E);
  return ne_sw ? (b == 1 || b == 5) : (b == 3 || b == 7);
}

}  // namespace

bool tile_is_water(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  return tile_is_water(map_of(ctx), x, y);
}
bool tile_is_water(const formats::Map& m, std::int32_t x, std::int32_t y) {
  return is_water(tile_at(m, x, y));
}

// The tile must lie on the map. A tile without track gives 0, the same as a record that joins
// nothing.
std::uint8_t track_mask_at(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  const std::uint16_t id = track_id(ctx, tile_of(ctx, x, y));
  return id == 0 ? 0 : ctx.view.record_get(PoolKind::Track, id, track::CONNECTION);
}
std::uint8_t track_extra_mask_at(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  const std::uint16_t id = track_id(ctx, tile_of(ctx, x, y));
  return id == 0 ? 0 : ctx.view.record_get(PoolKind::Track, id, track::SECOND_CONNECTION);
}
// Returns 0 both for a tile without track and for track with owner 0, so a caller that must tell
// them apart asks for the record id as well.
std::uint8_t track_owner_at(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  const std::uint16_t id = track_id(ctx, tile_of(ctx, x, y));
  return id == 0 ? 0 : ctx.view.record_get(PoolKind::Track, id, track::OWNER);
}

// Gives the first code of a river crossing for a step from the cell in direction d. The route then
// counts on by one per cell until 3, 5 or 7 ends the crossing: 1, 2, 3 for a straight one, 4, 5 or
// 6, 7 for a diagonal.
std::uint8_t river_crossing_code(const OpContext& ctx, bool inner, std::int32_t x, std::int32_t y,
                                 std::int32_t d) {
  check_direction(d);
  const bool here = has_river(tile_of(ctx, x, y));
  const std::int32_t nx = x + DIR_DX[d], ny = y + DIR_DY[d];
  if (here) {
    if (!diagonal(d)) return 2;
    // From a river cell a diagonal gets 4 when the river runs out through a side next to the
    // corner crossed, else 7.
    return (river_connection_mask(map_of(ctx), inner, x, y) & sides_left(d)) != 0 ? 4 : 7;
  }
  // With inner set the bounds test is skipped, because the caller then keeps away from the map's
  // edges.
  if (!inner && !on_map(map_of(ctx), nx, ny)) return 0;
  if (!has_river(tile_of(ctx, nx, ny))) return 0;
  if (!diagonal(d)) return 1;
  // A river in the next cell that does not touch the corner entered is no crossing yet.
  return (river_connection_mask(map_of(ctx), inner, nx, ny) & sides_entered(d)) != 0 ? 6 : 0;
}

// Over one water cell in a straight line the classes run 1, 2, 3: water ahead, on water, water
// just left. The tests go in a fixed order, so a land cell with water both ahead and behind gets
// 1.
std::uint8_t water_crossing_class(const OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t d) {
  check_direction(d);
  if (on_map(map_of(ctx), x, y) && tile_is_water(ctx, x, y)) return 2;
  const std::int32_t nx = x + DIR_DX[d], ny = y + DIR_DY[d];
  if (on_map(map_of(ctx), nx, ny) && tile_is_water(ctx, nx, ny)) return 1;
  const std::int32_t px = x - DIR_DX[d], py = y - DIR_DY[d];
  if (on_map(map_of(ctx), px, py) && tile_is_water(ctx, px, py)) return 3;
  return 0;
}

// Id 0, a missing company and a missing chairman all count as not human.
bool company_has_human_chairman(const OpContext& ctx, std::int32_t id) {
  const TrainStepView& v = ctx.view;
  if (id <= 0 || !v.record_exists(PoolKind::Company, id)) return false;
  const std::int32_t chairman = v.record_get(PoolKind::Company, id, company::CHAIRMAN);
  if (chairman <= 0 || !v.record_exists(PoolKind::Person, chairman)) return false;
  return v.record_get(PoolKind::Person, chairman, formats::person_record::HUMAN) != 0;
}

// Limits where a human player's company may begin track; a company without a human chairman passes
// at once. The rule starts only once the company has laid track, and a cell off the map passes, so
// callers test the bounds themselves.
bool company_may_build_at(const OpContext& ctx, std::int32_t a, std::int32_t x, std::int32_t y) {
  if (!company_has_human_chairman(ctx, a)) return true;
  const formats::Map& m = map_of(ctx);
  bool any_track_tile = false;
  // A map with a shorter global block leaves both settings off. HUMAN_TRACK_ANYWHERE lifts the
  // rule only together with HUMAN_TRACK_ON_ANY.
  if (m.global.size() > formats::global_field::HUMAN_TRACK_ON_ANY.offset) {
    const bool anywhere = formats::get(Bytes(m.global), formats::global_field::HUMAN_TRACK_ANYWHERE) != 0;
    any_track_tile = formats::get(Bytes(m.global), formats::global_field::HUMAN_TRACK_ON_ANY) != 0;
    if (anywhere && any_track_tile) return true;
  }
  if (ctx.view.record_get(PoolKind::Company, a, company::TRACK_PIECES) <= 0) return true;
  if (!on_map(map_of(ctx), x, y)) return true;
  const std::uint16_t id = track_id(ctx, tile_of(ctx, x, y));
  // From here on the tile must carry track. With HUMAN_TRACK_ON_ANY set, track of any owner is
  // enough.
  if (any_track_tile || id == 0) return id != 0;
  auto owned = [&](std::uint16_t t) { return ctx.view.record_get(PoolKind::Track, t, track::OWNER) == a; };
  if (owned(id)) return true;
  // Another owner's track will do when the company has track of its own within two tiles, that is
  // in the 5 by 5 square around the cell.
  for (std::int32_t j = y - 2; j <= y + 2; ++j)
    for (std::int32_t i = x - 2; i <= x + 2; ++i) {
      if (!on_map(map_of(ctx), i, j)) continue;
      const std::uint16_t t = track_id(ctx, tile_of(ctx, i, j));
      if (t != 0 && owned(t)) return true;
    }
  return false;
}

namespace {

// Tests 7 and 8 of a step: the company's rights in the next cell's territory
// and the river under the current cell.
bool rights_allow(const OpContext& ctx, const StepTestScope& s, Bytes next) {
  // Company 0, or a company with a blanket right, is not bound by territories; an id without a
  // record is refused.
  if (s.company == 0 || s.rights_check == 0) return true;
  if (s.company < 0 || !ctx.view.record_exists(PoolKind::Company, s.company)) return false;
  const std::uint8_t access =
      ctx.view.company_territory_rights(s.company, formats::get(next, tile::TERRITORY));
  if ((access & RIGHT_TRACK) == 0) return false;
  // Track may be laid without the right to run trains only by a company with a human chairman.
  return (access & RIGHT_TRAINS) != 0 || company_has_human_chairman(ctx, s.company);
}

bool river_allows(const OpContext& ctx, const StepTestScope& s, Bytes here, std::int32_t x, std::int32_t y,
                  std::int32_t b, std::uint8_t v, std::uint8_t r) {
  // Codes 2, 4 and 7 mean that the step leaves a river cell; with any other code the cell must
  // have no river.
  if (r != 2 && r != 4 && r != 7) return !has_river(here);
  const std::uint8_t river = river_connection_mask(map_of(ctx), s.inner != 0, x, y);
  // No side may carry both river and track. A river from north to south, 0x11, is clear of a step
  // east, 0x04, but not of a step north, 0x01.
  if ((river & v) != 0) return false;
  return river_passable(river, b);
}

// Station track is not to be branched off: a step from or onto such a cell must run along an axis
// its track already has.
bool station_track_allows(const OpContext& ctx, Bytes t, std::uint8_t axis) {
  if ((t[tile::MARKS.offset] & tile::MARK_STATION_TRACK) == 0) return true;
  const std::uint16_t id = formats::get(t, tile::TRACK);
  return (ctx.view.record_get(PoolKind::Track, id, track::CONNECTION) & axis) != 0;
}

}  // namespace

// Decides whether one step in direction b can be laid, given the river code r and water class w at
// the current cell. The direction c is used only for a diagonal past a blocked corner, and both
// cells are tested with the track they already hold.
bool path_step_test(const OpContext& ctx, const StepTestScope& s, std::int32_t x, std::int32_t y,
                    std::int32_t b, std::int32_t c, bool first, bool placement, std::uint8_t r,
                    std::uint8_t w) {
  check_direction(b);
  const std::int32_t nx = x + DIR_DX[b], ny = y + DIR_DY[b];
  // With inner set the caller answers for both cells being on the map.
  if (s.inner == 0 && (!on_map(map_of(ctx), x, y) || !on_map(map_of(ctx), nx, ny))) return false;
  const Bytes here = tile_of(ctx, x, y);
  const Bytes next = tile_of(ctx, nx, ny);
  const std::uint8_t axis = bit(b) | bit(b ^ 4);
  const std::uint16_t id = track_id(ctx, here);
  const std::uint8_t own = id == 0 ? 0 : ctx.view.record_get(PoolKind::Track, id, track::CONNECTION);
  const std::uint8_t m = id == 0 ? 0 : joined_mask(ctx, id, placement);
  // Where a river code and a water class meet, track already in the cell must lie wholly on the
  // axis of the step.
  if (r != 0 && w != 0 && (own & ~axis) != 0) return false;
  if (id != 0 && axis_fixed(here) && (m & axis) == 0) return false;
  // The track in this cell after the step. The side by which the route came in is not part of it,
  // so check_new_track tests the full mask once the route is known.
  const std::uint8_t v = m | bit(b);
  const formats::Map& map = map_of(ctx);
  // A diagonal with a water class needs both straight neighbours beside it free of track: for
  // direction 1 those are 0 and 2. The mask 6 wraps 8 back to 0. Next to the map's edge the test
  // is left out.
  if (diagonal(b) && w != 0 && x > 0 && y > 0 && static_cast<std::uint64_t>(x) + 1 < map.width &&
      static_cast<std::uint64_t>(y) + 1 < map.height) {
    for (const std::int32_t side : {(b - 1) & 6, (b + 1) & 6})
      if (track_id(ctx, tile_of(ctx, x + DIR_DX[side], y + DIR_DY[side])) != 0) return false;
  }
  const bool ends = first || (nx == s.goal_x && ny == s.goal_y);
  if (!piece_table(ctx, ends)[v]) return false;
  // One such tile may be crossed, two in a row may not.
  const auto road = [](Bytes t) { return (t[tile::TREES.offset] & tile::TREES_KEEP_BLOCKED) != 0; };
  if (road(here) && road(next)) return false;
  // Water ahead needs a water class, and the territory rights are not asked for while one is set.
  if (w == 0 && is_water(next)) return false;
  if ((next[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED) != 0) return false;
  if (w == 0 && !rights_allow(ctx, s, next)) return false;
  if (!river_allows(ctx, s, here, x, y, b, v, r)) return false;
  // A diagonal brushes the two cells beside its corner. When one of them tests as occupied, the
  // step passes only over track that already joins both b and c here.
  if (diagonal(b) && (ctx.view.view_tile_test(nx, y) || ctx.view.view_tile_test(x, ny))) {
    check_direction(c);
    if ((own & bit(b)) == 0 || (own & bit(c)) == 0) return false;
  }
  // The same test from the other side: the next cell gets the side that looks back, on top of what
  // it already joins.
  std::uint8_t g = bit(b ^ 4);
  if (const std::uint16_t nid = track_id(ctx, next); nid != 0) {
    const std::uint8_t h = joined_mask(ctx, nid, placement);
    if (axis_fixed(next) && (h & axis) == 0) return false;
    g |= h;
  }
  if (!piece_table(ctx, ends)[g]) return false;
  return station_track_allows(ctx, here, axis) && station_track_allows(ctx, next, axis);
}

namespace {

// Whether a search along laid track keeps three cells off the map's edges:
// when the map's play limits lie inside them.
bool follow_track_inner(const formats::Map& map) {
  namespace g = formats::global_field;
  const Bytes global(map.global);
  // A limit that the global block is too short to hold reads as 0, which makes the answer no.
  auto limit = [&](std::size_t i) {
    const auto f = g::LIMITS.at(i);
    return global.size() >= f.end() ? static_cast<std::int32_t>(formats::get(global, f)) : 0;
  };
  const auto w = static_cast<std::int32_t>(map.width), h = static_cast<std::int32_t>(map.height);
  // The bounds fit a margin of three: on a map 100 wide the last column allowed is 96, which is
  // also the last one rectangle() keeps.
  return limit(0) > 2 && limit(1) > 2 && limit(2) <= w - 4 && limit(3) <= h - 4;
}

// The ways on from a cell entered from direction `back`, in the order a
// search tries them: an eighth turn one way, straight on, an eighth turn the
// other way, and back the way it came.
std::array<std::int32_t, 4> follow_turns(std::int32_t back) {
  // Entered from side 4, the ways are 7, 0, 1 and 4. Searcher depends on this order among equal
  // costs, because the entry pushed last is taken first.
  return {(back + 3) & 7, back ^ 4, (back + 5) & 7, back};
}

// The field back points from this cell to the one before it; river and water are the codes that
// apply when the route leaves the cell.
struct OpenEntry {
  std::uint32_t cost = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t back = 0;
  std::uint8_t river = 0;
  std::uint8_t water = 0;
  std::uint32_t next = 0;  // the entry of the same cost pushed before it: index + 1, 0 for none
};

// Eight states for one cell, indexed by the direction back. A cost in best counts only when its
// bit in seen is set, and pred gives the direction back of the state before, which is all walk
// needs to retrace the route.
struct RouteNode {
  std::array<std::uint32_t, 8> best{};
  std::array<std::uint8_t, 8> pred{};
  std::uint8_t seen = 0;
};

struct RouteSearch {
  // One stack of open entries per cost, linked through the entries, so that
  // the cheapest entry (the latest among equals) is taken first.
  std::vector<std::uint32_t> heads;  // by cost: index + 1 into `entries`, 0 for none
  std::vector<OpenEntry> entries;
  // No stack below the cursor holds an entry: a push of a cheaper cost moves it down and pop moves
  // it up.
  std::size_t cursor = 0;
  // What the step tests read of each cell of the rectangle widened by one
  // and kept on the map: each cell is read many times.
  std::vector<std::uint8_t> water;
  std::int32_t wx0 = 0, wy0 = 0, wx1 = -1, wy1 = -1;
  // Nodes by cell of the rectangle: index + 1 into `nodes`, 0 for none. A
  // search along existing track covers the whole map but meets few cells:
  // its index is kept from search to search, all zeros between them, and
  // a search clears only the cells its nodes took (`node_cells`), so that
  // it costs what it visits.
  std::vector<std::uint32_t> node_at;
  std::vector<std::uint32_t> sparse_at;
  std::vector<std::size_t> node_cells;
  bool sparse = false;
  bool has_cells = false;
  std::vector<RouteNode> nodes;
  // Cost per direction, set by prices_and_costs from the bearing to the goal; used for new track
  // only.
  std::array<std::int32_t, 8> direction_cost{};
  std::int32_t open_count = 0;
  std::int32_t min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  std::int32_t cost_limit = NO_LIMIT;
  std::uint8_t new_track = 0;
  StepTestScope scope;

  // The cell must lie inside the rectangle: the differences are turned into unsigned values, so a
  // cell outside would give a wrong index.
  std::size_t cell_index(std::int32_t x, std::int32_t y) const {
    return static_cast<std::size_t>(y - min_y) * static_cast<std::size_t>(max_x - min_x + 1) +
           static_cast<std::size_t>(x - min_x);
  }
  bool inside(std::int32_t x, std::int32_t y) const {
    return x >= min_x && x <= max_x && y >= min_y && y <= max_y;
  }
  // Null for a cell outside the rectangle or not reached yet. The pointer lasts only until
  // node_make adds another node.
  RouteNode* node(std::int32_t x, std::int32_t y) {
    if (!inside(x, y)) return nullptr;
    std::uint32_t i = 0;
    if (sparse) {
      i = sparse_at[cell_index(x, y)];
    } else {
      i = node_at[cell_index(x, y)];
    }
    return i == 0 ? nullptr : &nodes[i - 1];
  }
  // Adds a node on the first visit; in the sparse index the cell is also noted, so that it can be
  // set back to 0 afterwards. The reference is lost when the next node is added.
  RouteNode& node_make(std::int32_t x, std::int32_t y) {
    const std::size_t cell = cell_index(x, y);
    std::uint32_t& i = sparse ? sparse_at[cell] : node_at[cell];
    if (i == 0) {
      if (sparse) node_cells.push_back(cell);
      nodes.emplace_back();
      i = static_cast<std::uint32_t>(nodes.size());
    }
    return nodes[i - 1];
  }
  // Only costs up to the search's limit come here, so the stacks by cost
  // stay below a bound of the request, whatever a file holds.
  void push(OpenEntry e) {
    // The new entry becomes the head and points to the old one. If entries 1 and 4 both cost 7,
    // the head is 4 and its next is 1.
    const std::size_t c = e.cost;
    if (c >= heads.size()) heads.resize(c + 1, 0);
    cursor = std::min(cursor, c);
    e.next = heads[c];
    entries.push_back(e);
    heads[c] = static_cast<std::uint32_t>(entries.size());
    ++open_count;
  }
  // Needs at least one open entry; with none the search for a filled stack would run past the end.
  OpenEntry pop() {
    while (heads[cursor] == 0) ++cursor;
    // Entries stay in the vector after they are taken, so the links between them remain valid for
    // the whole search.
    const OpenEntry& e = entries[heads[cursor] - 1];
    heads[cursor] = e.next;
    --open_count;
    return e;
  }
};

// The vectors of route searches, kept from one search to the next so that a
// search allocates only where it reaches further than those before it. The
// sparse index stays all zeros between searches. A search made while
// another holds the store gets vectors of its own.
struct SearchStore {
  std::vector<std::uint32_t> heads;
  std::vector<OpenEntry> entries;
  std::vector<std::uint8_t> water;
  std::vector<std::uint32_t> node_at;
  std::vector<std::uint32_t> sparse_at;
  std::vector<std::size_t> node_cells;
  std::vector<RouteNode> nodes;
  bool lent = false;
};
// One store per thread, so searches on different threads need no lock.
thread_local SearchStore search_store;

// Keeps the memory already allocated and drops the contents.
template <typename T>
void take_emptied(std::vector<T>& to, std::vector<T>& from) {
  to = std::move(from);
  to.clear();
}

// Lives for a single search. It refers to the request without copying it, so the request must last
// as long as the object.
class Searcher {
 public:
  Searcher(OpContext& ctx, const RouteRequest& rq) : ctx_(ctx), rq_(rq), map_(map_of(ctx)) { borrow(); }
  ~Searcher() { give_back(); }
  // A copy would hand the borrowed vectors back a second time.
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;
  RouteResult run();

 private:
  void borrow() {
    SearchStore& k = search_store;
    // A search inside another one finds the store taken and works with its own empty vectors;
    // lent_ stays false, so it returns nothing either.
    if (k.lent) return;
    k.lent = lent_ = true;
    take_emptied(s_.heads, k.heads);
    take_emptied(s_.entries, k.entries);
    take_emptied(s_.water, k.water);
    take_emptied(s_.node_at, k.node_at);
    take_emptied(s_.node_cells, k.node_cells);
    take_emptied(s_.nodes, k.nodes);
    // Not cleared like the others: its zeros and its size are what the next search relies on.
    s_.sparse_at = std::move(k.sparse_at);
  }
  void give_back() {
    if (!lent_) return;
    SearchStore& k = search_store;
    // Has to come before the vectors are moved away. A cell left over would point the next search
    // at a node that is not its own.
    for (std::size_t cell : s_.node_cells) s_.sparse_at[cell] = 0;
    k.heads = std::move(s_.heads);
    k.entries = std::move(s_.entries);
    k.water = std::move(s_.water);
    k.node_at = std::move(s_.node_at);
    k.node_cells = std::move(s_.node_cells);
    k.nodes = std::move(s_.nodes);
    k.sparse_at = std::move(s_.sparse_at);
    k.lent = false;
  }
  bool start();
  bool rights_and_ends();
  void rectangle();
  void water_grid();
  bool water_at(std::int32_t x, std::int32_t y) const;
  std::uint8_t water_class(std::int32_t x, std::int32_t y, std::int32_t d) const;
  void prices_and_costs();
  void end_directions();
  void first_states();
  std::optional<OpenEntry> loop();
  void expand(const OpenEntry& e);
  void record(std::int32_t x, std::int32_t y, std::int32_t d, std::int32_t pred, std::uint32_t cost,
              std::uint8_t river, std::uint8_t water);
  std::int32_t score(std::int32_t x, std::int32_t y, std::int32_t a, std::int32_t q) const;
  std::int32_t cell_score(std::int32_t x, std::int32_t y, std::int32_t bit_dir) const;
  bool step(std::int32_t x, std::int32_t y, std::int32_t b, std::int32_t c, bool first, std::uint8_t r,
            std::uint8_t w) const;
  // In a search along laid track the grid is never filled and its bounds stay empty, so every cell
  // is reported as outside and the callers read the tile.
  std::uint8_t cell_bits(std::int32_t x, std::int32_t y) const {
    if (x < s_.wx0 || x > s_.wx1 || y < s_.wy0 || y > s_.wy1) return CELL_OUTSIDE;
    return s_.water[static_cast<std::size_t>(y - s_.wy0) * static_cast<std::size_t>(s_.wx1 - s_.wx0 + 1) +
                    static_cast<std::size_t>(x - s_.wx0)];
  }
  bool plain_at(std::int32_t x, std::int32_t y) const { return (cell_bits(x, y) & CELL_PLAIN) != 0; }
  std::uint8_t river_code(std::int32_t x, std::int32_t y, std::int32_t d) const;
  bool walk(const OpenEntry& goal, RouteResult& out);
  bool check_new_track(RouteResult& out) const;
  void price(RouteResult& out) const;
  bool electrified(std::int32_t x, std::int32_t y) const {
    const std::uint16_t id = track_id(ctx_, tile_of(ctx_, x, y));
    return id != 0 &&
           (ctx_.view.record_get(PoolKind::Track, id, track::SHEET_FLAGS) & track::ELECTRIFIED) != 0;
  }

  OpContext& ctx_;
  const RouteRequest& rq_;
  const formats::Map& map_;
  RouteSearch s_;
  // Direction wanted at the start, with f_ for the goal; -1 leaves it open.
  std::int32_t g_ = -1;
  std::int32_t f_ = -1;
  bool lent_ = false;
};

// Refuses hopeless requests early, then sets up the search. The counters in the context are reset
// before any test, so they read 0 even when the search is refused.
bool Searcher::start() {
  if (rq_.count_owner != 0) ctx_.off_owner_count = ctx_.walked_count = 0;
  if (!on_map(map_of(ctx_), rq_.from_x, rq_.from_y) || !on_map(map_of(ctx_), rq_.to_x, rq_.to_y))
    return false;
  s_.new_track = rq_.new_track;
  s_.scope.company = rq_.company;
  s_.scope.goal_x = rq_.to_x;
  s_.scope.goal_y = rq_.to_y;
  if (rq_.new_track == 0 && rq_.electrified_only != 0 &&
      (!electrified(rq_.from_x, rq_.from_y) || !electrified(rq_.to_x, rq_.to_y)))
    return false;
  // New track can neither begin nor end on water or on a marked tile.
  if (rq_.new_track != 0) {
    for (const auto& [x, y] : {std::pair{rq_.from_x, rq_.from_y}, std::pair{rq_.to_x, rq_.to_y}}) {
      const Bytes t = tile_of(ctx_, x, y);
      if (is_water(t) || (t[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED) != 0) return false;
    }
    const double dx = rq_.to_x - rq_.from_x, dy = rq_.to_y - rq_.from_y;
    // Routes that cost far more than the distance suggests are given up: ends 20 tiles apart allow
    // (20 + 5) * 240 = 6000. This also bounds the number of cost stacks.
    s_.cost_limit = trunc_i32((std::sqrt(dx * dx + dy * dy) + 5) * 240);
  }
  // The order matters. The rights check must be known before rectangle() builds the cell grid,
  // end_directions tests steps with that grid, and first_states needs the direction costs as well
  // as the cleaned directions.
  if (!rights_and_ends()) return false;
  rectangle();
  if (rq_.new_track != 0) prices_and_costs();
  end_directions();
  first_states();
  return true;
}

// Decides whether territories have to be checked during the search and tests both ends at once.
bool Searcher::rights_and_ends() {
  const std::int32_t a = rq_.company;
  if (a != 0) {
    const TrainStepView& v = ctx_.view;
    const auto all = rq_.new_track != 0 ? company::TRACK_ANYWHERE : company::RUN_TRAINS_EVERYWHERE;
    // The check is also switched on for a company id without a record, which then fails on its
    // rights.
    s_.scope.rights_check =
        a < 0 || !v.record_exists(PoolKind::Company, a) || v.record_get(PoolKind::Company, a, all) == 0;
    const std::uint8_t bits = rq_.new_track != 0 ? RIGHT_TRACK : RIGHT_TRAINS;
    if (s_.scope.rights_check != 0 && (!v.view_tile_query(a, bits, rq_.from_x, rq_.from_y) ||
                                       !v.view_tile_query(a, bits, rq_.to_x, rq_.to_y)))
      return false;
  }
  // For new track it is enough that one of the two ends is a place where the company may begin.
  return rq_.new_track == 0 || company_may_build_at(ctx_, a, rq_.from_x, rq_.from_y) ||
         company_may_build_at(ctx_, a, rq_.to_x, rq_.to_y);
}

void Searcher::rectangle() {
  const std::int32_t w = static_cast<std::int32_t>(map_.width), h = static_cast<std::int32_t>(map_.height);
  const RouteRequest& r = rq_;
  if (r.new_track != 0) {
    // True when both ends lie at least 7 cells in from every edge. The rectangle then keeps three
    // cells clear of the edges and neighbours can be read without a bounds test.
    s_.scope.inner = r.from_x > 6 && r.from_y > 6 && r.to_x > 6 && r.to_y > 6 && r.from_x <= w - 8 &&
                     r.to_x <= w - 8 && r.from_y <= h - 8 && r.to_y <= h - 8;
    const double dx = r.to_x - r.from_x, dy = r.to_y - r.from_y;
    // The rectangle grows by half the distance, at most 5, plus 3. From (20, 30) to (40, 30) it
    // spans columns 12 to 48 and rows 22 to 38; a detour beyond that is not found.
    const std::int32_t e = std::min(trunc_i32(std::sqrt(dx * dx + dy * dy)) / 2, 5);
    s_.min_x = std::min(r.from_x, r.to_x) - e - 3;
    s_.max_x = std::max(r.from_x, r.to_x) + e + 3;
    s_.min_y = std::min(r.from_y, r.to_y) - e - 3;
    s_.max_y = std::max(r.from_y, r.to_y) + e + 3;
  } else {
    s_.scope.inner = follow_track_inner(map_);
    s_.min_x = s_.min_y = 0;
    s_.max_x = w - 1;
    s_.max_y = h - 1;
  }
  // Either 3 or 0. On a small map the margin can use up everything, and has_cells then ends the
  // search.
  const std::int32_t m = 3 * s_.scope.inner;
  s_.min_x = std::max(s_.min_x, m);
  s_.min_y = std::max(s_.min_y, m);
  s_.max_x = std::min(s_.max_x, w - 1 - m);
  s_.max_y = std::min(s_.max_y, h - 1 - m);
  s_.has_cells = s_.max_x >= s_.min_x && s_.max_y >= s_.min_y;
  s_.sparse = rq_.new_track == 0;
  if (s_.has_cells && s_.sparse) {
    // Only ever grows. The cells added are 0 and the older ones were set back to 0 by earlier
    // searches.
    const std::size_t cells =
        static_cast<std::size_t>(s_.max_x - s_.min_x + 1) * static_cast<std::size_t>(s_.max_y - s_.min_y + 1);
    if (s_.sparse_at.size() < cells) s_.sparse_at.resize(cells, 0);
  }
  // The rectangle is small here, so the whole index is simply filled with zeros anew.
  if (s_.has_cells && !s_.sparse)
    s_.node_at.assign(
        static_cast<std::size_t>(s_.max_x - s_.min_x + 1) * static_cast<std::size_t>(s_.max_y - s_.min_y + 1),
        0);
  if (rq_.new_track != 0 && s_.has_cells) {
    water_grid();
    // A new-track search visits most of its rectangle: grow once.
    const std::size_t cells = std::min<std::size_t>(s_.node_at.size(), 1u << 16);
    s_.nodes.reserve(cells);
    s_.entries.reserve(3 * cells);
  }
}

void Searcher::water_grid() {
  const std::int32_t w = static_cast<std::int32_t>(map_.width), h = static_cast<std::int32_t>(map_.height);
  // One cell wider than the rectangle, so that the neighbours of its outermost cells are found in
  // the grid too. The cells are added row by row, as cell_bits reads them.
  s_.wx0 = std::max(s_.min_x - 1, 0);
  s_.wy0 = std::max(s_.min_y - 1, 0);
  s_.wx1 = std::min(s_.max_x + 1, w - 1);
  s_.wy1 = std::min(s_.max_y + 1, h - 1);
  s_.water.clear();
  for (std::int32_t y = s_.wy0; y <= s_.wy1; ++y)
    for (std::int32_t x = s_.wx0; x <= s_.wx1; ++x) {
      const Bytes t = tile_of(ctx_, x, y);
      const bool water = is_water(t);
      const bool river = has_river(t);
      // A plain cell: nothing on it that any step test looks at, and
      // the company may lay track there.
      const bool plain = !water && !river && formats::get(t, tile::TRACK) == 0 &&
                         (t[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED) == 0 &&
                         (t[tile::TREES.offset] & tile::TREES_KEEP_BLOCKED) == 0 &&
                         (t[tile::MARKS.offset] & tile::MARK_STATION_TRACK) == 0 &&
                         rights_allow(ctx_, s_.scope, t);
      s_.water.push_back(static_cast<std::uint8_t>((water ? CELL_WATER : 0) | (river ? CELL_RIVER : 0) |
                                                   (plain ? CELL_PLAIN : 0)));
    }
}

// The cell's bits when it lies in the grid, else CELL_OUTSIDE.
// Whether the cell lies on the map and is water.
bool Searcher::water_at(std::int32_t x, std::int32_t y) const {
  const std::uint8_t bits = cell_bits(x, y);
  if (bits != CELL_OUTSIDE) return (bits & CELL_WATER) != 0;
  // Cells beyond the grid are read from the map, and a cell off the map is not water.
  return on_map(map_of(ctx_), x, y) && tile_is_water(ctx_, x, y);
}

// river_crossing_code, at once where neither cell has a river.
std::uint8_t Searcher::river_code(std::int32_t x, std::int32_t y, std::int32_t d) const {
  const std::uint8_t here = cell_bits(x, y), next = cell_bits(x + DIR_DX[d], y + DIR_DY[d]);
  // Most cells have no river, and this answer spares two tile reads.
  if (here != CELL_OUTSIDE && next != CELL_OUTSIDE && ((here | next) & CELL_RIVER) == 0) return 0;
  return river_crossing_code(ctx_, s_.scope.inner != 0, x, y, d);
}

// path_step_test; between plain cells (and, on a diagonal, plain cells
// beside) only the piece tables decide.
bool Searcher::step(std::int32_t x, std::int32_t y, std::int32_t b, std::int32_t c, bool first,
                    std::uint8_t r, std::uint8_t w) const {
  check_direction(b);
  const std::int32_t nx = x + DIR_DX[b], ny = y + DIR_DY[b];
  if (r == 0 && w == 0 && plain_at(x, y) && plain_at(nx, ny) &&
      (!diagonal(b) || (plain_at(nx, y) && plain_at(x, ny)))) {
    // Without track in either cell the two masks of path_step_test shrink to one bit each: the
    // side left here and the side entered there.
    const auto& table = piece_table(ctx_, first || (nx == s_.scope.goal_x && ny == s_.scope.goal_y));
    return table[bit(b)] && table[bit(b ^ 4)];
  }
  return path_step_test(ctx_, s_.scope, x, y, b, c, first, false, r, w);
}

// water_crossing_class over the search's water grid.
std::uint8_t Searcher::water_class(std::int32_t x, std::int32_t y, std::int32_t d) const {
  check_direction(d);
  const std::uint8_t here = cell_bits(x, y), next = cell_bits(x + DIR_DX[d], y + DIR_DY[d]),
                     back = cell_bits(x - DIR_DX[d], y - DIR_DY[d]);
  // The outside bit overlaps none of the others, so a single test of the three values joined shows
  // whether all of them come from the grid.
  if (((here | next | back) & CELL_OUTSIDE) == 0)
    return (here & CELL_WATER) != 0 ? 2 : (next & CELL_WATER) != 0 ? 1 : (back & CELL_WATER) != 0 ? 3 : 0;
  if (water_at(x, y)) return 2;
  if (water_at(x + DIR_DX[d], y + DIR_DY[d])) return 1;
  if (water_at(x - DIR_DX[d], y - DIR_DY[d])) return 3;
  return 0;
}

// Sets two prices in the context, which remain there after the search, and the cost of each
// direction. Both prices use the territory of the start cell for the whole route.
void Searcher::prices_and_costs() {
  const std::int32_t territory = tile_of(ctx_, rq_.from_x, rq_.from_y)[tile::TERRITORY.offset];
  const std::int32_t rule = core::get_i32(ctx_.view.image(), CONTEXT_IMAGE_VALUE);
  ctx_.electrification_price =
      trunc_i32(rule * double{ctx_.view.view_cost_factor(11, rq_.company, 0, territory)});
  ctx_.piece_price = trunc_i32(double{ctx_.view.view_cost_factor(9, rq_.company, 0, territory)} * 2000);
  const double bias = rq_.to_x < rq_.from_x ? 270 : 90;
  // The bearing runs clockwise from direction 0: a goal due east gives 90, which matches direction
  // 2. The added 0.01 keeps the division defined when both ends share a column.
  const std::int32_t bearing =
      trunc_i32(-57.3 * std::atan((rq_.from_y - rq_.to_y) / (rq_.to_x - rq_.from_x + 0.01)) + bias);
  for (std::int32_t k = 0; k < 8; ++k) {
    const std::int32_t u = core::mod(360 + 45 * k - bearing, 360);
    std::int32_t a = u < 181 ? u : 360 - u;
    // Directions that lead away from the goal cost more than their angle alone: above 100 degrees
    // it counts one and a half times, above 150 twice.
    if (a > 100 && a < 151)
      a = trunc_i32(1.5 * a);
    else if (a >= 151)
      a = 2 * a;
    // Straight at the goal costs 20, across 90 / 2 + 20 = 65 and straight away 360 / 2 + 20 = 200.
    // A diagonal is longer by 1.41: at 45 degrees off it costs 42 * 1.41, cut to 59.
    const std::int32_t cost = a / 2 + 20;
    s_.direction_cost[static_cast<std::size_t>(k)] = diagonal(k) ? trunc_i32(cost * 1.41) : cost;
  }
}

// A search along laid track takes the directions as given. For new track a direction that cannot
// be laid either way is dropped, and the route may then start or end in any direction.
void Searcher::end_directions() {
  g_ = rq_.start_direction;
  f_ = rq_.end_direction;
  if (rq_.new_track == 0) return;
  auto keep = [&](std::int32_t d, std::int32_t x, std::int32_t y) {
    if (d < 0 || d > 7) return std::int32_t{-1};
    return step(x, y, d, d, true, 0, 0) || step(x, y, d ^ 4, d ^ 4, true, 0, 0) ? d : -1;
  };
  g_ = keep(g_, rq_.from_x, rq_.from_y);
  f_ = keep(f_, rq_.to_x, rq_.to_y);
}

// Seeds the search in one of four ways, by whether track is new and whether a start direction is
// set. Three of them record the neighbours of the start; only following track in a given direction
// records the start cell itself.
void Searcher::first_states() {
  const std::int32_t x = rq_.from_x, y = rq_.from_y;
  // The added 1 keeps these costs above the 1 that marks a start in a given direction, as long as
  // the score is not 0.
  auto cost_of = [&](std::int32_t k) { return static_cast<std::uint32_t>(score(x, y, k, k) + 1); };
  if (rq_.new_track != 0 && g_ == -1) {
    const bool track_here = (tile_of(ctx_, x, y)[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK) != 0;
    for (std::int32_t k = 0; k < 8; ++k) {
      const std::uint8_t r = river_crossing_code(ctx_, s_.scope.inner != 0, x, y, k);
      const std::uint8_t w = water_class(x, y, k);
      // Leaving a river cell with code 2 or 7, or starting on water, is possible only where the
      // start tile already has track.
      if (((r != 0 && r != 1 && r != 4 && r != 6) || w == 2) && !track_here) continue;
      if (!step(x, y, k, k ^ 4, true, r, w)) continue;
      const std::int32_t nx = x + DIR_DX[k], ny = y + DIR_DY[k];
      record(nx, ny, k ^ 4, 0, cost_of(k), river_crossing_code(ctx_, s_.scope.inner != 0, nx, ny, k),
             water_class(nx, ny, k));
    }
  } else if (rq_.new_track != 0) {
    // A start direction names an axis: both ways along it are seeded at the same cost.
    for (const std::int32_t d : {g_ ^ 4, g_}) {
      if (!step(x, y, d, d, true, 0, 0)) continue;
      const std::int32_t nx = x + DIR_DX[d], ny = y + DIR_DY[d];
      record(nx, ny, d ^ 4, 0, 1, river_crossing_code(ctx_, s_.scope.inner != 0, nx, ny, d),
             water_class(nx, ny, d));
    }
  } else if (g_ == -1) {
    const std::uint8_t mask = track_mask_at(ctx_, x, y);
    for (std::int32_t k = 0; k < 8; ++k)
      if ((mask & bit(k)) != 0) record(x + DIR_DX[k], y + DIR_DY[k], k ^ 4, 0, cost_of(k), 0, 0);
  } else {
    check_direction(g_);
    // The state says that the cell was entered from g_, so the search prefers to move away from
    // that side. Its cost of 1 is what walk looks for when start and goal are one cell.
    record(x, y, g_, 0, 1, 0, 0);
  }
}

void Searcher::record(std::int32_t x, std::int32_t y, std::int32_t d, std::int32_t pred, std::uint32_t cost,
                      std::uint8_t river, std::uint8_t water) {
  // Costs are sums of unsigned steps: one past the limit is refused however
  // large, and no stack beyond the limit is made (RouteSearch::push).
  if (!s_.inside(x, y) || std::int64_t{cost} > s_.cost_limit) return;
  // Must come after the bounds test, because node_make does not check the cell. The reference
  // holds until the push, which adds to entries and not to nodes.
  RouteNode& n = s_.node_make(x, y);
  const auto i = static_cast<std::size_t>(d);
  // An equal cost does not replace the earlier arrival. A lower one does, and the entry pushed
  // before stays in its stack at the old cost.
  if ((n.seen & bit(d)) != 0 && n.best[i] <= cost) return;
  n.seen |= bit(d);
  n.best[i] = cost;
  n.pred[i] = static_cast<std::uint8_t>(pred);
  s_.push({cost, x, y, static_cast<std::uint8_t>(d), river, water});
}

// Charges 10 for open ground and 30 for another owner's track. Own track is free where it already
// joins the direction asked for, else 10.
std::int32_t Searcher::cell_score(std::int32_t x, std::int32_t y, std::int32_t bit_dir) const {
  if (plain_at(x, y)) return 10;
  const std::uint16_t id = track_id(ctx_, tile_of(ctx_, x, y));
  if (id == 0) return 10;
  if (ctx_.view.record_get(PoolKind::Track, id, track::OWNER) != s_.scope.company) return 30;
  return (ctx_.view.record_get(PoolKind::Track, id, track::CONNECTION) & bit(bit_dir)) != 0 ? 0 : 10;
}

// The cost of leaving a cell in direction a after travelling in direction q.
std::int32_t Searcher::score(std::int32_t x, std::int32_t y, std::int32_t a, std::int32_t q) const {
  if (s_.new_track == 0) {
    // Along laid track a straight step costs 2 and a diagonal 3. Track that is not the company's
    // triples this, and so does turning back: a reversal on a diagonal over another owner's track
    // comes to 3 * 3 * 3 = 27.
    std::int32_t base = diagonal(a) ? 3 : 2;
    const bool own =
        track_id(ctx_, tile_of(ctx_, x, y)) != 0 && track_owner_at(ctx_, x, y) == s_.scope.company;
    if (s_.scope.company != 0 && !own) base *= 3;
    return (a ^ q) == 4 ? base * 3 : base;
  }
  const std::int32_t nx = x + DIR_DX[a], ny = y + DIR_DY[a];
  // A straight step towards the goal over open ground costs 20 + 10 + 10 = 40, and an eighth turn
  // adds 15. On own track that already runs straight through both cells the two tens fall away.
  std::int32_t cost = s_.direction_cost[static_cast<std::size_t>(a)] + cell_score(x, y, a ^ 4) +
                      cell_score(nx, ny, a) + (a != q ? 15 : 0);
  if (ctx_.computer_company == 1) {
    const std::int32_t h0 = ctx_.view.tile_corner_height(x, y, 0);
    const std::int32_t h1 = ctx_.view.tile_corner_height(nx, ny, 0);
    // Heights from a file may lie far beyond the terrain's range: such a
    // step costs more than any limit instead of wrapping round to a cheap one.
    const std::int64_t dh = h0 - h1;
    // Steep steps are charged for computer companies only. Below a difference of 9 nothing
    // changes; at 9 a cost of 40 becomes 40 * 81 / 64 = 50, at 16 it becomes 160.
    if (std::abs(dh) >= 9)
      cost = static_cast<std::int32_t>(std::min<std::int64_t>((cost * dh * dh) >> 6, INT32_MAX));
  }
  return cost;
}

// Takes the cheapest entry each time. Steps never lower the cost, so the first entry accepted at
// the goal ends the cheapest route found.
std::optional<OpenEntry> Searcher::loop() {
  while (s_.open_count >= 1) {
    const OpenEntry e = s_.pop();
    if (s_.new_track != 0) {
      const RouteNode* n = s_.node(e.x, e.y);
      // A cheaper arrival has replaced this one since it was pushed.
      if (n != nullptr && e.cost > n->best[e.back]) continue;
    }
    // With an end direction set, the goal may be entered from either end of that axis.
    if (e.x == rq_.to_x && e.y == rq_.to_y && (f_ == -1 || e.back == f_ || e.back == (f_ ^ 4))) {
      // The last step of new track is tested once more from the goal back to the cell before it.
      // If that fails only this arrival is dropped; others can still reach the goal from another
      // side.
      if (s_.new_track == 0 || step(e.x, e.y, e.back, e.back ^ 4, false, e.river, e.water)) return e;
      continue;
    }
    expand(e);
  }
  return std::nullopt;
}

// New track goes on straight or with an eighth turn and does not reverse. Laid track is followed
// wherever its mask leads, with reversal as the dearest way.
void Searcher::expand(const OpenEntry& e) {
  const std::int32_t x = e.x, y = e.y, b = e.back;
  if (s_.new_track != 0) {
    for (const std::int32_t a : {(b + 3) & 7, b ^ 4, (b + 5) & 7}) {
      const std::int32_t nx = x + DIR_DX[a], ny = y + DIR_DY[a];
      if (a != (b ^ 4)) {
        // No turn is allowed while a river or water crossing is under way, nor one that would
        // start a river crossing in the next cell.
        if (e.river != 0 || e.water != 0 || !step(x, y, a, b, false, 0, 0)) continue;
        if (river_code(nx, ny, a) != 0) continue;
        record(nx, ny, a ^ 4, b, e.cost + static_cast<std::uint32_t>(score(x, y, a, b ^ 4)), 0,
               water_class(nx, ny, a));
        continue;
      }
      if (!step(x, y, a, b, false, e.river, e.water)) continue;
      // Outside a crossing the next cell gets a fresh code. Inside one the code counts up, 1 to 2
      // to 3, and drops to 0 once 3, 5 or 7 has ended it.
      const std::uint8_t r = e.river == 0 ? river_code(nx, ny, a)
                             : (e.river == 3 || e.river == 5 || e.river == 7)
                                 ? std::uint8_t{0}
                                 : static_cast<std::uint8_t>(e.river + 1);
      record(nx, ny, b, b, e.cost + static_cast<std::uint32_t>(score(x, y, a, a)), r, water_class(nx, ny, a));
    }
    return;
  }
  // In a search along electrified track the route cannot continue from a cell without it; rights
  // are likewise asked for each cell as it is left.
  if (rq_.electrified_only != 0 && !electrified(x, y)) return;
  if (s_.scope.rights_check != 0 && !ctx_.view.view_tile_query(s_.scope.company, RIGHT_TRAINS, x, y)) return;
  const std::uint8_t mask = track_mask_at(ctx_, x, y);
  for (const std::int32_t a : follow_turns(b)) {
    if ((mask & bit(a)) == 0) continue;
    const std::int32_t back = a == (b ^ 4) ? b : a ^ 4;
    // The direction of travel before this step. When a leads back to b, the two are opposite and
    // score charges for the reversal.
    const std::int32_t q = a == (b ^ 4) ? a : b ^ 4;
    record(x + DIR_DX[a], y + DIR_DY[a], back, b, e.cost + static_cast<std::uint32_t>(score(x, y, a, q)), 0,
           0);
  }
}

// Follows the recorded directions from the goal back to the start, so the path lists the goal
// first. It can also refuse the route, when the allowance is exceeded or the start is not met.
bool Searcher::walk(const OpenEntry& goal, RouteResult& out) {
  const bool loose = g_ == -1 || rq_.loose_start != 0;
  const Bytes header(map_.header);
  // The allowance binds only if the map's header sets it and the route has a company.
  const bool allowance = header.size() > formats::header_field::TRACK_ALLOWANCE.offset &&
                         formats::get(header, formats::header_field::TRACK_ALLOWANCE) != 0 &&
                         rq_.company != 0;
  const std::int32_t left = ctx_.view.record_get(PoolKind::Company, rq_.company, company::TRACK_CELLS_LEFT);
  const auto has_track = [&](std::int32_t x, std::int32_t y) {
    return on_map(map_of(ctx_), x, y) &&
           (tile_of(ctx_, x, y)[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK) != 0;
  };
  std::int32_t x = goal.x, y = goal.y, cur = goal.back;
  // Following track from a cell to itself, the start state is the goal: the
  // route is that one cell (walking on would leave the recorded states).
  if (s_.new_track == 0 && x == rq_.from_x && y == rq_.from_y && g_ != -1 && goal.cost == 1) {
    out.path.push_back({x, y, static_cast<std::uint8_t>(cur), static_cast<std::uint8_t>(cur ^ 4), 0, 0});
    if (rq_.omit_start != 0) out.path.pop_back();
    return true;
  }
  std::int32_t p = s_.node(x, y)->pred[static_cast<std::size_t>(cur)];
  // A walk longer than every recorded state has looped: no usable route.
  std::size_t steps = 0;
  // Each node holds at most eight states.
  const std::size_t max_steps = 8 * s_.nodes.size() + 1;
  for (;;) {
    // The way forward is the opposite of the direction back in the cell added before, which lies
    // nearer to the goal. The goal has none after it and simply continues straight.
    const std::uint8_t forward =
        out.path.empty() ? static_cast<std::uint8_t>(cur ^ 4) : out.path.back().back ^ 4;
    out.path.push_back({x, y, static_cast<std::uint8_t>(cur), forward, 0, 0});
    // A cell counts unless both it and the cell before it on the route already have track. With 5
    // cells left, the sixth one counted ends the walk.
    if (rq_.check_allowance != 0 && !(has_track(x, y) && has_track(x + DIR_DX[cur], y + DIR_DY[cur]))) {
      ++out.counted_cells;
      if (allowance && core::wrap_sub(left, out.counted_cells) < 0) return false;
    }
    if (rq_.count_owner != 0) {
      // The start cell is not part of these counts, because the loop ends before it is reached
      // here.
      ++ctx_.walked_count;
      const std::uint16_t id = track_id(ctx_, tile_of(ctx_, x, y));
      if (id == 0 || ctx_.view.record_get(PoolKind::Track, id, track::OWNER) !=
                         static_cast<std::uint8_t>(rq_.count_owner))
        ++ctx_.off_owner_count;
    }
    x += DIR_DX[cur];
    y += DIR_DY[cur];
    // Reaching the start at a right angle to the direction asked for is only passing over it, and
    // the walk goes on: with g_ = 0 and cur = 2 the turn is 6. A free or loose start accepts any
    // angle.
    const std::int32_t turn = core::mod(g_ - cur, 8);
    if (x == rq_.from_x && y == rq_.from_y && (loose || (turn != 2 && turn != 6))) break;
    const RouteNode* n = s_.node(x, y);
    if (n == nullptr) core::fatal("no entry found for key");
    if (++steps > max_steps) return false;
    // The state before is identified by its own direction back, so cur has to be replaced before
    // the next pred is read.
    cur = p;
    p = n->pred[static_cast<std::size_t>(cur)];
  }
  out.path.push_back({x, y, static_cast<std::uint8_t>(cur), static_cast<std::uint8_t>(cur ^ 4), 0, 0});
  if (rq_.omit_start != 0) out.path.pop_back();
  return true;
}

// Goes from the start to the goal, sets the final river and water codes and tests what single
// steps cannot see: a route that passes the same cell twice. The maps keep what earlier visits
// left in a cell.
bool Searcher::check_new_track(RouteResult& out) const {
  const auto key = [](const PathCell& c) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.y)) << 32) |
           static_cast<std::uint32_t>(c.x);
  };
  std::unordered_map<std::uint64_t, std::uint32_t> masks;
  std::unordered_map<std::uint64_t, std::uint8_t> rivers, waters;
  const auto& table = piece_table(ctx_, false);
  std::uint8_t prev = 0;
  for (std::size_t i = out.path.size(); i-- > 0;) {
    PathCell& c = out.path[i];
    const bool first = i + 1 == out.path.size();
    // Counts on through a crossing as expand does, and asks for a new code only outside one or
    // after its last cell.
    c.river_code = prev != 0 && prev != 3 && prev != 5 && prev != 7
                       ? static_cast<std::uint8_t>(prev + 1)
                       : river_crossing_code(ctx_, s_.scope.inner != 0, c.x, c.y, c.forward);
    prev = c.river_code;
    c.water_class = water_class(c.x, c.y, c.forward);
    // The class for leaving water holds only if the route came in a straight line; at the start or
    // after a turn it is dropped.
    if (c.water_class == 3 && (first || out.path[i + 1].forward != c.forward)) c.water_class = 0;
    std::uint32_t& mask = masks[key(c)];
    mask |= bit(c.forward) | bit(c.back);
    // The route's own sides must form a valid piece by themselves, and then again together with
    // the track already there. The laid track stays in the mask for a later visit.
    if (!table[mask & 0xFF]) return false;
    mask |= track_mask_at(ctx_, c.x, c.y);
    if (!table[mask & 0xFF]) return false;
    std::uint8_t& river = rivers[key(c)];
    std::uint8_t& water = waters[key(c)];
    // A cell that is part of a crossing may not be visited again.
    if (river != 0 || water != 0) return false;
    river = c.river_code;
    water = c.water_class;
  }
  PathCell& goal = out.path.front();
  const bool track = (tile_of(ctx_, goal.x, goal.y)[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK) != 0;
  // New track may not stop in a river or on water, unless the goal already has track.
  if (!track && (goal.river_code == 2 || goal.river_code == 4 || goal.water_class == 2)) return false;
  // Codes 1 and 6, and water class 1 below, announce a crossing beyond the goal that the route
  // does not make, so they are cleared before pricing.
  if (goal.river_code == 1 || goal.river_code == 6) goal.river_code = 0;
  if (goal.water_class == 1) goal.water_class = 0;
  return true;
}

// Prices the cells from the start to the goal, so cell_costs runs in the opposite order to path.
void Searcher::price(RouteResult& out) const {
  for (std::size_t i = out.path.size(); i-- > 0;) {
    const PathCell& c = out.path[i];
    // The outer side of both ends is passed as -1, since no track leads out there.
    const std::int32_t toward_goal = i == 0 ? -1 : c.forward;
    const std::int32_t toward_start = i + 1 == out.path.size() ? -1 : c.back;
    const CellPrice p =
        track_cell_price(ctx_, c.x, c.y, toward_goal, toward_start, c.river_code, c.water_class, rq_.company);
    out.cell_costs.push_back(static_cast<std::int32_t>(p.cost));
    out.total_cost += p.cost;
    out.total_second = core::wrap_add(out.total_second, p.second);
  }
}

// A failure at any stage gives an empty result, including a goal that was reached but whose route
// walk or check_new_track then refused.
RouteResult Searcher::run() {
  if (!start() || !s_.has_cells) return {};
  const std::optional<OpenEntry> goal = loop();
  if (!goal) return {};
  RouteResult out;
  out.found = 1;
  // A caller that only asks whether the goal can be reached gets no path and no costs.
  if (rq_.count_owner == 0 && rq_.want_path == 0) return out;
  if (!walk(*goal, out)) return {};
  // Track already laid needs neither the check nor a price.
  if (s_.new_track == 0) return out;
  if (!check_new_track(out)) return {};
  price(out);
  return out;
}

}  // namespace

RouteResult path_search(OpContext& ctx, const RouteRequest& request) {
  Searcher searcher(ctx, request);
  return searcher.run();
}

// Gives the first reason why new track between two ends would be refused. None also covers ends
// off the map and obstacles between the ends, so it is no promise that a route exists.
TrackEndObstacle track_end_obstacle(const OpContext& ctx, std::int32_t company, std::int32_t x1,
                                    std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  if (!on_map(map_of(ctx), x1, y1) || !on_map(map_of(ctx), x2, y2)) return TrackEndObstacle::None;
  const std::array<std::pair<std::int32_t, std::int32_t>, 2> ends{{{x1, y1}, {x2, y2}}};
  // In the order the search tests them: the ends' ground, then who may
  // begin track there, then a river under an end without track (no first
  // step leaves it and no route may end in it).
  for (const auto& [x, y] : ends)
    if (is_water(tile_of(ctx, x, y))) return TrackEndObstacle::Water;
  for (const auto& [x, y] : ends)
    if ((tile_of(ctx, x, y)[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED) != 0)
      return TrackEndObstacle::Structure;
  // One end near the company's own track is enough, just as in rights_and_ends.
  if (!company_may_build_at(ctx, company, x1, y1) && !company_may_build_at(ctx, company, x2, y2))
    return TrackEndObstacle::AwayFromOwnTrack;
  for (const auto& [x, y] : ends) {
    const Bytes t = tile_of(ctx, x, y);
    if (has_river(t) && (t[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK) == 0) return TrackEndObstacle::River;
  }
  return TrackEndObstacle::None;
}

// Uses the same margin as a search along laid track, so that both agree on which edge cells count
// as reachable.
TrackReach::TrackReach(const OpContext& ctx) : ctx_(ctx) {
  const formats::Map& m = map_of(ctx);
  width_ = static_cast<std::int32_t>(m.width);
  const auto h = static_cast<std::int32_t>(m.height);
  const std::int32_t margin = follow_track_inner(m) ? 3 : 0;
  min_x_ = min_y_ = margin;
  max_x_ = width_ - 1 - margin;
  max_y_ = h - 1 - margin;
  if (max_x_ >= min_x_ && max_y_ >= min_y_) {
    // Sized for the whole map, margin included, so a cell number is y * width + x whatever the
    // margin is. Without usable cells both vectors stay empty.
    entered_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(h), 0);
    wanted_.assign(entered_.size(), false);
  }
}

// Guards every access to the vectors: when they are empty the bounds are inverted and no cell gets
// through.
std::optional<std::size_t> TrackReach::cell_of(std::int32_t x, std::int32_t y) const {
  if (x < min_x_ || x > max_x_ || y < min_y_ || y > max_y_) return std::nullopt;
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
}

// Marks one entry into a cell and queues it. True means that the walk should stop, so an entry off
// the allowed area or seen before returns false.
bool TrackReach::enter(std::int32_t x, std::int32_t y, std::int32_t back, const CellFound& found) {
  const std::optional<std::size_t> cell = cell_of(x, y);
  if (!cell) return false;
  std::uint8_t& seen = entered_[*cell];
  if ((seen & bit(back)) != 0) return false;
  const bool first = seen == 0;
  seen |= bit(back);
  if (first) touched_.push_back(*cell);
  open_.push_back({x, y, back});
  // The callback runs at most once per cell in a walk, on the first entry from any side, and its
  // answer decides whether the walk ends.
  return first && wanted_[*cell] && found(*cell);
}

// Visits everything that connected track leads to, whoever owns it: unlike Searcher::expand it
// asks for neither rights nor electrification. Each cell is entered at most once per side, so
// loops come to an end.
void TrackReach::walk(std::int32_t x, std::int32_t y, const CellFound& found) {
  // Clears only what the last walk touched, which keeps repeated walks on a large map cheap.
  for (std::size_t cell : touched_) entered_[cell] = 0;
  touched_.clear();
  open_.clear();
  if (!on_map(map_of(ctx_), x, y)) return;
  // The start cell itself is not reached until the track leads back to it.
  const std::uint8_t start = track_mask_at(ctx_, x, y);
  for (std::int32_t k = 0; k < 8; ++k)
    if ((start & bit(k)) != 0 && enter(x + DIR_DX[k], y + DIR_DY[k], k ^ 4, found)) return;
  while (!open_.empty()) {
    // The last state added is followed first, so wanted cells are not reported in order of
    // distance.
    const State s = open_.back();
    open_.pop_back();
    const std::uint8_t mask = track_mask_at(ctx_, s.x, s.y);
    // The ways on include the one back, so the walk can reverse at the end of a line.
    for (const std::int32_t a : follow_turns(s.back))
      if ((mask & bit(a)) != 0 && enter(s.x + DIR_DX[a], s.y + DIR_DY[a], a ^ 4, found)) return;
  }
}

}  // namespace kelvo::sim
