/*
 * Moves a train on to another stop of its route and brings the dependent state into line.
 * train_goto_stop changes the current stop, clears the figures of the old trip and, when asked,
 * goes on to train_route_free, which drops the ring steps beyond the newest held one and ends by
 * refreshing the traction flag. The state lives in the train and car records behind the view, so
 * the order of the writes matters.
 */
#include "vesk-sim/trains/network.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/engine.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/chain.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace track = formats::track_record;
namespace stop = formats::route_stop;

constexpr std::uint32_t CAR_TYPE_ENGINE = 47;  // i8 of a car-type row
// While a train is halted for this reason, train_goto_stop leaves its DWELL_END as it is.
constexpr std::uint8_t HALT_LOADING = 3;

// The lead car when it exists and stands on the track; 0 otherwise.
std::int32_t placed_lead(const TrainStepView& view, std::int32_t t) {
  const std::int32_t lead = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  const bool placed =
      view.record_exists(PoolKind::Car, lead) && view.record_get(PoolKind::Car, lead, car::PLACED) != 0;
  return placed ? lead : 0;
}

bool tile_has_track(const TrainStepView& view, std::int32_t column, std::int32_t row) {
  const formats::Map& m = view.state().map;
  if (column < 0 || row < 0 || static_cast<std::uint32_t>(column) >= m.width ||
      static_cast<std::uint32_t>(row) >= m.height)
    return false;
  return view.tile_track_id(column, row) != 0;
}

// Waypoints whose track is gone stay in the route; deleting them is not done here.
void waypoints_check(TrainStepView& view, std::int32_t t) {
  const std::uint32_t count = view.record_get(PoolKind::Train, t, tr::STOP_COUNT);
  // The test comes before the decrement, so a route of 3 stops is visited as 2, 1, 0 and an empty
  // one not at all.
  for (std::uint32_t s = count; s-- > 0;) {
    if ((view.stop_field_u8(t, s, stop::FLAGS.offset) & stop::FLAG_WAYPOINT) == 0) continue;
    // Read as signed, a stored 0xFFFF becomes -1, which tile_has_track turns down as off the map.
    const auto column = static_cast<std::int16_t>(view.stop_field_u16(t, s, stop::COLUMN.offset));
    const auto row = static_cast<std::int16_t>(view.stop_field_u16(t, s, stop::ROW.offset));
    if (!tile_has_track(view, column, row))
      record_gap(view.counters(), "train_stop_delete",
                 "not performed: deleting a waypoint stop whose track is gone", "trains");
  }
}

// Makes the newest held step the head and takes the dropped steps off VALID_COUNT, modulo the ring
// size. With size 10, head 7, front 5 and 6 valid steps, 6 - 2 + 10 = 14 leaves 4. With head 1 and
// front 8 the dropped steps 9, 0 and 1 wrap, and 6 + 7 = 13 leaves 3.
void ring_cut_back(TrainStepView& view, std::int32_t t) {
  const std::int32_t front = view.record_get(PoolKind::Train, t, tr::HELD_NEWEST);
  const std::int32_t head = view.record_get(PoolKind::Train, t, tr::RING_HEAD);
  const std::int32_t size = view.record_get(PoolKind::Train, t, tr::RING_SIZE);
  const std::int32_t valid = view.record_get(PoolKind::Train, t, tr::VALID_COUNT);
  core::check_invariant(size != 0, "route free: a ring of no steps holds valid steps");
  const std::int32_t sum =
      core::wrap_add(core::wrap_add(valid, core::wrap_sub(front, head)), front <= head ? size : 0);
  view.record_put(PoolKind::Train, t, tr::RING_HEAD, front);
  // A remainder by -1 is 0 by arithmetic, but in C++ it overflows for the smallest integer, so 0
  // is given directly.
  view.record_put(PoolKind::Train, t, tr::VALID_COUNT, size == -1 ? 0 : sum % size);
}

}  // namespace

// Goes through two tables: the car's type picks a model row, whose signed byte names the engine
// row that holds the class.
std::uint8_t car_engine_class(const TrainStepView& view, std::int32_t c) {
  const formats::DataImage& image = view.state().tables.image;
  const std::uint8_t type = view.record_get(PoolKind::Car, c, car::CAR_TYPE);
  const auto engine = static_cast<std::int8_t>(
      image.read_u8(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * type + CAR_TYPE_ENGINE));
  // Summed in signed 64 bits, so an engine index of -1 gives the row just before the table instead
  // of a huge offset.
  const auto va = static_cast<std::uint32_t>(std::int64_t{formats::ENGINE_TABLE_VA} +
                                             std::int64_t{formats::ENGINE_ROW_SIZE} * engine +
                                             static_cast<std::int64_t>(formats::engine_row::CLASS.offset));
  return image.read_u8(va);
}

void train_goto_stop(TrainStepView& view, std::int32_t t, std::int32_t s, bool free_route) {
  if (s < 0) return;
  if (s >= view.record_get(PoolKind::Train, t, tr::STOP_COUNT)) s = 0;
  // Compared in the 8-bit form in which the stop is stored below. Leaving here also skips the ring
  // cut, even with free_route set.
  if (static_cast<std::int8_t>(s) == view.record_get(PoolKind::Train, t, tr::CURRENT_STOP)) return;
  const std::int32_t lead = placed_lead(view, t);
  if (lead != 0 && view.record_get(PoolKind::Train, t, tr::HALT_REASON) != HALT_LOADING)
    view.record_put(PoolKind::Train, t, tr::DWELL_END, 0);
  view.record_put(PoolKind::Train, t, tr::CURRENT_STOP, static_cast<std::int8_t>(s));
  // Cleared ahead of train_tile_enter, so that whatever this call writes to these fields survives.
  // train_path_search later adds the length of its way to TILES_SINCE_RESET to get the new
  // TRIP_GOAL.
  view.record_put(PoolKind::Train, t, tr::TRIP_GOAL, 0);
  view.record_put(PoolKind::Train, t, tr::TILES_SINCE_RESET, 0);
  view.record_put(PoolKind::Train, t, tr::OWN_TRACK_TILES, 0);
  view.record_put(PoolKind::Train, t, tr::FOREIGN_OWNER_COUNT, 0);
  view.record_put(PoolKind::Train, t, tr::LAST_LEAD_COLUMN, -1);
  if (lead > 0)
    train_tile_enter(view, t, view.record_get(PoolKind::Car, lead, car::COLUMN),
                     view.record_get(PoolKind::Car, lead, car::ROW));
  // With NO_PATH set and RETRY clear, search_start refuses to search; the new stop needs a fresh
  // attempt.
  view.record_put(PoolKind::Train, t, tr::RETRY, 0);
  view.record_put(PoolKind::Train, t, tr::NO_PATH, 0);
  const std::int32_t first = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  if (first != 0)
    walk_cars(view, first,
              [&](std::int32_t c) { view.record_put(PoolKind::Car, c, car::HALF_STEP_COLUMN, -1); });
  // The path search passes false here: it extends the ring from its head step, which a cut could
  // move.
  if (free_route) train_route_free(view, t);
  if (view.option_a != 0)
    record_gap(view.counters(), "train_stop_cargo_570229",
               "not performed: the refresh of the new stop's cargo lists under the first option flag",
               "trains");
  view.record_put(PoolKind::Train, t, tr::CONSIST_MARK, 0);
}

void train_route_free(TrainStepView& view, std::int32_t t) {
  if (t < 1 || !view.record_exists(PoolKind::Train, t)) return;
  // Without valid steps there is nothing to cut, and the traction flag is not refreshed either.
  if (view.record_get(PoolKind::Train, t, tr::PATH_VALID) == 0 ||
      view.record_get(PoolKind::Train, t, tr::VALID_COUNT) <= 0)
    return;
  view.record_put(PoolKind::Train, t, tr::NO_PATH, 0);
  if (placed_lead(view, t) != 0) {
    waypoints_check(view, t);
    ring_cut_back(view, t);
  } else {
    record_gap(view.counters(), "train_route_free",
               "not performed: cutting back the ring of a train that is off the track", "trains");
  }
  traction_flag_update(view, t);
}

// Works the flag out from scratch on each call, so a train that no longer meets the conditions
// loses it.
void traction_flag_update(TrainStepView& view, std::int32_t t) {
  const std::int32_t lead = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  const bool electric = car_engine_class(view, lead > 0 ? lead : 0) == ELECTRIC_ENGINE_CLASS;
  bool set = electric && lead >= 1 && view.record_get(PoolKind::Train, t, tr::PLACED) != 0 &&
             placed_lead(view, t) != 0;
  if (set) {
    const std::uint16_t id = view.tile_track_id(view.record_get(PoolKind::Car, lead, car::COLUMN),
                                                view.record_get(PoolKind::Car, lead, car::ROW));
    // A tile without a track record counts as unpowered; the tests run in this order so that flags
    // are read from an existing record.
    set = id == 0 || !view.record_exists(PoolKind::Track, id) ||
          (view.record_get(PoolKind::Track, id, track::SHEET_FLAGS) & track::ELECTRIFIED) == 0;
  }
  const std::uint8_t flags = view.record_get(PoolKind::Train, t, tr::FLAGS);
  view.record_put(PoolKind::Train, t, tr::FLAGS,
                  static_cast<std::uint8_t>(set ? flags | tr::FLAG_TRACTION : flags & ~tr::FLAG_TRACTION));
}

}  // namespace kelvo::sim
