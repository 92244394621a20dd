/*
 * Drives company_annual_review over the demo world and checks what it leaves behind. Each test
 * shapes a company's raw record first, then calls review_in, which sets the world clock to the
 * year under test and runs the review once. Results are read back from the same records or from
 * the hit counters, so a test that reviews twice sees the state and counts left by its first
 * review. Since a review may change the figures, the tests that need a certain starting state
 * twice build it again before the second call.
 */
#include "vesk-sim/tick/annual_review.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
using test::at;
namespace g = formats::global_field;
namespace co = formats::company_record;
namespace per = formats::person_record;

struct Review : ::testing::Test {
  World w = test::demo_world();
  SimState& s = *w.state;

  // The switches are set here because most tests need a review that can vote and liquidate; the
  // test that wants no consequences turns them off again itself.
  Review() {
    for (auto& r : s.map.pool(PoolKind::Person).records) put(MutBytes(r.bytes), per::PRESENT, 1);
    put(MutBytes(s.map.global), g::REVIEW_CONSEQUENCES, 1);
    put(MutBytes(s.map.global), g::SHAREHOLDER_VOTES, 1);
  }
  MutBytes company(std::size_t i = 0) { return s.map.pool(PoolKind::Company).records.at(i).bytes; }
  // Works on a decoded copy, so a change reaches the pool only through the encode after f returns.
  template <typename F>
  void edit(F&& f, std::size_t i = 0) {
    CompanyRecord r = CompanyRecord::decode(company(i));
    f(r);
    r.encode(company(i));
  }
  // The clock must be set before the call: the review gets no year argument, and both the odd year
  // rule and the founding year rule depend on the date.
  void review_in(std::int32_t year) {
    w.clock = at(year, 12, 28, 23, 59);
    company_annual_review(s, w);
  }
  // A year without price or value, and no shares held outside the market.
  void make_poor() {
    edit([](CompanyRecord& r) {
      r.income_of_year = {};
      r.past_income = {};
      r.figure_rows = {};
      r.accounts = {};
      r.demand = 0;
    });
    for (auto& p : s.map.pool(PoolKind::Person).records) put(MutBytes(p.bytes), per::HOLDINGS.at(0), 0);
  }
  // Three years of losses and debt.
  void make_insolvent() {
    // Row entry 11 holds -50000 for the running year and for the two before it, which makes the
    // three losing years.
    edit([](CompanyRecord& r) {
      r.income_of_year = {};
      r.past_income = {};
      r.figure_rows = {};
      r.accounts = {-5000, 0, 0, 0, 0, 0, 0, 100};
      r.income_of_year[11] = -50000;
      r.past_income[0][11] = -50000;
      r.past_income[1][11] = -50000;
    });
    // Clears two whole blocks of the balance history, then puts -1.0 in the first account of each,
    // so both past balances show debt as well.
    for (std::size_t k = 0; k < 2 * ACCOUNT_COUNT; ++k) put(company(), co::BALANCE_HISTORY.at(k), 0.0);
    for (std::size_t block : {0u, 1u}) put(company(), co::BALANCE_HISTORY.at(block * ACCOUNT_COUNT), -1.0);
  }
};

TEST_F(Review, ACompanyOutOfPlayIsNeitherReviewedNorCounted) {
  for (std::size_t i = 0; i < 3; ++i) put(company(i), co::IN_PLAY, 0);
  put(company(1), co::IN_PLAY, 1);
  review_in(1900);
  // The one hit belongs to the company put back in play.
  EXPECT_EQ(s.counters.hit_count("company_annual_review"), 1u);
}

TEST_F(Review, ScoreSalaryAndRatingsMoveAndStayInTheirBounds) {
  make_poor();
  put(company(), co::SCORE, 40);
  put(company(), co::SALARY, 20000);
  // Ratings run from 0 to 3100, so the slots start from different values.
  for (std::size_t r = 0; r < 32; ++r)
    put(company(), co::SERVICE_RATINGS.at(r), static_cast<std::int16_t>(100 * r));
  review_in(1900);
  EXPECT_LT(get(Bytes(company()), co::SCORE), 40);  // no price and no value: a poor year
  const std::int32_t pay = get(Bytes(company()), co::SALARY);
  EXPECT_GE(pay, 1000);
  EXPECT_EQ(pay % 1000, 0);
  for (std::size_t r = 0; r < 32; ++r) {
    const std::int32_t v = get(Bytes(company()), co::SERVICE_RATINGS.at(r));
    // A rating may move by 200 at most: slot 5 starts at 500 and must end between 300 and 700.
    EXPECT_LE(std::abs(v - 100 * static_cast<std::int32_t>(r)), 200) << r;
  }
  const std::int32_t overall = get(Bytes(company()), co::SERVICE_RATING);
  EXPECT_GE(overall, 0);
  EXPECT_LE(overall, 10000);
}

TEST_F(Review, ManagersAreChosenAgainOnlyInOddYearsAndAnIndexPastTheTableIsNone) {
  put(company(), co::CANDIDATES.at(0), 7);
  put(company(), co::CANDIDATES.at(1), 8);
  // 1900 is even, so both candidates must survive the review.
  review_in(1900);
  EXPECT_EQ(get(Bytes(company()), co::CANDIDATES.at(0)), 7);
  EXPECT_EQ(get(Bytes(company()), co::CANDIDATES.at(1)), 8);
  // 500 lies past the 40 managers, so the odd year has to replace it without using it as an index.
  put(company(), co::CANDIDATES.at(0), 500);
  review_in(1901);
  const std::int32_t a = get(Bytes(company()), co::CANDIDATES.at(0));
  const std::int32_t b = get(Bytes(company()), co::CANDIDATES.at(1));
  EXPECT_GE(a, 0);
  EXPECT_LT(a, 40);
  EXPECT_NE(a, b);
  EXPECT_NE(b, 8);
}

TEST_F(Review, AnInsolventCompanyIsLiquidatedOnlyWhenReviewsHaveConsequences) {
  make_insolvent();
  put(MutBytes(s.map.global), g::REVIEW_CONSEQUENCES, 0);
  review_in(1900);
  EXPECT_EQ(s.counters.hit_count("review_liquidation"), 0u);
  // Built again so that the second review meets the same insolvency whatever the first one wrote;
  // the switch is then the difference.
  make_insolvent();
  put(MutBytes(s.map.global), g::REVIEW_CONSEQUENCES, 1);
  review_in(1900);
  EXPECT_EQ(s.counters.hit_count("review_liquidation"), 1u);
  EXPECT_EQ(s.counters.hit_count("company_liquidate"), 1u);
}

TEST_F(Review, AFoundingYearCompanyIsNeverLiquidated) {
  make_insolvent();
  // The same figures led to liquidation in the test above, so the founding year alone must protect
  // the company here.
  put(company(), co::FOUNDING_YEAR, 1900);
  review_in(1900);
  EXPECT_EQ(s.counters.hit_count("review_liquidation"), 0u);
}

TEST_F(Review, TheChairmanFallsAtTheSecondLostVoteInARow) {
  const auto chairman = static_cast<std::uint64_t>(get(Bytes(company()), co::CHAIRMAN));
  // The order matters: make_poor empties figure_rows, so the -20 has to be written after it.
  const auto failing = [&] {
    make_poor();
    put(company(), co::SCORE, -100);
    edit([](CompanyRecord& r) { r.figure_rows[1][12] = -20; });
  };
  failing();
  review_in(1900);
  // The first lost vote only notes its year; the loss in 1901, directly after it, empties the
  // chair.
  EXPECT_EQ(get(Bytes(company()), co::LOST_VOTE_YEAR), 1900);
  EXPECT_EQ(get(Bytes(company()), co::CHAIRMAN), static_cast<std::int32_t>(chairman));
  failing();
  review_in(1901);
  EXPECT_EQ(get(Bytes(company()), co::CHAIRMAN), 0);
  EXPECT_EQ(s.counters.hit_count("review_fire_chairman"), 1u);
  EXPECT_EQ(get(Bytes(s.map.pool(PoolKind::Person).get(chairman)->bytes), per::CHAIRS), 0);
}

}  // namespace
}  // namespace kelvo::sim
