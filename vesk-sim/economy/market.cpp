/*
 * Gives each finance formula and share command here a fixed answer: zero, false or an empty value.
 * The functions that take a company record leave it as it is and record nothing. Those that take
 * the simulation state first record a step under their own name in its counters. No cash, holding
 * or price is changed by any of them.
 */
#include "vesk-sim/economy/market.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view ECONOMY = "economy and finance";

}  // namespace

MonthFinance company_month_finance(CompanyRecord&, const PriceContext&, const MonthFinanceInputs&) {
  return {};
}
std::int64_t company_stock_price(CompanyRecord&, const PriceContext&, std::int32_t, bool) {
  return 0;
}
double company_fin_value(const CompanyRecord&, const PriceContext&, std::int32_t) {
  return 0;
}
double company_rating(const CompanyRecord&, const PriceContext&, std::int32_t) {
  return 0;
}
ShareSplit company_split_shares(CompanyRecord&, std::int32_t) {
  return {};
}

std::int32_t company_share_price(SimState& state, GameClock, std::int32_t, bool) {
  record_missing_step(state.counters, "company_share_price", ECONOMY);
  return 0;
}

// The 0 carries into callers: a stock quote built on it has a gross value and a fee of 0 as well.
std::int32_t share_price_quote(SimState& state, GameClock, std::int32_t, std::int32_t) {
  record_missing_step(state.counters, "share_price_quote", ECONOMY);
  return 0;
}

ShareCheck share_buy_allowed(SimState& state, GameClock, std::int32_t, std::size_t, std::uint8_t,
                             std::int32_t) {
  record_missing_step(state.counters, "share_buy_allowed", ECONOMY);
  return {};
}

bool share_sell_allowed(SimState& state, GameClock, std::int32_t, std::size_t, std::uint8_t, std::uint8_t,
                        std::int32_t) {
  record_missing_step(state.counters, "share_sell_allowed", ECONOMY);
  return false;
}

// The world and the number passed by reference come back unchanged, as they do from share_sell and
// stock_market_settle.
bool share_buy(SimState& state, GameClock, World&, std::uint16_t&, std::int32_t, std::size_t, std::int32_t,
               std::uint8_t) {
  record_missing_step(state.counters, "share_buy", ECONOMY);
  return false;
}

bool share_sell(SimState& state, GameClock, World&, std::uint16_t&, std::int32_t, std::size_t, std::int32_t,
                std::uint8_t) {
  record_missing_step(state.counters, "share_sell", ECONOMY);
  return false;
}

void stock_market_settle(SimState& state, GameClock, World&, std::uint16_t&) {
  record_missing_step(state.counters, "stock_market_settle", ECONOMY);
}

}  // namespace kelvo::sim
