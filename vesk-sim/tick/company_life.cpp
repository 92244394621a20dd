/*
 * Carries out the founding of a company, from the terms offered to the finished record.
 * company_found first asks founding_refusal, which changes nothing, then lets company_init build
 * and list the company, and last books the founder's side. The pricing and ladder functions are
 * plain arithmetic without state, so quote, check and booking agree on the same inputs. A company
 * has both a pool id and an index in the global company list, and a person's holdings follow that
 * index. The identity is chosen before the managers, and both use world.random.
 */
#include "vesk-sim/tick/company_life.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace co = formats::company_record;
namespace per = formats::person_record;
namespace ter = formats::territory_record;
using formats::get;
using formats::put;

constexpr std::uint8_t TRIGGER_COMPANY_CREATED = 5;
constexpr std::int32_t DEFAULT_CAPITAL = 500000;
constexpr std::int32_t LEAST_FUNDS = 100000;
constexpr double MOST_FUNDS = 100000000;
constexpr std::int32_t MAX_IDENTITY = 40;
// The share multiplier is the single-precision 0.001, widened.
constexpr double SHARE_FACTOR = static_cast<double>(0.001f);

// Only -1 asks for the default, so applying this twice is harmless: 500000 passes through
// unchanged.
std::int32_t capital_of(std::int32_t total) {
  return total == -1 ? DEFAULT_CAPITAL : total;
}

// The founder's shares for his investment at the price, and what they cost.
std::pair<std::int32_t, std::int32_t> founder_shares(std::int32_t investment, const FoundingTerms& t) {
  if (t.price <= 0) return {0, 0};
  // Rounds to the nearest thousand shares, so the cost can miss the investment either way: at a
  // price of 50, 262000 buys 5000 shares for 250000, while 280000 buys 6000 for 300000. The clamp
  // keeps the founder within the shares issued.
  std::int64_t s = (core::trunc_sat(investment / static_cast<double>(t.price)) + 500) / 1000 * 1000;
  s = std::min<std::int64_t>(std::max<std::int64_t>(s, 0), t.shares);
  return {static_cast<std::int32_t>(s), core::trunc_i32(static_cast<double>(s) * t.price)};
}

// Scales the founder's own investment into the ceiling for outside money. A human's rating moves
// it between 0.5 and 15: rating 0 gives 10, the same as for a founder who is not human, and 50 or
// more gives 15.
double founding_multiplier(Bytes person) {
  if (get(person, per::HUMAN) == 0) return 10;
  return std::clamp((get(person, per::RATING) + 100) * 0.1, 0.5, 15.0);
}

// A requested identity is returned as it is, even if another company uses it; the search below
// serves only -1.
std::int32_t choose_identity(const SimState& state, World& world, std::int32_t wanted) {
  if (wanted != -1) return wanted;
  std::array<bool, MAX_IDENTITY + 1> used{};
  // 0 is kept out of the draw because it is the answer when no identity is left.
  used[0] = true;
  for (std::uint64_t id : global_u16_ids(state.map.global, 0, company_list_count(state.map.global))) {
    const formats::PoolRecord* c = id == 0 ? nullptr : state.map.pool(PoolKind::Company).get(id);
    if (!c || get(Bytes(c->bytes), co::IN_PLAY) == 0 || get(Bytes(c->bytes), co::IDENTITY_FREED) != 0)
      continue;
    used[std::min<std::size_t>(get(Bytes(c->bytes), co::IDENTITY), MAX_IDENTITY)] = true;
  }
  std::vector<std::int32_t> free;
  for (std::int32_t v = 0; v <= MAX_IDENTITY; ++v)
    if (!used[static_cast<std::size_t>(v)]) free.push_back(v);
  if (free.empty()) return 0;
  // With a single candidate no random number is drawn, so later draws depend on how many
  // identities are free.
  if (free.size() == 1) return free[0];
  const std::int32_t r = rng_range(world.random, 0, 0x7FFF);
  return free[static_cast<std::size_t>(r % static_cast<std::int32_t>(free.size()))];
}

struct Managers {
  std::int32_t first = NO_MANAGER, second = NO_MANAGER, third = NO_MANAGER;
};

// Makes three picks from one context and updates it in between, so that each pick is told of those
// before it. Their order matters because all three are handed world.random.
Managers draw_managers(const SimState& state, World& world, std::uint16_t year) {
  ManagerPickContext c;
  const Bytes global = state.map.global;
  for (std::size_t m = 0; m < formats::MANAGER_COUNT; ++m) {
    c.taken[m] = get(global, g::MANAGER_EMPLOYER.at(m));
    c.enabled[m] = get(global, g::MANAGER_ENABLED.at(m));
  }
  c.salaries = manager_salaries(state);
  c.year = c.reference_year = year;
  c.month = GameDate::of(world.clock).month;
  Managers m;
  m.first = manager_pick(c, world.random);
  if (m.first != NO_MANAGER) c.taken[static_cast<std::size_t>(m.first)] = 1;
  m.second = manager_pick(c, world.random);
  c.excluded[0] = m.second;
  m.third = manager_pick(c, world.random);
  return m;
}

// Every territory's block: all access, and the goodwill from its base. Only
// the company's 32 blocks are written; a larger index would run into the
// company's money.
void open_territories(const SimState& state, MutBytes b) {
  for (std::uint64_t id : state.map.pool(PoolKind::Territory).order()) {
    const formats::PoolRecord* t = id == 0 ? nullptr : state.map.pool(PoolKind::Territory).get(id);
    if (!t) continue;
    const Bytes tb = t->bytes;
    const auto k = static_cast<std::size_t>(std::max(static_cast<std::int32_t>(get(tb, ter::ID)), 0));
    // The goodwill base's low byte; a record too short for it has none.
    const std::uint8_t goodwill =
        tb.size() > ter::EDITOR_78.offset ? core::get_u8(tb, ter::EDITOR_78.offset) : 0;
    if (k >= co::TERRITORY_ACCESS.count) continue;
    put(b, co::TERRITORY_ACCESS.at(k),
        static_cast<std::uint8_t>(get(Bytes(b), co::TERRITORY_ACCESS.at(k)) | 0x0F));
    put(b, co::SERVICE_RATINGS.at(k), static_cast<std::int16_t>(goodwill != 0 ? 2 * goodwill - 5000 : 5000));
  }
}

// Starts from an all-zero record, so a field not set here stays 0. The record's own id is missing
// until company_init has a pool slot for it.
ByteVec new_company(const SimState& state, const World& world, const FoundingRequest& r, bool human,
                    std::uint16_t year, std::int32_t identity, const Managers& m) {
  const FoundingTerms t = founding_share_terms(capital_of(r.total_capital));
  ByteVec rec(co::STORED_SIZE, 0);
  const MutBytes b = rec;
  put(b, co::CHAIRMAN, r.person);
  put(b, co::IDENTITY, static_cast<std::uint8_t>(identity));
  put(b, co::SHARES, static_cast<std::uint32_t>(t.shares));
  put(b, co::DIVIDEND_PER_SHARE, 0.5f);
  put(b, co::FOUNDING_PRICE, t.price);
  put(b, co::SALARY, 10000);
  put(b, co::OVERHEAD, 6000);
  put(b, co::MANAGER, static_cast<std::uint32_t>(m.first));
  put(b, co::CANDIDATES.at(0), m.second);
  put(b, co::CANDIDATES.at(1), m.third);
  put(b, co::FOUNDING_YEAR, year);
  put(b, co::START_348, 15);
  put(b, co::START_352, 1800);
  put(b, co::START_SWITCHES.at(0), 1);
  put(b, co::START_SWITCHES.at(1), 1);
  put(b, co::CHAIRMAN_SINCE, static_cast<std::int16_t>(year));
  put(b, co::IN_PLAY, 1);
  put(b, co::TURN_DATE, core::wrap_sub(world.clock, 1));
  put(b, co::FOUNDING_DATE, world.clock);
  put(b, co::PROFIT_FACTOR, 1.0f);
  put(b, co::CHAIRMAN_FACTOR, human ? 0.0f : 1.0f);
  put(b, co::SHARE_PRICE, t.price);
  put(b, co::MONTH_END_PRICE, t.price);
  // Equal and opposite entries, so the accounts start with a sum of zero. The value counts only
  // the price's whole part: a capital of 1010000 gives a price of 50.5, 20000 shares and a value
  // of 1000000.
  put(b, co::ACCOUNTS.at(0), static_cast<double>(t.value));
  put(b, co::ACCOUNTS.at(ACCOUNT_COUNT - 1), -static_cast<double>(t.value));
  put(b, co::SERVICE_RATING, 5000);
  const auto end = std::find(r.name.begin(), r.name.end(), 0);
  std::copy(r.name.begin(), end, rec.begin() + static_cast<std::ptrdiff_t>(co::NAME.offset));
  open_territories(state, b);
  return rec;
}

}  // namespace

// The first check that fails names the code, so a person who is both chairman and too poor gets
// FOUND_CHAIRS_ONE. The outside ladder is built from the player investment, so that is checked
// before it.
std::optional<std::uint8_t> founding_refusal(SimState& state, const World& world, const FoundingRequest& r) {
  const formats::PoolRecord* p =
      r.person > 0 ? state.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(r.person)) : nullptr;
  if (!p || get(Bytes(p->bytes), per::PRESENT) == 0) return FOUND_NO_PERSON;
  const Bytes b = p->bytes;
  if (get(b, per::CHAIRS) != 0) return FOUND_CHAIRS_ONE;
  if (company_list_count(state.map.global) >= g::MAX_COMPANIES) return FOUND_NO_ROOM;
  if (core::wrap_sub(world.clock, get(b, per::LAST_FOUNDING)) < FOUNDING_INTERVAL) return FOUND_TOO_SOON;
  const double h = founder_holdings_value(state, b);
  const double cash = get(b, per::CASH);
  // Holdings of positive value add nothing to the funds, while a negative value is taken off the
  // cash: 300000 in cash with holdings at -250000 leaves 50000, which is too poor.
  const auto funds = core::trunc_i32(std::min(h > 0 ? cash : cash + h, MOST_FUNDS));
  if (funds < LEAST_FUNDS) return FOUND_TOO_POOR;
  if (!ladder_contains(founding_player_ladder(funds), r.player_investment)) return FOUND_BAD_TERMS;
  const InvestmentLadder outside = founding_investment_ladder(founding_multiplier(b), r.player_investment);
  // What the player does not pay must be a rung of the outside ladder. Its rungs are never
  // negative, so a total of -1, the default elsewhere, is refused here.
  if (!ladder_contains(outside, core::wrap_sub(r.total_capital, r.player_investment))) return FOUND_BAD_TERMS;
  if (r.identity < -1 || r.identity > MAX_IDENTITY) return FOUND_BAD_TERMS;
  return std::nullopt;
}

FoundingRequest founding_request_new(std::int32_t person, Bytes name, std::int32_t identity,
                                     std::int32_t total_capital, std::int32_t player_investment) {
  FoundingRequest r;
  r.person = person;
  r.identity = identity;
  r.total_capital = total_capital;
  r.player_investment = player_investment;
  std::copy_n(name.begin(), std::min(name.size(), COMPANY_NAME_SIZE - 1), r.name.begin());
  return r;
}

// The price is a ten-thousandth of the capital, and the shares come in whole thousands: the
// default 500000 gives a price of 50, 10000 shares and a value of 500000.
FoundingTerms founding_share_terms(std::int32_t capital) {
  const std::int32_t c = capital_of(capital);
  float price = static_cast<float>(c / 10000);
  // Below 10000 there is no price, and no shares to sell at it.
  if (price <= 0) return {};
  if (c >= 1000000) {
    // Halves at least once, so 1000000 starts at 100 and ends at 50; 3000000 goes from 300 through
    // 150 to 75.
    do {
      price *= 0.5f;
    } while (price >= 100);
  }
  // The widened factor lies slightly above 0.001, which keeps an exact 20000 from being cut to 19
  // thousands.
  const std::int32_t shares = core::trunc_i32(c / static_cast<double>(price) * SHARE_FACTOR) * 1000;
  return {price, shares, static_cast<std::int32_t>(core::wrap_mul(core::trunc_i32(price), shares))};
}

// Builds the rungs below a ceiling c, the multiplied player investment held between 50000 and 4
// million. For 200000 and a multiplier of 10, c is 2000000 and the step 100000; the low end is
// 300000, which fills the total up to 500000, and 18 rungs run up to 2000000.
InvestmentLadder founding_investment_ladder(double multiplier, std::int32_t a) {
  const double t = a * multiplier;
  const std::int64_t b = t >= 1e9 ? 1000000000 : core::trunc_sat(t);
  std::int64_t c = std::max<std::int64_t>(200000 - std::int64_t{a}, b);
  std::int64_t step = 100000;
  if (c <= 50000) {
    c = 50000;
    step = 1000;
  } else if (c > 3999999) {
    c = 4000000;
  } else {
    step = c < 100000 ? 1000 : c < 1000000 ? 10000 : 100000;
  }
  std::int64_t lo = std::max<std::int64_t>(std::min<std::int64_t>(500000 - std::int64_t{a}, c / 2), 0);
  lo = (lo + step - 1) / step * step;
  const std::int64_t hi = std::max(c - c % step, lo + step);
  const std::int64_t n = std::max<std::int64_t>((hi - lo) / step, 2) + 1;
  return {static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi), static_cast<std::int32_t>(n)};
}

// Picks the step by the size of the funds, then rounds them down to it: 1234567 gives 100000 to
// 1200000 in 12 rungs.
InvestmentLadder founding_player_ladder(std::int32_t funds) {
  std::int32_t lo = 10000000, step = 10000000;
  if (funds < 1000000) {
    lo = 100000;
    step = 10000;
  } else if (funds < 10000000) {
    lo = step = 100000;
  } else if (funds < 100000000) {
    lo = step = 1000000;
  }
  const std::int32_t hi = funds - funds % step;
  // 64 bits: far below the base the distance passes the 32-bit range.
  const std::int64_t steps = std::max<std::int64_t>((std::int64_t{hi} - lo) / step, 0);
  return {lo, hi, static_cast<std::int32_t>(steps + 1)};
}

// Accepts exact rungs only. Each is interpolated between lo and hi, so a single rung is handled
// apart to avoid dividing by zero.
bool ladder_contains(const InvestmentLadder& l, std::int32_t v) {
  if (l.n < 2) return l.n == 1 && v == l.lo;
  for (std::int32_t i = 0; i < l.n; ++i)
    if (core::trunc_sat(l.lo + i * static_cast<double>(std::int64_t{l.hi} - l.lo) / (l.n - 1)) == v)
      return true;
  return false;
}

FoundingQuote founding_quote(std::int32_t a, std::int32_t b) {
  const std::int32_t total = static_cast<std::int32_t>(core::wrap_add(a, b));
  const FoundingTerms t = founding_share_terms(capital_of(total));
  const auto [shares, cost] = founder_shares(a, t);
  return {total, t.price, t.shares, t.value, shares, cost};
}

// Counts a positive holding at half its market value and a negative one at one and a half times:
// at a price of 40, 1000 shares add 20000 and -1000 take off 60000. A company missing from the
// pool has a price of 0.
double founder_holdings_value(const SimState& state, Bytes person) {
  const auto ids = global_u16_ids(state.map.global, 0, company_list_count(state.map.global));
  double sum = 0;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::int32_t h = get(person, per::HOLDINGS.at(k));
    if (h == 0) continue;
    const formats::PoolRecord* c = ids[k] == 0 ? nullptr : state.map.pool(PoolKind::Company).get(ids[k]);
    const double y = h * static_cast<double>(c ? get(Bytes(c->bytes), co::SHARE_PRICE) : 0.0f);
    sum += y >= 0 ? y / 2 : 1.5 * y;
  }
  return sum;
}

// Runs none of the founding checks and leaves the founder's cash and shares to the caller.
CompanyInit company_init(SimState& state, World& world, const FoundingRequest& r, bool human,
                         std::uint16_t year) {
  const std::int32_t identity = choose_identity(state, world, r.identity);
  const Managers m = draw_managers(state, world, year);
  ByteVec rec = new_company(state, world, r, human, year, identity, m);
  const MutBytes global = state.map.global;
  if (r.name[0] == 0)
    put(global, g::UNNAMED_COMPANIES, core::wrap_add(get(Bytes(global), g::UNNAMED_COMPANIES), 1));
  const auto id = formats::pool_alloc(state.map.pool(PoolKind::Company), std::move(rec));
  if (!id) return {true, FOUND_NO_ROOM, 0};
  put(MutBytes(state.map.pool(PoolKind::Company).get(*id)->bytes), co::OWN_ID, *id);
  if (m.first != NO_MANAGER)
    put(global, g::MANAGER_EMPLOYER.at(static_cast<std::size_t>(m.first)), static_cast<std::uint8_t>(*id));
  const std::int32_t count = std::max(get(Bytes(global), g::COMPANY_COUNT), 0);
  if (count < static_cast<std::int32_t>(g::MAX_COMPANIES)) {
    put(global, g::COMPANY_IDS.at(static_cast<std::size_t>(count)), static_cast<std::uint16_t>(*id));
    put(global, g::COMPANY_COUNT, count + 1);
  }
  count_op(state.counters, "company_init");
  return {false, 0, *id};
}

CommandResult company_found(SimState& state, World& world, const FoundingRequest& r) {
  if (const auto refusal = founding_refusal(state, world, r)) return command_result(true, *refusal, 0);
  const Bytes person = state.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(r.person))->bytes;
  const bool human = get(person, per::HUMAN) != 0;
  // Read before company_init adds the company, since the old count is the index the new one gets;
  // read later, it would point one past it.
  const std::size_t slot = company_list_count(state.map.global);
  const auto year = static_cast<std::uint16_t>(world.clock / MINUTES_PER_YEAR);
  const CompanyInit made = company_init(state, world, r, human, year);
  if (made.failed) return command_result(true, made.reason, 0);
  const auto [shares, cost] = founder_shares(r.player_investment, founding_share_terms(r.total_capital));
  const MutBytes b = state.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(r.person))->bytes;
  put(b, per::CASH, get(Bytes(b), per::CASH) - cost);
  put(b, per::HOLDINGS.at(slot), shares);
  put(b, per::CHAIRS, static_cast<std::int32_t>(made.company));
  put(b, per::FOUNDINGS, core::wrap_add(get(Bytes(b), per::FOUNDINGS), 1));
  put(b, per::LAST_FOUNDING, world.clock);
  count_op(state.counters, "company_found");
  // Fired last, so that whatever the trigger starts finds the founder's cash, shares and chair
  // already updated.
  world.hooks.fire_trigger(state, world, TRIGGER_COMPANY_CREATED);
  return command_result(false, 0, static_cast<std::int32_t>(made.company));
}

}  // namespace kelvo::sim
