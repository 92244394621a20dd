#include "vesk-sim/anim/anim.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/trains/trains.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <type_traits>

namespace kelvo::sim {

namespace {

namespace anim = formats::anim_record;
namespace car = formats::car_record;
namespace train = formats::train_record;
using formats::get;
using formats::put;

constexpr std::uint8_t STRUCT_KIND_ANIM = 1;
constexpr std::int32_t EMIT_TIMER_START = 6 * 65536;
constexpr std::uint32_t EMIT_BACKLOG = 3000;
constexpr std::int32_t SPECIAL_MIN_INTERVAL = 30;
// The sub kinds of objects of special trains and of objects standing still.
constexpr std::uint8_t SUB_KIND_SPECIAL = 6;
constexpr std::uint8_t SUB_KIND_STILL = 8;

// Data image values.
constexpr std::size_t IMAGE_AGE_THRESHOLD = 12;  // f32
constexpr std::size_t IMAGE_DRIFT_SCALE = 16;
constexpr std::size_t IMAGE_SPREAD_SCALE = 248;
constexpr std::size_t IMAGE_INTERVAL_FACTOR = 424;
constexpr std::size_t IMAGE_INTERVAL_BASE = 440;
constexpr std::size_t IMAGE_STILL_RISE = 456;
constexpr std::size_t IMAGE_SPECIAL_FACTOR = 472;
constexpr std::size_t IMAGE_AGE_SCALE = 760;  // f32
constexpr std::size_t IMAGE_MODELS = 36280;
constexpr std::size_t MODEL_ROW = 57;
constexpr std::size_t MODEL_SPREAD = 6;         // u16
constexpr std::size_t MODEL_DISTANCE_ADD = 38;  // i8
constexpr std::size_t MODEL_EMITS = 43;         // u8
constexpr std::size_t MODEL_DISTANCE = 44;      // i8
constexpr std::size_t MODEL_HEIGHT = 45;        // u8
constexpr std::size_t MODEL_ENGINE = 47;        // i8
constexpr std::size_t IMAGE_ENGINES = 32448;
constexpr std::size_t ENGINE_ROW = 58;
constexpr std::size_t ENGINE_SUB_KIND = 50;  // u8
constexpr std::size_t ENGINE_INTERVAL = 54;  // i32

// A car type's model and engine rows of the data image. Rows known to lie
// inside the image are fixed-size spans, whose reads need no check each;
// otherwise each read is checked against what is left of the image.
template <std::size_t ModelBytes, std::size_t EngineBytes>
struct CarModelRows {
  std::span<const std::uint8_t, ModelBytes> row;
  std::span<const std::uint8_t, EngineBytes> engine;
  template <core::LeValue T>
  T model(std::size_t k) const {
    return core::get_le<T>(row, k);
  }
  template <core::LeValue T>
  T engine_value(std::size_t k) const {
    return core::get_le<T>(engine, k);
  }
};
using CarModel = CarModelRows<std::dynamic_extent, std::dynamic_extent>;
using WholeCarModel = CarModelRows<MODEL_ROW, ENGINE_ROW>;

std::size_t model_row_of(std::uint8_t type) {
  return IMAGE_MODELS + MODEL_ROW * std::size_t{type};
}
// A negative engine index reaches back before the engine table, as the game reads it.
std::size_t engine_row_of(std::int8_t e) {
  return static_cast<std::size_t>(static_cast<std::int64_t>(IMAGE_ENGINES) + ENGINE_ROW * e);
}

CarModel car_model_of_type(const TrainStepView& view, std::uint8_t type) {
  const Bytes image = view.image();
  const std::size_t row = model_row_of(type);
  const std::size_t engine = engine_row_of(core::get_le<std::int8_t>(image, row + MODEL_ENGINE));
  return {image.subspan(std::min(row, image.size())), image.subspan(std::min(engine, image.size()))};
}

// The same when both rows lie wholly inside the image, as they do in every
// data image the game ships; none otherwise.
std::optional<WholeCarModel> whole_car_model(const TrainStepView& view, std::uint8_t type) {
  const Bytes image = view.image();
  const std::size_t row = model_row_of(type);
  if (image.size() < MODEL_ROW || row > image.size() - MODEL_ROW) return std::nullopt;
  const std::span<const std::uint8_t, MODEL_ROW> model = image.subspan(row).first<MODEL_ROW>();
  const std::size_t engine = engine_row_of(core::get_le<std::int8_t>(model, MODEL_ENGINE));
  if (image.size() < ENGINE_ROW || engine > image.size() - ENGINE_ROW) return std::nullopt;
  return WholeCarModel{model, image.subspan(engine).first<ENGINE_ROW>()};
}

// A car record of the stored size: every record a file holds is at least
// that long, and its fields are then read without a check each. A shorter
// record (only made by hand) keeps a checked read per field.
using WholeCar = std::span<std::uint8_t, car::STORED_SIZE>;
std::optional<WholeCar> whole_car(MutBytes rec) {
  if (rec.size() < car::STORED_SIZE) return std::nullopt;
  return rec.first<car::STORED_SIZE>();
}

double image_f64(const TrainStepView& view, std::size_t at) {
  return core::get_f64(view.image(), at);
}

using SmokeConstants = TrainStepView::SmokeConstants;

// Read once a pass, out of line; every object after the first takes the
// kept values inline.
[[gnu::noinline]] void read_smoke_constants(TrainStepView& view) {
  const Bytes image = view.image();
  view.smoke_constants = SmokeConstants{.drift_scale = core::get_f64(image, IMAGE_DRIFT_SCALE),
                                        .spread_scale = core::get_f64(image, IMAGE_SPREAD_SCALE),
                                        .special_factor = core::get_f64(image, IMAGE_SPECIAL_FACTOR),
                                        .still_rise = core::get_f64(image, IMAGE_STILL_RISE),
                                        .age_scale = core::get_f32(image, IMAGE_AGE_SCALE),
                                        .age_threshold = core::get_f32(image, IMAGE_AGE_THRESHOLD)};
}

const SmokeConstants& smoke_constants(TrainStepView& view) {
  if (!view.smoke_constants) read_smoke_constants(view);
  return *view.smoke_constants;
}

// The flags that pick the object rules: both true without a train.
struct TrainFlags {
  bool exists = false;
  bool plain = true;  // the first special flag is 0
  bool special = false;
  bool drift = true;
};

// Inline: each object a car's move makes asks.
inline TrainFlags train_flags(const TrainStepView& view, std::int32_t t) {
  const std::optional<Bytes> rec = view.record_find(PoolKind::Train, t);
  if (!rec) return {};
  const std::uint8_t a = get(*rec, train::BREAKDOWN_HOLD);
  const std::uint8_t b = get(*rec, train::WRECKED);
  return {true, a == 0, a != 0 || b != 0, b == 0};
}

template <typename Model>
std::int32_t special_interval(const TrainStepView& view, const Model& m, bool drift) {
  const double g = image_f64(view, IMAGE_INTERVAL_BASE) / m.template model<std::uint16_t>(MODEL_SPREAD) *
                   image_f64(view, IMAGE_INTERVAL_FACTOR);
  // A model value of 0 gives infinity, whose low bits are below the minimum.
  const std::int32_t big = core::trunc_i32(g);
  std::int32_t t = big >= SPECIAL_MIN_INTERVAL + 1 ? big : SPECIAL_MIN_INTERVAL;
  if (!drift) t = core::trunc_i32(t * image_f64(view, IMAGE_SPREAD_SCALE));
  return t;
}

// The draws of an object's start distance: none when it starts where the
// model says or without a spread, else one or two by the spread.
std::size_t distance_draw_count(const TrainFlags& f, std::uint16_t spread) {
  if ((f.plain && f.drift) || spread == 0) return 0;
  return spread < 32768 ? 1 : 2;
}

// Moves an offset beyond the tile into the neighbouring tile when there is one.
void carry_into_tile(std::int32_t& cell, std::int32_t& offset, std::uint64_t size) {
  if (offset < 0 && cell != 0) {
    cell -= 1;
    offset += 64;
  }
  if (offset >= 64 && cell < static_cast<std::int64_t>(size) - 1) {
    cell += 1;
    offset -= 64;
  }
}

// An object's age at the view's clock: the scaled age that moves it and the
// phase it reaches; `over` once the phase is past its kind's lifetime.
struct AnimAge {
  float g = 0;
  std::int32_t phase = 0;
  bool over = false;
};

// Kinds 1 and 2 are stepped; others stand still.
bool anim_stepped(std::uint8_t kind) {
  return kind == anim::KIND_DRIFTING || kind == anim::KIND_STILL;
}
bool anim_stepped(Bytes rec) {
  return anim_stepped(get(rec, anim::KIND));
}

// The data image's age constants and the lifetimes by kind, read once for
// many objects.
struct AgeRules {
  float scale;
  float threshold;
  const std::vector<std::uint32_t>* lifetimes;

  AgeRules(const TrainStepView& view, const SmokeConstants& c)
      : scale(c.age_scale), threshold(c.age_threshold), lifetimes(&view.state().tables.extra_words) {}

  AnimAge at(GameClock clock, std::int32_t birth, float rate, std::uint8_t sub) const {
    return at_age(age_of(clock, birth), rate, sub);
  }
  static std::uint32_t age_of(GameClock clock, std::int32_t birth) {
    return static_cast<std::uint32_t>(clock) - static_cast<std::uint32_t>(birth);
  }
  AnimAge at_age(std::uint32_t age, float rate, std::uint8_t sub) const {
    const float a = core::single(double{scale} * age);
    const float g = a < threshold ? 0.0f : a;
    const auto phase = core::trunc_i32(double{rate} * g);
    const std::int64_t limit = sub < lifetimes->size() ? (*lifetimes)[sub] : 0;
    return {g, phase, limit <= phase};
  }
  AnimAge at(GameClock clock, Bytes rec) const {
    return at(clock, get(rec, anim::BIRTH), get(rec, anim::RATE), get(rec, anim::SUB_KIND));
  }
};

// What stays the same for every object a car gives off in one go: its
// train's flags, its model, its place on its tile and the image's constants.
// Spawning writes only the car's emit fields, the Anim pool, the Struct pool
// and tile flags, none of which is read into this, so it serves the car's
// whole backlog; the car's record stays where it is, as no car comes or goes.
// It also keeps the last path point and the last mark-chain answer, both pure
// functions of what they are keyed by while no object is stored.
struct Emission {
  std::int32_t car;
  MutBytes car_record;  // its emit fields change with each object
  TrainFlags flags;
  std::int8_t model_distance;  // where an object starts without a spread
  std::uint8_t start_height;
  std::uint8_t sub_kind;
  std::int32_t column;
  std::int32_t row;
  std::uint16_t spread;
  std::int32_t distance_base;
  std::uint8_t entry;
  std::uint8_t exit;
  std::uint8_t track_kind;
  double drift_scale;
  double spread_scale;
  double special_factor;
  double still_rise;
  AgeRules ages;
  // Each object makes the same number of draws: those of its start distance,
  // then those of its motion.
  std::size_t distance_draws;
  GameRngRun draws;
  // Every object up to EMIT_BACKLOG minutes old is over at its first step,
  // whatever its motion draws: then its motion need not be worked out.
  bool over_when_young = false;

  bool have_point = false;
  std::int32_t point_distance = 0;
  std::int32_t point_column = 0;
  std::int32_t point_row = 0;
  std::int32_t point_x = 0;
  std::int32_t point_y = 0;

  bool have_chain = false;
  std::int32_t chain_column = 0;
  std::int32_t chain_row = 0;
  std::optional<bool> chain;
  // The chain's tile has the building-mark flag the chain gives.
  bool chain_flag_set = false;

  // Of the car's record and its model rows, each a fixed-size span or not.
  template <typename Car, typename Model>
  Emission(const TrainStepView& view, const SmokeConstants& c, std::int32_t id, Car rec, const TrainFlags& f,
           const Model& m)
      : car(id),
        car_record(rec),
        flags(f),
        // Read before the engine index past it, so it is there.
        model_distance(m.template model<std::int8_t>(MODEL_DISTANCE)),
        start_height(f.plain ? m.template model<std::uint8_t>(MODEL_HEIGHT) : 0),
        sub_kind(m.template engine_value<std::uint8_t>(ENGINE_SUB_KIND)),
        column(get(rec, car::COLUMN)),
        row(get(rec, car::ROW)),
        spread(m.template model<std::uint16_t>(MODEL_SPREAD)),
        distance_base(std::int32_t{get(rec, car::PIECE_DISTANCE)} +
                      m.template model<std::int8_t>(MODEL_DISTANCE_ADD)),
        entry(get(rec, car::ENTRY_SIDE)),
        exit(get(rec, car::EXIT_SIDE)),
        track_kind(get(rec, car::TRACK_KIND)),
        drift_scale(c.drift_scale),
        spread_scale(c.spread_scale),
        special_factor(c.special_factor),
        still_rise(c.still_rise),
        ages(view, c),
        distance_draws(distance_draw_count(f, spread)),
        draws(distance_draws + (f.drift ? 4 : 6)) {}

  // A stored object may change the chains and the Anim pool's free slots.
  void object_stored() {
    have_chain = false;
    chain_flag_set = false;
  }
};

using AnimBytes = std::array<std::uint8_t, anim::STORED_SIZE>;

// The draws of one object's motion, in the order they are made.
struct MotionDraws {
  std::uint32_t drift_x = 0;
  std::uint32_t drift_y = 0;
  std::uint32_t rise = 0;
  std::uint32_t rate = 0;
  std::uint32_t pick = 0;    // without drift only
  std::uint32_t height = 0;  // without drift only
};

// From the generator's state before the object's draws, which start with
// `first` for its distance.
MotionDraws motion_draws(std::uint32_t state, std::size_t first, const TrainFlags& f) {
  MotionDraws d;
  d.drift_x = GameRngRun::at(state, first);
  d.drift_y = GameRngRun::at(state, first + 1);
  d.rise = GameRngRun::at(state, first + 2);
  d.rate = GameRngRun::at(state, first + 3);
  if (f.drift) return d;
  d.pick = GameRngRun::at(state, first + 4);
  d.height = GameRngRun::at(state, first + 5);
  return d;
}

float drift_of(std::uint32_t r, double scale) {
  return core::single((static_cast<std::int32_t>(r % 4001) - 2000) * scale);
}

// An object's motion as its draws set it. Without `whole` only the kind,
// sub kind and rate are worked out, which are all that tell whether its
// first step removes it; the drift, rise and start height follow only for
// an object that stays.
struct Motion {
  std::uint8_t kind = anim::KIND_DRIFTING;
  std::uint8_t sub_kind = 0;
  float rate = 0;
  float drift_x = 0;
  float drift_y = 0;
  float rise = 0;
  std::optional<std::uint16_t> start_height;  // none keeps the emission's
};

Motion motion_of(const Emission& e, const MotionDraws& d, bool whole) {
  const TrainFlags& f = e.flags;
  Motion m;
  m.sub_kind = e.sub_kind;
  if (whole) {
    m.drift_x = drift_of(d.drift_x, e.drift_scale);
    m.drift_y = drift_of(d.drift_y, e.drift_scale);
    m.rise = static_cast<float>(d.rise % 11 * 2 + 50);
  }
  const double rate = e.drift_scale * (d.rate % 1501 + 3500);
  m.rate = core::single(rate);
  const double special = e.special_factor;
  if (!f.plain) {
    m.sub_kind = SUB_KIND_SPECIAL;
    if (whole) m.rise = core::single(m.rise * special);
    m.rate = core::single(rate * special);
  }
  if (f.drift) return m;
  std::uint16_t base = 0;
  if (d.pick % 101 > 29) {
    m.sub_kind = SUB_KIND_SPECIAL;
    if (whole) m.rise = core::single(m.rise * special);
    m.rate = core::single(m.rate * special);
    base = 16;
  } else {
    m.kind = anim::KIND_STILL;
    m.sub_kind = SUB_KIND_STILL;
    if (whole) {
      m.drift_x = 0.0f;
      m.drift_y = 0.0f;
      m.rise = core::single(m.rise * e.still_rise);
    }
    base = 8;
  }
  if (whole) m.start_height = static_cast<std::uint16_t>(base - 8 + d.height % 9);
  return m;
}

// A rate grows with its draw and a phase with the rate and the age, so the
// slowest rate at age 0 and the fastest at the oldest age bound every
// object's phase, as long as no product reaches the 32-bit wrap. Out of
// line: worked out once per rule set, it would give every emission the
// frame it needs.
[[gnu::noinline]] bool over_whatever_drawn(const Emission& e) {
  const auto bounded = [](double v) { return std::isfinite(v) && v >= 0; };
  const AgeRules& ages = e.ages;
  if (!bounded(e.drift_scale) || !bounded(e.special_factor) || !bounded(ages.scale)) return false;
  const float oldest = ages.at_age(EMIT_BACKLOG, 0.0f, 0).g;
  if (!std::isfinite(oldest)) return false;
  // Without drift the pick draw chooses between the still and the special rules.
  for (const std::uint32_t pick : {0u, 100u}) {
    if (pick != 0 && e.flags.drift) break;
    const Motion slowest = motion_of(e, {.rate = 0, .pick = pick}, false);
    const Motion fastest = motion_of(e, {.rate = 1500, .pick = pick}, false);
    if (!(double{fastest.rate} * oldest < 2147483648.0)) return false;
    if (!ages.at_age(0, slowest.rate, slowest.sub_kind).over) return false;
  }
  return true;
}

// over_whatever_drawn, worked out once per pass for each rule set: the
// rest of what it reads stays the same for the pass.
bool over_whatever_drawn_kept(TrainStepView& view, const Emission& e) {
  std::uint8_t& known =
      view.smoke_constants
          ->over_when_young[(e.flags.plain ? 512u : 0u) + (e.flags.drift ? 256u : 0u) + e.sub_kind];
  if (known == 0) known = over_whatever_drawn(e) ? 2 : 1;
  return known == 2;
}

// From the generator's state before the object's draws.
std::int32_t start_distance(const Emission& e, std::uint32_t state) {
  std::int32_t d = 0;
  if (e.flags.plain && e.flags.drift) {
    d = e.model_distance;
  } else if (const std::uint16_t s = e.spread; s != 0) {
    const std::uint32_t second = e.distance_draws > 1 ? GameRngRun::at(state, 1) : 0;
    const auto drawn = static_cast<std::int32_t>(game_rng_upto_of(GameRngRun::at(state, 0), second, s));
    d = core::trunc_i32((drawn - s / 2) * e.spread_scale);
  }
  return core::wrap_add(d, e.distance_base);
}

// Whether an object on the tile that its first step removes leaves the
// mark chain as it was: then it is never stored, as most objects that a
// step makes for the minutes behind it are. Gives the tile's building-mark
// flag. Inline: every object asks.
inline std::optional<bool> churns_here(TrainStepView& view, Emission& e, std::int32_t column,
                                       std::int32_t row) {
  // The removal finds the tile through the record's 16-bit fields.
  if (column != static_cast<std::int16_t>(column) || row != static_cast<std::int16_t>(row)) return {};
  if (!e.have_chain || e.chain_column != column || e.chain_row != row) {
    const formats::Map& map = view.state().map;
    e.chain = view.mark_churn_check.check(map, column, row, STRUCT_KIND_ANIM, map.pool(PoolKind::Anim));
    e.chain_column = column;
    e.chain_row = row;
    e.have_chain = true;
    e.chain_flag_set = false;
  }
  return e.chain;
}

// The same for an object born at `time` with the motion `m`, when its first
// step removes it.
std::optional<bool> gone_at_once(TrainStepView& view, Emission& e, std::int32_t time, const Motion& m,
                                 std::int32_t column, std::int32_t row) {
  if (!anim_stepped(m.kind) || !e.ages.at(view.clock, time, m.rate, m.sub_kind).over) return {};
  return churns_here(view, e, column, row);
}

// One object born at `time`; the caller sets the car's emit fields.
void spawn(TrainStepView& view, Emission& e, std::int32_t time);

// How many births follow `last` every `interval` (at least 1) minutes, up
// to the first that is not before the clock or is more than EMIT_BACKLOG
// minutes old. Minutes wrap at 32 bits. Below the clock the births rise
// without wrapping, so their ages fall: all are young once the first is,
// and they run up to the clock. One past the last wraps, if at all, to an
// age above 2^31.
std::size_t births_due(GameClock clock, std::int32_t last, std::int32_t interval) {
  const auto now = static_cast<std::uint32_t>(clock);
  const auto step = static_cast<std::uint32_t>(interval);
  const std::uint32_t first = static_cast<std::uint32_t>(last) + step;
  if (first >= now || now - first > EMIT_BACKLOG) return 0;
  // Most often only the first is due: no division for it.
  const std::uint32_t after = now - 1 - first;
  return 1 + (after < step ? 0 : after / step);
}

// The objects due every `interval` minutes after the one born at `last`
// that are sure to go as it went: gone at once from the same tile, whose
// flag it set, without a distance draw. Made together; gives the last one's
// birth (`last` when there are none).
std::int32_t spawn_like_last(TrainStepView& view, Emission& e, std::int32_t last, std::int32_t interval) {
  if (!e.over_when_young || e.distance_draws != 0 || !e.have_point || !e.have_chain || !e.chain ||
      !e.chain_flag_set || e.chain_column != e.point_column || e.chain_row != e.point_row)
    return last;
  const std::size_t n = births_due(view.clock, last, interval);
  last = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(last) +
      static_cast<std::uint32_t>(std::uint64_t{n} * static_cast<std::uint32_t>(interval)));
  view.game_random = game_rng_after(view.game_random, std::uint64_t{n} * e.draws.count());
  // A full Anim pool takes no more objects, and the tile's marks churn only
  // for those it takes.
  for (std::size_t left = n; left > 0;) {
    const std::size_t made = view.anim_churn.run(left);
    tile_mark_churn_slots(view.mark_churn, made);
    left -= made;
    if (left > 0) --left;  // the one the Anim pool refused
  }
  return last;
}

}  // namespace

namespace {

template <typename Car>
void emit_time_floor(Car car_record, GameClock clock) {
  const std::uint32_t floor = static_cast<std::uint32_t>(clock) - EMIT_BACKLOG;
  if (static_cast<std::uint32_t>(get(car_record, car::PUFF_MINUTE)) < floor)
    put(car_record, car::PUFF_MINUTE, static_cast<std::int32_t>(floor));
}

}  // namespace

void car_emit_time_floor(MutBytes car_record, GameClock clock) {
  emit_time_floor(car_record, clock);
}

namespace {

// The flags of the train last asked for. A car's effects write no train, so
// the flags serve a walk over the train's cars.
struct TrainFlagsMemo {
  std::int32_t train = 0;
  TrainFlags flags;  // those of train 0

  const TrainFlags& of(const TrainStepView& view, std::int32_t t) {
    if (t != train) *this = {t, train_flags(view, t)};
    return flags;
  }
};

// The objects due every `t` minutes after the car's last at `w`, the first
// of them due before the clock.
[[gnu::noinline]] void emit_due(TrainStepView& view, Emission& e, std::int32_t t, std::int32_t w) {
  e.over_when_young = over_whatever_drawn_kept(view, e);
  // Every object sets the car's emit distance and minute, which nothing
  // reads meanwhile: they are written once for the run.
  put(e.car_record, car::PUFF_DISTANCE, EMIT_TIMER_START);
  do {
    w = core::wrap_add(t, w);
    spawn(view, e, w);
    w = spawn_like_last(view, e, w, t);
  } while (static_cast<std::uint32_t>(core::wrap_add(t, w)) < static_cast<std::uint32_t>(view.clock));
  put(e.car_record, car::PUFF_MINUTE, w);
}

// The car's record is read and written in place: nothing a car's effects do
// adds or drops a car, and they write only its emit fields.
template <typename Car, typename Model>
void car_effects_of(TrainStepView& view, std::int32_t id, Car rec, std::int32_t t_id, const TrainFlags& f,
                    const Model& m) {
  std::int32_t t = 0;
  if (f.special) {
    if (view.record_get(PoolKind::Train, t_id, train::FIRST_CAR) != id) return;
    emit_time_floor(rec, view.clock);
    t = special_interval(view, m, f.drift);
  } else {
    if (m.template model<std::uint8_t>(MODEL_EMITS) == 0) return;
    emit_time_floor(rec, view.clock);
    t = m.template engine_value<std::int32_t>(ENGINE_INTERVAL);
  }
  // An interval below 1 would never reach the clock: such a car emits nothing.
  if (t < 1) return;
  const std::int32_t w = get(rec, car::PUFF_MINUTE);
  if (static_cast<std::uint32_t>(core::wrap_add(t, w)) >= static_cast<std::uint32_t>(view.clock)) return;
  Emission e(view, smoke_constants(view), id, rec, f, m);
  emit_due(view, e, t, w);
}

template <typename Car>
void car_effects(TrainStepView& view, std::int32_t id, Car rec, TrainFlagsMemo& trains) {
  if (get(rec, car::PLACED) == 0) return;
  const std::int32_t t_id = get(rec, car::TRAIN);
  const TrainFlags f = trains.of(view, t_id);
  const std::uint8_t type = get(rec, car::CAR_TYPE);
  if constexpr (std::is_same_v<Car, WholeCar>) {
    if (const std::optional<WholeCarModel> m = whole_car_model(view, type)) {
      car_effects_of(view, id, rec, t_id, f, *m);
      return;
    }
  }
  car_effects_of(view, id, MutBytes(rec), t_id, f, car_model_of_type(view, type));
}

void car_effects(TrainStepView& view, std::int32_t id, MutBytes rec, TrainFlagsMemo& trains) {
  if (const std::optional<WholeCar> whole = whole_car(rec))
    car_effects(view, id, *whole, trains);
  else
    car_effects<MutBytes>(view, id, rec, trains);
}

}  // namespace

void anim_train_effects(TrainStepView& view, std::int32_t id) {
  TrainFlagsMemo trains;
  if (const std::optional<MutBytes> rec = view.record_find_mut(PoolKind::Car, id))
    car_effects(view, id, *rec, trains);
}

void anim_cars_effects(TrainStepView& view, std::int32_t lead) {
  TrainFlagsMemo trains;
  // walk_cars' walk, finding each car once for its effects and its link to
  // the next car, which the effects leave as it was.
  std::size_t budget = view.state().map.pool(PoolKind::Car).records.size() + 1;
  for (std::int32_t c = lead; budget-- > 0;) {
    const std::optional<MutBytes> rec = view.record_find_mut(PoolKind::Car, c);
    if (!rec) return;
    car_effects(view, c, *rec, trains);
    const std::int32_t next = get(*rec, car::BEHIND);
    if (next == 0) return;
    c = next;
  }
}

namespace {

void spawn(TrainStepView& view, Emission& e, std::int32_t time) {
  // The draws are worked out from the state before them as they are needed.
  const std::uint32_t state = view.game_random;
  e.draws.skip(view.game_random);
  const std::int32_t d = start_distance(e, state);
  if (!e.have_point || e.point_distance != d) {
    const PathPoint p = tile_path_point(view.state().tables.image, e.entry, e.exit, d, e.track_kind);
    e.point_column = e.column;
    e.point_row = e.row;
    e.point_x = p.x;
    e.point_y = p.y;
    carry_into_tile(e.point_column, e.point_x, view.state().map.width);
    carry_into_tile(e.point_row, e.point_y, view.state().map.height);
    e.point_distance = d;
    e.have_point = true;
  }
  const std::int32_t column = e.point_column;
  const std::int32_t row = e.point_row;
  const std::optional<bool> marked =
      e.over_when_young && AgeRules::age_of(view.clock, time) <= EMIT_BACKLOG
          ? churns_here(view, e, column, row)
          : gone_at_once(view, e, time, motion_of(e, motion_draws(state, e.distance_draws, e.flags), false),
                         column, row);
  if (marked) {
    // A full pool takes no more objects; the draws have been made all the same.
    if (!view.anim_churn.next()) return;
    // The objects before it on the tile left the flag as it would set it.
    if (e.chain_flag_set) {
      tile_mark_churn_slots(view.mark_churn, 1);
      return;
    }
    tile_mark_churn(view.state().map, view.mark_churn, column, row, *marked);
    e.chain_flag_set = true;
    return;
  }
  const Motion m = motion_of(e, motion_draws(state, e.distance_draws, e.flags), true);
  formats::RecordPool& anims = view.state().map.pool(PoolKind::Anim);
  AnimBytes rec{};
  put(rec, anim::KIND, m.kind);
  put(rec, anim::PHASE, 255);
  put(rec, anim::SUB_KIND, m.sub_kind);
  put(rec, anim::COLUMN, static_cast<std::int16_t>(column));
  put(rec, anim::ROW, static_cast<std::int16_t>(row));
  put(rec, anim::START_X, static_cast<std::int8_t>(e.point_x));
  put(rec, anim::START_Y, static_cast<std::int8_t>(e.point_y));
  put(rec, anim::START_HEIGHT, m.start_height.value_or(e.start_height));
  put(rec, anim::BIRTH, time);
  put(rec, anim::DRIFT_X, m.drift_x);
  put(rec, anim::DRIFT_Y, m.drift_y);
  put(rec, anim::RISE, m.rise);
  put(rec, anim::RATE, m.rate);
  e.object_stored();
  const auto new_id = formats::pool_alloc_copy(anims, rec);
  if (!new_id) return;
  const auto anim_id = static_cast<std::int32_t>(*new_id);
  view.tile_mark_add(column, row, STRUCT_KIND_ANIM, anim_id);
  anim_object_step(view, anim_id);
}

}  // namespace

namespace {

template <typename Car, typename Model>
void spawn_one(TrainStepView& view, std::int32_t id, Car rec, const TrainFlags& f, const Model& m,
               std::int32_t time) {
  Emission e(view, smoke_constants(view), id, rec, f, m);
  // A young object of a rule set that is always over while young needs no motion.
  e.over_when_young = over_whatever_drawn_kept(view, e);
  put(rec, car::PUFF_DISTANCE, EMIT_TIMER_START);
  put(rec, car::PUFF_MINUTE, time);
  spawn(view, e, time);
}

}  // namespace

void anim_spawn(TrainStepView& view, std::int32_t id, std::int32_t time) {
  const MutBytes rec = view.record_mut(PoolKind::Car, id);
  if (const std::optional<WholeCar> whole = whole_car(rec)) {
    const auto f = train_flags(view, get(*whole, car::TRAIN));
    if (const std::optional<WholeCarModel> m = whole_car_model(view, get(*whole, car::CAR_TYPE))) {
      spawn_one(view, id, *whole, f, *m, time);
      return;
    }
  }
  spawn_one(view, id, rec, train_flags(view, get(rec, car::TRAIN)),
            car_model_of_type(view, get(rec, car::CAR_TYPE)), time);
}

void anim_object_step(TrainStepView& view, std::int32_t id) {
  if (id <= 0 || !view.record_exists(PoolKind::Anim, id)) return;
  // Read in place: the step writes only the phase, offsets and height, none
  // of the fields read here, and reads nothing after removing the object.
  const Bytes rec = view.record_mut(PoolKind::Anim, id);
  if (!anim_stepped(rec)) return;
  const AnimAge age = AgeRules(view, smoke_constants(view)).at(view.clock, rec);
  const float g = age.g;
  if (age.over) {
    anim_remove(view, id);
    return;
  }
  const auto moved = [&](float speed, double start) { return double{speed} * g + start; };
  view.record_put(PoolKind::Anim, id, anim::PHASE, static_cast<std::uint8_t>(age.phase));
  view.record_put(PoolKind::Anim, id, anim::OFFSET_X,
                  core::trunc_low<std::uint8_t>(moved(get(rec, anim::DRIFT_X), get(rec, anim::START_X))));
  view.record_put(PoolKind::Anim, id, anim::OFFSET_Y,
                  core::trunc_low<std::uint8_t>(moved(get(rec, anim::DRIFT_Y), get(rec, anim::START_Y))));
  view.record_put(PoolKind::Anim, id, anim::HEIGHT,
                  core::trunc_low<std::uint16_t>(moved(get(rec, anim::RISE), get(rec, anim::START_HEIGHT))));
}

void anim_remove(TrainStepView& view, std::int32_t id) {
  const std::int16_t column = view.record_get(PoolKind::Anim, id, anim::COLUMN);
  const std::int16_t row = view.record_get(PoolKind::Anim, id, anim::ROW);
  // An object of a damaged save may name a tile off the map: it sits in no
  // tile's chain, so there is nothing to unlink.
  const formats::Map& map = view.state().map;
  if (column >= 0 && row >= 0 && static_cast<std::uint64_t>(column) < map.width &&
      static_cast<std::uint64_t>(row) < map.height)
    view.tile_mark_remove(column, row, STRUCT_KIND_ANIM, id);
  view.state().map.pool(PoolKind::Anim).free(static_cast<std::uint64_t>(std::max(id, 0)));
}

}  // namespace kelvo::sim
