// Incidents of running trains: the breakdown chance, the draw that decides
// between breakdown, crash, robbery and arrest, and the effects, which hold
// the train and cost its owner goodwill.

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-formats/soft_pow.hpp"
#include "vesk-sim/ai/ai.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/economy/sim_rng.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/chain.hpp"
#include "vesk-sim/trains/lots.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/target_speed.hpp"
#include "vesk-sim/trains/train.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace company = formats::company_record;
namespace g = formats::global_field;
namespace place = formats::place_record;
namespace tr = formats::train_record;

constexpr std::string_view TRAINS = "trains";
constexpr std::uint32_t MODIFIER_BREAKDOWN = 39;
constexpr std::uint32_t MODIFIER_THEFT = 33;
constexpr std::uint32_t GOODWILL_EXPONENT_VA = 0x535B70;  // f64
constexpr std::uint32_t GOODWILL_ADDEND_VA = 0x535138;    // f64
constexpr std::uint8_t INCIDENT_PRIORITY = 20;
constexpr std::int32_t PUFF_BACKDATE = 500;
constexpr std::uint8_t VALUABLE_CLASSES = 2;  // cargo classes below this are worth stealing
constexpr std::int32_t MILLION = 1000000;
constexpr std::int32_t LEAST_TERRITORY_GOODWILL = -10000;
constexpr std::size_t DEFAULT_GOODWILL_TERRITORY = 1;  // when the train stands on no tile
// Single-precision constants the game computes with, widened.
constexpr double F32_ONE_85TH = 0.0117647061124444;
constexpr double F32_HUNDREDTH = 0.009999999776482582;
constexpr double F32_TENTH = 0.10000000149011612;
constexpr double ONE_PLUS_F32_HUNDREDTH = 1.0099999997764826;

// Rounds to single precision and widens again. The chance formulas call it at fixed points, so
// dropping or moving a call changes the last digits and with them an occasional draw.
double f32(double v) {
  return double{core::single(v)};
}

double image_f64(const TrainStepView& view, std::uint32_t va) {
  return view.state().tables.image.read_f64(va);
}

// Each effect tests this first, so a train already stopped by one incident can't be charged or
// have its hold extended by another. The draws made in incident_decide are spent by then all the
// same.
bool held(const TrainStepView& view, std::int32_t t) {
  return view.record_get(PoolKind::Train, t, tr::BREAKDOWN_HOLD) != 0 ||
         view.record_get(PoolKind::Train, t, tr::WRECKED) != 0 ||
         view.record_get(PoolKind::Train, t, tr::ROBBERY_HOLD) != 0;
}

// Writes all three fields on each call, so setting one hold also clears the other two.
void set_holds(TrainStepView& view, std::int32_t t, std::uint8_t breakdown, std::uint8_t wrecked,
               std::uint8_t robbery) {
  view.record_put(PoolKind::Train, t, tr::ROBBERY_HOLD, robbery);
  view.record_put(PoolKind::Train, t, tr::WRECKED, wrecked);
  view.record_put(PoolKind::Train, t, tr::BREAKDOWN_HOLD, breakdown);
}

// The end is stored as an absolute minute of the clock, not as a duration.
void hold_for_days(TrainStepView& view, std::int32_t t, std::uint32_t days) {
  view.record_put(PoolKind::Train, t, tr::HOLD_END,
                  static_cast<std::uint32_t>(view.clock) + days * MINUTES_PER_DAY);
}

// First in the conflict test; the lead car puffs at once, as if its last
// puff were long ago.
void mark_incident(TrainStepView& view, std::int32_t t) {
  view.record_put(PoolKind::Train, t, tr::PRIORITY, INCIDENT_PRIORITY);
  view.record_put(PoolKind::Car, view.record_get(PoolKind::Train, t, tr::FIRST_CAR), car::PUFF_MINUTE,
                  core::wrap_sub(view.clock, PUFF_BACKDATE));
}

std::uint8_t cargo_class(const TrainStepView& view, std::int32_t c) {
  const std::uint8_t type = view.record_get(PoolKind::Car, c, car::CAR_TYPE);
  return view.state().tables.image.read_u8(car_type::field_va(type, car_type::CARGO));
}

// An empty car never counts, whatever its type. Both the check before the draw and the robbery
// itself use this test, so they agree on what can be stolen.
bool carries_valuables(const TrainStepView& view, std::int32_t c) {
  return view.record_get(PoolKind::Car, c, car::LOT) != 0 && cargo_class(view, c) < VALUABLE_CLASSES;
}

bool any_valuables(TrainStepView& view, std::int32_t t) {
  bool found = false;
  walk_cars(view, view.record_get(PoolKind::Train, t, tr::FIRST_CAR),
            [&](std::int32_t c) { found = found || carries_valuables(view, c); });
  return found;
}

// The robbery chance per tile before the town and the modifier.
double theft_base(std::int16_t level, float x) {
  // Level 10 over 40 tiles gives 10 * 0.01 * (40 * 0.0005) = 0.002. A level or tile count of 0
  // gives 0, which rules out robbery.
  return f32(level * 0.01 * (double{x} * 0.0005));
}

// Must halve exactly as incident_decide does for computer companies, because train_incident_check
// uses this weight to predict whether the robbery test will need a town.
float tile_weight(std::int32_t tiles, bool human) {
  const auto x = static_cast<float>(tiles);
  return human ? x : core::single(double{x} * 0.5);
}

std::uint32_t gangs_active(const TrainStepView& view) {
  return static_cast<std::uint32_t>(view.thief_gangs_active().size());
}

// Near a town: how far beyond its radius the lead car stands. None when no
// town is found.
std::optional<std::int32_t> town_distance(TrainStepView& view, std::int32_t t) {
  const std::int32_t lead = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  const std::int32_t column = view.record_get(PoolKind::Car, lead, car::COLUMN);
  const std::int32_t row = view.record_get(PoolKind::Car, lead, car::ROW);
  const std::int32_t n = nearest_place(view, column, row);
  if (n <= 0) return std::nullopt;
  const std::int32_t dx =
      core::wrap_sub<std::int32_t>(view.record_get(PoolKind::Place, n, place::COLUMN), column);
  const std::int32_t dy = core::wrap_sub<std::int32_t>(view.record_get(PoolKind::Place, n, place::ROW), row);
  const std::int32_t sum = core::wrap_add(core::wrap_mul(dx, dx), core::wrap_mul(dy, dy));
  const std::int32_t size = view.record_get(PoolKind::Place, n, place::ARCHITECTURE);
  // With dx 6, dy 8 and size 2 the distance is 10 and the result 10 - 4 - 3 = 3. Zero or less
  // means the car is inside the radius, where train_theft_check allows no robbery.
  return core::trunc_i32(std::sqrt(static_cast<double>(sum))) - 2 * size - 3;
}

// The reliability index is the engine row's first value (+8).
BreakdownInputs breakdown_inputs(const TrainStepView& view, std::int32_t t, const EngineRow& engine) {
  const formats::DataImage& image = view.state().tables.image;
  const std::int32_t owner = view.record_get(PoolKind::Train, t, tr::OWNER);
  const std::uint8_t territory = view.record_get(PoolKind::Train, t, tr::TERRITORY);
  const std::uint32_t index = engine.reliability;
  // With needs_age set, breakdown_chance answers 0 until the year after the engine's own; with
  // scaled off, the result is not divided by 10000.
  return {.modifier = view.view_cost_factor(MODIFIER_BREAKDOWN, owner, 0, territory),
          .grade = train_grade(view, t),
          .tiles = view.record_get(PoolKind::Train, t, tr::INCIDENT_TILES),
          .reliability = image.read_f32(
              static_cast<std::uint32_t>(formats::ENGINE_FACTORS_VA + 4 * std::uint64_t{index})),
          .speed_figure = view.record_get(PoolKind::Train, t, tr::SPEED_FIGURE),
          .weight = view.record_get(PoolKind::Train, t, tr::TRAIN_WEIGHT),
          .supply = view.record_get(PoolKind::Train, t, tr::SUPPLY_B),
          .year = static_cast<std::uint16_t>(view.year),
          .engine_year = view.record_get(PoolKind::Train, t, tr::ENGINE_YEAR),
          .needs_age = true,
          .bit1 = (view.record_get(PoolKind::Train, t, tr::FLAGS) & tr::FLAG_SPECIAL_B) != 0,
          .scaled = false};
}

// The outcome holds one alternative at a time, so at most one effect runs; IncidentNone matches
// none of the tests and changes nothing.
void run_outcome(TrainStepView& view, std::int32_t t, const IncidentOutcome& outcome) {
  if (std::holds_alternative<IncidentBreakdown>(outcome)) breakdown_message(view, t);
  if (std::holds_alternative<IncidentCrash>(outcome)) train_crash(view, t);
  if (std::holds_alternative<IncidentTheft>(outcome)) train_theft(view, t);
  if (const auto* a = std::get_if<ThievesArrested>(&outcome))
    thieves_arrested(view, a->new_level, a->found, a->index);
}

}  // namespace

// Gathers every input first, lets incident_decide choose without touching the records, then
// applies the result. The decision and the hold lengths draw from the same view.random, so the
// order of calls is part of the result.
void train_incident_check(TrainStepView& view, std::int32_t t) {
  const std::int32_t owner = view.record_get(PoolKind::Train, t, tr::OWNER);
  const bool human = company_is_human(view, owner);
  const EngineRow engine = view.engine_row(train_engine_type(view, t));
  const BreakdownInputs b = breakdown_inputs(view, t, engine);
  const double chance = breakdown_chance(engine, b);
  // The count restarts here, so each check covers the tiles since the last one. It must come after
  // breakdown_inputs, which has copied the old count into b.tiles.
  view.record_put(PoolKind::Train, t, tr::INCIDENT_TILES, std::int16_t{0});

  IncidentInputs in{.theft_level = get(Bytes(view.state().map.global), g::THEFT_LEVEL),
                    .bit1 = b.bit1,
                    .tiles = b.tiles,
                    .chance = core::single(chance),
                    .year = b.year,
                    .human = human,
                    .option_flag = view.option_a != 0};
  // The town search is needed only when a robbery is possible. The limit is the same one at which
  // train_theft_check gives up before it reads near_town, so the two must change together.
  if (theft_base(in.theft_level, tile_weight(b.tiles, human)) > 0.00001) {
    const std::optional<std::int32_t> d = town_distance(view, t);
    in.near_town = d.has_value();
    in.town_distance = d.value_or(0);
  }
  const std::uint8_t territory = view.record_get(PoolKind::Train, t, tr::TERRITORY);
  in.theft_modifier = view.view_cost_factor(MODIFIER_THEFT, owner, 0, territory);
  in.valuables = any_valuables(view, t);
  in.gangs = static_cast<std::int32_t>(gangs_active(view));
  run_outcome(view, t, incident_decide(view.random, in));
}

// Multiplies wear (tiles times reliability) by factors for speed, modifier, load, age, supply and
// era. The result is compared with a draw between 0 and 1 but is not capped, so 1 or more is close
// to certain.
double breakdown_chance(const EngineRow& e, const BreakdownInputs& in) {
  const std::int32_t d = std::int32_t{in.year} - std::int32_t{in.engine_year};
  if (d <= 0 && in.needs_age) return 0;
  const double x = f32(in.tiles * double{in.reliability});
  const double s = in.speed_figure;
  // The two branches meet at 85, where the factor is about 1. Above it the factor climbs by 0.2
  // per unit: 100 gives 15 * 3 / 15 + 1 = 4.
  double y = s > 85 ? ((s - 85) * 3 * (1.0 / 15) + 1) * x : s * x * F32_ONE_85TH;
  y = f32(y);
  // A larger modifier lowers the chance. The floor of 0.01 prevents a division by zero and limits
  // the increase to a hundredfold.
  y = f32(y / (in.modifier < 0.01 ? F32_HUNDREDTH : in.modifier));
  const double q = grade_factor(in.grade);
  const std::int32_t t = core::trunc_i32(in.weight * q);
  const std::int32_t allowance = core::wrap_add(e.allowance, e.second_allowance);
  // Only weight beyond both allowances counts, after the grade factor. A train within them gets
  // 150 * 0.005 = 0.75, an excess of 50 gives 1 and an excess of 250 gives 2.
  const std::int32_t load = std::max(core::wrap_sub(t, allowance), 0) + 150;
  double v = y * load * 0.005;
  if (in.bit1) v *= 0.75;
  // Age adds a thirtieth per year, so 15 years give 1.5. Year 1 is cut to 31 / 30 * 0.6 = 0.62,
  // and the 0.3 cut applies only to callers that leave needs_age off.
  double z = (d + 30) * v * (1.0 / 30);
  if (d <= 0) z *= 0.3;
  if (d == 1) z *= 0.6;
  const double supply = in.supply;
  // Supply 100 gives 1 and supply 50 gives 1.5; just above 1 it is nearly 2, then it jumps to 3
  // below 1.
  const double u = supply < 1 ? 3 : (100 - supply + 100) * 0.01;
  double o = f32(z * u * 0.7);
  if (in.year > 1969)
    o = f32(o * 0.7);
  else if (in.year > 1919)
    o = f32(o * 0.85);
  if (in.scaled) o *= 0.0001;
  return o;
}

// Draws for a breakdown first and tries a robbery only when that fails, so one check never yields
// both.
IncidentOutcome incident_decide(std::uint32_t& random, const IncidentInputs& in) {
  double a = in.chance;
  auto b = static_cast<float>(in.tiles);
  bool crash_allowed = !in.option_flag;
  // Computer companies run at half the tiles and half the chance. With the option flag set they
  // never break down, yet the draw below still happens and robbery stays possible.
  if (!in.human) {
    b = core::single(double{b} * 0.5);
    a = in.option_flag ? 0.0 : f32(a * 0.5);
  }
  const double u = rng_range(random, 0, MILLION) * 0.000001;
  if (!(a > u)) return train_theft_check(random, b, in);
  const std::int32_t r = rng_range(random, 0, 100);
  // A draw of 18 is a crash in 1910 but a breakdown in 1950. With the option flag set the number
  // is still drawn and the result is a breakdown.
  const std::int32_t limit = in.year < 1920 ? 20 : in.year < 1970 ? 17 : 14;
  if (crash_allowed && r < limit) return IncidentCrash{};
  return IncidentBreakdown{};
}

// Returns before any draw when the base chance is negligible or the train is inside a town's
// radius, so the number of draws depends on the inputs.
IncidentOutcome train_theft_check(std::uint32_t& random, float x, const IncidentInputs& in) {
  double p = theft_base(in.theft_level, x);
  if (p <= 0.00001) return IncidentNone{};
  if (in.near_town) {
    if (in.town_distance <= 0) return IncidentNone{};
    // Ten tiles beyond the radius doubles the chance. When no town was found it stays as it is.
    p = f32((in.town_distance * 0.1 + 1) * p);
  }
  const double m = in.theft_modifier;
  // The modifier works both ways: at 1, d is 2, which leaves p unchanged and gives an arrest share
  // of 0.2; near 0, p almost doubles and the share falls to about 0.1.
  const double d = m < 0.01 ? ONE_PLUS_F32_HUNDREDTH : 1 + m;
  double e0 = f32(p / (0.5 * d));
  double e1 = f32(d * F32_TENTH);
  if (in.bit1) {
    e0 = f32(e0 * 0.4);
    e1 = f32(e1 * 1.3);
  }
  const double u = rng_range(random, 0, MILLION) * 0.000001;
  // The valuables are tested after the draw, so a train without them uses up the same random
  // number. Arrests need valuables too.
  if (u >= e0 || !in.valuables) return IncidentNone{};
  // With e1 at 0.2, a draw of 20 or more is a robbery and a lower one an arrest.
  if (rng_range(random, 0, 100) >= e1 * 100) return IncidentTheft{};
  // Integer division: level 10 falls to 3, and levels 1 and 2 fall to 0.
  ThievesArrested out{.new_level = static_cast<std::int16_t>(in.theft_level / 3)};
  if (in.gangs >= 1) {
    out.found = true;
    out.index = static_cast<std::uint32_t>(rng_range(random, 0, in.gangs - 1));
  }
  return out;
}

void breakdown_message(TrainStepView& view, std::int32_t t) {
  if (held(view, t)) return;
  set_holds(view, t, 1, 0, 0);
  // The remainder of 0 to 60 gives a hold of 60 to 120 days.
  hold_for_days(view, t, 60 + core::range_rng_draw(view.random) % 61);
  mark_incident(view, t);
  incident_goodwill_loss(view, t, INCIDENT_GOODWILL_LOSS_VA);
  if (is_viewed_company(view.state().map, view.record_get(PoolKind::Train, t, tr::OWNER)))
    record_gap(view.counters(), "breakdown_message",
               "not performed: the breakdown message, its sound and follow-up actions for the player",
               TRAINS);
}

void train_crash(TrainStepView& view, std::int32_t t) {
  if (held(view, t)) return;
  count_op(view.counters(), "train_crash");
  set_holds(view, t, 0, 1, 0);
  // Four bits of the generator's step give 0 to 15, so the hold lasts 30 to 45 days.
  hold_for_days(view, t, 30 + ((core::range_rng_step(view.random) >> 16) & 15));
  mark_incident(view, t);
  incident_goodwill_loss(view, t, CRASH_GOODWILL_LOSS_VA);
  // Everything above applies to every company's train; clearing the upgrade below is for the
  // viewed company only.
  if (!is_viewed_company(view.state().map, view.record_get(PoolKind::Train, t, tr::OWNER))) return;
  train_upgrade_clear(view, t);
  record_gap(view.counters(), "crash_message",
             "not performed: the crash message, its sound, the view change and the speed cap for the player",
             TRAINS);
}

void train_theft(TrainStepView& view, std::int32_t t) {
  if (held(view, t)) return;
  set_holds(view, t, 0, 0, 0);
  bool taken = false;
  walk_cars(view, view.record_get(PoolKind::Train, t, tr::FIRST_CAR), [&](std::int32_t c) {
    if (!carries_valuables(view, c)) return;
    // The lot is unlinked while the car still names it, since its id is read from the car's field
    // that the next line clears.
    station_unlink_lot(view, view.record_get(PoolKind::Car, c, car::LOT));
    view.record_put(PoolKind::Car, c, car::LOT, 0);
    taken = true;
  });
  // Without a stolen lot there is no hold, no goodwill loss and no further draw.
  if (!taken) return;
  count_op(view.counters(), "train_theft");
  view.record_put(PoolKind::Train, t, tr::SPEED, 0);
  view.record_put(PoolKind::Train, t, tr::ROBBERY_HOLD, std::uint8_t{1});
  hold_for_days(view, t, 30 + core::range_rng_draw(view.random) % 31);
  // Set directly instead of through mark_incident, so the lead car's puff minute stays as it was.
  view.record_put(PoolKind::Train, t, tr::PRIORITY, INCIDENT_PRIORITY);
  incident_goodwill_loss(view, t, INCIDENT_GOODWILL_LOSS_VA);
  // The game picks a gang to name here and never uses it; the draw stays.
  // With no active gang there is nothing to pick from, so nothing is drawn.
  const std::uint32_t gangs = gangs_active(view);
  if (gangs > 1) (void)rng_range(view.random, 0, static_cast<std::int32_t>(gangs - 1));
  if (is_viewed_company(view.state().map, view.record_get(PoolKind::Train, t, tr::OWNER)))
    record_gap(view.counters(), "theft_message",
               "not performed: the robbery message and its sound for the player", TRAINS);
}

void thieves_arrested(TrainStepView& view, std::int16_t new_level, bool found, std::uint32_t index) {
  count_op(view.counters(), "thieves_arrested");
  MutBytes global(view.state().map.global);
  core::check_invariant(global.size() >= g::THEFT_LEVEL.end(), "global state block holds the theft level");
  const std::vector<std::uint64_t> gangs = view.thief_gangs_active();
  // The index is a position in the list of active gangs, not a gang's number; gangs[index]
  // translates it. The list is built anew here, hence the bounds test.
  if (found && index < gangs.size()) {
    const auto flags = g::THIEF_GANG_FLAGS.at(gangs[index]);
    put(global, flags, static_cast<std::uint8_t>(get(Bytes(global), flags) | 1));
  }
  // Advances the game's own generator, separate from view.random, whether or not a gang was found.
  // The new level is stored in both cases too.
  sim_rng_step(global, view.game_random);
  put(global, g::THEFT_LEVEL, new_level);
}

// Takes the same loss from the company's overall goodwill and from its rating in one territory.
// Returns the new rating, or 0 when there is no owner or no such territory.
std::int32_t incident_goodwill_loss(TrainStepView& view, std::int32_t t, std::uint32_t amount_va) {
  const std::int32_t owner = view.record_get(PoolKind::Train, t, tr::OWNER);
  const std::int32_t lead = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  std::size_t territory = DEFAULT_GOODWILL_TERRITORY;
  // The lead id is tested before its record is read, so a train without cars keeps the default
  // territory.
  if (view.record_get(PoolKind::Train, t, tr::PLACED) != 0 && lead > 0 &&
      view.record_get(PoolKind::Car, lead, car::PLACED) != 0)
    territory =
        view.tile_byte(view.record_get(PoolKind::Car, lead, car::COLUMN),
                       view.record_get(PoolKind::Car, lead, car::ROW), formats::tile_field::TERRITORY.offset);
  const std::int32_t trains = view.record_get(PoolKind::Company, owner, company::TRAIN_COUNT);
  // No trains: the power of 0 is 0 (the software power answers NaN there).
  const double scale = trains > 0 ? formats::soft_pow(trains, image_f64(view, GOODWILL_EXPONENT_VA)) : 0.0;
  const double loss = image_f64(view, amount_va) / (scale + image_f64(view, GOODWILL_ADDEND_VA));
  // Trains of no company (0) cost nobody goodwill.
  if (owner == 0) return 0;
  const std::int32_t goodwill = view.record_get(PoolKind::Company, owner, company::GOODWILL);
  // The fraction is dropped after the subtraction: goodwill 100 less 2.5 is stored as 97. The
  // total stops at 0, while a territory rating may go negative.
  view.record_put(PoolKind::Company, owner, company::GOODWILL,
                  static_cast<std::int32_t>(std::max<std::int64_t>(0, core::trunc_sat(goodwill - loss))));
  // A territory id from the tile beyond the company's 32 blocks has no goodwill to lose.
  if (territory >= company::SERVICE_RATINGS.count) return 0;
  const auto field = company::SERVICE_RATINGS.at(territory);
  const std::int16_t before = view.record_get(PoolKind::Company, owner, field);
  // The floor of -10000 is applied before narrowing to 16 bits, so a huge loss can't wrap round to
  // a positive rating.
  const auto after = static_cast<std::int16_t>(
      std::max<std::int64_t>(LEAST_TERRITORY_GOODWILL, core::trunc_sat(before - loss)));
  view.record_put(PoolKind::Company, owner, field, after);
  return after;
}

}  // namespace kelvo::sim
