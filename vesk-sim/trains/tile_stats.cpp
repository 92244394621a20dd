/*
 * Does the bookkeeping due when a train's lead car reaches a new tile: it loads the track record
 * with the train's weight, works out the train's priority and counts the tile by track owner. The
 * last lead tile in the train record ties this together: it stops a tile from being counted twice
 * in a row, tells the priority rule which track to look at, and is cleared by a reset so that the
 * current tile counts afresh.
 */
#include "vesk-sim/trains/tile_stats.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace track = formats::track_record;

constexpr std::uint8_t PRIORITY_SPECIAL = 20;

template <typename T>
void add_one(TrainStepView& view, std::int32_t t, formats::Field<T> f) {
  view.record_put(PoolKind::Train, t, f, core::wrap_add<T>(view.record_get(PoolKind::Train, t, f), T{1}));
}

template <typename T>
void track_add(TrainStepView& view, std::int32_t id, formats::Field<T> f, T amount) {
  view.record_put(PoolKind::Track, id, f, core::wrap_add<T>(view.record_get(PoolKind::Track, id, f), amount));
}

// Traffic and the used mark of the tile's track; a tile without a Track
// record (never on a path the search built) is skipped.
void track_traffic(TrainStepView& view, std::int32_t t, std::int32_t id) {
  if (!view.record_exists(PoolKind::Track, id)) return;
  const auto weight = static_cast<std::uint32_t>(view.record_get(PoolKind::Train, t, tr::TRAIN_WEIGHT));
  // Both sums grow on every entry, ahead of the test below, which lets only the first train to use
  // the track go on to the mark and the redraw gap.
  track_add(view, id, track::TRAFFIC, weight);
  track_add(view, id, track::WEAR, weight);
  const std::uint8_t flags = view.record_get(PoolKind::Track, id, track::SHEET_FLAGS);
  if ((flags & track::USED_BY_TRAIN) != 0) return;
  view.record_put(PoolKind::Track, id, track::SHEET_FLAGS,
                  static_cast<std::uint8_t>(flags | track::USED_BY_TRAIN));
  const ByteVec& header = view.state().map.header;
  // A header too short to hold the option counts as having it off.
  if (header.size() >= formats::header_field::REDRAW_OPTION.end() &&
      formats::get(header, formats::header_field::REDRAW_OPTION) != 0)
    record_gap(view.counters(), "tile_redraw_570228",
               "not performed: redrawing the tiles around newly used track", "trains");
}

// Counts the tile under its track owner; false when the owner was already
// listed among the foreign owners, which ends the accounting of the tile.
bool owner_count(TrainStepView& view, std::int32_t t, std::uint8_t owner) {
  if (owner == view.record_get(PoolKind::Train, t, tr::OWNER)) {
    add_one(view, t, tr::OWN_TRACK_TILES);
    return true;
  }
  // The count comes from files: never read past the four slots.
  const std::size_t n = std::min<std::size_t>(view.record_get(PoolKind::Train, t, tr::FOREIGN_OWNER_COUNT),
                                              tr::FOREIGN_OWNERS.count);
  for (std::size_t i = 0; i < n; ++i) {
    if (view.record_get(PoolKind::Train, t, tr::FOREIGN_OWNERS.at(i)) != owner) continue;
    add_one(view, t, tr::FOREIGN_TILES.at(i));
    return false;
  }
  // With all slots taken, a further foreign owner's tile is counted as own track and the
  // accounting goes on. A stored count of 200 is cut to 4 and ends here too, unless the owner is
  // listed.
  if (n == tr::FOREIGN_OWNERS.count) {
    add_one(view, t, tr::OWN_TRACK_TILES);
    return true;
  }
  view.record_put(PoolKind::Train, t, tr::FOREIGN_OWNERS.at(n), std::int16_t{owner});
  // Set to 1, not added to: a reset clears only the number of owners, so the slot may still hold
  // an old count. With two owners listed, a third goes into slot 2 and the number becomes 3.
  view.record_put(PoolKind::Train, t, tr::FOREIGN_TILES.at(n), std::int16_t{1});
  view.record_put(PoolKind::Train, t, tr::FOREIGN_OWNER_COUNT, static_cast<std::uint8_t>(n + 1));
  return true;
}

}  // namespace

void train_priority_refresh(TrainStepView& view, std::int32_t t, std::uint8_t base) {
  const float threshold = view.state().tables.image.read_f32(PRIORITY_THRESHOLD_VA);
  // Written as a negated comparison so that a NaN speed figure also gives priority 0.
  if (!(view.record_get(PoolKind::Train, t, tr::SPEED_FIGURE) > threshold)) {
    view.record_put(PoolKind::Train, t, tr::PRIORITY, 0);
    return;
  }
  view.record_put(PoolKind::Train, t, tr::PRIORITY, base);
  const std::int16_t x = view.record_get(PoolKind::Train, t, tr::LAST_LEAD_COLUMN);
  // The base stands as it is when no lead tile is known (column -1 after a reset), when the train
  // is off the map, or when it is 0, which the own-track bonus must not raise.
  if (x < 0 || base == 0 || view.record_get(PoolKind::Train, t, tr::PLACED) == 0) return;
  const std::uint16_t id = view.tile_track_id(x, view.record_get(PoolKind::Train, t, tr::LAST_LEAD_ROW));
  // On the owner's own track a base of 3 becomes 7; the sum is cut to a byte.
  if (view.record_get(PoolKind::Track, id, track::OWNER) == view.record_get(PoolKind::Train, t, tr::OWNER))
    view.record_put(PoolKind::Train, t, tr::PRIORITY, static_cast<std::uint8_t>(base + 4));
}

void train_tile_enter(TrainStepView& view, std::int32_t t, std::int32_t x, std::int32_t y) {
  if (x == view.record_get(PoolKind::Train, t, tr::LAST_LEAD_COLUMN) &&
      y == view.record_get(PoolKind::Train, t, tr::LAST_LEAD_ROW))
    return;
  // Stored before the refresh below, which finds the track owner through these two fields; later,
  // it would judge the tile just left.
  view.record_put(PoolKind::Train, t, tr::LAST_LEAD_COLUMN, static_cast<std::int16_t>(x));
  view.record_put(PoolKind::Train, t, tr::LAST_LEAD_ROW, static_cast<std::int16_t>(y));
  add_one(view, t, tr::TILES_SINCE_RESET);
  add_one(view, t, tr::INCIDENT_TILES);
  const std::uint16_t id = view.tile_track_id(x, y);
  track_traffic(view, t, id);
  train_priority_refresh(view, t, view.record_get(PoolKind::Train, t, tr::BASE_PRIORITY));
  // A foreign owner already listed stops here, so such a tile leaves the refreshed priority alone
  // and adds nothing to USAGE_B. An owner's first tile goes on.
  if (!owner_count(view, t, view.record_get(PoolKind::Track, id, track::OWNER))) return;
  // Comes after the refresh, which would otherwise overwrite the special value with the base.
  if (view.record_get(PoolKind::Train, t, tr::WRECKED) != 0 ||
      view.record_get(PoolKind::Train, t, tr::BREAKDOWN_HOLD) != 0 ||
      view.record_get(PoolKind::Train, t, tr::ROBBERY_HOLD) != 0)
    view.record_put(PoolKind::Train, t, tr::PRIORITY, PRIORITY_SPECIAL);
  add_one(view, t, tr::USAGE_B);
}

void train_tile_stats_reset(TrainStepView& view, std::int32_t t) {
  view.record_put(PoolKind::Train, t, tr::TILES_SINCE_RESET, 0);
  view.record_put(PoolKind::Train, t, tr::OWN_TRACK_TILES, 0);
  view.record_put(PoolKind::Train, t, tr::FOREIGN_OWNER_COUNT, 0);
  // No real tile has column -1, so the next entry cannot be taken for a repeat, and the row may
  // keep its old value.
  view.record_put(PoolKind::Train, t, tr::LAST_LEAD_COLUMN, -1);
  const std::int32_t lead = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  if (!view.record_exists(PoolKind::Car, lead) || view.record_get(PoolKind::Car, lead, car::PLACED) == 0)
    return;
  // The tile under the lead car counts at once, leaving TILES_SINCE_RESET at 1, and its track
  // takes the train's weight again. INCIDENT_TILES is not cleared above and simply runs on.
  train_tile_enter(view, t, view.record_get(PoolKind::Car, lead, car::COLUMN),
                   view.record_get(PoolKind::Car, lead, car::ROW));
}

}  // namespace kelvo::sim
