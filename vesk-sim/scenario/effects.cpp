/*
 * Carries out the effects of a scenario rule on the game state. apply_effects walks one effect
 * array by position: generic positions add their value to a figure slot of one scope, the others
 * go to special_effect, which acts on cash, rights, variables, the outcome or whole operations.
 * EventRunCtx holds the writers that both paths use, and they skip an absent record. When a
 * generic effect is not permanent, apply_effects returns an event built by undo_event that adds
 * the opposite values later; scheduling it is left to the caller.
 */
#include "vesk-sim/scenario/effects.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-sim/tick/flood.hpp"

#include <algorithm>
#include <array>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace te = formats::territory_record;
namespace g = formats::global_field;
using formats::get;
using formats::put;

// As an effect value this is a marker, not an amount: special_effect replaces it with the scope's
// fired_value at the positions that use w.
constexpr std::int8_t FIRED_VALUE = -100;
constexpr std::string_view GAP_REFERENCE = "scenario effects";

// Game would fall into the default and come out as Territory, so scope_bytes deals with it before
// calling here.
PoolKind pool_of(EffectScopeKind kind) {
  switch (kind) {
    case EffectScopeKind::Company:
      return PoolKind::Company;
    case EffectScopeKind::Player:
      return PoolKind::Person;
    default:
      return PoolKind::Territory;
  }
}

// The bytes an effect of the scope kind writes: the global block for the
// game, else the record; empty when the record is absent.
MutBytes scope_bytes(SimState& state, EffectScopeKind kind, std::int32_t id) {
  if (kind == EffectScopeKind::Game) return MutBytes(state.map.global);
  formats::PoolRecord* r = record(state, pool_of(kind), id);
  return r == nullptr ? MutBytes{} : MutBytes(r->bytes);
}

// The size test also covers an absent record: scope_bytes then gives an empty span and the
// addition is dropped. Integers wrap on overflow, which lets a later opposite addition restore the
// old value exactly.
template <class T>
void add_to(MutBytes b, formats::Field<T> f, T amount) {
  if (b.size() < f.end()) return;
  if constexpr (std::is_floating_point_v<T>)
    put(b, f, get(b, f) + amount);
  else
    put(b, f, core::wrap_add(get(b, f), amount));
}

void game_outcome(EventRunCtx& ctx, RuleState& rules, std::size_t n, const EffectScope& s) {
  // The first outcome stands; later win or lose effects change nothing, not even by removing a
  // player.
  if (rules.outcome != 0) return;
  std::int32_t f = s.player;
  // Without a player in the scope, the company's owner is taken, and failing that the only player
  // in the game. With several players and no owner, f stays 0.
  if (f == 0) {
    const std::vector<std::uint16_t> players = global_id_list_653(ctx.state);
    if (s.company != 0 && ctx.company_owner(s.company) != 0)
      f = ctx.company_owner(s.company);
    else if (players.size() == 1)
      f = players[0];
  }
  const auto h = static_cast<std::int32_t>(first_human_person(ctx.state).person);
  // Losing ends the game only when it falls on the human or on nobody in particular. Any other
  // player is just removed and the game goes on.
  if (n == effect_pos::LOSE) {
    if (f != 0 && f != h)
      player_remove(ctx.state, ctx.clock, static_cast<std::uint64_t>(f));
    else
      rules.outcome = OUTCOME_LOST;
    return;
  }
  // The position itself is stored as the outcome, so the kind of win is kept. A win by anyone
  // else, or by nobody found, counts as lost for the human, with won set as well.
  if (f == h) {
    rules.outcome = static_cast<std::uint8_t>(n);
  } else {
    rules.won = 1;
    rules.outcome = OUTCOME_LOST;
  }
}

void player_cash(EventRunCtx& ctx, std::int32_t p, std::int32_t amount) {
  formats::PoolRecord* r = record(ctx.state, PoolKind::Person, p);
  if (r != nullptr) add_to(MutBytes(r->bytes), pe::CASH, static_cast<double>(amount));
}

void territory_rights(EventRunCtx& ctx, std::int32_t c, std::int32_t t, std::size_t n, std::int8_t v,
                      std::uint32_t& random) {
  // The two tables differ in their last two entries, so the single positions do not follow the
  // order of ALL: position 53 gives SINGLE[2] = 8 and position 54 gives 4. Position 50 runs all
  // four codes in turn on the same random state.
  static constexpr std::array<std::uint8_t, 4> ALL = {2, 1, 4, 8};
  static constexpr std::array<std::uint8_t, 4> SINGLE = {2, 1, 8, 4};
  const std::span<const std::uint8_t> codes =
      n == 50 ? std::span<const std::uint8_t>(ALL) : std::span<const std::uint8_t>(&SINGLE[n - 51], 1);
  for (const std::uint8_t code : codes)
    effect_station_op(ctx.state, ctx.clock, random, ctx.game_random, t, code, v > 0 ? 1 : 0, c);
}

void territory_flag_bytes(EventRunCtx& ctx, std::int32_t t, std::size_t n, std::int8_t v) {
  static constexpr std::array<std::size_t, 4> ALL = {0, 1, 2, 3};
  static constexpr std::array<std::size_t, 4> SINGLE = {1, 0, 2, 3};  // positions 237 to 240
  // The first two are swapped: position 237 writes byte 1 and position 238 writes byte 0. Any
  // value of 0 or less clears the byte.
  const std::span<const std::size_t> offsets =
      n == 236 ? std::span<const std::size_t>(ALL) : std::span<const std::size_t>(&SINGLE[n - 237], 1);
  ctx.set_territory_bytes(t, offsets, v > 0 ? 1 : 0);
}

// Positions 241 to 272: set or add to a variable of the game, company,
// player or territory.
void variable_effect(EventRunCtx& ctx, std::size_t n, std::int32_t w, const EffectScope& s) {
  // Each group has eight positions, four that set and then four that add. For n = 262, 21 / 8 = 2
  // is the player, 21 % 8 = 5 means add, and 261 % 4 = 1 is the variable.
  const std::size_t group = (n - 241) / 8;  // game, company, player, territory
  const bool add = (n - 241) % 8 >= 4;
  const std::array<std::int32_t, 4> ids = {0, s.company, s.player, s.territory};
  if (group != 0 && ids[group] == 0) return;
  // The cast needs EffectScopeKind to number its kinds in the order of ids, with the game as 0.
  ctx.change_variable(static_cast<EffectScopeKind>(group), ids[group], (n - 1) % 4, w, add);
}

// Positions refused here go to special_effect, so a position moved from one side to the other
// needs its branch there added or removed too.
bool is_generic(std::size_t n) {
  return n == 0 || (n >= 8 && n <= 49) || (n >= 60 && n <= 188) || (n >= 193 && n <= 232) || n == 234 ||
         (n >= 273 && n <= 296) || n >= 304;
}

void generic_effect(EventRunCtx& ctx, std::size_t n, std::int8_t v, const EffectScope& s) {
  // Just one slot is written, for the narrowest scope in this order, even when the scope names a
  // player and a company together.
  if (s.player != 0)
    ctx.set_effect_slot(EffectScopeKind::Player, s.player, n, v);
  else if (s.company != 0)
    ctx.set_effect_slot(EffectScopeKind::Company, s.company, n, v);
  else if (s.territory != 0)
    ctx.set_effect_slot(EffectScopeKind::Territory, s.territory, n, v);
  else
    ctx.set_effect_slot(EffectScopeKind::Game, 0, n, v);
  if ((n >= 127 && n <= 188) || (n >= 305 && n <= 308))
    record_gap(ctx.state.counters, "scenario_engines_changed", "the engines on offer are not recomputed",
               GAP_REFERENCE);
}

void special_effect(EventRunCtx& ctx, RuleState& rules, std::size_t n, std::int8_t v, const EffectScope& s,
                    std::uint32_t& random) {
  // Only the flood, the variables and the fired case of positions 297 and 298 read w. The other
  // branches use v as it is, so -100 on a cash position is a plain amount.
  const std::int32_t w = v == FIRED_VALUE ? s.fired_value : v;
  const std::int32_t c = s.company, p = s.player, t = s.territory;
  if (n >= effect_pos::WIN_FIRST && n <= effect_pos::LOSE) {
    game_outcome(ctx, rules, n, s);
  } else if (n == effect_pos::COMPANY_CASH) {
    if (c != 0) ctx.add_company_cash(c, money_scale(v));
  } else if (n == effect_pos::PLAYER_CASH) {
    if (p != 0) player_cash(ctx, p, money_scale(v));
  } else if (n == effect_pos::ECONOMY) {
    // The value is a step, not a target: state 3 with +5 ends at 4, the upper limit.
    economy_state_set(ctx.state, ctx.clock,
                      std::clamp(core::wrap_add(ctx.economy_state(), std::int32_t{v}), 0, 4));
  } else if (n >= 50 && n <= 54) {
    if (t != 0) territory_rights(ctx, c, t, n, v, random);
  } else if (n >= 55 && n <= 59) {
    ctx.run_op_effect(c, t, static_cast<std::uint8_t>(n - 55), false, random);
  } else if (n == 189) {
    if (c != 0 && record(ctx.state, PoolKind::Company, c) != nullptr)
      company_liquidate(ctx.state, ctx.clock, Generators{random, ctx.game_random},
                        static_cast<std::uint64_t>(c), true);
  } else if (n == 190) {
    // A human player is never removed by this position.
    if (p != 0 && !person_is_human(ctx.state, p))
      player_remove(ctx.state, ctx.clock, static_cast<std::uint64_t>(p));
  } else if (n == 191) {
    if (p != 0)
      record_gap(ctx.state.counters, "scenario_human_takes_player", "a human does not take over the player",
                 GAP_REFERENCE);
  } else if (n == 192) {
    if (p != 0 && v > 0)
      record_gap(ctx.state.counters, "scenario_set_persona", "the player's persona is not changed",
                 GAP_REFERENCE);
  } else if (n == 233) {
    if (t != 0 && w >= 1)
      scenario_flood(ctx.state, ctx.clock, random, ctx.game_random, static_cast<std::uint8_t>(t), w);
  } else if (n == 235) {
    if (v > 0) effect_train_delete(ctx.state, ctx.clock, random, ctx.game_random, v);
  } else if (n >= 236 && n <= 240) {
    if (t != 0) territory_flag_bytes(ctx, t, n, v);
  } else if (n >= 241 && n <= 272) {
    variable_effect(ctx, n, w, s);
  } else if (n == 297 || n == 298) {
    // Unlike the cash positions this counts in thousands: a value of 12 gives 30000 / 1000 = 30. A
    // fired value is taken unscaled. Position 297 adds and 298 replaces.
    if (c != 0) ctx.adjust_company_account(c, v == FIRED_VALUE ? w : money_scale(v) / 1000, n == 297);
  } else if (n >= 299 && n <= 303) {
    ctx.run_op_effect(c, t, static_cast<std::uint8_t>(n - 299), true, random);
  }
}

}  // namespace

std::int32_t money_scale(std::int8_t v) {
  // Widened before abs, so -128 becomes 128 without overflow.
  const std::int32_t a = std::abs(std::int32_t{v});
  std::int32_t m = 0;
  // The steps grow with the size: 10 gives 10000, 11 gives 20000, 59 gives 500000, 60 gives
  // 600000, 104 gives 5000000 and 105 gives 6000000. The bands join without overlap, so a larger
  // value always means more money.
  if (a <= 10)
    m = a * 1000;
  else if (a <= 59)
    m = (a - 9) * 10000;
  else if (a <= 104)
    m = (a - 54) * 100000;
  else
    m = (a - 99) * 1000000;
  return v < 0 ? -m : m;
}

std::vector<EffectDefinition> effect_definition_list(std::span<const formats::ConditionRow> rows) {
  std::vector<EffectDefinition> out;
  for (std::size_t n = 0; n < rows.size() && n < formats::rule_field::EFFECT_COUNT; ++n) {
    const formats::ConditionRow& r = rows[n];
    // The row's index is kept as the effect position, since skipped rows make the index in the
    // list differ from it.
    if (r.flags[0] && r.at14 != 0) out.push_back({static_cast<std::uint16_t>(n), r.min(), r.max(), r.flag11});
  }
  return out;
}

std::optional<ScenarioEvent> apply_effects(EventRunCtx& ctx, RuleState& rules, const ScenarioEvent& rule,
                                           std::size_t which, const EffectScope& scope,
                                           std::uint32_t& random) {
  const EffectArray& a = rule.effects[which];
  bool needs_undo = false;
  for (std::size_t n = 0; n < a.size(); ++n) {
    const std::int8_t v = a[n];
    if (v == 0) continue;
    if (is_generic(n)) {
      generic_effect(ctx, n, v, scope);
      // The manager is set for the scope's company, even where the slot above went to the player.
      // Positions 193 to 232 become managers 0 to 39.
      if (n >= 193 && n <= 232 && scope.company >= 1)
        company_set_manager(ctx.state, random, ctx.clock, static_cast<std::uint64_t>(scope.company), n - 193,
                            false);
      // Special effects never ask for an undo by themselves, but one temporary generic effect
      // sends the whole array to undo_event, which picks by flag11 what to reverse.
      needs_undo = needs_undo || rule.permanent[which] == 0;
    } else {
      special_effect(ctx, rules, n, v, scope, random);
    }
  }
  if (!needs_undo) return std::nullopt;
  return undo_event(rules.effect_rows, a, rule.delay_months[which], ctx.clock, scope.player, scope.company);
}

ScenarioEvent undo_event(std::span<const formats::ConditionRow> rows, const EffectArray& applied,
                         std::uint32_t delay_months, GameClock clock, std::int32_t player,
                         std::int32_t company) {
  ScenarioEvent e;
  for (std::size_t i = 0; i < applied.size(); ++i) {
    // An effect with no row counts as instant, so it is left out of the undo rather than reversed
    // blindly.
    const bool instant = i >= rows.size() || rows[i].flag11;
    e.effects[0][i] = instant ? std::int8_t{0} : core::wrap_neg(applied[i]);
  }
  const GameDate now = GameDate::of(clock);
  // Months are counted from 0 so that the division carries the year: November 1880 plus 3 months
  // is 22560 + 10 + 3 = 22573, which gives year 1881 and month 1 + 1 = 2.
  const std::uint32_t due = std::uint32_t{now.year} * 12 + now.month - 1 + delay_months;
  e.due_year = due / 12;
  e.due_month = due % 12 + 1;
  e.due_player = static_cast<std::uint32_t>(player);
  e.due_company = static_cast<std::uint32_t>(company);
  e.scheduled = 1;
  e.trigger = static_cast<std::uint8_t>(ScenarioTrigger::StartOfMonth);
  e.each_company = company != 0 ? 1 : 0;
  e.each_player = player != 0 ? 1 : 0;
  e.ai_companies = e.human_companies = e.ai_players = e.human_players = 1;
  e.only_once = 1;
  // Marked permanent so that apply_effects returns no further undo when this event runs; otherwise
  // the values would swing back and forth.
  e.permanent = {1, 1};
  e.delay_months = {1, 1};
  return e;
}

// Books one amount in four places: cash, entry 4 of both the year's and the lifetime income, and
// account 7 with the opposite sign. A change to one must be made to the others to keep them in
// step.
void EventRunCtx::add_company_cash(std::int32_t company, std::int32_t amount) {
  formats::PoolRecord* r = record(state, PoolKind::Company, company);
  if (r == nullptr) return;
  const MutBytes b(r->bytes);
  const auto d = static_cast<double>(amount);
  add_to(b, co::CASH, d);
  add_to(b, co::INCOME_OF_YEAR.at(4), d);
  add_to(b, co::LIFETIME_INCOME.at(4), d);
  add_to(b, co::ACCOUNTS.at(7), -d);
  put(b, co::CACHE_STAMP, 0);
}

void EventRunCtx::adjust_company_account(std::int32_t company, std::int32_t amount, bool add) {
  formats::PoolRecord* r = record(state, PoolKind::Company, company);
  if (r == nullptr) return;
  const MutBytes b(r->bytes);
  // The field changed is TRACK_CELLS_LEFT, not a sum of money, whatever the method is called.
  put(b, co::TRACK_CELLS_LEFT, add ? core::wrap_add(get(b, co::TRACK_CELLS_LEFT), amount) : amount);
}

void EventRunCtx::change_variable(EffectScopeKind kind, std::int32_t id, std::size_t index,
                                  std::int32_t value, bool add) {
  static constexpr std::array<formats::FieldArray<std::int32_t>, 4> VARIABLES = {
      g::VARIABLES, co::VARIABLES, pe::VARIABLES, te::VARIABLES};
  if (kind != EffectScopeKind::Game && id == 0) return;
  const MutBytes b = scope_bytes(state, kind, id);
  const formats::Field<std::int32_t> f = VARIABLES[static_cast<std::size_t>(kind)].at(index % 4);
  // Setting does not go through add_to, so the absent record must be caught here before the write.
  if (b.size() < f.end()) return;
  put(b, f, add ? core::wrap_add(get(b, f), value) : value);
}

void EventRunCtx::set_territory_bytes(std::int32_t territory, std::span<const std::size_t> offsets,
                                      std::uint8_t value) {
  formats::PoolRecord* r = record(state, PoolKind::Territory, territory);
  if (r == nullptr) return;
  for (const std::size_t at : offsets)
    put(MutBytes(r->bytes), te::ACCESS_B.at(at % te::ACCESS_B.count), value);
}

void EventRunCtx::set_effect_slot(EffectScopeKind kind, std::int32_t id, std::size_t position,
                                  std::int16_t value) {
  static constexpr std::array<formats::FieldArray<std::int16_t>, 4> SLOTS = {
      g::FIGURE_SLOTS, co::FIGURE_SLOTS, pe::FIGURE_SLOTS, te::FIGURE_SLOTS};
  if (kind != EffectScopeKind::Game && id == 0) return;
  // Adds instead of setting, so several rules can act on one slot and an undo takes back only its
  // own share.
  add_to(scope_bytes(state, kind, id), SLOTS[static_cast<std::size_t>(kind)].at(position), value);
}

void EventRunCtx::run_op_effect(std::int32_t company, std::int32_t territory, std::uint8_t k,
                                bool second_family, std::uint32_t& random) {
  const auto c = static_cast<std::uint32_t>(company);
  if (!second_family) {
    // The last argument, 0 here and 1 below, tells the two families apart for the same k.
    effect_confiscate_any(state, clock, random, game_random, c, territory, k, 0);
    return;
  }
  // In the second family 0 runs three operations, one after another on the same random state, so
  // their order affects the draws. 3 destroys stations only, and 1, 2 and 4 take the common path.
  if (k == 0) {
    effect_confiscate_1_2(state, clock, random, game_random, c, territory);
    stations_destroy(state, clock, Generators{random, game_random}, company, territory);
    effect_confiscate_4(state, clock, random, game_random, c, territory);
  } else if (k == 3) {
    stations_destroy(state, clock, Generators{random, game_random}, company, territory);
  } else {
    effect_confiscate_any(state, clock, random, game_random, c, territory, k, 1);
  }
}

}  // namespace kelvo::sim
