/*
 * Closes the books of each company at the year end. The year's figures and income go into the
 * histories first, then the yearly sums are cleared, and only then follow the pay base, the bond
 * repayment and the share split. A record is worked on in two forms, a typed CompanyRecord and a
 * raw copy of its bytes, and encoding the first into the second brings them together. The pool
 * keeps the old bytes until both are finished.
 */
#include "vesk-sim/tick/company_year.hpp"
#include "vesk-sim/event_fields.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/market.hpp"
#include "vesk-sim/economy/sim_rng.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;
namespace co = formats::company_record;
namespace per = formats::person_record;
using formats::get;
using formats::put;

constexpr std::uint8_t SPLIT_EVENT = 8;
constexpr std::size_t PRICE = 0, DIVIDEND = 7;
constexpr std::size_t WEIGHTED_RETURN = 5, RATING = 6;
constexpr std::int32_t LEAST_PAY_BASE = 1000;
constexpr std::size_t FIRST_CLEARED_COUNTER = 3;  // the counters from 402 on

// Row 1 is this year's figure row, rows 2 to 10 the past years, newest first.
void roll_figures(CompanyRecord& rec) {
  // Copies from the oldest row down, so that no row is overwritten before it has moved. Row 1
  // keeps its old values until year_figures fills it.
  for (std::size_t r = FIGURE_ROWS - 1; r > 1; --r) rec.figure_rows[r] = rec.figure_rows[r - 1];
}

// Must run before year_pay_base, which reads the year just closed from past_income[0].
void roll_income(CompanyRecord& rec) {
  for (std::size_t y = PAST_INCOME_YEARS - 1; y > 0; --y) rec.past_income[y] = rec.past_income[y - 1];
  rec.past_income[0] = rec.income_of_year;
  rec.income_of_year = {};
}

void year_figures(CompanyRecord& rec, Bytes raw, const PriceContext& ctx, std::int32_t year,
                  std::int32_t month) {
  const auto price = company_stock_price(rec, ctx, 0, false);
  roll_figures(rec);
  FigureRow& row = rec.figure_rows[1];
  row[PRICE] = static_cast<double>(price);
  for (std::int32_t kind = 1; kind <= 4; ++kind)
    row[static_cast<std::size_t>(kind)] = company_fin_value(rec, ctx, kind);
  row[WEIGHTED_RETURN] = year_helper(rec, year, month, static_cast<double>(price));
  row[RATING] = company_rating(rec, ctx, 0);
  const std::int32_t deliveries = get(raw, co::YEAR_COUNTERS.at(co::DELIVERIES));
  row[DIVIDEND] = rec.dividends_paid;
  row[8] = get(raw, co::YEAR_COUNTERS.at(3));
  row[9] = deliveries;
  row[10] = 20.0 * get(raw, co::YEAR_COUNTERS.at(1)) + 10.0 * get(raw, co::YEAR_COUNTERS.at(0));
  // A year without deliveries divides by 1 instead of 0.
  row[11] = get(raw, co::YEAR_COUNTERS.at(co::DELIVERY_TIME)) / std::max(deliveries, 1);
  row[12] = get(raw, co::SCORE);
  row[13] = get(raw, co::SALARY);
}

// Raw parts the typed view does not hold: the balance history, the yearly
// counters and the territories' yearly sums.
void close_raw(MutBytes b) {
  // The blocks move from the oldest end and the tenth drops out; block 0 then takes the current
  // accounts. These come from the raw bytes, so the typed record must be encoded first.
  for (std::size_t block = 9; block > 0; --block)
    for (std::size_t k = 0; k < ACCOUNT_COUNT; ++k)
      put(b, co::BALANCE_HISTORY.at(block * ACCOUNT_COUNT + k),
          get(Bytes(b), co::BALANCE_HISTORY.at((block - 1) * ACCOUNT_COUNT + k)));
  for (std::size_t k = 0; k < ACCOUNT_COUNT; ++k)
    put(b, co::BALANCE_HISTORY.at(k), get(Bytes(b), co::ACCOUNTS.at(k)));
  put(b, co::DIVIDENDS_PAID, 0.0f);
  for (std::size_t k = FIRST_CLEARED_COUNTER; k < co::YEAR_COUNTERS.count; ++k)
    put(b, co::YEAR_COUNTERS.at(k), 0);
  for (std::size_t t = 0; t < co::TERRITORY_COUNT_A.count; ++t) {
    put(b, co::TERRITORY_COUNT_A.at(t), 0);
    put(b, co::TERRITORY_COUNT_B.at(t), 0);
    for (auto sums : {co::TERRITORY_SUMS_A, co::TERRITORY_SUMS_B}) {
      const MutBytes s = core::sub(b, sums.at(t).offset, co::TERRITORY_SUMS_SIZE);
      std::fill(s.begin(), s.end(), 0);
    }
  }
}

// Settles the bonds due in the year about to begin: closing 1900 repays those due in 1901. An
// amount of 500000 raises account 6 and lowers account 0 by the same sum, so the accounts' total
// is unchanged.
void repay_bonds(CompanyRecord& rec, std::int32_t year) {
  constexpr std::size_t DEBT = 6;
  for (auto it = rec.bonds.begin(); it != rec.bonds.end();) {
    if (it->year_due != year + 1) {
      ++it;
      continue;
    }
    rec.accounts[DEBT] += it->amount;
    rec.accounts[0] -= it->amount;
    rec.cache_stamp = 0;
    it = rec.bonds.erase(it);
  }
}

// The slot is the company's place in the company list, not its id. Each person's holding there is
// multiplied, so 300 shares at a factor of 2 become 600.
void announce_split(SimState& state, World& world, std::uint64_t id, std::size_t slot, std::int32_t factor) {
  for (std::uint64_t pid : state.map.pool(PoolKind::Person).order()) {
    formats::PoolRecord* p = pid == 0 ? nullptr : state.map.pool(PoolKind::Person).get(pid);
    if (!p) continue;
    const auto at = per::HOLDINGS.at(slot);
    put(MutBytes(p->bytes), at, static_cast<std::int32_t>(core::wrap_mul(get(Bytes(p->bytes), at), factor)));
  }
  count_op(state.counters, "company_split_message");
  // Nothing is taken from this step, but it moves the random state, so leaving it out would change
  // later draws. The event below goes out whether or not the step is made.
  if (get_or_zero(Bytes(state.map.header), h::NO_HEADLINE_A) == 0 &&
      get(Bytes(state.map.global), g::SPLIT_HEADLINE) != 0 && first_human_person(state).company == id)
    sim_rng_step(state.map.global, world);
  SimEvent e;
  e.bytes[0] = SPLIT_EVENT;
  put(e, event_field::COMPANY, static_cast<std::int32_t>(id));
  put(e, event_field::SPLIT_RATIO, factor);
  state.events.push_back(std::move(e));
}

void close_company(SimState& state, World& world, std::uint64_t id) {
  formats::PoolRecord* raw = id == 0 ? nullptr : state.map.pool(PoolKind::Company).get(id);
  if (!raw) return;
  const auto cid = static_cast<std::int32_t>(id);
  const GameClock t = world.clock;
  const std::int32_t year = t / MINUTES_PER_YEAR;
  const std::int32_t month = GameDate::of(t).month;
  CompanyRecord rec = CompanyRecord::decode(raw->bytes);
  const PriceContext ctx = price_context(state, cid, t);
  year_figures(rec, raw->bytes, ctx, year, month);
  roll_income(rec);
  ByteVec copy = raw->bytes.vec();
  // Brings the accounts into the raw copy for close_raw. Bonds are repaid only later, so the
  // balance history shows the accounts before repayment.
  rec.encode(copy);
  close_raw(copy);
  // close_raw clears this in the raw copy alone; the typed record needs it too, because the second
  // encode writes from it.
  rec.dividends_paid = 0;
  rec.overhead = year_pay_base(rec, year);
  repay_bonds(rec, year);
  const auto price = static_cast<std::int32_t>(company_stock_price(rec, ctx, 0, true));
  const ShareSplit split = company_split_shares(rec, price);
  if (split.split) {
    rec.cache_stamp = 0;
    // Called again for its effect on rec after the split; the returned price is not used.
    company_stock_price(rec, ctx, 0, true);
  }
  rec.encode(copy);
  state.map.pool(PoolKind::Company).get(id)->bytes = std::move(copy);
  const std::optional<std::uint32_t> slot = company_slot(state, cid);
  if (split.split && slot) announce_split(state, world, id, *slot, split.factor);
  count_op(state.counters, "company_year_end");
}

}  // namespace

double year_helper(const CompanyRecord& rec, std::int32_t year, std::int32_t month, double price) {
  const std::int32_t founded = rec.founding_year;
  const double dividend = rec.dividends_paid;
  const double reference = rec.founding_price;
  // A year whose predecessor lies before the founding has no earlier year-end price, so the
  // founding price serves instead.
  const auto base = [&](std::int32_t r) {
    return year - r - 1 < founded ? reference : rec.figure_rows[static_cast<std::size_t>(r) + 1][PRICE];
  };
  const double part = month / 12.0;
  double m = base(0);
  double w = m > 0 ? (dividend + price - m) / m : 1;
  double sum = 5 * (w / part), weight = 5 * part;
  // Further years weigh 4, 3, 2 and 1; the loop ends early for a company founded less than four
  // years ago.
  for (std::int32_t r = 1; r <= 4 && year - r >= founded; ++r) {
    const FigureRow& row = rec.figure_rows[static_cast<std::size_t>(r)];
    m = base(r);
    w = m > 0 ? (row[PRICE] + row[DIVIDEND] - m) / m : 1;
    sum += (5 - r) * w;
    weight += 5 - r;
  }
  return weight == 0 ? 0 : sum / weight;
}

std::int32_t year_pay_base(const CompanyRecord& rec, std::int32_t year) {
  const std::int32_t founded = rec.founding_year;
  std::int64_t s = 0;
  if (year > founded) s = core::trunc_sat(income_revenue(rec.past_income[0]));
  if (year - 2 >= founded) s = core::trunc_sat(static_cast<double>(s) + income_revenue(rec.past_income[1]));
  const std::int64_t years = std::clamp<std::int64_t>(std::int64_t{year} - founded + 1, 1, 3);
  const std::int64_t avg = s / years;
  // The rate follows the root of the average and is damped above 10, 15 and 20: an average of
  // 40000000 gives 20, which the first step cuts to 15, and so a pay base of 6000000.
  double q = std::sqrt(static_cast<double>(std::max<std::int64_t>(avg / 100000, 1)));
  for (double step : {10.0, 15.0, 20.0})
    if (q > step) q = (q - step) * 0.5 + step;
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(core::trunc_sat(static_cast<double>(avg) * q * 0.01), LEAST_PAY_BASE));
}

void company_year_end(SimState& state, World& world) {
  for (std::uint64_t id : state.map.pool(PoolKind::Company).order()) close_company(state, world, id);
}

}  // namespace kelvo::sim
