#pragma once
// The stock market: the tests and lots of share dealings, purchases, sales
// and forced purchases, share prices, the persons' credit, the economy
// state setter, the settlement with its margin calls and short squeezes,
// and a company's stock issue and buy-back.

#include "vesk-sim/state.hpp"

#include <cstddef>
#include <cstdint>

namespace kelvo::sim {

class World;

inline constexpr std::int32_t SHARE_LOT = 1000;
inline constexpr std::uint8_t MARGIN_CALL_EVENT = 13;
inline constexpr std::uint8_t BROKER_TRADE_EVENT = 14;
inline constexpr std::uint8_t BROKER_SOLD = 0;
inline constexpr std::uint8_t BROKER_COVERED = 1;
inline constexpr std::uint8_t SHORT_SQUEEZE = 2;
inline constexpr std::uint8_t MARGIN_CALL_SPEED = 4;

struct TradeResult {
  bool done = false;  // clear when refused; then nothing changed
  std::int32_t price = 0;
  double amount = 0;  // the person's cash change: -cost or +proceeds
};

// Kept by the caller of a top-level operation, cleared before its first
// trade: a settlement's own trades only ask it to run once more.
struct SettleState {
  std::uint8_t running = 0;
  std::uint8_t rerun = 0;
};

struct StockDeal {
  bool done = false;
  std::int32_t price = 0;
};

// May the person buy n shares (0: his lot) of the company in the slot?
bool share_buy_allowed(SimState& state, GameClock clock, std::int32_t person, std::size_t slot,
                       std::uint8_t margin, std::int32_t n);
// May he sell n shares (0: his lot), short when the flag allows, with the
// short interest reaching at most 1/2^(shift+1) of the free shares?
bool share_sell_allowed(SimState& state, GameClock clock, std::int32_t person, std::size_t slot,
                        std::uint8_t short_flag, std::uint8_t shift, std::int32_t n);
// The shares one deal moves: 1000 for computer persons, up to 4% of a human's holding.
std::int32_t trade_lot(SimState& state, GameClock clock, std::int32_t person, std::size_t slot,
                       std::uint8_t buy);
// What a trade quote shows of the lots and checks above, with the share
// price worked out once for all of them.
struct ShareTradeChecks {
  std::int32_t buy_lot = 0;
  std::int32_t sell_lot = 0;
  bool buy = false;
  bool buy_on_margin = false;
  bool short_sale = false;
};
ShareTradeChecks share_trade_checks(SimState& state, GameClock clock, std::int32_t person, std::size_t slot);
TradeResult share_buy(SimState& state, GameClock clock, World& world, SettleState& settle,
                      std::int32_t person, std::size_t slot, std::int32_t shares, std::uint8_t margin);
TradeResult share_sell(SimState& state, GameClock clock, World& world, SettleState& settle,
                       std::int32_t person, std::size_t slot, std::int32_t shares, std::uint8_t short_flag);
// Buys 1000 shares for the person without any test.
void share_buy_forced(SimState& state, GameClock clock, World& world, SettleState& settle,
                      std::int32_t person, std::size_t slot);

// The share price with `change` more shares demanded; nothing is written.
std::int32_t share_price_quote(SimState& state, GameClock clock, std::int32_t company, std::int32_t change);
// The same, keeping the demand and the price in the record when committed.
std::int32_t share_price_move(SimState& state, GameClock clock, std::int32_t company, std::int32_t change,
                              std::uint8_t commit);
// The share price of an active company (0 otherwise).
std::int32_t company_share_price(SimState& state, GameClock clock, std::int32_t company, bool commit);

// What a person's holdings lend: half of each long position's value, less
// one and a half times each short one's.
double holdings_credit(const SimState& state, Bytes person);
// Shares outstanding less the persons' long interest.
std::int32_t shares_available(const SimState& state, std::int32_t company);
double person_cash(const SimState& state, std::int32_t person);
// Sets the economy state and its prime rate, and reprices every company in play.
void economy_state_set(SimState& state, GameClock clock, std::int32_t economy);

// Margin calls, liquidations and short squeezes over all persons in play.
void stock_market_settle(SimState& state, GameClock clock, World& world, SettleState& settle);

// Sells new shares to the market; (false, 0) for an unknown company.
StockDeal company_issue_stock(SimState& state, GameClock now, std::int32_t company, std::int32_t shares);
// Buys shares back from the market; (false, 0) for an unknown company.
StockDeal company_buy_back_stock(SimState& state, GameClock now, std::int32_t company, std::int32_t shares);

}  // namespace kelvo::sim
