/*
 * Drives the finance commands (shares, bonds, dividends, bankruptcy, managers, mergers, elections)
 * against a small market world and compares results exactly, refusal codes included. Two routes
 * are tested: the free functions finance_command_check and finance_command_execute act on any
 * company, while the World entries finance_check, finance_run and command first require the local
 * player to be the one acting. A merger or election run either counts at once or leaves a ballot
 * in the World, which ballot_vote later settles, changing the company and appending events. Tests
 * write record bytes directly to set up a state, so linked fields must be set in pairs. Persons
 * hold shares by the company's column, not by its id.
 */
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/economy/ballots.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/events.hpp"
#include "vesk-sim/tests/exchange_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo::sim {
namespace {

namespace pe = formats::person_record;
namespace co = formats::company_record;
namespace g = formats::global_field;
namespace hd = formats::header_field;

constexpr GameClock START = test::EXCHANGE_TIME;  // 1850
constexpr std::int32_t YEAR = 1850;

// The market fixture with every finance switch on and the demo's own persons
// made computer-controlled, so the first human a test adds is the local player.
struct Finance : test::Exchange {
  // Clearing HUMAN has to come before a test adds persons. Otherwise a demo person could be the
  // local player, and the World entries would judge commands on his behalf.
  Finance() {
    for (auto& r : s().map.pool(PoolKind::Person).records) put(MutBytes(r.bytes), pe::HUMAN, 0);
    for (auto f : {g::BANKRUPTCY_ALLOWED, g::STOCK_ISSUE_ALLOWED, g::BUY_BACK_ALLOWED, g::BOND_ISSUE_ALLOWED,
                   g::BOND_REPAY_ALLOWED, g::DIVIDEND_CHANGES_ALLOWED, g::MERGERS_ALLOWED,
                   g::CHAIRMAN_CHANGES_ALLOWED, g::RESIGNATION_ALLOWED, g::SHAREHOLDER_VOTES})
      put(MutBytes(s().map.global), f, std::uint8_t{1});
    world.clock = START;
  }
  // Checks at the fixed START, whereas run takes the time from the world. The constructor sets
  // world.clock to START, so both agree until a test moves the clock. Neither helper asks who the
  // local player is.
  FinanceRefusal check(const FinanceCommand& c) { return finance_command_check(s(), START, c); }
  FinanceOutcome run(const FinanceCommand& c) { return finance_command_execute(s(), world, c); }
  // Lifts some of the checks, not all of them: a buy-back or merger without cash passes, yet the
  // limit of twenty bonds and the cash needed to repay a bond still hold.
  void waive() { put(MutBytes(s().map.global), g::NO_CONSEQUENCES, std::uint8_t{1}); }
  CompanyRecord rec(std::int32_t c) { return CompanyRecord::decode(company(c)); }
  void store(std::int32_t c, const CompanyRecord& r) { r.encode(company(c)); }
  // Writes both ends of the link, which must agree. Unlike company_appoint_chairman it leaves
  // salary, ratings and the header's local company as they were.
  void chair(std::int32_t c, std::int32_t p) {
    put(company(c), co::CHAIRMAN, p);
    put(person(p), pe::CHAIRS, c);
  }
  // Replaces the whole bond list but books nothing, so cash and debt accounts don't reflect these
  // bonds.
  void bonds(std::int32_t c, std::size_t n, std::int32_t amount = 500000) {
    CompanyRecord r = rec(c);
    r.bonds.assign(n, Bond{amount, YEAR + 10, 0.05f});
    store(c, r);
  }
  void set_cash(std::int32_t c, double v) { put(company(c), co::CASH, v); }
  std::int32_t local_company() { return get(Bytes(s().map.header), hd::LOCAL_COMPANY); }
};

// Some codes carry numbers: 8 gives the rating and the minimum of 5, and 11 gives the first year
// in which bankruptcy is possible again. For the others both values stay 0.
FinanceRefusal refused(std::int32_t code, std::int32_t a = 0, std::int32_t b = 0) {
  return {code, a, b};
}
constexpr FinanceRefusal ALLOWED{FINANCE_ALLOWED};

TEST(FinanceCheck, UnknownCompaniesAndClosedSwitches) {
  Finance x;
  const std::int32_t p = x.add_person(1e6, true);
  const std::int32_t c = x.add_company(p, 20);
  x.chair(c, p);
  // The switches are all on here, so the refusal can only come from an id without a record: 999 as
  // person or company, 40 as manager.
  const std::vector<FinanceCommand> unknown = {
      TradeShares{1, 0, p, 999}, ResignChairman{p, 999}, HireManager{999, 1},     StockIssue{999, 1000},
      SetDividend{999, 1},       DeclareBankruptcy{999}, IssueBond{999},          RepayBond{999, 0},
      AttemptMerger{999, c, 1},  RunForChairman{999, p}, ChairmanRequest{p, 999}, HireManager{c, 40}};
  for (const FinanceCommand& cmd : unknown) EXPECT_EQ(x.check(cmd), refused(0)) << cmd.index();

  // The sign of the share count picks the switch: 1000 is governed by the issue switch, -1000 by
  // the buy-back switch.
  const std::vector<std::pair<FinanceCommand, formats::Field<std::uint8_t>>> switched = {
      {ResignChairman{p, c}, g::RESIGNATION_ALLOWED},
      {StockIssue{c, 1000}, g::STOCK_ISSUE_ALLOWED},
      {StockIssue{c, -1000}, g::BUY_BACK_ALLOWED},
      {SetDividend{c, 0}, g::DIVIDEND_CHANGES_ALLOWED},
      {DeclareBankruptcy{c}, g::BANKRUPTCY_ALLOWED},
      {IssueBond{c}, g::BOND_ISSUE_ALLOWED},
      {RepayBond{c, 0}, g::BOND_REPAY_ALLOWED},
      {RunForChairman{c, p}, g::CHAIRMAN_CHANGES_ALLOWED},
      {ChairmanRequest{p, c}, g::CHAIRMAN_CHANGES_ALLOWED}};
  for (const auto& [cmd, field] : switched) {
    // A fresh copy for each pair keeps the switches turned off earlier from causing a later
    // refusal.
    Finance y = x;
    y.off(field);
    EXPECT_EQ(y.check(cmd), refused(1)) << cmd.index();
  }
  // Votes always pass the check.
  EXPECT_EQ(x.check(MergerVote{1, 77, 999}), ALLOWED);
  EXPECT_EQ(x.check(ElectionVote{0, 77, 999}), ALLOWED);
  EXPECT_EQ(x.check(ResignChairman{p, c}), ALLOWED);
  // The company exists this time; the unknown person alone is enough for code 0.
  EXPECT_EQ(x.check(ResignChairman{999, c}), refused(0));
}

TEST(FinanceCheck, StockIssueAndBuyBack) {
  Finance x;
  const std::int32_t c = x.add_company(0, 200);
  EXPECT_EQ(x.check(StockIssue{c, 5000}), ALLOWED);
  // An issue less than a year ago blocks the next one unless waived.
  put(x.company(c), co::LAST_ISSUE_YEAR, std::uint16_t{YEAR - 1});
  put(x.company(c), co::LAST_ISSUE_DATE.at(0), std::uint8_t{3});
  put(x.company(c), co::LAST_ISSUE_DATE.at(1), std::uint8_t{11});
  EXPECT_EQ(x.check(StockIssue{c, 5000}), refused(3));
  put(x.company(c), co::LAST_ISSUE_DATE.at(1), std::uint8_t{10});
  put(x.company(c), co::LAST_ISSUE_DATE.at(2), std::uint8_t{12});  // exactly a year before
  // The one-year wait ends at the boundary itself: a full year since the last issue is enough,
  // anything shorter gives code 3.
  EXPECT_EQ(x.check(StockIssue{c, 5000}), ALLOWED);
  // A count of 0 is a buy-back: without cash the standard 1000 shares cannot be paid.
  x.set_cash(c, 0);
  EXPECT_EQ(buyback_size(x.s(), START, c), 1000);
  EXPECT_EQ(x.check(StockIssue{c, 0}), refused(6));
  // The waiver goes on a copy because the next step needs x without it.
  Finance w = x;
  w.waive();
  EXPECT_EQ(w.check(StockIssue{c, 0}), ALLOWED);
  // Nothing left to buy back when persons hold every share.
  const std::int32_t p = x.add_person(0, false);
  x.hold(p, 0, 100000);
  // Cash is still 0, yet the answer is 4 and not 6: having no shares left to buy is reported ahead
  // of the missing money.
  EXPECT_EQ(x.check(StockIssue{c, -1000}), refused(4));
}

TEST(FinanceCheck, StandardIssueSizes) {
  Finance x;
  // The cases fit a twentieth of the shares, cut down to whole thousands, with 1000 as the least.
  // 39999 / 20 is 1999, which becomes 1000; 60000 / 20 is exactly 3000; 1000 / 20 is 50 and is
  // raised to 1000.
  for (const auto& [shares, size] :
       {std::pair{39999u, 1000}, {60000u, 3000}, {100000u, 5000}, {1000u, 1000}}) {
    const std::int32_t c = x.add_company(0, 20, shares);
    EXPECT_EQ(stock_issue_size(x.s().map.pool(PoolKind::Company), c), size) << shares;
    EXPECT_EQ(x.world.stock_issue_quote(c).shares, size);
  }
  // An unknown company gets the minimum size, not an error, so the size alone doesn't prove that
  // the company exists.
  EXPECT_EQ(stock_issue_size(x.s().map.pool(PoolKind::Company), 999), 1000);
}

TEST(FinanceCheck, DividendBankruptcyBondsAndRepayment) {
  Finance x;
  const std::int32_t c = x.add_company(0, 20);
  // The command carries a float, so the limit is rounded to single precision first; otherwise the
  // comparison at the exact limit could fail through rounding alone.
  const float limit = core::single(board_dividend_limit(x.s(), START, c));
  EXPECT_EQ(x.check(SetDividend{c, limit}), ALLOWED);
  // This is the smallest float above the limit. The step aims at 1.0f, so it goes upward only
  // while the limit is below 1.
  EXPECT_EQ(x.check(SetDividend{c, std::nextafter(std::max(limit, 0.0f), 1.0f)}), refused(10));

  // Bankruptcy needs an old company with losses in both past years.
  CompanyRecord r = x.rec(c);
  r.past_income[0][5] = -1000;
  r.past_income[1][5] = -1000;
  x.store(c, r);
  EXPECT_EQ(x.check(DeclareBankruptcy{c}), ALLOWED);
  // Five years must pass between bankruptcies. With the last in 1846 the refusal names 1851, which
  // is YEAR + 1; with the last in 1845 the company may file in 1850.
  put(x.company(c), co::BANKRUPTCY_YEAR, YEAR - 4);
  EXPECT_EQ(x.check(DeclareBankruptcy{c}), refused(11, YEAR + 1));
  put(x.company(c), co::BANKRUPTCY_YEAR, YEAR - 5);
  EXPECT_EQ(x.check(DeclareBankruptcy{c}), ALLOWED);
  put(x.company(c), co::FOUNDING_YEAR, YEAR - 1);
  EXPECT_EQ(x.check(DeclareBankruptcy{c}), refused(12));
  put(x.company(c), co::FOUNDING_YEAR, YEAR - 2);
  // A NaN entry turns any sum it enters into NaN, and NaN is not less than zero, so such a year
  // can't count as a loss.
  r.past_income[1][0] = std::numeric_limits<double>::quiet_NaN();
  x.store(c, r);
  EXPECT_EQ(x.check(DeclareBankruptcy{c}), refused(12));

  // Twenty bonds refuse a new one even with the waiver; repayment needs 1.02 times the bond.
  x.bonds(c, 20);
  x.waive();
  EXPECT_EQ(x.check(IssueBond{c}), refused(7));
  // Valid bond indices are 0 to 19 here. Both 20 and -1 are refused as unknown, not as
  // unaffordable, and the waiver doesn't help.
  EXPECT_EQ(x.check(RepayBond{c, 20}), refused(0));
  EXPECT_EQ(x.check(RepayBond{c, -1}), refused(0));
  // Repaying 500000 costs 500000 * 1.02 = 510000, so this is one short. The waiver set above is
  // still on and doesn't excuse it.
  x.set_cash(c, 509999);
  EXPECT_EQ(x.check(RepayBond{c, 19}), refused(9));
  x.set_cash(c, 510000);
  EXPECT_EQ(x.check(RepayBond{c, 19}), ALLOWED);
}

TEST(FinanceCheck, RatingBelowFiveRefusesABondUnlessWaived) {
  Finance x;
  const std::int32_t c = x.add_company(0, 20);
  x.set_cash(c, -5e7);  // a deep overdraft ruins the rating
  const std::int32_t rating = company_credit_rating(x.s(), START, c);
  // The refusal below quotes the rating, so the test first makes sure that the overdraft really
  // pushed it under 5.
  ASSERT_LT(rating, 5);
  EXPECT_EQ(x.check(IssueBond{c}), refused(8, rating, 5));
  EXPECT_EQ(x.world.bond_issue_quote(c).refusal, refused(8, rating, 5));
  x.waive();
  EXPECT_EQ(x.check(IssueBond{c}), ALLOWED);
}

TEST(FinanceCheck, MergerOffers) {
  Finance x;
  const std::int32_t a = x.add_company(0, 20);
  EXPECT_EQ(x.check(AttemptMerger{a, a, 10}), refused(17));
  const std::int32_t b = x.add_company(0, 20);
  EXPECT_EQ(x.check(AttemptMerger{a, b, 10}), ALLOWED);
  // Both prices lie just outside the 16-bit range and are refused before cash matters; 65535 is in
  // range and gets as far as the cash check.
  for (std::int32_t price : {-1, 65536}) EXPECT_EQ(x.check(AttemptMerger{a, b, price}), refused(0)) << price;
  EXPECT_EQ(x.check(AttemptMerger{a, b, 65535}), refused(19));  // 100000 shares cost more than the cash
  // The clock counts minutes. A failed merger blocks the acquirer until a full year has gone by:
  // one minute less gives code 18, exactly a year is allowed.
  put(x.company(a), co::FAILED_MERGER, START - MINUTES_PER_YEAR + 1);
  EXPECT_EQ(x.check(AttemptMerger{a, b, 10}), refused(18));
  put(x.company(a), co::FAILED_MERGER, START - MINUTES_PER_YEAR);
  EXPECT_EQ(x.check(AttemptMerger{a, b, 10}), ALLOWED);
  x.waive();
  EXPECT_EQ(x.check(AttemptMerger{a, b, 65535}), ALLOWED);
}

TEST(FinanceCheck, ManagersAndElections) {
  Finance x;
  const std::int32_t p = x.add_person(0, true);
  const std::int32_t c = x.add_company(0, 20);
  const std::optional<ManagerQuote> q = manager_quote(x.s(), c, 3);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->fee, hiring_fee(x.s(), c, 3));
  EXPECT_EQ(q->fee % 1000, 0);
  EXPECT_FALSE(manager_quote(x.s(), c, 40));
  x.set_cash(c, q->fee);
  EXPECT_EQ(x.check(HireManager{c, 3}), ALLOWED);
  // With a fee of 0 this would set the cash to -1 and test a debt, not a fee that is one short.
  if (q->fee > 0) {
    x.set_cash(c, q->fee - 1);
    EXPECT_EQ(x.check(HireManager{c, 3}), refused(14));
  }
  // A non-zero employer marks manager 3 as taken. The check then answers 13, and the quote is
  // still returned, with its taken flag set.
  put(MutBytes(x.s().map.global), g::MANAGER_EMPLOYER.at(3), std::uint8_t{9});
  EXPECT_EQ(x.check(HireManager{c, 3}), refused(13));
  EXPECT_TRUE(manager_quote(x.s(), c, 3)->taken);

  EXPECT_EQ(x.check(RunForChairman{c, 999}), ALLOWED);  // the check does not look for him
  // Execution does look the candidate up, so a command that passed the check can still be refused
  // here.
  EXPECT_EQ(x.run(RunForChairman{c, 999}), FinanceOutcome::refused(0));
  put(x.person(p), pe::LOST_ELECTION, START - 10);
  EXPECT_EQ(x.check(RunForChairman{c, p}), refused(20));
}

TEST(FinanceExecute, BondsIssuedAndRepaid) {
  Finance x;
  const std::int32_t c = x.add_company(0, 20);
  // The quote has to be taken before the bond is issued, because the new debt may change the terms
  // offered for the next one.
  const BondIssueQuote offer = bond_issue_quote(x.s(), START, c);
  EXPECT_EQ(offer.refusal, ALLOWED);
  const FinanceOutcome issued = x.run(IssueBond{c});
  ASSERT_TRUE(issued.as<BondIssued>());
  EXPECT_EQ(issued.as<BondIssued>()->rate, offer.rate);
  EXPECT_EQ(x.rec(c).bonds.back().rate, offer.rate);

  const CompanyRecord before = x.rec(c);
  EXPECT_EQ(bond_repay_quote_list(x.s(), START, c).at(0).fee, 10000);
  EXPECT_EQ(x.run(RepayBond{c, 0}), FinanceOutcome{FinanceDone{}});
  const CompanyRecord after = x.rec(c);
  EXPECT_TRUE(after.bonds.empty());
  // Repayment takes bond plus fee from cash, 500000 + 10000. Only the fee counts against income,
  // and account 6 rises by the 500000 of debt that is gone.
  EXPECT_EQ(after.accounts[0], before.accounts[0] - 510000);
  EXPECT_EQ(after.income_of_year[12], before.income_of_year[12] - 10000);
  EXPECT_EQ(after.accounts[6], before.accounts[6] + 500000);
  EXPECT_TRUE(bond_repay_quote_list(x.s(), START, c).empty());
  // Execution reports success for a bond index past the list, where finance_command_check answers
  // with code 0. A caller can't tell from this outcome that a bond was repaid.
  EXPECT_EQ(x.run(RepayBond{c, 0}), FinanceOutcome{FinanceDone{}});  // out of range: nothing changes
  EXPECT_EQ(x.rec(c), after);
}

TEST(FinanceExecute, StockCountZeroIsABuyBackOfNothing) {
  Finance x;
  const std::int32_t c = x.add_company(0, 200);
  // Execution takes the 0 literally and moves no shares, although the check weighs the same
  // command as a standard buy-back of 1000.
  const FinanceOutcome o = x.run(StockIssue{c, 0});
  ASSERT_TRUE(o.as<StockIssued>());
  EXPECT_EQ(o.as<StockIssued>()->shares, 0);
  EXPECT_EQ(x.rec(c).shares, 100000u);
  const StockQuote issue = stock_issue_quote(x.s(), START, c);
  const FinanceOutcome sold = x.run(StockIssue{c, issue.shares});
  ASSERT_TRUE(sold.as<StockIssued>());
  EXPECT_EQ(sold.as<StockIssued>()->price, issue.price);
  EXPECT_EQ(x.check(StockIssue{c, 1000}), refused(3));  // issued this very minute
}

TEST(FinanceExecute, OtherLayoutsAndNegativeIdsAreRefused) {
  Finance x;
  const std::int32_t c = x.add_company(0, 20);
  EXPECT_EQ(x.run(DeclareBankruptcy{-1}), FinanceOutcome::refused(0));
  // An unknown positive id ends as done with nothing to do, while a negative one is refused.
  EXPECT_EQ(x.run(DeclareBankruptcy{999}), FinanceOutcome{FinanceDone{}});
  EXPECT_EQ(x.run(MergerVote{1, 5, 999}), FinanceOutcome::refused(0));  // not a voter
  // The voter exists this time but no election was opened, which gives code 21, not 0.
  EXPECT_EQ(x.run(ElectionVote{1, 5, x.add_person(0, false)}), FinanceOutcome::refused(21));
  x.s().map.version = formats::MAP_VERSION_9020;
  EXPECT_EQ(x.run(SetDividend{c, 1}), FinanceOutcome::refused(0));
}

TEST(Ballots, IdsAreReusedAndFloatVotesAreThousands) {
  std::vector<ElectionBallot> list(2);
  list[0].id = 1;
  list[1].id = 3;
  // The lowest free id is handed out: with 1 and 3 in use that is 2, and an empty list starts at
  // 1.
  EXPECT_EQ(ballot_new_id(list), 2u);
  EXPECT_EQ(ballot_new_id(std::vector<MergerBallot>{}), 1u);
  // 12345 * 0.5 is 6172.5, cut down to whole thousands. The fraction is held between 0 and 1
  // first, so 1.7 counts as all 12345 shares and gives 12000, and -0.2 gives none.
  EXPECT_EQ(float_votes(12345, 0.5), 6000);
  EXPECT_EQ(float_votes(12345, 1.7), 12000);
  EXPECT_EQ(float_votes(12345, -0.2), 0);
}

// An election between the candidate (human, local) and a second human holder.
struct Election : Finance {
  // Members are initialised in the order they are declared, after the Finance constructor. The
  // candidate must stay ahead of other, since the first human added becomes the local player.
  std::int32_t candidate = add_person(1e6, true);
  std::int32_t other = add_person(1e6, true);
  std::int32_t c = add_company(0, 20);
  void shares(std::int32_t mine, std::int32_t theirs) {
    hold(candidate, 0, mine);
    hold(other, 0, theirs);
  }
};

TEST(Ballots, AnElectionWaitsForTheOtherHumanThenCounts) {
  // Winning takes more than half: 50001 of 100000 passes, an even 50000 fails. The two humans hold
  // all the shares, so no float votes blur the count.
  for (const auto& [mine, passed] : {std::pair{50001, true}, {50000, false}}) {
    Election x;
    x.shares(mine, 100000 - mine);
    const FinanceOutcome open = x.world.finance_run(RunForChairman{x.c, x.candidate});
    ASSERT_TRUE(open.as<VotePending>());
    const std::int32_t id = open.as<VotePending>()->ballot;
    const std::vector<BallotRow> rows = x.world.finance_list();
    ASSERT_EQ(rows.size(), 1u);
    // Only the other human is asked, because the candidate's yes is already in. The fifth value is
    // 0 here; in a merger row it holds the price offered.
    EXPECT_EQ(rows[0], (BallotRow{id, x.other, x.c, x.candidate, 0, 100000 - mine, BallotKind::Election}));
    // A vote by someone who is no voter is refused; the ballot still waits.
    EXPECT_EQ(ballot_vote(x.s(), x.world, BallotKind::Election, id, 999, 1), FinanceOutcome::refused(0));
    // This is the last open answer, so the same call also counts the ballot, removes it and
    // carries out the result.
    const FinanceOutcome counted = ballot_vote(x.s(), x.world, BallotKind::Election, id, x.other, 0);
    const VoteTally* t = counted.as<VoteTally>();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->passed, passed) << mine;
    EXPECT_EQ(t->total_yes, mine);
    EXPECT_EQ(t->total_no, 100000 - mine);
    EXPECT_EQ(t->yes, (std::vector<VoteHolding>{{x.candidate, mine}}));
    EXPECT_TRUE(x.world.election_votes.empty());
    EXPECT_TRUE(x.world.finance_list().empty());
    ASSERT_FALSE(x.s().events.empty());
    // A win appends the new chairman's event after the result, which puts the result second from
    // the end. A loss appends nothing after it.
    const SimEvent& result = passed ? x.s().events.at(x.s().events.size() - 2) : x.s().events.back();
    EXPECT_EQ(result.kind(), ELECTION_RESULT_EVENT);
    EXPECT_EQ(get(result, event_field::VOTE_SUCCESS), passed ? 1 : 0);
    EXPECT_EQ(result.tally, *t);
    if (passed) {
      EXPECT_EQ(x.s().events.back().kind(), NEW_CHAIRMAN_EVENT);
      EXPECT_EQ(get(Bytes(x.company(x.c)), co::CHAIRMAN), x.candidate);
      EXPECT_EQ(x.local_company(), x.c);  // he is the local player
    } else {
      EXPECT_EQ(get(Bytes(x.person(x.candidate)), pe::LOST_ELECTION), START);
      EXPECT_EQ(x.world.finance_check(RunForChairman{x.c, x.candidate}), refused(20));
    }
  }
}

TEST(Ballots, ALaterVoteOverwritesAndALateVoterOnlyRecounts) {
  Election x;
  // The third holder, with shares of his own, keeps the ballot open while the other voter changes
  // his mind.
  const std::int32_t third = x.add_person(0, true);
  x.shares(10000, 10000);
  x.hold(third, 0, 10000);
  const std::int32_t id = election_open(x.s(), x.world, x.c, x.candidate).as<VotePending>()->ballot;
  EXPECT_TRUE(ballot_vote(x.s(), x.world, BallotKind::Election, id, x.other, 1).as<VotePending>());
  EXPECT_TRUE(ballot_vote(x.s(), x.world, BallotKind::Election, id, x.other, 0).as<VotePending>());
  const std::vector<std::uint64_t> order = x.s().map.pool(PoolKind::Person).order();
  const auto slot = std::find(order.begin(), order.end(), std::uint64_t(x.other)) - order.begin();
  // Votes are stored by the person's position in the pool order, not by his id, so the id has to
  // be turned into a slot first. The second answer, 0, has replaced the 1.
  EXPECT_EQ(x.world.election_votes[0].votes.at(static_cast<std::size_t>(slot)), 0);
  // A person added after the opening changes no flag.
  const std::int32_t late = x.add_person(0, true);
  // A copy, not a reference: a reference would compare the ballot with itself and prove nothing.
  const ElectionBallot kept = x.world.election_votes[0];
  EXPECT_TRUE(ballot_vote(x.s(), x.world, BallotKind::Election, id, late, 1).as<VotePending>());
  EXPECT_EQ(x.world.election_votes[0], kept);
  EXPECT_TRUE(ballot_vote(x.s(), x.world, BallotKind::Election, id, third, 1).as<VoteTally>());
}

TEST(Ballots, TheOnlyHumanHolderBeingTheCandidateCountsAtOnce) {
  Election x;
  // The second human holds no shares and so isn't asked, which leaves nobody to wait for.
  x.shares(20000, 0);
  const FinanceOutcome o = x.world.finance_run(RunForChairman{x.c, x.candidate});
  ASSERT_TRUE(o.as<VoteTally>());
  EXPECT_EQ(o.as<VoteTally>()->float_yes % 1000, 0);
  EXPECT_TRUE(x.world.election_votes.empty());
}

TEST(Chairmanship, AppointingMovesRatingsFactorAndTheLocalCompany) {
  struct Case {
    std::int32_t years, rating, after;
  };
  // The cases fit a loss of 7 rating points for each year short of ten in office: 0 years cost 70,
  // 3 years cost 49, 10 or more cost nothing. The result stops at -99, so -80 - 70 doesn't become
  // -150.
  for (const Case k : {Case{0, 0, -70}, {3, 0, -49}, {10, 5, 5}, {12, 5, 5}, {0, -80, -99}}) {
    Finance x;
    const std::int32_t old = x.add_person(0, false);
    const std::int32_t c = x.add_company(0, 20);
    x.chair(c, old);
    put(x.person(old), pe::RATING, k.rating);
    put(x.company(c), co::CHAIRMAN_SINCE, static_cast<std::int16_t>(YEAR - k.years));
    // Appointing person 0 leaves the chair empty. The old chairman loses his rating points and his
    // own link to the company is cleared.
    company_appoint_chairman(x.s(), START, c, 0);
    EXPECT_EQ(get(Bytes(x.person(old)), pe::RATING), k.after) << k.years << " " << k.rating;
    EXPECT_EQ(get(Bytes(x.person(old)), pe::CHAIRS), 0);
  }
  Finance x;
  const std::int32_t human = x.add_person(0, true);
  const std::int32_t computer = x.add_person(0, false);
  const std::int32_t c = x.add_company(0, 20);
  put(x.company(c), co::CHAIRMAN_FACTOR, 0.5f);
  company_appoint_chairman(x.s(), START, c, computer);
  // The sum is done in double and rounded to float once, here 0.5 * 0.8 + 0.2 = 0.6. The
  // comparison is exact, so float arithmetic throughout could miss by the last bit.
  EXPECT_EQ(get(Bytes(x.company(c)), co::CHAIRMAN_FACTOR), core::single(0.5f * 0.8 + 0.2));
  EXPECT_EQ(get(Bytes(x.company(c)), co::SALARY), 10000);
  // 1 is a marker: a real appointment would put the salary back to 10000.
  put(x.company(c), co::SALARY, 1);
  company_appoint_chairman(x.s(), START, c, computer);  // the same chairman: nothing changes
  EXPECT_EQ(get(Bytes(x.company(c)), co::SALARY), 1);
  company_appoint_chairman(x.s(), START, c, human);
  EXPECT_EQ(get(Bytes(x.company(c)), co::CHAIRMAN_FACTOR), 0.0f);
  EXPECT_EQ(x.local_company(), c);
  // 7 is just a non-zero marker, to show that replacing the local player clears this field along
  // with the local company.
  put(MutBytes(x.s().map.header), hd::LOCAL_COMPANY_MARK, std::uint8_t{7});
  company_appoint_chairman(x.s(), START, c, computer);
  EXPECT_EQ(x.local_company(), 0);
  EXPECT_EQ(get(Bytes(x.s().map.header), hd::LOCAL_COMPANY_MARK), 0);
}

TEST(Chairmanship, TheEntriesTakeCommandsOnlyFromTheLocalPlayer) {
  Finance x;
  const std::int32_t me = x.add_person(1e6, true);
  const std::int32_t bot = x.add_person(1e6, false);
  const std::int32_t mine = x.add_company(0, 20);
  const std::int32_t theirs = x.add_company(bot, 20);
  x.chair(mine, me);
  x.chair(theirs, bot);
  EXPECT_EQ(x.world.finance_check(SetDividend{mine, 0}), ALLOWED);
  EXPECT_EQ(x.world.finance_check(SetDividend{theirs, 0}), refused(0));
  EXPECT_EQ(x.world.finance_check(TradeShares{1, 0, bot, mine}), refused(0));
  EXPECT_EQ(x.world.finance_check(RunForChairman{theirs, bot}), refused(0));
  EXPECT_EQ(x.world.finance_run(ResignChairman{bot, theirs}), FinanceOutcome::refused(0));
  EXPECT_EQ(get(Bytes(x.company(theirs)), co::CHAIRMAN), bot);
  // The queued route gives back no refusal. The command is dropped silently, and only the
  // unchanged dividend shows it.
  WorldCommand cmd = WorldCommand::finance(SetDividend{theirs, 3});
  x.world.command(cmd);
  EXPECT_EQ(get(Bytes(x.company(theirs)), co::DIVIDEND_PER_SHARE), 0.0f);

  // A takeover needs more than half of the shares, unless the waiver is set.
  x.hold(me, 1, 50000);
  EXPECT_EQ(chairman_quote(x.s(), me, theirs), (ChairmanQuote{false, true}));
  EXPECT_EQ(x.world.finance_run(ChairmanRequest{me, theirs}), FinanceOutcome::refused(0));
  x.hold(me, 1, 50001);
  EXPECT_EQ(x.world.finance_run(ChairmanRequest{me, theirs}), FinanceOutcome{FinanceDone{}});
  EXPECT_EQ(get(Bytes(x.company(theirs)), co::CHAIRMAN), me);
  EXPECT_EQ(get(Bytes(x.company(mine)), co::CHAIRMAN), 0);  // he left his own company
  EXPECT_EQ(x.local_company(), theirs);
  // Without any shares there is no majority to work out, and the quote comes back in its default
  // state.
  put(x.company(theirs), co::SHARES, 0u);
  EXPECT_EQ(chairman_quote(x.s(), bot, theirs), ChairmanQuote{});
}

// A merger of b into a; a's chairman is the local player.
struct Merger : Finance {
  // The order matters: me must be the first human, and a and b must take holding columns 0 and 1,
  // which the tests use by number.
  std::int32_t me = add_person(1e6, true);
  std::int32_t a = add_company(0, 20);
  std::int32_t b = add_company(0, 20);
  Merger() { chair(a, me); }
};

TEST(Mergers, APassedMergerTakesEverythingAndClosesTheTarget) {
  Merger x;
  const std::int32_t shorty = x.add_person(1e6, false);
  x.hold(x.me, 1, 60000);  // his preset yes carries the vote
  x.hold(shorty, 1, -1000);
  // 18 + 3 bonds are one more than the limit of twenty, so one of the target's bonds has to be
  // dropped in the merger.
  x.bonds(x.a, 18);
  x.bonds(x.b, 3, 100000);
  // The offer costs 100000 * 50 = 5000000, so this leaves enough to pass the cash check.
  x.set_cash(x.a, 1e7);
  auto& tracks = x.s().map.pool(PoolKind::Track).records;
  auto& trains = x.s().map.pool(PoolKind::Train).records;
  ASSERT_FALSE(tracks.empty());
  ASSERT_FALSE(trains.empty());
  put(MutBytes(tracks.front().bytes), formats::track_record::OWNER, static_cast<std::uint8_t>(x.b));
  put(MutBytes(trains.front().bytes), formats::train_record::OWNER, x.b);
  put(x.company(x.b), co::TRACK_PIECES, 7);
  // Both records are taken before the run, since closing b leaves nothing to compare with
  // afterwards.
  const CompanyRecord ra = x.rec(x.a), rb = x.rec(x.b);
  const double shorty_cash = x.cash(shorty);

  const FinanceOutcome o = x.world.finance_run(AttemptMerger{x.a, x.b, 50});
  ASSERT_TRUE(o.as<VoteTally>());
  EXPECT_TRUE(o.as<VoteTally>()->passed);
  EXPECT_EQ(get(Bytes(tracks.front().bytes), formats::track_record::OWNER), x.a);
  EXPECT_EQ(get(Bytes(trains.front().bytes), formats::train_record::OWNER), x.a);
  EXPECT_EQ(get(Bytes(x.company(x.a)), co::TRAIN_COUNT), 1);
  EXPECT_EQ(get(Bytes(x.company(x.a)), co::TRACK_PIECES), 7);
  // A short position is settled at the offer price: he owes 1000 shares at 50 each and pays 50000.
  EXPECT_EQ(x.cash(shorty), shorty_cash - 50000);
  const CompanyRecord after = x.rec(x.a);
  EXPECT_EQ(after.bonds.size(), 20u);
  EXPECT_EQ(after.bonds[19].amount, 100000);
  // The acquirer pays for all 100000 shares and then receives the target's own cash.
  EXPECT_EQ(after.accounts[0], ra.accounts[0] - 100000.0 * 50 + rb.accounts[0]);
  EXPECT_EQ(after.accounts[6], ra.accounts[6] + rb.accounts[6]);  // the whole debt, bonds dropped or not
  EXPECT_FALSE(company_is_active(x.s(), x.b));
  EXPECT_EQ(global_id_list_577(x.s()), (std::vector<std::uint16_t>{static_cast<std::uint16_t>(x.a)}));
  EXPECT_EQ(x.holding(x.me, 1), 0);
  EXPECT_EQ(get(Bytes(x.company(x.a)), co::FAILED_MERGER), 0);
  std::vector<std::uint8_t> kinds;
  for (const SimEvent& e : x.s().events) kinds.push_back(e.kind());
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{MERGER_RESULT_EVENT, TAKEOVER_EVENT}));
  EXPECT_EQ(x.s().events[0].texts.size(), 2u);
}

TEST(Mergers, AHumanTargetHolderIsAskedAndAFailureStampsTheAcquirer) {
  Merger x;
  const std::int32_t other = x.add_person(1e6, true);
  // He alone can decide the vote with 99000 of 100000 shares, so his no settles it however the
  // rest vote.
  x.hold(other, 1, 99000);
  const FinanceOutcome o = x.world.finance_run(AttemptMerger{x.a, x.b, 1});
  ASSERT_TRUE(o.as<VotePending>());
  const std::int32_t id = o.as<VotePending>()->ballot;
  EXPECT_EQ(x.world.finance_list(),
            (std::vector<BallotRow>{{id, other, x.a, x.b, 1, 99000, BallotKind::Merger}}));
  const FinanceOutcome counted = ballot_vote(x.s(), x.world, BallotKind::Merger, id, other, 0);
  ASSERT_TRUE(counted.as<VoteTally>());
  EXPECT_FALSE(counted.as<VoteTally>()->passed);
  EXPECT_EQ(get(Bytes(x.company(x.a)), co::FAILED_MERGER), START);
  EXPECT_TRUE(company_is_active(x.s(), x.b));
  EXPECT_EQ(x.check(AttemptMerger{x.a, x.b, 1}), refused(18));
}

TEST(Mergers, ClosingMovesTheHoldingColumnsAndFreesTheManager) {
  Finance x;
  const std::int32_t p = x.add_person(0, false);
  std::vector<std::int32_t> c;
  for (int k = 0; k < 4; ++k) c.push_back(x.add_company(0, 20));
  for (std::size_t k = 0; k < 4; ++k) x.hold(p, k, static_cast<std::int32_t>(1000 * (k + 1)));
  // The manager link has two ends, the company's MANAGER and the employer entry, and closing must
  // clear both.
  put(x.company(c[2]), co::MANAGER, 5u);
  put(MutBytes(x.s().map.global), g::MANAGER_EMPLOYER.at(5), static_cast<std::uint8_t>(c[2]));
  // 0xFFFFFFFF means no manager. The 99 in entry 0 is a marker: closing this company must not take
  // the missing manager for number 0 and release him.
  put(x.company(c[1]), co::MANAGER, 0xFFFFFFFFu);
  put(MutBytes(x.s().map.global), g::MANAGER_EMPLOYER.at(0), std::uint8_t{99});
  company_close(x.s(), c[2], false);
  // Closing the third company removes its column and moves the later ones down: the 4000 from
  // column 3 lands in column 2, and the last column becomes 0. Column numbers a caller kept from
  // before no longer fit.
  EXPECT_EQ(x.holding(p, 2), 4000);
  EXPECT_EQ(x.holding(p, 3), 0);
  EXPECT_EQ(get(Bytes(x.s().map.global), g::MANAGER_EMPLOYER.at(5)), 0);
  EXPECT_EQ(get(Bytes(x.company(c[2])), co::MANAGER), 0xFFFFFFFFu);
  company_close(x.s(), c[1], false);
  EXPECT_EQ(get(Bytes(x.s().map.global), g::MANAGER_EMPLOYER.at(0)), 99);
  EXPECT_EQ(global_id_list_577(x.s()),
            (std::vector<std::uint16_t>{static_cast<std::uint16_t>(c[0]), static_cast<std::uint16_t>(c[3])}));
}

}  // namespace
}  // namespace kelvo::sim
