#pragma once
// Company month finance, share prices and the stock market's primitives.
// Each step is a stand-in with its final signature: it changes nothing and
// answers as a refused or empty call does, until the step is written here;
// those given the state record a gap under their own name.

#include "vesk-sim/fields.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

class World;

// What the company finance formulas receive.
struct PriceContext {
  const formats::DataTables* tables = nullptr;
  std::int64_t difficulty = 0;  // economy state, 0..4
  double figure_30 = 0;
  std::int32_t year = 0;
  std::int32_t month = 1;
  std::int32_t day = 1;
  std::int32_t minutes = 0;
  float rate = 0;    // global state f32 at 489
  float market = 0;  // global state f32 at 485
  std::uint16_t figure_32 = 0;
  std::uint16_t figure_31 = 0;
};

struct MonthFinanceInputs {
  double figure_12 = 0;
  double figure_15 = 0;
  double figure_16 = 0;
  std::int64_t human_shares = 0;
  std::int32_t manager_salary = 0;
  bool chairman_human = false;
};

inline constexpr std::uint8_t NO_DIVIDEND_NOTICE = 255;
inline constexpr std::uint8_t DIVIDEND_SUSPENDED = 1;
inline constexpr std::uint8_t DIVIDEND_REDUCED = 2;

struct MonthFinance {
  double dividend = 0;  // per share
  std::uint8_t notice = NO_DIVIDEND_NOTICE;
  std::int32_t chairman_payment = 0;
};

// The month's interest and, in months 3, 6, 9 and 12, the quarterly dividend.
MonthFinance company_month_finance(CompanyRecord& record, const PriceContext& context,
                                   const MonthFinanceInputs& inputs);
// The share price as a whole number with `shares_added` more shares; with
// `store` set the trading pressure and the share price are kept in the record.
std::int64_t company_stock_price(CompanyRecord& record, const PriceContext& context,
                                 std::int32_t shares_added, bool store);
// The finance value of a kind 1 to 4.
double company_fin_value(const CompanyRecord& record, const PriceContext& context, std::int32_t kind);
double company_rating(const CompanyRecord& record, const PriceContext& context, std::int32_t kind);
struct ShareSplit {
  bool split = false;
  std::int32_t factor = 1;
};
// Splits the shares when the price calls for it.
ShareSplit company_split_shares(CompanyRecord& record, std::int32_t price);
// The company's share price at the minutes; with `store` set also kept in the record.
std::int32_t company_share_price(SimState& state, GameClock minutes, std::int32_t company, bool store);

// The price per share after n shares are added (n > 0) or taken away.
std::int32_t share_price_quote(SimState& state, GameClock minutes, std::int32_t company, std::int32_t n);
struct ShareCheck {
  bool allowed = false;
  std::int32_t count = 0;
};
ShareCheck share_buy_allowed(SimState& state, GameClock minutes, std::int32_t person, std::size_t k,
                             std::uint8_t margin, std::int32_t amount);
bool share_sell_allowed(SimState& state, GameClock minutes, std::int32_t person, std::size_t k,
                        std::uint8_t mode_a, std::uint8_t mode_b, std::int32_t amount);
bool share_buy(SimState& state, GameClock minutes, World& world, std::uint16_t& flags, std::int32_t person,
               std::size_t k, std::int32_t shares, std::uint8_t flag);
bool share_sell(SimState& state, GameClock minutes, World& world, std::uint16_t& flags, std::int32_t person,
                std::size_t k, std::int32_t shares, std::uint8_t flag);
// The stock market's bookkeeping over all holdings and margin accounts.
void stock_market_settle(SimState& state, GameClock minutes, World& world, std::uint16_t& flags);

}  // namespace kelvo::sim
