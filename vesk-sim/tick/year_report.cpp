/*
 * Gathers a closed year's results into a fixed-layout report block, stores it in the global state
 * and then writes a new price index. The entry point fills a local buffer in order: head fields,
 * the local player's company, the company and person rankings, and the text that the fired rules
 * leave in the transcript. Prices and holdings share the order of the company list, so position j
 * must mean the same company in both. Cells without data keep the zero fill or the marks set at
 * the start.
 */
#include "vesk-sim/tick/year_report.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/year_report.hpp"
#include "vesk-formats/soft_pow.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/market.hpp"
#include "vesk-sim/fields.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <numeric>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;
namespace co = formats::company_record;
namespace per = formats::person_record;
namespace yr = formats::year_report;
using formats::get;
using formats::put;

constexpr std::uint8_t TRIGGER_STATUS_LINE = 7;
constexpr std::int32_t MAX_SPAN = 8;
constexpr std::int32_t MAX_GRADE = 12;
constexpr std::int32_t FIRST_SALARY = 10000;
// Stands in both candidate bytes until company_fields overwrites them, which happens in odd years
// only and needs a company of the local player.
constexpr std::uint8_t NO_CANDIDATE = 0xFF;

std::vector<std::uint64_t> listed_companies(Bytes global) {
  return global_u16_ids(global, 0, company_list_count(global));
}

// Maps a score to 0 to 12 in steps of nine. Division truncates towards zero, so shifted scores
// from -8 to 8 give 0, as do lower ones. A score of 0 gives 58 / 9 = 6, and 50 or more gives 12.
// The sum is 64 bits wide so that a score near the top of its range cannot overflow.
std::int32_t grade(std::int32_t score) {
  const std::int64_t x = std::int64_t{score} + 58;
  if (x < -8) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(x / 9, MAX_GRADE));
}

void company_fields(MutBytes rep, Bytes raw, std::int32_t year, std::optional<std::uint32_t> slot,
                    const formats::PoolRecord* player) {
  const CompanyRecord rec = CompanyRecord::decode(raw);
  const std::int32_t salary = get(raw, co::SALARY);
  // Held at 1 or more because it divides the two averages below; the count put into the report is
  // the stored one and may be 0.
  const std::int32_t deliveries = std::max(get(raw, co::YEAR_COUNTERS.at(co::DELIVERIES)), 1);
  put(rep, yr::REVENUE, income_revenue(rec.income_of_year));
  put(rep, yr::NET_INCOME, income_net(rec.income_of_year));
  put(rep, yr::GRADE, grade(get(raw, co::SCORE)));
  put(rep, yr::SALARY, salary);
  put(rep, yr::BONUS, get(raw, co::BONUS));
  put(rep, yr::DELIVERIES, get(raw, co::YEAR_COUNTERS.at(co::DELIVERIES)));
  put(rep, yr::HAUL_PER_DELIVERY,
      static_cast<double>(core::trunc_sat(rec.income_of_year[0] + rec.income_of_year[1])) / deliveries);
  put(rep, yr::TIME_PER_DELIVERY,
      static_cast<std::uint16_t>(get(raw, co::YEAR_COUNTERS.at(co::DELIVERY_TIME)) / deliveries));
  // In the founding year the base is the fixed first salary instead of the last figure of row 1: a
  // salary of 12000 then reports a change of 2000.
  const double last = rec.founding_year == year ? FIRST_SALARY : rec.figure_rows[1][FIGURES_PER_ROW - 1];
  put(rep, yr::SALARY_CHANGE, salary - last);
  if (year % 2 != 0)
    for (std::size_t k = 0; k < 2; ++k)
      put(rep, yr::CANDIDATES.at(k), static_cast<std::uint8_t>(get(raw, co::CANDIDATES.at(k))));
  // Ownership needs the player's record; without one OWNS_ALL keeps the zero of the fresh report.
  // An unlisted company has no slot in HOLDINGS, so its shares come from a field of their own.
  if (!player) return;
  const Bytes pb = player->bytes;
  const std::uint32_t held = slot ? get(pb, per::HOLDINGS.at(*slot)) : get(pb, per::HOLDING_UNLISTED);
  put(rep, yr::OWNS_ALL, std::uint8_t{held == get(raw, co::SHARES)});
}

// Indices of the values, greatest first; equal values keep their order.
std::vector<std::size_t> ranked(const std::vector<std::int64_t>& values) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] > values[b]; });
  return order;
}

// A listed company, decoded once for both rankings. The record stays empty for id 0 or an id the
// pool does not hold, yet the entry still takes a rank, with the value 0.
struct Listed {
  std::int32_t id = 0;
  std::optional<CompanyRecord> rec;
};

void company_ranking(MutBytes rep, const std::vector<Listed>& listed, std::int32_t year, bool net,
                     formats::FieldArray<std::int32_t> ids, formats::FieldArray<double> years) {
  const auto sum = [net](const IncomeRow& row) { return net ? income_net(row) : income_revenue(row); };
  std::vector<std::int64_t> values;
  for (const Listed& c : listed) values.push_back(c.rec ? core::trunc_sat(sum(c.rec->income_of_year)) : 0);
  // The closing year alone decides the rank; earlier years just fill the columns of the row.
  const std::vector<std::size_t> order = ranked(values);
  for (std::size_t r = 0; r < order.size(); ++r) {
    const Listed& c = listed[order[r]];
    put(rep, ids.at(r), c.id);
    if (!c.rec) continue;
    for (std::size_t k = 0; k < yr::YEARS; ++k) {
      const IncomeRow& row = k == 0 ? c.rec->income_of_year : c.rec->past_income[k - 1];
      // With a founding year of 1850 and a closing year of 1852, k = 2 still shows a figure, while
      // k = 3 would show the marker.
      const bool before = year - static_cast<std::int32_t>(k) < c.rec->founding_year;
      put(rep, years.at(r * yr::YEARS + k), before ? yr::BEFORE_FOUNDING : sum(row));
    }
  }
}

void company_rankings(MutBytes rep, const SimState& state, std::int32_t year) {
  std::vector<Listed> listed;
  for (std::uint64_t id : listed_companies(state.map.global)) {
    Listed c{static_cast<std::int32_t>(id), std::nullopt};
    if (const formats::PoolRecord* r = id == 0 ? nullptr : state.map.pool(PoolKind::Company).get(id))
      c.rec = CompanyRecord::decode(r->bytes);
    listed.push_back(std::move(c));
  }
  put(rep, yr::COMPANY_COUNT, static_cast<std::int32_t>(listed.size()));
  company_ranking(rep, listed, year, false, yr::BY_REVENUE, yr::REVENUE_YEARS);
  company_ranking(rep, listed, year, true, yr::BY_NET_INCOME, yr::NET_INCOME_YEARS);
}

void person_ranking(MutBytes rep, SimState& state, GameClock t) {
  // Taken once, so the sort and the worth written to the rows rest on the same prices.
  const std::vector<std::int32_t> prices = listed_share_prices(state, t);
  const auto ids = collect_pool_ids(state.map.global, 0, player_list_count(state.map.global));
  put(rep, yr::PERSON_COUNT, static_cast<std::int32_t>(ids.size()));
  const formats::RecordPool& persons = state.map.pool(PoolKind::Person);
  std::vector<std::int64_t> worth;
  for (std::uint64_t id : ids) {
    const formats::PoolRecord* r = id == 0 ? nullptr : persons.get(id);
    worth.push_back(
        r ? core::trunc_sat(person_stock_value(r->bytes, prices, true) + get(Bytes(r->bytes), per::CASH))
          : 0);
  }
  const std::vector<std::size_t> order = ranked(worth);
  // PERSON_COUNT holds the length of the whole list, but rows exist for PERSON_RANKS persons at
  // most.
  for (std::size_t r = 0; r < std::min(order.size(), yr::PERSON_RANKS); ++r) {
    const std::uint64_t id = ids[order[r]];
    put(rep, yr::BY_WORTH.at(r), static_cast<std::int32_t>(id));
    const formats::PoolRecord* p = id == 0 ? nullptr : persons.get(id);
    if (!p) continue;
    const Bytes pb = p->bytes;
    put(rep, yr::WORTH_YEARS.at(r * yr::YEARS), person_stock_value(pb, prices, true) + get(pb, per::CASH));
    for (std::size_t k = 1; k < yr::YEARS; ++k)
      put(rep, yr::WORTH_YEARS.at(r * yr::YEARS + k),
          get(pb, per::YEAR_CASH.at(k - 1)) + get(pb, per::YEAR_STOCK.at(k - 1)));
  }
}

// The status-line rules write their messages into the transcript.
void report_text(MutBytes rep, SimState& state, World& world) {
  // An engaged, empty transcript collects what the rules write. The exchange below disengages it
  // again, so a transcript held before this call is not kept.
  state.transcript = ByteVec{};
  world.hooks.fire_trigger(state, world, TRIGGER_STATUS_LINE);
  const ByteVec text = std::exchange(state.transcript, std::nullopt).value_or(ByteVec{});
  // Longer text is cut at TEXT_MAX; after a shorter one the zero fill remains.
  const std::size_t n = std::min(text.size(), yr::TEXT_MAX);
  std::copy_n(text.begin(), n, core::sub(rep, yr::TEXT.offset, yr::TEXT_MAX).begin());
}

void price_index(SimState& state, std::int32_t year, std::int32_t first) {
  const Bytes header = state.map.header;
  const double rate = get(header, h::PRICE_RATE);
  // The first year already carries one step of the rate: with a rate of 0.02 and a base of 100 it
  // gets 1.02, and the year after 1.0404.
  const double index = formats::soft_pow(1.0 + rate, year - first + 1) * get(header, h::PRICE_BASE) * 0.01;
  put(MutBytes(state.map.global), g::PRICE_INDEX, static_cast<float>(index));
}

}  // namespace

std::vector<std::int32_t> listed_share_prices(SimState& state, GameClock t) {
  std::vector<std::int32_t> prices;
  // An id of 0 still pushes an entry, since leaving it out would shift the later prices against
  // the holdings slots.
  for (std::uint64_t id : listed_companies(state.map.global))
    prices.push_back(id == 0 ? 0 : company_share_price(state, t, static_cast<std::int32_t>(id), false));
  return prices;
}

// The flag picks how the 32 stored bits of a holding are read: all bits set count as 4294967295
// shares when unsigned. The person ranking passes true.
double person_stock_value(Bytes person, const std::vector<std::int32_t>& prices, bool unsigned_holdings) {
  double sum = 0;
  for (std::size_t j = 0; j < prices.size(); ++j) {
    const auto at = per::HOLDINGS.at(j);
    const double held = unsigned_holdings ? static_cast<double>(core::get_u32(person, at.offset))
                                          : static_cast<double>(get(person, at));
    sum += held * prices[j];
  }
  return sum;
}

void year_end_report(SimState& state, World& world) {
  const GameClock t = world.clock;
  const std::int32_t year = t / MINUTES_PER_YEAR;
  const std::int32_t first = get(Bytes(state.map.global), g::FIRST_YEAR);
  ByteVec report(yr::SIZE, 0);
  const MutBytes rep = report;
  const HumanPerson local = first_human_person(state);
  put(rep, yr::MARK, 1);
  put(rep, yr::YEAR, year);
  // Runs from 1 in the first year to 9: a game begun in 1850 gives 4 in 1853 and stays at 9 from
  // 1858 on.
  put(rep, yr::SPAN, std::min(year - first, MAX_SPAN) + 1);
  put(rep, yr::COMPANY, static_cast<std::int32_t>(local.company));
  put(rep, yr::PAGES, 4);
  // The economy state's low byte.
  put(rep, yr::ECONOMY, static_cast<std::uint8_t>(get(Bytes(state.map.global), g::ECONOMY_STATE)));
  for (std::size_t k = 0; k < 2; ++k) put(rep, yr::CANDIDATES.at(k), NO_CANDIDATE);
  const formats::PoolRecord* company =
      local.company == 0 ? nullptr : state.map.pool(PoolKind::Company).get(local.company);
  if (company) {
    const formats::PoolRecord* player = state.map.pool(PoolKind::Person).get(local.person);
    company_fields(rep, company->bytes, year, company_slot(state, static_cast<std::int32_t>(local.company)),
                   player);
  }
  company_rankings(rep, state, year);
  person_ranking(rep, state, t);
  report_text(rep, state, world);
  const MutBytes into = core::sub(MutBytes(state.map.global), g::YEAR_REPORT.offset, g::YEAR_REPORT.count);
  std::copy(report.begin(), report.end(), into.begin());
  count_op(state.counters, "history_snapshot");
  // Written last, so the rules fired for the text still find the previous index in the global
  // block.
  price_index(state, year, first);
}

}  // namespace kelvo::sim
