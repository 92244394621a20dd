/*
 * Turns a week's figures into lots of cargo at one industry. A tick either runs each slot's
 * production clock up to now, one lot per interval, or in budget mode spends the lot budget kept
 * in the record. Both ways take the slot's rate from cargo_slot_value and end in industry_add_lot,
 * which raises the slot's counters and links a new record at the head of the industry's list in
 * the Lot pool. The recount walks that same list and rewrites the piles from it. State lives in
 * the industry's record bytes and the pool; the context is read and not changed.
 */
#include "vesk-sim/economy/industry.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

constexpr std::string_view ECONOMY = "economy and finance";

namespace ind = formats::industry_record;
namespace lot = formats::lot_record;
namespace row = formats::industry_type_row;

constexpr std::size_t SLOTS = row::SLOT_COUNT;
// At this size a pile takes no more lots outside budget mode.
constexpr std::int16_t PILE_CAP = 50;
constexpr std::size_t FIGURE_ALL_CARGO = 94;
constexpr std::size_t FIGURE_CARGO_BASE = 95;
constexpr double FLOOR = static_cast<double>(0.01f);  // the figures' floor, as stored in single precision

// Both end years count as running years.
bool slot_runs(const ProductionSlot& s, std::uint16_t year) {
  return s.first_year <= year && year <= s.last_year;
}

std::array<float, 8> stocks_of(Bytes industry) {
  std::array<float, 8> out{};
  for (std::size_t p = 0; p < out.size(); ++p) out[p] = get(industry, ind::INPUT_STOCKS.at(p));
  return out;
}

// The type row of the industry; nothing when its type lies outside the table.
const IndustryTypeRow* type_row(Bytes industry, const ProductionContext& ctx) {
  const std::uint8_t type = get(industry, ind::INDUSTRY_TYPE);
  return type < ctx.type_rows.size() ? &ctx.type_rows[type] : nullptr;
}

// The first slot making the cargo, or SLOTS.
std::size_t slot_of_cargo(const IndustryTypeRow& r, std::uint8_t cargo) {
  // If two slots make the same cargo, the lower one gets the lots of both in its pile, so they
  // share its cap. The recount picks slots by the same rule.
  for (std::size_t h = 0; h < SLOTS; ++h)
    if (industry_type_slot(r, h).output_cargo == cargo) return h;
  return SLOTS;
}

std::int16_t pile(Bytes industry, std::size_t h) {
  return static_cast<std::int16_t>(get(industry, ind::PILES.at(h)));
}

// Later eras produce faster.
std::int32_t era_interval(std::int32_t interval, std::uint16_t year) {
  // Tested from the latest era down, so one cut applies: an interval of 1001 in 1955 becomes 820,
  // the fraction dropped.
  if (year >= 1970) return core::trunc_i32(interval * 0.73);
  if (year >= 1950) return core::trunc_i32(interval * 0.82);
  if (year >= 1930) return core::trunc_i32(interval * 0.91);
  return interval;
}

std::int32_t slot_interval(Bytes industry, const ProductionContext& ctx, std::uint8_t output, double m) {
  // Read as signed, so a byte of 0x80 or more is negative and week_figure then leaves the
  // territory lists out.
  const auto territory = static_cast<std::int8_t>(get(industry, ind::TERRITORY));
  double t = week_figure(ctx.figures, FIGURE_CARGO_BASE + output, territory);
  double w = week_figure(ctx.figures, FIGURE_ALL_CARGO, territory);
  // Each figure is floored before the product and the product again after it, so the divisor stays
  // above zero and poor figures stretch the interval about a hundredfold at most.
  if (t < FLOOR) t = FLOOR;
  if (w < FLOOR) w = FLOOR;
  double e = t * w * static_cast<double>(ctx.economy_factor);
  if (e < FLOOR) e = FLOOR;
  // A rate of 4 with all factors at 1 gives a quarter of MINUTES_PER_YEAR, before the era cut. The
  // caller has already turned away rates of 0.01 or less.
  const std::int32_t interval = core::trunc_i32(MINUTES_PER_YEAR / static_cast<double>(core::single(m)) / e);
  return era_interval(interval, ctx.year);
}

// Each input is taken on its own, and only when the stock covers its whole amount; a short stock
// stays as it is. This matches cargo_slot_value, where an input that is not covered adds nothing
// to the rate.
void consume_inputs(MutBytes industry, const ProductionSlot& s) {
  for (const SlotInput& in : s.inputs) {
    if (in.cargo == row::NO_CARGO || in.position >= ind::INPUT_STOCKS.count) continue;
    const auto f = ind::INPUT_STOCKS.at(in.position);
    const float stock = get(Bytes(industry), f);
    if (stock >= in.amount) put(industry, f, core::single(static_cast<double>(stock) - in.amount));
  }
}

// Makes lots of slot h while its clock lags now by a whole interval.
void produce_slot(MutBytes industry, formats::RecordPool& lots, const IndustryTypeRow& r, std::size_t h,
                  const ProductionContext& ctx, OpCounters& hits, std::vector<std::uint8_t>& list) {
  const ProductionSlot s = industry_type_slot(r, h);
  const std::uint8_t type = get(Bytes(industry), ind::INDUSTRY_TYPE);
  const auto now = static_cast<std::uint32_t>(ctx.now);
  const auto clock_field = ind::PRODUCTION_CLOCKS.at(h);
  for (;;) {
    // Worked out afresh for each lot, since consume_inputs may have lowered a stock below its
    // amount and with it the rate and the interval.
    const double m = cargo_slot_value(r, h, type, ctx.year, ctx.default_rate, false, stocks_of(industry));
    if (m <= 0.01) return;
    const auto interval = static_cast<std::uint32_t>(slot_interval(industry, ctx, s.output_cargo, m));
    std::uint32_t clock = get(Bytes(industry), clock_field);
    // A clock ahead of now is pulled back to now. Without this the unsigned difference below would
    // wrap to a huge lag and lots would pour out.
    if (now < clock) {
      clock = now;
      put(industry, clock_field, clock);
    }
    // An interval of 0 is never due.
    if (interval - 1u >= now - clock) return;
    // The clock moves by one interval and not up to now, so the remainder carries over: a lag of
    // 250 with an interval of 100 is due twice and leaves 50 for the next tick.
    put(industry, clock_field, clock + interval);
    // Clock and inputs are spent before the lot is tried, so a slot whose pile is full still uses
    // them up.
    consume_inputs(industry, s);
    industry_add_lot(industry, lots, s.output_cargo, ctx, hits, list);
  }
}

std::uint8_t budget_of(Bytes industry) {
  return get(industry, ind::LOT_BUDGET) & ind::LOT_BUDGET_MASK;
}

// The budget mode: lots by the slots' rates, pass after pass, while the
// budget lasts; no clock moves and no input is used.
void produce_budget(MutBytes industry, formats::RecordPool& lots, const IndustryTypeRow& r,
                    const ProductionContext& ctx, OpCounters& hits, std::vector<std::uint8_t>& list) {
  const std::uint8_t type = get(Bytes(industry), ind::INDUSTRY_TYPE);
  const std::uint8_t start = budget_of(industry);
  for (;;) {
    for (std::size_t h = 0; h < SLOTS; ++h) {
      const double m = cargo_slot_value(r, h, type, ctx.year, ctx.default_rate, true, stocks_of(industry));
      const float lots_due = core::single(m);
      // A fraction rounds up, as j counts from 0: a value of 2.5 gives three lots. The budget is
      // charged before the lot is added, so a lot dropped by a full pool still costs one.
      for (std::uint32_t j = 0; m > 0.01 && j < lots_due && budget_of(industry) != 0; ++j) {
        // The budget's bits are not 0, so bit 7 stays as it is.
        put(industry, ind::LOT_BUDGET, static_cast<std::uint8_t>(get(Bytes(industry), ind::LOT_BUDGET) - 1));
        industry_add_lot(industry, lots, industry_type_slot(r, h).output_cargo, ctx, hits, list);
      }
    }
    // No stock is used in this mode, so the rates are the same in every pass. If the first pass
    // spends nothing, no later one would, and the loop must end there.
    const std::uint8_t left = budget_of(industry);
    if (left == 0 || left == start) return;
  }
}

}  // namespace

double figure_factor(std::int16_t v) {
  // The lowest factor is about 0.01, so a product of factors never reaches 0 or turns negative. A
  // figure of 25 gives 1.25.
  return (v < -98 ? -99 : v) * 0.01 + 1;
}

float week_figure(const WeekTerritoryTable& figures, std::size_t n, std::int8_t territory) {
  // Stored unsigned but read as signed, so cuts are possible. A global 20 with a territory figure
  // of -50 gives 1.2 * 0.5 = 0.6; an index past the end of the list counts as 1.
  double f = n < figures.global.size() ? figure_factor(static_cast<std::int16_t>(figures.global[n])) : 1.0;
  f = core::single(f);
  if (territory >= 0) {
    const auto it = figures.territories.find(static_cast<std::uint64_t>(territory));
    if (it != figures.territories.end() && n < it->second.size())
      f = core::single(f * figure_factor(static_cast<std::int16_t>(it->second[n])));
  }
  return static_cast<float>(f);
}

double cargo_slot_value(const IndustryTypeRow& r, std::size_t h, std::uint8_t type, std::uint16_t year,
                        bool default_rate, bool budget_mode, const std::array<float, 8>& stocks) {
  const ProductionSlot s = industry_type_slot(r, h);
  if (s.output_cargo == row::NO_CARGO || !slot_runs(s, year) || s.rate == 0) return 0;
  double g = 0;
  if (s.fixed_rate != 0) {
    g = s.rate;
  } else if (default_rate || budget_mode) {
    // Without a fixed rate a single slot produces: slot 0, or slot 1 in years that slot 1 covers
    // and slot 0 does not. The others answer 0.
    const bool second =
        slot_runs(industry_type_slot(r, 1), year) && !slot_runs(industry_type_slot(r, 0), year);
    if (h != (second ? 1u : 0u)) return 0;
    g = type == 32 ? 3.0 : type == 14 ? 1.0 : 2.0;
  } else {
    return 0;
  }
  // A position outside the stocks reads as an empty stock.
  const auto stock = [&](const SlotInput& in) {
    return in.position < stocks.size() ? stocks[in.position] : 0.0f;
  };
  // The rate is multiplied by 1 plus the amounts of the covered inputs. With g at 2 and amounts 1
  // and 2, the result is 2 with neither in stock, 4 with the first alone, and 8 with both.
  double l = 1;
  const SlotInput& a = s.inputs[0];
  const SlotInput& b = s.inputs[1];
  if (a.cargo != row::NO_CARGO && stock(a) >= a.amount) l = static_cast<double>(a.amount) + 1;
  if (b.cargo != row::NO_CARGO && stock(b) >= b.amount) l += b.amount;
  return g * l;
}

void industry_recount_piles(MutBytes industry, formats::RecordPool& lots, const ProductionContext& ctx) {
  if (get(Bytes(industry), ind::INACTIVE) != 0) return;
  std::array<std::uint16_t, SLOTS> piles{};
  if (const IndustryTypeRow* r = type_row(industry, ctx)) {
    std::array<std::uint8_t, SLOTS> outputs{};
    for (std::size_t h = 0; h < SLOTS; ++h) outputs[h] = industry_type_slot(*r, h).output_cargo;
    std::uint16_t id = get(Bytes(industry), ind::FIRST_LOT);
    // The step bound ends the walk if the list loops back on itself; an id without a record ends
    // it too.
    for (std::size_t steps = 0; id != 0 && steps <= lots.records.size(); ++steps) {
      const formats::PoolRecord* l = lots.get(id);
      if (!l) break;
      const Bytes b = l->bytes;
      // Lots that carry a loading station have left the pile and are not counted.
      if (get(b, lot::LOADING_STATION) == 0) {
        const auto h = std::ranges::find(outputs, get(b, lot::CARGO)) - outputs.begin();
        if (h < static_cast<std::ptrdiff_t>(SLOTS)) ++piles[static_cast<std::size_t>(h)];
      }
      id = get(b, lot::NEXT);
    }
  }
  // Written even when the type lies outside the table; the piles are then all set to 0.
  for (std::size_t h = 0; h < SLOTS; ++h) put(industry, ind::PILES.at(h), piles[h]);
  put(industry, ind::FACTOR_71, 1.0f);
  const double level = get(Bytes(industry), ind::RATING);
  // Maps the rating to a percentage from a base of 50: 0 gives 50, 0.5 gives 100 and 1 gives 150.
  put(industry, ind::LEVEL_PERCENT, core::trunc_low<std::uint16_t>(level * 100 + 50));
}

std::vector<std::uint8_t> industry_production_tick(MutBytes industry, formats::RecordPool& lots,
                                                   const ProductionContext& ctx, OpCounters& hits) {
  std::vector<std::uint8_t> list;
  if (get(Bytes(industry), ind::INACTIVE) != 0) return list;
  // A type outside the table has no recipe: nothing is made.
  const IndustryTypeRow* r = type_row(industry, ctx);
  if (!r) return list;
  if (ctx.budget_mode) {
    produce_budget(industry, lots, *r, ctx, hits, list);
    return list;
  }
  // Slots draw on the same input stocks, so a lower slot takes its inputs first and the order
  // affects what is made.
  for (std::size_t h = 0; h < SLOTS; ++h) produce_slot(industry, lots, *r, h, ctx, hits, list);
  return list;
}

void industry_add_lot(MutBytes industry, formats::RecordPool& lots, std::uint8_t cargo,
                      const ProductionContext& ctx, OpCounters& hits, std::vector<std::uint8_t>& list) {
  if (get(Bytes(industry), ind::INACTIVE) != 0) return;
  const IndustryTypeRow* r = type_row(industry, ctx);
  if (!r) return;
  const std::size_t h = slot_of_cargo(*r, cargo);
  if (h == SLOTS) return;
  if (pile(industry, h) >= PILE_CAP && !ctx.budget_mode) return;
  // Both counters rise before the pool is asked for a record, so they also count a lot that a full
  // pool drops. This one is a byte and wraps from 255 to 0.
  put(industry, ind::PRODUCED.at(h),
      static_cast<std::uint8_t>(get(Bytes(industry), ind::PRODUCED.at(h)) + 1));
  put(industry, ind::PILES.at(h), static_cast<std::uint16_t>(get(Bytes(industry), ind::PILES.at(h)) + 1));
  core::check_invariant(lots.record_size >= lot::MIN_SIZE, "lot records hold their fields");
  ByteVec made(lots.record_size, 0);
  put(MutBytes(made), lot::CARGO, cargo);
  put(MutBytes(made), lot::INDUSTRY, get(Bytes(industry), ind::OWN_ID));
  put(MutBytes(made), lot::CREATED, static_cast<std::uint32_t>(ctx.now));
  // The new lot must take over the old head before FIRST_LOT is overwritten, or the rest of the
  // list would be lost. An id of 0 ends the list.
  put(MutBytes(made), lot::NEXT, get(Bytes(industry), ind::FIRST_LOT));
  if (const auto id = formats::pool_alloc(lots, std::move(made)))
    put(industry, ind::FIRST_LOT, static_cast<std::uint16_t>(*id));
  else
    record_gap(hits, "pool_grow", "the Lot pool is full: the lot is dropped", ECONOMY);
  if (static_cast<std::int8_t>(get(Bytes(industry), ind::LINKED_STATIONS)) > 0) list.push_back(cargo);
}

}  // namespace kelvo::sim
