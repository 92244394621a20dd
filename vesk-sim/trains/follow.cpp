#include "vesk-sim/trains/follow.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/conflict.hpp"
#include "vesk-sim/trains/image_values.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/path.hpp"
#include "vesk-sim/trains/tile_path.hpp"
#include "vesk-sim/trains/tile_stats.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"

#include <cmath>

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace track = formats::track_record;
namespace stop = formats::route_stop;
using formats::path_ring::STEPS;

constexpr std::uint8_t KIND_BITS = 0x06;
// Per-tile supply use (f64) of supplies B and C, and the grade factor of supply A.
constexpr std::uint32_t SUPPLY_C_USE_VA = 0x5351F8;
constexpr std::uint32_t SUPPLY_A_GRADE_VA = 0x5351E8;
constexpr float FULL = 100.0f;

std::uint32_t next_step(std::int32_t index) {
  return static_cast<std::uint32_t>(core::mod(index + 1, STEPS));
}

bool station_tile(const TrainStepView& view, std::int32_t x, std::int32_t y) {
  return (view.tile_byte(x, y, formats::tile_field::MARKS.offset) &
          formats::tile_field::MARK_STATION_TRACK) != 0;
}

// Rewrites the kind bits of ring step i from the track under it; answers the new flags.
std::uint8_t step_kind_refresh(TrainStepView& view, std::int32_t t, std::uint32_t i) {
  const TrainStepView::Ring ring = view.ring(t);
  const std::uint8_t k = track_kind_at(view, ring.column(i), ring.row(i), ring.entry_side(i));
  const std::uint8_t flags = static_cast<std::uint8_t>(((k * 2) & KIND_BITS) | (ring.flags(i) & ~KIND_BITS));
  // The track's kind is only read: the ring found above still holds.
  view.ring_step_flags_set(t, ring, i, flags);
  return flags;
}

void supply_use(MutBytes train, formats::Field<float> f, double amount) {
  put(train, f, core::single(double{get(train, f)} - amount));
}

// One tile's consumption of the supplies, and the usage counter.
void charge_tile(TrainStepView& view, std::int32_t t) {
  const formats::DataImage& image = view.state().tables.image;
  // Written in place: the grade and the image only read. A missing train
  // stops the program here, as at its first write.
  const MutBytes train = view.record_mut(PoolKind::Train, t);
  put(train, tr::USAGE_A, core::wrap_add(get(train, tr::USAGE_A), get(train, tr::TRAIN_WEIGHT)));
  supply_use(train, tr::SUPPLY_B, image.read_f64(HALF_F64_VA));
  supply_use(train, tr::SUPPLY_C, image.read_f64(SUPPLY_C_USE_VA));
  supply_use(train, tr::SUPPLY_A, std::fabs(train_grade(view, t)) * image.read_f64(SUPPLY_A_GRADE_VA));
}

void refill_at(TrainStepView& view, std::int32_t t, std::int32_t x, std::int32_t y) {
  const std::int32_t station = view.tile_owner(x, y);
  const std::uint32_t services =
      view.record_get(PoolKind::Station, station, formats::station_record::SERVICES);
  if ((services & formats::station_record::REFILL_A) != 0)
    view.record_put(PoolKind::Train, t, tr::SUPPLY_A, FULL);
  if ((services & formats::station_record::REFILL_C) != 0)
    view.record_put(PoolKind::Train, t, tr::SUPPLY_C, FULL);
  if ((services & formats::station_record::REFILL_B) != 0)
    view.record_put(PoolKind::Train, t, tr::SUPPLY_B, FULL);
}

// The lead car's side of a step: the tile ahead, supplies and refills.
bool lead_enters(TrainStepView& view, std::int32_t c, std::int32_t t, std::int32_t x0, std::int32_t y0) {
  const std::uint32_t g = next_step(view.record_get(PoolKind::Car, c, car::RING_INDEX));
  const TrainStepView::Ring ring = view.ring(t);
  const std::int32_t x = ring.column(g);
  const std::int32_t y = ring.row(g);
  if (track_conflict(view, x, y, view.record_get(PoolKind::Train, t, tr::OWN_ID), ring.entry_side(g),
                     ring.exit_side(g))
          .blocked) {
    train_set_state(view, t, 1, 1, tr::HALT_BLOCKED);
    return false;
  }
  train_set_state(view, t, 0, 0, 0);
  view.record_put(PoolKind::Train, t, tr::TERRITORY,
                  view.tile_byte(x, y, formats::tile_field::TERRITORY.offset));
  if (view.record_get(PoolKind::Train, t, tr::ATTACHING) != 0) {
    const auto i = static_cast<std::uint32_t>(
        core::mod<std::int32_t>(view.record_get(PoolKind::Car, c, car::RING_INDEX), STEPS));
    view.record_put(PoolKind::Car, c, car::TRACK_KIND,
                    static_cast<std::uint8_t>((step_kind_refresh(view, t, i) >> 1) & 3));
  } else {
    charge_tile(view, t);
  }
  if (view.option_a != 0 && station_tile(view, x0, y0))
    record_gap(view.counters(), "route_step_570229", "not performed: marking the station passed for cargo",
               "trains");
  if (station_tile(view, x, y)) refill_at(view, t, x, y);
  step_kind_refresh(view, t, g);
  return true;
}

// Copies ring step i into the car.
void car_take_step(TrainStepView& view, std::int32_t c, std::int32_t t, std::uint32_t i) {
  // The step is read first, so that the car's fields are written in place.
  const TrainStepView::Ring ring = view.ring(t);
  const auto column = static_cast<std::int16_t>(ring.column(i));
  const auto row = static_cast<std::int16_t>(ring.row(i));
  const std::uint8_t entry = ring.entry_side(i);
  const std::uint8_t exit = ring.exit_side(i);
  const std::uint8_t kind = ring.track_kind(i);
  const MutBytes rec = view.record_mut(PoolKind::Car, c);
  put(rec, car::COLUMN, column);
  put(rec, car::ROW, row);
  put(rec, car::ENTRY_SIDE, entry);
  put(rec, car::EXIT_SIDE, exit);
  put(rec, car::TRACK_KIND, kind);
}

// At most 8 ring steps stay behind the last car.
void trim_behind(TrainStepView& view, std::int32_t t, std::int32_t f) {
  const std::int32_t z =
      core::mod(core::wrap_sub(view.record_get(PoolKind::Train, t, tr::RING_HEAD), f), STEPS);
  if (core::wrap_sub(view.record_get(PoolKind::Train, t, tr::VALID_COUNT), z) - 1 > 8)
    view.record_put(PoolKind::Train, t, tr::VALID_COUNT, z + 9);
}

std::int32_t step_length(const TrainStepView& view, std::int32_t c) {
  return static_cast<std::int32_t>(view.car_step_length(c));
}

// The walk of the probe on the lead car's record.
struct Probe {
  std::int32_t c;
  std::int32_t t;
  std::int32_t half;
  std::int64_t rem;
  std::int64_t covered = 0;
  bool centred = false;
};

// The front reaches the end of an ordinary step: extend the path, test the
// tile ahead and step onto it; false when the way is shut.
bool probe_step_on(TrainStepView& view, Probe& p, std::int32_t len, std::int32_t pos) {
  if (car_at_path_head(view, p.c, p.t) && !train_path_search(view, p.t)) return false;
  const std::uint32_t next = next_step(view.record_get(PoolKind::Car, p.c, car::RING_INDEX));
  const TrainStepView::Ring ring = view.ring(p.t);
  const std::int32_t x = ring.column(next);
  const std::int32_t y = ring.row(next);
  const std::uint8_t entry = ring.entry_side(next);
  const std::uint8_t exit = ring.exit_side(next);
  if (track_conflict(view, x, y, view.record_get(PoolKind::Train, p.t, tr::OWN_ID), entry, exit).blocked) {
    train_set_state(view, p.t, 1, 1, tr::HALT_BLOCKED);
    return false;
  }
  const std::uint8_t flags = step_kind_refresh(view, p.t, next);
  view.record_put(PoolKind::Car, p.c, car::RING_INDEX, static_cast<std::int16_t>(next));
  car_take_step(view, p.c, p.t, next);
  view.record_put(PoolKind::Car, p.c, car::POSITION, 0);
  std::int32_t length = step_length(view, p.c);
  if ((flags & formats::path_ring::FLAG_STOP_HALF_STEP) != 0) length >>= 1;
  view.record_put(PoolKind::Car, p.c, car::STEP_LENGTH, length);
  p.rem -= len - pos;
  p.covered += len - pos;
  return true;
}

// The walk reaches the middle of an unpassed stop half-step; false ends it.
bool probe_half_step(TrainStepView& view, Probe& p, std::int32_t len, std::int32_t pos) {
  if (!p.centred) {
    p.rem -= p.half;
    p.centred = true;
    return true;
  }
  p.centred = false;
  if (car_at_stop(view, p.t, p.c) && view.record_get(PoolKind::Car, p.c, car::ARRIVED) == 0) {
    p.covered += std::int64_t{p.half} + len - pos;
    p.rem = 0;
    return true;
  }
  view.record_put(PoolKind::Car, p.c, car::ARRIVED, 0);
  const bool ok = route_step(view, p.c);
  if (ok) car_mark_tile(view, p.c, p.t);
  p.covered += len - pos;
  view.record_put(PoolKind::Car, p.c, car::POSITION, len);
  if (!ok) {
    p.rem = 0;
    return false;
  }
  view.record_put(PoolKind::Car, p.c, car::STEP_LENGTH, step_length(view, p.c));
  p.rem = p.rem + p.half - (len - pos);
  return true;
}

void probe_walk(TrainStepView& view, Probe& p) {
  for (;;) {
    const Bytes rec = view.record_mut(PoolKind::Car, p.c);
    const std::int32_t len = get(rec, car::STEP_LENGTH);
    const std::int32_t pos = get(rec, car::POSITION);
    if (pos + p.rem < len) {
      p.covered += p.rem;
      return;
    }
    if (view.car_stop_half_step_pending(rec, p.t)) {
      if (!probe_half_step(view, p, len, pos)) return;
      continue;
    }
    if (probe_step_on(view, p, len, pos)) continue;
    // The way is shut: one 16.16 step short of the end of the current step.
    train_set_state(view, p.t, 1, 1, tr::HALT_NO_ROUTE);
    p.covered += std::int64_t{len} - pos - 1;
    return;
  }
}

}  // namespace

std::uint8_t track_kind_at(const TrainStepView& view, std::int32_t x, std::int32_t y, std::uint8_t entry) {
  const std::uint16_t id = view.tile_track_id(x, y);
  if ((view.record_get(PoolKind::Track, id, track::SHEET_FLAGS) & track::SECOND_SHEET) == 0) return 0;
  return view.state().tables.image.read_u8(DOUBLE_TRACK_KIND_VA + 4u * entry);
}

bool car_at_stop(const TrainStepView& view, std::int32_t t, std::int32_t c) {
  const std::int8_t s = view.record_get(PoolKind::Train, t, tr::CURRENT_STOP);
  if (s < 0 || s >= view.record_get(PoolKind::Train, t, tr::STOP_COUNT)) return false;
  const auto i = static_cast<std::uint32_t>(s);
  if ((view.stop_field_u8(t, i, stop::FLAGS.offset) & stop::FLAG_WAYPOINT) != 0) return false;
  const std::int32_t station = view.stop_field_u16(t, i, stop::STATION.offset);
  namespace st = formats::station_record;
  return static_cast<std::int32_t>(view.record_get(PoolKind::Station, station, st::COLUMN)) ==
             view.record_get(PoolKind::Car, c, car::COLUMN) &&
         static_cast<std::int32_t>(view.record_get(PoolKind::Station, station, st::ROW)) ==
             view.record_get(PoolKind::Car, c, car::ROW);
}

bool car_at_path_head(const TrainStepView& view, std::int32_t c, std::int32_t t) {
  // Only reads: the train's record is found once and read in place.
  const std::optional<Bytes> train = view.record_find(PoolKind::Train, t);
  if (!train) return true;
  if (get(*train, tr::PATH_VALID) == 0 || get(*train, tr::VALID_COUNT) == 0) return true;
  return view.record_get(PoolKind::Car, c, car::RING_INDEX) == get(*train, tr::RING_HEAD);
}

void car_mark_tile(TrainStepView& view, std::int32_t c, std::int32_t t) {
  if (t > 0 && c == view.record_get(PoolKind::Train, t, tr::FIRST_CAR) &&
      view.record_get(PoolKind::Train, t, tr::TILES_SINCE_RESET) == 1 &&
      view.record_get(PoolKind::Train, t, tr::RESET_DUE) != 0) {
    view.record_put(PoolKind::Train, t, tr::RESET_DUE, 0);
    train_tile_stats_reset(view, t);
  }
  const std::int16_t x = view.record_get(PoolKind::Car, c, car::COLUMN);
  const std::int16_t y = view.record_get(PoolKind::Car, c, car::ROW);
  view.record_put(PoolKind::Car, c, car::HALF_STEP_COLUMN, x);
  view.record_put(PoolKind::Car, c, car::HALF_STEP_ROW, y);
  view.record_put(PoolKind::Car, c, car::CLAIMED_COLUMN, x);
  view.record_put(PoolKind::Car, c, car::CLAIMED_ROW, y);
  car_claim_check(view, c, t);
}

bool route_step(TrainStepView& view, std::int32_t c) {
  const std::int32_t t = view.record_get(PoolKind::Car, c, car::TRAIN);
  if (car_at_path_head(view, c, t) && !train_path_search(view, t)) return false;
  // The car's record, found again after the lead's and the claim's work and
  // read in place between: nothing here removes a car, writes change its
  // bytes in place, and the marks live in the Struct pool. An absent car
  // reads as zeros, as record_get reads it, and stops the program at its
  // first write.
  Bytes rec = view.record_or_zeros(PoolKind::Car, c);
  const std::int16_t x0 = get(rec, car::COLUMN);
  const std::int16_t y0 = get(rec, car::ROW);
  const bool lead = c == view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  if (lead) {
    if (!lead_enters(view, c, t, x0, y0)) return false;
  } else {
    car_claim_check(view, c, t);
  }
  rec = view.record_or_zeros(PoolKind::Car, c);
  const bool probing = get(rec, car::PROBE_DEPTH) != 0;
  const std::uint16_t own = get(rec, car::OWN_ID);
  // The marker leaves its tile here and enters the next below, in one move:
  // nothing in between reads or writes the tile marks.
  if (!probing) (void)view.tile_byte(x0, y0, 0);
  const std::uint32_t f = next_step(get(rec, car::RING_INDEX));
  view.record_put(PoolKind::Car, c, car::RING_INDEX, static_cast<std::int16_t>(f));
  if (c == view.record_get(PoolKind::Train, t, tr::LAST_CAR))
    trim_behind(view, t, static_cast<std::int32_t>(f));
  car_take_step(view, c, t, f);
  const std::int16_t x = get(rec, car::COLUMN);
  const std::int16_t y = get(rec, car::ROW);
  if (lead) train_tile_enter(view, t, x, y);
  if (!probing) view.tile_mark_move(x0, y0, x, y, car::MARKER_KIND, own);
  return true;
}

std::int32_t lead_car_probe(TrainStepView& view, std::int32_t c, std::int32_t distance) {
  const std::optional<MutBytes> found = c >= 1 ? view.record_find_mut(PoolKind::Car, c) : std::nullopt;
  if (!found) return 0;
  // The car's record is found once for the reads and writes up to the walk:
  // nothing before it adds, removes or resizes a record.
  const MutBytes rec = *found;
  // The probe only tries the steps: the record is put back as it was.
  const ShortBytes<128> saved(rec);
  put(rec, car::PROBE_DEPTH, static_cast<std::uint16_t>(get(rec, car::PROBE_DEPTH) + 1));
  const std::uint8_t type = get(rec, car::CAR_TYPE);
  const std::int32_t half =
      (view.state().tables.image.read_u16(car_type::field_va(type, car_type::LENGTH)) & ~1) * 32768;
  const std::int32_t t = get(rec, car::TRAIN);
  std::int32_t length = static_cast<std::int32_t>(view.car_step_length(rec));
  if (view.car_stop_half_step_pending(rec, t)) length >>= 1;
  put(rec, car::STEP_LENGTH, length);
  Probe p{.c = c, .t = t, .half = half, .rem = std::int64_t{distance} + half};
  probe_walk(view, p);
  const std::int64_t result = p.covered - (p.centred ? 0 : half);
  view.record_write(PoolKind::Car, c, 0, saved.bytes());
  return result < 0 ? 0 : core::trunc_low<std::int32_t>(static_cast<double>(result));
}

}  // namespace kelvo::sim
