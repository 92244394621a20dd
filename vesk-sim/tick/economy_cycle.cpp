/*
 * Moves the world economy between its states and now and then gives one unserved town a bonus. The
 * economy step feeds the months since its last run into a stored momentum, turns that and a random
 * draw into a stored drift, and lets a second draw decide whether the state moves; a move posts an
 * event, sets the rate and reprices the listed companies. The bonus roll compares a draw with a
 * threshold made from map width and year, then tries random towns until one is open. Both take
 * their draws from the world's generator, so the number and order of draws affect what follows.
 */
#include "vesk-sim/tick/economy_cycle.hpp"
#include "vesk-sim/event_fields.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/economy/market.hpp"
#include "vesk-sim/economy/sim_rng.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tick/week_end.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;
namespace pl = formats::place_record;

constexpr std::int32_t BONUS_TRIES = 500;
constexpr std::int32_t BONUS_ROLL_RANGE = 10000;
constexpr std::uint32_t BONUS_CHANCE = 54300;
constexpr std::int32_t BONUS_YEAR = 1860;
// Measured in tiles from the town's centre; a station exactly 9 tiles away does not count as
// serving it.
constexpr double SERVED_DISTANCE = 9.0;
constexpr std::int32_t MAX_DRIFT = 5;

bool header_set(const SimState& state, formats::Field<std::uint8_t> f) {
  return get_or_zero(Bytes(state.map.header), f) != 0;
}

// The drift moved by the momentum and one draw; the raw value decides the
// direction of a step, the clamped one is kept.
struct Drift {
  std::int64_t raw = 0;
  std::int32_t kept = 0;
};

// Momentum works against the drift: a positive one lowers it. With drift 4, momentum -20 and a
// draw of 8, r1 is 5 and the raw value is 4 + (2 + 5) = 11, of which 5 is kept. The momentum must
// already be stored, since it is read back from the global record.
Drift next_drift(MutBytes global, World& world) {
  const std::int32_t r1 = rng_range(world.random, 0, 10) - 3;
  const double momentum = get(global, g::ECONOMY_MOMENTUM);
  const std::int64_t v = core::trunc_sat(get(global, g::ECONOMY_DRIFT) + (momentum * -0.1 + r1));
  const auto kept = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -MAX_DRIFT, MAX_DRIFT));
  put(global, g::ECONOMY_DRIFT, kept);
  return {v, kept};
}

void post_economy_change(SimState& state, std::int32_t from, std::int32_t to) {
  SimEvent e;
  // The first byte tells the events apart: 2 here, 4 for a bonus.
  e.bytes[0] = 2;
  put(e, event_field::ECONOMY_OLD, static_cast<std::uint8_t>(from));
  put(e, event_field::ECONOMY_NEW, static_cast<std::uint8_t>(to));
  state.events.push_back(std::move(e));
}

void post_bonus(SimState& state, std::int32_t town, std::int32_t amount) {
  SimEvent e;
  e.bytes[0] = 4;
  put(e, event_field::BONUS_PLACE, town);
  put(e, event_field::BONUS_AMOUNT, amount);
  state.events.push_back(std::move(e));
}

void store_cycle_date(MutBytes global, const GameDate& d) {
  put(global, g::CYCLE_YEAR, d.year);
  // The month has to stay first, because economy_state_step reads element 0 back as the month of
  // the last run.
  const std::uint8_t parts[] = {d.month, d.day, d.hour, d.minute};
  for (std::size_t i = 0; i < g::CYCLE_DATE.count; ++i) put(global, g::CYCLE_DATE.at(i), parts[i]);
}

// The chance peaks in 1860 and falls with map width. At width 100 the division gives 543, so 1860
// yields 543 * 50 / 70 = 387 and 1880 yields 543 * 30 / 70 = 232. From 1910 on, and up to 1810,
// the result is 0 or less, which no draw from 0 upwards can undercut. Widths below 2 count as 1 to
// keep the divisor above zero.
std::int32_t bonus_threshold(const SimState& state, GameClock t) {
  const std::uint32_t w =
      state.map.width < 2 ? 1u
                          : static_cast<std::uint32_t>(std::min<std::uint64_t>(state.map.width, UINT32_MAX));
  const std::int32_t nearness = 50 - std::abs(GameDate::of(t).year - BONUS_YEAR);
  return static_cast<std::int32_t>(BONUS_CHANCE / w) * nearness / 70;
}

// A town can take an offer: it allows one, has none, and no station inside
// its rectangle lies within the served distance of its centre.
bool bonus_open(const formats::PoolRecord& town,
                const std::vector<std::pair<std::int32_t, std::int32_t>>& stations) {
  const Bytes r = town.bytes;
  if (get(r, pl::SIZE_CLASS) != 0 || get(r, pl::BONUS) > 0) return false;
  const std::int32_t x0 = get(r, pl::AREA.at(0)), y0 = get(r, pl::AREA.at(1));
  const std::int32_t x1 = get(r, pl::AREA.at(2)), y1 = get(r, pl::AREA.at(3));
  const double cx = get(r, pl::COLUMN), cy = get(r, pl::ROW);
  // A station must meet both tests to block the town. Inside the rectangle, one 8 columns and 4
  // rows off the centre is 8.94 away and blocks it; one 9 columns straight across does not.
  return std::none_of(stations.begin(), stations.end(), [&](const auto& s) {
    const auto [x, y] = s;
    return x0 <= x && x <= x1 && y0 <= y && y <= y1 &&
           std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) < SERVED_DISTANCE;
  });
}

}  // namespace

void economy_state_step(SimState& state, World& world, GameClock t) {
  if (header_set(state, h::NO_ECONOMY)) return;
  count_op(state.counters, "economy_state_step");
  const MutBytes global = state.map.global;
  const GameDate d = GameDate::of(t);
  // Counted in whole months, across year ends: from November 1860 to January 1861 is 2. A second
  // call within the same month gives 0 and changes nothing.
  const std::int32_t elapsed =
      (d.year * 12 + d.month) - (get(global, g::CYCLE_YEAR) * 12 + get(global, g::CYCLE_DATE.at(0)));
  if (elapsed == 0) return;
  store_cycle_date(global, d);
  const std::int32_t from = economy_state_of(global);
  // State 2 is neutral, adding nothing, while four fifths of the old momentum carries over. State
  // 3 after 6 months with momentum 10 gives 6 + 8 = 14, which then takes 1.4 off the drift. The
  // wrapping helpers keep large values from overflowing a signed integer.
  const std::int32_t momentum = core::wrap_add(core::wrap_mul(from - 2, elapsed),
                                               core::trunc_i32(get(global, g::ECONOMY_MOMENTUM) * 0.8));
  put(global, g::ECONOMY_MOMENTUM, momentum);
  const Drift drift = next_drift(global, world);
  const std::int32_t r2 = rng_range(world.random, 0, 10);
  // The larger the drift, the likelier the step: at -3 the draws 0, 1 and 2 move the state down
  // and 3 or more leave it. A drift of 0 cannot move it.
  const std::int32_t step = r2 < std::abs(drift.kept) ? (drift.raw > 0 ? 1 : -1) : 0;
  const std::int32_t to = std::clamp(from + step, 0, ECONOMY_STATES - 1);
  // A step past either end is clamped back and also ends here. The date, momentum and drift stay
  // stored, so the next run builds on them.
  if (to == from) return;
  count_op(state.counters, "economy_headline");
  post_economy_change(state, from, to);
  // Better states lower the rate: state 3 gives 0.09 - 0.03 = 0.06. Rate and state are written
  // before the repricing loop, so the prices are worked out with the new values in place.
  put(global, g::PRIME_RATE, core::single(0.09 - 0.01 * to));
  put(global, g::ECONOMY_STATE, to);
  if (!header_set(state, h::NO_HEADLINE_A) && !header_set(state, h::NO_HEADLINE_B))
    sim_rng_step(global, world);
  for (std::uint64_t id : global_u16_ids(global, 0, company_list_count(global)))
    company_share_price(state, t, static_cast<std::int32_t>(id), true);
}

void town_bonus_roll(SimState& state, World& world, GameClock t) {
  // Drawn before the threshold is known, so the generator advances even in years when no offer can
  // succeed.
  const std::int32_t d = rng_range(world.random, 0, BONUS_ROLL_RANGE);
  const std::int32_t threshold = bonus_threshold(state, t);
  count_op(state.counters, "town_bonus_roll");
  if (d >= threshold) return;
  count_op(state.counters, "town_bonus_offer");
  formats::RecordPool& places = state.map.pool(PoolKind::Place);
  const std::vector<std::uint64_t> towns = places.order();
  if (towns.empty()) return;
  const auto stations = collect_month_records(state, state.map.pool(PoolKind::Station).order());
  const auto n = static_cast<std::int32_t>(std::min<std::size_t>(towns.size(), INT32_MAX));
  // Towns are drawn with repetition, so one may come up more than once and an open one may be
  // missed. After 500 failed tries the roll ends without a bonus.
  for (std::int32_t i = 0; i < BONUS_TRIES; ++i) {
    const std::uint64_t id = towns[static_cast<std::size_t>(rng_range(world.random, 0, n - 1))];
    formats::PoolRecord* town = places.get(id);
    if (!town || !bonus_open(*town, stations)) continue;
    const std::uint8_t k = get(Bytes(town->bytes), pl::ARCHITECTURE);
    const auto& values = state.tables.monthly_values;
    // An index past the end of the table gives an amount of 0.
    const auto amount = static_cast<std::int32_t>(k < values.size() ? values[k] : 0);
    put(MutBytes(town->bytes), pl::BONUS, amount);
    count_op(state.counters, "town_bonus_message");
    post_bonus(state, static_cast<std::int32_t>(id), amount);
    return;
  }
}

std::vector<std::pair<std::int32_t, std::int32_t>> collect_month_records(
    const SimState& state, std::vector<std::uint64_t> stations) {
  namespace st = formats::station_record;
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  const formats::RecordPool& pool = state.map.pool(PoolKind::Station);
  for (std::uint64_t id : stations) {
    const formats::PoolRecord* r = pool.get(id);
    // Missing stations are skipped, so the result can be shorter than the list and its positions
    // need not match.
    if (!r) continue;
    out.emplace_back(static_cast<std::int32_t>(get(Bytes(r->bytes), st::COLUMN)),
                     static_cast<std::int32_t>(get(Bytes(r->bytes), st::ROW)));
  }
  return out;
}

}  // namespace kelvo::sim
