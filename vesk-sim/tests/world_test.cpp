/*
 * Checks how a World is built from a save or a scenario, stepped by update, changed by commands
 * and written back by to_save. Results are compared field by field or as whole saves, byte for
 * byte. Two tests read real game files from the folder named by the environment variable
 * KELVO_TEST_GAME and fail when it is unset. For look-ahead, question_world puts a Runner in the
 * advance hook, so a step can ask questions and is undone until the answers are in. A reopened
 * game takes from_loaded first, then resume with the saved world's state.
 */
#include "sim_fixture.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/tick/company_life.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kelvo::sim {
namespace {

using formats::Map;
using formats::PoolKind;
using test::demo_save;
using test::demo_world;
using test::tables;

TEST(OpCounters, CountsAndFirstDescriptionKept) {
  OpCounters c;
  count_op(c, "day_end");
  EXPECT_EQ(c.hit_count("day_end"), 1u);
  count_op(c, "day_end");
  EXPECT_EQ(c.hit_count("day_end"), 2u);
  record_gap(c, "ai_company_create", "first", "ref");
  record_gap(c, "ai_company_create", "second", "other");
  ASSERT_EQ(c.gaps.size(), 1u);
  EXPECT_EQ(c.gaps.begin()->second.count, 2u);
  EXPECT_EQ(c.gaps.begin()->second.description, "first");
  // Each of the three names is the start of a longer one or the longest itself, so whole names
  // must be compared. The hits are walked in sorted order: day comes in last and is listed first.
  count_op(c, "day_end_extra");
  count_op(c, "day");
  std::vector<std::string_view> keys;
  for (const auto& [k, v] : c.hits) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string_view>{"day", "day_end", "day_end_extra"}));
}

// A month has 28 days of 1440 minutes and a year 12 months, so a month is 40320 minutes and a year
// 483840. Months and days count from 1, years from 0. The cases lie on both sides of the day and
// month carry: 40319 is still 28 January 23:59, 40320 is 1 February 0:00.
TEST(GameClock, DateFields) {
  struct Case {
    GameClock t;
    GameDate d;
  };
  const Case cases[] = {
      {0, {0, 0, 1, 1, 0, 0}},
      {1439, {1439, 0, 1, 1, 23, 59}},
      {1440, {1440, 0, 1, 2, 0, 0}},
      {40319, {40319, 0, 1, 28, 23, 59}},
      {40320, {40320, 0, 2, 1, 0, 0}},
      {483839, {483839, 0, 12, 28, 23, 59}},
      {1851 * 483840 + 3 * 40320 + 11 * 1440 + 9 * 60 + 30,
       {1851 * 483840 + 3 * 40320 + 11 * 1440 + 570, 1851, 4, 12, 9, 30}},
  };
  for (const Case& c : cases) EXPECT_EQ(GameDate::of(c.t), c.d) << c.t;
}

// With a global block of 21 bytes, write_date still sets the map's own date fields but must
// neither write into the block nor lengthen it. Minute 40320 * 5 lies five whole months in, so the
// month is 6.
TEST(GameClock, ShortGlobalBlockKeepsItsBytes) {
  Map m = demo_save();
  m.global.assign(21, 0xEE);
  write_date(m, 40320 * 5);
  EXPECT_EQ(m.month, 6);
  EXPECT_EQ(m.global, core::ByteVec(21, 0xEE));
}

// The old version keeps a tile's terrain class above the low six bits of its first word, while the
// new word is read through the terrain tables. The test compares whether each tile is water before
// and after, and needs at least one water tile so that it cannot pass on dry land alone.
TEST(World, An9020SaveFromTheGameFolderSavesAs9032WithItsWater) {
  const char* dir = std::getenv("KELVO_TEST_GAME");
  ASSERT_NE(dir, nullptr);
  auto bytes = core::read_file(std::filesystem::path(dir) / "games/OLD.GAM");
  ASSERT_TRUE(bytes);
  auto old = Map::parse(*bytes);
  ASSERT_TRUE(old);
  ASSERT_EQ(old->version, formats::MAP_VERSION_9020);
  const World w = World::from_loaded(*old, tables(), 4);
  auto saved = Map::parse(w.to_save().to_bytes());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->version, formats::MAP_VERSION_9032);
  ASSERT_EQ(saved->tile_count(), old->tile_count());
  const formats::TerrainTables& t = formats::terrain_tables();
  std::size_t water = 0;
  for (std::size_t i = 0; i < old->tile_count(); ++i) {
    const int was = formats::terrain_class(core::get_u16(old->tile(i), 0) >> 6);
    const int now = t.word_class(core::get_u16(saved->tile(i), 0));
    EXPECT_EQ(now == formats::WATER_CLASS, was == formats::WATER_CLASS) << i;
    water += now == formats::WATER_CLASS;
  }
  EXPECT_GT(water, 0u);
}

TEST(World, FromSavedGameFile) {
  const char* dir = std::getenv("KELVO_TEST_GAME");
  ASSERT_NE(dir, nullptr);
  auto bytes = core::read_file(std::filesystem::path(dir) / "games/DEMO.GAM");
  ASSERT_TRUE(bytes);
  auto map = Map::parse(*bytes);
  ASSERT_TRUE(map);
  // One seed, 99, goes to both random states, and loading this save draws from neither. The saved
  // date, 12 April 1851 at 9:30, is 3 full months and 11 full days into the year because months
  // and days count from 1.
  World w = World::from_loaded(*map, tables(), 99);
  EXPECT_EQ(w.clock, 1851 * MINUTES_PER_YEAR + 3 * MINUTES_PER_MONTH + 11 * MINUTES_PER_DAY + 9 * 60 + 30);
  const GameDate d = GameDate::of(w.clock);
  EXPECT_EQ(d.year, 1851);
  EXPECT_EQ(d.month, 4);
  EXPECT_EQ(d.day, 12);
  EXPECT_EQ(w.speed, 3);
  EXPECT_EQ(w.remembered_speed, 3);
  EXPECT_EQ(w.random, 99u);
  EXPECT_EQ(w.game_random, 99u);
  EXPECT_EQ(w.look_ahead, 0);
  // The tile marks were refreshed and are no longer pending.
  EXPECT_FALSE(w.state->pending_marks);
  EXPECT_TRUE(w.state->counters.gaps.empty());
  EXPECT_FALSE(w.state->town_area);
  EXPECT_EQ(w.state->industry_capacity_at_start, map->pool(PoolKind::Industry).capacity);
}

// The map is brought to version 9032 while loading, not when it is saved, and from_loaded and
// from_scenario both do it. The conversion draws from random but must leave game_random at its
// seed, so the two streams stay apart.
TEST(World, OlderSavesAreConvertedRebuiltAndSavedAs9032) {
  const Map old = mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9020, true));
  World w = World::from_loaded(old, tables(), 1);
  EXPECT_EQ(w.state->map.version, formats::MAP_VERSION_9032);
  EXPECT_NE(w.random, 1u);  // the terrain pass drew from the seed
  EXPECT_EQ(w.game_random, 1u);
  // The converted trains hold no valid ring steps: nothing to cut back.
  EXPECT_EQ(w.state->counters.gap_count("train_route_free"), 0u);
  ASSERT_TRUE(w.state->town_area);
  EXPECT_EQ(w.state->town_area->size(), w.state->map.tile_count());
  auto saved = Map::parse(w.to_save().to_bytes());
  ASSERT_TRUE(saved) << saved.error().text();
  EXPECT_EQ(saved->version, formats::MAP_VERSION_9032);
  EXPECT_EQ(saved->header.size(), 35412u);

  World s = World::from_scenario(old, new_game_options(old, {}, false, 1), tables(), 1);
  EXPECT_EQ(s.state->map.version, formats::MAP_VERSION_9032);
}

TEST(World, FromScenarioMap) {
  const Map scenario = mkgame::build_map(mkgame::demo_map_plan());
  // The options bring their own seed: game_random takes 1234 from them, and the 8 given to
  // from_scenario does not reach it.
  NewGameOptions opts = new_game_options(scenario, {}, false, 1234);
  core::put_le<std::int32_t>(opts.settings, formats::SETTINGS_CARRIED, 77);
  World w = World::from_scenario(scenario, opts, tables(), 8);
  EXPECT_EQ(w.clock, 1850 * MINUTES_PER_YEAR);
  // A game speed of 2 or less starts at 3.
  EXPECT_EQ(w.speed, 3);
  EXPECT_EQ(w.remembered_speed, 3);
  EXPECT_EQ(w.carried, 77);
  EXPECT_EQ(w.game_random, 1234u);
  EXPECT_EQ(w.state->map.settings, opts.settings);
  EXPECT_EQ(w.state->counters.hit_count("new_game_setup"), 1u);
  EXPECT_EQ(w.state->counters.hit_count("industry_rebuild_inputs"), 1u);
  EXPECT_EQ(w.state->industry_types.size(), tables().industry_rows[0].size());
  // A 9032 scenario skips the route freeing.
  EXPECT_EQ(w.state->counters.gap_count("train_route_free"), 0u);
  // The set-up refreshes the whole map's tile marks that loading left pending.
  EXPECT_FALSE(w.state->pending_marks);
}

// The flag of set_speed chooses a relative change over an absolute one, and the result stays
// within 0 to 10: 3 - 5 gives 0, and 12 gives 10. The speed being left is remembered unless it is
// 0, so setting 2 on a paused world keeps 7. Ending a pause returns to the remembered speed, cut
// to 10 when it is 12, but leaves the 12 in place.
TEST(World, SpeedCommands) {
  struct Case {
    std::uint8_t speed, remembered;
    WorldCommand cmd;
    std::uint8_t want_speed, want_remembered;
  };
  const Case cases[] = {
      {3, 3, WorldCommand::set_speed(false, 12), 10, 3}, {3, 5, WorldCommand::set_speed(true, -5), 0, 3},
      {4, 3, WorldCommand::set_speed(true, 2), 6, 4},    {0, 7, WorldCommand::set_speed(false, 2), 2, 7},
      {0, 3, WorldCommand::toggle_pause(), 3, 3},        {6, 3, WorldCommand::toggle_pause(), 0, 6},
      {0, 12, WorldCommand::toggle_pause(), 10, 12},
  };
  for (const Case& c : cases) {
    World w;
    w.speed = c.speed;
    w.remembered_speed = c.remembered;
    w.command(c.cmd);
    EXPECT_EQ(w.speed, c.want_speed);
    EXPECT_EQ(w.remembered_speed, c.want_remembered);
  }
  // A save made while paused loads paused, with 3 remembered so that the next toggle has a speed
  // to return to.
  Map m = demo_save();
  m.speed = 0;
  World paused = World::from_loaded(m, tables(), 1);
  EXPECT_EQ(paused.speed, 0);
  EXPECT_EQ(paused.remembered_speed, 3);
}

TEST(World, APausedGameKeepsItsClockOverManyFrames) {
  World w = demo_world();
  w.command(WorldCommand::toggle_pause());
  ASSERT_EQ(w.speed, 0);
  const GameClock start = w.clock;
  // Each frame moves the world by its speed's factor of 320 minutes, as the window loop does.
  for (int frame = 0; frame < 5000; ++frame)
    w.update(static_cast<std::int32_t>(
        core::trunc_sat(static_cast<double>(w.state->tables.speed_factors[w.speed]) * 100.0 * 3.2)));
  EXPECT_EQ(w.clock, start);
}

TEST(World, SeedCommands) {
  World w;
  w.command(WorldCommand::seed_random(-1));
  w.command(WorldCommand::seed_game_random(42));
  EXPECT_EQ(w.random, 0xFFFFFFFFu);
  EXPECT_EQ(w.game_random, 42u);
}

// A World built without a save has no state, so the calls here must answer before they touch it:
// commands with 2561, quotes with their codes for nothing, lists and texts with empty values.
TEST(World, WithoutAGameEveryMethodAnswersItsCode) {
  World w;
  w.clock = 100;
  EXPECT_EQ(w.player_command(PlayerCommand::make(1, 1)), 2561u);
  EXPECT_EQ(w.found_company({}), 2561u);
  EXPECT_FALSE(w.check_placement(1, 2, 3));
  EXPECT_EQ(w.finance_check({}), FinanceRefusal{0});
  EXPECT_EQ(w.finance_execute({}), FinanceOutcome::refused(0));
  EXPECT_EQ(w.finance_run({}), FinanceOutcome::refused(0));
  EXPECT_FALSE(w.manager_quote(1, 2));
  EXPECT_EQ(w.dividend_limit_quote(1).status, QUOTE_NOTHING);
  EXPECT_TRUE(w.bond_repay_quote_list(1).empty());
  EXPECT_EQ(w.bond_issue_quote(1).refusal.code, QUOTE_NONE);
  EXPECT_EQ(w.stock_issue_quote(1).refusal.code, QUOTE_NONE);
  EXPECT_EQ(w.share_trade_quote(1, 1).short_sale, QUOTE_NOTHING);
  EXPECT_EQ(w.buyback_quote(1).refusal.code, QUOTE_NONE);
  EXPECT_EQ(w.chairman_quote(1, 1), ChairmanQuote{});
  EXPECT_TRUE(w.finance_list().empty());
  EXPECT_FALSE(w.place_info(1));
  EXPECT_TRUE(w.place_list().empty());
  EXPECT_TRUE(w.territory_list().empty());
  EXPECT_TRUE(w.outcome_text().empty());
  w.prepare_map_save();
  w.update(60);  // without a state only the clock moves
  EXPECT_EQ(w.clock, 160);
  EXPECT_FALSE(w.has_state());
}

TEST(WorldDeath, SavingWithoutAGameStops) {
  World w;
  EXPECT_DEATH((void)w.to_save(), "World::to_save needs from_save");
}

TEST(World, FoundingWithoutAPersonIsRefused) {
  World w = demo_world();
  EXPECT_EQ(w.found_company({}), command_result(true, FOUND_NO_PERSON, 0));
}

// order_ids stands beside the records one for one, so a place has the same index in the list as in
// the pool. An id that no place has, here 0 and 9999, gives an empty answer.
TEST(World, PlaceAndTerritoryListsFollowThePoolOrder) {
  World w = demo_world();
  const std::vector<PlaceSummary> places = w.place_list();
  const formats::RecordPool& pool = w.state->map.pool(formats::PoolKind::Place);
  ASSERT_EQ(places.size(), pool.records.size());
  for (std::size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i].id, pool.order_ids[i]);
  if (!places.empty()) {
    EXPECT_EQ(w.place_info(places.front().id), places.front());
  }
  EXPECT_FALSE(w.place_info(0));
  EXPECT_FALSE(w.place_info(9999));
  EXPECT_EQ(w.territory_list().size(), w.state->map.pool(formats::PoolKind::Territory).records.size());
}

// to_save writes the clock, speed and carried value into a copy of the map. The world must come
// out unchanged, so the pending marks and the counters are checked after two saves, and both saves
// must be equal.
TEST(World, SaveRoundTrip) {
  World w = demo_world();
  w.clock += 3 * MINUTES_PER_DAY + 17;
  w.speed = 7;
  w.carried = 55;
  w.state->pending_marks = TileRect{1, 1, 4, 4};
  const OpCounters counted = w.state->counters;
  const Map a = w.to_save();
  const Map b = w.to_save();
  EXPECT_EQ(a.to_bytes(), b.to_bytes());
  EXPECT_EQ(w.state->pending_marks, (TileRect{1, 1, 4, 4}));
  EXPECT_EQ(w.state->counters, counted);  // the copy's steps do not count in the world

  auto parsed = Map::parse(a.to_bytes());
  ASSERT_TRUE(parsed);
  World back = World::from_loaded(*parsed, tables(), 5);
  EXPECT_EQ(back.clock, w.clock);
  EXPECT_EQ(back.speed, 7);
  EXPECT_EQ(back.carried, 55);
  EXPECT_EQ(back.state->map.day, GameDate::of(w.clock).day);
  for (std::size_t p = 0; p < formats::MAP_POOL_COUNT; ++p) {
    ASSERT_EQ(back.state->map.pools[p].records.size(), w.state->map.pools[p].records.size());
    for (std::size_t i = 0; i < back.state->map.pools[p].records.size(); ++i)
      EXPECT_EQ(back.state->map.pools[p].records[i].bytes, w.state->map.pools[p].records[i].bytes);
  }
  EXPECT_EQ(back.to_save().to_bytes(), a.to_bytes());
}

// Plays a save for some days in the window's steps, saves it, loads the
// save and saves again with no play between: the two saves are one file.
void expect_play_saves_stably(const Map& start, std::int32_t days) {
  World w = World::from_loaded(start, tables(), 5);
  // A day holds 4.5 steps of 320 minutes, so steps and days do not line up and a day end can fall
  // inside a step. For an even number of days the total is exact: 336 days are 1512 steps.
  for (std::int64_t m = 0; m < std::int64_t{days} * MINUTES_PER_DAY; m += 320) w.update(320);
  const ByteVec played = w.to_save().to_bytes();
  auto parsed = Map::parse(played);
  ASSERT_TRUE(parsed);
  const ByteVec again = World::from_loaded(*parsed, tables(), 5).to_save().to_bytes();
  ASSERT_EQ(again.size(), played.size());
  std::size_t differing = 0, first = again.size();
  for (std::size_t i = 0; i < again.size(); ++i)
    if (again[i] != played[i]) first = std::min(first, i), ++differing;
  EXPECT_EQ(differing, 0u) << "first at byte " << first;
}

TEST(World, AYearOfPlaySavesWhatItsSaveSavesAgain) {
  expect_play_saves_stably(demo_save(), 12 * 28);
}

// Ten years on both saves: too long for every test run, run by hand with
// --gtest_also_run_disabled_tests.
TEST(World, DISABLED_TenYearsOfPlaySaveWhatTheirSavesSaveAgain) {
  expect_play_saves_stably(demo_save(), 10 * 12 * 28);
  expect_play_saves_stably(mkgame::build_map(mkgame::large_map_plan(true)), 10 * 12 * 28);
}

// Five steps of 288 minutes make exactly one day, so two worlds played over the same days take the
// same steps. The reopening test relies on this when it compares them byte for byte.
void play_days(World& w, std::int32_t days) {
  for (std::int32_t step = 0; step < days * 5; ++step) w.update(MINUTES_PER_DAY / 5);
}

// A save reopened with what its side file keeps beside it.
World reopened(const World& w) {
  // The save passes through its bytes and the parser, so whatever the file does not hold is lost
  // here and has to come back through resume, which needs the loaded world first.
  auto parsed = Map::parse(w.to_save().to_bytes());
  EXPECT_TRUE(parsed) << parsed.error().text();
  World back = World::from_loaded(*parsed, tables(), 5);
  back.resume(w.resume_state());
  return back;
}

// The large save's computer companies buy and sell trains, so ids come back
// in a new order and cars are made and released: a game saved after k days
// and played on must be, byte for byte, the game played straight through.
// One straight game serves every save of a case: the reopened game is
// compared on the day it names.
TEST(World, AReopenedSaveGoesOnAsTheGameStraightThrough) {
  const Map large = mkgame::build_map(mkgame::large_map_plan(true));
  struct Reopen {
    std::int32_t saved_after, compared_on;
  };
  struct Case {
    const char* name;
    const Map& start;
    std::vector<Reopen> reopens;
  } cases[] = {{"demo", demo_save(), {{1, 12}, {5, 12}, {11, 12}}}, {"large", large, {{30, 31}, {365, 366}}}};
  for (const Case& c : cases) {
    World straight = World::from_loaded(c.start, tables(), 5);
    std::vector<std::pair<Reopen, World>> resumed;
    const std::int32_t days = std::ranges::max(c.reopens, {}, &Reopen::compared_on).compared_on;
    for (std::int32_t day = 1; day <= days; ++day) {
      play_days(straight, 1);
      for (const Reopen& r : c.reopens) {
        if (r.saved_after != day) continue;
        resumed.emplace_back(r, reopened(straight));
        // Compared before either world plays on, so a difference in the side state shows up here
        // and not as a changed byte some days later.
        EXPECT_EQ(resumed.back().second.resume_state(), straight.resume_state());
      }
      if (std::ranges::none_of(resumed, [&](const auto& p) { return p.first.compared_on == day; })) continue;
      const ByteVec expected = straight.to_save().to_bytes();
      for (auto& [r, w] : resumed) {
        if (r.compared_on != day) continue;
        // The reopened game catches up in one go: saved after day 5 and compared on day 12, it
        // plays 7 days.
        play_days(w, r.compared_on - r.saved_after);
        EXPECT_TRUE(w.to_save().to_bytes() == expected)
            << c.name << " saved after " << r.saved_after << " days, compared on day " << day;
      }
    }
  }
}

// Without an allocation order the highest serial stands for the newest car.
TEST(World, TheCarSerialGoesOnFromTheNewestCar) {
  namespace car = formats::car_record;
  Map m = demo_save();
  formats::RecordPool& cars = m.pool(PoolKind::Car);
  ASSERT_FALSE(cars.linked);
  ASSERT_GE(cars.records.size(), 3u);
  std::uint16_t serial = 500;
  // Serials fall from 500 along the pool, so the highest sits on the first record and taking the
  // last record's would give a wrong result. The next serial is 500 + 1 = 501, and with no cars it
  // is 0.
  for (formats::PoolRecord& r : cars.records) formats::put(r.bytes, car::SERIAL, serial--);
  EXPECT_EQ(World::from_loaded(m, tables(), 5).resume_state().car_serial, 501);
  cars.records.clear();
  EXPECT_EQ(World::from_loaded(m, tables(), 5).resume_state().car_serial, 0);
}

// Look-ahead: a world whose scenario has a question rule, advanced by a
// runner that changes the state and asks a given number of questions.
struct Runner {
  int questions = 1;
  // Holds the answers of the latest run. It lies outside the world, so it can still be read after
  // a step has been undone.
  std::vector<bool> answers_seen;
  void operator()(SimState& s, World& w, std::int32_t minutes) {
    w.clock += minutes;
    count_op(s.counters, "sim_advance");
    s.map.pool(PoolKind::Station).records.front().bytes[100] += 1;
    w.random = w.random * 3 + 1;
    // The same step runs again after an answer, so the answers of the run before must go first.
    answers_seen.clear();
    for (int q = 0; q < questions; ++q) {
      Prompt p;
      p.texts[0] = "Question " + std::to_string(q);
      p.presentation = 2;
      // When a step is repeated, ask_player gives the stored answers back in the order of asking,
      // and the first question beyond them becomes the pending one. The loop goes on after that,
      // so later questions of an undone run are asked as well.
      answers_seen.push_back(w.ask_player(p));
    }
  }
};

World question_world(std::shared_ptr<Runner> runner, std::size_t rule_size = 866) {
  Map m = demo_save();
  // Written before the resize: the value takes bytes 96 to 99, and a record cut to 99 bytes no
  // longer holds the last of them.
  core::put_le<std::uint32_t>(m.rules[0].fixed, 96, 2);
  m.rules[0].fixed.resize(rule_size);
  World w = World::from_loaded(m, tables(), 5);
  w.look_ahead = 1;
  w.hooks.advance = [runner](SimState& s, World& wd, std::int32_t min) { (*runner)(s, wd, min); };
  return w;
}

TEST(LookAhead, QuestionLeavesTheWorldAsBeforeTheStep) {
  auto runner = std::make_shared<Runner>();
  World w = question_world(runner);
  const World before = w.clone();
  // The runner does run here, but its question has no answer yet, so its changes are dropped and
  // what remains is the question with its id.
  w.update(100);
  EXPECT_EQ(w.clock, before.clock);
  EXPECT_EQ(w.random, before.random);
  EXPECT_EQ(w.state->map.pool(PoolKind::Station).records.front().bytes,
            before.state->map.pool(PoolKind::Station).records.front().bytes);
  EXPECT_EQ(w.state->counters, before.state->counters);
  ASSERT_TRUE(w.pending_question);
  EXPECT_EQ(w.pending_question->texts[0], "Question 0");
  EXPECT_EQ(w.pending_question_id, 0);
  EXPECT_EQ(w.next_question_id, 1);

  w.update(100);  // nothing while the question waits
  EXPECT_EQ(w.clock, before.clock);
  w.command(WorldCommand::answer(true, 5));  // a stale id changes nothing
  EXPECT_TRUE(w.pending_question);
  w.command(WorldCommand::answer(true, 0));
  EXPECT_FALSE(w.pending_question);
  EXPECT_EQ(w.answers, std::vector<bool>{true});

  // The repeated step finds its answer, asks nothing new and is kept. The answers are used up, and
  // the counter is 1 although the runner ran twice, because the first run's count was undone with
  // it.
  w.update(100);
  EXPECT_EQ(runner->answers_seen, std::vector<bool>{true});
  EXPECT_EQ(w.clock, before.clock + 100);
  EXPECT_TRUE(w.answers.empty());
  EXPECT_FALSE(w.pending_question);
  EXPECT_EQ(w.state->counters.hit_count("sim_advance"), 1u);
}

// Each run gets one question further: the first is undone at question 0, the second knows that
// answer and is undone at question 1, and the third has both and is kept. The answers must
// therefore stay in the order of asking.
TEST(LookAhead, TwoQuestionsNeedThreeRuns) {
  auto runner = std::make_shared<Runner>();
  runner->questions = 2;
  World w = question_world(runner);
  const GameClock start = w.clock;
  w.update(10);
  ASSERT_TRUE(w.pending_question);
  w.command(WorldCommand::answer(false, 0));
  w.update(10);
  ASSERT_TRUE(w.pending_question);
  EXPECT_EQ(w.pending_question->texts[0], "Question 1");
  EXPECT_EQ(w.pending_question_id, 1);
  EXPECT_EQ(w.clock, start);
  w.command(WorldCommand::answer(true, 1));
  w.update(10);
  EXPECT_FALSE(w.pending_question);
  EXPECT_EQ(runner->answers_seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(w.clock, start + 10);
  EXPECT_TRUE(w.answers.empty());
}

// Both turns must end alike, with the question answered no at once and the step kept. The first
// has a full rule record but look-ahead switched off; the second has it on but no rule that can
// ask.
TEST(LookAhead, SwitchedOffOrNoQuestionRuleAnswersNo) {
  for (bool switched_on : {false, true}) {
    auto runner = std::make_shared<Runner>();
    // With the switch on, a 99-byte rule record cannot hold the presentation.
    World w = question_world(runner, switched_on ? 99 : 866);
    // No other rule of the save may ask a question either.
    if (switched_on)
      for (std::size_t i = 1; i < w.state->map.rules.size(); ++i)
        if (w.state->map.rules[i].fixed.size() >= 100)
          core::put_le<std::uint32_t>(w.state->map.rules[i].fixed, 96, 1);
    w.look_ahead = switched_on ? 1 : 0;
    const GameClock start = w.clock;
    w.update(10);
    EXPECT_FALSE(w.pending_question);
    EXPECT_EQ(runner->answers_seen, std::vector<bool>{false});
    EXPECT_EQ(w.clock, start + 10);
  }
}

TEST(LookAhead, AnswerWithoutPendingQuestionIsIgnored) {
  World w = demo_world();
  w.command(WorldCommand::answer(true, 0));
  EXPECT_TRUE(w.answers.empty());
}

// A full day crosses midnight once at any starting time, hence one day_end. The expected day is
// the old one plus 1 without a wrap, so the demo world must not start on the 28th. The date is
// held in the map's field and in the global block, and both must move.
TEST(World, AdvanceMovesTheClockAndTheDate) {
  World w = demo_world();
  const GameClock start = w.clock;
  w.update(MINUTES_PER_DAY);
  EXPECT_EQ(w.clock, start + MINUTES_PER_DAY);
  EXPECT_EQ(w.state->map.day, GameDate::of(start).day + 1);
  EXPECT_EQ(core::get_u8(w.state->map.global, formats::global_field::DAY.offset),
            GameDate::of(start).day + 1);
  EXPECT_EQ(w.state->counters.hit_count("day_end"), 1u);
}

}  // namespace
}  // namespace kelvo::sim
