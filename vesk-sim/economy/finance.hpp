#pragma once
// The finance formulas on a company record (rating, valuation, share price,
// dividend limit, bonds, the month's finance, splits, bankruptcy), and the
// finance commands (their check, their execution and the quotes the finance
// screens show) with the holdings list.
// Owns: finance formulas and commands, industry production and receipt, town
// growth and the market.
// Calls: build/ (buildings, fields and tile marks for industries and towns),
// tick/ (month-end booking, board review and the company year for mergers and
// bankruptcy), trains/ (train records a company's end removes).

#include "vesk-sim/commands.hpp"
#include "vesk-sim/fields.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

// What the company finance formulas receive: the date, the economy and the
// company's scenario figures.
struct PriceContext {
  const formats::DataTables* tables = nullptr;
  std::int64_t difficulty = 0;  // economy state, 0..4
  double figure_30 = 0;         // value factor
  std::int32_t year = 0;
  std::int32_t month = 1;
  std::int32_t day = 1;
  std::int32_t minutes = 0;
  float rate = 0;               // prime rate, global state f32 at 489
  float market = 0;             // market factor, global state f32 at 485
  std::uint16_t figure_32 = 0;  // rate adjustment in percent (signed 16 bits)
  std::uint16_t figure_31 = 0;  // rating adjustment (signed 16 bits)
};

struct MonthFinanceInputs {
  double track_upkeep_factor = 0;  // company figure 12
  double overhead_factor = 0;      // company figure 15
  double salary_factor = 0;        // company figure 16
  std::int64_t human_shares = 0;   // held by human-controlled persons
  std::int32_t manager_salary = 0;
  bool chairman_human = false;
};

inline constexpr std::uint8_t NO_DIVIDEND_NOTICE = 255;
inline constexpr std::uint8_t NO_DIVIDEND = 0;
inline constexpr std::uint8_t DIVIDEND_SUSPENDED = 1;
inline constexpr std::uint8_t DIVIDEND_REDUCED = 2;
inline constexpr std::uint8_t DIVIDEND_PAID = 3;

struct MonthFinance {
  double dividend = 0;  // per share, after the board's decision
  std::uint8_t notice = NO_DIVIDEND_NOTICE;
  std::int32_t chairman_payment = 0;
};

struct ShareSplit {
  bool split = false;
  std::int32_t factor = 1;
};

inline constexpr std::uint8_t BOND_LIMIT_REACHED = 0;
inline constexpr std::uint8_t RATING_TOO_LOW = 1;
inline constexpr std::uint8_t BOND_ISSUED = 2;

// An income (or, negative, an expense) of the category: this year's and the
// lifetime figure and cash move by it, the equity the other way, and the
// cached valuation is stale.
void record_book_income(CompanyRecord& record, std::size_t category, double amount);
inline constexpr std::size_t FEES_CATEGORY = 12;  // bond fees and other miscellaneous costs
// Repays bond `index` (which must exist) with its 2 % fee.
void company_bond_repay(CompanyRecord& record, std::size_t index);

// Per-share figure of a kind: 1 book value, 2 revenue, 3 earnings, 4 dividend; else 0.
double company_fin_value(const CompanyRecord& record, const PriceContext& context, std::int32_t kind);
// Cash and the five asset entries.
double company_assets_sum(const CompanyRecord& record);
// The credit rating 0..10, as if a further bond of `extra_debt` existed.
double company_rating(const CompanyRecord& record, const PriceContext& context, std::int32_t extra_debt);
// The rate a new bond of `amount` gets.
float company_bond_rate(const CompanyRecord& record, const PriceContext& context, std::int32_t amount);
// Issues a bond of `amount` for `term` years (BOND_ISSUED), unless the company
// has 20 bonds or, unless waived, its rating is below 5.
std::uint8_t company_credit_check(CompanyRecord& record, const PriceContext& context, std::int32_t amount,
                                  std::int32_t term, bool charge_fee, bool waive_rating);
// The valuation per share, cached in the record for the context's clock.
double company_value(CompanyRecord& record, const PriceContext& context);
// The share price as a whole number with `share_change` more shares demanded;
// with `update` set the demand and the share price are kept in the record.
std::int64_t company_stock_price(CompanyRecord& record, const PriceContext& context,
                                 std::int32_t share_change, bool update);
// The board's dividend limit per share.
double company_fin_value_b(CompanyRecord& record, const PriceContext& context);
// The month's upkeep, overhead, interest, salaries and, in months 3, 6, 9
// and 12, the bond interest and the quarterly dividend.
MonthFinance company_month_finance(CompanyRecord& record, const PriceContext& context,
                                   const MonthFinanceInputs& inputs);
// Splits the shares when the price calls for it; the factor comes from the stored price.
ShareSplit company_split_shares(CompanyRecord& record, std::int32_t price);
// Halves the bonds, forgives debt and cash, cuts the shares and marks the year.
void company_bankruptcy_restructure(CompanyRecord& record, const PriceContext& context);

// The check of a finance command: FINANCE_ALLOWED or the refusal. Reads only.
FinanceRefusal finance_command_check(SimState& state, GameClock clock, const FinanceCommand& command);
// Carries out a command the check has allowed.
FinanceOutcome finance_command_execute(SimState& state, World& world, const FinanceCommand& command);

// The standard stock issue: a twentieth of the shares in thousands, at least 1000.
std::int32_t stock_issue_size(const formats::RecordPool& companies, std::int32_t company);
// The shares a buy-back takes: the standard size cut to what the cash and the float allow.
std::int32_t buyback_size(SimState& state, GameClock clock, std::int32_t company);
double board_dividend_limit(SimState& state, GameClock clock, std::int32_t company);
// The sum of a year's 13 income categories; year 9001 is the lifetime.
double company_year_total(const formats::RecordPool& companies, std::int32_t company, GameClock clock,
                          std::int32_t year);
std::int32_t company_credit_rating(SimState& state, GameClock clock, std::int32_t company);
// Restructures the company's debts and shares; false for an unknown company.
bool company_bankruptcy(SimState& state, GameClock clock, std::int32_t company);
// The first of the ids whose Person record is active and human-controlled.
std::optional<std::uint64_t> finance_ids_fold(const std::vector<std::uint64_t>& persons,
                                              const SimState& state);
// May the local player send this command? He must name himself, or the
// company he chairs; a takeover request also needs his majority.
bool finance_command_is_local(SimState& state, const FinanceCommand& command);
// The fee for hiring the manager of the slot: his salary scaled by the
// company's figure, in whole thousands per two thousand.
std::int32_t hiring_fee(SimState& state, std::int32_t company, std::uint32_t slot);

std::optional<ManagerQuote> manager_quote(SimState& state, std::int32_t company, std::int32_t slot);
DividendLimitQuote dividend_limit_quote(SimState& state, GameClock clock, std::int32_t company);
std::vector<BondRepayRow> bond_repay_quote_list(SimState& state, GameClock clock, std::int32_t company);
BondIssueQuote bond_issue_quote(SimState& state, GameClock clock, std::int32_t company);
StockQuote stock_issue_quote(SimState& state, GameClock clock, std::int32_t company);
ShareTradeQuote share_trade_quote(SimState& state, GameClock clock, std::int32_t person,
                                  std::int32_t company);
StockQuote buyback_quote(SimState& state, GameClock clock, std::int32_t company);
ChairmanQuote chairman_quote(SimState& state, std::int32_t person, std::int32_t company);

struct HumanPerson {
  std::uint64_t person = 0;
  std::uint64_t company = 0;  // 0 when he chairs none
  bool operator==(const HumanPerson&) const = default;
};
// The first human person in Person pool order and the company he chairs;
// (0, 0) when there is none.
HumanPerson first_human_person(const SimState& state);

}  // namespace kelvo::sim
