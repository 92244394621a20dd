/*
 * Judges each company in play once per call, in pool order, by its price, value and income.
 * review_company works on a copy of the company's bytes, gathers interim results in a Review and
 * stores the copy before a dismissal or liquidation changes the pool record. The chairman's person
 * record is written in place instead. The bonus is held apart until profit_factor and insolvent
 * have deducted it themselves, and is booked after that. Bonus, service ratings and manager choice
 * draw from the same world.random, so changing the order or number of draws changes later results.
 */
#include "vesk-sim/tick/annual_review.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/economy/market.hpp"
#include "vesk-sim/economy/sim_rng.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace co = formats::company_record;
namespace per = formats::person_record;
namespace st = formats::station_record;
using formats::get;
using formats::put;

// The length of SERVICE_RATINGS also sizes the per-territory sums, so station_service has to drop
// a station whose territory index does not fit.
constexpr std::size_t TERRITORIES = co::SERVICE_RATINGS.count;

// The holding counts shares of the company under review and stays 0 when that company is not in
// the global list.
struct Holder {
  std::uint64_t id = 0;
  bool active = false;
  bool human = false;
  std::int32_t holding = 0;
};

// The record points into the person pool and is null when the chair is empty or its id finds no
// person. review_company tests it before paying a bonus or counting a vote.
struct Chairman {
  formats::PoolRecord* record = nullptr;
  std::int32_t id = 0;
  bool human = false;
};

// HOLDINGS is indexed by a company's place in the global list, not by its id: in a list of 7, 3, 9
// the id 3 gives 1.
std::optional<std::size_t> list_position(Bytes global, std::uint64_t id) {
  const auto listed = global_u16_ids(global, 0, company_list_count(global));
  const auto it = std::find(listed.begin(), listed.end(), id);
  if (it == listed.end()) return std::nullopt;
  return static_cast<std::size_t>(it - listed.begin());
}

std::vector<Holder> holders(const SimState& state, std::optional<std::size_t> p) {
  std::vector<Holder> out;
  const formats::RecordPool& persons = state.map.pool(PoolKind::Person);
  for (std::uint64_t id : persons.order()) {
    const formats::PoolRecord* r = id == 0 ? nullptr : persons.get(id);
    if (!r) continue;
    const Bytes b = r->bytes;
    out.push_back(
        {id, get(b, per::PRESENT) != 0, get(b, per::HUMAN) != 0, p ? get(b, per::HOLDINGS.at(*p)) : 0});
  }
  return out;
}

// A growth ratio past +-1 grows only with its square root, within -2..2.
double damp(double x) {
  // Growth of 2.25 becomes 1.5, while 9 becomes 3 and is then cut to 2. The negative side mirrors
  // this, as the root needs a positive argument.
  if (x > 1) x = std::sqrt(x);
  if (x < -1) x = -std::sqrt(-x);
  return std::clamp(x, -2.0, 2.0);
}

// Compares the new value f with the earlier q. Each pairing of signs has its own ratio, so that a
// rise counts as growth below zero too: 6 after 2 gives 6/3 - 1 = 1, and -2 after -6 gives -6/-3 -
// 1 = 1. A fall from positive to negative is a flat -1.
double value_growth(double f, double q) {
  // Zero is taken as slightly positive so that it falls under one of the sign cases.
  if (f == 0) f = 0.01;
  if (q == 0) q = 0.01;
  if (f > 0 && q > 0) return damp(f / (q + 1) - 1);
  if (f < 0 && q < 0) return damp(q / (f - 1) - 1);
  if (f > 0 && q < 0) return damp(f / (1 - q) - 1);
  return -1;
}

// Value growth h counts half, then the larger of the two growths weighs 6 and the smaller 4. With
// both at 1, v is 5 * (6 * 1 + 4 * 0.5) = 40 and the result is about 80.5. The root is taken of
// the magnitude and the sign put back.
float performance(double g, double h, std::int64_t price) {
  const double a = h / 2, b = g;
  const double v = 5 * (6 * std::max(a, b) + 4 * std::min(a, b));
  float perf = v > 0   ? core::single(1.8 * 7.07 * std::sqrt(v))
               : v < 0 ? core::single(1.8 * -7.07 * std::sqrt(-v))
                       : 0;
  // A low price shrinks a good result but leaves a bad one whole: at a price of 4 only 40 percent
  // of a positive result remains.
  if (perf > 0 && price >= 1 && price <= 9) perf = core::single(static_cast<double>(price) * perf * 0.1);
  return perf;
}

// Blends 35 percent of a pay earned by score and revenue with 65 percent of the last salary after
// its raise. Score 20 and revenue 10000 earn 5400; with a last salary of 10000 raised to 15000 the
// sum is 11640, rounded to 12000.
std::int32_t salary(const SimState& state, const CompanyRecord& rec, std::int32_t score, std::int32_t last) {
  const auto pay =
      core::trunc_sat((3.0 * score + 120) * (std::sqrt(income_revenue(rec.income_of_year)) + 200) * 0.1);
  const Bytes settings = state.map.settings;
  // Settings too short to hold the options count as level 0, which gives the largest raise. Levels
  // above 1 give none.
  const std::uint8_t level = settings.size() >= formats::settings_field::RULE_OPTIONS.end()
                                 ? (get(settings, formats::settings_field::RULE_OPTIONS) >> 3) & 7
                                 : 0;
  std::int64_t base = last;
  if (level == 1) base = core::trunc_sat(last * 1.25);
  if (level == 0) base = core::trunc_sat(last * 1.5);
  std::int64_t s = core::trunc_sat(0.35 * static_cast<double>(pay) + 0.65 * static_cast<double>(base));
  // Adding 500 first rounds to the nearest thousand instead of down.
  s = (s + 500) / 1000 * 1000;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 1000, INT32_MAX));
}

// Average time per delivery against ENGINE_VALUE: equal gives 5000, half gives 4000, and double or
// more stops at 7000. The divisor is at least 1, so a year without deliveries does not divide by
// zero.
std::int32_t engine_rating(Bytes global, Bytes company) {
  const std::uint8_t value = get(global, g::ENGINE_VALUE);
  if (value == 0) return 5000;
  const double per = get(company, co::YEAR_COUNTERS.at(co::DELIVERY_TIME)) /
                     static_cast<double>(std::max(get(company, co::YEAR_COUNTERS.at(co::DELIVERIES)), 1));
  return static_cast<std::int32_t>(core::trunc_sat((std::min(per / value, 2.0) - 1) * 2000 + 5000));
}

// Sums per territory: a takes year counts 1 and 2 of the stations, b takes count 0. The ratings
// use the ratio a/b.
struct Service {
  std::array<float, TERRITORIES> a{}, b{};
};

Service station_service(const SimState& state, std::int32_t company) {
  Service s;
  const formats::RecordPool& stations = state.map.pool(PoolKind::Station);
  for (const formats::PoolRecord& r : stations.records) {
    const Bytes b = r.bytes;
    if (get(b, st::COMPANY) != company) continue;
    const std::uint32_t t = get(b, st::TERRITORY);
    if (t >= TERRITORIES) continue;  // a territory beyond the company's blocks
    s.a[t] += static_cast<float>(get(b, st::YEAR_COUNTS.at(1)) + get(b, st::YEAR_COUNTS.at(2)));
    s.b[t] += static_cast<float>(get(b, st::YEAR_COUNTS.at(0)));
  }
  return s;
}

void service_ratings(SimState& state, World& world, MutBytes company, std::int32_t id) {
  const std::int32_t e = engine_rating(state.map.global, company);
  const Service s = station_service(state, id);
  std::array<std::int32_t, TERRITORIES> rating{};
  for (std::size_t r = 0; r < TERRITORIES; ++r) {
    rating[r] = get(Bytes(company), co::SERVICE_RATINGS.at(r));
    // A territory with a count of 3 or less keeps its old rating apart from the random shift
    // below. Otherwise the new result weighs 0.3: e of 5000 and a ratio of 0.75 make 4000, which
    // turns an old 6000 into 5400.
    if (s.b[r] > 3)
      rating[r] = static_cast<std::int32_t>(core::trunc_sat(
          0.3 * static_cast<double>(core::trunc_sat(e + (s.a[r] / s.b[r] - 1.0) * 4000)) + 0.7 * rating[r]));
  }
  // Drawn ahead of the territory shifts but used last, for the overall rating; moving it would
  // hand every territory a different number.
  const std::int32_t r0 = rng_range(world.random, 0, 0x7FFF) % 401;
  for (std::size_t r = 0; r < TERRITORIES; ++r) {
    // The shift lies in -200..200, and the clamp keeps the result within the 16-bit field.
    rating[r] = std::clamp(rating[r] + rng_range(world.random, 0, 0x7FFF) % 401 - 200, -10000, 10000);
    put(company, co::SERVICE_RATINGS.at(r), static_cast<std::int16_t>(rating[r]));
  }
  std::int64_t sum_a = 0, sum_b = 0;
  for (std::size_t r = 0; r < TERRITORIES; ++r) {
    sum_a += core::trunc_sat(s.a[r]);
    sum_b += core::trunc_sat(s.b[r]);
  }
  // Keeps the division below defined for a company without counted traffic; with both sums at 0
  // the result is e - 4000.
  if (sum_b < 2) sum_b = 1;
  const std::int64_t x =
      core::trunc_sat(e + (static_cast<double>(sum_a) / static_cast<double>(sum_b) - 1) * 4000);
  const std::int32_t old = get(Bytes(company), co::SERVICE_RATING);
  // The overall rating stays within 0..10000, unlike the territory ratings, which may be negative.
  // The random shift sits inside the 0.3 share, so it moves the result by about 60 at most.
  put(company, co::SERVICE_RATING,
      static_cast<std::int32_t>(std::clamp<std::int64_t>(
          core::trunc_sat(0.3 * static_cast<double>(x + r0 - 200) + 0.7 * old), 0, 10000)));
}

float profit_factor(const CompanyRecord& rec, std::int32_t n, std::int32_t bonus, bool human) {
  // The bonus is deducted here because rec does not contain it yet; booking it before this call
  // would count it twice.
  double rev = income_revenue(rec.income_of_year), income = income_net(rec.income_of_year) - bonus;
  if (n > 0) {
    rev += 0.7 * income_revenue(rec.past_income[0]);
    income += 0.7 * income_net(rec.past_income[0]);
  }
  if (n > 1) {
    rev += 0.4 * income_revenue(rec.past_income[1]);
    income += 0.4 * income_net(rec.past_income[1]);
  }
  // A margin of 20 percent gives 1 and a higher one lowers the factor: 50 percent gives 0.9. The
  // revenue floor of 1 avoids a division by zero.
  const double m = 1 - (income / std::max(rev, 1.0) - 0.2) / 3;
  float f = m < 0.8 ? 0.8f : m > 1.2 ? 1.2f : core::single(m);
  // A company younger than five years is drawn towards 1: with n = 2, 0.9 becomes (3 + 1.8) * 0.2
  // = 0.96. A human chairman then halves the remaining distance from 1.
  if (n < 5) f = core::single(((5 - n) + static_cast<double>(f) * n) * 0.2);
  if (human) f = core::single((f + 1.0) * 0.5);
  return f;
}

// Draws two fresh candidates. The present ones are counted as taken along with the employed
// managers, so they are not offered again.
void choose_managers(SimState& state, World& world, MutBytes company) {
  std::array<std::uint8_t, formats::MANAGER_COUNT> taken{};
  for (std::size_t m = 0; m < taken.size(); ++m)
    taken[m] = get(Bytes(state.map.global), g::MANAGER_EMPLOYER.at(m));
  for (std::size_t k = 0; k < co::CANDIDATES.count; ++k) {
    // An index past the table means none, as a negative one does.
    const std::int32_t m = get(Bytes(company), co::CANDIDATES.at(k));
    if (m >= 0 && m < static_cast<std::int32_t>(formats::MANAGER_COUNT)) ++taken[static_cast<std::size_t>(m)];
  }
  ManagerPickContext c = manager_pick_context(state, company, world.clock, taken);
  const std::int32_t first = manager_pick(c, world.random);
  // This overwrites one of the old candidates in the exclusions, which is harmless as the taken
  // counts still bar him, and it keeps the second draw from repeating the first.
  c.excluded[0] = first;
  const std::int32_t second = manager_pick(c, world.random);
  put(company, co::CANDIDATES.at(0), first);
  put(company, co::CANDIDATES.at(1), second);
}

struct Review {
  std::int32_t year = 0;
  std::int32_t founded = 0;
  std::int64_t price = 0;
  double value = 0;
  std::int32_t score = 0;
  std::int32_t bonus = 0;
};

// The conditions come first and the count second. Shares not held by active persons are the
// public's, and the public must own more than half before any vote is held.
bool vote_lost(Bytes company, const CompanyRecord& rec, const Review& v, const Chairman& chairman,
               const std::vector<Holder>& holders) {
  const auto shares = static_cast<std::int32_t>(get(company, co::SHARES));
  std::int64_t held = 0;
  for (const Holder& h : holders)
    if (h.active && h.holding > 0) held += h.holding;
  const std::int64_t pub = shares - held;
  const bool held_vote =
      pub > (shares >> 1) && v.year > std::max<std::int32_t>(get(company, co::CHAIRMAN_SINCE), v.founded) &&
      v.value < 1.0 && v.score <= -16 && rec.figure_rows[1][12] < -10 && rec.figure_rows[1][3] < 1.0;
  if (!held_vote) return false;
  // The percentage of public shares cast against the chairman: a score of -16 gives 28, and -40
  // gives 70.
  const float x = core::single(std::min(-v.score * 1.75, 100.0));
  std::int64_t votes = core::trunc_sat(static_cast<double>(pub) * x * 0.01);
  // Above 50 percent the computer players other than the chairman join in with all their shares.
  // Of 1000 shares with 600 public, a score of -40 brings 420 votes, so these holders must add at
  // least 81 to pass 500.
  if (x > 50)
    for (const Holder& h : holders)
      if (!h.human && static_cast<std::int64_t>(h.id) != chairman.id && h.holding > 0) votes += h.holding;
  return static_cast<double>(votes) > shares * 0.5;
}

double balance(Bytes company, std::size_t block, std::size_t account) {
  return get(company, co::BALANCE_HISTORY.at(block * ACCOUNT_COUNT + account));
}

// Sums accounts 0 to 6 and leaves out account 7, the one book_bonus raises. Account 0 must be
// negative as well, so a negative total alone is not enough.
bool block_negative(Bytes company, std::size_t block) {
  double sum = 0;
  for (std::size_t k = 0; k < 7; ++k) sum += balance(company, block, k);
  return sum < 0 && balance(company, block, 0) < 0;
}

// Three years in a row of losses and debt: the company is wound up.
bool insolvent(Bytes company, const CompanyRecord& rec, const Review& v) {
  // All tests must hold together. The founding-year test makes sure that both past income rows lie
  // within the company's life, and the bonus is deducted because it is not booked yet.
  return v.year >= v.founded && v.year - 2 >= v.founded && v.price <= 4 && rec.accounts[7] > 0 &&
         income_net(rec.income_of_year) - v.bonus < -10000 && rec.accounts[0] < 0 &&
         rec.figure_rows[1][0] < 7.0 && block_negative(company, 0) && block_negative(company, 1) &&
         income_net(rec.past_income[0]) < -10000 && income_net(rec.past_income[1]) < -10000 &&
         rec.figure_rows[2][0] < 9.0;
}

Chairman chairman_of(SimState& state, Bytes company) {
  Chairman c;
  c.id = get(company, co::CHAIRMAN);
  if (c.id > 0) c.record = state.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(c.id));
  if (c.record) c.human = get(Bytes(c.record->bytes), per::HUMAN) != 0;
  return c;
}

// In the founding year there is no earlier figure row to compare with, so the founding price
// stands in. A rise from 8 to 12 gives 0.5.
double price_growth(const CompanyRecord& rec, const Review& v) {
  const double r = v.year == v.founded ? rec.founding_price : rec.figure_rows[1][0];
  return damp(core::single(static_cast<double>(v.price) / std::max(r, 0.01) - 1));
}

// The year's performance weighs 0.225, 0.2925 and 0.36 in the first three years and 0.45 from then
// on. At 0.45, a performance of 80 on an old score of 40 gives 36 + 22 = 58.
std::int32_t new_score(const Review& v, float perf, std::int32_t old) {
  const std::int32_t n = v.year - v.founded;
  const double w = n >= 3 ? 0.45 : 0.225 + n * 0.15 * 0.45;
  return static_cast<std::int32_t>(core::trunc_sat(w * perf + (1 - w) * old));
}

std::int32_t draw_bonus(World& world, Bytes company, const Review& v, std::int32_t pay) {
  // Two bonuses lie at least two years apart. Returning here uses up no random number.
  if (v.year - get(company, co::BONUS_YEAR) <= 1) return 0;
  // The threshold lies in 20..110, so a score of 20 or less gets nothing and one above 110 is sure
  // of a bonus.
  if (rng_range(world.random, 0, 0x7FFF) % 91 + 20 >= v.score) return 0;
  // The smallest bonus is 5000. The product is taken in 64 bits because salary times score may not
  // fit in 32.
  return static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{pay} * v.score / 100000, 4000) + 1000);
}

// The amount leaves account 0 and is entered in account 7 with the opposite sign, while income
// entry 11 falls for both the year and the lifetime.
void book_bonus(CompanyRecord& rec, std::int32_t bonus) {
  rec.income_of_year[11] -= bonus;
  rec.lifetime_income[11] -= bonus;
  rec.accounts[0] -= bonus;
  rec.accounts[7] += bonus;
  rec.cache_stamp = 0;
}

void review_company(SimState& state, World& world, std::uint64_t id) {
  formats::PoolRecord* raw = id == 0 ? nullptr : state.map.pool(PoolKind::Company).get(id);
  if (!raw || get(Bytes(raw->bytes), co::IN_PLAY) == 0) return;
  const auto cid = static_cast<std::int32_t>(id);
  const GameClock t = world.clock;
  ByteVec copy = raw->bytes.vec();
  // From here b edits the raw copy while rec holds decoded values from the same bytes; they meet
  // again at rec.encode.
  const MutBytes b = copy;
  CompanyRecord rec = CompanyRecord::decode(copy);
  const PriceContext ctx = price_context(state, cid, t);
  Review v;
  v.year = t / MINUTES_PER_YEAR;
  v.founded = rec.founding_year;
  v.price = company_stock_price(rec, ctx, 0, false);
  v.value = company_fin_value(rec, ctx, 3);
  const std::int32_t n = v.year - v.founded;
  const Chairman chair = chairman_of(state, b);
  const std::vector<Holder> list = holders(state, list_position(state.map.global, id));
  const double q = v.year == v.founded ? 1.0 : rec.figure_rows[1][3];
  const float perf = performance(price_growth(rec, v), value_growth(v.value, q), v.price);
  v.score = new_score(v, perf, get(Bytes(b), co::SCORE));
  // Uses the new score but the old salary, which is still in b because the new figures are written
  // after the encoding.
  const std::int32_t pay = salary(state, rec, v.score, get(Bytes(b), co::SALARY));
  if (chair.record) {
    const MutBytes pb = chair.record->bytes;
    // Performance weighs 0.45 here too: 80 on a rating of 20 gives 36 + 11 = 47.
    put(pb, per::RATING,
        static_cast<std::int32_t>(core::trunc_sat(perf * 0.45 + get(Bytes(pb), per::RATING) * 0.55)));
    v.bonus = draw_bonus(world, b, v, pay);
  }
  if (v.bonus != 0) put(b, co::BONUS_YEAR, static_cast<std::int16_t>(v.year));
  service_ratings(state, world, b, cid);
  put(b, co::PROFIT_FACTOR, profit_factor(rec, n, v.bonus, chair.human));
  if (v.year % 2 != 0) choose_managers(state, world, b);
  bool fire = false, liquidate = false;
  const Bytes global = state.map.global;
  if (get(global, g::REVIEW_CONSEQUENCES) != 0 && get(global, g::NO_CONSEQUENCES) == 0) {
    if (chair.record && get(global, g::SHAREHOLDER_VOTES) != 0 && vote_lost(b, rec, v, chair, list)) {
      // A first lost vote is just noted; losing again in the following year dismisses the
      // chairman. After a loss in 1900, one in 1901 dismisses him, while one in 1902 without 1901
      // starts the count again.
      fire = v.year - 1 <= get(Bytes(b), co::LOST_VOTE_YEAR);
      if (!fire) put(b, co::LOST_VOTE_YEAR, static_cast<std::int16_t>(v.year));
    }
    liquidate = insolvent(b, rec, v);
  }
  if (v.bonus != 0) book_bonus(rec, v.bonus);
  rec.encode(b);
  put(b, co::SCORE, v.score);
  put(b, co::SALARY, pay);
  put(b, co::BONUS, v.bonus);
  raw = state.map.pool(PoolKind::Company).get(id);
  // The move takes the bytes that b refers to, so b must not be used below.
  raw->bytes = std::move(copy);
  if (chair.record && v.bonus != 0) {
    const MutBytes pb = chair.record->bytes;
    put(pb, per::CASH, get(Bytes(pb), per::CASH) + v.bonus);
  }
  // Dismissal resets score and salary in the pool record. Run before the copy was stored, those
  // resets would be overwritten.
  if (fire) {
    sim_rng_step(state.map.global, world);
    company_set_chairman(state, t, id);
    count_op(state.counters, "review_fire_chairman");
  }
  if (liquidate) {
    // Passing false for seize leaves the stations standing without an owner. This may follow a
    // dismissal in the same review.
    company_liquidate(state, t, {world.random, world.game_random}, id, false);
    sim_rng_step(state.map.global, world);
    count_op(state.counters, "review_liquidation");
  }
  count_op(state.counters, "company_annual_review");
}

}  // namespace

// The companies share one random sequence, so the draws of each depend on those reviewed before
// it.
void company_annual_review(SimState& state, World& world) {
  for (std::uint64_t id : state.map.pool(PoolKind::Company).order()) review_company(state, world, id);
}

}  // namespace kelvo::sim
