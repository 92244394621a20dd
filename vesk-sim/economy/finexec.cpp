/*
 * Carries out one finance command on the simulation state and reports how it went.
 * finance_command_execute turns away other map versions and negative ids, then visits the command
 * variant with Executor, which has one overload per command type. The overloads look up the
 * records they need, hand the work to the economy functions and turn the results into a
 * FinanceOutcome: done, a result with numbers, or a refusal code. The bond commands work on a
 * decoded copy of the company record, which has to be encoded back to take effect.
 */
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/ballots.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/fin_access.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace g = formats::global_field;
using formats::get;
using formats::put;

FinanceOutcome refused(std::int32_t code = REFUSED_UNKNOWN) {
  return FinanceOutcome::refused(code);
}
FinanceOutcome done() {
  return {FinanceDone{}};
}

// Any id the command names below 0.
bool negative_id(const FinanceCommand& command) {
  // The requires tests pick the fields at compile time, so a command is checked for just the names
  // listed here; an id under a new name needs its own line. Values that may be negative, such as
  // the count of StockIssue, are left to their overloads.
  return std::visit(
      [](const auto& c) {
        bool neg = false;
        if constexpr (requires { c.person; }) neg = neg || c.person < 0;
        if constexpr (requires { c.company; }) neg = neg || c.company < 0;
        if constexpr (requires { c.target; }) neg = neg || c.target < 0;
        if constexpr (requires { c.candidate; }) neg = neg || c.candidate < 0;
        if constexpr (requires { c.ballot; }) neg = neg || c.ballot < 0;
        return neg;
      },
      command);
}

struct Executor {
  SimState& s;
  World& w;

  formats::PoolRecord* company(std::int32_t id) const { return record(s, PoolKind::Company, id); }

  FinanceOutcome operator()(const TradeShares& c) const {
    const std::optional<std::uint32_t> slot = company_slot(s, c.company);
    if (!company_is_active(s, c.company) || !record(s, PoolKind::Person, c.person) || !slot) return refused();
    // Runs before the lot is sized, so the lot and the trade both work on the state this call
    // leaves behind.
    share_price_move(s, w.clock, c.company, 0, 0);
    const std::int32_t lot = trade_lot(s, w.clock, c.person, *slot, c.buy);
    SettleState settle;
    if (c.buy != 0) {
      const TradeResult t = share_buy(s, w.clock, w, settle, c.person, *slot, lot, c.margin);
      return t.done ? FinanceOutcome{SharesTraded{t.amount, lot, t.price}} : refused(REFUSED_PURCHASE);
    }
    const TradeResult t = share_sell(s, w.clock, w, settle, c.person, *slot, lot, c.margin);
    // A sale reports its lot negated, so the sign tells it from a purchase: a lot of 100 comes
    // back as -100.
    return t.done ? FinanceOutcome{SharesTraded{t.amount, core::wrap_neg(lot), t.price}}
                  : refused(REFUSED_SALE);
  }
  FinanceOutcome operator()(const ResignChairman& c) const {
    const formats::PoolRecord* r = company(c.company);
    if (!r) return refused();
    // A resignation by someone who is not the chairman still answers done and changes nothing.
    if (get(Bytes(r->bytes), co::CHAIRMAN) == c.person) company_appoint_chairman(s, w.clock, c.company, 0);
    return done();
  }
  FinanceOutcome operator()(const HireManager& c) const {
    // The unsigned cast lets one comparison catch both ends before the slot is used as an index:
    // -1 becomes 4294967295 and fails it.
    const auto slot = static_cast<std::uint32_t>(c.slot);
    if (slot >= formats::MANAGER_COUNT) return refused();
    if (get(Bytes(s.map.global), g::MANAGER_EMPLOYER.at(slot)) != 0) return refused(REFUSED_MANAGER_TAKEN);
    if (!company(c.company)) return refused();
    company_set_manager(s, w.random, w.clock, static_cast<std::uint64_t>(c.company), slot, true);
    return done();
  }
  FinanceOutcome operator()(const StockIssue& c) const {
    if (!company(c.company)) return refused();
    // The sign of the count picks the direction: -500 buys back 500 and 500 issues 500. A count of
    // 0 takes the buy-back path.
    const StockDeal d = c.count < 1 ? company_buy_back_stock(s, w.clock, c.company, core::wrap_neg(c.count))
                                    : company_issue_stock(s, w.clock, c.company, c.count);
    return d.done ? FinanceOutcome{StockIssued{c.count, d.price}} : refused();
  }
  FinanceOutcome operator()(const SetDividend& c) const {
    formats::PoolRecord* r = company(c.company);
    if (!r) return refused();
    put(MutBytes(r->bytes), co::DIVIDEND_PER_SHARE, c.dividend);
    return done();
  }
  FinanceOutcome operator()(const DeclareBankruptcy& c) const {
    // An inactive company answers done untouched; a refusal here means that company_bankruptcy
    // itself returned false.
    if (!company_is_active(s, c.company)) return done();
    return company_bankruptcy(s, w.clock, c.company) ? done() : refused();
  }
  FinanceOutcome operator()(const IssueBond& c) const {
    formats::PoolRecord* raw = company(c.company);
    if (!raw) return refused();
    CompanyRecord r = CompanyRecord::decode(raw->bytes);
    const bool waiver = get(Bytes(s.map.global), g::NO_CONSEQUENCES) != 0;
    const std::uint8_t result =
        company_credit_check(r, price_context(s, c.company, w.clock), c.amount, c.term, true, waiver);
    // Encoded back whatever the result, and before the rating below is worked out from the state,
    // so a refusal reports the rating of the record as the check left it.
    r.encode(company(c.company)->bytes);
    // Takes the rate of the last bond in the list, which relies on the credit check appending the
    // new one.
    if (result == BOND_ISSUED) return {BondIssued{r.bonds.back().rate}};
    if (result == BOND_LIMIT_REACHED) return refused(REFUSED_BOND_LIMIT);
    return FinanceOutcome::refused(REFUSED_RATING, company_credit_rating(s, w.clock, c.company),
                                   REQUIRED_RATING);
  }
  FinanceOutcome operator()(const RepayBond& c) const {
    formats::PoolRecord* raw = company(c.company);
    if (!raw) return refused();
    CompanyRecord r = CompanyRecord::decode(raw->bytes);
    // An index outside the list repays nothing yet still answers done; with three bonds, 0 to 2
    // are valid.
    if (c.index >= 0 && static_cast<std::size_t>(c.index) < r.bonds.size())
      company_bond_repay(r, static_cast<std::size_t>(c.index));
    r.encode(raw->bytes);
    return done();
  }
  FinanceOutcome operator()(const AttemptMerger& c) const {
    if (!company_is_active(s, c.company) || !company_is_active(s, c.target)) return done();
    return merger_offer(s, w, c.company, c.target, c.price);
  }
  FinanceOutcome operator()(const MergerVote& c) const {
    return ballot_vote(s, w, BallotKind::Merger, c.ballot, c.person, c.yes);
  }
  FinanceOutcome operator()(const RunForChairman& c) const {
    return election_open(s, w, c.company, c.candidate);
  }
  FinanceOutcome operator()(const ElectionVote& c) const {
    return ballot_vote(s, w, BallotKind::Election, c.ballot, c.person, c.yes);
  }
  FinanceOutcome operator()(const ChairmanRequest& c) const {
    if (!record(s, PoolKind::Person, c.person) || !company(c.company)) return refused();
    // Answers done once both records exist; how the takeover itself turned out is not reported.
    chairman_takeover(s, w, c.company, c.person);
    return done();
  }
};

}  // namespace

FinanceOutcome finance_command_execute(SimState& s, World& w, const FinanceCommand& command) {
  // Tested before the visit, so the overloads can rely on ids of 0 or more, as HireManager does
  // when it casts the company id to unsigned.
  if (s.map.version != formats::MAP_VERSION_9032 || negative_id(command)) return refused();
  return std::visit(Executor{s, w}, command);
}

}  // namespace kelvo::sim
