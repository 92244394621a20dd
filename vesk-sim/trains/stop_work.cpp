#include "vesk-sim/trains/stop_work.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/chain.hpp"
#include "vesk-sim/trains/image_values.hpp"
#include "vesk-sim/trains/loading.hpp"
#include "vesk-sim/trains/target_speed.hpp"
#include "vesk-sim/trains/tile_stats.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/trains/unload_rules.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace stop = formats::route_stop;

constexpr std::uint8_t LOAD_MODE_HALF = 1;
constexpr std::uint8_t LOAD_MODE_ALL = 2;

bool held(const TrainStepView& view, std::int32_t t) {
  return view.record_get(PoolKind::Train, t, tr::BREAKDOWN_HOLD) != 0 ||
         view.record_get(PoolKind::Train, t, tr::ROBBERY_HOLD) != 0;
}

// The minutes the speed takes to reach the target: the engine's acceleration
// time, shortened when braking, while broken down or wrecked, and by the modifiers.
std::int32_t time_constant(TrainStepView& view, std::int32_t t, const TargetSpeed& target,
                           const TrainSpeedInputs& inputs, std::int32_t speed) {
  const formats::DataImage& image = view.state().tables.image;
  const EngineRow& engine = inputs.engine;
  std::int32_t m = core::wrap_mul(engine.acceleration_days, MINUTES_PER_DAY);
  if (target.speed < speed) m >>= target.mode == 2 ? 4 : 3 * target.mode + 1;
  if (view.record_get(PoolKind::Train, t, tr::BREAKDOWN_HOLD) != 0 ||
      view.record_get(PoolKind::Train, t, tr::WRECKED) != 0)
    m >>= 1;
  m -= m >> 2;
  double g = double{inputs.acceleration} * double{inputs.class_acceleration};
  if (image.read_f64(MODIFIER_FLOOR_VA) > g) g = image.read_f32(MODIFIER_FALLBACK_VA);
  return core::trunc_i32(m / g);
}

// The target speed and time constant of a step, as the train stands at the
// step's start. Worked out when first needed: a halted train mostly stays
// where it is, and then they go unused. Of what they read, the stop work
// writes the speed (to 0) and the weights (by the station work's refresh),
// which are kept here from the start, and the cars' lots (a load, an unload,
// a consist change), before which it works them out. Its other writes (dwell,
// halt reason, marks and flags, lots, piles and stations) are none of theirs,
// nor are the load wait's (the halt reason).
struct SpeedPlan {
  SpeedPlan(TrainStepView& v, std::int32_t train, std::int32_t start_speed, std::int32_t start_weight)
      : view(v), t(train), speed(start_speed), weight(start_weight) {}
  TrainStepView& view;
  std::int32_t t;
  std::int32_t speed;   // SPEED at the start
  std::int32_t weight;  // TRAIN_WEIGHT at the start
  bool done = false;
  TargetSpeed target;
  std::int32_t m = 0;

  void work_out() {
    if (done) return;
    // Neither rule writes anything: they share what they read of the engine and owner.
    const TrainSpeedInputs inputs = train_speed_inputs(view, t);
    target = train_target_speed(view, t, inputs, weight);
    m = time_constant(view, t, target, inputs, speed);
    done = true;
  }
  static void work_out_of(void* plan) { static_cast<SpeedPlan*>(plan)->work_out(); }
};

bool dwell_pending(const TrainStepView& view, std::int32_t t) {
  const std::int32_t dwell = view.record_get(PoolKind::Train, t, tr::DWELL_END);
  return dwell == 0 || dwell >= view.record_get(PoolKind::Train, t, tr::LAST_UPDATE);
}

// The work at the stop by halt reason; false when the call ends here. The
// plan, when given, is worked out before the cars' lots change. `counts`
// gets what the last station work counted of the cars when nothing changed
// them since.
bool stop_work(TrainStepView& view, std::int32_t t, SpeedPlan* plan, std::optional<LoadCounts>& counts) {
  const BeforeCarLoad before_load =
      plan != nullptr ? BeforeCarLoad{&SpeedPlan::work_out_of, plan} : BeforeCarLoad{};
  counts.reset();
  {
    // The speed's write and the first dwell test share one look-up; a
    // missing train stops the program at the write, as before.
    const MutBytes train = view.record_mut(PoolKind::Train, t);
    put(train, tr::SPEED, 0);
    const std::int32_t dwell = get(train, tr::DWELL_END);
    if (dwell == 0 || dwell >= get(train, tr::LAST_UPDATE)) return false;
  }
  for (;;) {
    const std::uint8_t reason = view.record_get(PoolKind::Train, t, tr::HALT_REASON);
    if (reason == tr::HALT_LOADING || reason == tr::HALT_LOAD_WAIT || reason == tr::HALT_CONSIST)
      counts = station_work(view, t, before_load);
    if (dwell_pending(view, t)) return false;
    if (view.record_get(PoolKind::Train, t, tr::CURRENT_STOP) < 0) return false;
    switch (view.record_get(PoolKind::Train, t, tr::HALT_REASON)) {
      case tr::HALT_ARRIVED:
        if (plan != nullptr) plan->work_out();
        counts.reset();
        view.record_put(PoolKind::Train, t, tr::DWELL_END, 0);
        train_unload_at_station(view, t);
        break;
      case tr::HALT_UNLOADED:
        if (plan != nullptr) plan->work_out();
        counts.reset();
        train_consist(view, t);
        break;
      default:
        return true;
    }
    if (view.record_get(PoolKind::Train, t, tr::DWELL_END) == 0) return false;
    if (dwell_pending(view, t)) return false;
  }
}

// The station number under the lead car; 0 when the train is not on the map.
std::uint32_t station_under(const TrainStepView& view, std::int32_t t) {
  // Only reads: the train's and the lead car's records are found once, an
  // absent one reading as zeros.
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  const std::int32_t lead = get(train, tr::FIRST_CAR);
  if (get(train, tr::PLACED) == 0 || lead <= 0) return 0;
  const Bytes rec = view.record_or_zeros(PoolKind::Car, lead);
  if (get(rec, car::PLACED) == 0) return 0;
  const std::int32_t station = view.tile_owner(get(rec, car::COLUMN), get(rec, car::ROW));
  return view.record_get(PoolKind::Station, station, formats::station_record::OWN_ID);
}

// Whether the train waits at its station for more of its cars to be loaded;
// the cars are counted afresh without the station work's counts.
bool load_wait(TrainStepView& view, std::int32_t t, const std::optional<LoadCounts>& counts) {
  const auto s = static_cast<std::uint32_t>(view.record_get(PoolKind::Train, t, tr::CURRENT_STOP));
  const std::uint8_t flags = view.stop_field_u8(t, s, stop::FLAGS.offset);
  if ((flags & stop::FLAG_WAYPOINT) != 0) return false;
  const std::uint8_t mode = flags >> 6;
  if (station_under(view, t) != view.stop_field_u16(t, s, stop::STATION.offset)) return false;
  if (mode != LOAD_MODE_HALF && mode != LOAD_MODE_ALL) return false;
  const formats::DataImage& image = view.state().tables.image;
  std::int32_t cargo_cars = counts ? counts->cargo_cars : 0;
  std::int32_t loaded = counts ? counts->loaded : 0;
  if (!counts)
    walk_cars(view, view.record_get(PoolKind::Train, t, tr::FIRST_CAR), [&](std::int32_t c) {
      if (!view.record_exists(PoolKind::Car, c)) return;
      const std::uint8_t cargo = image.read_u8(
          car_type::field_va(view.record_get(PoolKind::Car, c, car::CAR_TYPE), car_type::CARGO));
      if (counts_for_load_wait(cargo)) ++cargo_cars;
      if (view.record_get(PoolKind::Car, c, car::LOT) != 0) ++loaded;
    });
  const std::int32_t need = mode == LOAD_MODE_HALF ? (cargo_cars + 1) >> 1 : cargo_cars;
  if (need <= 0 || loaded >= need) return false;
  view.record_put(PoolKind::Train, t, tr::HALT_REASON, tr::HALT_LOAD_WAIT);
  return true;
}

void depart(TrainStepView& view, std::int32_t t, std::int32_t now) {
  view.record_put(PoolKind::Train, t, tr::DWELL_END, 0);
  if (view.record_get(PoolKind::Train, t, tr::CURRENT_STOP) == 1)
    view.record_put(PoolKind::Train, t, tr::TRIP_START, now);
  (void)view.game_draw();  // the game draws here and drops the value
  view.record_put(PoolKind::Train, t, tr::DEPARTURE, now);
  view.record_put(PoolKind::Train, t, tr::RESET_DUE, 1);
}

// Of the train's record in hand.
void speed_approach(MutBytes train, const TargetSpeed& target, std::int32_t e, std::int32_t m) {
  std::int32_t o = std::min(e, m);
  if (o < 0) o = 0;
  if (target.speed < 0) m /= 2;
  const std::int32_t c = get(train, tr::SPEED);
  const std::int32_t h = core::trunc_low<std::int32_t>(static_cast<double>(core::wrap_sub(target.speed, c)) *
                                                       (static_cast<double>(o) / static_cast<double>(m)));
  put(train, tr::SPEED, core::wrap_add(c, h));
}

}  // namespace

void train_priority_set(TrainStepView& view, std::int32_t t, std::uint8_t base) {
  if (view.record_get(PoolKind::Train, t, tr::WRECKED) != 0 || held(view, t)) return;
  view.record_put(PoolKind::Train, t, tr::BASE_PRIORITY, base);
  train_priority_refresh(view, t, base);
}

void train_arrival_step(TrainStepView& view, std::int32_t t, std::int32_t now) {
  const auto unow = static_cast<std::uint32_t>(now);
  // The train's record read in place up to the stop work: the hold's end
  // writes it in place. An absent train reads as zeros, as record_get reads
  // it, and stops the program at its first write.
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  if ((get(train, tr::BREAKDOWN_HOLD) != 0 || get(train, tr::ROBBERY_HOLD) != 0) &&
      get(train, tr::HOLD_END) <= unow) {
    view.record_put(PoolKind::Train, t, tr::BREAKDOWN_HOLD, 0);
    view.record_put(PoolKind::Train, t, tr::ROBBERY_HOLD, 0);
    train_priority_set(view, t, get(train, tr::BASE_PRIORITY));
  }
  const auto stamp = [&] { view.record_put(PoolKind::Train, t, tr::LAST_UPDATE, now); };
  const std::int32_t dwell = get(train, tr::DWELL_END);
  if (dwell != 0 && unow < static_cast<std::uint32_t>(dwell)) return stamp();
  const std::int32_t last = get(train, tr::LAST_UPDATE);
  const bool halted = get(train, tr::HALTED) != 0;
  // A halted train whose dwell is pending only stands: its stop work ends at
  // once, and the target speed and time constant below would go unused.
  if (halted && (dwell == 0 || dwell >= last)) {
    std::optional<LoadCounts> counts;
    stop_work(view, t, nullptr, counts);
    return stamp();
  }
  SpeedPlan plan{view, t, get(train, tr::SPEED), get(train, tr::TRAIN_WEIGHT)};
  std::int32_t e = last != 0 ? core::wrap_sub(now, last) : 0;
  if (halted) {
    std::optional<LoadCounts> counts;
    if (!stop_work(view, t, &plan, counts) || load_wait(view, t, counts)) return stamp();
    const std::int32_t r = view.record_get(PoolKind::Train, t, tr::DWELL_END);
    // The departure's first probe moves cars and uses supplies.
    plan.work_out();
    if (!train_try_depart(view, t)) return stamp();
    depart(view, t, now);
    e = core::wrap_sub(now, r);
  }
  plan.work_out();
  // The speed's approach and the stamp share one look-up; a missing train
  // stops the program here, as at the speed's write.
  const MutBytes rec = view.record_mut(PoolKind::Train, t);
  speed_approach(rec, plan.target, e, plan.m);
  put(rec, tr::LAST_UPDATE, now);
}

}  // namespace kelvo::sim
