/*
 * Works out the prices, fees and permissions of finance commands without carrying them out. Each
 * quote looks up its records first and comes back empty when one is lacking. It then combines
 * stored values with prices, limits and fees from the shared finance helpers. Whether a command is
 * open comes from the same check the commands use, from the share trade checks or from the game's
 * option flags.
 */
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/fin_access.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/tick/month_end.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace g = formats::global_field;
using formats::get;

constexpr double ISSUE_FEE = 0.05;
// The widened value lies just under 0.03 and this shows after truncation: a gross of 100 gives a
// fee of 2, where 0.03 would give 3.
constexpr double BUY_BACK_FEE = 0.029999999329447746;  // the single-precision 0.03 widened
constexpr double REPAY_FEE = 0.02;

bool on(const SimState& s, formats::Field<std::uint8_t> f) {
  return get(Bytes(s.map.global), f) != 0;
}

// Shared by issue and buy-back. The rate is the one shown in the quote, while the fee is computed
// from the separate double factor.
StockQuote stock_quote(SimState& s, GameClock clock, std::int32_t company, std::int32_t shares, double move,
                       float fee_rate, double fee_factor, std::int32_t count) {
  StockQuote q;
  q.shares = shares;
  // The price is asked for a move of seven tenths of the shares, signed by direction: 1000 shares
  // give -700 for an issue and 700 for a buy-back.
  q.price = share_price_quote(s, clock, company, core::trunc_i32(shares * move));
  q.fee_rate = fee_rate;
  q.gross = core::wrap_mul(shares, q.price);
  q.fee = core::trunc_i32(q.gross * fee_factor);
  // Both directions are checked as a StockIssue; a negative count means a buy-back.
  q.refusal = finance_command_check(s, clock, StockIssue{company, count});
  return q;
}

}  // namespace

std::optional<ManagerQuote> manager_quote(SimState& s, std::int32_t company, std::int32_t slot) {
  // A negative slot turns into a huge unsigned number and so fails the range test below.
  const auto m = static_cast<std::uint32_t>(slot);
  if (!record(s, PoolKind::Company, company) || m >= formats::MANAGER_COUNT) return std::nullopt;
  ManagerQuote q;
  // Each pair holds two bytes, the low one first: 0x0302 becomes 2 and 3.
  for (std::uint16_t pair : collect_manager_traits(s.tables.image, m))
    q.traits.push_back({static_cast<std::uint8_t>(pair & 0xFF), static_cast<std::uint8_t>(pair >> 8)});
  q.slot = slot;
  q.salary = manager_salary(s, m);
  q.fee = hiring_fee(s, company, m);
  // An employer of 0 means the manager is free.
  q.taken = get(Bytes(s.map.global), g::MANAGER_EMPLOYER.at(m)) != 0;
  return q;
}

DividendLimitQuote dividend_limit_quote(SimState& s, GameClock clock, std::int32_t company) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return {};
  DividendLimitQuote q;
  q.current = get(Bytes(c->bytes), co::DIVIDEND_PER_SHARE);
  q.shares = static_cast<std::int32_t>(get(Bytes(c->bytes), co::SHARES));
  // Never below the current dividend, so a dividend already above the board's limit still lies
  // within the quoted range.
  q.highest = std::max(core::single(board_dividend_limit(s, clock, company)), q.current);
  q.status = on(s, g::DIVIDEND_CHANGES_ALLOWED) ? QUOTE_ALLOWED : QUOTE_FORBIDDEN;
  return q;
}

std::vector<BondRepayRow> bond_repay_quote_list(SimState& s, GameClock clock, std::int32_t company) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return {};
  const CompanyRecord r = CompanyRecord::decode(c->bytes);
  std::vector<BondRepayRow> rows;
  // The rows keep the order of the company's bonds, so a row's position is the index that
  // RepayBond takes.
  for (std::size_t i = 0; i < r.bonds.size(); ++i) {
    const Bond& b = r.bonds[i];
    const FinanceRefusal check =
        finance_command_check(s, clock, RepayBond{company, static_cast<std::int32_t>(i)});
    // The fee is two percent of the amount, cut to a whole number: 500000 costs 10000.
    rows.push_back({check, b.amount, b.year_due, b.rate, core::trunc_i32(b.amount * REPAY_FEE)});
  }
  return rows;
}

BondIssueQuote bond_issue_quote(SimState& s, GameClock clock, std::int32_t company) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return {};
  const CompanyRecord r = CompanyRecord::decode(c->bytes);
  const PriceContext ctx = price_context(s, company, clock);
  BondIssueQuote q;
  q.bonds = r.bonds.size();
  q.rate = company_bond_rate(r, ctx, STANDARD_BOND);
  q.rating = core::trunc_i32(company_rating(r, ctx, 0));
  // Rate and check are both for a single standard bond, so the quote does not hold for other
  // sizes.
  q.refusal = finance_command_check(s, clock, IssueBond{company, STANDARD_BOND, STANDARD_BOND_TERM});
  return q;
}

StockQuote stock_issue_quote(SimState& s, GameClock clock, std::int32_t company) {
  if (!record(s, PoolKind::Company, company)) return {};
  const std::int32_t n = stock_issue_size(s.map.pool(PoolKind::Company), company);
  return stock_quote(s, clock, company, n, -0.7, 0.05f, ISSUE_FEE, n);
}

StockQuote buyback_quote(SimState& s, GameClock clock, std::int32_t company) {
  if (!record(s, PoolKind::Company, company)) return {};
  const std::int32_t n = buyback_size(s, clock, company);
  // The count is negated for the check, while the quote itself shows the shares as a positive
  // number.
  return stock_quote(s, clock, company, n, 0.7, 0.03f, BUY_BACK_FEE, core::wrap_neg(n));
}

ShareTradeQuote share_trade_quote(SimState& s, GameClock clock, std::int32_t person, std::int32_t company) {
  const formats::PoolRecord* p = record(s, PoolKind::Person, person);
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  const std::optional<std::uint32_t> slot = company_slot(s, company);
  if (!p || !c || !slot) return {};
  ShareTradeQuote q;
  q.cash = get(Bytes(p->bytes), pe::CASH);
  // Cash plus the credit that the person's holdings give.
  q.purchasing_power = q.cash + holdings_credit(s, p->bytes);
  q.stored_price = get(Bytes(c->bytes), co::SHARE_PRICE);
  q.outstanding = static_cast<std::int32_t>(get(Bytes(c->bytes), co::SHARES));
  q.held = fin::holding(s, static_cast<std::uint64_t>(person), *slot);
  // Asked with a size of 0, so the quoted price carries no effect of the trade itself.
  q.price = share_price_quote(s, clock, company, 0);
  q.available = shares_available(s, company);
  const ShareTradeChecks checks = share_trade_checks(s, clock, person, *slot);
  q.buy_lot = checks.buy_lot;
  q.sell_lot = checks.sell_lot;
  q.buy = checks.buy ? 1 : 0;
  q.buy_on_margin = checks.buy_on_margin ? 1 : 0;
  // Selling is decided here from the option flag and the shares held; a lot equal to the whole
  // holding may still be sold. The other three answers come from the shared checks.
  q.sell = on(s, g::SELLING_ALLOWED) && q.sell_lot <= q.held ? 1 : 0;
  q.short_sale = checks.short_sale ? 1 : 0;
  return q;
}

ChairmanQuote chairman_quote(SimState& s, std::int32_t person, std::int32_t company) {
  const std::optional<std::uint32_t> slot = company_slot(s, company);
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!slot || !c || !record(s, PoolKind::Person, person)) return {};
  // The sitting chairman gets an empty quote, as there is nothing to take over.
  if (get(Bytes(c->bytes), co::CHAIRMAN) == person) return {};
  if (!on(s, g::SHAREHOLDER_VOTES) || !on(s, g::CHAIRMAN_CHANGES_ALLOWED)) return {};
  const auto shares = static_cast<std::int32_t>(get(Bytes(c->bytes), co::SHARES));
  // Without shares outstanding nobody holds a part of the company.
  if (shares <= 0) return {};
  const double part =
      static_cast<double>(fin::holding(s, static_cast<std::uint64_t>(person), *slot)) / shares;
  // The first answer needs more than half of the shares unless the NO_CONSEQUENCES option is on;
  // the second needs a tenth. With 300 of 1000 shares the part is 0.3, so without the option the
  // first is false and the second true.
  return {on(s, g::NO_CONSEQUENCES) || part > 0.5, part >= 0.1};
}

}  // namespace kelvo::sim
