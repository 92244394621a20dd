/*
 * Checks how a computer company picks an engine and how it hires, keeps or replaces its manager.
 * Each test writes its inputs straight into the executable's table image, the global record and
 * the company records, then makes a context for a date and a company and reads back the result,
 * the records and the hit counters. Records, counters and the random state last for the whole
 * test, so a later pick or review sees what an earlier one left.
 */
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/ai/engine.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tests/ai_fixture.hpp"

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
using test::at;
namespace g = formats::global_field;
namespace co = formats::company_record;
namespace per = formats::person_record;

struct EngineChoice : test::AiWorld {
  std::int32_t pick(GameClock t) {
    OpContext& c = at_date(t, company_id(1));
    return ai_pick_engine(c);
  }
  void figure(std::uint32_t j, std::int16_t v) {
    put(company(1), co::FIGURE_SLOTS.at(engine_allowance_slot(j)), v);
  }
};

TEST_F(EngineChoice, NonElectricRowsComeFirstAndElectricOnesInTheSecondPass) {
  offer(3, 1000, ENGINE_KIND_ELECTRIC);
  offer(7, 10, 0);
  EXPECT_EQ(pick(at(1860, 3, 1, 0, 0)), 7);
  engine(7, 0, 10, 0);
  EXPECT_EQ(pick(at(1860, 3, 1, 0, 0)), 3);
}

TEST_F(EngineChoice, AnEngineReachesTheCompaniesInMonthSixOfItsFirstYear) {
  offer(5, 100, 0, 1860);
  EXPECT_EQ(pick(at(1860, 5, 28, 23, 59)), 0);  // nor in the last pass: its first year is not yet past
  EXPECT_EQ(s.counters.hit_count("ai_pick_engine"), 1u);
  offer(9, 100, 0, 1700);  // offered but outside its years
  // offer has just set the last year to 1900, so the range is narrowed afterwards; the other way
  // round, row 9 would be a valid choice in 1860.
  years(9, 1700, 1701);
  EXPECT_EQ(pick(at(1860, 6, 1, 0, 0)), 5);
}

TEST_F(EngineChoice, FiguresForceOrBarAnEngine) {
  years(4, 1900, 1950);  // forced outside its years and unlisted
  // Row 4 was never offered or listed and its years start in 1900, so nothing but this figure can
  // make it the pick in 1860.
  figure(4, 1);
  offer(6, 50, 0);
  figure(6, -1);  // barred, inside its years: only the last pass takes it
  w.random = 77;
  EXPECT_EQ(pick(at(1860, 3, 1, 0, 0)), 4);
  figure(4, 0);
  EXPECT_EQ(pick(at(1860, 3, 1, 0, 0)), 6);
  figure(6, -2);
  years(6, 1860, 1900);  // the last pass too needs its first year past
  EXPECT_EQ(pick(at(1860, 3, 1, 0, 0)), 0);
}

TEST_F(EngineChoice, EachQualifyingRowDrawsOnceAndAnEarlierRowKeepsATie) {
  // Equal choice values: the draws decide, and ties keep the earlier row.
  offer(10, 0, 0);
  // A choice value of 0 stays 0 after weighting, so rows 10 and 20 tie whatever they draw.
  offer(20, 0, 0);
  offer(30, 0, ENGINE_KIND_ELECTRIC);  // left out of the first pass, draws nothing
  w.random = 12345;
  std::uint32_t expected = 12345;
  // Replays the generator from the same seed, one draw each for rows 10 and 20. A further draw,
  // for row 30 or for the tie, would leave w.random at another value.
  for (int i = 0; i < 2; ++i) rng_range(expected, 0, 0x7FFF);
  EXPECT_EQ(pick(at(1860, 3, 1, 0, 0)), 10);
  EXPECT_EQ(w.random, expected);
}

TEST_F(EngineChoice, TheBestWeightedValueWins) {
  offer(2, 1000, 0);
  offer(8, 1300, 0);  // 80..120 % of each: 8 wins whenever its draw is not far below 2's
  w.random = 1;
  std::uint32_t r = 1;
  // Repeats the weighting by hand, so the draws must be taken in row order, 2 before 8. Remainder
  // 0 gives 80 and turns 1000 into 800; remainder 40 gives 120 and 1200.
  const std::int32_t a = static_cast<std::int32_t>(1000 * ((rng_range(r, 0, 0x7FFF) % 41 + 80) * 0.01));
  const std::int32_t b = static_cast<std::int32_t>(1300 * ((rng_range(r, 0, 0x7FFF) % 41 + 80) * 0.01));
  EXPECT_EQ(pick(at(1860, 3, 1, 0, 0)), b > a ? 8 : 2);
}

// Starts with every manager enabled, free and without bonuses, at salaries rising by 1000 from
// 50000, so a test writes only the rows it cares about. The first three companies hold 40 as
// manager, and with that a review hires without weighing anyone against a present manager.
struct ManagerReview : test::AiWorld {
  static constexpr std::uint32_t MANAGER_VA = formats::MANAGER_TABLE_VA;
  ManagerReview() {
    for (std::uint32_t i = 0; i < formats::MANAGER_COUNT; ++i) {
      manager(i, 50000 + 1000 * static_cast<std::int32_t>(i), {});
      put(MutBytes(s.map.global), g::MANAGER_ENABLED.at(i), 1);
      put(MutBytes(s.map.global), g::MANAGER_EMPLOYER.at(i), 0);
    }
    for (std::size_t c = 0; c < 3; ++c) {
      put(company(c), co::MANAGER, 40u);
      put(company(c), co::FOUNDING_YEAR, 1861);
      put(company(c), co::CANDIDATES.at(0), 30);
      put(company(c), co::CANDIDATES.at(1), 31);
    }
  }
  void manager(std::uint32_t i, std::int32_t salary,
               std::vector<std::pair<std::uint8_t, std::int8_t>> bonuses) {
    // A row has 17 bytes: the salary in the first four, then four pairs of a figure slot and a
    // signed amount. Manager 3 starts at 51, so its second pair lies at 57 and 58. Pairs not given
    // are zeroed, so a second call leaves none of the earlier bonuses.
    image_put<std::int32_t>(MANAGER_VA + 17 * i, salary);
    for (std::uint32_t n = 0; n < 4; ++n) {
      const auto b = n < bonuses.size() ? bonuses[n] : std::pair<std::uint8_t, std::int8_t>{0, 0};
      image_put<std::uint8_t>(MANAGER_VA + 17 * i + 4 + 2 * n, b.first);
      image_put<std::int8_t>(MANAGER_VA + 17 * i + 5 + 2 * n, b.second);
    }
  }
  void review(std::size_t c, GameClock t = at(1861, 3, 1, 0, 0)) {
    ai_review_manager(at_date(t, company_id(c)));
  }
  std::uint8_t employer(std::uint32_t m) { return get(Bytes(s.map.global), g::MANAGER_EMPLOYER.at(m)); }
  std::int16_t part(std::size_t c, std::uint32_t k) { return get(Bytes(company(c)), co::FIGURE_SLOTS.at(k)); }
};

TEST_F(ManagerReview, InTheFoundingYearTheCheapestFreeManagerIsHired) {
  manager(0, 90000, {{12, 5}});
  manager(3, 1000, {{12, 7}, {40, -3}});
  manager(4, 1000, {});                                        // equal worth: the lower index keeps it
  put(MutBytes(s.map.global), g::MANAGER_EMPLOYER.at(1), 99);  // another company's
  manager(1, 10, {});
  const std::int16_t p12 = part(1, 12), p40 = part(1, 40);
  review(1);
  EXPECT_EQ(get(Bytes(company(1)), co::MANAGER), 3u);
  EXPECT_EQ(employer(3), static_cast<std::uint8_t>(company_id(1)));
  EXPECT_EQ(part(1, 12), p12 + 7);
  EXPECT_EQ(part(1, 40), p40 - 3);
  EXPECT_EQ(get(Bytes(company(1)), co::MANAGER_REVIEW_YEAR), 1861);
  EXPECT_EQ(s.counters.hit_count("company_set_manager"), 1u);
  EXPECT_EQ(s.counters.hit_count("ai_review_manager"), 1u);
}

struct ValuedManagers : ManagerReview {
  ValuedManagers() {
    put(company(1), co::FOUNDING_YEAR, 1858);
    rule(184, 0.01);
    rule(992, 2.0);
    rule(1216, 1.0);
    rule(472, 1.0);
    put(company(1), co::PAST_INCOME.at(5), 1.0e6);
    put(company(1), co::PAST_INCOME.at(6), 1.0e6);
  }
  void rule(std::uint32_t offset, double v) { image_put<double>(formats::DATA_IMAGE_BASE + offset, v); }
  // Employment is recorded on both sides, in the company and in the manager's employer byte, and
  // the two must agree. The bonuses are not added to the company's figures; a test that follows
  // them sets the slots itself.
  void employ(std::size_t c, std::uint32_t m) {
    put(company(c), co::MANAGER, m);
    put(MutBytes(s.map.global), g::MANAGER_EMPLOYER.at(m), static_cast<std::uint8_t>(company_id(c)));
  }
};

// A gain counts at three quarters, 100000 as 75000, while a loss counts double. In the founding
// year the same manager scores 0, as the last check shows.
TEST_F(ValuedManagers, BonusesScoreAgainstLastYearsMoneyOnceTheCompanyIsAYearOld) {
  manager(6, 0, {{12, 10}});   // 0.1 of 1e6: 100000 scores 25000 + 50000
  manager(7, 0, {{12, -10}});  // -100000, doubled
  manager(8, 0, {{99, 50}});   // a figure the score leaves out
  OpContext& c = at_date(at(1861, 3, 1, 0, 0), company_id(1));
  EXPECT_EQ(manager_score(c, 6), 75000);
  EXPECT_EQ(manager_score(c, 7), -200000);
  EXPECT_EQ(manager_score(c, 8), 0);
  put(company(1), co::FOUNDING_YEAR, 1861);
  EXPECT_EQ(manager_score(c, 6), 0);
}

TEST_F(ValuedManagers, AHireSwapsTheBonusesAndRedrawsEveryOfferOfTheHiredManager) {
  manager(2, 1000, {{20, 4}});
  manager(5, 100, {{20, 9}, {21, 100}});  // 1e6 × 1.0: scores 750000
  employ(1, 2);
  put(company(1), co::FIGURE_SLOTS.at(20), std::int16_t{4});
  put(company(1), co::FIGURE_SLOTS.at(21), std::int16_t{32700});  // wraps at 16 bits
  // Puts manager 5 among the candidates of all three companies, in slot 0 for companies 0 and 2
  // and in slot 1 for company 1. The hire has to replace it at the rivals too.
  for (std::size_t c = 0; c < 3; ++c) put(company(c), co::CANDIDATES.at(c % 2), 5);
  review(1);
  EXPECT_EQ(get(Bytes(company(1)), co::MANAGER), 5u);
  EXPECT_EQ(employer(2), 0);
  EXPECT_EQ(employer(5), static_cast<std::uint8_t>(company_id(1)));
  EXPECT_EQ(part(1, 20), 9);
  EXPECT_EQ(part(1, 21), static_cast<std::int16_t>(32700 + 100 - 65536));
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NE(get(Bytes(company(c)), co::CANDIDATES.at(c % 2)), 5) << c;
}

TEST_F(ValuedManagers, APresentManagerStaysUnlessTheGainPaysForTheSalary) {
  manager(2, 1000, {});
  manager(0, 100, {{12, 10}});  // worth 74900, 74900 more than the present one
  employ(1, 2);
  rule(472, 0.001);  // 100 > 74.9: keep
  review(1);
  EXPECT_EQ(get(Bytes(company(1)), co::MANAGER), 2u);
  rule(472, 1.0);
  review(1, at(1863, 3, 1, 0, 0));
  EXPECT_EQ(get(Bytes(company(1)), co::MANAGER), 0u);
  // One count over both reviews shows that the first one changed nothing.
  EXPECT_EQ(s.counters.hit_count("company_set_manager"), 1u);
}

TEST_F(ValuedManagers, EngineBonusesDrawTwoEngineChoices) {
  manager(9, 0, {{26, 1}});
  offer(1, 100, 0);
  OpContext& c = at_date(at(1861, 3, 1, 0, 0), company_id(1));
  w.random = 5;
  // Scoring moves the random state: a bonus on slot 26 makes it choose an engine twice, and with
  // one row on offer each choice draws once. Scoring more managers, or in another order, can
  // therefore shift the draws that follow.
  manager_score(c, 9);
  EXPECT_EQ(s.counters.hit_count("ai_pick_engine"), 2u);
  std::uint32_t expected = 5;
  rng_range(expected, 0, 0x7FFF);
  rng_range(expected, 0, 0x7FFF);
  EXPECT_EQ(w.random, expected);
}

TEST_F(ManagerReview, AFreeManagerIsHiredWithoutComparisonAndAnEmployedOneNever) {
  for (std::uint32_t i = 0; i < formats::MANAGER_COUNT; ++i)
    put(MutBytes(s.map.global), g::MANAGER_EMPLOYER.at(i), i == 11 ? 0 : 200);
  image_put<double>(formats::DATA_IMAGE_BASE + 1216, 1.0e9);  // would keep any present manager
  review(2);
  EXPECT_EQ(get(Bytes(company(2)), co::MANAGER), 11u);
}

TEST_F(ManagerReview, TrainsCountByTheirEnginesKind) {
  const std::int32_t c = company_id(1);
  auto& trains = s.map.pool(PoolKind::Train).records;
  ASSERT_GE(trains.size(), 2u);
  for (auto& t : trains) put(MutBytes(t.bytes), formats::train_record::OWNER, c);
  const auto car = static_cast<std::int32_t>(s.map.pool(PoolKind::Car).records.at(0).id);
  put(MutBytes(trains[0].bytes), formats::train_record::FIRST_CAR, car);
  put(MutBytes(s.map.pool(PoolKind::Car).get(static_cast<std::uint64_t>(car))->bytes),
      formats::car_record::CAR_TYPE, std::uint8_t{50});
  put(MutBytes(trains[1].bytes), formats::train_record::FIRST_CAR, 0);  // counts as vehicle type 0
  // The kind is found in steps: the first car, its type 50, byte 47 of that vehicle row, engine
  // row 12, kind 2. The train without a car starts at type 0 and ends at engine row 0, kind 1.
  image_put<std::uint8_t>(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * 50 + 47, 12);
  image_put<std::uint8_t>(formats::MODEL_TABLE_VA + 47, 0);
  engine(12, 0, 0, 2);
  engine(0, 0, 0, 1);
  OpContext& ctx = at_date(at(1861, 3, 1, 0, 0), c);
  EXPECT_EQ(company_trains_of_kind(ctx.view, c, 2), 1);
  EXPECT_EQ(company_trains_of_kind(ctx.view, c, 1), 1);
  EXPECT_EQ(company_trains_of_kind(ctx.view, company_id(0), 1), 0);
}

}  // namespace
}  // namespace kelvo::sim
