/*
 * Exercises share trading, margin settlement and stock issues on a small exchange built by a
 * fixture. Tests add persons and companies, set holdings by company slot, and then trade, settle
 * or ask whether a trade is allowed; results are read back from cash, holdings, prices and the
 * event list. Trades address a company by slot, starting at 0, while prices and stock issues take
 * its id. A trade moves the stored price, so tests note the price before trading and ask for the
 * quote afterwards.
 */
#include "vesk-sim/economy/fincmd.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/tests/exchange_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelvo::sim {
namespace {

namespace pe = formats::person_record;
namespace co = formats::company_record;
namespace g = formats::global_field;

constexpr GameClock T = test::EXCHANGE_TIME;

using test::Exchange;

TEST(ShareTrades, BrokerageOnPurchaseAndSale) {
  Exchange x;
  const std::int32_t p = x.add_person(1e7, false);
  const std::int32_t c = x.add_company(0, 20);
  const float before = x.price(c);
  // A tenth of the shares: enough to move the price at the market's plain weight.
  constexpr std::int32_t N = 10000;
  const TradeResult buy = share_buy(x.s(), T, x.world, x.settle, p, 0, N, 0);
  ASSERT_TRUE(buy.done);
  // The quote is taken after the purchase, so the buyer pays the price that his own order has
  // raised.
  EXPECT_EQ(buy.price, share_price_quote(x.s(), T, c, 0));
  EXPECT_GT(x.price(c), before);
  // The product is truncated before the brokerage is added and once more after it; the sale below
  // truncates just once.
  EXPECT_EQ(buy.amount, -std::trunc(std::trunc(double{N} * buy.price) * 1.0299999993294477));
  EXPECT_EQ(x.cash(p), 1e7 + buy.amount);
  EXPECT_EQ(x.holding(p, 0), N);
  const TradeResult sell = share_sell(x.s(), T, x.world, x.settle, p, 0, N, 0);
  ASSERT_TRUE(sell.done);
  EXPECT_EQ(sell.price, static_cast<std::int32_t>(x.price(c)));
  EXPECT_EQ(sell.amount, std::trunc(double{N} * sell.price * 0.9700000006705523));
  EXPECT_EQ(x.holding(p, 0), 0);
  // The shares are gone, and with a last argument of 0 this is not a short sale, so it is refused.
  EXPECT_FALSE(share_sell(x.s(), T, x.world, x.settle, p, 0, N, 0).done);
  // The arithmetic of the brokerage at price 10.
  EXPECT_EQ(static_cast<std::int32_t>(10000 * 1.0299999993294477), 10299);
  // The brokerage is the f32 nearest to 0.03, which lies slightly below it. A purchase of 10000
  // therefore comes to 10299.99999 and is cut to 10299, while the sale stays just above 9700.
  EXPECT_EQ(static_cast<std::int32_t>(10000 * 0.9700000006705523), 9700);
}

TEST(ShareTrades, AnUnknownPersonStillMovesThePrice) {
  Exchange x;
  const std::int32_t c = x.add_company(0, 20);
  const float before = x.price(c);
  // Without cash or credit his purchase is refused; a short sale goes through.
  EXPECT_FALSE(share_buy(x.s(), T, x.world, x.settle, 9999, 0, 1000, 0).done);
  // The last argument 1 makes this a short sale, which needs no holding.
  const TradeResult r = share_sell(x.s(), T, x.world, x.settle, 9999, 0, 10000, 1);
  EXPECT_TRUE(r.done);
  EXPECT_LT(x.price(c), before);
  EXPECT_GT(r.amount, 0);
}

TEST(ShareTrades, BuyTests) {
  Exchange x;
  const std::int32_t p = x.add_person(0, false);
  const std::int32_t mine = x.add_company(p, 20);
  x.add_company(0, 20);
  // Covering a short position needs no switch, float or cash.
  x.hold(p, 0, -5000);
  x.off(g::BUYING_ALLOWED);
  x.off(g::TRADE_ANY_COMPANY);
  // Exactly the 5000 short shares may be bought back. An order for 6000 would end in a real
  // holding, so the switch that is off stops it.
  EXPECT_TRUE(share_buy_allowed(x.s(), T, p, 0, 0, 5000));
  EXPECT_FALSE(share_buy_allowed(x.s(), T, p, 0, 0, 6000));
  // Without the option only his own company.
  x.hold(p, 1, -5000);
  // Even covering a short position is refused here, and slot 7 has no company at all.
  EXPECT_FALSE(share_buy_allowed(x.s(), T, p, 1, 0, 1000));
  EXPECT_FALSE(share_buy_allowed(x.s(), T, p, 7, 0, 1000));
  // Cash, margin and credit.
  put(MutBytes(x.s().map.global), g::BUYING_ALLOWED, std::uint8_t{1});
  x.hold(p, 0, 0);
  // These shares serve as the credit that the margin purchase below draws on.
  x.hold(p, 1, 10000);
  const double cost = 1000.0 * share_price_quote(x.s(), T, mine, 0);
  // One unit too little for a cash purchase, so the outcome depends on whether credit counts.
  put(x.person(p), pe::CASH, cost - 1);
  EXPECT_FALSE(share_buy_allowed(x.s(), T, p, 0, 0, 1000));
  EXPECT_TRUE(share_buy_allowed(x.s(), T, p, 0, 1, 1000));
  x.off(g::MARGIN_ALLOWED);
  EXPECT_FALSE(share_buy_allowed(x.s(), T, p, 0, 1, 1000));
  // No more than the free shares.
  put(x.person(p), pe::CASH, 1e12);
  EXPECT_FALSE(share_buy_allowed(x.s(), T, p, 0, 0, 100001));
}

TEST(ShareTrades, QuoteChecksAgreeWithEachCheckAlone) {
  Exchange x;
  const std::int32_t human = x.add_person(0, true);
  const std::int32_t other = x.add_person(0, false);
  x.add_company(human, 20);
  x.add_company(other, 20);
  struct Case {
    std::int32_t holding;
    double cash;
  };
  // Each person meets his own company in one slot and the other's in the other slot. The holdings
  // cover none, long, short, more than all the shares, and less than a lot of 1000.
  for (const std::int32_t p : {human, other})
    for (std::size_t slot : {0u, 1u})
      for (const Case c :
           {Case{0, 0}, Case{60000, 1e5}, Case{-30000, 1e7}, Case{250000, 5e6}, Case{900, 1e12}}) {
        x.hold(p, slot, c.holding);
        put(x.person(p), pe::CASH, c.cash);
        // The combined check must match the separate functions, so a rule changed in one place has
        // to change in the other.
        const ShareTradeChecks k = share_trade_checks(x.s(), T, p, slot);
        const std::string at =
            std::to_string(p) + "/" + std::to_string(slot) + "/" + std::to_string(c.holding);
        EXPECT_EQ(k.buy_lot, trade_lot(x.s(), T, p, slot, 1)) << at;
        EXPECT_EQ(k.sell_lot, trade_lot(x.s(), T, p, slot, 0)) << at;
        EXPECT_EQ(k.buy, share_buy_allowed(x.s(), T, p, slot, 0, 0)) << at;
        EXPECT_EQ(k.buy_on_margin, share_buy_allowed(x.s(), T, p, slot, 1, 0)) << at;
        EXPECT_EQ(k.short_sale, share_sell_allowed(x.s(), T, p, slot, 1, 0, 0)) << at;
      }
}

TEST(ShareTrades, SellTests) {
  Exchange x;
  const std::int32_t p = x.add_person(1e7, false);
  const std::int32_t other = x.add_person(0, false);
  const std::int32_t mine = x.add_company(p, 20);
  x.add_company(other, 20);
  x.add_company(other, 2);  // priced under 5
  // Without shares a plain sale fails, while a short sale of the same lot passes.
  EXPECT_FALSE(share_sell_allowed(x.s(), T, p, 1, 0, 0, 1000));
  EXPECT_TRUE(share_sell_allowed(x.s(), T, p, 1, 1, 0, 1000));
  EXPECT_FALSE(share_sell_allowed(x.s(), T, p, 0, 1, 0, 1000)) << "his own company short";
  EXPECT_FALSE(share_sell_allowed(x.s(), T, p, 2, 1, 0, 1000)) << "price under 5";
  x.hold(p, 0, 2000);
  EXPECT_TRUE(share_sell_allowed(x.s(), T, p, 0, 0, 0, 2000));
  // The short interest may reach half of the free shares.
  x.hold(other, 1, -49000);
  EXPECT_TRUE(share_sell_allowed(x.s(), T, p, 1, 1, 0, 1000) == false);
  x.hold(other, 1, -48000);
  EXPECT_TRUE(share_sell_allowed(x.s(), T, p, 1, 1, 0, 1000));
  EXPECT_FALSE(share_sell_allowed(x.s(), T, p, 1, 1, 1, 1000)) << "a quarter for computer persons";
  // He still holds 2000 shares, so the switch alone causes the refusal.
  x.off(g::SELLING_ALLOWED);
  EXPECT_FALSE(share_sell_allowed(x.s(), T, p, 0, 0, 0, 1000));
  (void)mine;
}

TEST(ShareTrades, LotsOfHumansAndComputers) {
  Exchange x;
  const std::int32_t human = x.add_person(1e9, true);
  const std::int32_t computer = x.add_person(1e9, false);
  // Ten million shares keep the float from limiting the lots.
  x.add_company(0, 20, 10000000);
  x.hold(human, 0, 100000);
  x.hold(computer, 0, 100000);
  EXPECT_EQ(trade_lot(x.s(), T, human, 0, 0), 4000);
  EXPECT_EQ(trade_lot(x.s(), T, human, 0, 1), 4000);
  EXPECT_EQ(trade_lot(x.s(), T, computer, 0, 1), 1000);
  // Falling from 100000 to 49999 shares takes the human's selling lot from 4000 to 1000.
  x.hold(human, 0, 49999);
  EXPECT_EQ(trade_lot(x.s(), T, human, 0, 0), 1000);
  // Nothing allowed: the last candidate, 1000.
  x.hold(human, 0, 100000);
  x.off(g::SELLING_ALLOWED);
  EXPECT_EQ(trade_lot(x.s(), T, human, 0, 0), 1000);
}

TEST(ShareTrades, CreditAndFloat) {
  Exchange x;
  const std::int32_t p = x.add_person(0, false);
  const std::int32_t c = x.add_company(0, 20);
  x.add_company(0, 20);
  // Sets the stored price so that the credit comes out in round numbers.
  put(x.company(c), co::SHARE_PRICE, 20.0f);
  x.hold(p, 0, 1000);
  // Held shares count for half their value, 1000 * 20 / 2. Shares sold short count against the
  // person at one and a half times theirs, -30000.
  EXPECT_EQ(holdings_credit(x.s(), x.person(p)), 10000);
  x.hold(p, 0, -1000);
  EXPECT_EQ(holdings_credit(x.s(), x.person(p)), -30000);
  x.hold(p, 0, 30000);
  // Shares in a person's hands leave the float: 100000 - 30000.
  EXPECT_EQ(shares_available(x.s(), c), 70000);
  EXPECT_EQ(person_cash(x.s(), 0), 0);
  EXPECT_EQ(share_price_quote(x.s(), T, 0, 0), 0);
  put(x.company(c), co::IN_PLAY, 0);
  EXPECT_EQ(company_share_price(x.s(), T, c, true), 0);
}

TEST(ShareTrades, EconomyStateRepricesOnChange) {
  Exchange x;
  const std::int32_t c = x.add_company(0, 20);
  const MutBytes global(x.s().map.global);
  put(global, g::ECONOMY_STATE, 1);
  // A price that no valuation produced serves as a marker: it survives when the state is set to
  // its present value and is replaced when the state changes.
  put(x.company(c), co::SHARE_PRICE, 1.0f);
  economy_state_set(x.s(), T, 1);
  EXPECT_EQ(x.price(c), 1.0f);
  economy_state_set(x.s(), T, 7);
  EXPECT_EQ(get(Bytes(global), g::ECONOMY_STATE), 7);
  EXPECT_EQ(get(Bytes(global), g::PRIME_RATE), 0.05f);
  EXPECT_EQ(x.price(c), static_cast<float>(share_price_quote(x.s(), T, c, 0)));
}

TEST(Settlement, NothingWithoutMarginTrading) {
  Exchange x;
  const std::int32_t p = x.add_person(-1e6, false);
  x.add_company(0, 20);
  x.hold(p, 0, 5000);
  // Cash is far below zero, so with the switch on this person would be a case for settlement.
  x.off(g::MARGIN_TRADING);
  x.run_settle();
  EXPECT_EQ(x.holding(p, 0), 5000);
}

TEST(Settlement, ComputerPersonsAreLiquidatedOwnCompanyLast) {
  Exchange x;
  const std::int32_t p = x.add_person(-60000, false);
  x.add_company(p, 20);
  x.add_company(0, 20);
  x.hold(p, 0, 5000);
  x.hold(p, 1, 3000);
  x.run_settle();
  EXPECT_EQ(x.holding(p, 1), 0) << "the other company is sold first";
  EXPECT_LT(x.holding(p, 0), 5000);
  // Events are for humans; a computer person's sales leave none. The running mark must be back at
  // 0 when settlement ends.
  EXPECT_TRUE(x.s().events.empty());
  EXPECT_EQ(x.settle.running, 0);
}

TEST(Settlement, AHoldingUnderALotEndsTheLiquidation) {
  Exchange x;
  const std::int32_t p = x.add_person(-1e6, false);
  x.add_company(0, 20);
  // 500 shares are less than a lot of 1000 and cannot be sold. The debt remains, so the loop must
  // stop for lack of a sale and not wait for the debt to clear.
  x.hold(p, 0, 500);
  x.run_settle();
  EXPECT_EQ(x.holding(p, 0), 500);
}

TEST(Settlement, HumanMarginCallThenLiquidation) {
  Exchange x;
  const std::int32_t p = x.add_person(-30000, true);
  const std::int32_t c = x.add_company(0, 20);
  x.hold(p, 0, 5000);
  // Faster than 4, so the call slows the world to 4 and remembers 8 for later. The December test
  // below starts at 3 and is left alone.
  x.world.speed = 8;
  x.run_settle();
  ASSERT_EQ(x.s().events.size(), 1u);
  EXPECT_EQ(x.s().events[0].bytes[0], MARGIN_CALL_EVENT);
  // Months in the event count from 0, so April is 3 and January is 0.
  EXPECT_EQ(x.s().events[0].bytes[1], 3) << "April";
  EXPECT_EQ(get(Bytes(x.person(p)), pe::MARGIN_DEADLINE), test::at(1850, 4, 28, 23, 58));
  EXPECT_EQ(x.world.speed, 4);
  EXPECT_EQ(x.world.remembered_speed, 8);
  EXPECT_EQ(x.holding(p, 0), 5000);
  // One minute past the deadline the broker sells. Until then the holding is untouched.
  x.run_settle(test::at(1850, 4, 28, 23, 59));
  EXPECT_LT(x.holding(p, 0), 5000);
  EXPECT_EQ(get(Bytes(x.person(p)), pe::MARGIN_DEADLINE), 0);
  ASSERT_EQ(x.s().events.size(), 2u);
  const SimEvent& e = x.s().events[1];
  EXPECT_EQ(e.bytes[0], BROKER_TRADE_EVENT);
  EXPECT_EQ(e.bytes[1], BROKER_SOLD);
  EXPECT_EQ(core::get_le<std::int32_t>(e.bytes, 8), c);
  // Bytes 8 and 12 of the event carry the company id and the number of shares sold.
  EXPECT_EQ(core::get_le<std::int32_t>(e.bytes, 12), 5000 - x.holding(p, 0));
}

TEST(Settlement, DecemberCallsNameJanuary) {
  Exchange x;
  const std::int32_t p = x.add_person(-30000, true);
  x.add_company(0, 20);
  x.hold(p, 0, 5000);
  x.world.speed = 3;
  x.run_settle(test::at(1850, 12, 5, 0, 0));
  EXPECT_EQ(x.s().events.at(0).bytes[1], 0);
  // The call runs to the 28th of the next month, so from December the year must advance too.
  EXPECT_EQ(get(Bytes(x.person(p)), pe::MARGIN_DEADLINE), test::at(1851, 1, 28, 23, 58));
  EXPECT_EQ(x.world.speed, 3);
}

TEST(Settlement, ShortSqueezeCoversUntilHalfTheFloat) {
  Exchange x;
  // Ample cash rules out a margin call, so the covering comes from the squeeze alone.
  const std::int32_t p = x.add_person(1e9, true);
  const std::int32_t other = x.add_person(0, false);
  const std::int32_t c = x.add_company(0, 20);
  x.hold(other, 0, 60000);
  x.hold(p, 0, -25000);  // free float 40000: at most 20000 short
  x.run_settle();
  // He covers 5000 and stops right at the limit, half of the float of 40000.
  EXPECT_EQ(x.holding(p, 0), -20000);
  ASSERT_EQ(x.s().events.size(), 1u);
  EXPECT_EQ(x.s().events[0].bytes[1], SHORT_SQUEEZE);
  EXPECT_EQ(core::get_le<std::int32_t>(x.s().events[0].bytes, 12), 5000);
  EXPECT_EQ(x.s().events[0].texts.at(0), company_name_text(x.s().map.pool(PoolKind::Company), c));
}

TEST(StockIssue, IssueAndBuyBackBookTheDeal) {
  Exchange x;
  const std::int32_t c = x.add_company(0, 20);
  CompanyRecord before = CompanyRecord::decode(x.company(c));
  // Month, day, hour and minute all differ, so the date bytes checked below cannot be swapped
  // unnoticed.
  const GameClock now = test::at(1850, 5, 7, 13, 45);
  const StockDeal issue = company_issue_stock(x.s(), now, c, 1000);
  ASSERT_TRUE(issue.done);
  CompanyRecord after = CompanyRecord::decode(x.company(c));
  EXPECT_EQ(static_cast<float>(issue.price), after.share_price);
  const double proceeds = 1000.0 * issue.price;
  // The fee of 5 percent is booked first and the proceeds second; the comparison is exact, so the
  // additions follow the same order.
  EXPECT_EQ(after.accounts[0], before.accounts[0] + -0.05 * proceeds + proceeds);
  EXPECT_EQ(after.income_of_year[12], -0.05 * proceeds);
  EXPECT_EQ(after.lifetime_income[12], -0.05 * proceeds);
  EXPECT_EQ(after.shares, 101000u);
  EXPECT_EQ(after.cache_stamp, 0);
  EXPECT_EQ(get(Bytes(x.company(c)), co::LAST_ISSUE_YEAR), 1850);
  EXPECT_EQ(get(Bytes(x.company(c)), co::LAST_ISSUE_DATE.at(0)), 5);
  EXPECT_EQ(get(Bytes(x.company(c)), co::LAST_ISSUE_DATE.at(1)), 7);
  EXPECT_EQ(get(Bytes(x.company(c)), co::LAST_ISSUE_DATE.at(2)), 13);
  EXPECT_EQ(get(Bytes(x.company(c)), co::LAST_ISSUE_DATE.at(3)), 45);

  before = after;
  const StockDeal back = company_buy_back_stock(x.s(), test::at(1851, 1, 1, 0, 0), c, 1000);
  ASSERT_TRUE(back.done);
  after = CompanyRecord::decode(x.company(c));
  const double cost = 1000.0 * back.price;
  EXPECT_EQ(after.accounts[0], before.accounts[0] + -0.029999999329447746 * cost - cost);
  // Equity is kept negative, so both the fee and the cost move it towards zero, matching what
  // leaves the cash.
  EXPECT_EQ(after.accounts[7], before.accounts[7] - -0.029999999329447746 * cost + cost);
  EXPECT_EQ(after.shares, 100000u);
  EXPECT_EQ(get(Bytes(x.company(c)), co::LAST_ISSUE_YEAR), 1850) << "a buy-back leaves the date";
  EXPECT_FALSE(company_issue_stock(x.s(), now, 0, 1000).done);
  EXPECT_FALSE(company_buy_back_stock(x.s(), now, 9999, 1000).done);
  // The textbook case: 1000 back at 40 costs 41199.99997317791.
  EXPECT_EQ(40000 + 0.029999999329447746 * 40000, 41199.99997317791);
}

TEST(StockIssue, LargeIssueWrapsItsProduct) {
  Exchange x;
  const std::int32_t c = x.add_company(0, 20000, 1000000);
  const CompanyRecord before = CompanyRecord::decode(x.company(c));
  const StockDeal d = company_issue_stock(x.s(), T, c, 2000000);
  ASSERT_TRUE(d.done);
  // The deal is booked with a 32-bit product that wraps around. At a price of 2000, for instance,
  // 4000000000 would become -294967296, and both the fee and the proceeds follow that number.
  const std::int32_t wrapped = core::wrap_mul(d.price, 2000000);
  // Makes sure the product really exceeds 32 bits, which takes a price of at least 1074; otherwise
  // the test would prove nothing about wrapping.
  ASSERT_GT(2000000.0 * d.price, 2147483647.0);
  const CompanyRecord after = CompanyRecord::decode(x.company(c));
  EXPECT_EQ(after.accounts[0], before.accounts[0] + -0.05 * wrapped + wrapped);
}

}  // namespace
}  // namespace kelvo::sim
