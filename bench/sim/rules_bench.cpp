// The scenario rules' share of a game month: the large save with fifty rules
// as authors write them (every company, player and territory, class ranks,
// connection tests, the flood test over every territory, money, slot and
// variable effects, one temporary effect) beside the same save without rules,
// one month each through World::update in the same run. The same rules with
// every effect value 0 show the runner's own share apart from the world's
// answer to the effects (computer companies plan by their cash). And a
// condition of 100,000 tokens on the dry run beside one loop summing its
// operands.
#include "sim_tables.hpp"
#include "tools/make-game/maps.hpp"
#include "tools/make-game/rule_builder.hpp"
#include "vesk-sim/scenario/lang.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using kelvo::bench::tables;
using kelvo::mkgame::RuleBuilder;
namespace sim = kelvo::sim;

constexpr std::int32_t STEP = 320;

struct Template {
  std::uint32_t trigger;
  const char* condition;
  int scope;  // bits: 1 each company, 2 each player, 4 each territory
  std::size_t position;
  std::int8_t value;
};

// Ten kinds of rule an author writes, five times over with other numbers.
constexpr Template TEMPLATES[] = {
    {2, "CompanyCash(IsHighestInClass) AND GameMonth = {}", 1, 20, 1},
    {3, "CompanyTerritoryConnectedToTerritory({}) = 1", 5, 249, 1},
    {3, "TerritoryCompletelyFlooded AND GameMonth > {}", 4, 265, 1},
    {2, "PlayerNetWorth > {}000000", 2, 257, 1},
    {3, "CompanyCash > {}00000 AND CompanyTrackCells > 10", 1, 5, 1},
    {2, "CompanyTerritoryHasAnyAccess = 1 AND CompanyTerritoryTrackCells > {}", 5, 60, 1},
    {3, "TerritoryConnectedToCity({}) OR TerritoryTrackCells > 100", 4, 269, 1},
    {2, "CompanyLoadsHauledThisYear(IsLowestInClass) AND GameYear > 18{}0", 1, 253, 1},
    {3, "GameVariable1 < 1000000 + {}", 0, 245, 1},
    {2, "(GameYear - GameStartYear) * 12 + GameMonth > {}", 0, 100, 1},
};

std::vector<kelvo::formats::EventFileRecord> author_rules(const kelvo::formats::Map& map, bool effects) {
  std::vector<kelvo::formats::EventFileRecord> rules;
  for (int round = 1; round <= 5; ++round)
    for (const Template& t : TEMPLATES) {
      // Each template holds one "{}", which takes the round's number.
      const std::string_view condition = t.condition;
      const std::size_t at = condition.find("{}");
      std::string text(condition.substr(0, at));
      text += std::to_string(round);
      text += condition.substr(at + 2);
      const auto compiled = sim::lang_compile(text);
      const sim::ConditionScope reads = sim::condition_scope(*compiled);
      RuleBuilder b(map, t.trigger, text, compiled->tokens, compiled->operands);
      b.reads(reads.company, reads.player, reads.territory)
          .texts("", "", "", "bench")
          .effect(0, t.position, effects ? t.value : std::int8_t{0});
      if (t.scope & 1) b.each_company();
      if (t.scope & 2) b.each_player();
      if (t.scope & 4) b.each_territory();
      rules.push_back(b.build());
    }
  // The one temporary effect, taken back two months later.
  rules.push_back(RuleBuilder(map, 3, "GameMonth = 3", {{10}, {80}, kelvo::mkgame::number(3)})
                      .only_once()
                      .effect(0, 101, effects ? std::int8_t{5} : std::int8_t{0})
                      .temporary(0, 2)
                      .build());
  rules.resize(50);
  return rules;
}

enum class Rules { None, Authored, WithoutEffects };

const kelvo::formats::Map& large_save(Rules rules) {
  static const kelvo::formats::Map bare = [] {
    kelvo::formats::Map m = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true));
    m.rules.clear();
    return m;
  }();
  static const kelvo::formats::Map ruled = [] {
    kelvo::formats::Map m = bare;
    m.rules = author_rules(m, true);
    return m;
  }();
  static const kelvo::formats::Map checked = [] {
    kelvo::formats::Map m = bare;
    m.rules = author_rules(m, false);
    return m;
  }();
  return rules == Rules::None ? bare : rules == Rules::Authored ? ruled : checked;
}

double month_seconds(const sim::World& start) {
  sim::World w = start.clone();
  const auto t0 = std::chrono::steady_clock::now();
  for (std::int32_t done = 0; done < sim::MINUTES_PER_MONTH; done += STEP) w.update(STEP);
  benchmark::DoNotOptimize(w.clock);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RulesMonth(benchmark::State& st) {
  const sim::World with = sim::World::from_loaded(large_save(Rules::Authored), tables(), 1);
  const sim::World checks = sim::World::from_loaded(large_save(Rules::WithoutEffects), tables(), 1);
  const sim::World without = sim::World::from_loaded(large_save(Rules::None), tables(), 1);
  double ruled = 0, checked = 0, bare = 0;
  for (auto _ : st) {
    ruled += month_seconds(with);
    checked += month_seconds(checks);
    bare += month_seconds(without);
  }
  st.counters["rules_ms"] = 1000 * ruled / double(st.iterations());
  st.counters["bare_ms"] = 1000 * bare / double(st.iterations());
  st.counters["ratio"] = ruled / bare;
  st.counters["checks_ratio"] = checked / bare;
}
BENCHMARK(BM_RulesMonth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LongCondition(benchmark::State& st) {
  std::vector<std::int32_t> tokens;
  std::vector<std::int32_t> operands;
  for (int group = 0; tokens.size() < 100000; ++group) {
    if (group > 0) {
      tokens.push_back(84);
      operands.push_back(0);
    }
    for (const std::int32_t t : {82, 90, 86, 90, 83}) {
      tokens.push_back(t);
      operands.push_back(t == 90 ? 1 : 0);
    }
  }
  sim::DryRunQuery dry;
  double eval = 0, loop = 0;
  std::int64_t sum = 0;
  for (auto _ : st) {
    std::uint32_t random = 1;
    sim::ConditionContext ctx{dry, random, 0, 1, 1, 1, 0};
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sim::lang_eval(ctx, tokens, operands));
    auto t1 = std::chrono::steady_clock::now();
    for (const std::int32_t v : operands) sum += v;
    benchmark::DoNotOptimize(sum);
    auto t2 = std::chrono::steady_clock::now();
    eval += std::chrono::duration<double>(t1 - t0).count();
    loop += std::chrono::duration<double>(t2 - t1).count();
  }
  st.counters["tokens"] = double(tokens.size());
  st.counters["ratio"] = eval / loop;
}
BENCHMARK(BM_LongCondition)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
