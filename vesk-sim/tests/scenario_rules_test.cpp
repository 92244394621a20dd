/*
 * Follows scenario rules from their stored records to their effect on a running game. A condition
 * is compiled into the record, a trigger evaluates it for each scope the rule asks for, and a rule
 * that fires applies its effects, posts its text and may append a scheduled rule that undoes it
 * later. The first groups check records, texts, world queries and effects one at a time; the
 * runner tests then fire triggers on a demo world holding chosen rules, and the valley tests play
 * a whole small game. Each test builds its own world, so changes made through byte views do not
 * reach another test.
 */
#include "tools/make-game/rule_builder.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/rule.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/event_fields.hpp"
#include "vesk-sim/scenario/effects.hpp"
#include "vesk-sim/scenario/query.hpp"
#include "vesk-sim/scenario/texts.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"
#include "vesk-sim/tick/company_life.hpp"
#include "vesk-sim/tick/triggers.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvo::sim {
namespace {

namespace r = formats::rule_field;
namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace g = formats::global_field;
using mkgame::number;
using mkgame::RuleBuilder;
using test::demo_world;

// ---------------------------------------------------------------------------
// Rule records

TEST(ScenarioRules, NewAndDefaultRules) {
  const auto e = ScenarioEvent::create("CompanyCash > 5", 0);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->tokens, (std::vector<std::int32_t>{23, 78, 90}));
  EXPECT_EQ(e->operands, (std::vector<std::int32_t>{0, 0, 5}));
  // The scope flags follow from the condition: CompanyCash needs a company, so only each_company
  // is set.
  EXPECT_EQ((std::array{e->each_company, e->each_player, e->each_territory}),
            (std::array<std::uint8_t, 3>{1, 0, 0}));
  EXPECT_EQ(ScenarioEvent::create("Foo", 0).error().message(), "Unknown word: Foo");

  const ScenarioEvent d = ScenarioEvent::defaults();
  EXPECT_EQ(d.trigger, static_cast<std::uint8_t>(ScenarioTrigger::EndOfMonth));
  EXPECT_EQ(d.only_once, 1);
  EXPECT_EQ(d.permanent, (std::array<std::uint8_t, 2>{1, 1}));
  EXPECT_EQ((std::array{d.ai_companies, d.human_companies, d.ai_players, d.human_players}),
            (std::array<std::uint8_t, 4>{1, 1, 1, 1}));
}

// A new condition has to compile and also pass a dry run before anything is stored. "CompanyCash
// >" consists of known words and fails only in the dry run, with 127. A blank condition is
// accepted: its text is kept as typed, while tokens and scope flags are cleared.
TEST(ScenarioRules, SetConditionChecksFirstAndKeepsTheRuleOnError) {
  ScenarioEvent e = *ScenarioEvent::create("PlayerCash > 1", 3);
  const ScenarioEvent before = e;
  EXPECT_EQ(e.set_condition("Foo > 1").error().message(), "Unknown word: Foo");
  EXPECT_EQ(e.set_condition("CompanyCash >").error().code, 127);
  EXPECT_EQ(e, before);
  ASSERT_TRUE(e.set_condition("   ").has_value());
  EXPECT_EQ(e.condition, "   ");
  EXPECT_TRUE(e.tokens.empty());
  EXPECT_EQ((std::array{e.each_company, e.each_player, e.each_territory}),
            (std::array<std::uint8_t, 3>{0, 0, 0}));
  ASSERT_TRUE(e.set_condition("TerritoryId = 2").has_value());
  EXPECT_EQ(e.each_territory, 1);
}

TEST(ScenarioRules, EditedRecordKeepsTheBytesTheRuleDoesNotOwn) {
  formats::EventFileRecord existing = event_file_record_from_event(*ScenarioEvent::create("GameYear > 1", 2));
  // Fills the old record with a pattern of period 7 (0xA0 to 0xA6), so that a byte copied from a
  // slightly wrong offset shows up as a difference.
  for (std::size_t i = 0; i < existing.fixed.size(); ++i)
    existing.fixed[i] = static_cast<std::uint8_t>(0xA0 + i % 7);
  ScenarioEvent edited = *ScenarioEvent::create("CompanyCash > 0 AND TerritoryId > 0", 3);
  edited.due_company = 9;
  const formats::EventFileRecord out = event_file_record_from_edited_event(existing, edited);
  const formats::EventFileRecord fresh = event_file_record_from_edited_event(std::nullopt, edited);
  // Half-open offset ranges that an edit must carry over from the old record. The loop after it
  // covers the opposite case: bytes in EDITED_RANGES come from the rule and equal those of a
  // freshly made record.
  for (const auto& [from, to] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 4}, {8, 16}, {32, 36}, {80, 96}, {818, 847}})
    for (std::size_t i = from; i < to; ++i) EXPECT_EQ(out.fixed[i], existing.fixed[i]) << i;
  for (const auto& [offset, length] : r::EDITED_RANGES)
    for (std::size_t i = offset; i < offset + length; ++i) EXPECT_EQ(out.fixed[i], fresh.fixed[i]) << i;
  EXPECT_EQ(get(Bytes(fresh.fixed), r::COMPANY_SCOPE), 1u);
  EXPECT_EQ(get(Bytes(fresh.fixed), r::TERRITORY_SCOPE), 1u);
  EXPECT_EQ(get(Bytes(fresh.fixed), r::DUE_COMPANY), 9u);  // only kept when an existing record is edited
  EXPECT_EQ(ScenarioEvent::from_file_record(fresh), edited);
  // A record of the old, shorter size is not used as a base; the result equals one made without
  // any existing record.
  formats::EventFileRecord short_one = existing;
  short_one.fixed.resize(r::OLD_SIZE);
  EXPECT_EQ(event_file_record_from_edited_event(short_one, edited).fixed, fresh.fixed);
}

TEST(ScenarioRules, ValleyRulesHoldWhatTheCompilerGives) {
  const formats::Map map = test::demo_save();
  // The builder is given its tokens by hand, so this ties them to the compiler: if table rows
  // move, the stored rules stop matching their own condition text. The last check also requires
  // that saving a rule nobody changed leaves each byte of its fixed part as it was.
  for (const formats::EventFileRecord& stored : mkgame::valley_rules(map)) {
    const auto compiled = lang_compile(stored.condition);
    ASSERT_TRUE(compiled.has_value()) << stored.condition;
    EXPECT_EQ(stored.tokens, compiled->tokens) << stored.condition;
    EXPECT_EQ(stored.operands, compiled->operands) << stored.condition;
    const ConditionScope s = condition_scope(*compiled);
    EXPECT_EQ(get(Bytes(stored.fixed), r::COMPANY_SCOPE), s.company ? 1u : 0u) << stored.condition;
    EXPECT_EQ(get(Bytes(stored.fixed), r::PLAYER_SCOPE), s.player ? 1u : 0u) << stored.condition;
    const ScenarioEvent e = ScenarioEvent::from_file_record(stored);
    EXPECT_EQ(ScenarioEvent::from_file_record(event_file_record_from_event(e)), e);
    EXPECT_EQ(event_file_record_from_edited_event(stored, e).fixed, stored.fixed) << stored.condition;
  }
}

// ---------------------------------------------------------------------------
// Texts

TEST(ScenarioTexts, Money) {
  // The expected texts all fit in 11 characters, sign included. 12345678 fits whole, but -12345678
  // would need 12 and drops to thousands; INT32_MIN needs millions where INT32_MAX still fits in
  // thousands. Digits are cut, not rounded: 123456789 becomes $123,456K.
  const std::map<std::int32_t, std::string> cases = {
      {0, "$0"},
      {999, "$999"},
      {1000, "$1,000"},
      {-1500, "-$1,500"},
      {1000000, "$1,000,000"},
      {1000005, "$1,000,005"},
      {12345678, "$12,345,678"},
      {123456789, "$123,456K"},
      {-12345678, "-$12,345K"},
      {INT32_MIN, "-$2,147M"},
      {INT32_MAX, "$2,147,483K"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(format_money(amount), text) << amount;
  EXPECT_EQ(format_thousands(2.5e12, 99), "Error");
  EXPECT_EQ(format_thousands(1.5e9, 99), "1,500,000,000");
}

TEST(ScenarioTexts, Tokens) {
  // One pass from left to right that does not look at its own output again. "XXX" becomes "X" plus
  // the leftover "X", and in the next check a replacement that contains the token does not grow
  // without end.
  EXPECT_EQ(replace_token("aXXXb", "XX", "X"), "aXXb");
  EXPECT_EQ(replace_token("(A)(A)", "(A)", "(A)(A)"), "(A)(A)(A)(A)");
  World w = demo_world();
  std::uint32_t game_random = 0;
  EventRunCtx ctx{std::nullopt, *w.state, game_random, w, w.clock};
  // Tokens are matched by exact case, so (Company) stays in the text. (TRIGGER_TF) is True for a
  // value other than 0, here -1.
  EXPECT_EQ(substitute_text_tokens(ctx, "(COMPANY)x(COMPANY) (Company) (TRIGGER) (TRIGGER_TF)", 0, -1, 0),
            "x (Company) -1 True");
  // The last argument supplies (COMPANY_T2T_LOADS), and 2500 is written by the money format.
  EXPECT_EQ(
      substitute_text_tokens(ctx, "Loads: (COMPANY_LOADS) (COMPANY_T2T_LOADS) (TRIGGER_MONEY)", 0, 2500, 7),
      "Loads: 0 7 $2,500");
}

// ---------------------------------------------------------------------------
// World queries

struct QueryWorld {
  // Must stay the first member: members are initialised in the order they are declared, and s,
  // company and player all read from this world.
  World w = demo_world();
  SimState& s = *w.state;
  std::int32_t company = global_id_list_577(s).at(0);
  std::int32_t player = static_cast<std::int32_t>(first_human_person(s).person);

  // Returns a view of the record in the world, so a put through it changes what later queries see.
  MutBytes company_bytes() { return MutBytes(s.map.pool(PoolKind::Company).records.find(company)->bytes); }
  std::int32_t value(std::int32_t f, std::int32_t n = 0, std::int32_t c = 0, std::int32_t p = 0,
                     std::int32_t t = 0) {
    return world_query_value(s, w.clock, f, n, c, p, t);
  }
};

TEST(ScenarioQuery, ValuesOfTheWorld) {
  QueryWorld q;
  put(q.company_bytes(), co::CASH, 3000000000.0);
  // Cash is stored as a double but answered as 32 bits, so it wraps: 3000000000 - 4294967296 =
  // -1294967296.
  EXPECT_EQ(q.value(23, 0, q.company), -1294967296);
  EXPECT_EQ(q.value(23, 0, 0), 0);
  EXPECT_EQ(q.value(38, 0, 0), 0);
  EXPECT_EQ(q.value(59, 0, 0, q.player), q.player);
  EXPECT_EQ(q.value(97, 0, q.company), q.value(101, 0, q.company));
  // Row 0 is the random function, which has its own entry point and gives 0 here; 118 lies just
  // past the table.
  EXPECT_EQ(q.value(0), 0);
  EXPECT_EQ(q.value(118), 0);

  MutBytes global(q.s.map.global);
  put(global, g::FIRST_YEAR, std::uint16_t{1900});
  put(global, g::YEAR, std::uint16_t{1905});
  put(global, g::MONTH, std::uint8_t{12});
  put(global, g::DAY, std::uint8_t{27});
  // Counts completed years. Day 28 of month 12 already completes the running one, so 1900 to 1905
  // goes from 5 to 6 between day 27 and day 28.
  EXPECT_EQ(q.value(7), 5);
  put(global, g::DAY, std::uint8_t{28});
  EXPECT_EQ(q.value(7), 6);
  // Year and month in one number: 1905 * 100 + 12.
  EXPECT_EQ(q.value(11), 190512);
  put(global, g::PLAYER_COUNT, 50);
  // The stored player count is limited to 0 to 32 before it is returned.
  EXPECT_EQ(q.value(3), 32);
  put(global, g::PLAYER_COUNT, -3);
  EXPECT_EQ(q.value(3), 0);
  put(global, g::VALUE_14900, 0.5f);
  EXPECT_EQ(q.value(99), 1);
  EXPECT_EQ(q.value(100), 0);

  // The returned value is not checked; what matters is that the call is counted as a gap.
  q.value(55, 0, 0, q.player);
  EXPECT_EQ(q.s.counters.gap_count("scenario_fn_stock_value"), 1u);
}

TEST(ScenarioQuery, TerritoryRowsOutsideTheTableGiveZero) {
  QueryWorld q;
  const MutBytes b = q.company_bytes();
  // Index 31 is the last territory row and 43 the last cargo column that are read. The values 5, 7
  // and 9 differ so that each sum shows which cells went into it.
  put(b, co::TERRITORY_ACCESS.at(31), std::uint8_t{0x0F});
  put(b, co::territory_stat(31, co::territory_stats::ARRIVALS_FROM, 2), std::int16_t{5});
  put(b, co::territory_stat(2, co::territory_stats::ARRIVALS_FROM, 31), std::int16_t{7});
  put(b, co::territory_stat(3, co::territory_stats::ARRIVALS_CARGO_YEAR, 43), std::int16_t{9});
  EXPECT_EQ(q.value(50, 0, q.company, 0, 31), 1);
  EXPECT_EQ(q.value(48, 0, q.company, 0, 31), 1);
  // Adds both directions between territories 31 and 2: 5 + 7. Function 91 below reads one
  // direction only, and 105 reaches the same 5 with the two territories swapped.
  EXPECT_EQ(q.value(92, 2, q.company, 0, 31), 12);
  EXPECT_EQ(q.value(91, 2, q.company, 0, 31), 5);
  EXPECT_EQ(q.value(105, 31, q.company, 0, 2), 5);
  EXPECT_EQ(q.value(106, 43, q.company, 0, 3), 9);
  EXPECT_EQ(q.value(110, 43, q.company), 9);
  // Functions that index by territory must check the range first, since 32, -1 and 100000 would
  // otherwise address bytes outside the table.
  for (const std::int32_t f : {45, 46, 50, 51, 52, 53, 91, 92, 105, 106, 107, 108, 109}) {
    EXPECT_EQ(q.value(f, 2, q.company, 0, 32), 0) << f;
    EXPECT_EQ(q.value(f, 2, q.company, 0, -1), 0) << f;
    EXPECT_EQ(q.value(f, 2, q.company, 0, 100000), 0) << f;
  }
  EXPECT_EQ(q.value(92, 32, q.company, 0, 31), 0);
  EXPECT_EQ(q.value(110, 44, q.company), 0);
  EXPECT_EQ(q.value(117, 31, q.company), 1);
  EXPECT_EQ(q.value(117, 32, q.company), 0);
}

TEST(ScenarioQuery, FloodTest) {
  QueryWorld q;
  formats::Map& m = q.s.map;
  // A territory without tiles counts as flooded because no dry tile contradicts it, whereas
  // territory 0 gives 0.
  EXPECT_EQ(q.value(115, 0, 0, 0, 200), 1);  // no tile carries it
  EXPECT_EQ(q.value(115, 0, 0, 0, 0), 0);
  const std::uint8_t t = get(m.tile(0), formats::tile_field::TERRITORY);
  if (t != 0) {
    EXPECT_EQ(q.value(115, 0, 0, 0, t), territories_flooded(m)[t] ? 1 : 0);
  }
  // Gives all tiles to territory 7 and then a single one to territory 9, so the kind of tile 5
  // alone decides the answer for 9.
  for (std::size_t i = 0; i < m.tile_count(); ++i)
    put(m.tile(i), formats::tile_field::TERRITORY, std::uint8_t{7});
  put(m.tile(5), formats::tile_field::TERRITORY, std::uint8_t{9});
  put(m.tile(5), formats::tile_field::KIND, std::uint16_t{0});
  EXPECT_EQ(q.value(115, 0, 0, 0, 9), 0);
  // Looks the water kind up in the terrain tables instead of fixing a number, trying multiples of
  // 64 until one has the water class.
  std::uint16_t water = 0;
  while (formats::terrain_tables().word_class(water) != formats::WATER_CLASS) water += 64;
  put(m.tile(5), formats::tile_field::KIND, water);
  EXPECT_EQ(q.value(115, 0, 0, 0, 9), 1);
}

TEST(ScenarioQuery, RandomDraws) {
  std::uint32_t game = 1;
  // A range with one value is answered without a draw, so the game's random state stays as it was.
  EXPECT_EQ(world_query_rand_range(game, 5, 5), 5);
  EXPECT_EQ(game, 1u);
  const std::int32_t v = world_query_rand_range(game, 0, 70000);
  // The wide range 0 to 70000 costs two steps of the generator. The number of steps matters,
  // because each later draw from the game state depends on it.
  EXPECT_EQ(game, (1u * 214013 + 2531011) * 214013 + 2531011);
  EXPECT_GE(v, 0);
  EXPECT_LE(v, 70000);
  EXPECT_GE(world_query_rand_range(game, INT32_MIN, INT32_MAX), INT32_MIN);  // a span of 2^32
  std::uint32_t state = 7;
  game = 1;
  const std::int32_t r = world_query_random_1_to_10000(game, state, false);
  EXPECT_EQ(state, 7u * 1103515245 + 12345);
  // The result comes from bits 16 to 30 of the new state. Starting at 7 the state becomes
  // 3429651764, the bits give 19564, and 19564 % 10000 + 1 is 9565.
  EXPECT_EQ(r, static_cast<std::int32_t>(((state >> 16) & 0x7FFF) % 10000 + 1));
  EXPECT_EQ(game, 1u);
  // With the game flag the shared game state takes one step and is copied into the rule's own
  // state; without the flag the game state was left alone.
  world_query_random_1_to_10000(game, state, true);
  EXPECT_EQ(game, 1u * 214013 + 2531011);
  EXPECT_EQ(state, game);
}

// ---------------------------------------------------------------------------
// Effects

TEST(ScenarioEffects, MoneyScale) {
  // The step grows in bands: 1,000 up to 10, then 10,000 up to 59, then 100,000 up to 104, then
  // 1,000,000. So 127 is 5,000,000 + 23 * 1,000,000. Negative values mirror this, down to -128,
  // which has no positive partner in int8.
  const std::map<std::int8_t, std::int32_t> cases = {
      {1, 1000},      {10, 10000},     {11, 20000},    {59, 500000},     {60, 600000},     {104, 5000000},
      {105, 6000000}, {127, 28000000}, {-60, -600000}, {-100, -4600000}, {-128, -29000000}};
  for (const auto& [v, m] : cases) EXPECT_EQ(money_scale(v), m) << int{v};
}

TEST(ScenarioEffects, DefinitionList) {
  std::vector<formats::ConditionRow> rows(4);
  // at12 packs two signed bytes, the low one first: 0x9C is -100 and 0x7F is 127. Row 2 is left
  // out because its at14 is 0, and row 3 because its first flag is off.
  rows[1] = {.at0 = 1, .at12 = 0x7F9C, .at14 = 300, .flags = {true, false, false, false}, .flag11 = true};
  rows[2] = {.at0 = 2, .at12 = 0x0A01, .at14 = 0, .flags = {true, false, false, false}};
  rows[3] = {.at0 = 3, .at12 = 0x0A01, .at14 = 301};
  EXPECT_EQ(effect_definition_list(rows), (std::vector<EffectDefinition>{{1, -100, 127, true}}));
}

// One rule with no effects set, applied directly and without a trigger. The scope passed to apply
// is person, company, territory and fired value, with 0 for none, and the result is the undo rule
// if one is needed. The clock of 5 November 1900 is what due dates are counted from.
struct Effects {
  World w = demo_world();
  SimState& s = *w.state;
  RuleState rules;
  std::uint32_t random = 3;
  EventRunCtx ctx{std::nullopt, s, w.game_random, w, test::at(1900, 11, 5, 0, 0)};
  ScenarioEvent rule = ScenarioEvent::defaults();
  std::int32_t company = global_id_list_577(s).at(0);

  Effects() { rules.effect_rows = s.tables.condition_rows; }
  std::optional<ScenarioEvent> apply(EffectScope scope, std::size_t which = 0) {
    return apply_effects(ctx, rules, rule, which, scope, random);
  }
  Bytes company_bytes() { return Bytes(s.map.pool(PoolKind::Company).records.find(company)->bytes); }
};

TEST(ScenarioEffects, CompanyCashAndAccounts) {
  Effects e;
  const double cash = get(e.company_bytes(), co::CASH);
  e.rule.effects[0][5] = 5;
  e.rule.effects[0][297] = 20;
  EXPECT_FALSE(e.apply({0, e.company, 0, 77}));
  EXPECT_EQ(get(e.company_bytes(), co::CASH), cash + 5000);
  e.rule.effects[0] = {};
  // In slot 5 it is an ordinary amount on the money scale, 500,000 + 41 * 100,000 = 4,600,000,
  // taken away.
  e.rule.effects[0][5] = -100;  // not the fired value here
  e.rule.effects[0][298] = 20;
  e.apply({0, e.company, 0, 77});
  EXPECT_EQ(get(e.company_bytes(), co::CASH), cash + 5000 - 4600000);
  EXPECT_EQ(get(e.company_bytes(), co::TRACK_CELLS_LEFT), 110);
  e.rule.effects[0] = {};
  // In this slot -100 stands for the fired value, so 77 is added to the 110 already there. That
  // 110 matches money_scale(20) / 1000.
  e.rule.effects[0][297] = -100;
  e.apply({0, e.company, 0, 77});
  EXPECT_EQ(get(e.company_bytes(), co::TRACK_CELLS_LEFT), 187);
}

TEST(ScenarioEffects, EconomyAndVariables) {
  Effects e;
  put(MutBytes(e.s.map.global), g::ECONOMY_STATE, 2);
  // The economy state stays within 0 to 4: 2 + 3 stops at 4, and then 4 - 5 stops at 0.
  e.rule.effects[0][7] = 3;
  e.apply({});
  EXPECT_EQ(get(Bytes(e.s.map.global), g::ECONOMY_STATE), 4);
  e.rule.effects[0][7] = -5;
  e.apply({});
  EXPECT_EQ(get(Bytes(e.s.map.global), g::ECONOMY_STATE), 0);
  e.rule.effects[0] = {};
  // -100 again means the fired value. Slot 241 sets its variable and slot 246 adds to its own,
  // which the second call shows: 1 against 1234 + 1 = 1235.
  e.rule.effects[0][241] = -100;
  e.rule.effects[0][246] = -100;
  e.rule.effects[0][250] = 9;  // company variable 2; no company in scope
  e.apply({0, 0, 0, 1234});
  EXPECT_EQ(get(Bytes(e.s.map.global), g::VARIABLES.at(0)), 1234);
  EXPECT_EQ(get(Bytes(e.s.map.global), g::VARIABLES.at(1)), 1234);
  e.apply({0, e.company, 0, 1});
  EXPECT_EQ(get(Bytes(e.s.map.global), g::VARIABLES.at(0)), 1);
  EXPECT_EQ(get(Bytes(e.s.map.global), g::VARIABLES.at(1)), 1235);
  EXPECT_EQ(get(e.company_bytes(), co::VARIABLES.at(1)), 9);
}

TEST(ScenarioEffects, GenericSlotQueuesItsUndo) {
  Effects e;
  e.rule.effects[0][100] = 10;
  e.rule.effects[0][5] = 1;  // instant or not, a special effect is never undone
  e.rule.permanent[0] = 0;
  // Six months after November 1900 is May 1901, so the due date has to carry into the next year.
  e.rule.delay_months[0] = 6;
  const std::int16_t before = get(e.company_bytes(), co::FIGURE_SLOTS.at(100));
  const auto undo = e.apply({0, e.company, 0, 0});
  EXPECT_EQ(get(e.company_bytes(), co::FIGURE_SLOTS.at(100)), before + 10);
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->due_year, 1901u);
  EXPECT_EQ(undo->due_month, 5u);
  EXPECT_EQ(undo->due_company, static_cast<std::uint32_t>(e.company));
  // The undo holds the negated value, except for slots whose table row has flag11 set, which stay
  // 0.
  EXPECT_EQ(undo->effects[0][100], e.s.tables.condition_rows[100].flag11 ? 0 : -10);
  EXPECT_EQ(undo->effects[0][5], e.s.tables.condition_rows[5].flag11 ? 0 : -1);
  EXPECT_EQ(
      (std::array{undo->scheduled, undo->trigger, undo->each_company, undo->each_player, undo->only_once}),
      (std::array<std::uint8_t, 5>{1, 2, 1, 0, 1}));
  // The undo is itself permanent; otherwise undoing would queue another undo.
  EXPECT_EQ(undo->permanent, (std::array<std::uint8_t, 2>{1, 1}));
  e.rule.permanent[0] = 1;
  EXPECT_FALSE(e.apply({0, e.company, 0, 0}));

  std::vector<formats::ConditionRow> rows(350);
  EffectArray a{};
  a[3] = -128;
  // -(-128) does not fit in int8, so the value stays -128 instead of changing sign.
  EXPECT_EQ(undo_event(rows, a, 0, test::at(1900, 12, 1, 0, 0), 0, 0).effects[0][3], -128);
  EXPECT_EQ(undo_event(rows, a, 1, test::at(1900, 12, 1, 0, 0), 0, 0).due_month, 1u);
}

TEST(ScenarioEffects, TerritoryBytes) {
  Effects e;
  const std::int32_t t = world_query_territory_ids(e.s).at(0);
  // A view into the territory's record, so the reads after each apply see the bytes that apply
  // wrote.
  MutBytes b(e.s.map.pool(PoolKind::Territory).records.find(t)->bytes);
  for (std::size_t i = 0; i < 4; ++i) put(b, formats::territory_record::ACCESS_B.at(i), std::uint8_t{1});
  e.rule.effects[0][236] = -3;
  e.apply({0, 0, t, 0});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(get(Bytes(b), formats::territory_record::ACCESS_B.at(i)), 0);
  e.rule.effects[0][236] = 0;
  e.rule.effects[0][239] = 2;
  e.apply({0, 0, t, 0});
  // The byte acts as a flag: an effect value of 2 stores 1. Its neighbours keep the 0 from the
  // step before.
  EXPECT_EQ(get(Bytes(b), formats::territory_record::ACCESS_B.at(2)), 1);
  EXPECT_EQ(get(Bytes(b), formats::territory_record::ACCESS_B.at(0)), 0);
}

TEST(ScenarioEffects, Outcomes) {
  Effects e;
  const auto h = static_cast<std::int32_t>(first_human_person(e.s).person);
  ASSERT_NE(h, 0);
  // Both effects hit the human at once, and the outcome that remains is the one of slot 1.
  e.rule.effects[0][1] = 1;
  e.rule.effects[0][4] = 1;
  e.apply({h, 0, 0, 0});
  EXPECT_EQ(e.rules.outcome, 1);
  EXPECT_EQ(e.rules.won, 0);

  // Starts from a second world, since the first already has an outcome. On a computer player
  // effect 4 removes the player and leaves the game running, while effect 2 ends the game as lost.
  Effects computer;
  std::int32_t other = 0;
  for (const std::int32_t p : world_query_player_ids(computer.s))
    if (p != h && !person_is_human(computer.s, p)) other = p;
  ASSERT_NE(other, 0);
  computer.rule.effects[0][4] = 1;
  computer.apply({other, 0, 0, 0});
  EXPECT_EQ(computer.rules.outcome, 0);
  EXPECT_EQ(computer.s.counters.hit_count("player_remove"), 1u);
  computer.rule.effects[0] = {};
  computer.rule.effects[0][2] = 1;
  computer.apply({other, 0, 0, 0});
  EXPECT_EQ(computer.rules.outcome, OUTCOME_LOST);
  EXPECT_EQ(computer.rules.won, 1);
}

// ---------------------------------------------------------------------------
// The runner

// A demo world holding only the given rules; its events cleared.
struct RuleRun {
  World w = demo_world();
  SimState& s = *w.state;
  HumanPerson human = first_human_person(s);

  // Swaps in the given rules and drops the runner's state, so that the next trigger builds its
  // working copies from these records. Clearing the events leaves posted() with just what the
  // rules post.
  explicit RuleRun(std::vector<formats::EventFileRecord> rules) {
    s.map.rules = std::move(rules);
    s.rules.reset();
    s.events.clear();
  }
  void fire(std::uint8_t kind) { event_fire_trigger(s, w, kind); }
  // Valid only after a first fire, because the constructor leaves s.rules empty.
  const ScenarioEvent& rule(std::size_t i) const { return s.rules->working.at(i); }
  std::vector<std::string> posted() const {
    std::vector<std::string> out;
    for (const SimEvent& e : s.events)
      if (e.kind() == 0) out.push_back(std::string(event_text(e, 0)));
    return out;
  }
};

RuleBuilder rule(std::uint32_t trigger, std::string_view condition,
                 std::initializer_list<mkgame::RuleWord> words) {
  return RuleBuilder(test::demo_save(), trigger, condition, words);
}
// Token 1, the word True, for rules that should fire whenever their trigger does.
const std::initializer_list<mkgame::RuleWord> TRUE_WORDS = {{1}};

TEST(ScenarioRun, PlayerAndCompanyFilters) {
  // The demo world has computer players as well, yet a rule for humans posts once. The second rule
  // asks for companies and players together and posts the human's own company, or nothing if that
  // is 0.
  RuleRun run({rule(2, "PlayerId", {{59}}).each_player().humans_only().texts("(TRIGGER)").build(),
               rule(2, "CompanyId", {{38}}).each_company().each_player().texts("(TRIGGER)").build()});
  run.fire(2);
  std::vector<std::string> want = {std::to_string(run.human.person)};
  if (run.human.company != 0) want.push_back(std::to_string(run.human.company));
  EXPECT_EQ(run.posted(), want);
  EXPECT_EQ(run.s.counters.hit_count("scenario_message"), want.size());
}

TEST(ScenarioRun, OnlyTerritoryWithoutEachTerritoryNeverFires) {
  formats::EventFileRecord r = rule(2, "True", TRUE_WORDS).texts("never").build();
  // Names a territory on a rule that does not go through territories, so no scope can match it.
  put(MutBytes(r.fixed), r::ONLY_TERRITORY, std::int16_t{3});
  RuleRun run({r});
  run.fire(2);
  EXPECT_TRUE(run.posted().empty());
  EXPECT_EQ(run.rule(0).fired, 0);
}

TEST(ScenarioRun, ScheduledRulesFireFromTheirMonthForTheirScope) {
  // An empty condition is enough for a scheduled rule, where the date decides; an ordinary rule
  // with an empty condition does not fire.
  ScenarioEvent due = *ScenarioEvent::create("", 2);
  due.scheduled = 1;
  due.due_year = 1851;
  due.due_month = 5;
  due.text = "due";
  ScenarioEvent other = due;
  other.due_player = 99;
  RuleRun run({event_file_record_from_event(due), event_file_record_from_event(other)});
  run.w.clock = test::at(1851, 4, 1, 0, 0);
  run.fire(2);
  EXPECT_TRUE(run.posted().empty());
  run.w.clock = test::at(1851, 5, 1, 0, 0);
  run.fire(2);
  // January 1852 is later than May 1851 although 1 is less than 5, so year and month are compared
  // together. The rule is not limited to one firing and posts again, while the one due for player
  // 99 stays silent.
  run.w.clock = test::at(1852, 1, 1, 0, 0);
  run.fire(2);
  EXPECT_EQ(run.posted(), (std::vector<std::string>{"due", "due"}));
}

TEST(ScenarioRun, OnceStatusAndShowIfFalse) {
  // Only-once holds the first rule back on the second run but does not stop the status rule of
  // trigger 7. The last rule fires twice, yet its variable is 5 and not 10, as slot 241 sets
  // instead of adding.
  RuleRun run({rule(2, "True", TRUE_WORDS).only_once().texts("once").build(),
               rule(7, "True", TRUE_WORDS).only_once().texts("status").build(),
               rule(7, "False", {{2}}).show_if_false().texts("shown (TRIGGER_TF)").build(),
               rule(2, "True", TRUE_WORDS).texts("x").effect(0, 241, 5).build()});
  run.fire(2);
  run.fire(2);
  run.fire(7);
  run.fire(7);
  EXPECT_EQ(run.posted(),
            (std::vector<std::string>{"once", "status", "shown False", "status", "shown False"}));
  EXPECT_EQ(get(Bytes(run.s.map.global), g::VARIABLES.at(0)), 5);  // a one-character text posts nothing
  // The fired mark is written back into the stored record, not just into the working copy.
  EXPECT_EQ(get(Bytes(run.s.map.rules[3].fixed), r::FIRED_LOW), 1);
}

TEST(ScenarioRun, MessageOncePerCheckStillAppliesEveryScope) {
  RuleRun run({rule(2, "True", TRUE_WORDS)
                   .each_company()
                   .message_once_per_check()
                   .texts("hello")
                   .effect(0, 245, 1)
                   .build()});
  run.fire(2);
  const std::size_t companies = global_id_list_577(run.s).size();
  ASSERT_GT(companies, 1u);
  EXPECT_EQ(run.posted(), std::vector<std::string>{"hello"});
  // Slot 245 adds 1 for each company, so the count shows that the effects ran for all of them
  // although the message came once.
  EXPECT_EQ(get(Bytes(run.s.map.global), g::VARIABLES.at(0)), static_cast<std::int32_t>(companies));
}

TEST(ScenarioRun, BrokenConditionsNeverFire) {
  formats::EventFileRecord bad_token = rule(2, "True", TRUE_WORDS).texts("bad").build();
  // Token 500 is outside the table. This rule, like the leftover words and the empty condition
  // beside it, is skipped without stopping the rules after it.
  bad_token.tokens = {500};
  RuleRun run({rule(2, "3 4", {number(3), number(4)}).texts("leftover").build(), bad_token,
               rule(2, "", {}).texts("empty").build(), rule(2, "True", TRUE_WORDS).texts("fine").build()});
  run.fire(2);
  EXPECT_EQ(run.posted(), std::vector<std::string>{"fine"});
}

TEST(ScenarioRun, ChoicesAskOrTakeTheFirstAnswer) {
  RuleRun run({rule(2, "True", TRUE_WORDS)
                   .output(2)
                   .texts("Build?", "Yes", "No")
                   .effect(0, 245, 1)
                   .effect(1, 245, 2)
                   .build()});
  run.fire(2);
  // Without look_ahead nobody is asked, and the first effect array applies: 0 + 1.
  EXPECT_EQ(get(Bytes(run.s.map.global), g::VARIABLES.at(0)), 1);
  ASSERT_EQ(run.s.events.size(), 1u);
  EXPECT_EQ(get(run.s.events[0], event_field::MESSAGE_OUTPUT), 2);
  EXPECT_EQ(run.s.events[0].texts, (std::vector<std::string>{"Build?", "Yes", "No"}));

  run.w.look_ahead = 1;
  // true picks the second button and so the second effect array: 1 + 2 = 3. This run posts no
  // event, which is why three runs end with two events.
  run.w.answers = {true};
  run.fire(2);
  EXPECT_EQ(get(Bytes(run.s.map.global), g::VARIABLES.at(0)), 3);

  put(MutBytes(run.s.map.global), g::VALUE_14900, 1.0f);  // several players: nobody is asked
  run.fire(2);
  EXPECT_EQ(get(Bytes(run.s.map.global), g::VARIABLES.at(0)), 4);
  EXPECT_EQ(run.s.events.size(), 2u);
}

TEST(ScenarioRun, NewspapersCountTheirHeadline) {
  RuleRun run({rule(2, "True", TRUE_WORDS).output(1).texts("News", "More").build()});
  const std::int32_t before = get(Bytes(run.s.map.global), g::HEADLINE_COUNTER);
  run.fire(2);
  EXPECT_EQ(get(Bytes(run.s.map.global), g::HEADLINE_COUNTER), before + 1);
  EXPECT_EQ(get(Bytes(run.s.map.global), g::HEADLINE_FLAG), 1);
}

TEST(ScenarioRun, TheFirstOutcomeStopsTheRun) {
  RuleRun run({rule(2, "True", TRUE_WORDS).texts("Won (TRIGGER)").effect(0, 1, 1).build(),
               rule(2, "True", TRUE_WORDS).texts("Later").effect(0, 4, 1).build()});
  // Makes this a game of one player, the human. The outcome text then goes to outcome_text() and
  // not to the events, and the second rule is not reached.
  put(MutBytes(run.s.map.global), g::PLAYER_COUNT, 1);
  put(MutBytes(run.s.map.global), g::PLAYER_IDS.at(0), static_cast<std::uint16_t>(run.human.person));
  run.fire(2);
  EXPECT_EQ(run.s.rules->outcome, 1);
  EXPECT_EQ(core::latin1_field(run.w.outcome_text()), "Won 1");
  EXPECT_TRUE(run.posted().empty());
  EXPECT_EQ(run.rule(1).fired, 0);
}

TEST(ScenarioRun, StatusTextsGoToTheTranscript) {
  RuleRun run({rule(7, "GameYear >= 1900", {{9}, {76}, number(1900)})
                   .show_if_false()
                   .texts("Century reached: (TRIGGER_TF)")
                   .build(),
               rule(7, "True", TRUE_WORDS).texts("Caf\xC3\xA9 \xE2\x82\xAC").build()});
  // Giving the state a transcript sends status texts there instead of to the events, with a blank
  // line between them. They are stored as Latin-1: the é becomes the single byte E9, and the euro
  // sign, which Latin-1 lacks, becomes a question mark.
  run.s.transcript = ByteVec{};
  run.fire(7);
  const std::string want = "Century reached: False\n\nCaf\xE9 ?";
  EXPECT_EQ(std::string(run.s.transcript->begin(), run.s.transcript->end()), want);
  EXPECT_TRUE(run.s.events.empty());
}

TEST(ScenarioRun, TemporaryEffectsAreUndoneByTheirQueuedRule) {
  RuleRun run({rule(3, "GameMonth = 1", {{10}, {80}, number(1)})
                   .only_once()
                   .effect(0, 100, 10)
                   .temporary(0, 2)
                   .build()});
  // The clock and the month in the global record are separate values, so both are set to January.
  run.w.clock = test::at(1850, 1, 28, 0, 0);
  MutBytes global(run.s.map.global);
  const std::int16_t before = get(Bytes(global), g::FIGURE_SLOTS.at(100));
  put(global, g::MONTH, std::uint8_t{1});
  run.fire(3);
  EXPECT_EQ(get(Bytes(global), g::FIGURE_SLOTS.at(100)), before + 10);
  // The undo is appended to the stored rules, due in January + 2 = March. It hangs on trigger 2
  // although its rule fired on 3.
  ASSERT_EQ(run.s.map.rules.size(), 2u);
  const ScenarioEvent undo = ScenarioEvent::from_file_record(run.s.map.rules[1]);
  EXPECT_EQ((std::array{undo.due_year, undo.due_month}), (std::array<std::uint32_t, 2>{1850, 3}));
  run.w.clock = test::at(1850, 2, 1, 0, 0);
  run.fire(2);
  EXPECT_EQ(get(Bytes(global), g::FIGURE_SLOTS.at(100)), before + 10);
  run.w.clock = test::at(1850, 3, 1, 0, 0);
  run.fire(2);
  EXPECT_EQ(get(Bytes(global), g::FIGURE_SLOTS.at(100)), before);
  // The queued rule works once; a second undo would take the slot 10 below where it began.
  run.fire(2);
  EXPECT_EQ(get(Bytes(global), g::FIGURE_SLOTS.at(100)), before);
}

}  // namespace
}  // namespace kelvo::sim

namespace kelvo::sim {
namespace {

// A new game of the valley rules map, a company founded or not, run day by day.
struct Valley {
  // The scenario map is needed twice, for the options and for the world, and the lambda keeps it
  // alive until both are built.
  World w = [] {
    const formats::Map scenario = mkgame::rules_map();
    return World::from_scenario(scenario, new_game_options(scenario, {}, false, 1), test::tables(), 8);
  }();
  std::int32_t human = static_cast<std::int32_t>(get(Bytes(w.state->map.global), g::PLAYER_IDS.at(0)));

  void found() {
    // A failed ASSERT inside a helper leaves only the helper, so a test goes on after a refused
    // founding.
    const std::string_view name = "Valley Line";
    const FoundingRequest r = founding_request_new(
        human, Bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()), -1, 500000, 200000);
    ASSERT_FALSE(command_refused(w.found_company(r)));
  }
  void days(std::int32_t n) {
    for (std::int32_t d = 0; d < n; ++d) w.update(MINUTES_PER_DAY);
  }
  std::vector<std::string> posted() const {
    std::vector<std::string> out;
    for (const SimEvent& e : w.state->events)
      if (e.kind() == 0) out.push_back(std::string(event_text(e, 0)));
    return out;
  }
  std::int16_t slot_100() const { return get(Bytes(w.state->map.global), g::FIGURE_SLOTS.at(100)); }
  // One digit per stored rule in their order, with queued undo rules at the end.
  std::string fired() const {
    std::string out;
    for (const formats::EventFileRecord& r : w.state->map.rules)
      out += get(Bytes(r.fixed), r::FIRED_LOW) ? '1' : '0';
    return out;
  }
};

TEST(ValleyRules, AFoundedRailroadWinsGold) {
  Valley v;
  ASSERT_EQ(v.posted().size(), 1u);
  EXPECT_EQ(v.posted()[0], "Welcome to the valley. Found a railroad before the end of February.");
  v.found();
  ASSERT_EQ(v.posted().size(), 2u);
  const std::string grant = v.posted()[1];
  const std::int32_t company =
      get(Bytes(v.w.state->map.pool(PoolKind::Person).get(v.human)->bytes), pe::CHAIRS);
  const double cash = get(Bytes(v.w.state->map.pool(PoolKind::Company).get(company)->bytes), co::CASH);
  // The text was written before the council's grant was added, so the 50,000 is taken off the
  // present cash first.
  EXPECT_EQ(grant, "Your railroad opens with " + format_money(core::trunc_i32(cash - 50000)) +
                       "; the council adds $50,000.");
  v.days(30);
  EXPECT_EQ(v.slot_100(), 10);
  // The ninth rule, at index 8, is the queued undo of the rule that raised slot 100 by 10.
  ASSERT_EQ(v.w.state->map.rules.size(), 9u);
  const ScenarioEvent undo = ScenarioEvent::from_file_record(v.w.state->map.rules[8]);
  EXPECT_EQ((std::array{undo.scheduled, undo.trigger}), (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ((std::array{undo.due_year, undo.due_month}), (std::array<std::uint32_t, 2>{1850, 3}));
  EXPECT_EQ(undo.effects[0][100], -10);
  // Sixty days in all pass two months of 28 days, so March has begun, the undo has run and slot
  // 100 is back at 0.
  v.days(30);
  EXPECT_EQ(v.w.state->rules->outcome, 3);
  EXPECT_EQ(core::latin1_field(v.w.outcome_text()), "The valley is yours.");
  EXPECT_EQ(v.slot_100(), 0);
  // Rules 7 and 8 did not fire; the last digit is the undo.
  EXPECT_EQ(v.fired(), "111111001");
  const std::vector<std::string> posted = v.posted();
  EXPECT_NE(std::find(posted.begin(), posted.end(), "Rail Fever in the Valley"), posted.end());
  EXPECT_NE(std::find(posted.begin(), posted.end(), "The mill asks for a siding. Build it?"), posted.end());
}

// With questions asked, the February step stops at the siding question and
// leaves the world as before it; the replayed step applies the array of the
// answer: the first button's (0) takes $5,000 more than the second's.
TEST(ValleyRules, TheSidingQuestionWaitsForItsAnswer) {
  std::map<bool, double> cash_after;
  for (const bool decline : {false, true}) {
    SCOPED_TRACE(decline ? "Decline" : "Build it");
    Valley v;
    // Has to be set before time runs, or the first answer is taken without a question.
    v.w.look_ahead = 1;
    v.found();
    // Steps by the hour for at most two months, so that a question that does not come fails the
    // check below instead of looping forever.
    std::int32_t steps = 0;
    while (!v.w.pending_question && steps++ < 2 * 28 * 24) v.w.update(MINUTES_PER_DAY / 24);
    ASSERT_TRUE(v.w.pending_question);
    EXPECT_EQ(v.w.pending_question->texts[0], "The mill asks for a siding. Build it?");
    EXPECT_EQ(v.w.pending_question->texts[1], "Build it");
    EXPECT_EQ(v.w.pending_question->texts[2], "Decline");
    const GameClock asked_at = v.w.clock;
    const std::size_t posted_before = v.posted().size();
    v.w.update(MINUTES_PER_DAY);
    EXPECT_EQ(v.w.clock, asked_at) << "the game waits for the answer";
    EXPECT_EQ(v.posted().size(), posted_before) << "the step's newspaper is not out yet";

    // The answer names the question it belongs to; false is the first button and true the second.
    v.w.command(WorldCommand::answer(decline, v.w.pending_question_id));
    v.w.update(MINUTES_PER_DAY / 24);
    EXPECT_FALSE(v.w.pending_question);
    const std::vector<std::string> posted = v.posted();
    EXPECT_NE(std::find(posted.begin(), posted.end(), "Rail Fever in the Valley"), posted.end());
    const std::int32_t company =
        get(Bytes(v.w.state->map.pool(PoolKind::Person).get(v.human)->bytes), pe::CHAIRS);
    cash_after[decline] = get(Bytes(v.w.state->map.pool(PoolKind::Company).get(company)->bytes), co::CASH);
  }
  EXPECT_EQ(cash_after[false] - cash_after[true], -5000.0);
}

TEST(ValleyRules, NoRailroadLoses) {
  Valley v;
  // Runs past the end of February without a founding, the deadline given in the welcome message.
  v.days(60);
  EXPECT_EQ(v.w.state->rules->outcome, OUTCOME_LOST);
  EXPECT_EQ(core::latin1_field(v.w.outcome_text()), "No railroad was founded in time.");
}

}  // namespace
}  // namespace kelvo::sim
