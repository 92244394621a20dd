#pragma once
// Steps of the game's rules that the World and the operation contexts call
// but that live in parts of the simulation still to be written (the minute
// clock, construction, trains, economy, scenario rules, conversion of old
// maps). Each has its final signature; for now it records a gap under its
// own name and answers as a refused or empty call does. Whoever writes the
// step replaces the function here with a call into its module.
//
// SimHooks carries the steps that a World calls while it runs, so that a
// test can run the World's protocols against steps of its own.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

// Clock and calendar.
void sim_advance(SimState& state, World& world, std::int32_t minutes);
void industry_rebuild_inputs(SimState& state, std::uint16_t year);
void new_game_fill_a(SimState& state);
void new_game_fill_b(SimState& state);
void new_game_setup(SimState& state, World& world, const NewGameOptions& options);
void event_fire_trigger(SimState& state, World& world, std::uint8_t kind);

// Conversion of older layouts and the rebuild after loading.
void upgrade_map(OpCounters& counters, formats::Map& map);
void save_fixups(OpCounters& counters, formats::Map& map);
void rebuild_after_load(SimState& state, World& world, std::uint32_t version);

// Construction.
std::uint8_t player_command_validate(OpContext& ctx, const PlayerCommand& command);
CommandResult player_command_execute(OpContext& ctx, const PlayerCommand& command);
std::uint8_t building_placement_check(OpContext& ctx, std::int32_t column, std::int32_t row,
                                      std::uint32_t type, std::int32_t a, bool b, std::int32_t c, bool d,
                                      bool e);
void station_link_pass(OpContext& ctx, std::int32_t a, std::uint8_t b, std::uint8_t c, std::int32_t d,
                       std::int32_t e);
void tiles_refresh_marks(OpCounters& counters, formats::Map& map, const TileRect& rect);

// Trains and confiscation effects.
void train_delete(OpContext& ctx, std::int32_t train);
void confiscate_trains_a(OpContext& ctx, std::uint32_t owner, std::int32_t value, bool flag);
void confiscate_trains_b(OpContext& ctx, std::uint32_t id, std::int32_t value);
void confiscate_industries(OpContext& ctx, std::uint32_t id, std::int32_t value);
void confiscate_dispatch(OpContext& ctx, std::uint32_t id, std::int32_t value, std::uint8_t kind,
                         std::uint8_t flag);

// Company founding and finance.
CommandResult company_found(SimState& state, World& world, const FoundingRequest& request);
FinanceRefusal finance_command_check(SimState& state, GameClock clock, const FinanceCommand& command);
FinanceOutcome finance_command_execute(SimState& state, World& world, const FinanceCommand& command);
FinanceQuote manager_quote(SimState& state, std::int32_t a, std::int32_t b);
FinanceQuote dividend_limit_quote(SimState& state, GameClock clock, std::int32_t company);
std::vector<FinanceQuote> stock_issue_quote_list(SimState& state, GameClock clock, std::int32_t company);
FinanceQuote bond_issue_quote(SimState& state, GameClock clock, std::int32_t company);
FinanceQuote stock_issue_quote(SimState& state, GameClock clock, std::int32_t company);
FinanceQuote share_trade_quote(SimState& state, GameClock clock, std::int32_t person, std::int32_t company);
FinanceQuote buyback_quote(SimState& state, GameClock clock, std::int32_t company);
FinanceQuote chairman_quote(SimState& state, std::int32_t person, std::int32_t company);
std::vector<HoldingsRow> finance_holdings_list(SimState& state, World& world);

// Editor list rows. They take the state besides the record so that the gap
// can be counted.
std::optional<PlaceSummary> place_summary(SimState& state, std::uint16_t id, Bytes record);
std::optional<TerritorySummary> territory_summary(SimState& state, std::uint32_t id, Bytes record);

struct SimHooks {
  std::function<void(SimState&, World&, std::int32_t)> advance = sim_advance;
  std::function<std::uint8_t(OpContext&, const PlayerCommand&)> validate = player_command_validate;
  std::function<CommandResult(OpContext&, const PlayerCommand&)> execute = player_command_execute;
  std::function<void(SimState&, World&, std::uint8_t)> fire_trigger = event_fire_trigger;
  std::function<std::uint8_t(OpContext&, std::int32_t, std::int32_t, std::uint32_t, std::int32_t, bool,
                             std::int32_t, bool, bool)>
      placement_check = building_placement_check;
};

const SimHooks& default_hooks();

}  // namespace kelvo::sim
