/*
 * Checks company finance against hand-computed numbers: rating, borrowing, valuation, share price,
 * splits, bankruptcy, dividends and the month's bookkeeping. Tests start from fresh_company and a
 * PriceContext for a chosen date, change a few fields, and call one function that reads or updates
 * the record. Accounts are signed so that they sum to zero, which balance() checks after bookings.
 * A valuation is cached in the record under the context's minutes, so the order of calls and clock
 * changes matters. Many expectations repeat the arithmetic step by step, float roundings included,
 * because they compare exactly.
 */
#include "vesk-sim/economy/finance.hpp"

#include "vesk-formats/soft_pow.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace kelvo::sim {
namespace {

// The synthetic tables: economy factors 0.8, 1.0, 1.2 for states 0..2 and
// valuation weights {100, 80, 60, 40} for age 0 up to {60, 50, 40, 20} for age 4.
PriceContext context(std::int32_t year, std::int32_t month = 6, std::int32_t day = 10) {
  PriceContext c;
  c.tables = &test::tables();
  c.difficulty = 1;
  c.figure_30 = 1;
  c.year = year;
  c.month = month;
  c.day = day;
  // The valuation cache is stamped with this value; a test that wants a new valuation must change
  // it or clear the stamp.
  c.minutes = test::at(year, month, day, 12, 0);
  c.rate = 0.07f;
  c.market = 1;
  return c;
}

// An established company: founded 1800, a million in cash and in equity,
// no debt, no bonds, 100000 shares.
CompanyRecord fresh_company() {
  CompanyRecord r;
  r.shares = 100000;
  r.founding_year = 1800;
  r.founding_price = 10;
  // Accounts 0 and 7 cancel out, and 2000000 over 100000 shares gives the book value of 20 a share
  // used in the tests below.
  r.accounts[0] = 2000000;
  r.accounts[7] = -2000000;
  return r;
}

// The start value 0.0 makes the sum a double; an integer 0 would truncate at every step.
double balance(const CompanyRecord& r) {
  return std::accumulate(r.accounts.begin(), r.accounts.end(), 0.0);
}

TEST(CompanyRating, ScoresOfTheTableCases) {
  struct Case {
    const char* name;
    // The lambdas below capture nothing, so they convert to this plain function pointer.
    void (*setup)(CompanyRecord&, PriceContext&);
    double rating;
  };
  // With both partial scores at 10 the formula gives ((10 + 10) * 0.5 + 10 * 10 * 0.1 * 2) / 3 =
  // 10. The variations act on that: 10 * 0.0666 = 0.666 rounds to 1, and the adjustment -3 is
  // stored unsigned but must count as negative, giving 7.
  const Case cases[] = {
      {"no debt, old, rich: 10 times the factor", [](CompanyRecord&, PriceContext&) {}, 10},
      {"boom factor 0.8", [](CompanyRecord&, PriceContext& c) { c.difficulty = 0; }, 8},
      {"adjustment clamps at 10", [](CompanyRecord&, PriceContext& c) { c.figure_31 = 5; }, 10},
      {"negative adjustment",
       [](CompanyRecord&, PriceContext& c) { c.figure_31 = static_cast<std::uint16_t>(-3); }, 7},
      {"founded this year: -2, capped at 6",
       [](CompanyRecord& r, PriceContext& c) { r.founding_year = c.year; }, 6},
      {"bankrupt last year: times 0.0666",
       [](CompanyRecord& r, PriceContext& c) { r.bankruptcy_year = c.year - 1; }, 1},
      {"equity under a million",
       [](CompanyRecord& r, PriceContext&) {
         r.accounts[0] = 500000;
         r.accounts[7] = -500000;
       },
       5},
      {"no assets: no leverage score",
       [](CompanyRecord& r, PriceContext&) {
         r.accounts[0] = 0;
         r.accounts[7] = 0;
       },
       0},
  };
  for (const Case& k : cases) {
    CompanyRecord r = fresh_company();
    PriceContext c = context(1850);
    k.setup(r, c);
    EXPECT_EQ(company_rating(r, c, 0), k.rating) << k.name;
  }
}

TEST(CompanyRating, ExtraDebtRaisesTheLeverage) {
  const CompanyRecord r = fresh_company();
  // q = 600000 / 2000000 = 0.3: t = 10 - (0.05 * 8 + 1) = 8.6, l = 10 (no bonds, no interest).
  const double s = ((10 + 8.6) * 0.5 + 10 * 8.6 * 0.1 * 2) * 0.3333333333333333;
  // Here s is (9.3 + 17.2) / 3, about 8.83, which rounds to 9.
  EXPECT_EQ(company_rating(r, context(1850), 600000), std::trunc(s + 0.5));
}

TEST(CompanyRating, BondsWhoseAmountsSumToNothingCarryNoRate) {
  CompanyRecord r = fresh_company();
  // The amounts cancel, so an average rate weighted by amount would be 0 / 0. The rating must stay
  // 10 and the cash finite.
  r.bonds = {{1000, 1900, 0.05f}, {-1000, 1900, 0.05f}};
  r.accounts[6] = 0;
  const PriceContext c = context(1850, 3, 28);
  EXPECT_EQ(company_rating(r, c, 0), 10);
  company_month_finance(r, c, {1, 1, 1, 0, 0, false});
  EXPECT_TRUE(std::isfinite(r.accounts[0]));
  // What remains is a month's interest on the cash: 3 percent of 2000000 over twelve months, 5000.
  EXPECT_EQ(r.income_of_year[9], (7 * 0.01 - 0.04) * 2000000 * 0.08333333333333333);
}

TEST(CreditCheck, IssuesABondOrRefuses) {
  CompanyRecord r = fresh_company();
  // Any nonzero stamp will do; issuing a bond must reset it to 0 so that the company is valued
  // afresh.
  r.cache_stamp = 5;
  const PriceContext c = context(1850);
  EXPECT_EQ(company_credit_check(r, c, 100000, 20, true, false), BOND_ISSUED);
  ASSERT_EQ(r.bonds.size(), 1u);
  EXPECT_EQ(r.bonds[0].amount, 100000);
  EXPECT_EQ(r.bonds[0].year_due, 1870);
  const float rate = r.bonds[0].rate;
  // Each rating point below 10 adds one percent to the 7 percent base. The rating is taken with
  // the new debt included and on a fresh record, since r already carries the bond.
  EXPECT_EQ(rate, static_cast<float>((10 - company_rating(fresh_company(), c, 100000)) * 0.01 + 7 * 0.01));
  // The fee is 2 percent of the amount, 2000, booked as a cost in category 12, and the loan itself
  // comes in as cash.
  EXPECT_EQ(r.accounts[0], 2000000 - 2000 + 100000);
  EXPECT_EQ(r.accounts[6], -100000);
  EXPECT_EQ(r.income_of_year[12], -2000);
  EXPECT_EQ(r.lifetime_income[12], -2000);
  EXPECT_EQ(r.cache_stamp, 0);
  EXPECT_EQ(balance(r), 0);

  CompanyRecord poor = fresh_company();
  // Without assets the rating is 0, so the loan is refused unless the last argument waives the
  // rating test. The limit of 20 bonds holds even then.
  poor.accounts[0] = poor.accounts[7] = 0;
  EXPECT_EQ(company_credit_check(poor, c, 1000, 5, false, false), RATING_TOO_LOW);
  EXPECT_EQ(company_credit_check(poor, c, 1000, 5, false, true), BOND_ISSUED);
  poor.bonds.resize(20);
  EXPECT_EQ(company_credit_check(poor, c, 1000, 5, false, true), BOND_LIMIT_REACHED);
}

TEST(FinValue, KindsAndTheYearBlend) {
  CompanyRecord r = fresh_company();
  r.dividend_per_share = 1.5f;
  // The thirteen categories add up to 91000 and the first five to 15000; last year's are half as
  // large.
  for (std::size_t c = 0; c < 13; ++c) r.income_of_year[c] = 1000.0 * (c + 1);
  for (std::size_t c = 0; c < 13; ++c) r.past_income[0][c] = 500.0 * (c + 1);
  EXPECT_EQ(company_fin_value(r, context(1850), 1), 20);
  EXPECT_EQ(company_fin_value(r, context(1850), 4), 1.5);
  EXPECT_EQ(company_fin_value(r, context(1850), 7), 0);
  // Year end: this year's as it stands.
  EXPECT_EQ(company_fin_value(r, context(1850, 12, 28), 2), 15000.0 / 100000);
  EXPECT_EQ(company_fin_value(r, context(1850, 12, 28), 3), 91000.0 / 100000);
  // June 10th: a = 150/336 as f32, blended with last year.
  const double a = static_cast<float>(150 * 0.0029761904761904765);
  EXPECT_EQ(company_fin_value(r, context(1850), 2), ((15000 + 2000 * a) * a + (1 - a) * 7500) / 100000);
  // January 1st in the year founded: a is raised to the f32 0.05.
  r.founding_year = 1850;
  // A company in its first year has no last year to blend with, so its income is scaled up by 1 /
  // a: 15000 / 0.05 / 100000, about 3 a share. The lower bound keeps the first days from inflating
  // it further.
  EXPECT_EQ(company_fin_value(r, context(1850, 1, 1), 2), 15000 / 0.05000000074505806 / 100000);
}

TEST(CompanyValue, BookValueAloneAndTheCache) {
  CompanyRecord r = fresh_company();
  PriceContext c = context(1850, 1, 1);
  // Only the book value 20 counts: it is the largest (x1.25), earnings the smallest (x0.8).
  const double g1 = 20 * 37.5 / (37.5 + 20 + 32 + 10);
  EXPECT_EQ(company_value(r, c), g1 * 1.0);
  EXPECT_EQ(r.cache_stamp, c.minutes);
  // The stored per-share value leaves the weight 20 out of the divisor: 750 / 79.5, about 9.43.
  EXPECT_EQ(r.per_share_value, static_cast<float>(2 * (20 * 37.5 / (37.5 + 32 + 10)) * 0.5));
  r.accounts[7] = -4000000;  // the cache holds until the clock moves
  EXPECT_EQ(company_value(r, c), g1);
  r.bankruptcy_year = 1849;
  c.minutes += 1;
  // One minute later both changes show: the book value is now 40, and a bankruptcy in the year
  // before multiplies the result by 0.775.
  EXPECT_EQ(company_value(r, c), 40 * 37.5 / (37.5 + 20 + 32 + 10) * 0.775);
}

TEST(CompanyValue, YoungCompaniesWeighByTheirAgeRow) {
  CompanyRecord r = fresh_company();
  r.founding_year = 1850;
  const PriceContext c = context(1850, 1, 1);
  // Row 0 {100, 80, 60, 40}: W = (4000, 800, 1200, 1200), then A x1.25 and u x0.8.
  const double wa = 1200 * 1.25, wu = 4000 * 0.8;
  EXPECT_EQ(company_value(r, c), 20 * wa / (wa + 1200 + wu + 800));
}

TEST(StockPrice, DemandMovesThePriceAndUpdateKeepsIt) {
  CompanyRecord r = fresh_company();
  const PriceContext c = context(1850);
  const std::int64_t base = company_stock_price(r, c, 0, false);
  EXPECT_EQ(base, std::trunc(company_value(r, c) + 0.5));
  EXPECT_GT(company_stock_price(r, c, 20000, false), base);
  EXPECT_LT(company_stock_price(r, c, -20000, false), base);
  // Quotes made with false as the last argument leave the record's price and demand alone.
  EXPECT_EQ(r.share_price, 0);
  const std::int64_t up = company_stock_price(r, c, 20000, true);
  EXPECT_EQ(r.share_price, static_cast<float>(up));
  EXPECT_EQ(r.demand, 20000);
  // Demand h with a capped share ratio: 0.2 at most.
  const double k = formats::soft_pow(5e-05 * 100000, 0.33);
  // The 20000 stored by the update above fades by a fifth before the new 40000 is added, giving
  // 56000.
  const double h = 20000 * (1 - 0.20000000298023224) + 40000;
  // With k near 1.7, x starts around 134. The three halvings above 1.7, 2.5 and 4 still leave
  // about 20, so the ceiling of 6 decides the price.
  double x = (100 * k * h * 1.4 + 100000) / 100000;
  if (x > 1.7) x = (x - 1.7) * 0.5 + 1.7;
  if (x > 2.5) x = (x - 2.5) * 0.5 + 2.5;
  if (x > 4) x = (x - 4) * 0.5 + 4;
  x = std::min(x, 6.0);
  EXPECT_EQ(company_stock_price(r, c, 40000, false), std::trunc(company_value(r, c) * x + 0.5));
}

TEST(StockPrice, AYoungCompanyLeansOnItsBasePrice) {
  CompanyRecord r = fresh_company();
  r.founding_year = 1848;
  r.founding_price = 2;
  PriceContext c = context(1850);
  // 40320 is a month of 28 days in minutes.
  r.founding_date = c.minutes - 10 * 40320;  // ten months ago
  const double v = company_value(r, c);
  // Guards the case: with v above the founding price of 2, the 60 to 40 blend lies below the plain
  // value.
  ASSERT_GT(v, 2);
  EXPECT_EQ(company_stock_price(r, c, 0, false), std::trunc((v * 60 + 2 * 40) * 0.01 + 0.5));
}

TEST(Splits, TheArgumentDecidesAndTheStoredPriceSetsTheFactor) {
  struct Case {
    std::int32_t argument;
    float stored;
    bool split;
    std::int32_t factor;
  };
  // The argument must exceed 100 for a split. The factors fit the stored price divided by 50 and
  // rounded down: 149 gives 2, 150 gives 3, and 99 gives 1, which is no split.
  for (const Case k : {Case{100, 149, false, 1}, Case{101, 149, true, 2}, Case{200, 150, true, 3},
                       Case{200, 99, false, 1}}) {
    CompanyRecord r = fresh_company();
    r.share_price = k.stored;
    r.dividend_per_share = 3;
    r.figure_rows[2][7] = 9;
    r.figure_rows[2][5] = 9;
    const ShareSplit s = company_split_shares(r, k.argument);
    EXPECT_EQ(s.split, k.split) << k.argument << " " << k.stored;
    EXPECT_EQ(r.shares, 100000u * static_cast<std::uint32_t>(k.factor));
    EXPECT_EQ(r.dividend_per_share, static_cast<float>(3.0 / k.factor));
    // Column 7 is per share and shrinks with the split; column 5 must stay.
    EXPECT_EQ(r.figure_rows[2][7], 9.0 / k.factor);
    EXPECT_EQ(r.figure_rows[2][5], 9);
  }
}

TEST(Bankruptcy, HalvesBondsAndForgives) {
  CompanyRecord r = fresh_company();
  r.bonds = {{500000, 1860, 0.05f}, {300001, 1860, 0.06f}};
  r.accounts[6] = -800001;
  r.accounts[7] = -1199999;
  r.shares = 100999;
  const PriceContext c = context(1850);
  company_bankruptcy_restructure(r, c);
  EXPECT_EQ(r.bonds[0].amount, 250000);
  // Halving 300001 drops the odd unit, so 400000 is forgiven in all and account 6 keeps -400001.
  EXPECT_EQ(r.bonds[1].amount, 150000);
  EXPECT_EQ(r.accounts[6], -400001);
  EXPECT_EQ(r.accounts[0], 0);
  EXPECT_EQ(balance(r), 0);
  // Half as many shares again is 151498.5, cut down to whole thousands.
  EXPECT_EQ(r.shares, 151000u);
  EXPECT_EQ(r.bankruptcy_year, 1850);
  EXPECT_EQ(r.cache_stamp, c.minutes);

  CompanyRecord overdrawn = fresh_company();
  overdrawn.accounts[0] = -1000;
  overdrawn.accounts[7] = 1000;
  company_bankruptcy_restructure(overdrawn, c);
  // Positive cash is wiped out, but an overdraft is halved like the bonds.
  EXPECT_EQ(overdrawn.accounts[0], -500);
  EXPECT_EQ(balance(overdrawn), 0);
}

TEST(DividendLimit, FromTheBestYearsAndTheCash) {
  CompanyRecord r = fresh_company();
  r.figure_rows[1][0] = 30;
  r.past_income[0][0] = 400000;  // revenue, and so earnings, of last year
  const PriceContext c = context(1850);
  // F = min(400000, 200000); L1 = min(f32(2e6 / 100001), f32(200000 / 100001) x 1.25); P x 0.35 = 10.5.
  const double l1 = std::min(double{static_cast<float>(2000000 / 100001.0)},
                             double{static_cast<float>(200000 / 100001.0)} * 1.25);
  // Shares plus one is the divisor. The earnings limit is about 2 * 1.25 = 2.5, below both the
  // cash limit of about 20 and the price limit of 10.5; with a price of 5 the price limit, 1.75,
  // takes over.
  EXPECT_EQ(company_fin_value_b(r, c), l1);
  r.figure_rows[1][0] = 5;
  EXPECT_EQ(company_fin_value_b(r, c), 5 * 0.35);
}

TEST(MonthFinance, BooksTheMonthAndKeepsTheBalance) {
  CompanyRecord r = fresh_company();
  r.accounts[3] = 400000;  // track
  r.accounts[7] -= 400000;
  r.overhead = 12000;
  r.salary = 10000;
  r.demand = 1000;
  r.chairman_factor = 0.5f;
  const PriceContext c = context(1850, 4, 28);
  const MonthFinance f = company_month_finance(r, c, {1, 1, 2, 50000, 600, false});
  EXPECT_EQ(f.notice, NO_DIVIDEND_NOTICE);
  // A twelfth of the salary, 833.33, with the fraction dropped.
  EXPECT_EQ(f.chairman_payment, 833);
  EXPECT_EQ(r.income_of_year[5], -0.005 * 400000);
  EXPECT_EQ(r.income_of_year[10], 12000 * -0.08333333333333333);
  EXPECT_EQ(r.income_of_year[11], 10000 * -0.08333333333333333 + 600 * -0.08333333333333333 * 2);
  EXPECT_EQ(r.lifetime_income[11], r.income_of_year[11]);
  // Interest is reckoned after the track charge of 2000 and the overhead of 1000 have left the
  // cash, but before the salaries do. Booking these in another order changes the amount.
  EXPECT_DOUBLE_EQ(r.income_of_year[9], 0.03 * (2000000 - 2000 - 1000) * 0.08333333333333333);
  EXPECT_NEAR(balance(r), 0, 1e-6);
  // Demand fades by a tenth a month.
  EXPECT_EQ(r.demand, 900);
  // The factor moves 8 percent of the way to its new target: about 0.75 * 0.08 + 0.5 * 0.92 =
  // 0.52.
  EXPECT_EQ(r.chairman_factor, static_cast<float>(((1 - 50000 / 100001.0) + 1) * 0.5 * 0.08 + 0.5 * 0.92));
  EXPECT_EQ(r.month_end_price, r.share_price);
  EXPECT_GT(r.share_price, 0);
}

TEST(MonthFinance, QuarterDividendFollowsTheBoard) {
  const PriceContext c = context(1850, 6, 28);
  CompanyRecord r = fresh_company();
  r.dividend_per_share = 1;
  r.figure_rows[1][0] = 0;  // no price base: the limit is 0
  MonthFinance f = company_month_finance(r, c, {1, 1, 1, 0, 0, true});
  EXPECT_EQ(f.notice, DIVIDEND_SUSPENDED);
  EXPECT_EQ(f.dividend, 0);
  EXPECT_EQ(r.dividends_paid, 0);
  EXPECT_EQ(r.chairman_factor, 0);

  CompanyRecord paid = fresh_company();
  paid.dividend_per_share = 1;
  paid.figure_rows[1][0] = 30;
  paid.past_income[0][0] = 4000000;
  f = company_month_finance(paid, c, {1, 1, 1, 0, 0, true});
  EXPECT_EQ(f.notice, DIVIDEND_PAID);
  EXPECT_EQ(f.dividend, 1);
  // The dividend is a yearly rate, so one quarter pays a fourth of it.
  EXPECT_EQ(paid.dividends_paid, 0.25f);
  EXPECT_NEAR(balance(paid), 0, 1e-6);

  CompanyRecord cut = fresh_company();
  cut.dividend_per_share = 20;
  cut.figure_rows[1][0] = 30;
  cut.past_income[0][0] = 4000000;
  f = company_month_finance(cut, c, {1, 1, 1, 0, 0, true});
  EXPECT_EQ(f.notice, DIVIDEND_REDUCED);
  EXPECT_EQ(f.dividend, 10.5);  // the price base 30 x 0.35
  // The cut is permanent: the lowered rate replaces the 20 in the record.
  EXPECT_EQ(cut.dividend_per_share, static_cast<float>(f.dividend));
}

}  // namespace
}  // namespace kelvo::sim
