/*
 * Checks the monthly finance decisions of a computer company and its buying of industry buildings.
 * Both fixtures start from a company that qualifies, and the tests then move single conditions
 * across their limits. Finance results are read back from the company record, while a building
 * purchase is read from the outcome entries of the context. Settings, flags and balances persist
 * between the runs of one test, so a second run starts from what the first left unless the test
 * edits it.
 */
#include "vesk-formats/records/growth_row.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/ai/finance.hpp"
#include "vesk-sim/tests/ai_fixture.hpp"

#include <algorithm>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
using test::at;
namespace g = formats::global_field;
namespace h = formats::header_field;
namespace co = formats::company_record;
namespace ind = formats::industry_record;

struct ComputerBoard : test::AiWorld {
  ComputerBoard() {
    for (auto f : {g::BANKRUPTCY_ALLOWED, g::BUY_BACK_ALLOWED, g::BOND_ISSUE_ALLOWED, g::BOND_REPAY_ALLOWED,
                   g::DIVIDEND_CHANGES_ALLOWED})
      put(MutBytes(s.map.global), f, 1);
    edit([](CompanyRecord& r) {
      r.bonds.clear();
      r.founding_year = 1850;
      r.bankruptcy_year = 0;
      // A sound earner with assets and equity: creditworthy.
      r.accounts[0] = 100000;
      r.accounts[1] = 5.0e6;
      r.accounts[6] = 0;
      r.accounts[7] = -5.0e6;
      for (auto& year : r.past_income) year[0] = 2.0e6;
    });
    // No dividend has been decided in the years the tests use, and the built flag is down, so the
    // repayments and buy-backs of a building month wait until a test raises it.
    put(company(1), co::DIVIDEND_DECISION_YEAR, 0);
    put(company(1), co::BUILT_THIS_TURN, 0);
  }
  template <typename F>
  void edit(F f) {
    // Decodes the current bytes on each call, so fields written directly with put survive an edit.
    // Encoding a record kept from before a run would bring its old values back.
    CompanyRecord r = CompanyRecord::decode(company(1));
    f(r);
    r.encode(company(1));
  }
  CompanyRecord record() { return CompanyRecord::decode(company(1)); }
  // March keeps the December dividend out of the way. Each run gets a new view, so view->events
  // belongs to the latest run alone.
  void run(GameClock t = at(1862, 3, 1, 0, 0)) {
    OpContext& ctx = at_date(t, company_id(1));
    company_ai_finance(ctx, company_id(1));
  }
  void off(formats::Field<std::uint8_t> f) { put(MutBytes(s.map.global), f, 0); }
};

// Each loan brings 490000 in cash, and borrowing goes on while cash is below the limit: -900000
// becomes -410000, still too low, and a second bond makes it 80000. Exactly -250000 borrows
// nothing.
TEST_F(ComputerBoard, EmergencyLoansOnlyBelowMinus250000) {
  for (const auto& [cash, bonds] : std::initializer_list<std::pair<double, std::size_t>>{
           {-250000.0, 0}, {-250001.0, 1}, {-900000.0, 2}}) {
    edit([&](CompanyRecord& r) {
      r.bonds.clear();
      r.accounts[0] = cash;
    });
    run();
    EXPECT_EQ(record().bonds.size(), bonds) << cash;
    EXPECT_EQ(record().accounts[0], cash + 490000.0 * static_cast<double>(bonds));
  }
  EXPECT_EQ(s.counters.hit_count("ai_bankruptcy_news"), 0u);
}

TEST_F(ComputerBoard, ExpensiveBondsAreRefinancedButNoNewBondIsIssued) {
  edit([](CompanyRecord& r) {
    r.bonds = {{500000, 1870, 0.25f}, {100000, 1870, 0.01f}};
    r.accounts[6] = -600000;  // the bonds owed
    r.accounts[0] = 1.0e6;    // no emergency loan follows
  });
  run();
  ASSERT_EQ(record().bonds.size(), 1u);
  EXPECT_EQ(record().bonds[0].rate, 0.01f);
  off(g::BOND_ISSUE_ALLOWED);  // repayment alone does not refinance
  edit([](CompanyRecord& r) { r.bonds = {{500000, 1870, 0.25f}}; });
  run();
  EXPECT_EQ(record().bonds.size(), 1u);
}

TEST_F(ComputerBoard, ABuildingMonthRepaysBondsFromSurplusCashDownToSixPercent) {
  // Issuing is off to keep refinancing out, and buy-backs are off so that they do not compete for
  // the same cash. With 800000 the bonds at 7 and 6 percent are repaid and the one at 5 percent
  // stays; with 600000 none is.
  off(g::BOND_ISSUE_ALLOWED);
  off(g::BUY_BACK_ALLOWED);
  const std::vector<Bond> bonds{{50000, 1870, 0.05f}, {50000, 1870, 0.06f}, {50000, 1870, 0.07f}};
  edit([&](CompanyRecord& r) {
    r.bonds = bonds;
    r.accounts[0] = 800000;
  });
  run();
  EXPECT_EQ(record().bonds.size(), 3u);  // not without the built-this-turn flag
  put(company(1), co::BUILT_THIS_TURN, 1);
  run();
  EXPECT_EQ(record().bonds, std::vector<Bond>{bonds[0]});
  edit([&](CompanyRecord& r) {
    r.bonds = bonds;
    r.accounts[0] = 600000;
  });
  run();
  EXPECT_EQ(record().bonds.size(), 3u);
}

TEST_F(ComputerBoard, ABuildingMonthBuysBackLotsWhileCashAndFloatAllow) {
  off(g::BOND_REPAY_ALLOWED);
  put(company(1), co::BUILT_THIS_TURN, 1);
  put(company(1), co::CHAIRMAN, 0);
  edit([](CompanyRecord& r) {
    r.accounts[0] = 5.0e6;
    r.shares = 1000000;
  });
  const std::uint32_t shares = record().shares;
  run();
  const CompanyRecord after = record();
  EXPECT_LT(after.shares, shares);
  // Shares are bought in lots, so the fall is a whole multiple of 1000; the number of lots is left
  // open here.
  EXPECT_EQ((shares - after.shares) % 1000, 0u);
  EXPECT_LT(after.accounts[0], 5.0e6);
  put(MutBytes(s.map.header), h::FINANCE_MODE, 2);  // no buy-backs in this mode
  run();
  EXPECT_EQ(record().shares, after.shares);
}

TEST_F(ComputerBoard, AHopelessCompanyGoesBankruptUnlessItActedThisMonth) {
  off(g::BOND_ISSUE_ALLOWED);
  edit([](CompanyRecord& r) {
    r.accounts[0] = -400000;
    for (auto& year : r.past_income) year = {-30000};
    r.bonds = {{100000, 1870, 0.05f}};
  });
  run();
  EXPECT_EQ(s.counters.hit_count("ai_bankruptcy_news"), 1u);
  ASSERT_EQ(view->events.size(), 1u);
  EXPECT_EQ(view->events[0].bytes[0], 7);
  EXPECT_EQ(record().bankruptcy_year, 1862);
  // Bankruptcy halves the bond, 100000 to 50000, and keeps it on the books.
  EXPECT_EQ(record().bonds[0].amount, 50000);
  // Five years must pass before the next; one losing year less saves it too.
  run(at(1866, 3, 1, 0, 0));
  EXPECT_EQ(s.counters.hit_count("ai_bankruptcy_news"), 1u);
}

// The same profit in this year and the two before it is 600000 over 100000 shares, or 6 a share;
// the test asks only for a positive dividend. The stored decision year is what stops the second
// December run.
TEST_F(ComputerBoard, TheDecemberDividendFollowsTheWeightedProfit) {
  edit([](CompanyRecord& r) {
    r.income_of_year = {600000};
    r.past_income[0] = {600000};
    r.past_income[1] = {600000};
    r.shares = 100000;
    r.dividend_per_share = 0;
  });
  run(at(1862, 11, 1, 0, 0));
  EXPECT_EQ(record().dividend_per_share, 0.0f);  // only in December
  run(at(1862, 12, 1, 0, 0));
  EXPECT_EQ(get(Bytes(company(1)), co::DIVIDEND_DECISION_YEAR), 1862);
  const float first = record().dividend_per_share;
  EXPECT_GT(first, 0.0f);
  run(at(1862, 12, 2, 0, 0));  // decided this year already
  EXPECT_EQ(record().dividend_per_share, first);
}

TEST_F(ComputerBoard, NoSharesOutstandingGiveNoDividend) {
  edit([](CompanyRecord& r) {
    r.income_of_year = {600000};
    r.shares = 0;
    // Starts above zero, so the test shows that the dividend is cleared, and not just left alone,
    // when there are no shares to divide by.
    r.dividend_per_share = 2;
  });
  run(at(1862, 12, 1, 0, 0));
  EXPECT_EQ(record().dividend_per_share, 0.0f);
}

TEST_F(ComputerBoard, FinanceModesCutTheDividendEveryMonth) {
  // The modes act even though dividend changes are switched off: mode 1 leaves 0.66 of the
  // dividend and mode 2 clears it.
  off(g::DIVIDEND_CHANGES_ALLOWED);
  edit([](CompanyRecord& r) { r.dividend_per_share = 1.0f; });
  put(MutBytes(s.map.header), h::FINANCE_MODE, 1);
  run();
  EXPECT_EQ(record().dividend_per_share, static_cast<float>(1.0f * 0.66));
  put(MutBytes(s.map.header), h::FINANCE_MODE, 2);
  run();
  EXPECT_EQ(record().dividend_per_share, 0.0f);
}

TEST_F(ComputerBoard, TheFreeFloatLeavesOutLongHoldingsOfLivePersons) {
  OpContext& ctx = at_date(at(1862, 3, 1, 0, 0), company_id(1));
  // The expected sum comes from the holdings in the demo save, whose persons the fixture has all
  // marked as present. Short positions are negative and count as zero, so they do not enlarge the
  // float.
  std::int32_t held = 0;
  const auto slot = 1u;  // the company's place in the list of companies in play
  for (const auto& r : s.map.pool(PoolKind::Person).records)
    held += std::max(0, get(Bytes(r.bytes), formats::person_record::HOLDINGS.at(slot)));
  EXPECT_EQ(company_free_float(ctx.view, company_id(1), 100000), 100000 - held);
  std::int32_t unlisted = 0;  // an unlisted company reads the four bytes before the holdings
  for (const auto& r : s.map.pool(PoolKind::Person).records)
    unlisted +=
        std::max(0, static_cast<std::int32_t>(get(Bytes(r.bytes), formats::person_record::HOLDING_UNLISTED)));
  EXPECT_EQ(company_free_float(ctx.view, 999, 5), 5 - unlisted);
}

struct Investment : test::AiWorld {
  static constexpr std::uint8_t TYPE = 60;
  static constexpr std::uint8_t KIND = 5;
  std::int32_t c = 0;
  Investment() {
    c = company_id(1);
    put(company(1), co::STATION_COUNT, 2);
    put(company(1), co::CASH, 1.0e6);
    put(company(1), co::CHAIRMAN, 0);  // threshold 0.16
    put(company(1), co::TERRITORY_ACCESS.at(0), std::uint8_t{2});
    put(MutBytes(s.map.global), g::GAME_LEVEL, 2);
    put(MutBytes(s.map.global), g::BUILDING_PURCHASE, 1);
    image_put<std::int32_t>(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * TYPE, 100000);
    image_put<std::uint8_t>(formats::GROWTH_TABLE_VA + formats::GROWTH_ROW_SIZE * KIND + 1, 1);
    // A purchase needs a level of at least 108. Setting every building of the save to 100 leaves
    // only those a test offers.
    for (auto& r : s.map.pool(PoolKind::Industry).records) put(MutBytes(r.bytes), ind::LEVEL_PERCENT, 100);
  }
  MutBytes building(std::size_t i) { return s.map.pool(PoolKind::Industry).records.at(i).bytes; }
  std::int32_t building_id(std::size_t i) { return get(Bytes(building(i)), ind::OWN_ID); }
  // A profitable unowned building without stations in territory 0.
  void offer(std::size_t i, std::uint16_t level, std::int16_t profit) {
    const MutBytes b = building(i);
    put(b, ind::OWN_ID, static_cast<std::uint16_t>(s.map.pool(PoolKind::Industry).records.at(i).id));
    put(b, ind::TYPE, TYPE);
    put(b, ind::INDUSTRY_TYPE, KIND);
    put(b, ind::LEVEL_PERCENT, level);
    // Profit is stored in thousands and weighed against the price of 100000 set for this type: 20
    // means 20000, or 0.2 per unit of price.
    put(b, ind::YEAR_THOUSANDS, static_cast<std::uint16_t>(profit));
    put(b, ind::OWNER_ID, 0);
    put(b, ind::LINKED_STATIONS, 0);
    put(b, ind::TERRITORY, 0);
  }
  // Returns a copy, because the next at_date destroys the context that holds the outcomes. The
  // building stays unowned after a reported purchase, so a test can ask again and get the same
  // one.
  std::vector<OutcomeEntry> invest() {
    OpContext& ctx = at_date(at(1862, 8, 1, 0, 0), c);
    ai_industry_investment(ctx);
    return ctx.outcomes;
  }
  std::int32_t bought() {
    const auto items = invest();
    return items.empty() ? 0 : core::get_le<std::int32_t>(items[0].bytes, 8);
  }
};

TEST_F(Investment, TheBestProfitForItsPriceAboveTheThreshold) {
  offer(0, 108, 20);  // 0.2 per unit of price
  offer(1, 107, 90);  // not profitable enough a building
  offer(2, 110, 30);
  const auto items = invest();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes[0], 0);
  EXPECT_EQ(core::get_le<std::int32_t>(items[0].bytes, 4), c);
  EXPECT_EQ(core::get_le<std::int32_t>(items[0].bytes, 8), building_id(2));
  // 16000 / 100000 equals the threshold and so fails, which leaves building 0 with 0.2 as the
  // best.
  offer(2, 110, 16);  // 0.16 is not above the threshold
  EXPECT_EQ(bought(), building_id(0));
  offer(3, 108, 20);  // a tie keeps the first
  EXPECT_EQ(bought(), building_id(0));
  EXPECT_EQ(s.counters.hit_count("ai_industry_investment"), 3u);
}

TEST_F(Investment, BuildingsItCannotOrMayNotBuyAreSkipped) {
  // The first three offers yield 0.5, 0.4 and 0.3, all well above the threshold, so a missed check
  // would show up as a purchase. Building 3 is then a valid offer, and the conditions on the
  // company are broken one at a time, each put back before the next.
  offer(0, 108, 50);
  put(building(0), ind::OWNER_ID, static_cast<std::uint16_t>(c));  // its own already
  offer(1, 108, 40);
  put(building(1), ind::INDUSTRY_TYPE, 53);  // past the building-kind table
  offer(2, 108, 30);
  put(building(2), ind::TYPE, 122);  // past the building-type table
  EXPECT_EQ(bought(), 0);
  offer(3, 108, 20);
  put(company(1), co::CASH, 100000.0);  // no more than the price
  EXPECT_EQ(bought(), 0);
  put(company(1), co::CASH, 1.0e6);
  put(company(1), co::TERRITORY_ACCESS.at(0), std::uint8_t{1});  // no track rights there
  EXPECT_EQ(bought(), 0);
  put(company(1), co::TERRITORY_ACCESS.at(0), std::uint8_t{2});
  put(company(1), co::STATION_COUNT, 1);
  EXPECT_EQ(bought(), 0);
  put(company(1), co::STATION_COUNT, 2);
  put(MutBytes(s.map.global), g::GAME_LEVEL, 1);
  EXPECT_EQ(bought(), 0);
}

TEST_F(Investment, AStationOfItsOwnWeighsMore) {
  offer(0, 108, 20);
  offer(1, 108, 19);
  // Both buildings use one link record that leads to one station, so changing that station's
  // company changes both weights. A rival's station scales by 0.7: 0.2 becomes 0.14 and 0.19
  // becomes 0.133. The company's own scales by 1.1, to 0.22 and 0.209. Without a station building
  // 0 stays at 0.2, and building 1 wins.
  const auto link_id = static_cast<std::int32_t>(s.map.pool(PoolKind::Link).records.at(0).id);
  const auto station = static_cast<std::int32_t>(s.map.pool(PoolKind::Station).records.at(0).id);
  put(MutBytes(s.map.pool(PoolKind::Link).records.at(0).bytes), formats::link_record::VALUE,
      static_cast<std::uint16_t>(station));
  for (std::size_t i : {0u, 1u}) {
    put(building(i), ind::LINKED_STATIONS, 1);
    put(building(i), ind::LINKS, link_id);
  }
  put(MutBytes(s.map.pool(PoolKind::Station).records.at(0).bytes), formats::station_record::COMPANY,
      company_id(2));
  EXPECT_EQ(bought(), 0);  // 0.14 and 0.133: both below the threshold
  put(MutBytes(s.map.pool(PoolKind::Station).records.at(0).bytes), formats::station_record::COMPANY, c);
  EXPECT_EQ(bought(), building_id(0));  // 0.22 against 0.209
  put(building(0), ind::LINKED_STATIONS, 0);
  EXPECT_EQ(bought(), building_id(1));  // 0.2 unscaled against 0.209
}

}  // namespace
}  // namespace kelvo::sim
