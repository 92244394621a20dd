/*
 * Runs share dealings between persons and listed companies: a trade passes its size through the
 * company's price formula, changes the person's holding and cash, then settles the whole market.
 * The slot, an index into the company list, also picks the person's holding in that company. The
 * settlement makes trades of its own for margin calls and short squeezes; these come back into
 * stock_market_settle, where SettleState turns the nested call into a request for another pass.
 * Checks and lots write nothing and share one price through PriceOnce. Stock issues and buy-backs
 * touch only the company's record and start no settlement.
 */
#include "vesk-sim/economy/fincmd.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/event_fields.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/world.hpp"

#include <optional>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace co = formats::company_record;
namespace pe = formats::person_record;
using formats::get;
using formats::put;

constexpr double BUY_COST = 1.0299999993294477;  // 1 + the single-precision brokerage rate 0.03
// 1 less the same brokerage rate: the seller of 1000 shares at 50 gets 48500 of the 50000.
constexpr double SALE_YIELD = 0.9700000006705523;
constexpr double BUY_BACK_FEE = -0.029999999329447746;
// 27 full days of 1440 minutes make 38880, and 23:58 adds 1438.
constexpr std::int32_t DEADLINE_MINUTE = 40318;  // day 28, 23:58

bool on(const SimState& s, formats::Field<std::uint8_t> f) {
  return get(Bytes(s.map.global), f) != 0;
}

// Keeps the low 32 bits by way of unsigned types, so a price beyond the range wraps: 4294967301
// becomes 5.
std::int32_t low32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// The company in the slot of the company list.
std::optional<std::int32_t> company_in(const SimState& s, std::size_t slot) {
  const auto list = global_id_list_577(s);
  if (slot >= list.size()) return std::nullopt;
  return list[slot];
}

std::int32_t chairman_of(const SimState& s, std::int32_t company) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  return c ? get(Bytes(c->bytes), co::CHAIRMAN) : 0;
}
std::int32_t shares_of(const SimState& s, std::int32_t company) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  return c ? static_cast<std::int32_t>(get(Bytes(c->bytes), co::SHARES)) : 0;
}

// An unknown person or a slot past the holdings array reads as 0, the same as holding nothing, so
// callers need no bounds test of their own before reading.
std::int32_t holding(const SimState& s, std::int32_t person, std::size_t slot) {
  const formats::PoolRecord* p = record(s, PoolKind::Person, person);
  return p && slot < pe::HOLDINGS.count ? get(Bytes(p->bytes), pe::HOLDINGS.at(slot)) : 0;
}

// Moves a known person's holding and cash.
void settle_person(SimState& s, std::int32_t person, std::size_t slot, std::int32_t shares, double cash) {
  formats::PoolRecord* p = record(s, PoolKind::Person, person);
  if (!p) return;
  const MutBytes b(p->bytes);
  // The slot is not tested here, so it must already lie within the holdings. Both changes are
  // signed: a purchase passes positive shares and negative cash, a sale the reverse.
  put(b, pe::HOLDINGS.at(slot), core::wrap_add(get(Bytes(b), pe::HOLDINGS.at(slot)), shares));
  put(b, pe::CASH, get(Bytes(b), pe::CASH) + cash);
}

// Purchasing power: cash and what the holdings lend (0 for an unknown person).
double purchasing_power(const SimState& s, std::int32_t person) {
  const formats::PoolRecord* p = record(s, PoolKind::Person, person);
  return p ? get(Bytes(p->bytes), pe::CASH) + holdings_credit(s, p->bytes) : 0;
}

struct Interest {
  std::int32_t short_side = 0;  // sum of the negative holdings
  std::int32_t long_side = 0;   // sum of the positive holdings
};

// The active persons' interest in the company, both 0 when it is not listed.
Interest interest_in(const SimState& s, std::int32_t company) {
  Interest out;
  const std::optional<std::uint32_t> slot = company_slot(s, company);
  if (!slot) return out;
  const formats::RecordPool& persons = s.map.pool(PoolKind::Person);
  for (std::uint64_t id : persons.order()) {
    const formats::PoolRecord* p = persons.get(id);
    // Persons not present still have records in the pool; counting their holdings would distort
    // both sums.
    if (!p || get(Bytes(p->bytes), pe::PRESENT) == 0) continue;
    const std::int32_t h = get(Bytes(p->bytes), pe::HOLDINGS.at(*slot));
    // The sides are kept apart rather than netted: holdings of 5000, -2000 and 3000 give a long
    // side of 8000 and a short side of -2000.
    if (h < 0) out.short_side = core::wrap_add(out.short_side, h);
    if (h > 0) out.long_side = core::wrap_add(out.long_side, h);
  }
  return out;
}

// Half (or, with a larger shift, less) of the free shares, as 32-bit arithmetic does it.
std::int32_t free_share_part(std::int32_t outstanding, std::int32_t long_side, std::uint32_t shift) {
  // With 100000 shares outstanding, 40000 held long and a shift of 1, this gives 30000. The cap at
  // 31 is needed because shifting a 32-bit value by 32 or more is undefined.
  return core::wrap_sub(outstanding, long_side) >> std::min<std::uint32_t>(shift, 31);
}

// Truncates twice, before and after the brokerage. 1000 shares at 50 are 50000 gross and cost
// 51499, not 51500, because the single-precision rate lies just under 0.03.
std::int32_t buy_cost(std::int32_t price, std::int32_t shares) {
  const std::int32_t gross = core::trunc_i32(static_cast<double>(shares) * price);
  return core::trunc_i32(gross * BUY_COST);
}

}  // namespace

double holdings_credit(const SimState& s, Bytes person) {
  const auto list = global_id_list_577(s);
  double credit = 0;
  for (std::size_t i = 0; i < pe::HOLDINGS.count; ++i) {
    const std::int32_t h = get(person, pe::HOLDINGS.at(i));
    if (h == 0) continue;
    // A slot beyond the company list, or one whose company has no record, is priced at 0 and so
    // lends nothing. The price is the one stored in the record, not a fresh quote.
    const formats::PoolRecord* c = i < list.size() ? record(s, PoolKind::Company, list[i]) : nullptr;
    const double price = c ? double{get(Bytes(c->bytes), co::SHARE_PRICE)} : 0.0;
    const double v = h * price;
    // A long 2000 at 50 adds 50000 and a short 1000 at 40 takes off 60000, so the two together
    // give -10000.
    credit += v >= 0 ? 0.5 * v : v + 0.5 * v;
  }
  return credit;
}

std::int32_t shares_available(const SimState& s, std::int32_t company) {
  return core::wrap_sub(shares_of(s, company), interest_in(s, company).long_side);
}

double person_cash(const SimState& s, std::int32_t person) {
  const formats::PoolRecord* p = record(s, PoolKind::Person, person);
  return p ? get(Bytes(p->bytes), pe::CASH) : 0;
}

std::int32_t share_price_quote(SimState& s, GameClock clock, std::int32_t company, std::int32_t change) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return 0;
  // The formula works on a decoded copy that is dropped on return, which is what keeps a quote
  // from changing the company.
  CompanyRecord r = CompanyRecord::decode(c->bytes);
  return low32(company_stock_price(r, price_context(s, company, clock), change, false));
}

std::int32_t share_price_move(SimState& s, GameClock clock, std::int32_t company, std::int32_t change,
                              std::uint8_t commit) {
  formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return 0;
  CompanyRecord r = CompanyRecord::decode(c->bytes);
  const std::int64_t price = company_stock_price(r, price_context(s, company, clock), change, commit != 0);
  // The copy is written back whether or not commit is set; the flag only tells the formula if the
  // new demand and price are to be kept in it.
  r.encode(record(s, PoolKind::Company, company)->bytes);
  return low32(price);
}

std::int32_t company_share_price(SimState& s, GameClock clock, std::int32_t company, bool commit) {
  if (!company_is_active(s, company)) return 0;
  return share_price_move(s, clock, company, 0, commit ? 1 : 0);
}

void economy_state_set(SimState& s, GameClock clock, std::int32_t economy) {
  const MutBytes global(s.map.global);
  // Setting the state it already has does nothing, so no company is repriced either.
  if (economy == get(Bytes(global), g::ECONOMY_STATE)) return;
  // States 0 to 4 give rates from 0.09 down to 0.05 in steps of 0.01. Only the rate is clamped: a
  // state of 6 is stored as 6 with the rate of state 4. Rate and state are written before the
  // loop, so the repricing sees the new economy.
  put(global, g::PRIME_RATE, core::single(std::clamp(economy, 0, 4) * -0.01 + 0.09));
  put(global, g::ECONOMY_STATE, economy);
  for (std::int32_t company : global_id_list_577(s)) company_share_price(s, clock, company, true);
}

namespace {

// A company's share price at no change, worked out on first use: the checks
// and lots below change nothing, so every price they ask for is the same.
class PriceOnce {
 public:
  // Make a new one for each check or quote. One kept across a trade would go on handing out the
  // price from before it.
  PriceOnce(SimState& s, GameClock clock) : s_(s), clock_(clock) {}
  std::int32_t operator()(std::int32_t company) {
    if (!price_ || company_ != company) {
      price_ = share_price_quote(s_, clock_, company, 0);
      company_ = company;
    }
    return *price_;
  }

 private:
  SimState& s_;
  GameClock clock_;
  std::int32_t company_ = 0;
  // Empty until the first quote. A price of 0 could not mark that, as it is also the quote for an
  // unknown company.
  std::optional<std::int32_t> price_;
};

// Declared ahead because lots and checks call each other. A check given 0 shares asks for the lot,
// and lot_of then calls the checks with 1000 shares or more, so the recursion goes no deeper.
std::int32_t lot_of(SimState& s, std::int32_t person, std::size_t slot, std::uint8_t buy, PriceOnce& price);

bool buy_allowed(SimState& s, std::int32_t person, std::size_t slot, std::uint8_t margin, std::int32_t n,
                 PriceOnce& price) {
  // Margin counts only when the caller asks for it and both global switches are on.
  const bool margin_ok = margin != 0 && on(s, g::MARGIN_TRADING) && on(s, g::MARGIN_ALLOWED);
  const std::optional<std::int32_t> company = company_in(s, slot);
  if (!company) return false;
  // A chairman may always deal in his own company as far as this test goes; anyone else needs the
  // switch for trading any company.
  if (chairman_of(s, *company) != person && !on(s, g::TRADE_ANY_COMPANY)) return false;
  if (n == 0) n = lot_of(s, person, slot, 1, price);
  // A purchase that only reduces a short position needs nothing more.
  if (holding(s, person, slot) <= core::wrap_neg(n)) return true;
  if (!on(s, g::BUYING_ALLOWED)) return false;
  if (shares_available(s, *company) < n) return false;
  const double cost = static_cast<double>(price(*company)) * n;
  // Margin replaces the cash test but not the purchasing power test. With 20000 in cash, 40000 of
  // credit and a cost of 50000, the power of 60000 is enough, yet the purchase passes only on
  // margin.
  return cost <= purchasing_power(s, person) && (cost <= person_cash(s, person) || margin_ok);
}

bool sell_allowed(SimState& s, std::int32_t person, std::size_t slot, std::uint8_t short_flag,
                  std::uint8_t shift, std::int32_t n, PriceOnce& price) {
  const bool short_ok = short_flag != 0 && on(s, g::SHORT_SELLING) && on(s, g::SHORTS_ALLOWED);
  if (!on(s, g::SELLING_ALLOWED)) return false;
  if (n == 0) n = lot_of(s, person, slot, 0, price);
  if (record(s, PoolKind::Person, person)) {
    const std::int32_t h = holding(s, person, slot);
    // Shares already held can be sold without the short-sale tests. Only a sale beyond the
    // holding, with shorting permitted, goes on to the rules below.
    if (!short_ok || n <= h) return n <= h;
  } else if (!short_ok) {
    return false;
  }
  const std::optional<std::int32_t> company = company_in(s, slot);
  // Nobody sells his own company short.
  if (!company || chairman_of(s, *company) == person) return false;
  const Interest i = interest_in(s, *company);
  // The short side is negative, so adding it takes off what is already sold short. With 100000
  // shares, 40000 held long, 12000 short and a shift of 0, the room is 30000 - 12000 = 18000, and
  // n has to stay below that. The shift is widened first so that adding 1 cannot wrap in 8 bits.
  const std::int32_t room = core::wrap_add(
      free_share_part(shares_of(s, *company), i.long_side, std::uint32_t{shift} + 1), i.short_side);
  if (room <= n) return false;
  const std::int32_t p = price(*company);
  // Shares priced under 5 cannot be sold short.
  if (p < 5) return false;
  // The seller must be good for the full value of all n shares, including those he already holds.
  return purchasing_power(s, person) >= static_cast<double>(n) * p;
}

std::int32_t lot_of(SimState& s, std::int32_t person, std::size_t slot, std::uint8_t buy, PriceOnce& price) {
  if (!person_is_human(s, person)) return SHARE_LOT;
  const std::int32_t h = holding(s, person, slot);
  // A buyer with a short position gets a negative base and so ends at the smallest lot, while a
  // sale sizes its lot by the position's magnitude.
  const double base = buy != 0 ? static_cast<double>(h) : std::fabs(static_cast<double>(h));
  // 4% of the position plus 1000, cut down to whole thousands: a holding of 60000 gives 2400 +
  // 1000 = 3400, hence 3000.
  const std::int32_t top = core::trunc_i32(base * 0.04 + 1000) / 1000 * 1000;
  // If even 1000 shares cannot be bought for cash, the lots below are tried on margin.
  const bool with_margin = buy != 0 && !buy_allowed(s, person, slot, 0, SHARE_LOT, price);
  auto allowed = [&](std::int32_t lot) {
    return buy != 0 ? buy_allowed(s, person, slot, with_margin ? 1 : 0, lot, price)
                    : sell_allowed(s, person, slot, h < SHARE_LOT ? 1 : 0, 0, lot, price);
  };
  std::int32_t lot = top;
  // Steps down from the top until a lot is allowed. From 3000 it tries 2000, and if that is
  // refused settles on 1000 without testing it, so a returned lot is no proof that the deal is
  // permitted.
  for (std::int32_t t = top; t > 1000; t = lot) {
    lot = t - 1000;
    if (t < 2001 || allowed(lot)) break;
  }
  const std::int32_t r = core::wrap_add(lot, 500) / 1000 * 1000;
  // Anything that comes out at 1000 or less, negative values from short positions included,
  // becomes one standard lot.
  return r < 1001 ? SHARE_LOT : r;
}

}  // namespace

bool share_buy_allowed(SimState& s, GameClock clock, std::int32_t person, std::size_t slot,
                       std::uint8_t margin, std::int32_t n) {
  PriceOnce price(s, clock);
  return buy_allowed(s, person, slot, margin, n, price);
}

bool share_sell_allowed(SimState& s, GameClock clock, std::int32_t person, std::size_t slot,
                        std::uint8_t short_flag, std::uint8_t shift, std::int32_t n) {
  PriceOnce price(s, clock);
  return sell_allowed(s, person, slot, short_flag, shift, n, price);
}

std::int32_t trade_lot(SimState& s, GameClock clock, std::int32_t person, std::size_t slot,
                       std::uint8_t buy) {
  PriceOnce price(s, clock);
  return lot_of(s, person, slot, buy, price);
}

ShareTradeChecks share_trade_checks(SimState& s, GameClock clock, std::int32_t person, std::size_t slot) {
  PriceOnce price(s, clock);
  // The last check also passes when the holding covers the sale lot, since a plain sale needs no
  // shorting rights.
  return {lot_of(s, person, slot, 1, price), lot_of(s, person, slot, 0, price),
          buy_allowed(s, person, slot, 0, 0, price), buy_allowed(s, person, slot, 1, 0, price),
          sell_allowed(s, person, slot, 1, 0, 0, price)};
}

TradeResult share_buy(SimState& s, GameClock clock, World& world, SettleState& settle, std::int32_t person,
                      std::size_t slot, std::int32_t shares, std::uint8_t margin) {
  // The 0 makes this test work on the person's own lot; shares sets the size of the price move,
  // the cost and the holding.
  if (!share_buy_allowed(s, clock, person, slot, margin, 0)) return {};
  const std::optional<std::int32_t> company = company_in(s, slot);
  if (!company) return {};
  // The demand goes in before the quote, so the buyer pays the price that includes his own
  // purchase.
  share_price_move(s, clock, *company, shares, 1);
  const std::int32_t price = share_price_quote(s, clock, *company, 0);
  const std::int32_t cost = buy_cost(price, shares);
  settle_person(s, person, slot, shares, -static_cast<double>(cost));
  // Comes last because the new price and holding can put this or another person in deficit. The
  // result below still describes this deal alone, even if the settlement trades further.
  stock_market_settle(s, clock, world, settle);
  return {true, price, -static_cast<double>(cost)};
}

TradeResult share_sell(SimState& s, GameClock clock, World& world, SettleState& settle, std::int32_t person,
                       std::size_t slot, std::int32_t shares, std::uint8_t short_flag) {
  // Without the short flag a sale larger than the holding is refused whole, never cut down.
  // Liquidation relies on this refusal to end its loop.
  if (short_flag == 0 && holding(s, person, slot) < shares) return {};
  const std::optional<std::int32_t> company = company_in(s, slot);
  if (!company) return {};
  // The sale enters the formula as negative demand, and the seller is paid the price after it.
  const std::int32_t price = share_price_move(s, clock, *company, core::wrap_neg(shares), 1);
  // A large deal's product wraps at 32 bits, as the stored figures expect.
  const std::int32_t proceeds = core::trunc_i32(core::wrap_mul(price, shares) * SALE_YIELD);
  settle_person(s, person, slot, core::wrap_neg(shares), proceeds);
  stock_market_settle(s, clock, world, settle);
  return {true, price, static_cast<double>(proceeds)};
}

void share_buy_forced(SimState& s, GameClock clock, World& world, SettleState& settle, std::int32_t person,
                      std::size_t slot) {
  const std::optional<std::int32_t> company = company_in(s, slot);
  if (!company) return;
  share_price_move(s, clock, *company, SHARE_LOT, 1);
  const std::int32_t price = share_price_quote(s, clock, *company, 0);
  // Nothing checks the cash, so it may go negative; the cover must go through even for a person
  // who cannot pay.
  settle_person(s, person, slot, SHARE_LOT, -static_cast<double>(buy_cost(price, SHARE_LOT)));
  stock_market_settle(s, clock, world, settle);
}

namespace {

// What one settlement works with besides the state.
struct Settlement {
  SimState& s;
  GameClock clock;
  World& world;
  // Must be the same object all through, since the trades made on the way find the running flag in
  // it.
  SettleState& settle;
  std::int32_t deadline = 0;    // minute 40318 of the next month
  std::uint8_t next_month = 0;  // its index 0..11
};

// Queues one event for a whole run of lots, so the caller passes the total and not each trade.
void broker_event(SimState& s, std::uint8_t sub, std::int32_t person, std::int32_t company,
                  std::int32_t shares) {
  SimEvent e;
  e.bytes[event_field::KIND] = BROKER_TRADE_EVENT;
  put(e, event_field::BROKER_VARIANT, sub);
  put(e, event_field::PERSON, person);
  put(e, event_field::BROKER_COMPANY, company);
  put(e, event_field::BROKER_SHARES, shares);
  e.texts.push_back(company_name_text(s.map.pool(PoolKind::Company), company));
  s.events.push_back(std::move(e));
}

void margin_call(Settlement& t, std::int32_t person) {
  SimEvent e;
  e.bytes[event_field::KIND] = MARGIN_CALL_EVENT;
  put(e, event_field::MARGIN_MONTH, t.next_month);
  put(e, event_field::PERSON, person);
  t.s.events.push_back(std::move(e));
  // A second call in the same settlement finds the speed already lowered and leaves
  // remembered_speed at the player's earlier value.
  if (t.world.speed > MARGIN_CALL_SPEED) {
    t.world.remembered_speed = t.world.speed;
    t.world.speed = MARGIN_CALL_SPEED;
  }
  // A nonzero deadline is the mark that a call is open. The record is used without a test because
  // stock_market_settle passes on only persons it has found.
  put(MutBytes(record(t.s, PoolKind::Person, person)->bytes), pe::MARGIN_DEADLINE, t.deadline);
}

void clear_deadline(SimState& s, std::int32_t person) {
  put(MutBytes(record(s, PoolKind::Person, person)->bytes), pe::MARGIN_DEADLINE, 0);
}

bool in_deficit(const SimState& s, std::int32_t person) {
  // Exactly 0 is no deficit. Written as a negation so that a NaN counts as one.
  return !(purchasing_power(s, person) >= 0);
}

// Sells the long holding (or covers the short one) of the slot 1000 shares
// at a time while the person stays in deficit. A long holding under 1000
// shares cannot be sold and stays: the loop ends there.
void liquidate_slot(Settlement& t, std::int32_t person, std::size_t slot, bool human) {
  std::int32_t sold = 0;
  // At an unchanged price of 50, selling 1000 shares brings 48500 in cash and loses 25000 of
  // credit, so the purchasing power rises by 23500. Both terms are read afresh each round because
  // the sale itself moves the price.
  while (holding(t.s, person, slot) > 0 && in_deficit(t.s, person)) {
    if (!share_sell(t.s, t.clock, t.world, t.settle, person, slot, SHARE_LOT, 0).done) break;
    sold = core::wrap_add(sold, SHARE_LOT);
  }
  // Needs a listed slot; liquidate has checked that before calling.
  const std::int32_t company = *company_in(t.s, slot);
  if (human && sold > 0) broker_event(t.s, BROKER_SOLD, person, company, sold);
  std::int32_t covered = 0;
  while (holding(t.s, person, slot) < 0 && in_deficit(t.s, person)) {
    // Covering also goes by whole lots, so a short position of 300 ends as a long one of 700.
    share_buy_forced(t.s, t.clock, t.world, t.settle, person, slot);
    covered = core::wrap_add(covered, SHARE_LOT);
  }
  if (human && covered > 0) broker_event(t.s, BROKER_COVERED, person, company, covered);
}

// Everything but his own company first, then his own company too.
void liquidate(Settlement& t, std::int32_t person, std::size_t listed, bool human) {
  // Once the deficit is gone the remaining slots pass through without a trade, so his own company
  // is touched only if the others did not suffice.
  for (int sweep = 0; sweep < 2; ++sweep)
    for (std::size_t e = 0; e < listed; ++e) {
      const std::optional<std::int32_t> company = company_in(t.s, e);
      if (!company || (sweep == 0 && chairman_of(t.s, *company) == person)) continue;
      liquidate_slot(t, person, e, human);
    }
  // Cleared even if the deficit remains. A human who still holds something then gets a new margin
  // call on the next pass.
  clear_deadline(t.s, person);
}

// Short sellers cover 1000 shares at a time while the short interest is
// beyond half of the company's free shares.
void squeeze(Settlement& t, std::int32_t person, bool human) {
  for (std::size_t x = 0; x < pe::HOLDINGS.count; ++x) {
    if (holding(t.s, person, x) >= 0) continue;
    const std::optional<std::int32_t> company = company_in(t.s, x);
    if (!company) continue;
    std::int32_t covered = 0;
    while (holding(t.s, person, x) < 0) {
      // Read again each round, as every forced purchase changes the interest and can set off price
      // changes.
      const Interest i = interest_in(t.s, *company);
      // With 100000 shares, 40000 held long and 32000 short, the sum is 30000 - 32000 = -2000. Two
      // lots bring it to 0 and the loop stops, even if this person is still short.
      if (core::wrap_add(i.short_side, free_share_part(shares_of(t.s, *company), i.long_side, 1)) >= 0) break;
      share_buy_forced(t.s, t.clock, t.world, t.settle, person, x);
      covered = core::wrap_add(covered, SHARE_LOT);
    }
    if (human && covered > 0) broker_event(t.s, SHORT_SQUEEZE, person, *company, covered);
  }
}

bool holds_any(const SimState& s, std::int32_t person, std::size_t listed) {
  for (std::size_t k = 0; k < listed && k < pe::HOLDINGS.count; ++k)
    if (holding(s, person, k) != 0) return true;
  return false;
}

void settle_one(Settlement& t, std::int32_t person) {
  const bool human = person_is_human(t.s, person);
  const std::size_t listed = global_id_list_577(t.s).size();
  // Getting out of deficit by any means cancels an open call. Short positions are still checked,
  // as the squeeze depends on the company's short interest and not on the person's credit.
  if (!in_deficit(t.s, person)) {
    clear_deadline(t.s, person);
    return squeeze(t, person, human);
  }
  // With no holdings there is nothing to sell or cover, so the person simply stays in deficit.
  if (!holds_any(t.s, person, listed)) return;
  // Only humans get time to pay: the first pass in deficit sets the deadline, and later ones wait
  // until the clock reaches it. Computer persons are liquidated at once.
  if (human) {
    const std::int32_t due = get(Bytes(record(t.s, PoolKind::Person, person)->bytes), pe::MARGIN_DEADLINE);
    if (due == 0) {
      margin_call(t, person);
      return squeeze(t, person, human);
    }
    if (t.clock < due) return squeeze(t, person, human);
  }
  liquidate(t, person, listed, human);
  squeeze(t, person, human);
}

}  // namespace

void stock_market_settle(SimState& s, GameClock clock, World& world, SettleState& settle) {
  // Set before the guard on purpose: for a nested call this line is all that happens, and it is
  // what makes the outer loop go round again.
  settle.rerun = 1;
  if (settle.running != 0 || !on(s, g::MARGIN_TRADING)) return;
  settle.running = 1;
  const GameDate d = GameDate::of(clock);
  Settlement t{s, clock, world, settle};
  // d.month counts from 1, so year * 12 + month is already the zero-based number of the following
  // month. For month 12 it is the first month of the next year, and next_month becomes 0.
  t.deadline =
      core::wrap_add(core::wrap_mul<std::int32_t>(d.year * 12 + d.month, MINUTES_PER_MONTH), DEADLINE_MINUTE);
  t.next_month = static_cast<std::uint8_t>(d.month % 12);
  do {
    // Cleared before the pass, so that it ends up set only if a trade took place. One person's
    // trades move prices for those already handled, hence a full new pass.
    settle.rerun = 0;
    for (std::int32_t person : global_id_list_653(s))
      if (record(s, PoolKind::Person, person)) settle_one(t, person);
  } while (settle.rerun != 0);
  settle.running = 0;
}

namespace {

struct PricedCompany {
  CompanyRecord record;
  std::int32_t price = 0;
};

// The company's record after the price formula has taken in the change.
std::optional<PricedCompany> priced(SimState& s, GameClock now, std::int32_t company, double change) {
  const formats::PoolRecord* c = record(s, PoolKind::Company, company);
  if (!c) return std::nullopt;
  // Works on a copy; the state stays as it was until the caller encodes the record.
  PricedCompany out{CompanyRecord::decode(c->bytes), 0};
  const PriceContext ctx = price_context(s, company, now);
  // The fractional change is cut to whole shares, and commit is true so that the copy carries the
  // new demand and price.
  out.price = low32(company_stock_price(out.record, ctx, core::trunc_i32(change), true));
  return out;
}

void stamp_issue(MutBytes company, GameClock now) {
  const GameDate d = GameDate::of(now);
  put(company, co::LAST_ISSUE_YEAR, d.year);
  const std::uint8_t date[] = {d.month, d.day, d.hour, d.minute};
  for (std::size_t i = 0; i < co::LAST_ISSUE_DATE.count; ++i)
    put(company, co::LAST_ISSUE_DATE.at(i), date[i]);
}

}  // namespace

StockDeal company_issue_stock(SimState& s, GameClock now, std::int32_t company, std::int32_t shares) {
  // New shares count as negative demand at 70% of their number: issuing 10000 puts -7000 into the
  // formula.
  std::optional<PricedCompany> p = priced(s, now, company, shares * -0.7);
  if (!p) return {};
  CompanyRecord& r = p->record;
  // The product of a large issue wraps at 32 bits, as the stored figures expect.
  const double proceeds = core::wrap_mul(p->price, shares);
  // 10000 shares at 20 raise 200000 and book a fee of 10000. The fee goes through the income
  // books, while the proceeds move between two accounts by equal and opposite amounts.
  record_book_income(r, FEES_CATEGORY, -0.05 * proceeds);
  r.shares = core::wrap_add(r.shares, static_cast<std::uint32_t>(shares));
  r.accounts[0] += proceeds;
  r.accounts[7] -= proceeds;
  const MutBytes raw(record(s, PoolKind::Company, company)->bytes);
  r.encode(raw);
  // Stamped after encode, so that nothing encode writes can replace the new date.
  stamp_issue(raw, now);
  return {true, p->price};
}

StockDeal company_buy_back_stock(SimState& s, GameClock now, std::int32_t company, std::int32_t shares) {
  // The mirror of an issue: buying back 10000 shares enters as a demand of 7000.
  std::optional<PricedCompany> p = priced(s, now, company, 0.7 * shares);
  if (!p) return {};
  CompanyRecord& r = p->record;
  // Multiplied as a double, so unlike the proceeds of an issue this product does not wrap at 32
  // bits.
  const double cost = static_cast<double>(shares) * p->price;
  record_book_income(r, FEES_CATEGORY, BUY_BACK_FEE * cost);
  r.shares = core::wrap_sub(r.shares, static_cast<std::uint32_t>(shares));
  // The reverse of the issue's postings: 10000 shares at 20 take 200000 from the first account and
  // add it to the other, with a fee of about 6000 booked apart.
  r.accounts[0] -= cost;
  r.accounts[7] += cost;
  r.encode(record(s, PoolKind::Company, company)->bytes);
  return {true, p->price};
}

}  // namespace kelvo::sim
