/*
 * Runs the year end on a demo world whose clock stands at the last minute of a year, then checks
 * what it wrote. The YearEnd fixture notes the trigger and week end hooks as text, so the order of
 * the steps can be compared together with the clock and state at each call. Its tests change
 * record bytes in place, run the step and read the bytes again. Tests that run several year ends
 * build a fresh world for each. The yearly company formulas are checked directly on a
 * CompanyRecord, without a world.
 */
#include "vesk-sim/tick/year_end.hpp"

#include "tools/make-game/estate_data.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/year_report.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"
#include "vesk-sim/tick/company_year.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
using test::at;
namespace g = formats::global_field;
namespace h = formats::header_field;
namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace per = formats::person_record;
namespace yr = formats::year_report;

struct YearEnd : ::testing::Test {
  World w = test::demo_world();
  // Refers into w, so it must be declared after w, and w.state must not be replaced during a test.
  SimState& s = *w.state;
  std::vector<std::string> calls;

  // December ends on the 28th, so one more minute opens the new year. Trigger 7 fills the
  // transcript with 5000 characters, more than the report can hold, to make the report cut it.
  YearEnd() {
    w.clock = at(1851, 12, 28, 23, 59);
    w.hooks.fire_trigger = [this](SimState& st, World& wd, std::uint8_t kind) {
      calls.push_back(fmt::format("trigger {} at {} engine {}", kind, wd.clock,
                                  get(Bytes(st.map.global), g::ENGINE_VALUE)));
      if (kind == 7 && st.transcript) st.transcript->assign(5000, 'x');
    };
    w.hooks.calendar.week_end = [this](SimState& st, World& wd) {
      const auto& track = st.map.pool(PoolKind::Track).records.front().bytes;
      calls.push_back(
          fmt::format("week end at {} wear {}", wd.clock, get(Bytes(track), formats::track_record::WEAR)));
    };
  }
  MutBytes company(std::size_t i = 0) { return s.map.pool(PoolKind::Company).records.at(i).bytes; }
  MutBytes industry(std::size_t i) { return s.map.pool(PoolKind::Industry).records.at(i).bytes; }
  void run() { sim_year_end(s, w); }
};

TEST_F(YearEnd, RunsItsStepsInOrderAndOpensTheNewYear) {
  const auto wear =
      get(Bytes(s.map.pool(PoolKind::Track).records.front().bytes), formats::track_record::WEAR);
  run();
  // The ending year's calls see the old clock, and trigger 0 sees the new one. The engine value is
  // read after the run yet must match the first trigger's text, so it has to be in place before
  // the triggers fire.
  const GameClock old = at(1851, 12, 28, 23, 59), fresh = at(1852, 1, 1, 0, 0);
  const std::uint8_t engine = get(Bytes(s.map.global), g::ENGINE_VALUE);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       fmt::format("trigger 1 at {} engine {}", old, engine),
                       fmt::format("trigger 7 at {} engine {}", old, engine),
                       fmt::format("week end at {} wear {}", old, wear),
                       fmt::format("trigger 0 at {} engine {}", fresh, engine),
                   }));
  EXPECT_EQ(w.clock, fresh);
  EXPECT_EQ(s.map.year, 1852);
  // Track wear rolls after the week end; the report holds the status text, cut.
  const Bytes track = s.map.pool(PoolKind::Track).records.front().bytes;
  EXPECT_EQ(get(track, formats::track_record::LAST_WEAR), wear);
  EXPECT_EQ(get(track, formats::track_record::WEAR), 0u);
  const Bytes report = core::sub(Bytes(s.map.global), g::YEAR_REPORT.offset, yr::SIZE);
  EXPECT_EQ(get(report, yr::YEAR), 1851);
  EXPECT_EQ(report[yr::TEXT.offset + yr::TEXT_MAX - 1], 'x');
  EXPECT_EQ(report[yr::TEXT.offset + yr::TEXT_MAX], 0);
  EXPECT_FALSE(s.transcript);
  for (std::string_view op :
       {"sim_year_end", "year_ai_pick_engine", "history_snapshot", "territory_year_step",
        "track_piece_wear_rotation", "year_theft_pct", "industry_rebuild_inputs"})
    EXPECT_GE(s.counters.hit_count(op), 1u) << op;
  EXPECT_EQ(s.counters.hit_count("company_year_end"), s.map.pool(PoolKind::Company).records.size());
  EXPECT_EQ(s.counters.hit_count("person_year_step"), s.map.pool(PoolKind::Person).records.size());
  EXPECT_EQ(s.counters.hit_count("train_year_step"), s.map.pool(PoolKind::Train).records.size());
}

TEST_F(YearEnd, TheSaveWrittenAfterwardsReadsBackWithTheYear) {
  run();
  const auto back = formats::Map::parse(w.to_save().to_bytes());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->year, 1852);
  const auto report = [](const formats::Map& m) {
    return core::sub(Bytes(m.global), g::YEAR_REPORT.offset, yr::SIZE);
  };
  EXPECT_TRUE(std::ranges::equal(report(*back), report(s.map)));
  EXPECT_EQ(back->pool(PoolKind::Company).records.front().bytes,
            s.map.pool(PoolKind::Company).records.front().bytes);
}

TEST_F(YearEnd, CompaniesCloseTheirBooksAndRepayTheBondsDueNextYear) {
  CompanyRecord before = CompanyRecord::decode(company());
  put(company(), co::ACCOUNTS.at(0), 10.0);            // not enough for the bond
  put(company(), co::BONUS_YEAR, std::int16_t{1851});  // no bonus this year
  before = CompanyRecord::decode(company());
  run();
  const CompanyRecord after = CompanyRecord::decode(company());
  // The repayment is made although the cash does not cover it: 10 - 100000 leaves -99990, and
  // account 6 rises by the same 100000. The bond due in 1856 stays.
  ASSERT_EQ(after.bonds.size(), 1u);
  EXPECT_EQ(after.bonds[0].year_due, 1856);
  // The bond; the first company's owned industries stay at level 0.5
  // without service: 100 percent, a yearly amount of 0.
  EXPECT_EQ(after.accounts[0], 10.0 - 100000);
  EXPECT_EQ(after.accounts[6], before.accounts[6] + 100000);
  // The years move back by one row: income_of_year becomes row 0, the old row 0 becomes row 1, and
  // the running row starts empty. The balance history is one flat array, in which row 1 starts at
  // ACCOUNT_COUNT.
  EXPECT_EQ(after.past_income[0], before.income_of_year);
  EXPECT_EQ(after.past_income[1], before.past_income[0]);
  EXPECT_EQ(after.income_of_year, IncomeRow{});
  EXPECT_EQ(get(Bytes(company()), co::BALANCE_HISTORY.at(0)), 10.0);  // the accounts before the repayment
  for (std::size_t k = 0; k < ACCOUNT_COUNT; ++k)
    EXPECT_EQ(get(Bytes(company()), co::BALANCE_HISTORY.at(ACCOUNT_COUNT + k)), 1000.0 * double(k));
  EXPECT_EQ(get(Bytes(company()), co::YEAR_COUNTERS.at(co::DELIVERIES)), 0);
  EXPECT_EQ(after.figure_rows[1][9], 10.0);    // the year's deliveries
  EXPECT_EQ(after.figure_rows[1][11], 300.0);  // time per delivery
}

TEST(CompanyYear, PayBaseFollowsTheLastYearsRevenue) {
  CompanyRecord r;
  r.founding_year = 1850;
  r.past_income[0][0] = 3000000;
  r.past_income[1][0] = 1500000;
  // After the founding year the divisor is the years since founding plus 1, at most 3 in these
  // cases, and q is the square root of the average over 100000. An average of 1500000 gives q of
  // about 3.873 and a pay base of 58094 once the fraction is cut.
  EXPECT_EQ(year_pay_base(r, 1850), 1000);  // founded in the ending year: no past revenue
  // Second year: 3000000 / 2 = 1500000, q = sqrt(15).
  EXPECT_EQ(year_pay_base(r, 1851), static_cast<std::int32_t>(1500000 * std::sqrt(15.0) * 0.01));
  // Third year: (3000000 + 1500000) / 3.
  EXPECT_EQ(year_pay_base(r, 1852), static_cast<std::int32_t>(1500000 * std::sqrt(15.0) * 0.01));
  r.past_income[0][0] = 300000000;  // the average's q = sqrt(1005): the excess over 10, then over 15 halved
  // 1853 still divides by 3, so the average is 100500000 and q about 31.70. Halving the excess
  // over 10 gives 20.85, then over 15 gives 17.93, which is under 20, so the last step changes
  // nothing. The order matters because each step works on the result of the one before.
  const double avg = (300000000 + 1500000) / 3;
  double q = std::sqrt(1005.0);
  for (double step : {10.0, 15.0, 20.0})
    if (q > step) q = (q - step) * 0.5 + step;
  EXPECT_EQ(year_pay_base(r, 1853), static_cast<std::int32_t>(avg * q * 0.01));
}

TEST(CompanyYear, WeightedReturnOfAFirstYearUsesTheFoundingPrice) {
  CompanyRecord r;
  r.founding_year = 1851;
  r.founding_price = 50;
  r.dividends_paid = 5;
  // Dividends plus the gain over the founding price: (5 + 60 - 50) / 50 = 0.3. A founding price of
  // 0 cannot be a divisor and gives 1.
  EXPECT_DOUBLE_EQ(year_helper(r, 1851, 12, 60), (5 + 60 - 50) / 50.0);
  r.founding_price = 0;
  EXPECT_DOUBLE_EQ(year_helper(r, 1851, 12, 60), 1.0);
}

TEST_F(YearEnd, ReportRanksCompaniesAndShowsYearsBeforeFounding) {
  put(company(1), co::FOUNDING_YEAR, 1851);
  run();
  const Bytes report = core::sub(Bytes(s.map.global), g::YEAR_REPORT.offset, yr::SIZE);
  const auto n = static_cast<std::size_t>(get(report, yr::COMPANY_COUNT));
  ASSERT_GE(n, 2u);
  // Company i earns (i + 1) x 100000: the last is first.
  EXPECT_EQ(static_cast<std::uint64_t>(get(report, yr::BY_REVENUE.at(0))),
            s.map.pool(PoolKind::Company).records.at(n - 1).id);
  // REVENUE_YEARS has its rows in the rank order of BY_REVENUE, so the second company's row is
  // found through its rank, not its pool index. The 80 below is 5 percent of a quarter, 1/20 *
  // 1/4.
  for (std::size_t r = 0; r < n; ++r) {
    if (static_cast<std::uint64_t>(get(report, yr::BY_REVENUE.at(r))) !=
        s.map.pool(PoolKind::Company).records.at(1).id)
      continue;
    // With the year's amount of its idle industry: the yearly level leaves it at 105 %, so +5 % of a
    // quarter of its price.
    EXPECT_EQ(get(report, yr::REVENUE_YEARS.at(r * yr::YEARS)),
              200000.0 + mkgame::ESTATE_INDUSTRY_PRICE / 80);
    for (std::size_t k = 1; k < yr::YEARS; ++k)
      EXPECT_EQ(get(report, yr::REVENUE_YEARS.at(r * yr::YEARS + k)), yr::BEFORE_FOUNDING);
  }
  EXPECT_EQ(get(report, yr::PERSON_COUNT), get(Bytes(s.map.global), g::PLAYER_COUNT));
}

TEST_F(YearEnd, PriceIndexGrowsAtItsRateFromTheFirstYear) {
  put(MutBytes(s.map.global), g::FIRST_YEAR, 1851);
  run();
  EXPECT_FLOAT_EQ(get(Bytes(s.map.global), g::PRICE_INDEX), 1.05f);
}

TEST_F(YearEnd, TheftMovesAtLeastAPointTowardItsTargetAndNeverBack) {
  struct Case {
    std::int16_t p;
    std::int32_t target;
    std::int16_t expected;
  };
  // A gap of 7 moves by the least step of 1 and a gap of 90 by 4. A value at or above its target
  // stays, so 20 does not fall toward 3. The year end changes the clock and the percentage, so
  // each case needs its own world.
  for (Case c : {Case{5, 12, 6}, Case{10, 100, 14}, Case{12, 12, 12}, Case{20, 3, 20}}) {
    World x = test::demo_world();
    x.clock = at(1851, 12, 28, 23, 59);
    put(MutBytes(x.state->map.global), g::THEFT_PERCENT, c.p);
    put(MutBytes(x.state->map.global), g::THEFT_TARGET, c.target);
    sim_year_end(*x.state, x);
    EXPECT_EQ(get(Bytes(x.state->map.global), g::THEFT_PERCENT), c.expected) << c.p << " " << c.target;
  }
}

TEST(YearEndMessages, AreKeyedByTheNewYearAndTheirSwitches) {
  struct Case {
    std::int32_t year;
    bool quiet;
    std::size_t events;
  };
  // The message belongs to the year that begins: a clock in 1909 brings the one for 1910, while
  // 1877 opens 1878, which has none. The NO_ECONOMY switch holds it back even in the right year.
  for (Case c : {Case{1909, false, 1}, Case{1877, false, 0}, Case{1909, true, 0}}) {
    World x = test::demo_world();
    x.clock = at(c.year, 12, 28, 23, 59);
    put(MutBytes(x.state->map.header), h::NO_ECONOMY, std::uint8_t{c.quiet});
    sim_year_end(*x.state, x);
    std::size_t messages = 0;
    for (const SimEvent& e : x.state->events)
      if (e.kind() == 1) {
        ++messages;
        EXPECT_EQ(core::get_le<std::uint16_t>(e.bytes, 2), 417);
        EXPECT_EQ(core::get_le<std::int32_t>(e.bytes, 4), 1910);
      }
    EXPECT_EQ(messages, c.events) << c.year;
  }
}

TEST_F(YearEnd, ComputerOwnedIndustriesChangeLevelAndDamagedOnesArePassedOver) {
  // The first company's chairman is the human player; the second's is not.
  const auto computer = static_cast<std::uint16_t>(s.map.pool(PoolKind::Company).records.at(1).id);
  for (std::size_t i : {0u, 2u, 4u}) {
    put(industry(i), ind::INDUSTRY_TYPE, std::uint8_t{1});
    put(industry(i), ind::INACTIVE, std::uint8_t{0});
    put(industry(i), ind::TYPE, std::uint8_t{1});
  }
  // No service and no input: the level moves toward 0.5, from 0.2 up to
  // 0.335 (83 percent) and from 3.0 down to 2.25 (275 percent).
  for (std::size_t i : {0u, 2u}) {
    put(industry(i), ind::OWNER_ID, computer);
    put(industry(i), ind::YEAR_INPUT, std::uint16_t{0});
    for (std::size_t k = 0; k < ind::DELIVERIES.count; ++k)
      put(industry(i), ind::DELIVERIES.at(k), std::uint8_t{0});
  }
  // The level rises faster than it falls: upward it covers 45 percent of the gap to 0.5, 0.2 + 0.3
  // * 0.45 = 0.335, and downward 30 percent, 3.0 - 2.5 * 0.3 = 2.25.
  put(industry(0), ind::RATING, 0.2f);
  put(industry(2), ind::RATING, 3.0f);
  put(industry(4), ind::TYPE, std::uint8_t{250});  // beyond the base productions
  std::uint64_t rated = 0;
  for (const auto& r : s.map.pool(PoolKind::Industry).records) {
    const Bytes b = r.bytes;
    rated += get(b, ind::INDUSTRY_TYPE) != 0 && get(b, ind::INACTIVE) == 0 &&
             get(b, ind::TYPE) < s.tables.growth.type_values.size() &&
             get(b, ind::INDUSTRY_TYPE) < s.industry_types.size();
  }
  // The yearly amount is reckoned on a quarter of this price, 100000: 91 percent lies 9 below 100
  // and gives -9000, 280 percent gives 180000, and both are kept in thousands.
  for (std::size_t i : {0u, 2u})
    put(industry(i), ind::PRICE_PAID, std::int32_t{400000});  // an owned industry's base
  run();
  // A computer's industry halves the distance below 100 and adds 5 above:
  // 91 and 280 percent give the yearly amounts; the reset's recount then
  // sets the level percentage from the level itself.
  EXPECT_EQ(static_cast<std::int16_t>(get(Bytes(industry(0)), ind::YEAR_THOUSANDS)), -9);
  EXPECT_EQ(get(Bytes(industry(2)), ind::YEAR_THOUSANDS), 180);
  EXPECT_FLOAT_EQ(get(Bytes(industry(0)), ind::RATING), 0.335f);
  EXPECT_FLOAT_EQ(get(Bytes(industry(2)), ind::RATING), 2.25f);
  // The percentage is 50 plus 100 times the level, cut to a whole number: 0.335 gives 83 and 2.25
  // gives 275. The 91 used for the yearly amount is 83 + 17 / 2 with the half dropped.
  EXPECT_EQ(get(Bytes(industry(0)), ind::LEVEL_PERCENT), 83);
  EXPECT_EQ(get(Bytes(industry(2)), ind::LEVEL_PERCENT), 275);
  EXPECT_EQ(s.counters.hit_count("industry_year_step"), rated);
}

TEST_F(YearEnd, WithNoEngineInAnyPassRowZeroSetsTheEngineValue) {
  w.clock = at(3000, 12, 28, 23, 59);
  for (auto& r : s.map.pool(PoolKind::Company).records)
    put(MutBytes(r.bytes), co::YEAR_COUNTERS.at(co::DELIVERY_TIME), 0);
  // The overrides lie in two runs of WEEK_FIGURES: engines below 62 start at entry 127, the rest
  // at 243 + 62 = 305.
  for (std::size_t i = 0; i < formats::ENGINE_COUNT; ++i)  // every scenario override: not offered
    put(MutBytes(s.map.global), g::WEEK_FIGURES.at(i < 62 ? 127 + i : 243 + i), std::uint16_t{0x8000});
  const auto v0 = static_cast<std::int32_t>(s.tables.image.read_u32(formats::ENGINE_TABLE_VA + 20));
  // A value below 5 counts as 4 and one above 200 as 200. The two halvings then leave a quarter,
  // so the result runs from 1 to 50 and fits the byte.
  const std::int32_t clamped = v0 < 5 ? 4 : std::min(v0, 200);
  EXPECT_EQ(year_engine_value(s, w), static_cast<std::uint8_t>(clamped * 0.5 * 0.5));
}

}  // namespace
}  // namespace kelvo::sim
