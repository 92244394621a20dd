#include "vesk-sim/trains/motion.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/anim/anim.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/trains/chain.hpp"
#include "vesk-sim/trains/image_values.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <optional>

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace track = formats::track_record;
using formats::path_ring::STEPS;

constexpr std::string_view TRAINS = "trains";
constexpr std::uint32_t DISTANCE_FACTOR_VA = 0x537800;  // f64: distance per speed unit and minute
constexpr std::size_t CAR_TYPE_EMPTY_WEIGHT = 24;       // u16
constexpr std::size_t CAR_TYPE_LOADED_WEIGHT = 26;      // u16
constexpr std::int32_t DWELL_AFTER_RESTORE = 1000;

std::uint32_t row_va(std::uint32_t table, std::uint32_t row_size, std::int64_t row) {
  return static_cast<std::uint32_t>(std::int64_t{table} + std::int64_t{row_size} * row);
}

double image_f64(const TrainStepView& view, std::uint32_t va) {
  const formats::DataImage& image = view.state().tables.image;
  (void)image.read_u8(va);  // an address below the image stops the program
  return core::get_f64(image.bytes(), formats::image_offset(va));
}

// Of the train's record in hand; an absent train reads as zeros.
bool wreck_due(const TrainStepView& view, Bytes train) {
  return get(train, tr::WRECKED) != 0 && get(train, tr::HOLD_END) <= static_cast<std::uint32_t>(view.clock);
}

// Refreshes an unplaced train with stops; answers whether it now stands on
// the track. `train` is its record as the step found it.
bool route_state(TrainStepView& view, std::int32_t t, Bytes train) {
  if (get(train, tr::PLACED) != 0) return true;
  if (get(train, tr::STOP_COUNT) == 0) return false;
  train_consist(view, t);
  train_place_head(view, t, 0);
  traction_flag_update(view, t);
  return view.record_get(PoolKind::Train, t, tr::PLACED) != 0;
}

bool may_move(TrainStepView& view, std::int32_t t) {
  // Only reads before the calls: the record is found once, an absent train
  // reading as zeros.
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  if (get(train, tr::HALTED) != 0) return get(train, tr::DWELL_END) == 0 && train_try_depart(view, t);
  if (get(train, tr::BASE_PRIORITY) != 0) return true;
  train_set_state(view, t, 1, 0, tr::HALT_NO_PRIORITY);
  return false;
}

bool incident_check_due(const TrainStepView& view, std::int32_t t) {
  // Only reads: the record is found once, an absent train reading as zeros.
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  return get(train, tr::SPEED) > 0 && get(train, tr::HALTED) == 0 && get(train, tr::INCIDENT_TILES) >= 10 &&
         get(train, tr::BREAKDOWN_HOLD) == 0 && get(train, tr::WRECKED) == 0 &&
         get(train, tr::ROBBERY_HOLD) == 0;
}

void movement(TrainStepView& view, std::int32_t t, std::uint32_t minutes) {
  float distance = 0;
  std::int32_t lead = 0;
  {
    // Read and written in place up to the probe, which may add records. A
    // train allowed to move has its record: may_move writes one that lacks it,
    // which stops the program.
    const MutBytes train = view.record_mut(PoolKind::Train, t);
    const double speed = get(train, tr::SPEED);
    distance = core::single(speed * image_f64(view, DISTANCE_FACTOR_VA) * static_cast<double>(minutes));
    // 0 minutes: 0 / 0 is NaN, which the conversion turns into a rate of 0.
    put(train, tr::STEP_RATE, core::trunc_i32(double{distance} / static_cast<double>(minutes)));
    lead = get(train, tr::FIRST_CAR);
  }
  const std::int32_t allowed = lead_car_probe(view, lead, core::trunc_i32(distance));
  view.record_put(PoolKind::Train, t, tr::TIME_CURSOR,
                  core::wrap_sub(view.clock, static_cast<std::int32_t>(minutes)));
  // The cars behind the lead car follow the distance it really moved.
  float budget = static_cast<float>(allowed);
  if (lead != 0) {
    walk_cars(view, lead, [&](std::int32_t c) {
      const std::int32_t moved = car_move(view, c, core::trunc_i32(budget));
      if (static_cast<float>(moved) != budget && c == lead) budget = static_cast<float>(moved);
    });
  }
  train_occupancy_refresh(view, t);
  if (incident_check_due(view, t)) train_incident_check(view, t);
}

// The cars' smoke; answers the train's record as found for it. The smoke
// adds and drops only smoke objects and their marks, so the record stays
// where it was found.
std::optional<MutBytes> animations(TrainStepView& view, std::int32_t t) {
  const std::optional<MutBytes> train = view.record_find_mut(PoolKind::Train, t);
  const std::int32_t lead = train ? get(*train, tr::FIRST_CAR) : 0;
  if (lead != 0) anim_cars_effects(view, lead);
  return train;
}

// `train` is the train's record when in hand; without it, it is found here
// and a missing one stops the program.
void end_phase(TrainStepView& view, std::int32_t t, std::optional<MutBytes> train) {
  if (train)
    put(*train, tr::TIME_CURSOR, 0);
  else
    view.record_put(PoolKind::Train, t, tr::TIME_CURSOR, 0);
  if (view.carry.consist_refresh_pending == 0) return;
  record_gap(view.counters(), "train_consist_refresh",
             "not performed: the refresh pass over every train after a consist change", TRAINS);
  view.carry.consist_refresh_pending = 0;
}

// Takes lane `k` of a track when it is free or already this train's on the same exit.
bool lane_take(TrainStepView& view, std::int32_t id, std::size_t k, std::uint16_t own, std::uint8_t entry,
               std::uint8_t exit) {
  const std::uint16_t occupant = view.record_get(PoolKind::Track, id, track::LANE_TRAIN.at(k));
  if (occupant != 0 &&
      !(occupant == own && view.record_get(PoolKind::Track, id, track::LANE_EXIT.at(k)) == exit))
    return false;
  view.record_put(PoolKind::Track, id, track::LANE_TRAIN.at(k), own);
  view.record_put(PoolKind::Track, id, track::LANE_ENTRY.at(k), entry);
  view.record_put(PoolKind::Track, id, track::LANE_EXIT.at(k), exit);
  return true;
}

void lanes_clear(TrainStepView& view, std::int32_t id, std::uint32_t own) {
  for (std::size_t k = 0; k < track::LANE_TRAIN.count; ++k)
    if (view.record_get(PoolKind::Track, id, track::LANE_TRAIN.at(k)) == own)
      view.record_put(PoolKind::Track, id, track::LANE_TRAIN.at(k), 0);
}

void span_lanes(TrainStepView& view, std::int32_t t, std::uint8_t halted) {
  const std::int32_t newest = view.record_get(PoolKind::Train, t, tr::HELD_NEWEST);
  const std::int32_t oldest = view.record_get(PoolKind::Train, t, tr::HELD_OLDEST);
  if (newest == -1 && oldest == -1) return;
  const auto own = static_cast<std::uint32_t>(view.record_get(PoolKind::Train, t, tr::OWN_ID));
  walk_span(oldest, newest, [&](std::int32_t j) {
    const auto i = static_cast<std::uint32_t>(j);
    const std::int32_t id = view.tile_track_id(view.ring_step_column(t, i), view.ring_step_row(t, i));
    if (!view.record_exists(PoolKind::Track, id)) return;
    if (halted != 0) return lanes_clear(view, id, own);
    const std::uint8_t entry = view.ring_step_entry_side(t, i);
    const std::uint8_t exit = view.ring_step_exit_side(t, i);
    const auto own16 = static_cast<std::uint16_t>(own);
    if (lane_take(view, id, 0, own16, entry, exit)) return;
    if ((view.record_get(PoolKind::Track, id, track::SHEET_FLAGS) & track::SECOND_SHEET) != 0)
      lane_take(view, id, 1, own16, entry, exit);
  });
}

bool step_blocked(TrainStepView& view, std::int32_t t, std::int32_t j) {
  const auto i = static_cast<std::uint32_t>(core::mod(j, STEPS));
  return track_conflict(view, view.ring_step_column(t, i), view.ring_step_row(t, i),
                        view.record_get(PoolKind::Train, t, tr::OWN_ID), view.ring_step_entry_side(t, i),
                        view.ring_step_exit_side(t, i))
      .blocked;
}

// Whether the held span, or the step beyond it after a conflict, is blocked.
bool departure_blocked(TrainStepView& view, std::int32_t t) {
  const std::int32_t newest = view.record_get(PoolKind::Train, t, tr::HELD_NEWEST);
  const std::int32_t oldest = view.record_get(PoolKind::Train, t, tr::HELD_OLDEST);
  if (view.record_get(PoolKind::Train, t, tr::PLACED) != 0) {
    if (newest == -1 && oldest == -1) return true;
    bool blocked = false;
    walk_span(oldest, newest, [&](std::int32_t j) { blocked = blocked || step_blocked(view, t, j); });
    if (blocked) return true;
  }
  return view.record_get(PoolKind::Train, t, tr::CONFLICT) != 0 &&
         view.record_get(PoolKind::Train, t, tr::RING_HEAD) != newest && step_blocked(view, t, newest + 1);
}

std::int32_t corner_height(const formats::Map& map, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= map.elevations.size()) return 0;
  return static_cast<std::int16_t>(map.elevations[static_cast<std::size_t>(index)]);
}

// The height of a side code: a corner for an odd code, an edge middle
// (rounding down) for an even one.
std::int32_t side_height(const std::array<std::int32_t, 4>& h, std::uint8_t code) {
  const std::int32_t corner = h[(code / 2 + 1) % 4];
  if (code % 2 != 0) return corner;
  return (corner + h[(code / 2) % 4]) >> 1;
}

}  // namespace

EngineRow engine_row_load(const formats::DataImage& image, std::int32_t engine) {
  const std::uint32_t va = row_va(formats::ENGINE_TABLE_VA, formats::ENGINE_ROW_SIZE, engine);
  std::array<std::uint8_t, formats::ENGINE_ROW_SIZE> row{};
  const Bytes bytes = image.read(va, row.size());
  std::copy(bytes.begin(), bytes.end(), row.begin());
  EngineRow e = formats::EngineRecord::decode(row);
  e.second_allowance = formats::get(Bytes(row), formats::engine_row::SECOND_ALLOWANCE);
  return e;
}

std::int32_t ring_oldest_valid(std::int32_t head, std::int32_t valid) {
  return core::mod(core::wrap_sub(core::wrap_add(head, STEPS + 1), valid), STEPS);
}

void train_step(TrainStepView& view, std::int32_t t, std::uint32_t minutes, std::uint8_t run_stop_work) {
  // Only reads up to the wreck's removal or the placing: the record is
  // found once, an absent train reading as zeros.
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  if (wreck_due(view, train)) {
    OpContext ctx(view);
    train_delete(ctx, t);
    ctx.drop();
    return;
  }
  if (route_state(view, t, train)) {
    if (run_stop_work != 0) train_arrival_step(view, t, view.clock);
    if (may_move(view, t)) movement(view, t, minutes);
    return end_phase(view, t, animations(view, t));
  }
  end_phase(view, t, std::nullopt);
}

void train_set_state(TrainStepView& view, std::int32_t t, std::uint8_t halted, std::uint8_t conflict,
                     std::uint8_t reason) {
  (void)train_extras_of(view.state().map, t);  // a train without extras stops the program
  // Read and written in place up to the lanes: nothing between adds or drops
  // a record. A missing train stops the program here, as at its first write.
  const MutBytes train = view.record_mut(PoolKind::Train, t);
  const std::uint8_t saved = get(train, tr::SAVED_REASON);
  if (reason == 0 && saved >= 2) {
    reason = saved;
    put(train, tr::DWELL_END, core::wrap_add(get(train, tr::LAST_UPDATE), DWELL_AFTER_RESTORE));
    halted = 1;
  }
  put(train, tr::HALT_REASON, reason);
  put(train, tr::SAVED_REASON, 0);
  put(train, tr::CONFLICT, conflict);
  if (get(train, tr::HALTED) == halted) return;
  put(train, tr::HALTED, halted);
  span_lanes(view, t, halted);
}

bool train_try_depart(TrainStepView& view, std::int32_t t) {
  if (t <= 0 || !view.record_exists(PoolKind::Train, t)) return false;
  (void)train_extras_of(view.state().map, t);
  if (view.record_get(PoolKind::Train, t, tr::HALT_REASON) == tr::HALT_NO_ROUTE &&
      view.record_get(PoolKind::Train, t, tr::NO_PATH) != 0)
    return false;
  if (view.record_get(PoolKind::Train, t, tr::BASE_PRIORITY) == 0 ||
      view.record_get(PoolKind::Train, t, tr::STOP_COUNT) == 0)
    return false;
  if (departure_blocked(view, t)) {
    view.record_put(PoolKind::Train, t, tr::HALT_REASON, tr::HALT_BLOCKED);
    return false;
  }
  train_set_state(view, t, 0, 0, 0);
  if (view.record_get(PoolKind::Train, t, tr::HALT_REASON) != 0) return false;
  lead_car_probe(view, view.record_get(PoolKind::Train, t, tr::FIRST_CAR), 65536);
  return true;
}

std::uint16_t car_weight(const TrainStepView& view, std::int32_t c) {
  return car_weight(view, view.record_or_zeros(PoolKind::Car, c));
}

std::uint16_t car_weight(const TrainStepView& view, Bytes rec) {
  const bool loaded = get(rec, car::LOT) != 0 || view.option_b != 0;
  const std::uint8_t type = get(rec, car::CAR_TYPE);
  const std::uint32_t row = row_va(formats::MODEL_TABLE_VA, formats::MODEL_ROW_SIZE, type);
  return view.state().tables.image.read_u16(
      row + static_cast<std::uint32_t>(loaded ? CAR_TYPE_LOADED_WEIGHT : CAR_TYPE_EMPTY_WEIGHT));
}

double car_grade(const TrainStepView& view, Bytes rec) {
  const formats::Map& map = view.state().map;
  const std::int64_t w = static_cast<std::int64_t>(map.width);
  const std::int64_t base = std::int64_t{get(rec, car::ROW)} * (w + 1) + get(rec, car::COLUMN);
  const std::array<std::int32_t, 4> h{corner_height(map, base), corner_height(map, base + 1),
                                      corner_height(map, base + w + 2), corner_height(map, base + w + 1)};
  return height_interpolate(h, get(rec, car::ENTRY_SIDE), get(rec, car::EXIT_SIDE));
}

double train_grade(const TrainStepView& view, std::int32_t t) {
  const std::int32_t lead = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  double sum = 0;
  std::uint32_t weights = 0;
  if (view.record_get(PoolKind::Train, t, tr::PLACED) != 0 && lead > 0) {
    for (std::int32_t c : {lead, std::int32_t{view.record_get(PoolKind::Car, lead, car::BEHIND)}}) {
      const std::optional<Bytes> rec = view.record_find(PoolKind::Car, c);
      if (!rec || get(*rec, car::PLACED) == 0) continue;
      const std::uint16_t w = car_weight(view, *rec);
      weights += w;
      sum = core::single(sum + w * car_grade(view, *rec));
    }
  }
  if (weights != 0) return sum / weights;
  return view.state().tables.image.read_f32(DEFAULT_GRADE_AND_DELIVERY_THRESHOLD_VA);
}

double height_interpolate(const std::array<std::int32_t, 4>& h, std::uint8_t a, std::uint8_t b) {
  const std::int32_t hb = side_height(h, b);
  const std::int32_t ha = side_height(h, a);
  const int odd = (a % 2) + (b % 2);
  const double k = odd == 2 ? 0.7092 : odd == 1 ? 0.85 : 1.0;
  return (hb - ha) * 0.005 * k;
}

bool company_is_human(const TrainStepView& view, std::int32_t company) {
  if (company <= 0 || !view.record_exists(PoolKind::Company, company)) return false;
  const std::int32_t chairman =
      view.record_get(PoolKind::Company, company, formats::company_record::CHAIRMAN);
  if (chairman <= 0 || !view.record_exists(PoolKind::Person, chairman)) return false;
  return view.record_get(PoolKind::Person, chairman, formats::person_record::HUMAN) != 0;
}

bool is_viewed_company(const formats::Map& map, std::int32_t company) {
  const formats::RecordPool& persons = map.pool(PoolKind::Person);
  for (std::uint64_t id : persons.order_ids) {
    const formats::PoolRecord* r = formats::pool_record_search(persons, id);
    if (!r || formats::get(r->bytes, formats::person_record::HUMAN) == 0) continue;
    return formats::get(r->bytes, formats::person_record::CHAIRS) == company;
  }
  return false;
}

}  // namespace kelvo::sim
