/*
 * Runs the weekly production round and builds the type table it depends on. The week end gathers
 * what production reads into one context, walks the industries and queues the codes they report;
 * only when the walk is over are the stations notified, and after that every station is
 * recomputed. The type table is moved out of the state into the context for the walk and has to be
 * moved back afterwards, so nothing in between may look for it in the state.
 * industry_rebuild_inputs must have filled it beforehand.
 */
#include "vesk-sim/tick/week_end.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/build/cargo.hpp"
#include "vesk-sim/tick/clock.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <bit>
#include <utility>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;

// Row of the production factors used for the older layout whatever the economy state says: the
// middle one of the states 0 to 4.
constexpr std::size_t OLD_LAYOUT_ECONOMY = 2;

struct Notification {
  std::int32_t industry = 0;
  std::vector<std::uint8_t> codes;
};

ProductionContext production_context(SimState& state, const World& world, std::int32_t economy) {
  const Bytes global = state.map.global;
  core::check_invariant(global.size() >= g::DEFAULT_RATE.end(),
                        "global state block holds the production switch");
  // The older layout keeps neither figures nor economy fields for production.
  const bool old_layout = state.map.version == formats::MAP_VERSION_9020;
  ProductionContext ctx;
  ctx.type_rows = std::exchange(state.industry_types, {});
  ctx.figures = week_territory_table(state);
  if (old_layout) ctx.figures.global.clear();
  ctx.now = world.clock;
  ctx.year = GameDate::of(world.clock).year;
  const std::size_t row = old_layout ? OLD_LAYOUT_ECONOMY : static_cast<std::size_t>(economy);
  // The factors are held as raw 32-bit words, so the bits are reinterpreted as a float and not
  // converted.
  ctx.economy_factor = std::bit_cast<float>(state.tables.view_arrays.production_factors[row]);
  ctx.default_rate = !old_layout && get(global, g::DEFAULT_RATE) != 0;
  ctx.budget_mode = get_or_zero(Bytes(state.map.header), h::BUDGET_MODE) != 0;
  return ctx;
}

// One industry's week on a copy of its record; the copy goes back when the
// record is still there.
void industry_week(SimState& state, std::int32_t id, const ProductionContext& ctx,
                   std::vector<Notification>& queue) {
  formats::RecordPool& industries = state.map.pool(PoolKind::Industry);
  formats::RecordPool& lots = state.map.pool(PoolKind::Lot);
  ByteVec copy = industries.get(static_cast<std::uint64_t>(id))->bytes.vec();
  core::check_invariant(copy.size() >= formats::industry_record::INDUSTRY_TYPE.end(),
                        "industry record holds its type");
  // An industry of type 0 leaves here, before the recount, and its record is not written back.
  if (get(Bytes(copy), formats::industry_record::INDUSTRY_TYPE) == 0) return;
  // Production works on the same copy, so it starts from the piles the recount has just brought up
  // to date.
  industry_recount_piles(copy, lots, ctx);
  count_op(state.counters, "industry_recount_piles");
  std::vector<std::uint8_t> codes = industry_production_tick(copy, lots, ctx, state.counters);
  count_op(state.counters, "industry_production_tick");
  if (!codes.empty()) queue.push_back({id, std::move(codes)});
  if (auto* r = industries.get(static_cast<std::uint64_t>(id))) r->bytes = std::move(copy);
}

// At most the live count of industries, stopping at the first id without a record.
void industry_pass(SimState& state, const ProductionContext& ctx, std::vector<Notification>& queue) {
  const formats::RecordPool& industries = state.map.pool(PoolKind::Industry);
  std::int32_t id = pool_first_id(industries);
  // The live count bounds the walk, so a chain of ids that runs in a circle still ends.
  for (std::uint64_t n = 0; n < industries.live_count && id != 0; ++n) {
    if (!industries.get(static_cast<std::uint64_t>(id))) return;
    industry_week(state, id, ctx, queue);
    id = pool_next_id(industries, id);
  }
}

}  // namespace

std::int32_t economy_state_of(Bytes global) {
  // The clamp lets the result index a table of five rows without a further check: a stored 7 gives
  // 4 and a stored -1 gives 0.
  return std::clamp(get(global, g::ECONOMY_STATE), 0, ECONOMY_STATES - 1);
}

WeekTerritoryTable week_territory_table(const SimState& state) {
  WeekTerritoryTable table;
  const Bytes global = state.map.global;
  table.global.reserve(g::WEEK_FIGURES.count);
  for (std::size_t i = 0; i < g::WEEK_FIGURES.count; ++i)
    table.global.push_back(get_or_zero(global, g::WEEK_FIGURES.at(i)));
  const auto first = formats::territory_record::MODIFIERS.offset;
  for (const auto& r : state.map.pool(PoolKind::Territory).records) {
    // A record that ends before the modifiers gets no entry; one with 5 bytes of them gives two
    // values, and the odd byte is dropped.
    if (r.bytes.size() < first) continue;
    std::vector<std::uint16_t>& values = table.territories[r.id];
    for (std::size_t at = first; at + 2 <= r.bytes.size(); at += 2)
      values.push_back(core::get_u16(r.bytes, at));
  }
  return table;
}

void sim_week_end(SimState& state, World& world) {
  count_op(state.counters, "sim_week_end");
  core::check_invariant(state.map.global.size() >= g::ECONOMY_STATE.end(),
                        "global state block holds the economy");
  const std::int32_t economy = economy_state_of(state.map.global);
  ProductionContext ctx = production_context(state, world, economy);
  std::vector<Notification> queue;
  industry_pass(state, ctx, queue);
  // The table goes back before the notifications and the station pass, whose views are built on
  // the whole state.
  state.industry_types = std::move(ctx.type_rows);
  for (const Notification& n : queue) {
    TrainStepView view(state, world.random, world.game_random, world.clock);
    for (std::uint8_t code : n.codes) industry_notify_stations(view, n.industry, code);
  }
  pool_walk(state.map.pool(PoolKind::Station), [&](std::int32_t id) {
    TrainStepView view(state, world.random, world.game_random, world.clock);
    station_recompute_supply_demand(view, id);
    view.write_back();
  });
}

void industry_rebuild_inputs(SimState& state, std::uint16_t year) {
  const bool expansion = get_or_zero(Bytes(state.map.header), h::INDUSTRY_SET) != 0;
  std::vector<IndustryTypeRow> rows;
  for (const formats::IndustryRow& r : state.tables.industry_rows[expansion ? 1 : 0])
    rows.push_back(industry_type_row_of(r));
  // The scenario's changes go in before the stock positions, which are therefore worked out on the
  // changed rows. With the expansion set the scenario's changes are not applied.
  if (!expansion) industry_types_apply_scenario(rows, state.map.header, state.tables);
  for (IndustryTypeRow& r : rows) industry_type_stock_positions(r, year);
  state.industry_types = std::move(rows);
  count_op(state.counters, "industry_rebuild_inputs");
}

}  // namespace kelvo::sim
