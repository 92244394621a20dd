/*
 * Decides whether a train's path over a track tile conflicts with the trains holding its lanes,
 * and clears a car's pending claim once no conflict is left. track_conflict takes each foreign
 * occupant from the tile's track record and lets lane_blocks compare the two paths. It is more
 * than a query: it drops lanes of vanished trains and may halt an occupant of lower priority.
 * car_claim_check runs it for the car's own tile, then for the tile that rear_step finds under its
 * rear end.
 */
#include "vesk-sim/trains/conflict.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/tile_path.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace track = formats::track_record;
using formats::path_ring::STEPS;

constexpr std::uint8_t HALT_BLOCKED = 1;

// Sides of 8 and up give no bit, which keeps the shift in range.
std::uint32_t side_bit(std::uint8_t side) {
  return side < 8 ? 1u << side : 0u;
}

// Whether the path from d to e crosses the occupant's path from j to k,
// seen as chords of a circle with points at twice the side numbers.
bool chords_cross(std::int32_t d, std::int32_t e, std::int32_t occupant_entry, std::int32_t occupant_exit) {
  const std::int32_t h = 2 * e;
  const std::int32_t i = 2 * d;
  const std::int32_t k = 2 * occupant_exit;
  const std::int32_t j = 2 * occupant_entry;
  // The paths cross when exactly one end lies inside the occupant's arc. Occupant 2 to 6 spans
  // 4..12; a path from 0 to 4 has h = 8 inside and i = 0 outside, so they cross.
  if (j > k) return (k < h && h < j) != (k < i && i < j);
  return (j <= h && h < k) != (j < i && i <= k);
}

bool lane_blocks(Bytes track_record, std::size_t lane, bool double_track, std::uint8_t dirs, std::uint8_t d,
                 std::uint8_t e) {
  if (lane == 0 && !double_track) return true;
  const std::uint8_t w = get(track_record, track::LANE_EXIT.at(lane));
  // Exits on the same or a neighbouring side block; the mask wraps round the circle, so w = 0 and
  // e = 7 give 1.
  const std::uint32_t near = (w - e) & 7u;
  if (near == 0 || near == 1 || near == 7) return true;
  // A path using every connected side has no branch to cut across: where only 0 and 4 connect, a
  // train from 4 to 0 passes one leaving by 4.
  if (((side_bit(d) | side_bit(e)) & dirs) == dirs) return false;
  return chords_cross(d, e, get(track_record, track::LANE_ENTRY.at(lane)), w);
}

// The ring step under the car's rear end.
std::uint32_t rear_step(const TrainStepView& view, std::int32_t c, std::int32_t t) {
  std::int64_t r = std::int64_t{view.record_get(PoolKind::Car, c, car::POSITION)} -
                   view.car_half_length(view.record_get(PoolKind::Car, c, car::CAR_TYPE));
  std::int32_t i = view.record_get(PoolKind::Car, c, car::RING_INDEX);
  const std::int32_t oldest = ring_oldest_valid(view.record_get(PoolKind::Train, t, tr::RING_HEAD),
                                                view.record_get(PoolKind::Train, t, tr::VALID_COUNT));
  // A negative r puts the rear in an earlier step: r = -3 and a previous length of 10 give 7,
  // ending the walk there. The oldest valid step ends it even if r is still negative.
  for (std::int32_t n = 0; r < 0 && i != oldest && n < STEPS; ++n) {
    i = core::mod(i + STEPS - 1, STEPS);
    r += view.ring(t).path_length(view.state().tables.image, static_cast<std::uint32_t>(i));
  }
  return static_cast<std::uint32_t>(i);
}

bool step_blocked(TrainStepView& view, std::int32_t t, std::uint32_t i) {
  return track_conflict(view, view.ring_step_column(t, i), view.ring_step_row(t, i),
                        view.record_get(PoolKind::Train, t, tr::OWN_ID), view.ring_step_entry_side(t, i),
                        view.ring_step_exit_side(t, i))
      .blocked;
}

}  // namespace

TrackConflict track_conflict(TrainStepView& view, std::int32_t x, std::int32_t y, std::int32_t c,
                             std::uint8_t d, std::uint8_t e) {
  if (!on_map(view.state().map, x, y)) return {};
  const std::int32_t id = view.tile_track_id(x, y);
  // Found once and read in place; the writes below (a lane cleared here, a
  // train's state and lanes) change its bytes in place, never move them.
  const std::optional<Bytes> rec = view.record_find(PoolKind::Track, id);
  if (!rec) return {};
  const std::uint8_t dirs = get(*rec, track::CONNECTION);
  const bool double_track = (get(*rec, track::SHEET_FLAGS) & track::SECOND_SHEET) != 0;
  const std::uint8_t h = c >= 1 ? view.record_get(PoolKind::Train, c, tr::PRIORITY) : 0;
  for (std::size_t lane = 0; lane < (double_track ? 2u : 1u); ++lane) {
    const std::int32_t u = get(*rec, track::LANE_TRAIN.at(lane));
    if (u == 0 || u == c) continue;
    if (!view.record_exists(PoolKind::Train, u)) {
      // A lane naming a train that is gone holds nothing.
      view.record_put(PoolKind::Track, id, track::LANE_TRAIN.at(lane), 0);
      continue;
    }
    if (!lane_blocks(*rec, lane, double_track, dirs, d, e)) continue;
    // Only a priority of 2 or more can displace, and only a strictly lower one: 3 halts a 2 but is
    // blocked by another 3. The loop then goes on, as the second lane may still block.
    if (h < 2 || view.record_get(PoolKind::Train, u, tr::PRIORITY) >= h) return {true, u};
    train_set_state(view, u, 1, 1, HALT_BLOCKED);
  }
  return {};
}

void car_claim_check(TrainStepView& view, std::int32_t c, std::int32_t t) {
  if (c < 1 || !view.record_exists(PoolKind::Car, c) ||
      view.record_get(PoolKind::Car, c, car::CLAIMS_PENDING) == 0)
    return;
  const std::int32_t front = view.record_get(PoolKind::Car, c, car::IN_FRONT);
  if (front > 0 && view.record_exists(PoolKind::Car, front)) {
    // Claims clear from the front car backwards; each early return leaves this one pending for a
    // later call.
    if (view.record_get(PoolKind::Car, front, car::CLAIMS_PENDING) != 0) return;
    // A claimed column of -1 skips the comparison with the front car's claimed tile.
    if (view.record_get(PoolKind::Car, c, car::CLAIMED_COLUMN) != -1 &&
        (view.record_get(PoolKind::Car, c, car::CLAIMED_COLUMN) !=
             view.record_get(PoolKind::Car, front, car::CLAIMED_COLUMN) ||
         view.record_get(PoolKind::Car, c, car::CLAIMED_ROW) !=
             view.record_get(PoolKind::Car, front, car::CLAIMED_ROW)))
      return;
  }
  // Tested after the car conditions because this call can halt other trains.
  if (track_conflict(
          view, view.record_get(PoolKind::Car, c, car::COLUMN), view.record_get(PoolKind::Car, c, car::ROW),
          view.record_get(PoolKind::Train, t, tr::OWN_ID), view.record_get(PoolKind::Car, c, car::ENTRY_SIDE),
          view.record_get(PoolKind::Car, c, car::EXIT_SIDE))
          .blocked)
    return;
  const std::int32_t own_train = view.record_get(PoolKind::Car, c, car::TRAIN);
  if (view.record_exists(PoolKind::Train, own_train) &&
      view.record_get(PoolKind::Train, own_train, tr::PATH_VALID) != 0 &&
      step_blocked(view, own_train, rear_step(view, c, own_train)))
    return;
  view.record_put(PoolKind::Car, c, car::CLAIMS_PENDING, 0);
}

}  // namespace kelvo::sim
