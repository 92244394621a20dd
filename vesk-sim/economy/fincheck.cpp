/*
 * Decides whether a finance command may be carried out and works out the sizes, fees and ratings
 * behind that decision. finance_command_check sends the command to the matching Checker overload,
 * which returns ALLOWED or a refusal code with figures to go with it. Company tests come first
 * there, because the later steps read the company's record through an unchecked pointer. The
 * helpers below decode a copy of the record, build its price context and call the finance
 * formulas; company_bankruptcy is the one that writes its copy back. finance_command_is_local
 * separately decides whether the local player may speak for the person or company concerned.
 */
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/fin_access.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace g = formats::global_field;
using formats::get;

// Stands for the lifetime row in company_year_total instead of a calendar year.
constexpr std::int32_t LIFETIME_YEAR = 9001;
constexpr std::int32_t MIN_ISSUE_PRICE = 5;
constexpr double BUY_BACK_COST = 1.0299999993294477;  // 1 + the buy-back fee rate
constexpr double REPAY_COST = 1.02;
constexpr std::uint32_t ONE_YEAR = MINUTES_PER_YEAR;
constexpr std::int32_t MAX_OFFER = 65535;  // the ballot keeps the offer in 16 bits

// Code 0 covers requests that do not fit the state, such as an inactive company or a bad index.
// The arguments carry figures for the refusal, such as the quoted price with code 2.
FinanceRefusal refuse(std::int32_t code, std::int32_t arg1 = 0, std::int32_t arg2 = 0) {
  return {code, arg1, arg2};
}
constexpr FinanceRefusal ALLOWED{FINANCE_ALLOWED};

std::int32_t current_year(GameClock clock) {
  return static_cast<std::uint16_t>(clock / MINUTES_PER_YEAR);
}

// Less than a year since the stamp (0 = never), counted as unsigned minutes.
bool within_a_year(GameClock clock, std::int32_t stamp) {
  // A stamp later than the clock wraps to a huge difference and so counts as more than a year old.
  return stamp != 0 && static_cast<std::uint32_t>(clock) - static_cast<std::uint32_t>(stamp) < ONE_YEAR;
}

// The clock of the last stock issue from its packed date.
GameClock last_issue(Bytes c) {
  // The year fills the low 16 bits and the date bytes follow from bit 16 upwards, eight bits each.
  std::uint64_t packed = get(c, co::LAST_ISSUE_YEAR);
  for (std::size_t i = 0; i < co::LAST_ISSUE_DATE.count; ++i)
    packed |= std::uint64_t{get(c, co::LAST_ISSUE_DATE.at(i))} << (16 + 8 * i);
  return packed_date_to_minutes(packed);
}

// Holds one overload for each command type. std::visit needs a match for every alternative, so a
// new command does not compile until it has an overload here.
struct Checker {
  SimState& s;
  GameClock clock;

  bool on(formats::Field<std::uint8_t> f) const { return get(Bytes(s.map.global), f) != 0; }
  // Lifts the issue price and waiting time, the buy-back cost, the bond rating and the merger
  // cost. It does not lift the cash tests for hiring a manager or repaying a bond.
  bool waiver() const { return on(g::NO_CONSEQUENCES); }
  const formats::PoolRecord* company(std::int32_t id) const { return record(s, PoolKind::Company, id); }
  double cash(std::int32_t id) const {
    const formats::PoolRecord* c = company(id);
    return c ? get(Bytes(c->bytes), co::CASH) : 0;
  }
  std::int32_t shares(std::int32_t id) const {
    const formats::PoolRecord* c = company(id);
    return c ? static_cast<std::int32_t>(get(Bytes(c->bytes), co::SHARES)) : 0;
  }

  FinanceRefusal operator()(const TradeShares& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    // The trade checks take the company's position in the list, not its id.
    const std::optional<std::uint32_t> slot = company_slot(s, c.company);
    if (!slot || !record(s, PoolKind::Person, c.person)) return refuse(0);
    if (c.buy != 0) return share_buy_allowed(s, clock, c.person, *slot, c.margin, 0) ? ALLOWED : refuse(15);
    return share_sell_allowed(s, clock, c.person, *slot, c.margin, 0, 0) ? ALLOWED : refuse(16);
  }
  FinanceRefusal operator()(const ResignChairman& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    // The scenario's permission is tested before the chair, so a forbidden resignation gives code
    // 1 even for someone who is not chairman.
    if (!on(g::RESIGNATION_ALLOWED)) return refuse(1);
    return get(Bytes(company(c.company)->bytes), co::CHAIRMAN) == c.person ? ALLOWED : refuse(0);
  }
  FinanceRefusal operator()(const HireManager& c) const {
    // The unsigned cast turns a negative slot into a huge one, so the single comparison below
    // rejects both ends.
    const auto slot = static_cast<std::uint32_t>(c.slot);
    if (!company_is_active(s, c.company) || slot >= formats::MANAGER_COUNT) return refuse(0);
    if (get(Bytes(s.map.global), g::MANAGER_EMPLOYER.at(slot)) != 0) return refuse(13);
    return cash(c.company) < hiring_fee(s, c.company, slot) ? refuse(14) : ALLOWED;
  }
  FinanceRefusal operator()(const StockIssue& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    // The count gives just the direction: positive issues stock, anything else buys back. Both
    // paths work out the number of shares themselves.
    return c.count > 0 ? issue(c.company) : buy_back(c.company);
  }
  FinanceRefusal issue(std::int32_t id) const {
    if (!on(g::STOCK_ISSUE_ALLOWED)) return refuse(1);
    // Quotes the price as if 70 percent of the issue were sold into the market: 50000 new shares
    // count as a demand change of -35000.
    const std::int32_t change = core::trunc_i32(stock_issue_size(s.map.pool(PoolKind::Company), id) * -0.7);
    const std::int32_t price = share_price_quote(s, clock, id, change);
    if (price < MIN_ISSUE_PRICE && !waiver()) return refuse(2, price);
    const std::int64_t since = std::int64_t{clock} - last_issue(company(id)->bytes);
    // An issue dated after the clock gives a negative difference and is refused too, unlike in
    // within_a_year.
    return since <= ONE_YEAR - 1 && !waiver() ? refuse(3) : ALLOWED;
  }
  FinanceRefusal buy_back(std::int32_t id) const {
    if (!on(g::BUY_BACK_ALLOWED)) return refuse(1);
    const std::int32_t n = buyback_size(s, clock, id);
    if (n == 0) return refuse(4);
    // A company may not buy back its last shares.
    if (n >= shares(id)) return refuse(5, shares(id));
    const std::int32_t price = share_price_quote(s, clock, id, core::trunc_i32(0.7 * n));
    // The price already includes the rise from the purchase. With the fee of 3 percent, 10000
    // shares at 40 need about 412000 in cash.
    return !waiver() && price * BUY_BACK_COST * n > cash(id) ? refuse(6) : ALLOWED;
  }
  FinanceRefusal operator()(const SetDividend& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    if (!on(g::DIVIDEND_CHANGES_ALLOWED)) return refuse(1);
    const float current = get(Bytes(company(c.company)->bytes), co::DIVIDEND_PER_SHARE);
    // Rounded to single precision like the stored dividend, so that both are compared on the same
    // footing.
    const float limit = core::single(board_dividend_limit(s, clock, c.company));
    // Taking the larger of the two lets a company keep its present dividend even when the limit
    // has fallen below it.
    return c.dividend > std::max(current, limit) ? refuse(10) : ALLOWED;
  }
  FinanceRefusal operator()(const DeclareBankruptcy& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    if (!on(g::BANKRUPTCY_ALLOWED)) return refuse(1);
    const Bytes r(company(c.company)->bytes);
    const std::int32_t year = current_year(clock);
    const std::int32_t last = get(r, co::BANKRUPTCY_YEAR);
    // The refusal names the first year in which it is possible again: after a bankruptcy in 1900
    // that is 1905.
    if (core::wrap_sub(year, last) < 5) return refuse(11, core::wrap_add(last, 5));
    // Two past years must exist for the loop below to judge: in 1902 the founding year may be 1900
    // at the latest.
    if (get(r, co::FOUNDING_YEAR) > year - 2) return refuse(12);
    const formats::RecordPool& pool = s.map.pool(PoolKind::Company);
    for (std::int32_t back : {2, 1})
      if (!(company_year_total(pool, c.company, clock, year - back) <= 0)) return refuse(12);
    return ALLOWED;
  }
  FinanceRefusal operator()(const IssueBond& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    if (!on(g::BOND_ISSUE_ALLOWED)) return refuse(1);
    // The bond limit holds even when the waiver is on, as the issue itself refuses at the same
    // count.
    if (get(Bytes(company(c.company)->bytes), co::BOND_COUNT) >= static_cast<std::int32_t>(COMPANY_MAX_BONDS))
      return refuse(REFUSED_BOND_LIMIT);
    const std::int32_t rating = company_credit_rating(s, clock, c.company);
    return !waiver() && rating < REQUIRED_RATING ? refuse(REFUSED_RATING, rating, REQUIRED_RATING) : ALLOWED;
  }
  FinanceRefusal operator()(const RepayBond& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    if (!on(g::BOND_REPAY_ALLOWED)) return refuse(1);
    const Bytes r(company(c.company)->bytes);
    // The stored count is held to the size of the bond array, so a damaged count cannot lead the
    // index test past its end.
    const std::int32_t count =
        std::clamp<std::int32_t>(get(r, co::BOND_COUNT), 0, static_cast<std::int32_t>(co::BONDS.count));
    if (c.index < 0 || c.index >= count) return refuse(0);
    const std::int32_t amount = get(r, co::BONDS.at(static_cast<std::size_t>(c.index)));
    // The 2 percent fee must be covered as well: a bond of 500000 needs 510000.
    return amount * REPAY_COST > cash(c.company) ? refuse(9) : ALLOWED;
  }
  FinanceRefusal operator()(const AttemptMerger& c) const {
    if (!company_is_active(s, c.company) || !company_is_active(s, c.target)) return refuse(0);
    if (c.price < 0 || c.price > MAX_OFFER) return refuse(0);
    if (!on(g::MERGERS_ALLOWED)) return refuse(1);
    if (global_id_list_577(s).size() < 2) return refuse(17);
    if (within_a_year(clock, get(Bytes(company(c.company)->bytes), co::FAILED_MERGER))) return refuse(18);
    // The product is formed in double because it can pass 32 bits: 2000000 shares at 5000 are
    // 10000000000.
    return !waiver() && static_cast<double>(shares(c.target)) * c.price > cash(c.company) ? refuse(19)
                                                                                          : ALLOWED;
  }
  // Votes pass without a test of their own here.
  FinanceRefusal operator()(const MergerVote&) const { return ALLOWED; }
  FinanceRefusal operator()(const ElectionVote&) const { return ALLOWED; }
  FinanceRefusal operator()(const RunForChairman& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    if (!on(g::CHAIRMAN_CHANGES_ALLOWED)) return refuse(1);
    const formats::PoolRecord* p = record(s, PoolKind::Person, c.candidate);
    // Without a person record there is no lost election to hold against the candidate.
    if (!p) return ALLOWED;
    return within_a_year(clock, get(Bytes(p->bytes), pe::LOST_ELECTION)) ? refuse(20) : ALLOWED;
  }
  // Tests the permission alone; the majority needed for a takeover is tested in
  // finance_command_is_local.
  FinanceRefusal operator()(const ChairmanRequest& c) const {
    if (!company_is_active(s, c.company)) return refuse(0);
    return on(g::CHAIRMAN_CHANGES_ALLOWED) ? ALLOWED : refuse(1);
  }
};

// Whom a command speaks for: a person it names, or the company it acts for.
struct Sender {
  bool person = false;
  std::int32_t id = 0;
};
Sender sender_of(const FinanceCommand& command) {
  return std::visit(
      [](const auto& c) -> Sender {
        // RunForChairman names its person as candidate, so it needs its own branch. Other commands
        // with a person member are found by that member, and the rest must have a company member.
        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, RunForChairman>)
          return {true, c.candidate};
        else if constexpr (requires { c.person; })
          return {true, c.person};
        else
          return {false, c.company};
      },
      command);
}

}  // namespace

std::int32_t hiring_fee(SimState& s, std::int32_t company, std::uint32_t slot) {
  const std::int64_t t =
      core::trunc_sat(manager_salary(s, slot) * static_cast<double>(company_figure_f(s, 16, company)));
  // Dividing before multiplying halves the amount and drops it to whole thousands: 75000 gives 37
  // * 1000 = 37000.
  return static_cast<std::int32_t>(t / 2000 * 1000);
}

FinanceRefusal finance_command_check(SimState& s, GameClock clock, const FinanceCommand& command) {
  return std::visit(Checker{s, clock}, command);
}

bool finance_command_is_local(SimState& s, const FinanceCommand& command) {
  const std::optional<std::uint64_t> local = finance_ids_fold(s.map.pool(PoolKind::Person).order(), s);
  if (!local) return false;
  const Sender who = sender_of(command);
  const auto me = static_cast<std::int64_t>(*local);
  const std::int32_t chairs = fin::person_chairs(s.map.pool(PoolKind::Person).get(*local));
  // The test for a positive id matters when the player chairs no company: his chair entry is then
  // 0, and a command for company 0 would otherwise match it.
  if (who.person ? who.id != me : who.id <= 0 || who.id != chairs) return false;
  if (const auto* r = std::get_if<ChairmanRequest>(&command))
    return chairman_quote(s, r->person, r->company).take_over;
  return true;
}

std::optional<std::uint64_t> finance_ids_fold(const std::vector<std::uint64_t>& persons, const SimState& s) {
  for (std::uint64_t id : persons) {
    const formats::PoolRecord* p = s.map.pool(PoolKind::Person).get(id);
    // Both helpers accept a null record, so an id without one is passed over.
    if (fin::person_active(p) && fin::person_human(p)) return id;
  }
  return std::nullopt;
}

std::int32_t stock_issue_size(const formats::RecordPool& companies, std::int32_t company) {
  const formats::PoolRecord* c = company > 0 ? companies.get(static_cast<std::uint64_t>(company)) : nullptr;
  if (!c) return SHARE_LOT;
  // Integer division first, so the twentieth comes out in whole thousands: 1234000 / 20000 is 61,
  // giving 61000.
  const std::int32_t n = static_cast<std::int32_t>(get(Bytes(c->bytes), co::SHARES)) / 20000 * 1000;
  return n <= SHARE_LOT ? SHARE_LOT : n;
}

// Starts from a twentieth of the shares and cuts it to the cash, then to the shares available,
// which can bring it to 0.
std::int32_t buyback_size(SimState& s, GameClock clock, std::int32_t company) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return 0;
  std::int32_t d = static_cast<std::int32_t>(get(Bytes(c->bytes), co::SHARES)) / 20000 * 1000;
  const double cash = get(Bytes(c->bytes), co::CASH);
  const std::int32_t price = share_price_quote(s, clock, company, core::trunc_i32(0.7 * d));
  // Prices each share 20 percent above the quote for the full size. With 1200000 in cash and a
  // quote of 40 this allows 1200000 / 48 = 25000 shares.
  const std::int32_t afford = core::trunc_i32(cash / (price * 1.2));
  if (d > afford) d = afford / 1000 * 1000;
  // Raises a small result to one lot even if the cash does not reach that far; buy_back then tests
  // the cost against the cash.
  if (d < 1001) d = SHARE_LOT;
  return std::min(d, shares_available(s, company));
}

double board_dividend_limit(SimState& s, GameClock clock, std::int32_t company) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return 0;
  // The formula may refresh cached values in the record it gets, so it works on a copy that is not
  // stored.
  CompanyRecord r = CompanyRecord::decode(c->bytes);
  return company_fin_value_b(r, price_context(s, company, clock));
}

double company_year_total(const formats::RecordPool& companies, std::int32_t company, GameClock clock,
                          std::int32_t year) {
  const formats::PoolRecord* c = company > 0 ? companies.get(static_cast<std::uint64_t>(company)) : nullptr;
  if (!c) return 0;
  const CompanyRecord r = CompanyRecord::decode(c->bytes);
  const std::int32_t now = current_year(clock);
  const IncomeRow* row = nullptr;
  if (year == now)
    row = &r.income_of_year;
  else if (year == LIFETIME_YEAR)
    row = &r.lifetime_income;
  else if (const std::int64_t k = std::int64_t{now} - year - 1;
           k >= 0 && k < static_cast<std::int64_t>(PAST_INCOME_YEARS))
    row = &r.past_income[static_cast<std::size_t>(k)];
  if (!row) return 0;
  double sum = 0;
  for (double v : *row) sum += v;
  return sum;
}

std::int32_t company_credit_rating(SimState& s, GameClock clock, std::int32_t company) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return 0;
  const CompanyRecord r = CompanyRecord::decode(c->bytes);
  return core::trunc_i32(company_rating(r, price_context(s, company, clock), 0));
}

bool company_bankruptcy(SimState& s, GameClock clock, std::int32_t company) {
  formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return false;
  CompanyRecord r = CompanyRecord::decode(c->bytes);
  company_bankruptcy_restructure(r, price_context(s, company, clock));
  // The restructuring changes just the decoded copy, and this call makes it take effect in the
  // game state.
  r.encode(record(s, PoolKind::Company, company)->bytes);
  return true;
}

}  // namespace kelvo::sim
