/*
 * Keeps the span of path ring steps a train holds matched to where its cars stand, and takes cars
 * away. train_occupancy_refresh derives the two end steps from the first car and the last car that
 * holds track; train_occupancy_set then moves HELD_NEWEST and HELD_OLDEST there one step at a
 * time, while step_occupy and step_release record the change on the tile. Both look up the tile
 * and sides in the ring again, so a held step must not be overwritten before it is released.
 */
#include "vesk-sim/trains/occupancy.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/p80.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/tile_path.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace track = formats::track_record;
namespace p80 = formats::p80_record;
using formats::path_ring::STEPS;

// How far a ring index lies behind the head; smaller is newer.
std::int32_t age(std::int32_t x, std::int32_t head) {
  // With head 10, step 7 has age 3; with head 2, step 5 lies across the wrap and has age STEPS -
  // 3.
  return x <= head ? head - x : head - x + STEPS;
}

std::int32_t next_step(std::int32_t i) {
  return core::mod(i + 1, STEPS);
}
std::int32_t previous_step(std::int32_t i) {
  return core::mod(i + STEPS - 1, STEPS);
}

std::uint16_t own_id(const TrainStepView& view, std::int32_t t) {
  return static_cast<std::uint16_t>(view.record_get(PoolKind::Train, t, tr::OWN_ID));
}

bool on_track(const TrainStepView& view, std::int32_t t) {
  return t >= 1 && view.record_exists(PoolKind::Train, t) &&
         view.record_get(PoolKind::Train, t, tr::PLACED) != 0;
}

void held_put(TrainStepView& view, std::int32_t t, formats::Field<std::int16_t> end, std::int32_t step) {
  view.record_put(PoolKind::Train, t, end, static_cast<std::int16_t>(step));
}

void release_all(TrainStepView& view, std::int32_t t) {
  // Nothing held: nothing to release.
  if (view.record_get(PoolKind::Train, t, tr::HELD_OLDEST) == -1) return;
  // Bounded to one turn of the ring, so the walk ends even if it does not meet HELD_NEWEST.
  for (std::int32_t n = 0; n < STEPS; ++n) {
    const std::int32_t s = view.record_get(PoolKind::Train, t, tr::HELD_OLDEST);
    step_release(view, t, s);
    if (s == view.record_get(PoolKind::Train, t, tr::HELD_NEWEST)) break;
    held_put(view, t, tr::HELD_OLDEST, next_step(s));
  }
  held_put(view, t, tr::HELD_NEWEST, -1);
  held_put(view, t, tr::HELD_OLDEST, -1);
}

// Pulls the newest end back or pushes it on, depending on which of the two steps is newer. With
// head 10, held 8 and b 6, steps 8 and 7 are released and 6 stays held; with held 6 and b 8, steps
// 7 and 8 are occupied.
void newest_end(TrainStepView& view, std::int32_t t, std::int32_t b, std::int32_t head) {
  std::int32_t d = view.record_get(PoolKind::Train, t, tr::HELD_NEWEST);
  const bool beyond = age(d, head) < age(b, head);
  for (std::int32_t n = 0; n < STEPS && d != b; ++n) {
    if (beyond) {
      // Going back, the step is released before the index leaves it; going on, the index moves
      // first because the current step is held already.
      step_release(view, t, d);
      d = previous_step(d);
      held_put(view, t, tr::HELD_NEWEST, d);
    } else {
      d = next_step(d);
      held_put(view, t, tr::HELD_NEWEST, d);
      step_occupy(view, t, d);
    }
  }
}

// The mirror of newest_end: with head 10, held 3 and e 5, steps 3 and 4 are released; with held 5
// and e 3, steps 4 and 3 are occupied.
void oldest_end(TrainStepView& view, std::int32_t t, std::int32_t e, std::int32_t head) {
  // On a fresh span train_occupancy_set has occupied e already as the first newest step, so the
  // index alone is set.
  if (view.record_get(PoolKind::Train, t, tr::HELD_OLDEST) == -1) held_put(view, t, tr::HELD_OLDEST, e);
  std::int32_t s = view.record_get(PoolKind::Train, t, tr::HELD_OLDEST);
  const bool too_far_back = age(e, head) < age(s, head);
  for (std::int32_t n = 0; n < STEPS && s != e; ++n) {
    if (too_far_back) {
      step_release(view, t, s);
      s = next_step(s);
      held_put(view, t, tr::HELD_OLDEST, s);
    } else {
      s = previous_step(s);
      held_put(view, t, tr::HELD_OLDEST, s);
      step_occupy(view, t, s);
    }
  }
}

// The whole-unit path length of a ring step as 16.16.
std::int64_t step_length(const TrainStepView& view, std::int32_t t, std::int32_t i) {
  return view.ring(t).path_length(view.state().tables.image, static_cast<std::uint32_t>(i));
}

// The last car holding track: placed, with no claims pending or at the
// front. None when not even the front car is placed.
std::int32_t rear_holder(const TrainStepView& view, std::int32_t t) {
  std::int32_t v = view.record_get(PoolKind::Train, t, tr::LAST_CAR);
  // Allows one visit per car record and one more, so a loop in the IN_FRONT links cannot hang the
  // walk.
  std::size_t budget = view.state().map.pool(PoolKind::Car).records.size() + 1;
  while (v > 0 && view.record_exists(PoolKind::Car, v) && budget-- > 0) {
    const std::int32_t front = view.record_get(PoolKind::Car, v, car::IN_FRONT);
    // A car with claims pending is passed over for the one in front of it; the front car has
    // nobody to pass to, so it counts regardless.
    if (view.record_get(PoolKind::Car, v, car::PLACED) != 0 &&
        (view.record_get(PoolKind::Car, v, car::CLAIMS_PENDING) == 0 || front == 0))
      return v;
    if (front == 0) return 0;
    v = front;
  }
  return 0;
}

std::uint32_t tile_track(const TrainStepView& view, std::int32_t t, std::int32_t s) {
  const auto u = static_cast<std::uint32_t>(s);
  return view.tile_track_id(view.ring_step_column(t, u), view.ring_step_row(t, u));
}

bool lane_is(const TrainStepView& view, std::int32_t k, std::size_t lane, std::uint16_t train,
             std::uint8_t exit) {
  return view.record_get(PoolKind::Track, k, track::LANE_TRAIN.at(lane)) == train &&
         view.record_get(PoolKind::Track, k, track::LANE_EXIT.at(lane)) == exit;
}

bool double_track(const TrainStepView& view, std::int32_t k) {
  return (view.record_get(PoolKind::Track, k, track::SHEET_FLAGS) & track::SECOND_SHEET) != 0;
}

// Whether a P80 record of the train, with the exit side when one is given,
// is left in the tile's list.
bool holds_any(const TrainStepView& view, std::int32_t k, std::uint16_t train, std::int32_t exit) {
  std::int32_t r = view.record_get(PoolKind::Track, k, track::P80_HEAD);
  std::size_t budget = view.state().map.pool(PoolKind::P80).records.size() + 1;
  for (; r != 0 && budget-- > 0; r = view.record_get(PoolKind::P80, r, p80::NEXT)) {
    if (view.record_get(PoolKind::P80, r, p80::TRAIN) == train &&
        (exit < 0 || view.record_get(PoolKind::P80, r, p80::EXIT_SIDE) == exit))
      return true;
  }
  return false;
}

// Unlinks and frees the first P80 record of the train leaving through the
// exit side; false when there is none.
bool p80_unlink(TrainStepView& view, std::int32_t k, std::uint16_t train, std::uint8_t exit) {
  // Stays 0 while r is the list's head, which decides whether the tile or the record before r
  // takes over the link.
  std::int32_t previous = 0;
  std::int32_t r = view.record_get(PoolKind::Track, k, track::P80_HEAD);
  std::size_t budget = view.state().map.pool(PoolKind::P80).records.size() + 1;
  for (; r != 0 && budget-- > 0; previous = r, r = view.record_get(PoolKind::P80, r, p80::NEXT)) {
    // The continue still runs the loop's step, so previous keeps up with r. As step_occupy adds at
    // the head, the first match is the one added last.
    if (view.record_get(PoolKind::P80, r, p80::TRAIN) != train ||
        view.record_get(PoolKind::P80, r, p80::EXIT_SIDE) != exit)
      continue;
    const std::uint16_t next = view.record_get(PoolKind::P80, r, p80::NEXT);
    if (previous == 0)
      view.record_put(PoolKind::Track, k, track::P80_HEAD, next);
    else
      view.record_put(PoolKind::P80, previous, p80::NEXT, next);
    view.state().map.pool(PoolKind::P80).free(static_cast<std::uint64_t>(r));
    return true;
  }
  return false;
}

// Clears the train id alone in the first matching lane; a 0 there is what step_occupy takes as
// free. A negative exit matches any side.
void lane_clear(TrainStepView& view, std::int32_t k, std::uint16_t train, std::int32_t exit) {
  for (std::size_t lane = 0; lane < track::LANE_TRAIN.count; ++lane) {
    if (view.record_get(PoolKind::Track, k, track::LANE_TRAIN.at(lane)) != train) continue;
    if (exit >= 0 && view.record_get(PoolKind::Track, k, track::LANE_EXIT.at(lane)) != exit) continue;
    view.record_put(PoolKind::Track, k, track::LANE_TRAIN.at(lane), 0);
    return;
  }
}

// Decides where a released car's lot goes. It goes back to its industry when the train is
// attaching, or halted for one of the listed reasons, and its last station is the one that loaded
// the lot. Otherwise, or without a train, the lot is unlinked from its station.
void lot_release(TrainStepView& view, std::int32_t t, std::int32_t lot) {
  if (t < 1 || !view.record_exists(PoolKind::Train, t)) return station_unlink_lot(view, lot);
  const std::uint8_t reason = view.record_get(PoolKind::Train, t, tr::HALT_REASON);
  const bool at_work = view.record_get(PoolKind::Train, t, tr::HALTED) != 0 &&
                       (reason == 2 || reason == 3 || reason == 4 || reason == 6 || reason == 9);
  const bool attaching = view.record_get(PoolKind::Train, t, tr::ATTACHING) != 0;
  // The lot's loading station.
  const std::uint16_t loaded_at = view.record_get(PoolKind::Lot, lot, formats::lot_record::LOADING_STATION);
  if ((at_work || attaching) && view.record_get(PoolKind::Train, t, tr::LAST_STATION) == loaded_at)
    return lot_back_to_industry(view, lot);
  station_unlink_lot(view, lot);
}

}  // namespace

void train_occupancy_set(TrainStepView& view, std::int32_t t, std::int32_t b, std::int32_t e) {
  if (!on_track(view, t)) return;
  const std::int32_t head = view.record_get(PoolKind::Train, t, tr::RING_HEAD);
  if (b == -1 && e == -1) return release_all(view, t);
  if (b != -1) {
    // A fresh span starts as the single step e. For b 8 and e 5, step 5 is occupied here,
    // newest_end adds 6, 7 and 8, and oldest_end sets its index to 5.
    if (view.record_get(PoolKind::Train, t, tr::HELD_NEWEST) == -1 &&
        view.record_get(PoolKind::Train, t, tr::HELD_OLDEST) == -1) {
      held_put(view, t, tr::HELD_NEWEST, e);
      step_occupy(view, t, e);
    }
    newest_end(view, t, b, head);
    if (e == -1) return;
  }
  oldest_end(view, t, e, head);
}

void train_occupancy_refresh(TrainStepView& view, std::int32_t t) {
  if (!on_track(view, t)) return;
  // Only reads up to the occupancy's update: each record is found once and
  // read in place; an absent car reads as zeros, as record_get reads it.
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  const std::int32_t head = get(train, tr::RING_HEAD);
  const Bytes first = view.record_or_zeros(PoolKind::Car, get(train, tr::FIRST_CAR));
  const std::int32_t i = get(first, car::RING_INDEX);
  // POSITION marks the car's middle along its step, so half a length more gives its front.
  const std::int64_t front =
      std::int64_t{get(first, car::POSITION)} + view.car_half_length(get(first, car::CAR_TYPE));
  // With a step length of 100, position 70 and half length 40, the front is at 110 and so on the
  // next step. The head has no step after it, so there the front stays on i.
  const bool reached_next = front >= get(first, car::STEP_LENGTH) && i != head;
  const std::int32_t b = reached_next ? next_step(i) : i;
  const std::int32_t v = rear_holder(view, t);
  if (v == 0) return;
  const Bytes rear = view.record_or_zeros(PoolKind::Car, v);
  // A negative q is how far the rear hangs over behind the start of the car's step.
  std::int64_t q = std::int64_t{get(rear, car::POSITION)} - view.car_half_length(get(rear, car::CAR_TYPE));
  std::int32_t j = get(rear, car::RING_INDEX);
  const std::int32_t oldest = ring_oldest_valid(head, get(train, tr::VALID_COUNT));
  // At position 30 with half length 50, q is -20; a previous step of length 100 brings it to 80,
  // and j ends one step back. The walk stops at the oldest valid step, since the known path goes
  // no further.
  for (std::int32_t n = 0; q < 0 && j != oldest && n < STEPS; ++n) {
    j = previous_step(j);
    q += step_length(view, t, j);
  }
  train_occupancy_set(view, t, b, j);
}

void step_occupy(TrainStepView& view, std::int32_t t, std::int32_t s) {
  const auto u = static_cast<std::uint32_t>(s);
  const std::uint8_t entry = view.ring_step_entry_side(t, u);
  const std::uint8_t exit = view.ring_step_exit_side(t, u);
  const auto k = static_cast<std::int32_t>(tile_track(view, t, s));
  // A step over a tile without its track piece (only a damaged file holds
  // one) holds nothing, as its release frees nothing.
  if (k == 0) return;
  // The track piece is found once for its reads and writes: until the last
  // write only a P80 record is added, in its own pool, so no Track record is
  // added, removed or resized and the bytes stay where they were found.
  const std::optional<MutBytes> found = view.record_find_mut(PoolKind::Track, k);
  if (!found) return;
  const MutBytes piece = *found;
  const std::uint16_t n = own_id(view, t);
  const std::uint16_t head = get(piece, track::P80_HEAD);
  if (view.record_get(PoolKind::Train, t, tr::HALTED) == 0) {
    // Lane 1 is taken on double track when it is free or already holds this train with this exit,
    // and lane 0 does not hold the same. The other cases write lane 0, whatever it held.
    const bool second = double_track(view, k) &&
                        (get(piece, track::LANE_TRAIN.at(1)) == 0 || lane_is(view, k, 1, n, exit)) &&
                        !lane_is(view, k, 0, n, exit);
    const std::size_t lane = second ? 1 : 0;
    put(piece, track::LANE_TRAIN.at(lane), n);
    put(piece, track::LANE_ENTRY.at(lane), entry);
    put(piece, track::LANE_EXIT.at(lane), exit);
  }
  formats::RecordPool& pool = view.state().map.pool(PoolKind::P80);
  // Copied into the buffer its slot kept: a train takes and gives back such
  // a record at every step.
  ShortBytes<16> rec(std::max<std::size_t>(pool.record_size, p80::STORED_SIZE));
  formats::put(rec.span(), p80::EXIT_SIDE, exit);
  formats::put(rec.span(), p80::TRAIN, n);
  formats::put(rec.span(), p80::NEXT, head);
  const auto id = formats::pool_alloc_copy(pool, rec.bytes());
  if (!id) core::fatal("pool grows");
  // Linked last: the new record, whose NEXT is the old head, becomes the first in the tile's list.
  put(piece, track::P80_HEAD, static_cast<std::uint16_t>(*id));
}

// Undoes one step_occupy. The list is searched by train and exit side, so a train that holds the
// tile through two steps gives up one record per call.
void step_release(TrainStepView& view, std::int32_t t, std::int32_t s) {
  const std::uint8_t exit = view.ring_step_exit_side(t, static_cast<std::uint32_t>(s));
  const auto k = static_cast<std::int32_t>(tile_track(view, t, s));
  const std::uint16_t n = own_id(view, t);
  const std::optional<Bytes> piece = view.record_find(PoolKind::Track, k);
  if (!piece || get(*piece, track::P80_HEAD) == 0) return;
  if (!p80_unlink(view, k, n, exit)) return;
  if (view.record_get(PoolKind::Train, t, tr::HALTED) != 0) return;
  // The lane stays while another held step of the train needs it: on single track a record with
  // any exit side is enough, on double track it must have the same exit.
  if (!double_track(view, k)) {
    if (!holds_any(view, k, n, -1)) lane_clear(view, k, n, -1);
    return;
  }
  if (!holds_any(view, k, n, exit)) lane_clear(view, k, n, exit);
}

// Joins the neighbours to each other first, then moves the train's ends, and removes the record
// last because the tile and lot are read from it. An absent car reads as zeros, so the marker and
// lot steps are skipped for it.
void train_release_car(TrainStepView& view, std::int32_t t, std::int32_t c) {
  std::int32_t front = 0;
  std::int32_t behind = 0;
  if (c >= 1 && view.record_exists(PoolKind::Car, c)) {
    front = view.record_get(PoolKind::Car, c, car::IN_FRONT);
    behind = view.record_get(PoolKind::Car, c, car::BEHIND);
    if (behind != 0) view.record_put(PoolKind::Car, behind, car::IN_FRONT, static_cast<std::int16_t>(front));
    if (front != 0) view.record_put(PoolKind::Car, front, car::BEHIND, static_cast<std::int16_t>(behind));
  }
  // For a train's sole car both neighbours are 0, so FIRST_CAR and LAST_CAR both become 0.
  if (c >= 1 && view.record_get(PoolKind::Train, t, tr::FIRST_CAR) == c)
    view.record_put(PoolKind::Train, t, tr::FIRST_CAR, behind);
  if (c >= 1 && view.record_get(PoolKind::Train, t, tr::LAST_CAR) == c)
    view.record_put(PoolKind::Train, t, tr::LAST_CAR, front);
  if (view.record_get(PoolKind::Car, c, car::PLACED) != 0) {
    view.tile_mark_remove(view.record_get(PoolKind::Car, c, car::COLUMN),
                          view.record_get(PoolKind::Car, c, car::ROW), car::MARKER_KIND, c);
    view.record_put(PoolKind::Car, c, car::PLACED, 0);
  }
  const std::int32_t lot = view.record_get(PoolKind::Car, c, car::LOT);
  if (lot != 0) lot_release(view, t, lot);
  view.view_remove_record(PoolKind::Car, c);
}

void car_take_off_map(TrainStepView& view, std::int32_t c) {
  if (c < 1 || !view.record_exists(PoolKind::Car, c) || view.record_get(PoolKind::Car, c, car::PLACED) == 0)
    return;
  view.record_put(PoolKind::Car, c, car::PLACED, 0);
  // With a probe depth the car loses PLACED, but its tile marker is left in place.
  if (view.record_get(PoolKind::Car, c, car::PROBE_DEPTH) != 0) return;
  view.tile_mark_remove(view.record_get(PoolKind::Car, c, car::COLUMN),
                        view.record_get(PoolKind::Car, c, car::ROW), car::MARKER_KIND,
                        view.record_get(PoolKind::Car, c, car::OWN_ID));
}

}  // namespace kelvo::sim
