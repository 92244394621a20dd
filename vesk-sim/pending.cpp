/*
 * Answers calls to game steps by recording a gap in place of the step's work. Each step function
 * hands its own name and an area label to one of the two gap overloads, which both end in
 * record_gap on the operation counters, and then returns a fixed value or nothing. Only
 * sim_advance does more: it also moves the world's clock and rewrites the map's date.
 * default_hooks bundles five of these functions for a World to call.
 */
#include "vesk-sim/pending.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim {

namespace {

// These labels go to record_gap as the reference, so gaps of one area can be told apart from those
// of another.
constexpr std::string_view CLOCK = "minute clock and calendar steps";
constexpr std::string_view CONVERSION = "version conversion and post-load rebuild";
constexpr std::string_view CONSTRUCTION = "construction";
constexpr std::string_view TRAINS = "trains";
constexpr std::string_view ECONOMY = "economy and finance";
constexpr std::string_view FOUNDING = "company founding";
constexpr std::string_view SCENARIO = "scenario rules and editing operations";

void gap(OpCounters& c, std::string_view name, std::string_view reference) {
  record_gap(c, name, "not performed: the engine does not have this step yet", reference);
}
// An operation context holds no counters of its own here; they are reached through its view, and
// the other overload does the recording.
void gap(OpContext& ctx, std::string_view name, std::string_view reference) {
  gap(ctx.view.counters(), name, reference);
}

}  // namespace

void sim_advance(SimState& state, World& world, std::int32_t minutes) {
  // Until the passes and day steps exist, time still passes.
  gap(state.counters, "sim_advance", CLOCK);
  // The clock moves before the date is written, because write_date takes the new clock; the other
  // way round the map would keep the date from before this step.
  world.clock = core::wrap_add(world.clock, minutes);
  write_date(state.map, world.clock);
}
void industry_rebuild_inputs(SimState& state, std::uint16_t) {
  gap(state.counters, "industry_rebuild_inputs", CLOCK);
}
void new_game_fill_a(SimState& state) {
  gap(state.counters, "new_game_fill_a", CLOCK);
}
void new_game_fill_b(SimState& state) {
  gap(state.counters, "new_game_fill_b", CLOCK);
}
void new_game_setup(SimState& state, World&, const NewGameOptions&) {
  gap(state.counters, "new_game_setup", CLOCK);
}
void event_fire_trigger(SimState& state, World&, std::uint8_t) {
  gap(state.counters, "event_fire_trigger", SCENARIO);
}

// This and save_fixups run without a SimState, so the counters come in as an argument. The map is
// left as it was.
void upgrade_map(OpCounters& counters, formats::Map&) {
  gap(counters, "upgrade_map", CONVERSION);
}
void save_fixups(OpCounters& counters, formats::Map&) {
  gap(counters, "save_fixups", CONVERSION);
}
void rebuild_after_load(SimState& state, World&, std::uint32_t) {
  gap(state.counters, "rebuild_after_load", CONVERSION);
}

// Refuses whatever the command is, with the same code that player_command_execute puts in its
// result, so checking first or executing directly gives the caller one and the same reason.
std::uint8_t player_command_validate(OpContext& ctx, const PlayerCommand&) {
  gap(ctx, "player_command_validate", CONSTRUCTION);
  return REFUSAL_NOT_ALLOWED;
}
CommandResult player_command_execute(OpContext& ctx, const PlayerCommand&) {
  gap(ctx, "player_command_execute", CONSTRUCTION);
  return command_result(1, REFUSAL_NOT_ALLOWED, 0);
}
// The answer is 2 for any tile and type; no argument but the context is looked at.
std::uint8_t building_placement_check(OpContext& ctx, std::int32_t, std::int32_t, std::uint32_t, std::int32_t,
                                      bool, std::int32_t, bool, bool) {
  gap(ctx, "building_placement_check", CONSTRUCTION);
  return 2;
}
void station_link_pass(OpContext& ctx, std::int32_t, std::uint8_t, std::uint8_t, std::int32_t, std::int32_t) {
  gap(ctx, "station_link_pass", CONSTRUCTION);
}
void tiles_refresh_marks(OpCounters& counters, formats::Map&, const TileRect&) {
  gap(counters, "tiles_refresh_marks", CONSTRUCTION);
}

// The train stays in the map after this call, so a caller must not count on its id being free.
void train_delete(OpContext& ctx, std::int32_t) {
  gap(ctx, "train_delete", TRAINS);
}
// The four confiscation steps are recorded under the clock label, not the trains label that
// train_delete uses.
void confiscate_trains_a(OpContext& ctx, std::uint32_t, std::int32_t, bool) {
  gap(ctx, "confiscate_trains_a", CLOCK);
}
void confiscate_trains_b(OpContext& ctx, std::uint32_t, std::int32_t) {
  gap(ctx, "confiscate_trains_b", CLOCK);
}
void confiscate_industries(OpContext& ctx, std::uint32_t, std::int32_t) {
  gap(ctx, "confiscate_industries", CLOCK);
}
void confiscate_dispatch(OpContext& ctx, std::uint32_t, std::int32_t, std::uint8_t, std::uint8_t) {
  gap(ctx, "confiscate_dispatch", CLOCK);
}

CommandResult company_found(SimState& state, World&, const FoundingRequest&) {
  gap(state.counters, "company_found", FOUNDING);
  return COMMAND_NO_GAME;
}
FinanceRefusal finance_command_check(SimState& state, GameClock, const FinanceCommand&) {
  gap(state.counters, "finance_command_check", ECONOMY);
  return 0;
}
// The refusal carries 0, the same value that finance_command_check returns, so the code alone does
// not tell the two answers apart.
FinanceOutcome finance_command_execute(SimState& state, World&, const FinanceCommand&) {
  gap(state.counters, "finance_command_execute", ECONOMY);
  return FinanceOutcome::refused(0);
}
// The quotes below differ in their first value: -1 here, 2 for dividend limit and share trade, -2
// for bond issue, stock issue and buyback, 0 for chairman. A caller therefore cannot test all of
// them against one number. The second member is empty in each.
FinanceQuote manager_quote(SimState& state, std::int32_t, std::int32_t) {
  gap(state.counters, "manager_quote", ECONOMY);
  return {-1, {}};
}
FinanceQuote dividend_limit_quote(SimState& state, GameClock, std::int32_t) {
  gap(state.counters, "dividend_limit_quote", ECONOMY);
  return {2, {}};
}
// An empty list, so a caller that loops over the quotes does nothing.
std::vector<FinanceQuote> stock_issue_quote_list(SimState& state, GameClock, std::int32_t) {
  gap(state.counters, "stock_issue_quote_list", ECONOMY);
  return {};
}
FinanceQuote bond_issue_quote(SimState& state, GameClock, std::int32_t) {
  gap(state.counters, "bond_issue_quote", ECONOMY);
  return {-2, {}};
}
FinanceQuote stock_issue_quote(SimState& state, GameClock, std::int32_t) {
  gap(state.counters, "stock_issue_quote", ECONOMY);
  return {-2, {}};
}
FinanceQuote share_trade_quote(SimState& state, GameClock, std::int32_t, std::int32_t) {
  gap(state.counters, "share_trade_quote", ECONOMY);
  return {2, {}};
}
FinanceQuote buyback_quote(SimState& state, GameClock, std::int32_t) {
  gap(state.counters, "buyback_quote", ECONOMY);
  return {-2, {}};
}
FinanceQuote chairman_quote(SimState& state, std::int32_t, std::int32_t) {
  gap(state.counters, "chairman_quote", ECONOMY);
  return {0, {}};
}
std::vector<HoldingsRow> finance_holdings_list(SimState& state, World&) {
  gap(state.counters, "finance_holdings_list", ECONOMY);
  return {};
}

// Returns no summary even for a valid record, so callers must test the optional before reading it.
// The record's bytes are not read.
std::optional<PlaceSummary> place_summary(SimState& state, std::uint16_t, Bytes) {
  gap(state.counters, "place_summary", SCENARIO);
  return std::nullopt;
}
std::optional<TerritorySummary> territory_summary(SimState& state, std::uint32_t, Bytes) {
  gap(state.counters, "territory_summary", SCENARIO);
  return std::nullopt;
}

// The object is made once, on the first call, with the default members set to the functions above.
// It is const and shared, so a caller that wants other steps fills a SimHooks of its own.
const SimHooks& default_hooks() {
  static const SimHooks hooks;
  return hooks;
}

}  // namespace kelvo::sim
