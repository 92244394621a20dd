/*
 * Closes one month by running its steps in a fixed order over the byte records in the state's
 * pools. sim_month_end reads the clock once and hands that moment to the steps that need it, so
 * they all work on the closing date. Steps that edit records directly look them up by id, while
 * operations that need a TrainStepView go through in_view, which writes back before the next step
 * reads the state. The order matters: dividends and chairman payments reach persons before
 * interest is worked out on their cash, and station figures decay before supply and demand are
 * recomputed.
 */
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/event_fields.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/ai/ai.hpp"
#include "vesk-sim/build/cargo.hpp"
#include "vesk-sim/economy/market.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/tick/economy_cycle.hpp"
#include "vesk-sim/tick/share_trading.hpp"
#include "vesk-sim/tick/week_end.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <optional>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;
namespace lot = formats::lot_record;
namespace ind = formats::industry_record;
namespace co = formats::company_record;
namespace per = formats::person_record;

constexpr std::uint8_t TRIGGER_START_OF_MONTH = 2;
constexpr std::uint8_t TRIGGER_END_OF_MONTH = 3;
constexpr std::uint8_t TRIGGER_TRACK_CHANGED = 4;
// Applied once a month and compounding: a figure of 100 becomes 94, then 88.36.
constexpr double STATION_DECAY = 0.94;
constexpr std::uint8_t SUSPENDED_EVENT = 15;
constexpr std::uint8_t REDUCED_EVENT = 16;

// Runs one operation in a view over the state, written back at once.
template <typename F>
void in_view(SimState& state, World& world, F&& op) {
  TrainStepView view(state, world.random, world.game_random, world.clock);
  op(view);
  view.write_back();
}

// Holds what removal needs as plain values, so no pointer into the lot pool is kept while lots are
// being unlinked. The slot stays empty when the industry is gone or its type does not output the
// cargo, and then no pile is reduced.
struct ExpiredLot {
  std::int32_t id = 0;
  std::uint64_t industry = 0;
  std::optional<std::size_t> slot;
};

// Why a lot of at least the expiry age stays: its cargo lasts longer at its industry.
bool outlives(const SimState& state, Bytes industry, std::uint8_t cargo, std::int64_t age) {
  const auto& cargos = state.tables.cargo_rows;
  // A cargo index beyond the table gives a life of 0, so such a lot is never kept by this test.
  const std::uint32_t life = cargo < cargos.size() ? static_cast<std::uint32_t>(cargos[cargo].minutes) : 0;
  // Linked stations double the limit: a life of 1000000 minutes keeps a lot until 250000 without
  // them and until 500000 with them.
  return age < (get(industry, ind::LINKED_STATIONS) == 0 ? life >> 2 : life >> 1);
}

// Gives the first output slot that matches. An unknown industry type or a cargo the type does not
// output gives no slot.
std::optional<std::size_t> cargo_slot(const SimState& state, Bytes industry, std::uint8_t cargo) {
  const std::uint8_t type = get(industry, ind::INDUSTRY_TYPE);
  if (type >= state.industry_types.size()) return std::nullopt;
  for (std::size_t k = 0; k < formats::industry_type_row::SLOT_COUNT; ++k)
    if (industry_type_slot(state.industry_types[type], k).output_cargo == cargo) return k;
  return std::nullopt;
}

std::optional<ExpiredLot> expired(const SimState& state, const formats::PoolRecord& r, GameClock t) {
  const Bytes b = r.bytes;
  // A lot with a loading station stays, whatever its age.
  if (get(b, lot::LOADING_STATION) != 0) return std::nullopt;
  const std::int64_t age = core::wrap_sub(t, static_cast<std::int32_t>(get(b, lot::CREATED)));
  if (age < LOT_EXPIRY_AGE) return std::nullopt;
  ExpiredLot out{static_cast<std::int32_t>(r.id), get(b, lot::INDUSTRY), std::nullopt};
  const formats::PoolRecord* industry = state.map.pool(PoolKind::Industry).get(out.industry);
  // Without its industry there is no cargo life to apply, so the lot expires on age alone and
  // leaves the slot empty.
  if (!industry) return out;
  const std::uint8_t cargo = get(b, lot::CARGO);
  if (outlives(state, industry->bytes, cargo, age)) return std::nullopt;
  out.slot = cargo_slot(state, industry->bytes, cargo);
  return out;
}

// Works in two passes, because unlinking a lot may change the pool that the scan walks. The scan
// runs from the last record to the first, and the removals follow in that same order.
void lot_expiry(SimState& state, World& world, GameClock t) {
  if (get_or_zero(Bytes(state.map.header), h::BUDGET_MODE) != 0) return;
  count_op(state.counters, "lot_expiry_scan");
  std::vector<ExpiredLot> found;
  const auto& lots = state.map.pool(PoolKind::Lot).records;
  for (auto it = lots.rbegin(); it != lots.rend(); ++it)
    if (auto e = expired(state, *it, t)) found.push_back(*e);
  for (const ExpiredLot& e : found) {
    // Looked up afresh for each lot, since the unlink of the previous lot ran in between.
    formats::PoolRecord* industry = record(state, PoolKind::Industry, e.industry);
    if (e.slot && industry) {
      const auto pile = ind::PILES.at(*e.slot);
      // Several expired lots of one industry each take one off the pile, so a pile of 10 with
      // three expired lots ends at 7.
      put(MutBytes(industry->bytes), pile, static_cast<std::uint16_t>(get(Bytes(industry->bytes), pile) - 1));
    }
    in_view(state, world, [&](TrainStepView& v) { station_unlink_lot(v, e.id); });
    count_op(state.counters, "lot_expiry");
  }
}

void computer_players(SimState& state, World& world, GameClock t) {
  MonthlyTurn turn;
  in_view(state, world, [&](TrainStepView& v) { turn = ai_monthly_turn(v); });
  // Runs between the two views, so the trades start from the written-back result of the monthly
  // turn, and the companies' turn starts from the result of the trades.
  for (std::int32_t person : turn.traders) ai_person_trade(state, world, t, person);
  std::vector<std::uint8_t> kinds;
  in_view(state, world, [&](TrainStepView& v) {
    std::vector<OutcomeEntry> more = ai_companies_turn(v);
    turn.outcomes.insert(turn.outcomes.end(), more.begin(), more.end());
    for (const OutcomeEntry& e : turn.outcomes) {
      // The first byte picks the handling: 0 pays an industry with the two little-endian numbers
      // at bytes 4 and 8, an odd value such as 1 or 3 queues the trigger kind in byte 1, and any
      // other even value does neither.
      if (e.bytes[0] == 0)
        v.company_pay_industry(core::get_le<std::int32_t>(e.bytes, 4),
                               core::get_le<std::int32_t>(e.bytes, 8));
      if ((e.bytes[0] & 1) != 0) kinds.push_back(e.bytes[1]);
    }
  });
  // Fired after the view is written back, because the hooks get the state and world themselves and
  // would otherwise miss the view's results.
  for (std::uint8_t kind : kinds) world.hooks.fire_trigger(state, world, kind);
}

void add_cash(SimState& state, std::uint64_t person, double amount) {
  if (formats::PoolRecord* r = record(state, PoolKind::Person, person))
    put(MutBytes(r->bytes), per::CASH, get(Bytes(r->bytes), per::CASH) + amount);
}

bool human(const SimState& state, std::int64_t person) {
  const formats::PoolRecord* r =
      person > 0 ? state.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(person)) : nullptr;
  return r && get(Bytes(r->bytes), per::HUMAN) != 0;
}

std::int32_t holding(const formats::PoolRecord& person, std::size_t k) {
  return get(Bytes(person.bytes), per::HOLDINGS.at(k));
}

void post_dividend_notice(SimState& state, std::int32_t company, const MonthFinance& f) {
  // Other notices post nothing. Just the reduced notice carries the new dividend; the suspended
  // one names the company alone.
  if (f.notice != DIVIDEND_SUSPENDED && f.notice != DIVIDEND_REDUCED) return;
  SimEvent e;
  e.bytes[0] = f.notice == DIVIDEND_REDUCED ? REDUCED_EVENT : SUSPENDED_EVENT;
  put(e, event_field::COMPANY, company);
  if (f.notice == DIVIDEND_REDUCED) put(e, event_field::DIVIDEND, core::single(f.dividend));
  state.events.push_back(std::move(e));
}

void pay_dividend(SimState& state, std::size_t p, double dividend) {
  for (std::uint64_t id : state.map.pool(PoolKind::Person).order()) {
    formats::PoolRecord* r = record(state, PoolKind::Person, id);
    if (!r || holding(*r, p) == 0) continue;
    // Pays a quarter of the dividend per share, cut to whole units for each person: 1001 shares at
    // 1.5 give 375.375, so 375 is paid. A negative holding passes the zero test above and is
    // charged instead.
    add_cash(state, id, static_cast<double>(core::trunc_sat(holding(*r, p) * dividend * 0.25)));
  }
}

// Decodes the record into a copy, lets the finance formulas work on it, and writes it back before
// any money moves to persons. The figures and the price context are read from the state, so until
// the encode they see the month's opening record.
void company_month_step(SimState& state, std::int32_t id, GameClock t) {
  formats::PoolRecord* r = record(state, PoolKind::Company, static_cast<std::uint64_t>(id));
  if (!r || get(Bytes(r->bytes), co::IN_PLAY) == 0) return;
  CompanyRecord company = CompanyRecord::decode(r->bytes);
  const std::int32_t chairman = get(Bytes(r->bytes), co::CHAIRMAN);
  const std::uint32_t manager = get(Bytes(r->bytes), co::MANAGER);
  const Bytes global = state.map.global;
  const auto listed = global_u16_ids(global, 0, company_list_count(global));
  const auto at = std::find(listed.begin(), listed.end(), static_cast<std::uint64_t>(id));
  // The company's slot in the list: its shares' column in every person record.
  const bool is_listed = at != listed.end();
  // For an unlisted company this is the list's length, not a valid column, so each use of it is
  // guarded by is_listed.
  const auto p = static_cast<std::size_t>(at - listed.begin());
  MonthFinanceInputs in{company_figure_f(state, 12, id), company_figure_f(state, 15, id),
                        company_figure_f(state, 16, id), 0,
                        manager_salary(state, manager),  human(state, chairman)};
  // Adds up the shares of the human players; the sum stays 0 for an unlisted company.
  if (is_listed)
    for (std::uint64_t person : state.map.pool(PoolKind::Person).order())
      if (human(state, static_cast<std::int64_t>(person)))
        in.human_shares += holding(*record(state, PoolKind::Person, person), p);
  const PriceContext ctx = price_context(state, id, t);
  const MonthFinance f = company_month_finance(company, ctx, in);
  company.encode(record(state, PoolKind::Company, static_cast<std::uint64_t>(id))->bytes);
  // The notice needs a human chairman and an active economy, but the payment needs neither:
  // shareholders of a computer-run company are paid too.
  if (f.notice != NO_DIVIDEND_NOTICE) {
    if (in.chairman_human && get_or_zero(Bytes(state.map.header), h::NO_ECONOMY) == 0)
      post_dividend_notice(state, id, f);
    if (f.dividend > 0 && is_listed) pay_dividend(state, p, f.dividend);
  }
  // Outside the notice test, so the chairman's payment is made in months without a dividend notice
  // as well.
  if (chairman > 0) add_cash(state, static_cast<std::uint64_t>(chairman), f.chairman_payment);
  count_op(state.counters, "company_month_step");
}

void person_month_step(SimState& state) {
  const Bytes global = state.map.global;
  const double rate = get(global, g::PRIME_RATE);
  // Makes whole percent points. The added 0.001 keeps single-precision rates from falling a point
  // short: 0.08 stored as a float is slightly below 0.08 and would truncate to 7, but with the
  // addition it gives 8.
  const double percent =
      static_cast<double>(core::trunc_sat((rate + get(global, g::INTEREST_ADJUST) * 0.01 + 0.001) * 100));
  for (std::uint64_t id : state.map.pool(PoolKind::Person).order()) {
    if (formats::PoolRecord* r = record(state, PoolKind::Person, id)) {
      const double cash = get(Bytes(r->bytes), per::CASH);
      // One twelfth of the yearly interest at four points below the rate, cut to whole units. At 8
      // percent, cash of 12100 gains 40 and a debt of 12100 grows by 40; below 4 percent, positive
      // cash shrinks.
      put(MutBytes(r->bytes), per::CASH,
          cash + static_cast<double>(core::trunc_sat((percent * 0.01 - 0.04) * cash * 0.08333333333333333)));
    }
    count_op(state.counters, "person_month_step");
  }
}

void station_decay(formats::PoolRecord& station) {
  namespace st = formats::station_record;
  const MutBytes b = station.bytes;
  for (std::size_t i = 0; i < st::DECAYING.count; ++i) {
    const auto f = st::DECAYING.at(i);
    // Records can be shorter than the full field list, so decay stops at the first field that
    // would pass the end.
    if (f.end() > b.size()) break;
    put(b, f, core::single(get(Bytes(b), f) * STATION_DECAY));
  }
}

void stations_month(SimState& state, World& world) {
  for (std::uint64_t id : state.map.pool(PoolKind::Station).order()) {
    formats::PoolRecord* r = record(state, PoolKind::Station, id);
    if (!r) continue;
    station_decay(*r);
    in_view(state, world,
            [&](TrainStepView& v) { station_recompute_supply_demand(v, static_cast<std::int32_t>(id)); });
  }
}

}  // namespace

// Year, month and day are split from the same moment that is passed along whole, so they always
// agree. The company's figures come from its stored record, so a caller with a decoded copy must
// encode it first if its changes are to count.
PriceContext price_context(SimState& state, std::int32_t company, GameClock t) {
  const Bytes global = state.map.global;
  const GameDate d = GameDate::of(t);
  return {&state.tables,
          economy_state_of(global),
          company_figure_f(state, 30, company),
          d.year,
          d.month,
          d.day,
          t,
          get(global, g::PRIME_RATE),
          get(global, g::MARKET_FACTOR),
          static_cast<std::uint16_t>(company_figure_i(state, 32, company)),
          static_cast<std::uint16_t>(company_figure_i(state, 31, company))};
}

void sim_month_end(SimState& state, World& world) {
  count_op(state.counters, "sim_month_end");
  // Kept for the whole month end, even though the clock itself moves below.
  const GameClock t = world.clock;
  const std::uint8_t month = GameDate::of(t).month;
  world.hooks.fire_trigger(state, world, TRIGGER_TRACK_CHANGED);
  world.hooks.fire_trigger(state, world, TRIGGER_END_OF_MONTH);
  // The economy steps twice a year, in February and August, while the town bonus is rolled from
  // January to October.
  if (month == 2 || month == 8) economy_state_step(state, world, t);
  if (month <= 10) town_bonus_roll(state, world, t);
  lot_expiry(state, world, t);
  computer_players(state, world, t);
  for (std::uint64_t id : state.map.pool(PoolKind::Company).order())
    company_month_step(state, static_cast<std::int32_t>(id), t);
  // Must follow the company steps, so that this month's dividends and payments, or charges, count
  // in the cash that bears interest.
  person_month_step(state);
  for (std::uint64_t id : state.map.pool(PoolKind::Train).order()) {
    if (!record(state, PoolKind::Train, id)) continue;
    in_view(state, world, [&](TrainStepView& v) { train_monthly_costs(v, static_cast<std::int32_t>(id)); });
    count_op(state.counters, "train_monthly_costs");
  }
  stations_month(state, world);
  SettleState settle;
  stock_market_settle(state, t, world, settle);
  count_op(state.counters, "margin_check_all");
  // December leaves moving the date to the year-end hook; other months step one minute past the
  // closing moment and store the new date in the map.
  if (month == 12) {
    world.hooks.calendar.year_end(state, world);
  } else {
    world.clock = core::wrap_add(world.clock, 1);
    write_date(state.map, world.clock);
  }
  // Fired last, once the date has moved on, so start-of-month events see the new month.
  world.hooks.fire_trigger(state, world, TRIGGER_START_OF_MONTH);
}

}  // namespace kelvo::sim
