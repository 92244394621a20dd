/*
 * Closes one game year and opens the next in a fixed order. While the clock still shows the old
 * year, industries are rated and their income is booked, companies are reviewed, the end trigger
 * fires, the report is made, and the yearly steps for companies, persons, trains, territories,
 * industries and track follow. The clock then moves on by one, and the type table, messages and
 * start trigger use the new year. An industry's deliveries and input are cleared only after its
 * rating has read them. The type table is shared through the state, except while a reset context
 * holds it.
 */
#include "vesk-sim/tick/year_end.hpp"
#include "vesk-sim/event_fields.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/engine.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-sim/ai/engine.hpp"
#include "vesk-sim/convert/rebuild.hpp"
#include "vesk-sim/economy/towns.hpp"
#include "vesk-sim/fields.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tick/annual_review.hpp"
#include "vesk-sim/tick/company_year.hpp"
#include "vesk-sim/tick/week_end.hpp"
#include "vesk-sim/tick/year_report.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <array>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;
namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace per = formats::person_record;
namespace st = formats::station_record;
namespace ter = formats::territory_record;
namespace trk = formats::track_record;
using formats::get;
using formats::put;

constexpr std::uint8_t TRIGGER_START_OF_YEAR = 0;
constexpr std::uint8_t TRIGGER_END_OF_YEAR = 1;
constexpr std::uint8_t YEAR_START_EVENT = 1;
constexpr std::uint32_t RATING_RULE_VERSION = 9012;
constexpr std::size_t PRODUCTION_MODIFIER = 13;  // the entry of a modifier list the industries read
constexpr std::size_t TERRITORY_WITH_COUNT = 84;
constexpr std::size_t TRACK_WITH_WEAR = 35;

double delivery_time_average(const SimState& state) {
  const auto ids = global_u16_ids(state.map.global, 0, company_list_count(state.map.global));
  if (ids.empty()) return 0;
  // Summed as unsigned so that an overflow wraps, and read back as signed at the end.
  std::uint32_t sum = 0;
  for (std::uint64_t id : ids) {
    const formats::PoolRecord* r = id == 0 ? nullptr : state.map.pool(PoolKind::Company).get(id);
    if (!r) continue;
    const Bytes b = r->bytes;
    // Fewer than two deliveries divide by 1, which also covers a count of zero.
    const std::int32_t n = get(b, co::YEAR_COUNTERS.at(co::DELIVERIES));
    sum += static_cast<std::uint32_t>(
        core::wrap_div(get(b, co::YEAR_COUNTERS.at(co::DELIVERY_TIME)), n < 2 ? 1 : n));
  }
  // Divides by the length of the list, so a listed id without a record still weighs in as 0: 20
  // from one company and one such id give 10.
  return static_cast<double>(static_cast<std::int32_t>(sum)) / static_cast<double>(ids.size());
}

std::int32_t engine_value(const SimState& state, std::uint32_t type) {
  return static_cast<std::int32_t>(state.tables.image.read_u32(
      formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * type + formats::engine_row::TOP_SPEED.offset));
}

// The game-wide engine choice: the scenario's figures alone decide.
std::uint32_t pick_engine(SimState& state, World& world, std::int32_t year, std::int32_t month) {
  const Bytes global = state.map.global;
  const auto figure = [&](std::uint32_t j) {
    return std::int32_t{get(global, g::FIGURE_SLOTS.at(engine_allowance_slot(j)))};
  };
  return engine_pick(state.tables.image, global, world.random, year, month, figure);
}

std::int32_t base_production(const SimState& state, Bytes b, const WeekTerritoryTable& table) {
  const std::int32_t owner = get(b, ind::OWNER_ID);
  // An owned industry is based on the price paid for it, an unowned one on its type's value times
  // the territory's modifier, which counts as at least 0.01. A modifier of 1.5 on 200000 gives
  // 300000. The caller has to check the type against the table first.
  if (owner != 0) return get(b, ind::PRICE_PAID);
  const float factor =
      week_figure(table, PRODUCTION_MODIFIER, static_cast<std::int8_t>(get(b, ind::TERRITORY)));
  const std::uint32_t word = state.tables.growth.type_values[get(b, ind::TYPE)];
  return core::trunc_i32(static_cast<double>(word) * std::max(factor, 0.01f));
}

// Also false when the company, its chairman or the chairman's record is missing, so
// industry_year_step treats such a company like one run by the computer.
bool chairman_human(SimState& state, std::uint64_t company) {
  const formats::PoolRecord* c = record(state, PoolKind::Company, company);
  if (!c) return false;
  const std::int32_t chairman = get(Bytes(c->bytes), co::CHAIRMAN);
  const formats::PoolRecord* p =
      chairman > 0 ? record(state, PoolKind::Person, static_cast<std::uint64_t>(chairman)) : nullptr;
  return p && get(Bytes(p->bytes), per::HUMAN) != 0;
}

void book_industry_income(SimState& state, std::uint64_t company, std::int32_t amount) {
  formats::PoolRecord* c = record(state, PoolKind::Company, company);
  if (!c) return;
  CompanyRecord rec = CompanyRecord::decode(c->bytes);
  // The amount may be negative and then lowers the income. The last account takes the opposite of
  // the first, so the sum of all accounts stays the same.
  rec.income_of_year[3] += amount;
  rec.lifetime_income[3] += amount;
  rec.accounts[0] += amount;
  rec.accounts[ACCOUNT_COUNT - 1] -= amount;
  rec.cache_stamp = 0;
  rec.encode(c->bytes);
}

YearLevelInputs level_inputs(const SimState& state, Bytes b, std::uint16_t year, std::int32_t base) {
  YearLevelInputs in;
  // Points into the state's table, which must not be moved into a context or rebuilt while these
  // inputs are in use.
  in.type_row = &state.industry_types[get(b, ind::INDUSTRY_TYPE)];
  for (std::size_t c = 0; c < in.cargo_present.size(); ++c)
    in.cargo_present[c] = get(Bytes(state.map.global), g::CARGO_PRESENT.at(c)) != 0;
  in.year = year;
  in.rule_version = RATING_RULE_VERSION;
  for (std::size_t k = 0; k < in.deliveries.size(); ++k) in.deliveries[k] = get(b, ind::DELIVERIES.at(k));
  in.rating = get(b, ind::RATING);
  in.level = get(b, ind::LEVEL_PERCENT);
  in.base = base;
  in.input = get(b, ind::YEAR_INPUT);
  in.budget_mode = get_or_zero(Bytes(state.map.header), h::BUDGET_MODE) != 0;
  return in;
}

void industry_year_step(SimState& state, std::uint64_t id, std::uint16_t year,
                        const WeekTerritoryTable& table) {
  formats::PoolRecord* r = record(state, PoolKind::Industry, id);
  if (!r) return;
  const Bytes b = r->bytes;
  if (get(b, ind::INDUSTRY_TYPE) == 0 || get(b, ind::INACTIVE) != 0) return;
  // A type past the tables is damaged data: the industry is neither rated nor counted.
  if (get(b, ind::TYPE) >= state.tables.growth.type_values.size() ||
      get(b, ind::INDUSTRY_TYPE) >= state.industry_types.size())
    return;
  const std::int32_t base = base_production(state, b, table);
  YearLevel level = building_year_level(level_inputs(state, b, year, base), state.counters);
  const std::uint64_t owner = get(b, ind::OWNER_ID);
  if (owner != 0 && !chairman_human(state, owner)) {
    // An owner without a human chairman gets a milder result: 80 becomes 90, while 120 becomes
    // 125. The amount is a quarter of the base times the distance from 100 percent, so 90 on a
    // base of 200000 gives -5000, or -5 thousands.
    level.level = static_cast<std::uint16_t>(level.level < 100 ? level.level / 2 + 50 : level.level + 5);
    level.amount = core::trunc_i32((level.level - 100) * 0.01 * base * 0.25);
    level.thousands = level.amount / 1000;
  }
  const MutBytes w = r->bytes;
  put(w, ind::RATING, level.rating);
  put(w, ind::LEVEL_PERCENT, level.level);
  // A negative figure keeps only its low 16 bits, so -5 is held as 65531.
  put(w, ind::YEAR_THOUSANDS, static_cast<std::uint16_t>(level.thousands));
  if (owner != 0) book_industry_income(state, owner, level.amount);
  count_op(state.counters, "industry_year_step");
}

void person_year_step(SimState& state, World& world) {
  // Quoted once before the loop, so all persons are valued at the same share prices.
  const std::vector<std::int32_t> prices = listed_share_prices(state, world.clock);
  for (std::uint64_t id : state.map.pool(PoolKind::Person).order()) {
    formats::PoolRecord* r = record(state, PoolKind::Person, id);
    if (!r) continue;
    const MutBytes b = r->bytes;
    const double stock = person_stock_value(b, prices, false);
    const MutBytes pairs = core::sub(b, per::YEAR_CASH.offset, per::YEAR_PAIRS_SIZE);
    // Moves the yearly pairs of cash and stock, 16 bytes each, one place up and drops the oldest:
    // A B C becomes A A B, and the first pair is then overwritten. The ranges overlap and the
    // target lies higher, so the copy has to run from the end.
    std::copy_backward(pairs.begin(), pairs.end() - 16, pairs.end());
    put(b, per::YEAR_CASH.at(0), get(Bytes(b), per::CASH));
    put(b, per::YEAR_STOCK.at(0), stock);
    count_op(state.counters, "person_year_step");
  }
}

void train_years(SimState& state, World& world) {
  for (std::uint64_t id : state.map.pool(PoolKind::Train).order()) {
    // Each train gets a view of its own, written back before the next one is built.
    TrainStepView view(state, world.random, world.game_random, world.clock);
    train_year_step(view, static_cast<std::int32_t>(id));
    view.write_back();
    count_op(state.counters, "train_year_step");
  }
}

void territory_year_step(SimState& state, World& world) {
  for (std::uint64_t id : state.map.pool(PoolKind::Territory).order()) {
    formats::PoolRecord* r = record(state, PoolKind::Territory, id);
    if (r && r->bytes.size() >= TERRITORY_WITH_COUNT) put(MutBytes(r->bytes), ter::YEAR_COUNT, 0);
  }
  count_op(state.counters, "territory_year_step");
  if (get_or_zero(Bytes(state.map.header), h::NO_ECONOMY) == 0) town_year_step(state, world, false);
  // A week end that reads the industry type table finds it in the state at this point; between
  // reset_context and end_reset_context it would not.
  world.hooks.calendar.week_end(state, world);
}

void industry_year_reset(SimState& state, World& world, std::uint16_t year) {
  // The recount reads the tables only, so one context serves every industry.
  ProductionContext ctx = reset_context(state, world.clock, year);
  for (std::uint64_t id : state.map.pool(PoolKind::Industry).order()) {
    formats::PoolRecord* r = record(state, PoolKind::Industry, id);
    if (!r || get(Bytes(r->bytes), ind::INACTIVE) != 0) continue;
    ByteVec copy = r->bytes.vec();
    // The yearly figures are zeroed on the copy, which replaces the record only after the recount
    // has worked on it.
    put(MutBytes(copy), ind::YEAR_INPUT, 0);
    std::fill_n(core::sub(MutBytes(copy), ind::DELIVERIES.offset, ind::DELIVERIES.count).begin(), 8, 0);
    industry_recount_piles(copy, state.map.pool(PoolKind::Lot), ctx);
    clear_industry_station(state, copy);
    state.map.pool(PoolKind::Industry).get(id)->bytes = std::move(copy);
    count_op(state.counters, "industry_year_reset");
  }
  // Without this call the state would be left with an empty type table.
  end_reset_context(state, ctx);
}

void track_wear(SimState& state) {
  for (formats::PoolRecord& r : state.map.pool(PoolKind::Track).records) {
    if (r.bytes.size() < TRACK_WITH_WEAR) continue;
    const MutBytes b = r.bytes;
    // The wear is saved before it is cleared; with the two lines swapped, zeros would be saved.
    put(b, trk::LAST_WEAR, get(Bytes(b), trk::WEAR));
    put(b, trk::WEAR, 0);
  }
  count_op(state.counters, "track_piece_wear_rotation");
}

void theft_percent(SimState& state) {
  const MutBytes global = state.map.global;
  for (std::size_t k = 0; k < g::YEAR_CLEARED.count; ++k) put(global, g::YEAR_CLEARED.at(k), 0);
  const std::int16_t p = get(Bytes(global), g::THEFT_PERCENT);
  const std::int32_t target = get(Bytes(global), g::THEFT_TARGET);
  // Moves a twentieth of the way towards a higher target, but at least one point: from 40 towards
  // 75 the step is 1.75 and 41 is stored. A target at or below the present figure changes nothing.
  if (target > p)
    put(global, g::THEFT_PERCENT, core::trunc_low<std::int16_t>(p + std::max((target - p) * 0.05, 1.0)));
  count_op(state.counters, "year_theft_pct");
}

struct YearMessage {
  std::int32_t year;
  std::uint16_t text;
  std::array<std::optional<formats::Field<std::uint8_t>>, 2> switches;  // none: always
};

constexpr std::array<YearMessage, 5> YEAR_MESSAGES{{
    {1877, 2630, {g::MESSAGE_1877, std::nullopt}},
    {1879, 2851, {g::MESSAGE_1879_A, g::MESSAGE_1879_B}},
    {1900, 419, {g::MESSAGE_1900, std::nullopt}},
    {1910, 417, {std::nullopt, std::nullopt}},
    {1960, 420, {g::MESSAGE_1960, std::nullopt}},
}};

void year_start_messages(SimState& state, std::int32_t year) {
  if (get_or_zero(Bytes(state.map.header), h::NO_ECONOMY) != 0) return;
  // The search stops at the first row of the year, so a second row for the same year would not be
  // sent.
  const auto it = std::find_if(YEAR_MESSAGES.begin(), YEAR_MESSAGES.end(),
                               [&](const YearMessage& m) { return m.year == year; });
  if (it == YEAR_MESSAGES.end()) return;
  // The row for 1910 has no switch and is due at once; the one for 1879 is due when either of its
  // two switches is set.
  bool due = !it->switches[0];
  for (const auto& s : it->switches)
    if (s && get_or_zero(Bytes(state.map.global), *s) != 0) due = true;
  if (!due) return;
  count_op(state.counters, "year_start_messages");
  SimEvent e;
  e.bytes[0] = YEAR_START_EVENT;
  put(e, event_field::TEXT_ID, it->text);
  put(e, event_field::TEXT_YEAR, year);
  state.events.push_back(std::move(e));
}

}  // namespace

std::uint8_t year_engine_value(SimState& state, World& world) {
  const GameDate d = GameDate::of(world.clock);
  const double average = delivery_time_average(state);
  std::int32_t value = engine_value(state, pick_engine(state, world, d.year, d.month));
  if (value < 5) value = 4;
  if (value > 200) value = 200;
  // An average of 20 and a picked value of 60 give (20 + 30) * 0.5 = 25. The limits above hold the
  // engine's part between 4 and 200 and do not touch the average.
  const auto stored = core::trunc_low<std::uint8_t>((average + value * 0.5) * 0.5);
  put(MutBytes(state.map.global), g::ENGINE_VALUE, stored);
  count_op(state.counters, "year_ai_pick_engine");
  return stored;
}

// Takes the type table out of the state, so each call has to be followed by end_reset_context with
// the same context. The economy factor is fixed at 1, while the week end picks its factor from a
// table.
ProductionContext reset_context(SimState& state, GameClock t, std::uint16_t year) {
  ProductionContext ctx;
  ctx.type_rows = std::exchange(state.industry_types, {});
  ctx.figures = week_territory_table(state);
  ctx.now = t;
  ctx.year = year;
  ctx.economy_factor = 1.0f;
  ctx.default_rate = get(Bytes(state.map.global), g::DEFAULT_RATE) != 0;
  ctx.budget_mode = get_or_zero(Bytes(state.map.header), h::BUDGET_MODE) != 0;
  return ctx;
}

void end_reset_context(SimState& state, ProductionContext& context) {
  state.industry_types = std::move(context.type_rows);
}

// The industry's bytes are only read, so they may be a copy; the station is changed directly in
// the pool.
void clear_industry_station(SimState& state, Bytes industry) {
  formats::PoolRecord* s = record(state, PoolKind::Station, get(industry, ind::STATION));
  if (!s) return;
  const MutBytes b = s->bytes;
  std::fill_n(core::sub(b, st::YEAR_BYTES.offset, st::YEAR_BYTES.count).begin(), st::YEAR_BYTES.count, 0);
  for (std::size_t k = 0; k < st::YEAR_COUNTS.count; ++k) put(b, st::YEAR_COUNTS.at(k), 0);
}

void sim_year_end(SimState& state, World& world) {
  count_op(state.counters, "sim_year_end");
  const auto year = static_cast<std::uint16_t>(world.clock / MINUTES_PER_YEAR);
  year_engine_value(state, world);
  const WeekTerritoryTable table = week_territory_table(state);
  for (std::uint64_t id : state.map.pool(PoolKind::Industry).order())
    industry_year_step(state, id, year, table);
  company_annual_review(state, world);
  world.hooks.fire_trigger(state, world, TRIGGER_END_OF_YEAR);
  year_end_report(state, world);
  company_year_end(state, world);
  person_year_step(state, world);
  train_years(state, world);
  territory_year_step(state, world);
  industry_year_reset(state, world, year);
  track_wear(state);
  // From here on the new year counts. The date is written after this step so that the map agrees
  // with the clock, and the type table is rebuilt for the new year before the start trigger fires.
  world.clock = core::wrap_add(world.clock, 1);
  write_date(state.map, world.clock);
  theft_percent(state);
  const auto new_year = static_cast<std::uint16_t>(world.clock / MINUTES_PER_YEAR);
  industry_rebuild_inputs(state, new_year);
  year_start_messages(state, new_year);
  world.hooks.fire_trigger(state, world, TRIGGER_START_OF_YEAR);
}

}  // namespace kelvo::sim
