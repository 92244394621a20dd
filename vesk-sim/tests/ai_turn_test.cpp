/*
 * Tests the monthly turn of computer-run companies and persons. Turn makes the network step, train
 * review and investment of three companies due and leaves no town to build to; a test then runs a
 * month and reads the counters and the stamps in the records to see which steps ran.
 * PersonFounding adds a person rich enough to found a company. Counters add up within a test, so
 * an expected count includes the earlier turns. The last test uses no fixture: it plays the demo
 * save through World::update and compares the result with the start.
 */
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-sim/ai/ai.hpp"
#include "vesk-sim/ai/engine.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tests/ai_fixture.hpp"

#include <algorithm>
#include <tuple>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
using test::at;
namespace g = formats::global_field;
namespace h = formats::header_field;
namespace co = formats::company_record;
namespace per = formats::person_record;
namespace pr = formats::persona_row;

struct Turn : test::AiWorld {
  Turn() {
    for (auto f : {g::TRAINS_ALLOWED, g::TRACK_ALLOWED, g::STATIONS_ALLOWED})
      put(MutBytes(s.map.global), f, 1);
    // A turn date of 0 makes the network step due at once, and three network stations send it to
    // an extension instead of a first line. The 1861 stamp keeps the manager review quiet through
    // 1862.
    for (std::size_t c = 0; c < 3; ++c) {
      put(company(c), co::TURN_DATE, 0);
      put(company(c), co::NETWORK_STATIONS, 3);
      put(company(c), co::TRAIN_REVIEW_DATE, 1);
      put(company(c), co::INVESTMENT_DATE, 0);
      put(company(c), co::MANAGER_REVIEW_YEAR, 1861);
    }
    // No town to build to: every first line and extension fails.
    for (auto& r : s.map.pool(PoolKind::Place).records)
      put(MutBytes(r.bytes), formats::place_record::KIND, 1);
  }
  void turn(std::size_t c, GameClock t) {
    OpContext& ctx = at_date(t);
    ai_company_turn(ctx, company_id(c));
    // The turn must leave no company acting, whichever way it ends, including the early end after
    // a failed first line.
    EXPECT_EQ(ctx.acting_company, 0);
  }
  std::uint64_t hits(std::string_view name) { return s.counters.hit_count(name); }
  std::uint64_t gaps(std::string_view name) { return s.counters.gap_count(name); }
  // The value goes into the table row that the person's PERSONA byte selects, so other persons
  // with the same row change as well.
  void persona(std::int32_t person, formats::Field<std::int32_t> f, std::int32_t v) {
    const std::int8_t p = get(Bytes(this->person(person)), per::PERSONA);
    image_put<std::int32_t>(static_cast<std::uint32_t>(pr::TABLE_VA + pr::SIZE * p + f.offset), v);
  }
};

TEST_F(Turn, TheSpecialCargoOptionStopsEveryTurn) {
  put(MutBytes(s.map.header), h::OPTION_A, 1);
  const auto before = s.counters.hits;
  at_date(at(1861, 8, 1, 0, 0));
  const MonthlyTurn persons = ai_monthly_turn(*view);
  EXPECT_TRUE(persons.traders.empty() && persons.outcomes.empty());
  EXPECT_TRUE(ai_companies_turn(*view).empty());
  // The option has to act before the first counted step: empty results alone would not show that
  // nothing ran.
  EXPECT_EQ(s.counters.hits, before);
}

TEST_F(Turn, HumanChairmenKeepTheirCompaniesOutOfTheTurn) {
  put(person(chairman(0)), per::HUMAN, 1);
  put(company(1), co::CHAIRMAN, 999);  // names no person: plays as a computer company
  put(company(2), co::CHAIRMAN, 0);
  const ByteVec human = ByteVec(company(0).begin(), company(0).end());
  at_date(at(1862, 3, 1, 0, 0));
  ai_companies_turn(*view);
  EXPECT_EQ(hits("ai_company_turn"), 2u);
  EXPECT_EQ(hits("company_ai_finance"), 2u);
  // Compared byte for byte, so not even a timer of the human's company may move.
  EXPECT_TRUE(std::ranges::equal(human, company(0)));
}

TEST_F(Turn, TheNetworkStepWaitsByTheChairmansPace) {
  // (chairman, pace, waiting days per drawn day)
  const std::int32_t someone = chairman(1);
  for (const auto& [who, pace, factor] :
       std::initializer_list<std::tuple<std::int32_t, std::int32_t, double>>{
           {0, 0, 2.0}, {someone, 100, 1.0}, {someone, 300, 0.0}}) {
    put(company(1), co::CHAIRMAN, who);
    if (who != 0) persona(who, pr::PACE, pace);
    put(company(1), co::TURN_DATE, 0);
    // Both generators start from 99, so the local draw repeats the one the turn makes. A new draw
    // ahead of it in the turn would shift the expected date.
    w.random = 99;
    std::uint32_t r = 99;
    // The drawn wait is 180 to 360 days. With k = 200, a company without a chairman waits 2 × 200
    // + 60 = 460 days, pace 100 gives 260 and pace 300 only the 60.
    const auto k = static_cast<std::uint32_t>(rng_range(r, 0, 0x7FFF)) % 181 + 180;
    const GameClock t = at(1862, 3, 1, 0, 0);
    turn(1, t);
    // The extension fails for now: 60 days more.
    EXPECT_EQ(static_cast<std::uint32_t>(get(Bytes(company(1)), co::TURN_DATE)),
              static_cast<std::uint32_t>(t) + static_cast<std::uint32_t>(k * 1440 * factor) + 60 * 1440)
        << pace;
  }
  EXPECT_EQ(hits("ai_extend_network"), 3u);
  // A failed extension, unlike a failed first line, lets the rest of the turn go on.
  EXPECT_EQ(hits("company_ai_finance"), 3u);
}

TEST_F(Turn, AFailedFirstLineEndsTheMonthBeforeTheFinanceStep) {
  // Without network stations the step plans a first line. Its failure ends the whole turn, so
  // neither finance nor investment is reached that month.
  put(company(1), co::NETWORK_STATIONS, 0);
  turn(1, at(1862, 9, 1, 0, 0));
  EXPECT_EQ(hits("ai_plan_first_line"), 1u);
  EXPECT_EQ(hits("company_ai_finance"), 0u);
  EXPECT_EQ(hits("ai_industry_investment"), 0u);
  // Next month the network step waits: the rest of the turn runs.
  turn(1, at(1862, 10, 1, 0, 0));
  EXPECT_EQ(hits("ai_plan_first_line"), 1u);
  EXPECT_EQ(hits("company_ai_finance"), 1u);
}

TEST_F(Turn, ManagerReviewsRunOnceInOddYearsOnly) {
  put(company(1), co::MANAGER_REVIEW_YEAR, 0);
  // The stamp of 0 makes a review overdue, so only the even year holds it back. In 1863 the March
  // turn reviews and stamps the year, and that stamp stops April.
  turn(1, at(1862, 3, 1, 0, 0));
  EXPECT_EQ(hits("ai_review_manager"), 0u);
  turn(1, at(1863, 3, 1, 0, 0));
  turn(1, at(1863, 4, 1, 0, 0));
  EXPECT_EQ(hits("ai_review_manager"), 1u);
  EXPECT_EQ(get(Bytes(company(1)), co::MANAGER_REVIEW_YEAR), 1863);
}

TEST_F(Turn, TimersOfTrainReviewsAndInvestments) {
  turn(1, at(1862, 7, 28, 0, 0));  // July: no investment; a review stamped 1 is long due
  EXPECT_EQ(hits("ai_industry_investment"), 0u);
  EXPECT_EQ(hits("ai_manage_trains"), 1u);
  EXPECT_EQ(get(Bytes(company(1)), co::TRAIN_REVIEW_DATE), at(1862, 7, 28, 0, 0));
  turn(1, at(1862, 8, 1, 0, 0));
  EXPECT_EQ(hits("ai_industry_investment"), 1u);
  EXPECT_EQ(get(Bytes(company(1)), co::INVESTMENT_DATE), at(1862, 8, 1, 0, 0));
  EXPECT_EQ(hits("ai_manage_trains"), 1u);  // reviewed 4 days ago
  // Months count 28 days here, so 28 July to 28 December is 5 × 28 = 140 days. That is long enough
  // for another train review, while 139 days are too few for another investment.
  turn(1, at(1862, 12, 28, 0, 0));          // 139 days after the investment, 140 after the review
  EXPECT_EQ(hits("ai_industry_investment"), 1u);
  EXPECT_EQ(hits("ai_manage_trains"), 2u);
}

TEST_F(Turn, TheEngineOfTheMonthSetsTheElectricTrackFlag) {
  offer(4, 100, ENGINE_KIND_ELECTRIC);
  put(company(1), co::ELECTRIC_TRACK, 0);
  turn(1, at(1862, 3, 1, 0, 0));
  EXPECT_EQ(get(Bytes(company(1)), co::ELECTRIC_TRACK), 1);
  // The flag is set anew from the month's engine, so it must fall as well as rise.
  offer(5, 100, 0);
  turn(1, at(1862, 4, 1, 0, 0));
  EXPECT_EQ(get(Bytes(company(1)), co::ELECTRIC_TRACK), 0);
}

struct PersonFounding : Turn {
  std::int32_t p = 0;
  // Sets up a person with nothing on record against a founding: no chair, no earlier founding, no
  // delay and cash above the 80000 limit. A test then changes one condition at a time.
  PersonFounding() {
    put(MutBytes(s.map.global), g::COMPUTER_FOUNDING, 1);
    put(MutBytes(s.map.global), g::BUYING_ALLOWED, 0);
    put(MutBytes(s.map.global), g::START_TRIPLE.at(0), std::uint16_t{1851});
    put(MutBytes(s.map.global), g::START_TRIPLE.at(1), std::uint16_t{1 << 8 | 1});
    put(MutBytes(s.map.global), g::START_TRIPLE.at(2), std::uint16_t{0});
    p = static_cast<std::int32_t>(s.map.pool(PoolKind::Person).records.back().id);
    put(person(p), per::CHAIRS, 0);
    put(person(p), per::TURN_DELAY, 0);
    put(person(p), per::INVESTOR, 0);
    put(person(p), per::FOUNDINGS, 0);
    put(person(p), per::CASH, 100000.0);
  }
  void person_turn(GameClock t = at(1852, 3, 1, 0, 0)) {
    OpContext& ctx = at_date(t);
    ai_person_turn(ctx, p);
    listed = ctx.persons == std::vector<std::int32_t>{p};
  }
  bool listed = false;
};

TEST_F(PersonFounding, ARichPersonsDryRunFailsAndWaitsFiveYears) {
  put(person(p), per::CASH, 80000.0);
  person_turn();
  EXPECT_EQ(hits("ai_plan_first_line"), 0u);
  EXPECT_FALSE(listed);
  // Exactly 80000 was refused above, so the cash must exceed the limit, if only by a half.
  put(person(p), per::CASH, 80000.5);
  person_turn();
  EXPECT_EQ(hits("ai_plan_first_line"), 1u);
  EXPECT_EQ(get(Bytes(person(p)), per::INVESTOR), 1);
  // 483840 minutes are 336 days of 1440 minutes, or twelve months of 28 days. The field holds the
  // length of the wait, with no date added.
  EXPECT_EQ(get(Bytes(person(p)), per::TURN_DELAY), 5 * 483840);
  EXPECT_TRUE(listed);
  person_turn();  // not before five years have passed
  EXPECT_EQ(hits("ai_plan_first_line"), 1u);
  EXPECT_EQ(gaps("ai_company_create"), 0u);
}

TEST_F(PersonFounding, OnlyBothCrowdingSwitchesLetAPersonDecline) {
  put(MutBytes(s.map.global), g::BUYING_ALLOWED, 1);
  put(MutBytes(s.map.global), g::LAND_TILES, 0);
  persona(p, pr::RATING, 0);  // three companies on an empty map: far too crowded
  put(MutBytes(s.map.global), g::TRADE_ANY_COMPANY, 0);
  person_turn();
  EXPECT_EQ(hits("ai_plan_first_line"), 1u);
  // The first turn's failed dry run left a five-year delay, which would stop the second turn
  // before it reached the crowding check.
  put(person(p), per::TURN_DELAY, 0);
  put(MutBytes(s.map.global), g::TRADE_ANY_COMPANY, 1);
  person_turn();
  EXPECT_EQ(hits("ai_plan_first_line"), 1u);
  // Declining costs one year of waiting, where a failed dry run costs five.
  EXPECT_EQ(get(Bytes(person(p)), per::TURN_DELAY), 483840);
  EXPECT_EQ(get(Bytes(person(p)), per::INVESTOR), 1);
}

TEST_F(PersonFounding, AFounderTriesAgainOnlyWhereASecondCompanyIsAllowed) {
  put(person(p), per::FOUNDINGS, 1);
  person_turn();
  EXPECT_EQ(hits("ai_person_turn"), 1u);
  EXPECT_EQ(hits("ai_plan_first_line"), 0u);
  put(MutBytes(s.map.global), g::SECOND_FOUNDING, 1);
  // The refused turn set no delay, so the switch alone decides whether this one gets to the dry
  // run.
  person_turn();
  EXPECT_EQ(hits("ai_plan_first_line"), 1u);
}

TEST_F(PersonFounding, ChairmenAndInvestorsTradeComputerPersonsInTurn) {
  put(person(chairman(0)), per::HUMAN, 1);
  at_date(at(1862, 3, 1, 0, 0));
  const MonthlyTurn turn = ai_monthly_turn(*view);
  // Built after the turn on purpose, because a person can become an investor during it: p starts
  // with INVESTOR at 0 and has 1 once its dry run fails. The traders must also come in pool order.
  std::vector<std::int32_t> expected;
  for (const auto& r : s.map.pool(PoolKind::Person).records) {
    const auto id = static_cast<std::int32_t>(r.id);
    if (id == chairman(0)) continue;
    if (get(Bytes(r.bytes), per::CHAIRS) != 0 || get(Bytes(r.bytes), per::INVESTOR) != 0)
      expected.push_back(id);
  }
  EXPECT_EQ(turn.traders, expected);
  EXPECT_TRUE(std::ranges::find(turn.traders, p) != turn.traders.end());  // failed its dry run
  EXPECT_EQ(hits("ai_person_turn"), s.map.pool(PoolKind::Person).records.size() - 1);
}

}  // namespace
}  // namespace kelvo::sim

namespace kelvo::sim {
namespace {

namespace ind = formats::industry_record;

// The demo save's two computer boards over 280 days, April 1851 to
// February 1852: each reviews its manager and keeps one marked as hired by
// it, waits for its next network step, invests once from August and sets
// its December dividend; the company with a network buys the building
// beside its own station. The human company's timers stay as they were.
TEST(ComputerBoardsOverTheDemoYear, ReviewInvestAndPayAndPlayTheSameTwice) {
  // Seeded as the program seeds an opened save: whether the company with a
  // network has the two stations that investing needs by August depends on
  // where its first extension went.
  const auto play = [] {
    World w = World::from_loaded(test::demo_save(), test::tables(), 1);
    w.command(WorldCommand::seed_random(1));
    // 280 days are ten months of 28 days; in steps of 320 minutes that makes 403200 / 320 = 1260
    // updates.
    for (std::int64_t m = 0; m < 280 * std::int64_t{MINUTES_PER_DAY}; m += 320) w.update(320);
    return w;
  };
  const World w = play();
  const formats::Map& m = w.state->map;
  const formats::Map& start = test::demo_save();
  // Buildings of the save that the company owns now and nobody owned before.
  const auto bought_by = [&](std::int32_t company) {
    std::vector<std::uint64_t> out;
    for (const auto& r : m.pool(PoolKind::Industry).records) {
      // A building that is not in the starting save has no earlier owner to compare, so it is left
      // out.
      const formats::PoolRecord* was = start.pool(PoolKind::Industry).get(r.id);
      if (was && get(Bytes(r.bytes), ind::OWNER_ID) == company && get(Bytes(was->bytes), ind::OWNER_ID) == 0)
        out.push_back(r.id);
    }
    return out;
  };
  std::size_t boards = 0;
  for (const auto& r : m.pool(PoolKind::Company).records) {
    const Bytes c = r.bytes;
    const auto id = static_cast<std::int32_t>(r.id);
    const Bytes before = start.pool(PoolKind::Company).get(r.id)->bytes;
    const Bytes chair = m.pool(PoolKind::Person).get(std::uint64_t(get(c, co::CHAIRMAN)))->bytes;
    if (get(chair, per::HUMAN) != 0) {
      for (auto f : {co::TURN_DATE, co::MANAGER_REVIEW_YEAR, co::INVESTMENT_DATE, co::DIVIDEND_DECISION_YEAR})
        EXPECT_EQ(get(c, f), get(before, f));
      continue;
    }
    ++boards;
    SCOPED_TRACE(id);
    EXPECT_EQ(get(c, co::MANAGER_REVIEW_YEAR), 1851);
    const std::uint32_t manager = get(c, co::MANAGER);
    // The number is an index in the next check, so one out of range has to end the test here. The
    // employer entry is compared with the low byte of the company's id only.
    ASSERT_LT(manager, formats::MANAGER_COUNT);
    EXPECT_EQ(get(Bytes(m.global), g::MANAGER_EMPLOYER.at(manager)), id & 0xFF);
    EXPECT_GT(static_cast<std::uint32_t>(get(c, co::TURN_DATE)), static_cast<std::uint32_t>(w.clock));
    const std::int32_t invested = get(c, co::INVESTMENT_DATE);
    EXPECT_GE(invested, at(1851, 8, 1, 0, 0));
    EXPECT_LT(invested, at(1852, 1, 1, 0, 0));
    EXPECT_EQ(get(c, co::DIVIDEND_DECISION_YEAR), 1851);
    const std::vector<std::uint64_t> bought = bought_by(id);
    if (get(before, co::NETWORK_STATIONS) == 0) {
      EXPECT_TRUE(bought.empty());  // it never has the two stations that investing needs
      continue;
    }
    ASSERT_EQ(bought.size(), 1u);
    const Bytes was = start.pool(PoolKind::Industry).get(bought[0])->bytes;
    EXPECT_GE(get(was, ind::LEVEL_PERCENT), 108);
    // The whole change of account 5 over the run is the price of this one building, so any other
    // booking there would break the match.
    EXPECT_EQ(get(c, co::ACCOUNTS.at(5)) - get(before, co::ACCOUNTS.at(5)),
              get(Bytes(m.pool(PoolKind::Industry).get(bought[0])->bytes), ind::PRICE_PAID));
  }
  EXPECT_EQ(boards, 2u);
  // A second run from the same save and seed must end in the same bytes, which catches a result
  // that depends on anything outside the saved state and the seed.
  EXPECT_EQ(play().to_save().to_bytes(), w.to_save().to_bytes());
}

}  // namespace
}  // namespace kelvo::sim
