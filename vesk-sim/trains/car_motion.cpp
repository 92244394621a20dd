// Moving one car along its train's path ring: puff splitting, step changes,
// the stop arrival at the middle of the station tile, odometers and the
// car's point inside its tile.

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/anim/anim.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/follow.hpp"
#include "vesk-sim/trains/placement.hpp"
#include "vesk-sim/trains/tile_path.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
using formats::get;
using formats::put;

struct CarType {
  std::int8_t point_offset;
  bool puffs;
  std::int32_t odometer_a;
  std::int32_t odometer_b;
};

// The type's row is taken once, so its four fields need one bounds check.
CarType car_type_of(const TrainStepView& view, std::uint8_t type) {
  const Bytes row = view.state().tables.image.read(car_type::field_va(type, 0), formats::MODEL_ROW_SIZE);
  return {static_cast<std::int8_t>(core::get_u8(row, car_type::POINT_OFFSET)),
          core::get_u8(row, car_type::PUFF_FLAG) != 0, core::get_i32(row, car_type::ODOMETER_A),
          core::get_i32(row, car_type::ODOMETER_B)};
}

std::int32_t move(TrainStepView& view, std::int32_t c, std::int32_t budget, const CarType* part);

// Splits the move at each puff point, so each puff carries the minute at
// which the car passed it; answers the distance moved by the sub-moves and
// leaves in `budget` what is left. `rec` and `train` are the car's and the
// train's records as the move found them, with nothing written since; a
// sub-move may end steps, which may add or drop records, so after one both
// are found again and `stepped` is set.
std::int32_t puff_split(TrainStepView& view, Bytes rec, Bytes train, std::int32_t c, std::int32_t t,
                        std::int32_t rate, const CarType& type, std::int32_t& budget, bool& stepped) {
  std::int32_t moved = 0;
  // The distance read last stays what the car holds: nothing writes between
  // that read and the test after the loop.
  std::int32_t puff = get(rec, car::PUFF_DISTANCE);
  while (puff < budget) {
    stepped = true;
    std::int32_t m = move(view, c, puff, &type);
    if (m == 0) m = budget;
    // Read and written in one look-up; a train gone meanwhile stops the
    // program here as its write would. Nothing writes it again before the
    // puff's minute is read below.
    const MutBytes now = view.record_mut(PoolKind::Train, t);
    put(now, tr::TIME_CURSOR, core::wrap_add(get(now, tr::TIME_CURSOR), core::wrap_div(m, rate)));
    train = now;
    budget = core::wrap_sub(budget, m);
    moved = core::wrap_add(moved, m);
    puff = view.record_get(PoolKind::Car, c, car::PUFF_DISTANCE);
  }
  if (budget == puff)
    anim_spawn(view, c, get(train, tr::TIME_CURSOR));
  else
    view.record_put(PoolKind::Car, c, car::PUFF_DISTANCE, core::wrap_sub(puff, budget));
  return moved;
}

// The stop half-step's middle is reached: the lead car's stop arrival, or
// the car passes on to the next step. False ends the move.
bool half_step_end(TrainStepView& view, std::int32_t c, std::int32_t t, std::int32_t& budget,
                   std::int32_t& moved) {
  const Bytes rec = view.record_mut(PoolKind::Car, c);
  const std::int32_t len = get(rec, car::STEP_LENGTH);
  const std::int32_t pos = get(rec, car::POSITION);
  if (c == view.record_get(PoolKind::Train, t, tr::FIRST_CAR) && car_at_stop(view, t, c) &&
      get(rec, car::ARRIVED) == 0) {
    train_reach_station(view, t);
    view.record_put(PoolKind::Car, c, car::ARRIVED, 1);
    budget = 0;
    return true;
  }
  view.record_put(PoolKind::Car, c, car::ARRIVED, 0);
  moved = core::wrap_add(moved, core::wrap_sub(len, pos));
  if (!route_step(view, c)) {
    view.record_put(PoolKind::Car, c, car::POSITION, len);
    budget = 0;
    return false;
  }
  car_mark_tile(view, c, t);
  view.record_put(PoolKind::Car, c, car::POSITION, len);
  view.record_put(PoolKind::Car, c, car::STEP_LENGTH, static_cast<std::int32_t>(view.car_step_length(c)));
  budget = core::wrap_sub(budget, core::wrap_sub(len, pos));
  return true;
}

// An ordinary step end: on to the next step, or halt one 16.16 step short.
// `len` and `pos` are the car's step length and position as the move holds them.
bool step_end(TrainStepView& view, std::int32_t c, std::int32_t t, std::int32_t len, std::int32_t pos,
              std::int32_t& budget, std::int32_t& moved) {
  if (!route_step(view, c)) {
    budget = core::wrap_sub(core::wrap_sub(len, pos), 1);
    return false;
  }
  // The step is taken: the car's record is read and written in place.
  const MutBytes rec = view.record_mut(PoolKind::Car, c);
  put(rec, car::ARRIVED, 0);
  std::int32_t length = static_cast<std::int32_t>(view.car_step_length(rec));
  moved = core::wrap_add(moved, core::wrap_sub(len, pos));
  budget = core::wrap_sub(budget, core::wrap_sub(len, pos));
  const std::uint8_t flags = view.ring_step_flags(t, static_cast<std::uint16_t>(get(rec, car::RING_INDEX)));
  if ((flags & formats::path_ring::FLAG_STOP_HALF_STEP) != 0) {
    length >>= 1;
    put(rec, car::POSITION, 0);
  } else if ((flags & 0x08) == 0) {  // bit 3 keeps the position
    put(rec, car::POSITION, 0);
  }
  put(rec, car::STEP_LENGTH, length);
  return true;
}

// Counts whole intervals of the distance; an interval of 0 or less (from a
// file) would never end the count, so nothing is counted then.
template <typename Count>
void odometer(MutBytes rec, formats::Field<Count> count, formats::Field<std::int32_t> rest,
              std::int32_t interval, std::int32_t moved, bool counts) {
  std::int32_t r = core::wrap_add(get(rec, rest), moved);
  Count n = get(rec, count);
  if (counts && interval > 0 && r > interval) {
    // As many whole intervals as leave the rest at or below one interval.
    const std::int64_t k = (std::int64_t{r} - interval - 1) / interval + 1;
    n = static_cast<Count>(n + static_cast<Count>(k));
    r = static_cast<std::int32_t>(r - k * interval);
  }
  put(rec, rest, r);
  put(rec, count, n);
}

// The move of car `c` by `budget`. A part of a longer move (`part`, the
// car's type) leaves the car's point and heading to the whole move, which
// sets them where it ends; nothing in between reads them.
std::int32_t move(TrainStepView& view, std::int32_t c, std::int32_t budget, const CarType* part) {
  const std::optional<MutBytes> found = c >= 1 ? view.record_find_mut(PoolKind::Car, c) : std::nullopt;
  if (!found || get(*found, car::PLACED) == 0) {
    car_place_behind(view, c);
    return budget;
  }
  // Only a step end may add or drop records: between them, and after the
  // last, the car's record is read and written in place.
  // The same for the train's ring, which a step end may lengthen.
  MutBytes rec = *found;
  const std::int32_t t = get(rec, car::TRAIN);
  const CarType type = part != nullptr ? *part : car_type_of(view, get(rec, car::CAR_TYPE));
  std::int32_t moved = 0;
  TrainStepView::Ring ring{};
  bool have_ring = false;
  if (type.puffs && t > 0) {
    const std::optional<Bytes> train = view.record_find(PoolKind::Train, t);
    if (train) {
      bool stepped = false;
      if (get(*train, tr::STEP_RATE) != 0)
        moved = puff_split(view, rec, *train, c, t, get(*train, tr::STEP_RATE), type, budget, stepped);
      // Its sub-moves may have ended steps. Without them both records are
      // where they were found: the smoke a puff makes adds and drops only
      // smoke objects and their marks, and writes the car's record in place.
      if (stepped) {
        rec = view.record_mut(PoolKind::Car, c);
      } else {
        ring = view.ring(t, *train);
        have_ring = true;
      }
    }
  }
  const auto half_step_pending = [&] {
    if (!have_ring) ring = view.ring(t);
    have_ring = true;
    return TrainStepView::car_stop_half_step_pending(rec, ring);
  };
  std::int32_t length = static_cast<std::int32_t>(view.car_step_length(rec));
  if (half_step_pending()) length >>= 1;
  put(rec, car::STEP_LENGTH, length);
  for (;;) {
    const std::int64_t end = std::int64_t{get(rec, car::POSITION)} + budget;
    if (end < get(rec, car::STEP_LENGTH)) break;
    const bool on = half_step_pending() ? half_step_end(view, c, t, budget, moved)
                                        : step_end(view, c, t, get(rec, car::STEP_LENGTH),
                                                   get(rec, car::POSITION), budget, moved);
    rec = view.record_mut(PoolKind::Car, c);
    have_ring = false;
    if (!on) break;
  }
  const std::int32_t position = core::wrap_add(get(rec, car::POSITION), budget);
  put(rec, car::POSITION, position);
  moved = core::wrap_add(moved, budget);
  odometer(rec, car::ODOMETER_A, car::ODOMETER_A_REST, type.odometer_a, moved, true);
  odometer(rec, car::ODOMETER_B, car::ODOMETER_B_REST, type.odometer_b, moved, type.puffs);
  if (part != nullptr) return moved;
  const PathPoint p =
      tile_path_point(view.state().tables.image, get(rec, car::ENTRY_SIDE), get(rec, car::EXIT_SIDE),
                      type.point_offset + (position >> 16), get(rec, car::TRACK_KIND));
  put(rec, car::POINT_X, p.x);
  put(rec, car::POINT_Y, p.y);
  put(rec, car::HEADING, p.heading);
  return moved;
}

}  // namespace

std::int32_t car_move(TrainStepView& view, std::int32_t c, std::int32_t budget) {
  return move(view, c, budget, nullptr);
}

}  // namespace kelvo::sim
