/*
 * Checks how event_fire_trigger passes the scenario rules to the run_events hook and takes them
 * back. The stored rules of the map become a working set that the run context owns during the
 * call. Afterwards the fired flags return to the stored rules, working rules beyond the stored
 * count are appended as new ones, and the set goes back to the state. A hook that drops the set
 * leaves the stored rules as they were.
 */
#include "vesk-sim/tick/triggers.hpp"

#include "vesk-formats/records/rule.hpp"
#include "vesk-sim/scenario/run.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo::sim {
namespace {

namespace r = formats::rule_field;
using test::demo_world;

std::uint8_t stored_fired(const World& w, std::size_t i) {
  return get(Bytes(w.state->map.rules.at(i).fixed), r::FIRED_LOW);
}
// Writes the stored record, not the working copy, so a change shows up in the hook at the next
// firing.
void set_stored_fired(World& w, std::size_t i, std::uint8_t v) {
  put(core::MutBytes(w.state->map.rules.at(i).fixed), r::FIRED_LOW, v);
}

// The working rules as the runner receives them: "fired flags / count".
std::string seen(const EventRunCtx& ctx) {
  // Each flag becomes one digit, so rules with flags 1 and 0 read "10 / 2".
  std::string flags;
  for (const ScenarioEvent& e : ctx.rules->working) flags += static_cast<char>('0' + e.fired);
  return fmt::format("{} / {}", flags, ctx.rules->working.size());
}

// The demo save with its first two rules only.
struct Fired {
  World world = demo_world();
  std::vector<std::string> runs;

  Fired() { world.state->map.rules.resize(2); }

  std::uint64_t hits(std::string_view name) const { return world.state->counters.hit_count(name); }
  void fire(std::uint8_t kind) { event_fire_trigger(*world.state, world, kind); }
};

// Without rules the call returns before it counts a hit, builds a working set or reaches the hook.
TEST(Triggers, ScenarioWithoutRulesCountsNothing) {
  Fired f;
  f.world.state->map.rules.clear();
  f.world.hooks.run_events = [&](std::uint8_t, EventRunCtx&, std::uint32_t&) { f.runs.push_back("run"); };
  f.fire(3);
  EXPECT_TRUE(f.runs.empty());
  EXPECT_EQ(f.hits("event_fire_trigger"), 0u);
  EXPECT_FALSE(f.world.state->rules.has_value());
}

TEST(Triggers, RunnerGetsTheStoredFlagsAndItsRulesBecomeStoredRules) {
  Fired f;
  ASSERT_EQ(f.world.state->map.rules.size(), 2u);
  set_stored_fired(f.world, 0, 1);
  f.world.clock = 123456;
  f.world.random = 77;
  f.world.hooks.run_events = [&](std::uint8_t kind, EventRunCtx& ctx, std::uint32_t& range) {
    // Comparing the addresses shows that the hook gets the world's own game generator, so draws
    // made in a run advance it directly.
    f.runs.push_back(fmt::format("kind {} at {} range {} rows {} same game rng {}: {}", kind, ctx.clock,
                                 range, ctx.rules->effect_rows.size(),
                                 &ctx.game_random == &f.world.game_random, seen(ctx)));
    EXPECT_FALSE(ctx.state.rules.has_value());  // owned by the run meanwhile
    auto& working = ctx.rules->working;
    // Only the first firing sees two rules; the guard keeps the second from appending another.
    if (working.size() == 2) {
      working[0].fired = 0;
      working[1].fired = 1;
      ScenarioEvent undo = working[1];
      undo.text = "undo";
      working.push_back(undo);
    }
    // The range is passed by reference and is stored back as world.random, which the second run
    // then receives as 99.
    range = 99;
  };
  f.fire(2);
  const std::size_t rows = f.world.state->tables.condition_rows.size();
  EXPECT_EQ(f.runs.at(0), fmt::format("kind 2 at 123456 range 77 rows {} same game rng true: 10 / 2", rows));
  EXPECT_EQ(f.world.random, 99u);
  // The third working rule has no stored counterpart, so it gets a new record with a full-size
  // fixed block and its text in the first slot.
  ASSERT_EQ(f.world.state->map.rules.size(), 3u);
  EXPECT_EQ(stored_fired(f.world, 0), 0);
  EXPECT_EQ(stored_fired(f.world, 1), 1);
  EXPECT_EQ(f.world.state->map.rules[2].texts[0], "undo");
  EXPECT_EQ(f.world.state->map.rules[2].fixed.size(), r::SIZE);
  EXPECT_EQ(f.hits("scenario_undo_rule"), 1u);
  EXPECT_EQ(f.hits("event_fire_trigger"), 1u);
  ASSERT_TRUE(f.world.state->rules.has_value());
  EXPECT_EQ(f.world.state->rules->working.size(), 3u);

  // An edit of a stored flag between firings reaches the next run.
  set_stored_fired(f.world, 2, 1);
  f.fire(3);
  EXPECT_EQ(f.runs.at(1), fmt::format("kind 3 at 123456 range 99 rows {} same game rng true: 011 / 3", rows));
  // The second run returns as many rules as are stored, so nothing is appended and this count
  // stays at 1.
  EXPECT_EQ(f.hits("scenario_undo_rule"), 1u);
  EXPECT_EQ(f.hits("event_fire_trigger"), 2u);
}

TEST(Triggers, ARunThatKeepsNoRuleStateChangesNoStoredRule) {
  Fired f;
  f.world.hooks.run_events = [&](std::uint8_t, EventRunCtx& ctx, std::uint32_t&) {
    ctx.rules->working[0].fired = 1;
    // Dropping the set discards the flag changed just above; the firing itself still counts.
    ctx.rules.reset();
  };
  f.fire(0);
  EXPECT_EQ(stored_fired(f.world, 0), 0);
  EXPECT_FALSE(f.world.state->rules.has_value());
  EXPECT_EQ(f.hits("event_fire_trigger"), 1u);
}

// The appended rule copies rule 1 after its flag is set, so the reloaded save must show 0, 1, 1.
TEST(Triggers, FiredFlagsAndAppendedRulesTravelInTheSave) {
  Fired f;
  f.world.hooks.run_events = [&](std::uint8_t, EventRunCtx& ctx, std::uint32_t&) {
    ctx.rules->working[1].fired = 1;
    ctx.rules->working.push_back(ctx.rules->working[1]);
  };
  f.fire(0);
  auto loaded = formats::Map::parse(f.world.to_save().to_bytes());
  ASSERT_TRUE(loaded.has_value());
  World again = World::from_loaded(*loaded, test::tables(), 5);
  std::vector<std::string> runs;
  again.hooks.run_events = [&](std::uint8_t, EventRunCtx& ctx, std::uint32_t&) { runs.push_back(seen(ctx)); };
  event_fire_trigger(*again.state, again, 0);
  EXPECT_EQ(runs, std::vector<std::string>{"011 / 3"});
  // In the loaded world the third rule is already a stored one, so firing appends nothing.
  EXPECT_EQ(again.state->counters.hit_count("scenario_undo_rule"), 0u);
}

}  // namespace
}  // namespace kelvo::sim
