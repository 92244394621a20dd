/*
 * Runs ai_person_trade against a small made-up share market and checks which trades it makes. A
 * Market holds a demo world, two persons and fake share services; a test sets prices, cash,
 * holdings and chairs, calls trade, then compares the logged asks, trades and hit counters. The
 * trading loop and the fakes share trades_left: the two permission fakes read it, the two trade
 * fakes lower it, and trading ends once permission runs out. Setup has to come before trade, since
 * the fakes look prices up at the moment they are called.
 */
#include "vesk-sim/tick/share_trading.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvo::sim {
namespace {

namespace person_f = formats::person_record;
namespace company_f = formats::company_record;
namespace global_f = formats::global_field;
using test::demo_world;

// The quote fake expects exactly this time, so a trade pass that hands on another clock fails the
// test.
constexpr GameClock T = 5000000;
// Price for a (company, change) pair missing from the table. A case that sets only the buy price
// still gets 10 for the sale and for the change of 0.
constexpr std::int32_t DEFAULT_PRICE = 10;

// A world of fresh persons and companies whose share services are fakes:
// prices come from a table, every ask and trade is written down, and the
// trades allowed run out after `trades_left`.
struct Market {
  World world = demo_world();
  std::vector<std::string> asks;
  std::vector<std::string> trades;
  std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> prices;  // (company, change)
  // With 1, the first trade uses up the permission and the next pass finds nothing allowed, so a
  // case sees just the best trade.
  std::int32_t trades_left = 1;
  std::int32_t me = 0;
  std::int32_t rival = 0;
  std::vector<std::int32_t> listed;

  // The fakes capture this, so a Market has to stay where it was built; a copy's hooks would still
  // write to the first object.
  Market() {
    me = add_person(100000.0);
    rival = add_person(100000.0);
    // Sets the company count to 0, so the demo map's own companies take no part and the first
    // added company gets slot 0.
    list({});
    ShareServices& s = world.hooks.shares;
    s.quote = [this](SimState&, GameClock t, std::int32_t c, std::int32_t n) {
      EXPECT_EQ(t, T);
      auto it = prices.find({c, n});
      return it == prices.end() ? DEFAULT_PRICE : it->second;
    };
    s.buy_allowed = [this](SimState&, GameClock, std::int32_t p, std::size_t k, std::uint8_t m,
                           std::int32_t n) {
      // Logged before the answer is given, so refused asks are seen as well.
      asks.push_back(fmt::format("buy? {} {} {} {}", p, k, m, n));
      return trades_left > 0;
    };
    s.sell_allowed = [this](SimState&, GameClock, std::int32_t p, std::size_t k, std::uint8_t m,
                            std::uint8_t c, std::int32_t n) {
      asks.push_back(fmt::format("sell? {} {} {} {} {}", p, k, m, c, n));
      return trades_left > 0;
    };
    s.buy = [this](SimState&, GameClock, World&, SettleState& settle, std::int32_t p, std::size_t k,
                   std::int32_t n, std::uint8_t m) {
      // The log names the company by its slot in the global list, not by its id, and records
      // settle.running as it stood when the trade began.
      trades.push_back(
          fmt::format("buy {} slot {} {} {} settle {}", p == me ? "me" : "?", k, n, m, settle.running));
      // Only this count changes: cash, holdings and prices stay as they were, so the next pass
      // would score the same.
      --trades_left;
      return TradeResult{};
    };
    s.sell = [this](SimState&, GameClock, World&, SettleState& settle, std::int32_t p, std::size_t k,
                    std::int32_t n, std::uint8_t m) {
      trades.push_back(
          fmt::format("sell {} slot {} {} {} settle {}", p == me ? "me" : "?", k, n, m, settle.running));
      --trades_left;
      return TradeResult{};
    };
  }

  // Apart from the cash the record is all zero: the person chairs nothing and holds no shares
  // until chair or hold is called.
  std::int32_t add_person(double cash) {
    ByteVec rec(person_f::STORED_SIZE, 0);
    put(core::MutBytes(rec), person_f::CASH, cash);
    return static_cast<std::int32_t>(pool_alloc(world.state->map.pool(PoolKind::Person), rec).value());
  }
  core::MutBytes person(std::int32_t id) {
    return world.state->map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(id))->bytes;
  }
  // A listed company with its chairman and per-share value; returns its id.
  std::int32_t add_company(std::int32_t chairman, float value) {
    // Writes only the company's side of the chairmanship. For a person's own company, chair must
    // be called too, because the person record has its own field for it.
    ByteVec rec(company_f::STORED_SIZE, 0);
    put(core::MutBytes(rec), company_f::CHAIRMAN, chairman);
    put(core::MutBytes(rec), company_f::PER_SHARE_VALUE, value);
    const auto id =
        static_cast<std::int32_t>(pool_alloc(world.state->map.pool(PoolKind::Company), rec).value());
    listed.push_back(id);
    // Rewrites the whole list, so slots follow the order of adding: the second company is slot 1.
    list(listed);
    return id;
  }
  void list(const std::vector<std::int32_t>& ids) {
    // The count alone bounds the list; ids left behind it from an earlier, longer list are not
    // cleared.
    core::MutBytes g(world.state->map.global);
    put(g, global_f::COMPANY_COUNT, static_cast<std::int32_t>(ids.size()));
    for (std::size_t k = 0; k < ids.size(); ++k)
      put(g, global_f::COMPANY_IDS.at(k), static_cast<std::uint16_t>(ids[k]));
  }
  void chair(std::int32_t company) { put(person(me), person_f::CHAIRS, company); }
  // The slot is the company's place in the global list, so it must match the order in which
  // companies were added.
  void hold(std::size_t slot, std::int32_t shares) { put(person(me), person_f::HOLDINGS.at(slot), shares); }
  void cash(double c) { put(person(me), person_f::CASH, c); }

  void trade(std::int32_t who) { ai_person_trade(*world.state, world, T, who); }
  std::uint64_t hits(std::string_view name) const { return world.state->counters.hit_count(name); }
};

// The persona of both test persons is row 0: margin factor 50, short factor
// 20, rival factor 30.
TEST(ShareTrading, ScoresDecideTheOneTradeOfAPass) {
  struct Case {
    std::string_view name;
    std::function<void(Market&)> setup;
    std::vector<std::string> trades;
  };
  const std::vector<std::string> none;
  // Reads as slot 0, 1000 shares, the mode byte 1, and a running settle value of 0.
  const std::vector<std::string> buy0{"buy me slot 0 1000 1 settle 0"};
  const std::vector<std::string> sell0{"sell me slot 0 1000 1 settle 0"};
  // A buy scores value over the price quoted for +1000, a sale the price for -1000 over value,
  // each then scaled by the person's situation. A score must exceed 1.15: 20 / 10 = 2 trades,
  // while 23 / 20 = 1.15 does not.
  const std::vector<Case> cases{
      {"a cheap company is bought",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 20), 1000}] = 10;
       },
       buy0},
      {"a score of 1.15 is held below 1.15",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 23), 1000}] = 20;
       },
       none},
      {"a score of 1.1500001 trades",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 115.00001f), 1000}] = 100;
       },
       buy0},
      {"cash of 100000 scales by 1",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 9.6f), 1000}] = 10;
       },
       none},
      {"cash of 250000 scales by 2.5",
       [](Market& m) {
         m.cash(250000);
         // 9.6 / 10 = 0.96 is too low by itself; times 2.5 it is 2.4 and passes.
         m.prices[{m.add_company(m.rival, 9.6f), 1000}] = 10;
       },
       buy0},
      {"another's company at 1.05",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 10.5f), 1000}] = 10;
       },
       none},
      {"the chairman's own company counts 1.1 times",
       [](Market& m) {
         const std::int32_t own = m.add_company(m.me, 10.5f);
         m.chair(own);
         // 10.5 / 10 = 1.05, times 1.1 = 1.155, just over the limit.
         m.prices[{own, 1000}] = 10;
       },
       buy0},
      {"a non-chairman buys at 1.2",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 12), 1000}] = 10;
       },
       buy0},
      {"a chairman scores a rival's company with the rival factor",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 12), 1000}] = 10;
         // Chairing any company turns the other one into a rival's, so its 12 / 10 = 1.2, enough
         // in the case above, is now cut below the limit.
         m.chair(m.add_company(m.me, 1));
       },
       none},
      {"buying on margin is damped by the margin factor",
       [](Market& m) {
         // 1400 / 1000 = 1.4 would pass undamped. 1000 shares at 1000 cost 1000000 against 100000
         // in cash, so the margin factor applies.
         const std::int32_t c = m.add_company(m.rival, 1400);
         m.prices[{c, 1000}] = 1000;  // 1000 shares cost more than the cash
       },
       none},
      {"a holding of 1000 is never sold",
       [](Market& m) {
         const std::int32_t c = m.add_company(m.rival, 10);
         m.prices[{c, -1000}] = 20;
         // A buy price of 100 against a value of 10 scores 0.1, which leaves the sale, at 20 / 10
         // = 2, as the only candidate.
         m.prices[{c, 1000}] = 100;
         m.hold(0, 1000);
       },
       none},
      {"a holding above 1000 is sold",
       [](Market& m) {
         const std::int32_t c = m.add_company(m.rival, 10);
         m.prices[{c, -1000}] = 20;
         m.prices[{c, 1000}] = 100;
         m.hold(0, 2000);
       },
       sell0},
      {"a chairman sells his own company only from a holding above 1000",
       [](Market& m) {
         const std::int32_t c = m.add_company(m.me, 10);
         m.chair(c);
         m.prices[{c, -1000}] = 200;
         m.prices[{c, 1000}] = 1000;
       },
       none},
      {"a person who chairs nothing never sells short",
       [](Market& m) {
         const std::int32_t c = m.add_company(m.rival, 10);
         m.prices[{c, -1000}] = 200;
         m.prices[{c, 1000}] = 1000;
       },
       none},
      {"a chairman sells a rival's company short",
       [](Market& m) {
         const std::int32_t c = m.add_company(m.rival, 10);
         m.prices[{c, -1000}] = 200;
         m.prices[{c, 1000}] = 1000;
         const std::int32_t own = m.add_company(m.me, 1);
         m.chair(own);
         // Keeps the own company from being bought. Its sale would score 10 / 1 at the default
         // price, but he holds none of it, and short sales are for rivals' companies.
         m.prices[{own, 1000}] = 1000;
       },
       sell0},
      {"no cash and holdings worth nothing: the stock ratio is 0",
       [](Market& m) {
         m.cash(0);
         const std::int32_t c = m.add_company(m.rival, 10);
         // The quote for a change of 0 values the 2000 shares at nothing. With no cash either, the
         // ratio would divide zero by zero, yet the sale at 20 / 10 must still happen.
         m.prices[{c, 0}] = 0;
         m.prices[{c, -1000}] = 20;
         m.prices[{c, 1000}] = 1000;
         m.hold(0, 2000);
       },
       sell0},
      {"equal scores: the first company wins",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 20), 1000}] = 10;
         // Both score 20 / 10 = 2, so a later company has to be strictly better to replace an
         // earlier one.
         m.prices[{m.add_company(m.rival, 20), 1000}] = 10;
       },
       buy0},
      {"the better of two companies wins",
       [](Market& m) {
         m.prices[{m.add_company(m.rival, 20), 1000}] = 10;
         // 30 / 10 = 3 beats 2, so slot 1 is traded although slot 0 also passes the limit.
         m.prices[{m.add_company(m.rival, 30), 1000}] = 10;
       },
       {"buy me slot 1 1000 1 settle 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Market for each case, because trades_left, the log and the counters carry over
    // between calls.
    Market m;
    c.setup(m);
    m.trade(m.me);
    EXPECT_EQ(m.trades, c.trades);
    // The first counter goes up once per trade made, the second once per call for an existing
    // person, even when nothing is traded.
    EXPECT_EQ(m.hits("ai_person_trade"), c.trades.size());
    EXPECT_EQ(m.hits("ai_person_trade_stocks"), 1u);
  }
}

TEST(ShareTrading, EveryListedSlotIsAskedBothWays) {
  Market m;
  const std::int32_t c = m.add_company(m.rival, 1);
  m.list({0, c, 4000});  // an empty entry and a company that does not exist
  // Refuses everything, so a single round of asks is logged and no trade follows.
  m.trades_left = 0;
  m.trade(m.me);
  const std::int32_t me = m.me;
  // Permission is asked by slot before the company is looked up: slots 0 and 2 have no company
  // behind them and are still asked, buy first, with a share count of 0.
  EXPECT_EQ(m.asks, (std::vector<std::string>{
                        fmt::format("buy? {} 0 1 0", me), fmt::format("sell? {} 0 1 1 0", me),
                        fmt::format("buy? {} 1 1 0", me), fmt::format("sell? {} 1 1 1 0", me),
                        fmt::format("buy? {} 2 1 0", me), fmt::format("sell? {} 2 1 1 0", me)}));
  EXPECT_TRUE(m.trades.empty());
}

TEST(ShareTrading, PersonsThatCannotTrade) {
  Market m;
  m.trade(m.me);  // empty company list
  EXPECT_TRUE(m.asks.empty());
  EXPECT_EQ(m.hits("ai_person_trade_stocks"), 1u);
  // Ids with no person behind them return before anything is counted, so the counter keeps the 1
  // from the call above.
  m.trade(0);
  m.trade(9999);
  m.trade(-3);
  EXPECT_EQ(m.hits("ai_person_trade_stocks"), 1u);
  EXPECT_EQ(m.hits("ai_person_trade"), 0u);
}

TEST(ShareTrading, TradingStopsAfterTheLastPass) {
  Market m;
  m.prices[{m.add_company(m.rival, 20), 1000}] = 10;
  // Permission never runs out here, and as the fakes change neither price nor cash the score stays
  // 2. Only the loop's own limit of 100000 passes ends the trading.
  m.trades_left = 1 << 30;
  m.trade(m.me);
  EXPECT_EQ(m.hits("ai_person_trade"), 100000u);
  EXPECT_EQ(m.hits("ai_person_trade_stocks"), 1u);
}

TEST(ShareTrading, RealServicesTradeNothingWithoutSwitches) {
  Market m;
  // Puts the default services in place of the fakes, so the outcome now depends on the two global
  // switches cleared below.
  m.world.hooks.shares = ShareServices{};
  m.add_company(m.rival, 20);
  put(core::MutBytes(m.world.state->map.global), global_f::SELLING_ALLOWED, std::uint8_t{0});
  put(core::MutBytes(m.world.state->map.global), global_f::BUYING_ALLOWED, std::uint8_t{0});
  m.trade(m.me);
  EXPECT_EQ(m.hits("ai_person_trade"), 0u);
  EXPECT_EQ(m.hits("ai_person_trade_stocks"), 1u);
}

}  // namespace
}  // namespace kelvo::sim
