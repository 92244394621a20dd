/*
 * Runs the computer players' month in two passes, one over persons and one over companies. Each
 * pass builds one context, walks its pool's order with it, collects the outcomes and only then
 * drops it. A company's turn is steered by dates in its record: the network step can end the turn
 * early or make the train review due at once, and the finance step comes last. A person's turn may
 * lead to a founding decision, and chairs and investors gather in the context's list, which
 * becomes the month's traders.
 */
#include "vesk-sim/ai/ai.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-sim/ai/engine.hpp"
#include "vesk-sim/ai/finance.hpp"
#include "vesk-sim/ai/network.hpp"
#include "vesk-sim/ai/trains.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <utility>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace per = formats::person_record;
namespace g = formats::global_field;
namespace pr = formats::persona_row;
using formats::get_or_zero;

constexpr std::uint32_t NETWORK_DAYS_MIN = 180;
constexpr std::uint32_t NETWORK_DAYS_SPAN = 181;
constexpr std::uint32_t FAILED_EXTENSION_DELAY = 60 * MINUTES_PER_DAY;
constexpr std::uint32_t TRAIN_REVIEW_EVERY = 84 * MINUTES_PER_DAY;
constexpr std::uint32_t INVESTMENT_EVERY = 168 * MINUTES_PER_DAY;
constexpr std::int32_t INVESTMENT_FROM_MONTH = 8;
constexpr double FOUNDING_CASH = 80000;
constexpr std::uint32_t DECLINED_DELAY = MINUTES_PER_YEAR;
constexpr std::uint32_t FAILED_FOUNDING_DELAY = 5 * MINUTES_PER_YEAR;
constexpr std::int32_t ELAPSED_GRACE = 41760;  // 29 days
constexpr std::int32_t CROWDING_YEARS = 30;

std::uint32_t date_of(const TrainStepView& v) {
  return static_cast<std::uint32_t>(v.clock);
}

// Counted from 1, so the test against INVESTMENT_FROM_MONTH passes from the eighth month on.
std::int32_t month_of(const TrainStepView& v) {
  return static_cast<std::int32_t>(date_of(v) % MINUTES_PER_YEAR / MINUTES_PER_MONTH) + 1;
}

// A computer player's context: the rule view with the computer-company flag.
OpContext turn_context(TrainStepView& view) {
  OpContext ctx = ai_rule_view(view);
  ctx.computer_company = 1;
  return ctx;
}

// Walks the pool's order afresh before each id, as a turn may add or remove records.
template <typename F>
void each_in_order(const TrainStepView& view, PoolKind kind, F turn) {
  // The index is a place in the order, not an id, and the length is read again each time, so a
  // record that a turn adds behind the current place still gets its own turn in this walk.
  for (std::size_t i = 0;; ++i) {
    const std::vector<std::uint64_t> order = view.state().map.pool(kind).order();
    if (i >= order.size()) return;
    turn(static_cast<std::int32_t>(order[i]));
  }
}

// Person 0 and a missing record count as not human, which is why a company without a chairman is
// run by the computer.
bool human(const TrainStepView& v, std::int32_t person) {
  return person > 0 && v.record_exists(PoolKind::Person, person) &&
         v.record_get(PoolKind::Person, person, per::HUMAN) != 0;
}

// The network step's wait: 180 to 360 days, scaled by the chairman's pace,
// twice as long without a chairman.
std::uint32_t network_delay(OpContext& ctx, std::int32_t company) {
  TrainStepView& v = ctx.view;
  // The draw comes before the chairman is looked up, so the random stream moves on by the same
  // call in both cases.
  const auto k =
      static_cast<std::uint32_t>(rng_range(v.random, 0, 0x7FFF)) % NETWORK_DAYS_SPAN + NETWORK_DAYS_MIN;
  const std::int32_t chairman = v.record_get(PoolKind::Company, company, co::CHAIRMAN);
  if (chairman == 0) return k * 2 * MINUTES_PER_DAY;
  const std::int32_t pace = persona_value(v, chairman, pr::PACE);
  // A pace of 100 leaves the wait as drawn and a higher one shortens it: 200 days at pace 150 are
  // 288000 * 150 * 0.005 = 216000 minutes, or 150 days.
  return static_cast<std::uint32_t>(core::trunc_sat(k * 1440.0 * (300.0 - pace) * 0.005));
}

void add_minutes(TrainStepView& v, std::int32_t company, formats::Field<std::int32_t> f,
                 std::uint32_t minutes) {
  // The sum is made unsigned, where running past 32 bits wraps; in signed arithmetic it would be
  // undefined.
  const auto now = static_cast<std::uint32_t>(v.record_get(PoolKind::Company, company, f));
  v.record_put(PoolKind::Company, company, f, static_cast<std::int32_t>(now + minutes));
}

void add_person_minutes(TrainStepView& v, std::int32_t person, std::uint32_t minutes) {
  const auto now = static_cast<std::uint32_t>(v.record_get(PoolKind::Person, person, per::TURN_DELAY));
  v.record_put(PoolKind::Person, person, per::TURN_DELAY, static_cast<std::int32_t>(now + minutes));
}

// The first line or the extension; false when the turn ends here.
bool network_step(OpContext& ctx, std::int32_t company) {
  TrainStepView& v = ctx.view;
  const Bytes global = v.state().map.global;
  // A true result means only that the company's other steps go on. A short global block, a
  // forbidden kind of building and a date not yet passed all skip the network work this way.
  if (global.size() < g::STATIONS_ALLOWED.end()) return true;
  if (get_or_zero(global, g::TRAINS_ALLOWED) == 0 || get_or_zero(global, g::TRACK_ALLOWED) == 0 ||
      get_or_zero(global, g::STATIONS_ALLOWED) == 0)
    return true;
  if (static_cast<std::uint32_t>(v.record_get(PoolKind::Company, company, co::TURN_DATE)) >= date_of(v))
    return true;
  const std::uint32_t delay = network_delay(ctx, company);
  // The next date is set before the attempt, so a failed one waits as well; a failed extension
  // then adds 60 days on top of this date.
  v.record_put(PoolKind::Company, company, co::TURN_DATE, static_cast<std::int32_t>(date_of(v) + delay));
  if (v.record_get(PoolKind::Company, company, co::NETWORK_STATIONS) > 0) {
    // After a successful extension the review date is 0, which due() takes as due, so
    // company_steps manages the trains in this same turn.
    if (ai_extend_network(ctx))
      v.record_put(PoolKind::Company, company, co::TRAIN_REVIEW_DATE, 0);
    else
      add_minutes(v, company, co::TURN_DATE, FAILED_EXTENSION_DELAY);
    return true;
  }
  ai_plan_first_line(ctx, 0);
  // Success is judged by the station count in the record, not by what the planner returns. Without
  // a station the turn ends, and train review, investment and finance are all skipped.
  if (v.record_get(PoolKind::Company, company, co::NETWORK_STATIONS) < 1) return false;
  v.record_put(PoolKind::Company, company, co::TRAIN_REVIEW_DATE, 0);
  return true;
}

// Whether a stamp lies far enough back: `every` minutes after it is before the date.
bool due(const TrainStepView& v, std::int32_t stamp, std::uint32_t every) {
  // A stamp of 0 is due at once. The comparison is strict: a stamp exactly `every` minutes old is
  // not yet due.
  return stamp == 0 || static_cast<std::uint32_t>(stamp) + every < date_of(v);
}

void company_steps(OpContext& ctx, std::int32_t a) {
  TrainStepView& v = ctx.view;
  if (a < 1 || !v.record_exists(PoolKind::Company, a) || v.record_get(PoolKind::Company, a, co::IN_PLAY) == 0)
    return;
  v.record_put(PoolKind::Company, a, co::BUILT_THIS_TURN, 0);
  // The manager comes up for review in odd years only, and only while the recorded review year is
  // not the current one.
  if (v.year % 2 != 0 && v.year != v.record_get(PoolKind::Company, a, co::MANAGER_REVIEW_YEAR))
    ai_review_manager(ctx);
  // The flag must be settled before the network step, because ai_build_line reads it to choose
  // electric track. It is cleared first, so a change back to another kind of engine also takes
  // effect.
  v.record_put(PoolKind::Company, a, co::ELECTRIC_TRACK, 0);
  const std::int32_t engine = ai_pick_engine(ctx);
  if (engine_kind(v.state().tables.image, static_cast<std::uint32_t>(engine)) == ENGINE_KIND_ELECTRIC)
    v.record_put(PoolKind::Company, a, co::ELECTRIC_TRACK, 1);
  if (!network_step(ctx, a)) return;
  if (due(v, v.record_get(PoolKind::Company, a, co::TRAIN_REVIEW_DATE), TRAIN_REVIEW_EVERY)) {
    v.record_put(PoolKind::Company, a, co::TRAIN_REVIEW_DATE, static_cast<std::int32_t>(date_of(v)));
    ai_manage_trains(ctx);
  }
  if (month_of(v) >= INVESTMENT_FROM_MONTH &&
      due(v, v.record_get(PoolKind::Company, a, co::INVESTMENT_DATE), INVESTMENT_EVERY)) {
    ai_industry_investment(ctx);
    v.record_put(PoolKind::Company, a, co::INVESTMENT_DATE, static_cast<std::int32_t>(date_of(v)));
  }
  company_ai_finance(ctx, a);
}

// Minutes since the scenario's start date, plus a grace of 29 days, in
// wrapping 32-bit arithmetic. Missing trailing date bytes count as 0.
std::uint32_t elapsed_since_start(const TrainStepView& v) {
  const Bytes global = v.state().map.global;
  const formats::Field<std::uint16_t> year = g::START_TRIPLE.at(0);
  core::check_invariant(global.size() >= year.end(),
                        "global state block too short for the scenario's start date");
  // Four single bytes follow the 16-bit year: month, day, hour and minute, as the factors below
  // show. The month and day are multiplied as stored, with nothing subtracted.
  const auto byte = [&](std::size_t k) {
    return std::uint32_t{get_or_zero(global, formats::Field<std::uint8_t>{g::START_TRIPLE.at(1).offset + k})};
  };
  const std::uint32_t start = get_or_zero(global, year) * std::uint32_t{MINUTES_PER_YEAR} +
                              byte(0) * MINUTES_PER_MONTH + byte(1) * MINUTES_PER_DAY + byte(2) * 60 +
                              byte(3);
  // On the start date itself the result is 41760, not 0, so a person whose delay is 0 already
  // passes the test in founding_decision.
  return date_of(v) - start + ELAPSED_GRACE;
}

// The crowding test: with many companies for the map's land and few years
// left, a person declines to found one this year.
bool crowded(const TrainStepView& v, std::int32_t person) {
  const Bytes global = v.state().map.global;
  core::check_invariant(global.size() >= g::LAND_TILES.end(),
                        "global state block too short for the land tiles");
  const auto n = static_cast<double>(v.state().map.pool(PoolKind::Company).order().size());
  // The cap at 30 keeps the factor (60 - y) / 60 from falling below one half, so the divisor b
  // cannot reach zero through a long game.
  const std::int32_t y = std::min(v.year - std::int32_t{get_or_zero(global, g::FIRST_YEAR)}, CROWDING_YEARS);
  const std::int32_t land = formats::get(global, g::LAND_TILES);
  const std::int32_t appetite = persona_value(v, person, pr::RATING);
  const auto seed = static_cast<std::uint32_t>(v.record_get(PoolKind::Person, person, per::TEMPER));
  // This spread comes from the person's stored TEMPER and not from the shared random stream, so
  // the test uses up no draw and gives the same r while TEMPER stays the same.
  const std::uint32_t r = ((seed * 1103515245u + 12345u) >> 16) & 0x7FFF;
  const double a = core::single(land * (1 / 30000.0) + 2);
  const double b = a * (60 - y) * (1 / 60.0);
  const double c = core::single((200 - appetite) * (n / b) * 0.01);
  // The last factor runs from 0.80 to 1.20. With 30000 land tiles, y = 30 and a rating of 100, a
  // is 3 and b is 1.5: three companies give c = 2 and d of at least 1.6, which is crowded, while
  // one company gives at most 0.8.
  const double d = c * (r % 41 + 80) * 0.01;
  return d > 1.0 && get_or_zero(global, g::TRADE_ANY_COMPANY) != 0;
}

void founding_decision(OpContext& ctx, std::int32_t person) {
  TrainStepView& v = ctx.view;
  if (v.record_get(PoolKind::Person, person, per::CHAIRS) != 0) return;
  // TURN_DELAY is measured in minutes since the scenario's start, not as a date, so it is held
  // against the elapsed time.
  if (static_cast<std::uint32_t>(v.record_get(PoolKind::Person, person, per::TURN_DELAY)) >=
      elapsed_since_start(v))
    return;
  // Cash of exactly 80000 is not enough.
  if (!(v.record_get(PoolKind::Person, person, per::CASH) > FOUNDING_CASH)) return;
  const Bytes global = v.state().map.global;
  if (global.size() >= g::TRADE_ANY_COMPANY.end() && get_or_zero(global, g::BUYING_ALLOWED) != 0 &&
      crowded(v, person)) {
    // The mark also takes effect this month: ai_person_turn reads INVESTOR after this function and
    // adds the person to the traders.
    v.record_put(PoolKind::Person, person, per::INVESTOR, 1);
    add_person_minutes(v, person, DECLINED_DELAY);
    return;
  }
  // The plan is made for a company that does not exist yet, so no company acts during the search.
  // The old value is put back before the result is looked at, so both outcomes leave the context
  // as it was.
  const std::int32_t acting = std::exchange(ctx.acting_company, 0);
  const bool found = ai_plan_first_line(ctx, 1);
  ctx.acting_company = acting;
  if (found) {
    record_gap(v.counters(), "ai_company_create",
               "not performed: creating and initialising the company with its random draws, the founding "
               "triggers, its first turn and the founder's shares",
               "computer companies: founding");
    return;
  }
  v.record_put(PoolKind::Person, person, per::INVESTOR, 1);
  add_person_minutes(v, person, FAILED_FOUNDING_DELAY);
}

}  // namespace

std::int32_t persona_value(const TrainStepView& view, std::int32_t person,
                           formats::Field<std::int32_t> field) {
  const std::int8_t p = view.record_get(PoolKind::Person, person, per::PERSONA);
  // PERSONA is a signed byte, so the row's address is worked out in 64 bits and cut to 32 for the
  // read. Persona 3 reads at the table's start plus three rows plus the field's offset.
  const std::int64_t va =
      std::int64_t{pr::TABLE_VA} + std::int64_t{pr::SIZE} * p + static_cast<std::int64_t>(field.offset);
  return static_cast<std::int32_t>(view.state().tables.image.read_u32(static_cast<std::uint32_t>(va)));
}

MonthlyTurn ai_monthly_turn(TrainStepView& view) {
  if (view.option_a != 0) return {};
  count_op(view.counters(), "ai_monthly_turn");
  OpContext ctx = turn_context(view);
  each_in_order(view, PoolKind::Person, [&](std::int32_t person) {
    if (!human(view, person)) ai_person_turn(ctx, person);
  });
  MonthlyTurn turn;
  // The list is taken out while the context is still whole; finishing and dropping it come
  // afterwards, in that order.
  turn.traders = std::move(ctx.persons);
  turn.outcomes = ai_context_finish(ctx);
  ctx.drop();
  return turn;
}

std::vector<OutcomeEntry> ai_companies_turn(TrainStepView& view) {
  if (view.option_a != 0) return {};
  OpContext ctx = turn_context(view);
  each_in_order(view, PoolKind::Company, [&](std::int32_t company) {
    const bool listed = company > 0 && view.record_exists(PoolKind::Company, company);
    if (!listed || !human(view, view.record_get(PoolKind::Company, company, co::CHAIRMAN)))
      ai_company_turn(ctx, company);
  });
  std::vector<OutcomeEntry> out = ai_context_finish(ctx);
  ctx.drop();
  return out;
}

OpContext ai_rule_view(TrainStepView& view) {
  OpContext ctx(view);
  ctx.computer_company = 0;
  return ctx;
}

void ai_company_turn(OpContext& ctx, std::int32_t company) {
  ctx.acting_company = company;
  ctx.computer_company = 1;
  count_op(ctx.view.counters(), "ai_company_turn");
  // company_steps returns early in several cases. The tile marks and the reset of the acting
  // company stand out here so that they follow each of those returns too.
  company_steps(ctx, company);
  // Track laid without a station after it leaves its tiles' marks to redo.
  tiles_mark_pending(ctx);
  ctx.acting_company = 0;
}

void ai_person_turn(OpContext& ctx, std::int32_t person) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "ai_person_turn");
  if (person < 1 || !v.record_exists(PoolKind::Person, person) ||
      v.record_get(PoolKind::Person, person, per::PRESENT) == 0)
    return;
  const Bytes global = v.state().map.global;
  // Without this permission a person may found only while FOUNDINGS is 0 or less. A global block
  // too short for the field counts as not permitted.
  const bool second_allowed =
      global.size() >= g::SECOND_FOUNDING.end() && formats::get(global, g::SECOND_FOUNDING) != 0;
  const bool may_found = second_allowed || v.record_get(PoolKind::Person, person, per::FOUNDINGS) <= 0;
  if (global.size() >= g::COMPUTER_FOUNDING.end() && formats::get(global, g::COMPUTER_FOUNDING) != 0 &&
      may_found)
    founding_decision(ctx, person);
  // Both fields are read after the founding decision, so a person who has just turned investor
  // joins the list in this same turn.
  if (v.record_get(PoolKind::Person, person, per::CHAIRS) != 0 ||
      v.record_get(PoolKind::Person, person, per::INVESTOR) != 0)
    ctx.persons.push_back(person);
}

}  // namespace kelvo::sim
