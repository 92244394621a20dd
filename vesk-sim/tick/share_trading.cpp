/*
 * Decides and carries out a person's share trades in passes of one trade each. A pass copies the
 * person's record, values the holdings at current quotes, scores a buy and a sale for the listed
 * companies where the services allow them, and carries out the best one if it scores high enough;
 * the next pass starts from the changed record. Scores centre on 1, where value and price agree,
 * and persona factors and cash shift them from there. Company list, holdings and trade calls share
 * the same slot numbers.
 */
#include "vesk-sim/tick/share_trading.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/persona.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <optional>

namespace kelvo::sim {

namespace {

namespace person_f = formats::person_record;
namespace company_f = formats::company_record;
namespace persona = formats::persona_row;
using formats::get;

constexpr int MAX_PASSES = 100000;
constexpr std::int32_t BLOCK = 1000;
constexpr double TRADE_AT = 1.15;
constexpr double SCALE_ABOVE_CASH = 100000.0;
constexpr double OWN_VALUE_FACTOR = 1.1;
constexpr double MARGIN_RATIO = 1.2500000596046448;

// What one pass knows of the person before it scores the companies.
struct Trader {
  std::int32_t id = 0;
  ByteVec record;
  std::vector<std::uint64_t> companies;
  double cash = 0;
  double scale = 1;
  double ratio = 0;
  float ratio_s = 0;
  double factor = 0;
  bool chairs = false;

  std::int32_t holding(std::size_t k) const { return get(Bytes(record), person_f::HOLDINGS.at(k)); }
};

struct Choice {
  bool buy = false;
  std::size_t slot = 0;
};

std::int32_t persona_factor(const SimState& state, const Trader& p, formats::Field<std::int32_t> f) {
  const std::int64_t row =
      std::int64_t{persona::TABLE_VA} + std::int64_t{persona::SIZE} * get(Bytes(p.record), person_f::PERSONA);
  return static_cast<std::int32_t>(state.tables.image.read_u32(static_cast<std::uint32_t>(row + f.offset)));
}

// A person without cash or holdings has no stock ratio: 0 rather than 0/0.
double stock_ratio(double stock, double cash) {
  // Debt takes the ratio above 1: stock of 100 and cash of -20 give 1.25.
  const double total = cash + stock;
  if (stock == 0 && total == 0) return 0;
  return stock / total;
}

Trader read_trader(SimState& state, const ShareServices& shares, GameClock t, std::int32_t id,
                   ByteVec record) {
  Trader p;
  p.id = id;
  p.record = std::move(record);
  const Bytes rec(p.record);
  p.cash = get(rec, person_f::CASH);
  // Cash of 250000 gives a scale of 2.5; at 100000 or less the scale stays 1.
  p.scale = p.cash > SCALE_ABOVE_CASH ? static_cast<double>(static_cast<float>(p.cash * 0.00001)) : 1.0;
  p.chairs = get(rec, person_f::CHAIRS) != 0;
  const Bytes global(state.map.global);
  p.companies = global_u16_ids(global, 0, company_list_count(global));
  double stock = 0;
  for (std::size_t k = 0; k < p.companies.size(); ++k) {
    const std::int32_t h = p.holding(k);
    if (h != 0)
      stock += static_cast<double>(h) * shares.quote(state, t, static_cast<std::int32_t>(p.companies[k]), 0);
  }
  p.ratio = stock_ratio(stock, p.cash);
  p.ratio_s = static_cast<float>(p.ratio);
  // Above 1.1 the excess counts three times, so 1.5 becomes 2.3. The factor taken from it does not
  // fall under 0.5.
  const double r = p.ratio_s > 1.1 ? (p.ratio_s - 1.1) * 3 + 1.1 : p.ratio_s;
  p.factor = std::max(0.5, r);
  return p;
}

double buy_score(SimState& state, const Trader& p, double s, float price, bool rival) {
  // Pulls the score towards 1 by a percentage: with a persona factor of 50, 1.4 becomes 1.2.
  if (rival) s = persona_factor(state, p, persona::RIVAL_FACTOR) * 0.01 * (s - 1) + 1;
  // A block that costs more than the cash at hand is damped again, here with a factor of 100
  // meaning one half. Past a stock ratio of 1.25 the distance from 1 is also divided by that
  // ratio.
  if (static_cast<double>(price) * BLOCK > p.cash) {
    s = persona_factor(state, p, persona::MARGIN_FACTOR) * 0.005 * (s - 1) + 1;
    if (p.ratio > MARGIN_RATIO) s = (s - 1) / p.ratio_s + 1;
  }
  // The scale can lift a nearly even score over the trading limit: 0.96 at a scale of 2.5 gives
  // 2.4.
  return s > 0.95 ? p.scale * s : s;
}

double sell_score(SimState& state, const Trader& p, double s, std::int32_t h, bool rival) {
  if (rival) s = persona_factor(state, p, persona::RIVAL_FACTOR) * 0.005 * (s - 1) + 1;
  if (h > 0 && s > 0.92) s = (s - 0.9) * p.factor + 0.9;
  if (h <= 0) s = persona_factor(state, p, persona::SHORT_FACTOR) * 0.005 * (s - 1) + 1;
  // Only a rival's shares can be sold from a holding of 1000 or less, or sold short. For other
  // companies such a holding scores 0, which is never chosen, and a larger one needs about 1.25
  // here to reach 1.15.
  if (rival) return s;
  return h > BLOCK ? (s - 1) * 0.6 + 1 : 0;
}

// The best trade of one pass, when any company can be traded at all.
std::optional<std::pair<Choice, float>> best_trade(SimState& state, const ShareServices& shares, GameClock t,
                                                   const Trader& p) {
  float best = 0;
  std::optional<Choice> chosen;
  auto consider = [&](double score, Choice c) {
    // Strictly greater, so a tie keeps the earlier candidate and a score of 0 or less is not
    // picked.
    if (score > best) {
      best = static_cast<float>(score);
      chosen = c;
    }
  };
  for (std::size_t k = 0; k < p.companies.size(); ++k) {
    const bool buy_ok = shares.buy_allowed(state, t, p.id, k, 1, 0);
    const bool sell_ok = shares.sell_allowed(state, t, p.id, k, 1, 1, 0);
    const auto c = static_cast<std::int32_t>(p.companies[k]);
    const formats::PoolRecord* company =
        c == 0 ? nullptr : state.map.pool(PoolKind::Company).get(p.companies[k]);
    // Skipped entries keep their place in the list, so k still fits the person's holdings.
    if (!company || (!buy_ok && !sell_ok)) continue;
    const std::int32_t chairman = get(Bytes(company->bytes), company_f::CHAIRMAN);
    const bool rival = p.chairs && chairman != p.id;
    float v = get(Bytes(company->bytes), company_f::PER_SHARE_VALUE);
    // A higher value raises the buy score and lowers the sale score of the company the person
    // chairs.
    if (chairman == p.id) v = static_cast<float>(v * OWN_VALUE_FACTOR);
    if (buy_ok) {
      const auto price = static_cast<float>(shares.quote(state, t, c, BLOCK));
      consider(buy_score(state, p, static_cast<double>(v) / price, price, rival), {true, k});
    }
    if (sell_ok) {
      const double s = shares.quote(state, t, c, -BLOCK) / static_cast<double>(v);
      consider(sell_score(state, p, s, p.holding(k), rival), {false, k});
    }
  }
  if (!chosen) return std::nullopt;
  return std::pair{*chosen, best};
}

const formats::PoolRecord* person_record(const SimState& state, std::int32_t id) {
  return id <= 0 ? nullptr : state.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(id));
}

}  // namespace

void ai_person_trade(SimState& state, World& world, GameClock t, std::int32_t person) {
  if (!person_record(state, person)) return;
  const ShareServices& shares = world.hooks.shares;
  SettleState settle;
  for (int pass = 0; pass < MAX_PASSES; ++pass) {
    // Looked up again in each pass, because the trade before it may have changed the cash and
    // holdings or removed the record.
    const formats::PoolRecord* rec = person_record(state, person);
    if (!rec) break;
    const Trader p = read_trader(state, shares, t, person, rec->bytes.vec());
    const auto trade = best_trade(state, shares, t, p);
    if (!trade || TRADE_AT > static_cast<double>(trade->second)) break;
    count_op(state.counters, "ai_person_trade");
    const Choice c = trade->first;
    if (c.buy)
      shares.buy(state, t, world, settle, person, c.slot, BLOCK, 1);
    else
      shares.sell(state, t, world, settle, person, c.slot, BLOCK, 1);
  }
  count_op(state.counters, "ai_person_trade_stocks");
}

}  // namespace kelvo::sim
