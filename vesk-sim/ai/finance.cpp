/*
 * Settles a computer company's finances at the end of its turn and looks for one industry to buy.
 * The finance step works on a decoded copy of the company record: bonds come first, then
 * buy-backs, then bankruptcy if none of those acted, and the dividend last. The helpers change
 * only that copy's money, so their results count once it is encoded back at the end. The industry
 * search moves no money itself; it queues a purchase entry holding the company and the industry.
 */
#include "vesk-sim/ai/finance.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/growth_row.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/ai/ai.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/event_fields.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace g = formats::global_field;
namespace h = formats::header_field;
namespace ind = formats::industry_record;
namespace pr = formats::persona_row;
namespace per = formats::person_record;
using formats::get_or_zero;

// The size of every bond asked for here, real ones as well as trial ones.
constexpr std::int32_t TRIAL_BOND = 500000;
constexpr std::int32_t BOND_TERM = 30;
constexpr double TRIAL_COST = 8000;
constexpr double EMERGENCY_CASH = -250000;
constexpr double SURPLUS_CASH = 600000;
// Kept as a float so that a float rate of exactly this value passes the >= test.
constexpr float EXPENSIVE_RATE = 0.06f;
constexpr std::int32_t LOT = 1000;
constexpr std::int32_t LOT_PRICE_CHANGE = 700;
constexpr double HOPELESS_CASH = -300000;
constexpr double LOSING_YEAR = -20000;
constexpr std::uint8_t BANKRUPTCY_EVENT = 7;
constexpr std::uint8_t MODE_CAUTIOUS = 1;
constexpr std::uint8_t MODE_NO_DIVIDEND = 2;
constexpr std::int32_t DECEMBER = 12;

constexpr double INVEST_MIN_CASH = 200000;
constexpr std::int32_t INVEST_MIN_STATIONS = 2;
constexpr std::uint8_t TRADE_GAME_LEVEL = 2;
constexpr std::uint16_t INVEST_MIN_LEVEL = 108;
constexpr std::uint8_t OUTCOME_PURCHASE = 0;

// The bond with the highest rate; the earliest on a tie.
std::size_t dearest_bond(const CompanyRecord& r) {
  // An empty list also yields 0, so callers must know there is a bond before they index with the
  // result.
  std::size_t best = 0;
  for (std::size_t i = 1; i < r.bonds.size(); ++i)
    if (r.bonds[i].rate > r.bonds[best].rate) best = i;
  return best;
}

struct Switches {
  bool bankruptcy, buy_back, issue, repay, dividend;
  std::uint8_t mode;
};

Switches switches_of(const SimState& s) {
  const Bytes global = s.map.global;
  const auto on = [&](formats::Field<std::uint8_t> f) { return get_or_zero(global, f) != 0; };
  // Filled by position: the order must match the members of Switches, as swapped bools would still
  // compile. The mode comes from the header, the switches from the global block.
  return {on(g::BANKRUPTCY_ALLOWED),       on(g::BUY_BACK_ALLOWED),
          on(g::BOND_ISSUE_ALLOWED),       on(g::BOND_REPAY_ALLOWED),
          on(g::DIVIDEND_CHANGES_ALLOWED), get_or_zero(Bytes(s.map.header), h::FINANCE_MODE)};
}

// The number of dearest bonds whose refinancing by new 500000 bonds saves
// the most interest, beyond 8000 a bond; 0 when none saves.
std::size_t refinancing_plan(const CompanyRecord& r, const PriceContext& env) {
  std::size_t winner = 0;
  double best = 0;
  for (std::size_t w = 1; w <= r.bonds.size(); ++w) {
    // Each count starts from a fresh copy, so trials neither touch the real record nor build on
    // one another.
    CompanyRecord copy = r;
    float saved = 0, added = 0;
    for (std::size_t i = 0; i < w; ++i) {
      const Bond& b = copy.bonds[dearest_bond(copy)];
      // Add the interest before repaying, because b refers into the list that the repayment
      // changes. The dearest bond is looked up afresh on each round for the same reason.
      saved = core::single(saved + double{b.rate} * b.amount);
      company_bond_repay(copy, dearest_bond(copy));
    }
    bool issued = true;
    for (std::size_t i = 0; i < w && issued; ++i) {
      // A passed check also issues the bond, which is why its rate can be read from the back of
      // the list.
      issued = company_credit_check(copy, env, TRIAL_BOND, BOND_TERM, true, false) == BOND_ISSUED;
      if (issued) added = core::single(added + double{copy.bonds.back().rate} * TRIAL_BOND);
    }
    // If one replacement bond is refused, the whole count is dropped, but larger counts are still
    // tried since they repay more first.
    if (!issued) continue;
    // One 500000 bond at 12 percent costs 60000 a year; replaced at 7 percent it costs 35000,
    // which leaves 17000 after the 8000. On a tie the smaller count stays.
    const double score = double{saved} - added - TRIAL_COST * static_cast<double>(w);
    if (score > best) {
      best = score;
      winner = w;
    }
  }
  return winner;
}

// The buy-back's caution: the chairman's persona scales the cash it keeps.
float buy_back_factor(const TrainStepView& v, std::int32_t company, std::uint8_t mode) {
  const std::int32_t chairman = v.record_get(PoolKind::Company, company, co::CHAIRMAN);
  float m = 1.0f;
  // A persona value of 100 gives exactly the neutral 1, and 300 gives 1.5, so a higher value keeps
  // more cash back. Cautious mode multiplies the result by 1.6.
  if (chairman != 0) m = core::single((persona_value(v, chairman, pr::RIVAL_FACTOR) + 300) * 0.0025);
  return mode == MODE_CAUTIOUS ? core::single(m * double{1.6f}) : m;
}

// Buys back lots of 1000 shares while the cash and the free float allow; true when any.
bool buy_back(const TrainStepView& v, std::int32_t company, CompanyRecord& r, const PriceContext& env,
              std::uint8_t mode) {
  bool bought = false;
  for (;;) {
    const double m = buy_back_factor(v, company, mode);
    const double cash = r.accounts[0];
    if (!(cash > m * 800000)) break;
    // Cash must also cover the lot with a fifth to spare. As m scales both tests alike, this one
    // is the stricter only when a share costs more than about 667.
    if (!(cash > m * static_cast<double>(company_stock_price(r, env, 0, false)) * LOT * 1.2)) break;
    // Shares held by persons are not for sale to the company, so a full lot must remain outside
    // their hands.
    if (company_free_float(v, company, static_cast<std::int32_t>(r.shares)) < LOT) break;
    const auto price = static_cast<double>(company_stock_price(r, env, LOT_PRICE_CHANGE, true));
    const double cost = price * LOT;
    const double commission = cost * double{0.03f};
    // The commission goes through the income books as a negative fee, while the price of the lot
    // moves from account 0 to account 7. Lowering the shares each round makes sure the loop ends.
    record_book_income(r, FEES_CATEGORY, -commission);
    r.accounts[0] -= cost;
    r.accounts[7] += cost;
    r.shares -= LOT;
    bought = true;
  }
  return bought;
}

// All conditions must hold: cash below -300000, three years of age, five years since the last
// bankruptcy, and a net of -20000 or worse in each of the last three years. One year at -19000 is
// enough to rule it out.
bool hopeless(const CompanyRecord& r, const PriceContext& env) {
  if (!(r.accounts[0] < HOPELESS_CASH) || env.year - r.founding_year < 3) return false;
  for (std::size_t y = 0; y < 3; ++y)
    if (income_net(r.past_income[y]) > LOSING_YEAR) return false;
  return env.year - r.bankruptcy_year >= 5;
}

// The December dividend: a share of the weighted profit of three years,
// smoothed against the old dividend and capped by the board's limit.
void december_dividend(TrainStepView& v, std::int32_t company, CompanyRecord& r, const PriceContext& env) {
  v.record_put(PoolKind::Company, company, co::DIVIDEND_DECISION_YEAR, env.year);
  const double y = income_net(r.income_of_year), l = income_net(r.past_income[0]),
               p = income_net(r.past_income[1]);
  // The newest year weighs 3, the one before 2 and the oldest 1: profits of 600, 300 and 0 give
  // 2400 / 6 = 400. Each step is rounded to single, so regrouping the sum can change the result.
  const double w = core::single(core::single(p + core::single(2 * l + core::single(3 * y))) / 6);
  // With at least 1001 shares in free float a tenth of the profit is paid out; with fewer, a third
  // of it plus a third of any positive cash.
  const double payout = company_free_float(v, company, static_cast<std::int32_t>(r.shares)) >= LOT + 1
                            ? w * 0.1
                            : w / 3 + std::max(r.accounts[0], 0.0) / 3;
  // No shares outstanding: nothing to divide, not an infinite dividend.
  const auto shares = static_cast<std::int32_t>(r.shares);
  const double d = shares > 0 ? payout / shares : 0;
  float dividend = 0;
  // Below 0.1 a share the dividend drops to 0. Otherwise it is averaged with the old one and cut
  // to tenths: 0.5 now and 0.3 before give 0.9 * 0.5 * 10 = 4.5, cut to 4, so 0.4.
  if (!(d < 0.1))
    dividend =
        core::single(static_cast<double>(core::trunc_sat((d + r.dividend_per_share + 0.1) * 0.5 * 10)) * 0.1);
  r.dividend_per_share = core::single(std::min<double>(dividend, company_fin_value_b(r, env)));
}

// The restructuring changes only the caller's copy, which the caller must still encode; the news
// event is pushed at once.
void bankruptcy(TrainStepView& v, std::int32_t company, CompanyRecord& r, const PriceContext& env) {
  company_bankruptcy_restructure(r, env);
  count_op(v.counters(), "ai_bankruptcy_news");
  SimEvent e;
  e.bytes[0] = BANKRUPTCY_EVENT;
  put(e, event_field::COMPANY, company);
  view_push_event(v, e);
}

}  // namespace

PriceContext company_finance_env(OpContext& ctx, std::int32_t company) {
  return price_context(ctx.view.state(), company, ctx.view.clock);
}

std::int32_t company_free_float(const TrainStepView& view, std::int32_t company, std::int32_t shares) {
  const std::optional<std::uint32_t> slot = company_slot(view.state(), company);
  // A company without a slot has its holdings read from the one unlisted field instead.
  const formats::Field<std::int32_t> held =
      slot ? per::HOLDINGS.at(*slot) : formats::Field<std::int32_t>{per::HOLDING_UNLISTED.offset};
  std::int32_t sum = 0;
  for (std::uint64_t id : view.state().map.pool(PoolKind::Person).order()) {
    const auto p = static_cast<std::int32_t>(id);
    if (view.record_get(PoolKind::Person, p, per::PRESENT) == 0) continue;
    // A negative holding counts as 0, so it cannot enlarge the float: of 10000 shares, holdings of
    // 3000 and -500 leave 7000.
    sum = core::wrap_add(sum, std::max(0, view.record_get(PoolKind::Person, p, held)));
  }
  return core::wrap_sub(shares, sum);
}

void view_push_event(TrainStepView& view, const SimEvent& event) {
  view.events.push_back(event);
}

void company_ai_finance(OpContext& ctx, std::int32_t company) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "company_ai_finance");
  CompanyRecord r = CompanyRecord::decode(v.record_mut(PoolKind::Company, company));
  const PriceContext env = company_finance_env(ctx, company);
  const Switches on = switches_of(v.state());
  bool acted = false;
  const std::size_t refinance = on.repay && on.issue ? refinancing_plan(r, env) : 0;
  if (refinance > 0) {
    for (std::size_t i = 0; i < refinance; ++i) company_bond_repay(r, dearest_bond(r));
    acted = true;
  }
  // The condition itself issues the bond, so the body only notes that something was done. The loop
  // stops when cash reaches -250000 or credit is refused.
  while (on.issue && r.accounts[0] < EMERGENCY_CASH &&
         company_credit_check(r, env, TRIAL_BOND, BOND_TERM, true, false) == BOND_ISSUED)
    acted = true;
  if (v.record_get(PoolKind::Company, company, co::BUILT_THIS_TURN) != 0) {
    // The empty test must come before the lookup of the dearest bond, which would otherwise index
    // an empty list.
    while (on.repay && r.accounts[0] > SURPLUS_CASH && !r.bonds.empty() &&
           r.bonds[dearest_bond(r)].rate >= EXPENSIVE_RATE) {
      company_bond_repay(r, dearest_bond(r));
      acted = true;
    }
    if (on.buy_back && on.mode != MODE_NO_DIVIDEND && buy_back(v, company, r, env, on.mode)) acted = true;
  }
  // Any bond move or buy-back above puts bankruptcy off for this run.
  if (!acted && on.bankruptcy && hopeless(r, env)) bankruptcy(v, company, r, env);
  const std::int32_t decided = v.record_get(PoolKind::Company, company, co::DIVIDEND_DECISION_YEAR);
  if (on.dividend && env.month == DECEMBER && env.year - decided >= 1 && env.year - r.founding_year >= 2)
    december_dividend(v, company, r, env);
  // Applies on each run, not only in December, so the cut compounds: 1.00 becomes 0.66, then about
  // 0.44.
  if (on.mode == MODE_CAUTIOUS) r.dividend_per_share = core::single(r.dividend_per_share * 0.66);
  if (on.mode == MODE_NO_DIVIDEND) r.dividend_per_share = 0;
  r.encode(v.record_mut(PoolKind::Company, company));
}

void ai_industry_investment(OpContext& ctx) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "ai_industry_investment");
  const std::int32_t c = ctx.acting_company;
  const Bytes global = v.state().map.global;
  if (c < 1 || v.record_get(PoolKind::Company, c, co::STATION_COUNT) < INVEST_MIN_STATIONS) return;
  if (global.size() <= g::GAME_LEVEL.offset || formats::get(global, g::GAME_LEVEL) != TRADE_GAME_LEVEL ||
      get_or_zero(global, g::BUILDING_PURCHASE) == 0)
    return;
  const double cash = v.record_get(PoolKind::Company, c, co::CASH);
  // Written as a negated >= so that a cash value that is not a number also ends the search.
  if (!(cash >= INVEST_MIN_CASH)) return;
  const std::int32_t chairman = v.record_get(PoolKind::Company, c, co::CHAIRMAN);
  // The best return starts at the lowest one the chairman accepts. A persona value of 100 gives
  // 200 * 0.0008 = 0.16, the same as with no chairman, and a higher value accepts less.
  double best =
      chairman != 0
          ? core::single((300 - persona_value(v, chairman, pr::INVEST_FACTOR)) * 0.0007999999821186066)
          : double{core::single(0.16)};
  const formats::DataImage& image = v.state().tables.image;
  std::int32_t chosen = 0, chosen_record = 0;
  for (std::uint64_t id : v.state().map.pool(PoolKind::Industry).order()) {
    const auto b = static_cast<std::int32_t>(id);
    if (b < 1) continue;
    // Kinds past the building-kind table and types past the type table are never bought.
    const std::uint8_t kind = v.record_get(PoolKind::Industry, b, ind::INDUSTRY_TYPE);
    const std::uint8_t type = v.record_get(PoolKind::Industry, b, ind::TYPE);
    if (kind >= formats::GROWTH_COUNT || type >= formats::BUILDING_TYPE_COUNT) continue;
    if (image.read_u8(formats::GROWTH_TABLE_VA + formats::GROWTH_ROW_SIZE * kind +
                      formats::growth_row::BUYABLE.offset) == 0)
      continue;
    if (v.record_get(PoolKind::Industry, b, ind::LEVEL_PERCENT) < INVEST_MIN_LEVEL) continue;
    const auto price = static_cast<std::int32_t>(
        image.read_u32(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * type));
    if (!(cash > price) || v.record_get(PoolKind::Industry, b, ind::OWNER_ID) != 0) continue;
    // The cast to a signed type lets a loss show as a negative profit, which then lowers the
    // return.
    const auto profit = static_cast<std::int16_t>(v.record_get(PoolKind::Industry, b, ind::YEAR_THOUSANDS));
    // Yearly profit over price: 50 thousand on a price of 250000 is 0.2.
    double q = profit * 1000.0 / price;
    // Only the station of the first link is looked at. The company's own raises a return of 0.2 to
    // 0.22; another's lowers it to 0.14, under the usual 0.16 threshold.
    if (v.record_get(PoolKind::Industry, b, ind::LINKED_STATIONS) != 0) {
      const std::int32_t link = v.record_get(PoolKind::Industry, b, ind::LINKS);
      const std::int32_t station = v.record_get(PoolKind::Link, link, formats::link_record::VALUE);
      const bool own = v.record_get(PoolKind::Station, station, formats::station_record::COMPANY) == c;
      q = core::single(q) * (own ? 1.1 : 0.7);
    }
    if (q > best) {
      best = core::single(q);
      // Both ids are kept: the industry's own id goes into the price query and the queued entry,
      // the pool id reads the record again below.
      chosen = v.record_get(PoolKind::Industry, b, ind::OWN_ID);
      chosen_record = b;
    }
  }
  if (chosen == 0) return;
  // Rights and the company's actual price are tested for the winner alone; if either fails,
  // nothing is bought this time and no runner-up is tried.
  const std::uint8_t territory = v.record_get(PoolKind::Industry, chosen_record, ind::TERRITORY);
  const std::int64_t price = v.industry_price(chosen, c);
  if ((v.company_territory_rights(c, territory) & 0x02) == 0) return;
  if (!(v.record_get(PoolKind::Company, c, co::CASH) >= static_cast<double>(price))) return;
  OutcomeEntry e;
  e.bytes[0] = OUTCOME_PURCHASE;
  core::put_le<std::int32_t>(e.bytes, 4, c);
  core::put_le<std::int32_t>(e.bytes, 8, chosen);
  ctx.outcomes.push_back(e);
}

}  // namespace kelvo::sim
