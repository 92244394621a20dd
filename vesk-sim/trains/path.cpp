/*
 * Finds the cheapest way over track from the head of a train's path ring, or from its lead car, to
 * its current stop, and appends it to the ring. train_path_search settles start, target and rules,
 * lets run_search pop states from PathOpenSet in order of cost, and turns the result into steps
 * with backtrack and append_way. A state is a tile together with the side it was entered through,
 * so one tile can have up to eight. A search that finds no way sets NO_PATH, which keeps
 * search_start from trying again until the flag is cleared or RETRY is set.
 */
#include "vesk-sim/trains/path.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/trains/network.hpp"
#include "vesk-sim/trains/tile_path.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <optional>

namespace kelvo::sim {

namespace {

namespace tr = formats::train_record;
namespace track = formats::track_record;
namespace stop = formats::route_stop;
using formats::path_ring::STEPS;

constexpr std::uint8_t RING_FILL[4] = {0x0D, 0xF0, 0xAD, 0xBA};
// Set by append_way on the last step of a way, on turning points and on a first step taken from
// the lead car.
constexpr std::uint8_t STOP_HALF_STEP = 0x01;
// Together with STOP_HALF_STEP it marks the end of a way, which search_start reads back as
// end_flag.
constexpr std::uint8_t KEEP_POSITION = 0x08;
constexpr std::int32_t BORDER_MARGIN = 3;

struct Tile {
  std::int32_t column = 0;
  std::int32_t row = 0;
  bool operator==(const Tile&) const = default;
};

// Sides are numbered 0 to 7 and side ^ 4 is the opposite one: leaving through 1 enters the next
// tile through 5.
Tile neighbour(Tile t, std::uint8_t side) {
  return {t.column + SIDE_DX[side & 7], t.row + SIDE_DY[side & 7]};
}

bool electrified(const TrainStepView& view, Tile t) {
  const std::uint16_t id = view.tile_track_id(t.column, t.row);
  return (view.record_get(PoolKind::Track, id, track::SHEET_FLAGS) & track::ELECTRIFIED) != 0;
}

// A step of the way found, from the target back to the start.
struct WayStep {
  Tile tile;
  std::uint8_t entry = 0;
  std::uint8_t exit = 0;
};

// The search's view of one train.
struct Search {
  std::int32_t train = 0;
  std::int32_t company = 0;
  bool electric = false;
  bool restricted = false;
  Tile position;
  Tile target;
  std::int32_t budget = STEPS;
  bool from_ring = false;
  // Set when the head step carries both end marks; the start tile is then written again as a step
  // of its own.
  bool end_flag = false;
  // The side through which the head step was entered; -1 leaves the first direction open.
  std::int32_t start_side = -1;  // none
};

// The pair NO_PATH 1 and RETRY 0 makes search_start refuse the train; train_goto_stop and
// train_route_free clear NO_PATH again.
bool give_up(TrainStepView& view, std::int32_t t) {
  view.record_put(PoolKind::Train, t, tr::NO_PATH, 1);
  view.record_put(PoolKind::Train, t, tr::RETRY, 0);
  return false;
}

Tile stop_target(const TrainStepView& view, std::int32_t t, std::int32_t s) {
  const auto i = static_cast<std::uint32_t>(s);
  if ((view.stop_field_u8(t, i, stop::FLAGS.offset) & stop::FLAG_WAYPOINT) != 0)
    return {static_cast<std::int16_t>(view.stop_field_u16(t, i, stop::COLUMN.offset)),
            static_cast<std::int16_t>(view.stop_field_u16(t, i, stop::ROW.offset))};
  const std::int32_t station = view.stop_field_u16(t, i, stop::STATION.offset);
  return {
      static_cast<std::int32_t>(view.record_get(PoolKind::Station, station, formats::station_record::COLUMN)),
      static_cast<std::int32_t>(view.record_get(PoolKind::Station, station, formats::station_record::ROW))};
}

std::int32_t current_stop(const TrainStepView& view, std::int32_t t) {
  const std::int32_t s = view.record_get(PoolKind::Train, t, tr::CURRENT_STOP);
  core::check_invariant(s >= 0 && s < view.record_get(PoolKind::Train, t, tr::STOP_COUNT),
                        "path search: the current stop lies outside the route");
  return s;
}

// Advances past the stops whose target is the position; false after the
// stop count + 1 advances.
bool find_target(TrainStepView& view, Search& s) {
  // search_start has turned away an empty route, so the remainder below is defined. A change of
  // stop made here stays even when the search then fails.
  const std::int32_t count = view.record_get(PoolKind::Train, s.train, tr::STOP_COUNT);
  for (std::int32_t calls = 0;;) {
    const std::int32_t current = current_stop(view, s.train);
    s.target = stop_target(view, s.train, current);
    if (s.target != s.position) return true;
    // free_route is false because the ring's head may be the start of this very search.
    train_goto_stop(view, s.train, (current + 1) % count, false);
    // Two stops that both lie on the position give up after 3 advances; train_path_search then
    // returns false without setting NO_PATH.
    if (++calls == count + 1) return false;
  }
}

bool tile_open(const TrainStepView& view, const Search& s, Tile t) {
  return !s.restricted || view.territory_access_allowed(s.company, t.column, t.row);
}

bool passable(const TrainStepView& view, const Search& s, Tile t) {
  return (!s.electric || electrified(view, t)) && tile_open(view, s, t);
}

// The margin of 3 applies when the whole track box keeps that distance from the edges. On a map
// 100 wide the third limit may be at most 96, and columns 3 to 96 are searched. Otherwise the
// search may use the whole map.
std::int32_t search_margin(const TrainStepView& view) {
  const formats::Map& m = view.state().map;
  // A block too short to hold the track box has no box to keep inside.
  if (m.global.size() < formats::global_field::LIMITS.at(3).end()) return 0;
  const auto limit = [&](std::size_t k) {
    return static_cast<std::int64_t>(
        static_cast<std::int32_t>(formats::get(m.global, formats::global_field::LIMITS.at(k))));
  };
  // Widened to signed 64 bits so that the subtractions below cannot wrap on a very small map.
  const std::int64_t w = m.width;
  const std::int64_t h = m.height;
  const bool inside = limit(0) >= BORDER_MARGIN && limit(1) >= BORDER_MARGIN &&
                      limit(2) <= w - BORDER_MARGIN - 1 && limit(3) <= h - BORDER_MARGIN - 1;
  return inside ? BORDER_MARGIN : 0;
}

void seed(const TrainStepView& view, const Search& s, PathOpenSet& open) {
  // From the ring, the start tile itself is the first state, so the side the train came in by
  // governs its first turn. From the lead car, each connected neighbour becomes a state, and the
  // train may set off either way.
  if (s.start_side >= 0) {
    path_open_insert(open, s.position.column, s.position.row, static_cast<std::uint8_t>(s.start_side), 0, 1);
    return;
  }
  const std::uint8_t dirs = track_dirs_at(view, s.position.column, s.position.row);
  for (std::uint8_t d = 0; d < 8; ++d) {
    if ((dirs & (1u << d)) == 0) continue;
    const Tile n = neighbour(s.position, d);
    const std::int32_t cost = track_step_cost(view, s.position.column, s.position.row, d, d, s.company);
    path_open_insert(open, n.column, n.row, d ^ 4, 0, cost + 1);
  }
}

void expand(const TrainStepView& view, const Search& s, PathOpenSet& open, const PathEntry& at) {
  const Tile tile{at.column, at.row};
  const std::uint8_t mask = track_dirs_at(view, tile.column, tile.row);
  const std::uint8_t a = at.side;
  // An arrival through side 0 may leave through 3, 4 or 5, a bend or straight on, or through 0,
  // which turns back. Sharper turns are not offered.
  const auto forward = static_cast<std::uint8_t>((a & 7) ^ 4);
  const std::uint8_t exits[4] = {static_cast<std::uint8_t>((a + 3) & 7), forward,
                                 static_cast<std::uint8_t>((a + 5) & 7), a};
  for (std::uint8_t e : exits) {
    if ((mask & (1u << e)) == 0) continue;
    const Tile n = neighbour(tile, e);
    // The cost is charged for the tile being left. The neighbour stores a as its parent, which is
    // the side backtrack follows from here.
    const std::int32_t cost = track_step_cost(view, tile.column, tile.row, e, forward, s.company);
    path_open_insert(open, n.column, n.row, e ^ 4, a, static_cast<std::int32_t>(at.cost) + cost);
  }
}

// Pops states until the target; none when the open set runs empty.
std::optional<PathEntry> run_search(const TrainStepView& view, const Search& s, PathOpenSet& open) {
  PathEntry at;
  while (open.pop(at)) {
    core::check_invariant(at.side < 8, "path search: a state's arrival side is not a tile side");
    const Tile tile{at.column, at.row};
    // The target is accepted before passable is asked, as search_rules has tested it already.
    if (tile == s.target) return at;
    if (!passable(view, s, tile)) continue;
    // A state improved after it was queued is popped a second time at its old cost;
    // path_open_insert then refuses its neighbours, which were reached more cheaply.
    expand(view, s, open, at);
  }
  return std::nullopt;
}

bool start_reached(const Search& s, Tile t, std::uint8_t a) {
  if (t != s.position) return false;
  if (s.start_side < 0 || s.end_flag) return true;
  // The start is left through the side opposite a. With start_side 0, a 0 goes straight on through
  // 4; a 2 leaves through 6, a turn the head step cannot make, so the tile is not taken as the
  // start and the walk back goes on.
  const std::int32_t turn = core::mod(s.start_side - a, 8);
  return turn != 2 && turn != 6;
}

PathTile& closed_entry(PathOpenSet& open, Tile t) {
  PathTile* rec = open.closed.find(t.column, t.row);
  core::check_invariant(rec != nullptr, "path search: a tile on the way back was never reached");
  return *rec;
}

// The way from the target back to the start.
std::vector<WayStep> backtrack(const Search& s, PathOpenSet& open, const PathEntry& end) {
  // Here a is the side the current tile was entered through, and p the same for the tile before
  // it. If the target has a 0 and p 1, it becomes a step from 0 to 4, and the tile before it a
  // step from 1 to 4.
  Tile tile{end.column, end.row};
  std::uint8_t a = end.side;
  std::uint8_t p = closed_entry(open, tile).parent[a];
  std::vector<WayStep> way{{tile, a, static_cast<std::uint8_t>(a ^ 4)}};
  // Each parent was reached more cheaply, so the way back is never longer
  // than the states the search recorded.
  const std::size_t limit = open.closed.size() * 8 + 1;
  for (std::size_t n = 0;; ++n) {
    core::check_invariant(n <= limit, "path search: the way back does not end");
    const Tile next = neighbour(tile, a);
    if (start_reached(s, next, a)) {
      way.push_back({next, a, static_cast<std::uint8_t>(a ^ 4)});
      return way;
    }
    tile = next;
    way.push_back({tile, p, static_cast<std::uint8_t>(a ^ 4)});
    const std::uint8_t parent = closed_entry(open, tile).parent[p & 7];
    a = p;
    p = parent;
  }
}

// A working copy of the ring's fields; append_way stores head and valid once its steps are
// written.
struct RingCursor {
  std::int32_t head = 0;
  std::int32_t valid = 0;
  std::int32_t size = 0;
};

void advance(RingCursor& r) {
  // A ring just reset has head -1, so its first step lands in slot 0.
  r.head = core::mod(r.head + 1, r.size);
  r.valid += 1;
}

void write_step(TrainStepView& view, std::int32_t t, std::int32_t i, const WayStep& w) {
  const auto u = static_cast<std::uint32_t>(i);
  view.ring_step_set(t, u, static_cast<std::uint16_t>(w.tile.column), static_cast<std::uint16_t>(w.tile.row),
                     w.entry, w.exit);
}

void flags_update(TrainStepView& view, std::int32_t t, std::int32_t i, std::uint8_t clear, std::uint8_t set) {
  const auto u = static_cast<std::uint32_t>(i);
  // The ring is found once for the step's flags, read and written.
  const TrainStepView::Ring ring = view.ring(t);
  view.ring_step_flags_set(t, ring, u, static_cast<std::uint8_t>((ring.flags(u) & ~clear) | set));
}

bool turns_back(const TrainStepView& view, std::int32_t t, const RingCursor& r, Tile next) {
  // A way A, B, A turns back at B: the step before the head lies on the same tile as the step to
  // come. With fewer than two valid steps there is none before.
  if (r.valid < 2) return false;
  const auto before = static_cast<std::uint32_t>(core::mod(r.head - 1, r.size));
  return Tile{view.ring_step_column(t, before), view.ring_step_row(t, before)} == next;
}

// Writes up to `room` steps of the way, start side first; answers nothing.
void append_way(TrainStepView& view, const Search& s, const std::vector<WayStep>& way, std::int32_t length,
                std::int32_t room) {
  const std::int32_t t = s.train;
  RingCursor r{view.record_get(PoolKind::Train, t, tr::RING_HEAD),
               view.record_get(PoolKind::Train, t, tr::VALID_COUNT),
               view.record_get(PoolKind::Train, t, tr::RING_SIZE)};
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < length && written < room; ++i) {
    // The way runs from target to start, so it is read from its end. When the start is already the
    // head step, the caller has shortened length, and the first element read is the tile after it.
    const WayStep& w = way[static_cast<std::size_t>(length - 1 - i)];
    advance(r);
    write_step(view, t, r.head, w);
    // The slot may still carry marks from an earlier turn of the ring.
    flags_update(view, t, r.head, STOP_HALF_STEP | KEEP_POSITION, 0);
    ++written;
    if (i + 1 == length) {
      flags_update(view, t, r.head, 0, STOP_HALF_STEP | KEEP_POSITION);
    } else if (i == 0 && s.end_flag) {
      // The start tile stands twice in the ring here, as the old way's last step and as this way's
      // first.
      flags_update(view, t, r.head, 0, KEEP_POSITION);
    } else if (turns_back(view, t, r, way[static_cast<std::size_t>(length - 2 - i)].tile)) {
      // Halt in the middle of the tile and leave it the way the train came.
      const auto u = static_cast<std::uint32_t>(r.head);
      flags_update(view, t, r.head, 0, STOP_HALF_STEP);
      // The turn is split into two steps on one tile. For entry 2 and exit 2 the first runs from 2
      // to 6, and the second, written below, from 6 back to 2.
      write_step(view, t, r.head,
                 {w.tile, w.entry, static_cast<std::uint8_t>((view.ring_step_exit_side(t, u) & 7) ^ 4)});
      if (written < room) {
        advance(r);
        write_step(view, t, r.head, {w.tile, static_cast<std::uint8_t>((w.entry & 7) ^ 4), w.exit});
        flags_update(view, t, r.head, STOP_HALF_STEP, 0);
        ++written;
      }
    } else {
      flags_update(view, t, r.head, STOP_HALF_STEP, 0);
    }
    // A way from the lead car has no ring step behind it, so its first step is made to run
    // straight through the tile, with the entry opposite to the exit.
    if (i == 0 && !s.from_ring) {
      const auto u = static_cast<std::uint32_t>(r.head);
      const auto entry = static_cast<std::uint8_t>((view.ring_step_exit_side(t, u) & 7) ^ 4);
      view.ring_step_set(t, u, view.ring_step_column(t, u), view.ring_step_row(t, u), entry,
                         view.ring_step_exit_side(t, u));
      flags_update(view, t, r.head, 0, STOP_HALF_STEP);
    }
  }
  view.record_put(PoolKind::Train, t, tr::RING_HEAD, r.head);
  view.record_put(PoolKind::Train, t, tr::VALID_COUNT, r.valid);
}

// Steps 1 and 2 of a search: whether to search, and from where.
bool search_start(const TrainStepView& view, Search& s) {
  const std::int32_t t = s.train;
  if (t <= 0 || !view.record_exists(PoolKind::Train, t)) return false;
  if (view.record_get(PoolKind::Train, t, tr::STOP_COUNT) == 0) return false;
  if (view.record_get(PoolKind::Train, t, tr::NO_PATH) != 0 &&
      view.record_get(PoolKind::Train, t, tr::RETRY) == 0)
    return false;
  const bool ring = view.record_get(PoolKind::Train, t, tr::PATH_VALID) != 0;
  const std::int32_t valid = view.record_get(PoolKind::Train, t, tr::VALID_COUNT);
  if (ring && valid > 0) {
    // A full ring has no slot left for a new step.
    if (valid >= STEPS) return false;
    s.budget = STEPS - valid;
    const auto h = static_cast<std::uint32_t>(view.record_get(PoolKind::Train, t, tr::RING_HEAD));
    s.position = {view.ring_step_column(t, h), view.ring_step_row(t, h)};
    s.from_ring = true;
    s.end_flag =
        (view.ring_step_flags(t, h) & (STOP_HALF_STEP | KEEP_POSITION)) == (STOP_HALF_STEP | KEEP_POSITION);
    s.start_side = view.ring_step_entry_side(t, h);
  } else {
    // A ring without steps has no head step to start from: the search
    // starts from the lead car as for a train without a ring.
    const std::int32_t lead = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
    s.position = {view.record_get(PoolKind::Car, lead, formats::car_record::COLUMN),
                  view.record_get(PoolKind::Car, lead, formats::car_record::ROW)};
  }
  return true;
}

// Steps 5 to 7: the engine, company and territory rules; false gives up.
bool search_rules(const TrainStepView& view, Search& s) {
  const std::int32_t t = s.train;
  s.electric =
      car_engine_class(view, view.record_get(PoolKind::Train, t, tr::FIRST_CAR)) == ELECTRIC_ENGINE_CLASS;
  s.company = view.record_get(PoolKind::Train, t, tr::OWNER);
  // Tested first, so that the track and territory lookups below get tiles on the map.
  if (!on_map(view.state().map, s.position.column, s.position.row) ||
      !on_map(view.state().map, s.target.column, s.target.row))
    return false;
  if (s.electric && (!electrified(view, s.position) || !electrified(view, s.target))) return false;
  // Company 0 and a company with RUN_TRAINS_EVERYWHERE are free of territory checks; a negative
  // company stays restricted without a company record being read.
  s.restricted = !(s.company == 0 ||
                   (s.company > 0 && view.record_get(PoolKind::Company, s.company,
                                                     formats::company_record::RUN_TRAINS_EVERYWHERE) != 0));
  return tile_open(view, s, s.position) && tile_open(view, s, s.target);
}

}  // namespace

// The closed table.

PathClosedTable::PathClosedTable() : keys_(1024, 0), index_(1024, 0) {}

// Both halves pass through unsigned 32 bits, so a negative row cannot spill into the column's
// half.
std::uint64_t PathClosedTable::key(std::int32_t column, std::int32_t row) {
  return (std::uint64_t{static_cast<std::uint32_t>(column)} << 32) | static_cast<std::uint32_t>(row);
}

std::size_t PathClosedTable::slot_of(std::uint64_t k) const {
  // The mask works because the size is a power of two, 1024 doubled as needed. Probing comes to an
  // end because find_or_add keeps at least half of the slots empty.
  const std::size_t mask = keys_.size() - 1;
  std::size_t i = static_cast<std::size_t>((k * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (index_[i] != 0 && keys_[i] != k) i = (i + 1) & mask;
  return i;
}

PathTile* PathClosedTable::find(std::int32_t column, std::int32_t row) {
  const std::size_t i = slot_of(key(column, row));
  return index_[i] != 0 ? &tiles_[index_[i] - 1] : nullptr;
}

PathTile& PathClosedTable::find_or_add(std::int32_t column, std::int32_t row) {
  const std::uint64_t k = key(column, row);
  std::size_t i = slot_of(k);
  if (index_[i] != 0) return tiles_[index_[i] - 1];
  // 1024 slots take 512 tiles; the 513th doubles the table, and its slot must then be sought again
  // under the new mask.
  if ((tiles_.size() + 1) * 2 > keys_.size()) {
    grow();
    i = slot_of(k);
  }
  tiles_.emplace_back();
  keys_[i] = k;
  // The size after the append is the tile's position plus 1, which keeps 0 free to mark an empty
  // slot.
  index_[i] = static_cast<std::uint32_t>(tiles_.size());
  return tiles_.back();
}

void PathClosedTable::grow() {
  // The old arrays are moved out first because slot_of probes the members being refilled. The
  // tiles themselves stay put, so their numbers remain good.
  std::vector<std::uint64_t> keys = std::move(keys_);
  std::vector<std::uint32_t> index = std::move(index_);
  keys_.assign(keys.size() * 2, 0);
  index_.assign(keys.size() * 2, 0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (index[i] == 0) continue;
    const std::size_t j = slot_of(keys[i]);
    keys_[j] = keys[i];
    index_[j] = index[i];
  }
}

// The open set.

bool PathOpenSet::pop(PathEntry& out) {
  if (count == 0) return false;
  while (cursor < buckets.size() && buckets[cursor].empty()) ++cursor;
  if (cursor == buckets.size()) return false;
  // The cheapest entry of a bucket is its last. cursor moves forward and not back, which is enough
  // because a step costs at least 2, so no new state is cheaper than the one just popped.
  out = buckets[cursor].back();
  buckets[cursor].pop_back();
  --count;
  return true;
}

void path_open_insert(PathOpenSet& open, std::int32_t x, std::int32_t y, std::uint8_t side,
                      std::uint8_t parent, std::int32_t cost) {
  if (x < open.min_column || x > open.max_column || y < open.min_row || y > open.max_row) return;
  // The limit also bounds the number of buckets, which grows with the cost.
  if (cost > PathOpenSet::COST_LIMIT || cost < 0) return;
  PathTile& tile = open.closed.find_or_add(x, y);
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << (side & 7));
  // An equal cost does not replace what is recorded, so the parent found first stands.
  if ((tile.mask & bit) != 0 && tile.cost[side & 7] <= cost) return;
  tile.mask |= bit;
  tile.cost[side & 7] = cost;
  tile.parent[side & 7] = parent;
  const auto c = static_cast<std::uint32_t>(cost);
  // Four costs share a bucket: 8 to 11 go to bucket 2.
  const std::size_t k = c >> 2;
  if (open.buckets.size() <= k) open.buckets.resize(k + 1);
  std::vector<PathEntry>& bucket = open.buckets[k];
  // Stored back to front: the new entry goes behind every entry of equal or
  // greater cost, so it is popped before them.
  auto at = bucket.end();
  while (at != bucket.begin() && (at - 1)->cost < c) --at;
  // In a bucket of 11, 9, 8 a new 9 goes in front of the 8, so the entries are popped as 8, the
  // new 9, the old 9, 11.
  bucket.insert(at, PathEntry{c, x, y, side});
  ++open.count;
}

// Bit d of the result is set when track leads out through side d; a tile off the map has none.
std::uint8_t track_dirs_at(const TrainStepView& view, std::int32_t column, std::int32_t row) {
  if (!on_map(view.state().map, column, row)) return 0;
  return view.record_get(PoolKind::Track, view.tile_track_id(column, row), track::CONNECTION);
}

// An exit side of even number costs 2 on the company's own track and 6 elsewhere, an odd one 3 and
// 9. Leaving opposite to forward, which is turning back, triples this: 9 for an odd side on own
// track. For company 0 the whole map counts as its own.
std::int32_t track_step_cost(const TrainStepView& view, std::int32_t column, std::int32_t row,
                             std::uint8_t exit, std::uint8_t forward, std::int32_t company) {
  bool own = company == 0;
  if (!own && on_map(view.state().map, column, row)) {
    const std::uint16_t id = view.tile_track_id(column, row);
    own = view.record_exists(PoolKind::Track, id) &&
          view.record_get(PoolKind::Track, id, track::OWNER) == company;
  }
  const bool even = (exit & 1) == 0;
  const std::int32_t base = own ? (even ? 2 : 3) : (even ? 6 : 9);
  return (exit ^ forward) == 4 ? 3 * base : base;
}

// Starts an empty ring and drops the steps it held, so train_path_search calls it when PATH_VALID
// is clear.
void path_ring_reset(TrainStepView& view, std::int32_t t) {
  auto& extras = const_cast<formats::TrainExtras&>(train_extras_of(view.state().map, t));
  extras.ring.resize(static_cast<std::size_t>(STEPS) * formats::path_ring::STEP_SIZE);
  for (std::size_t i = 0; i < extras.ring.size(); ++i) extras.ring[i] = RING_FILL[i % 4];
  view.record_put(PoolKind::Train, t, tr::RING_SIZE, STEPS);
  view.record_put(PoolKind::Train, t, tr::RING_HEAD, -1);
  view.record_put(PoolKind::Train, t, tr::VALID_COUNT, 0);
  view.record_put(PoolKind::Train, t, tr::PATH_VALID, 1u);
}

// A false from the first two checks leaves NO_PATH as it was; a broken rule or an exhausted search
// sets it through give_up.
bool train_path_search(TrainStepView& view, std::int32_t t) {
  Search s;
  s.train = t;
  if (!search_start(view, s)) return false;
  if (!find_target(view, s)) return false;
  if (!search_rules(view, s)) return give_up(view, t);
  const formats::Map& m = view.state().map;
  const std::int32_t margin = search_margin(view);
  PathOpenSet open;
  open.min_column = margin;
  open.min_row = margin;
  open.max_column = static_cast<std::int32_t>(m.width) - margin - 1;
  open.max_row = static_cast<std::int32_t>(m.height) - margin - 1;
  seed(view, s, open);
  const std::optional<PathEntry> end = run_search(view, s, open);
  if (!end) return give_up(view, t);
  const std::vector<WayStep> way = backtrack(s, open, *end);
  // Left until a way is known, so a failed search does not create a ring.
  if (view.record_get(PoolKind::Train, t, tr::PATH_VALID) == 0) path_ring_reset(view, t);
  auto length = static_cast<std::int32_t>(way.size());
  if (s.from_ring && !s.end_flag) --length;  // the start is the head step already
  const std::int32_t room = std::min(s.budget, view.record_get(PoolKind::Train, t, tr::RING_SIZE) -
                                                   view.record_get(PoolKind::Train, t, tr::VALID_COUNT));
  if (room > 0) append_way(view, s, way, length, room);
  // Counts the full length even when the ring had room for part of it: 12 tiles since the reset
  // and a length of 30 give a goal of 42.
  const std::int32_t goal = view.record_get(PoolKind::Train, t, tr::TILES_SINCE_RESET) + length;
  view.record_put(PoolKind::Train, t, tr::TRIP_GOAL, static_cast<std::uint16_t>(goal));
  view.record_put(PoolKind::Train, t, tr::NO_PATH, 0);
  view.record_put(PoolKind::Train, t, tr::RETRY, 0);
  return true;
}

}  // namespace kelvo::sim
