#include "vesk-sim/trains/target_speed.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-formats/soft_pow.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/image_values.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace track = formats::track_record;
namespace tile = formats::tile_field;

constexpr std::uint32_t CLASS3_FACTOR_VA = 0x5350F8;     // f64
constexpr std::uint32_t CLASS1_FACTOR_VA = 0x535108;     // f64
constexpr std::uint32_t TARGET_SCALE_VA = 0x5377D4;      // f32
constexpr std::uint32_t TRACK_CLASS_RANK_VA = 0x55C558;  // i32 by track class
constexpr std::uint32_t MODIFIER_POWER = 42;             // then 43 + engine class
constexpr std::uint32_t MODIFIER_SPEED = 35;             // then 36 + engine class
constexpr std::uint32_t MODIFIER_ACCELERATION = 46;      // then 47 + engine class
constexpr std::uint8_t SPECIAL_TRACK_PIECE = 0x08;       // Track byte 5
constexpr std::uint8_t SPECIAL_TRACK_CLASS = 3;

std::int32_t rank(const TrainStepView& view, std::uint32_t track_class) {
  return static_cast<std::int32_t>(view.state().tables.image.read_u32(TRACK_CLASS_RANK_VA + 4 * track_class));
}

// The track class under a car: the bridge class of its piece, or the special class.
std::uint8_t car_track_class(const TrainStepView& view, Bytes car_record, std::uint8_t k) {
  const std::int16_t x = get(car_record, car::COLUMN);
  const std::int16_t y = get(car_record, car::ROW);
  // The tile is found once for its three fields: nothing writes it here.
  const Bytes t = view.tile(x, y);
  const std::uint16_t id = get(t, tile::TRACK);
  if ((get(t, tile::FLAGS) & tile::FLAG_RIVER_BRIDGE) != 0) {
    const std::uint8_t u = view.record_get(PoolKind::Track, id, track::LEVEL);
    if (rank(view, k) < rank(view, u)) k = u;
  }
  // The tile's bit first: most tiles lack it, and the track's record is then
  // not looked up at all.
  if ((get(t, tile::TREES) & tile::TREES_SPECIAL_TRACK) != 0 && view.record_exists(PoolKind::Track, id) &&
      (view.record_get(PoolKind::Track, id, track::PIECE_FLAGS) & SPECIAL_TRACK_PIECE) != 0 &&
      rank(view, k) < rank(view, SPECIAL_TRACK_CLASS))
    k = SPECIAL_TRACK_CLASS;
  return k;
}

// train_lead_grade of the train's record in hand.
float lead_grade(const TrainStepView& view, Bytes train);

struct TrackWalk {
  std::uint8_t track_class = 0;
  std::uint8_t curve = 0;
};

// The cars on the map from the lead car back: the highest ranked track class
// up to the first car on a curve.
TrackWalk track_walk(const TrainStepView& view, Bytes train) {
  TrackWalk w;
  std::size_t budget = view.state().map.pool(PoolKind::Car).records.size();
  // Only reads: each car's record is found once and read in place.
  for (std::int32_t c = get(train, tr::FIRST_CAR); c > 0 && budget-- > 0;) {
    const std::optional<Bytes> rec = view.record_find(PoolKind::Car, c);
    if (!rec) break;
    if (get(*rec, car::PLACED) != 0) {
      if (((get(*rec, car::ENTRY_SIDE) - get(*rec, car::EXIT_SIDE)) & 3) != 0) {
        w.curve = 1;
        break;
      }
      w.track_class = car_track_class(view, *rec, w.track_class);
    }
    c = get(*rec, car::BEHIND);
  }
  return w;
}

std::int32_t scaled(std::int32_t v, double factor) {
  return core::trunc_i32(static_cast<double>(v) * factor);
}

// train_engine_type of the train's record in hand.
std::int32_t engine_type(const TrainStepView& view, Bytes train) {
  const std::uint8_t type = view.record_get(PoolKind::Car, get(train, tr::FIRST_CAR), car::CAR_TYPE);
  return static_cast<std::int8_t>(
      view.state().tables.image.read_u8(car_type::field_va(type, car_type::ENGINE)));
}

}  // namespace

std::int32_t train_engine_type(const TrainStepView& view, std::int32_t t) {
  return engine_type(view, view.record_or_zeros(PoolKind::Train, t));
}

namespace {

std::array<float, 6> speed_factors(const SimState& state, std::int32_t company, std::int32_t territory,
                                   std::uint32_t engine_class) {
  const CostFactors f(state, company, 0, territory);
  return {f.of(MODIFIER_POWER),        f.of(MODIFIER_POWER + 1 + engine_class),
          f.of(MODIFIER_SPEED),        f.of(MODIFIER_SPEED + 1 + engine_class),
          f.of(MODIFIER_ACCELERATION), f.of(MODIFIER_ACCELERATION + 1 + engine_class)};
}

// The factors kept in the view when it keeps them, else worked out.
std::array<float, 6> kept_speed_factors(TrainStepView& view, std::int32_t company, std::int32_t territory,
                                        std::uint8_t engine_class) {
  if (view.speed_factors.empty()) return speed_factors(view.state(), company, territory, engine_class);
  const std::uint32_t key = (static_cast<std::uint32_t>(company) * 0x9E3779B1u ^
                             static_cast<std::uint32_t>(territory) << 8 ^ engine_class) *
                            0x85EBCA6Bu;
  static_assert(TrainStepView::SPEED_FACTOR_SLOTS == 256, "the top byte picks the slot");
  TrainStepView::SpeedFactorSlot& s = view.speed_factors[key >> 24];
  if (s.engine_class != engine_class || s.company != company || s.territory != territory)
    s = {company, territory, engine_class, speed_factors(view.state(), company, territory, engine_class)};
  return s.factors;
}

}  // namespace

TrainSpeedInputs train_speed_inputs(TrainStepView& view, std::int32_t t) {
  // Only reads: the train's record is found once and read in place.
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  const EngineRow engine = view.engine_row(engine_type(view, train));
  const std::array<float, 6> f =
      kept_speed_factors(view, get(train, tr::OWNER), get(train, tr::TERRITORY), engine.engine_class);
  return {engine, f[0], f[1], f[2], f[3], f[4], f[5]};
}

TargetSpeed train_target_speed(TrainStepView& view, std::int32_t t) {
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  if (get(train, tr::WRECKED) != 0 || get(train, tr::BREAKDOWN_HOLD) != 0 ||
      get(train, tr::ROBBERY_HOLD) != 0)
    return {0, 2};
  return train_target_speed(view, t, train_speed_inputs(view, t));
}

TargetSpeed train_target_speed(TrainStepView& view, std::int32_t t, const TrainSpeedInputs& inputs) {
  return train_target_speed(view, t, inputs, view.record_get(PoolKind::Train, t, tr::TRAIN_WEIGHT));
}

TargetSpeed train_target_speed(TrainStepView& view, std::int32_t t, const TrainSpeedInputs& inputs,
                               std::int32_t weight) {
  // Only reads: the train's record is read in place.
  const Bytes train = view.record_or_zeros(PoolKind::Train, t);
  if (get(train, tr::WRECKED) != 0 || get(train, tr::BREAKDOWN_HOLD) != 0 ||
      get(train, tr::ROBBERY_HOLD) != 0)
    return {0, 2};
  const formats::DataImage& image = view.state().tables.image;
  const EngineRow& engine = inputs.engine;
  const TrackWalk walk = track_walk(view, train);
  const double threshold = image.read_f64(SUPPLY_THRESHOLD_AND_SHARE_18_VA);
  float grade = lead_grade(view, train);
  if (!(get(train, tr::SUPPLY_A) > threshold)) grade = grade + grade;
  const SpeedModifiers m{inputs.power, inputs.class_power, inputs.speed, inputs.class_speed};
  const std::int32_t age = core::wrap_sub<std::int32_t>(view.year, get(train, tr::ENGINE_YEAR));
  const std::int32_t s = train_speed_factor(engine, weight, grade, walk.curve, age, m);
  TargetSpeed out{scaled(s, double{get(train, tr::SPEED_FIGURE)} * double{image.read_f32(TARGET_SCALE_VA)}),
                  walk.curve};
  if (walk.track_class == 1 || walk.track_class == SPECIAL_TRACK_CLASS) {
    out.speed =
        scaled(out.speed, image.read_f64(walk.track_class == 1 ? CLASS1_FACTOR_VA : CLASS3_FACTOR_VA));
    out.mode = 1;
  }
  if (engine.engine_class == 0 && !(get(train, tr::SUPPLY_C) > threshold))
    out.speed = scaled(out.speed, image.read_f64(HALF_F64_VA));
  return out;
}

namespace {

// soft_pow through a small table of recent results: a train's grade and
// load seldom change between its steps, and the power is the costly part of
// its speed. The table holds only what soft_pow gives for the same bits.
double recent_soft_pow(double a, double b) {
  struct Entry {
    std::uint64_t a;
    std::uint64_t b;
    double value;
  };
  // Every entry starts as 1^0 = 1, a true result.
  thread_local std::array<Entry, 256> table = [] {
    std::array<Entry, 256> t{};
    t.fill({std::bit_cast<std::uint64_t>(1.0), 0, 1.0});
    return t;
  }();
  const auto ka = std::bit_cast<std::uint64_t>(a);
  const auto kb = std::bit_cast<std::uint64_t>(b);
  Entry& e = table[((ka ^ (kb * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull) >> 56];
  if (e.a != ka || e.b != kb) e = {ka, kb, formats::soft_pow(a, b)};
  return e.value;
}

}  // namespace

double grade_factor(double d) {
  return d > 0 ? recent_soft_pow(20 * d + 1, 2.3) : d < -0.03 ? NEAR_SEVEN_TENTHS : 10 * d + 1;
}

std::int32_t train_speed_factor(const EngineRow& e, std::int32_t w, float x, std::uint8_t b, std::int32_t a,
                                const SpeedModifiers& m) {
  const float g = core::single(std::min(a, 50) * 0.005);
  double d = x;
  if (x > 0) d = core::single((4 * d + 1) * d);
  if (b != 0) w = core::trunc_i32(static_cast<double>(w) * 1.4);
  const double gf = grade_factor(d);
  const std::int32_t allowance = core::wrap_add(e.allowance, e.second_allowance);
  std::int32_t load = core::wrap_sub(core::trunc_i32(static_cast<double>(w) * gf), allowance);
  if (load <= 0) load = 0;
  const std::int32_t h = core::trunc_i32(static_cast<double>(load) * (double{g} + 1));
  const double q = double{static_cast<float>(e.power)} * (m.power_a * m.power_b) * 0.92;
  const double divisor = q < 0.9999999701976776 ? 1.0 : double{core::single(q)};
  const double r = recent_soft_pow(0.98, static_cast<double>(h) / divisor);
  const auto top = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.top_speed) << 16);
  std::int32_t s = core::trunc_i32(r * static_cast<double>(top));
  s = core::trunc_i32((1 - double{g}) * static_cast<double>(s));
  if (b != 0) s = core::trunc_i32(static_cast<double>(s) * 0.6);
  s = core::trunc_i32(static_cast<double>(s) * (m.speed_a * m.speed_b));
  return s < 65537 ? 65536 : s;
}

float train_lead_grade(const TrainStepView& view, std::int32_t t) {
  return lead_grade(view, view.record_or_zeros(PoolKind::Train, t));
}

namespace {

float lead_grade(const TrainStepView& view, Bytes train) {
  const std::int32_t lead = get(train, tr::FIRST_CAR);
  if (get(train, tr::PLACED) == 0 || lead == 0) return 0;
  // Only reads: the two cars' records are read in place.
  const std::optional<Bytes> first = view.record_find(PoolKind::Car, lead);
  std::int32_t weight = 0;
  float sum = 0;
  if (first && get(*first, car::PLACED) != 0) {
    weight = car_weight(view, *first);
    sum = core::single(weight * car_grade(view, *first));
  }
  const std::int32_t next = first ? get(*first, car::BEHIND) : 0;
  const std::optional<Bytes> second = next > 0 ? view.record_find(PoolKind::Car, next) : std::nullopt;
  if (second && get(*second, car::PLACED) != 0) {
    const std::uint16_t w = car_weight(view, *second);
    sum = core::single(double{sum} + w * car_grade(view, *second));
    weight += w;
  }
  return weight != 0 ? core::single(double{sum} / weight) : 0.0f;
}

}  // namespace

}  // namespace kelvo::sim
