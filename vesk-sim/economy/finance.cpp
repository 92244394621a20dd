/*
 * Works out a company's finances on a decoded CompanyRecord: income, bonds, rating, valuation,
 * share price, dividends, splits and bankruptcy. Date, rates and scenario figures come in through
 * a PriceContext, so the formulas look nothing up in the game state. Debt and equity are kept as
 * negative balances, so income lowers the equity entry while it raises cash. The share price
 * builds on company_value, which caches its result in the record; the functions that move accounts
 * zero cache_stamp to force a new valuation. company_month_finance joins these pieces in an order
 * that matters, since each booking changes the cash later steps read.
 */
#include "vesk-sim/economy/finance.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/soft_pow.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace kelvo::sim {

// Tests the human flag but not the active flag, which finance_ids_fold also requires.
HumanPerson first_human_person(const SimState& state) {
  const formats::RecordPool& persons = state.map.pool(PoolKind::Person);
  for (std::uint64_t id : persons.order()) {
    const formats::PoolRecord* r = persons.get(id);
    if (!r || formats::get(Bytes(r->bytes), formats::person_record::HUMAN) == 0) continue;
    const std::int32_t chairs = formats::get(Bytes(r->bytes), formats::person_record::CHAIRS);
    // A negative chair entry would turn into a huge id in the unsigned cast, so anything not
    // positive becomes 0.
    return {id, chairs > 0 ? static_cast<std::uint64_t>(chairs) : 0};
  }
  return {};
}
// ---------------------------------------------------------------------------
// Finance formulas on a company record.

namespace {

constexpr std::int32_t REVENUE_LAST = 4;    // categories 0..4 are revenue
constexpr std::int32_t EARNINGS_LAST = 12;  // all 13 are the year's earnings
constexpr std::size_t UPKEEP = 5;
constexpr std::size_t INTEREST = 9;
constexpr std::size_t OVERHEAD_CATEGORY = 10;
constexpr std::size_t SALARIES = 11;
constexpr std::size_t FEES = FEES_CATEGORY;
// Indices into accounts. Entries 0 to 5 are summed as assets; issuing a bond makes DEBT more
// negative.
constexpr std::size_t CASH = 0;
constexpr std::size_t TRACK = 3;
constexpr std::size_t DEBT = 6;
constexpr std::size_t EQUITY = 7;
constexpr double ONE_TWELFTH = 0.08333333333333333;
// The calendar has 12 months of 28 days.
constexpr double DAY_OF_YEAR = 0.0029761904761904765;  // 1/336

// Years between two years of a record, which a damaged file may hold anywhere.
std::int32_t years_since(std::int32_t year, std::int32_t then) {
  // Wrapping keeps the subtraction defined for such years, but the result can be negative, so
  // callers must cope with that.
  return core::wrap_sub(year, then);
}
std::int32_t shares_of(const CompanyRecord& r) {
  return static_cast<std::int32_t>(r.shares);
}
std::int16_t rate_adjustment(const PriceContext& c) {
  // The cast brings back negative percentages: a stored 65535 reads as -1.
  return static_cast<std::int16_t>(c.figure_32);
}
std::int16_t rating_adjustment(const PriceContext& c) {
  return static_cast<std::int16_t>(c.figure_31);
}

double economy_factor(const PriceContext& c) {
  if (c.tables == nullptr) return 0;
  // The clamp keeps the table index in range for an odd economy state. The table holds the factors
  // as raw float bits, hence the bit_cast.
  const auto state = static_cast<std::size_t>(std::clamp<std::int64_t>(c.difficulty, 0, 4));
  return std::bit_cast<float>(c.tables->matrix_tables.five[state]);
}

// The base interest in whole percent.
std::int32_t base_interest(const PriceContext& c) {
  // The 0.001 keeps a rate stored just under a whole percent from truncating to the one below:
  // 0.07 with an adjustment of 1 gives 8.1, so 8.
  return core::trunc_i32((double{c.rate} + rate_adjustment(c) * 0.01 + 0.001) * 100);
}

// The bonds' average rate. A sum of amounts of 0 or less, or one beyond 32
// bits, gives 0: a NaN rate would be booked into cash every month.
double average_bond_rate(const CompanyRecord& r) {
  // Weighted by amount: 100000 at 0.05 and 300000 at 0.07 give 26000 / 400000 = 0.065.
  double weighted = 0;
  std::int64_t amounts = 0;
  for (const Bond& b : r.bonds) {
    weighted += double{b.rate} * b.amount;
    amounts += b.amount;
  }
  if (amounts <= 0 || amounts > std::numeric_limits<std::int32_t>::max()) return 0;
  return weighted / static_cast<double>(amounts);
}

// Categories 0..last of a row, added in order.
double row_sum(const IncomeRow& row, std::int32_t last) {
  double sum = 0;
  for (std::int32_t c = 0; c <= last; ++c) sum += row[static_cast<std::size_t>(c)];
  return sum;
}

void book(CompanyRecord& r, std::size_t category, double amount) {
  record_book_income(r, category, amount);
}

// Scores 0 to 10 for how well earnings cover the yearly interest. The burden is negative when
// interest is owed, and the division by 10 undoes the weights 4 + 3 + 2 + 1 of weighted_earnings.
// Earnings of 300000 against -20000 give m = 1.5 and a score of 10 - (0.5 * 2 + 3) = 6.
double coverage_score(double earnings, double burden) {
  if (burden == 0) return 10;
  const double m = earnings / 10 / -burden;
  if (m >= 5) return 10;
  if (m > 2) return m - 5 + 10;
  if (m > 1) return 10 - ((2 - m) * 2 + 3);
  if (m > 0) return 10 - ((1 - m) * 4 + 5);
  return 0;
}

// Scores 0 to 10 for debt against assets. DEBT is negative, so subtracting it adds the debt to the
// extra bond: -500000 with 100000 extra on assets of 1000000 gives q = 0.6 and 10 - (0.1 * 12 + 3)
// = 5.8. Without positive assets the score is 0.
double leverage_score(const CompanyRecord& r, std::int32_t extra_debt) {
  const std::int32_t assets = core::trunc_i32(company_assets_sum(r));
  if (assets <= 0) return 0;
  const double q = (extra_debt - r.accounts[DEBT]) / assets;
  if (q <= 0.1) return 10;
  if (q < 0.25) return q * -4 + 10;
  if (q < 0.5) return 10 - ((q - 0.25) * 8 + 1);
  if (q < 0.75) return 10 - ((q - 0.5) * 12 + 3);
  if (q < 1) return 10 - ((q - 0.75) * 16 + 6);
  return 0;
}

// The last four years' earnings without interest, weighted 4, 3, 2, 1.
double weighted_earnings(const CompanyRecord& r, const PriceContext& c) {
  double e = 0;
  for (std::int32_t k = 0; k < 4; ++k) {
    // past_income[0] is last year, so entry k lies k + 1 years back; years before the founding are
    // left out.
    if (c.year - (k + 1) < r.founding_year) continue;
    const IncomeRow& past = r.past_income[static_cast<std::size_t>(k)];
    // Paid interest is a negative entry, so subtracting it adds it back; coverage_score compares
    // the result with the interest itself.
    e += (4 - k) * (row_sum(past, EARNINGS_LAST) - past[INTEREST]);
  }
  return e;
}

// The four per-share figures a valuation weighs, in the order u, t, v, A.
enum Figure : std::size_t { EARN, REV, DIV, BOOK };
using Figures = std::array<double, 4>;

// Averages revenue and earnings over this year and the four before, and dividends over nine past
// years, skipping years before the founding. Row k of figure_rows is read as the year k years
// back.
Figures valuation_figures(const CompanyRecord& r, const PriceContext& c) {
  const std::int32_t y = c.year;
  const std::int32_t f = r.founding_year;
  std::int32_t g = 0;
  double e_rev = 0, e_earn = 0;
  if (y >= f) {
    // This year's weight grows by 5 a month from 0 in month 1, against 48, 36, 24 and 12 for the
    // past years; in month 7 it is 30.
    g = 5 * c.month - 5;
    e_rev = g * company_fin_value(r, c, 2);
    e_earn = g * company_fin_value(r, c, 3);
  }
  for (std::int32_t k = 1; k <= 4; ++k) {
    if (y - k < f) continue;
    const std::int32_t w = 60 - 12 * k;
    g += w;
    e_rev += w * r.figure_rows[static_cast<std::size_t>(k)][2];
    e_earn += w * r.figure_rows[static_cast<std::size_t>(k)][3];
  }
  std::int32_t n = 0, paid = 0;
  double b = 0;
  for (std::int32_t k = 1; k <= 9; ++k) {
    if (y - k < f) continue;
    n += 10 - k;
    b += (10 - k) * r.figure_rows[static_cast<std::size_t>(k)][4];
    // The founding year counts in n but not in paid. Three years after the founding n = 9 + 8 + 7
    // = 24 and paid = 17, so the factor below is 17 / 24 * 0.5 + 0.6, about 0.95.
    if (y - k > f) paid += 10 - k;
  }
  Figures x{};
  // g stays 0 in the first month of a new company, and the test avoids dividing by it.
  x[EARN] = g == 0 ? 0 : 10 * e_earn / g;
  x[REV] = g == 0 ? 0 : e_rev / g;
  if (n != 0) {
    float w = core::single(b / n);
    // A recent cut pulls the average down at once, while a recent raise does not lift it: an
    // average of 3 with nothing paid last year becomes min(3, 3 / 3) = 1.
    w = std::min(w, core::single((2 * r.figure_rows[1][4] + w) * 0.3333333432674408));
    x[DIV] = w * ((static_cast<double>(paid) / n) * 0.5 + 0.6) * 30;
  }
  x[BOOK] = company_fin_value(r, c, 1);
  // Dividends may not outweigh the other figures by more than 13 percent. This needs the three
  // other figures set first.
  x[DIV] = std::min(x[DIV], 1.13 * std::max({x[BOOK], x[REV], std::max(x[EARN], 1.0)}));
  for (double& v : x) v = v < 0 ? 0 : v;
  return x;
}

// Starts from fixed weights in Figure order, scales them by the table row of the company's age up
// to 4 years, then favours the largest figure and discounts the smallest.
Figures valuation_weights(const CompanyRecord& r, const PriceContext& c, const Figures& x) {
  Figures w{40, 10, 20, 30};
  const std::int32_t age = years_since(c.year, r.founding_year);
  if (age <= 4 && c.tables != nullptr) {
    const auto& row = c.tables->matrix_tables.grid[static_cast<std::size_t>(std::max(age, 0))];
    for (std::size_t i = 0; i < w.size(); ++i) w[i] *= static_cast<std::int32_t>(row[i]);
  }
  std::size_t large = x[REV] > x[EARN] ? REV : EARN;
  if (x[DIV] > std::max(x[REV], x[EARN])) large = DIV;
  if (x[BOOK] > x[large]) large = BOOK;
  w[large] *= 1.25;
  // With all four figures equal, both searches settle on EARN, and 1.25 * 0.8 leaves its weight
  // unchanged.
  std::size_t small = x[EARN] > x[REV] ? REV : EARN;
  if (std::min(x[REV], x[EARN]) > x[DIV]) small = DIV;
  if (x[small] > x[BOOK]) small = BOOK;
  w[small] *= 0.8;
  return w;
}

}  // namespace

void record_book_income(CompanyRecord& r, std::size_t category, double amount) {
  r.income_of_year[category] += amount;
  r.lifetime_income[category] += amount;
  r.accounts[CASH] += amount;
  r.accounts[EQUITY] -= amount;
  // A stamp of 0 matches no running clock in company_value, so the next valuation is worked out
  // afresh.
  r.cache_stamp = 0;
}

// Only the fee counts as an expense; the principal moves between cash and debt. Repaying 500000
// costs 510000 in cash, takes 500000 off the debt and books -10000 under FEES.
void company_bond_repay(CompanyRecord& r, std::size_t index) {
  constexpr double REPAY_FEE = -0.02;
  const double amount = r.bonds.at(index).amount;
  const double fee = REPAY_FEE * amount;
  r.cache_stamp = 0;
  r.accounts[DEBT] += amount;
  r.income_of_year[FEES] += fee;
  r.lifetime_income[FEES] += fee;
  r.accounts[CASH] = (r.accounts[CASH] - amount) + fee;
  r.accounts[EQUITY] -= fee;
  // Erasing shifts the later bonds down by one, so indices taken before this call no longer fit
  // them.
  r.bonds.erase(r.bonds.begin() + static_cast<std::ptrdiff_t>(index));
}

double company_fin_value(const CompanyRecord& r, const PriceContext& c, std::int32_t kind) {
  const double s = shares_of(r);
  if (kind == 1) return -r.accounts[EQUITY] / s;
  if (kind == 4) return r.dividend_per_share;
  if (kind != 2 && kind != 3) return 0;
  const std::int32_t last = kind == 2 ? REVENUE_LAST : EARNINGS_LAST;
  const double q = row_sum(r.income_of_year, last);
  // On the last day of the year the totals are complete and need no projection.
  if (c.month == 12 && c.day == 28) return q / s;
  // The part of the year that has passed, held between 0.05 and 0.95 so that a few days' income is
  // not blown up. On day 28 of month 3 it is 84 / 336 = 0.25, and a founding-year income of 300000
  // counts as 1200000.
  double a = core::single((c.day + 28 * c.month - 28) * DAY_OF_YEAR);
  if (a < 0.05) a = 0.05000000074505806;
  if (a > 0.95) a = 0.949999988079071;
  if (c.year <= r.founding_year) return q / a / s;
  const double last_year = row_sum(r.past_income[0], last);
  return ((q + r.past_income[0][3] * a) * a + (1 - a) * last_year) / s;
}

double company_assets_sum(const CompanyRecord& r) {
  double sum = 0;
  for (std::size_t i = CASH; i <= 5; ++i) sum += r.accounts[i];
  return sum;
}

// Combines interest coverage and leverage, scales the result by the economy, then takes off for
// small equity, youth and a recent bankruptcy before rounding.
double company_rating(const CompanyRecord& r, const PriceContext& c, std::int32_t extra_debt) {
  const double cash = r.accounts[CASH];
  double burden = (r.accounts[DEBT] + extra_debt) * average_bond_rate(r);
  // An overdraft adds its own interest at the base rate plus 3 points; cash is negative here, so
  // the burden grows more negative.
  if (cash < 0) burden += (base_interest(c) * 0.01 + 0.03) * cash;
  double l = coverage_score(weighted_earnings(r, c), burden);
  const std::int32_t age = years_since(c.year, r.founding_year);
  // Few past years make the coverage score low, so a young company is lifted towards 10: a score
  // of 5 at age 1 becomes 5 + 5 * 0.4 = 7.
  if (age < 5) l += (10 - l) * ((5.0 - age) * 0.1);
  const double t = leverage_score(r, extra_debt);
  // The product rewards being good at both: 10 and 10 give 10, but 10 and 0 give about 1.7.
  const double s = ((l + t) * 0.5 + l * t * 0.1 * 2) * 0.3333333333333333;
  double v = economy_factor(c) * s;
  // Equity below a million costs up to 10 points or more if it is negative: an entry of -400000
  // takes off 10 - 4 = 6.
  if (r.accounts[EQUITY] > -1000000) v = v - (9.999999747378752e-06 * r.accounts[EQUITY] + 10);
  if (age < 5) {
    // Ages below 2 are treated as 1. At age 3 this takes off 1 point and caps the rating at 8.
    const std::int32_t k = age >= 2 ? age : 1;
    v += (5 - k) * -0.5;
    v = std::min(v, static_cast<double>(k + 5));
  }
  const std::int32_t since = years_since(c.year, r.bankruptcy_year);
  // The rating recovers over 15 years: 0 in the year of the bankruptcy, about a third after 5
  // years.
  if (since < 15) v = v * since * 0.0666;
  return std::clamp(core::wrap_add<std::int32_t>(core::trunc_i32(v + 0.5), rating_adjustment(c)), 0, 10);
}

float company_bond_rate(const CompanyRecord& r, const PriceContext& c, std::int32_t amount) {
  // Each rating point short of 10 adds one percent: a rating of 7 with a base of 6 gives 0.09.
  return core::single((10 - company_rating(r, c, amount)) * 0.01 + base_interest(c) * 0.01);
}

std::uint8_t company_credit_check(CompanyRecord& r, const PriceContext& c, std::int32_t amount,
                                  std::int32_t term, bool charge_fee, bool waive_rating) {
  if (r.bonds.size() >= COMPANY_MAX_BONDS) return BOND_LIMIT_REACHED;
  if (!waive_rating && company_rating(r, c, 0) < 5) return RATING_TOO_LOW;
  // The rate must be fixed before the fee, debt and cash below are booked, because the rating
  // reads those accounts.
  const float rate = company_bond_rate(r, c, amount);
  if (charge_fee) book(r, FEES, -0.02 * amount);
  r.cache_stamp = 0;
  r.accounts[DEBT] -= amount;
  r.accounts[CASH] += amount;
  r.bonds.push_back({amount, core::wrap_add(c.year, term), rate});
  return BOND_ISSUED;
}

double company_value(CompanyRecord& r, const PriceContext& c) {
  // The clock alone decides whether the cached value holds, so a change within the same minute
  // shows only once the stamp is zeroed.
  if (r.cache_stamp == c.minutes) return r.cached_value;
  const Figures x = valuation_figures(r, c);
  const Figures w = valuation_weights(r, c, x);
  // g0 leaves the dividends out and feeds per_share_value; g1 includes them and feeds the cached
  // value.
  const double g0 = (x[BOOK] * w[BOOK] + x[REV] * w[REV] + x[EARN] * w[EARN]) / (w[BOOK] + w[EARN] + w[REV]);
  const double g1 = (x[BOOK] * w[BOOK] + x[DIV] * w[DIV] + x[REV] * w[REV] + x[EARN] * w[EARN]) /
                    (w[BOOK] + w[DIV] + w[EARN] + w[REV]);
  const double factor = economy_factor(c);
  const double secondary = (factor + 1) * g0 * 0.5;
  r.per_share_value = secondary < 0.4999999850988388 ? 0.5f : core::single(secondary);
  double j = g1 * factor * c.figure_30;
  const std::int32_t since = years_since(c.year, r.bankruptcy_year);
  // Three quarters of the value in the year of a bankruptcy, back to the whole after 10 years.
  if (since < 10) j *= since * 0.025 + 0.75;
  r.cached_value = std::max(1.0, j);
  r.cache_stamp = c.minutes;
  return r.cached_value;
}

namespace {

// The price factor of the demand, damped towards 0.3 and 6.
double damped(double x) {
  // Each later threshold is tested on the value already halved: 5 becomes 3.35 and then 2.925, and
  // 0.2 becomes 0.4 and then 0.425.
  if (x < 0.6) {
    x = (x - 0.6) * 0.5 + 0.6;
    if (x < 0.45) x = (x - 0.45) * 0.5 + 0.45;
    return x < 0.3 ? 0.3 : x;
  }
  if (x > 1.7) x = (x - 1.7) * 0.5 + 1.7;
  if (x > 2.5) x = (x - 2.5) * 0.5 + 2.5;
  if (x > 4) x = (x - 4) * 0.5 + 4;
  return std::min(x, 6.0);
}

// A young company's value is drawn towards its base price for its first 50 months.
double young_value(const CompanyRecord& r, const PriceContext& c, double v) {
  if (!(v > r.founding_price) || years_since(c.year, r.founding_year) >= 6) return v;
  const std::int32_t since = core::wrap_sub(c.minutes, r.founding_date);
  // 2016000 minutes are 50 months. With a value of 80, a founding price of 40 and 10 months gone,
  // the result is (80 * 60 + 40 * 40) / 100 = 64.
  const std::int32_t months = since > 2015999 ? 50 : since / MINUTES_PER_MONTH;
  return (v * (months + 50) + double{r.founding_price} * (50 - months)) * 0.01;
}

}  // namespace

// Turns demand into a factor on the value; with no demand x is 1 and the price is the rounded
// value. Even without update the record can change, since company_value may refresh its cache.
std::int64_t company_stock_price(CompanyRecord& r, const PriceContext& c, std::int32_t share_change,
                                 bool update) {
  const double v = young_value(r, c, company_value(r, c));
  const double s = shares_of(r);
  double h = r.demand;
  if (share_change != 0) {
    double q = share_change / s;
    if (q > 0.2) q = 0.20000000298023224;
    // Old demand shrinks by the traded fraction before the trade is added: buying 100000 of
    // 1000000 shares turns a demand of 50000 into 45000 + 100000.
    h = r.demand * (q < -0.2 ? 1.2000000029802322 : 1 - q) + share_change;
  }
  const double k = formats::soft_pow(5e-05 * s, 0.33);
  const double x = (100 / double{c.market} * k * h * 1.4 + s) / s;
  const std::int64_t price = core::trunc_sat(v * damped(x) + 0.5);
  if (update) {
    r.demand = core::single(h);
    r.share_price = static_cast<float>(price);
  }
  return price;
}

double company_fin_value_b(CompanyRecord& r, const PriceContext& c) {
  const double s = shares_of(r);
  const std::int32_t age = years_since(c.year, r.founding_year);
  // This year's income counts only in month 12; before that the search starts with last year.
  const std::int32_t first = c.month == 12 ? 0 : 1;
  const double floor_f = s * r.founding_price * 0.05;
  double f = 0;
  if (age < first) {
    f = floor_f >= 0 ? floor_f : 0;  // NaN too gives 0
  } else {
    double max_r = 0, max_e = 0;
    for (std::int32_t i = first; i <= std::max(first, std::min(age, 3)); ++i) {
      const IncomeRow& row = i == 0 ? r.income_of_year : r.past_income[static_cast<std::size_t>(i - 1)];
      const double rev = row_sum(row, REVENUE_LAST);
      double earn = row[UPKEEP] + rev;
      for (std::size_t k = 6; k <= FEES; ++k) earn += row[k];
      max_r = std::max(max_r, rev);
      max_e = std::max(max_e, earn);
    }
    // Takes the best year's earnings, but at most half the best revenue when that is larger:
    // revenue of 1000000 and earnings of 700000 give 500000.
    f = std::min(max_e, 0.5 * std::max(max_r, max_e));
    if (age < 2) f = std::max(f, floor_f);
  }
  // Cash and earnings per share both bind, and s + 1 avoids dividing by zero shares.
  const double l1 =
      std::min(double{core::single(r.accounts[CASH] / (s + 1))}, double{core::single(f / (s + 1))} * 1.25);
  const double base = c.year == r.founding_year ? double{r.founding_price} : r.figure_rows[1][0];
  return std::max(0.0, std::min(base * 0.35, l1));
}

namespace {

// The quarter's dividend after the board's decision; a positive one is paid.
std::uint8_t quarter_dividend(CompanyRecord& r, const PriceContext& c) {
  const double limit = company_fin_value_b(r, c);
  const double s = shares_of(r);
  const double dv = r.dividend_per_share;
  std::uint8_t decision = dv > 0 ? DIVIDEND_PAID : NO_DIVIDEND;
  // Equity is negative here, so cash after the payout may fall to minus a fifth of the equity
  // before the board suspends the dividend.
  if (dv > 0 && (limit <= 0.01 || 0.2 * r.accounts[EQUITY] > r.accounts[CASH] - 0.25 * s * dv)) {
    r.dividend_per_share = 0;
    decision = DIVIDEND_SUSPENDED;
  } else if (0.75 * dv > limit) {
    // A dividend slightly over the limit stands: 2.00 is kept at a limit of 1.60 but cut at 1.40.
    r.dividend_per_share = core::single(limit);
    decision = DIVIDEND_REDUCED;
  }
  if (r.dividend_per_share > 0) {
    // The dividend is a yearly rate, so each quarter pays a fourth of it, straight from cash and
    // equity and not through the income categories.
    const double paid = s * r.dividend_per_share * 0.25;
    r.accounts[CASH] -= paid;
    r.accounts[EQUITY] += paid;
    r.dividends_paid = core::single(r.dividends_paid + 0.25 * r.dividend_per_share);
    r.cache_stamp = 0;
  }
  return decision;
}

}  // namespace

MonthFinance company_month_finance(CompanyRecord& r, const PriceContext& c, const MonthFinanceInputs& in) {
  const double s = shares_of(r);
  // Moves 8 percent a month towards a target that falls with human ownership: 1 when humans hold
  // nothing, about 0.75 when they hold half.
  r.chairman_factor =
      in.chairman_human
          ? 0.0f
          : core::single(((1 - static_cast<double>(in.human_shares) / (s + 1)) + 1) * 0.5 * 0.08 +
                         r.chairman_factor * 0.92);
  const double track = r.accounts[TRACK] < 0 ? 0 : r.accounts[TRACK];
  book(r, UPKEEP, -0.005 * track * in.track_upkeep_factor);
  book(r, OVERHEAD_CATEGORY, r.overhead * -ONE_TWELFTH * in.overhead_factor);
  const double p = base_interest(c) * 0.01;
  const double cash = r.accounts[CASH];
  // Cash earns the base rate less 4 points; an overdraft pays the base plus 2 points plus one for
  // each rating point below 10. Base 6 and rating 7 give 0.11.
  const double rate = cash >= 0 ? p - 0.04 : p + (10 - company_rating(r, c, 0)) * 0.01 + 0.02;
  book(r, INTEREST, rate * cash * ONE_TWELFTH);
  MonthFinance out;
  if (c.month % 3 == 0) {
    // Booked ahead of the dividend so that the board judges the cash left after the bond interest.
    book(r, INTEREST, average_bond_rate(r) * r.accounts[DEBT] * 0.25);
    out.notice = quarter_dividend(r, c);
    out.dividend = r.dividend_per_share;
  }
  book(r, SALARIES, r.salary * -ONE_TWELFTH);
  book(r, SALARIES, in.manager_salary * -ONE_TWELFTH * in.salary_factor);
  r.demand = core::single(r.demand * 0.9);
  // The bookings above zeroed the stamp, so this price rests on the month's final accounts.
  company_stock_price(r, c, 0, true);
  r.month_end_price = r.share_price;
  out.chairman_payment = core::trunc_i32(r.salary * ONE_TWELFTH);
  return out;
}

ShareSplit company_split_shares(CompanyRecord& r, std::int32_t price) {
  if (price < 101) return {};
  // One new share for each full 50 of the stored price: 160 gives 3. A stored price under 100
  // gives less than 2 and no split.
  const std::int32_t k = core::trunc_i32(r.share_price * 0.02);
  if (k < 2) return {};
  // Share counts and demand grow by k while per-share figures shrink by it, so totals such as the
  // yearly dividend stay the same.
  r.shares = core::wrap_mul(r.shares, static_cast<std::uint32_t>(k));
  const double by = k;
  r.dividend_per_share = core::single(r.dividend_per_share / by);
  r.demand = core::single(r.demand * by);
  r.dividends_paid = core::single(r.dividends_paid / by);
  r.founding_price = core::single(r.founding_price / by);
  for (std::size_t m = 1; m < FIGURE_ROWS; ++m)
    for (std::size_t j : {0, 1, 2, 3, 4, 7}) r.figure_rows[m][j] /= k;
  return {true, k};
}

void company_bankruptcy_restructure(CompanyRecord& r, const PriceContext& c) {
  std::int32_t sum = 0;
  for (Bond& b : r.bonds) {
    sum = core::wrap_add(sum, b.amount);
    b.amount /= 2;
  }
  const std::int32_t forgiven = sum / 2;
  r.accounts[DEBT] += forgiven;
  r.accounts[EQUITY] -= forgiven;
  const double cash = r.accounts[CASH];
  // Positive cash is lost entirely, while an overdraft is halved; equity takes the opposite
  // movement.
  const double gone = cash > 0 ? cash : 0.5 * cash;
  r.accounts[CASH] -= gone;
  r.accounts[EQUITY] += gone;
  r.cache_stamp = 0;
  // The count grows by half and drops to whole thousands: 1000500 shares become 1500000.
  const std::int32_t thousands = core::trunc_i32(shares_of(r) * 1.5 * 0.001);
  r.shares = core::wrap_mul(static_cast<std::uint32_t>(thousands), 1000u);
  // The price itself is dropped; the call refreshes the cached valuation, and does so before the
  // new bankruptcy year is written.
  company_stock_price(r, c, 0, false);
  r.bankruptcy_year = c.year;
}

}  // namespace kelvo::sim
