/*
 * Exercises one operation's borrowing of the simulation state and, around it, the readers that
 * turn raw image and save bytes into rules and lists. An operation moves the event list and carry
 * values out of the state into a context, works on them there, and hands them back when it ends,
 * so the tests compare the state during and after a run. The command tests swap in hooks for
 * validation, execution and triggers to see which of them run and in what order. The rule tests
 * write bytes into a private copy of the synthetic image, and the query tests compare lists with
 * the demo save or with small hand-made inputs.
 */
#include "vesk-sim/context.hpp"
#include "sim_fixture.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/queries.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvo::sim {
namespace {

using formats::PoolKind;

// The kind is byte 0 of the event, the one that kind() reads back in the tests below.
SimEvent event(std::uint8_t kind) {
  SimEvent e;
  e.bytes[0] = kind;
  return e;
}

// Seeds the state with one event, recognisable carry values and one removed_cars entry under key
// 9. A test can then tell a part that was handed back from one that was lost, emptied or added to.
struct CommandFixture : ::testing::Test {
  World world = test::demo_world();
  std::vector<std::string> calls;

  void SetUp() override {
    world.state->events.push_back(event(1));
    world.state->carry = CarryValues{1.5f, 2, 3, 0};
    world.state->removed_cars[9] = {1, 2, 3};
  }
};

TEST_F(CommandFixture, RefusedValidationExecutesNothing) {
  // Answers 7 after looking at the context, because the move into the view can only be seen while
  // the operation is still running.
  world.hooks.validate = [&](OpContext& ctx, const PlayerCommand&) {
    // The state's parts are in the view while the operation runs.
    EXPECT_TRUE(ctx.view.state().events.empty());
    EXPECT_EQ(ctx.view.events.size(), 1u);
    EXPECT_FLOAT_EQ(ctx.carried_f32, 1.5f);
    return std::uint8_t{7};
  };
  world.hooks.execute = [&](OpContext&, const PlayerCommand&) -> CommandResult {
    calls.push_back("execute");
    return 0;
  };
  // 1793 is 7 * 256 + 1, so the validator's answer 7 lands in the second byte of the result.
  EXPECT_EQ(world.player_command(PlayerCommand::make(3, 1)), 1793u);
  EXPECT_TRUE(calls.empty());
  // The event list was empty in the state during validation, so finding the one event here proves
  // that a refused command hands its parts back too.
  EXPECT_EQ(world.state->events.size(), 1u);
  EXPECT_EQ(world.state->carry, (CarryValues{1.5f, 2, 3, 0}));
  EXPECT_EQ(world.state->removed_cars.size(), 1u);
}

TEST_F(CommandFixture, ExecutedCommandFiresItsTriggersAfterWriteBack) {
  world.hooks.validate = [](OpContext&, const PlayerCommand&) { return VALIDATION_ALLOWED; };
  world.hooks.execute = [&](OpContext& ctx, const PlayerCommand& c) -> CommandResult {
    ctx.acting_company = c.company();
    // The same kind twice, to show that triggers are not merged: the hook below must be called
    // once for each entry.
    ctx.triggers = {4, 4};
    ctx.deferred_rebuild = 1;
    ctx.carried_f32 += 1;
    ctx.view.events.push_back(event(2));
    ctx.view.events.push_back(event(8));
    ctx.view.state().events.push_back(event(99));  // put past the view: dropped
    return command_result(false, 0, 0x12345);
  };
  // Records the length of the state's event list at the moment of firing. The 3 expected below is
  // the fixture's event plus kinds 2 and 8, which is so only if the view's list was written back
  // before the first trigger.
  world.hooks.fire_trigger = [&](SimState& s, World&, std::uint8_t kind) {
    calls.push_back("fire " + std::to_string(kind) + " events " + std::to_string(s.events.size()));
  };
  const CommandResult r = world.player_command(PlayerCommand::make(3, 1));
  EXPECT_EQ(r, command_result(false, 0, 0x12345));
  EXPECT_EQ(command_payload(r), 0x12345);
  EXPECT_EQ(calls, (std::vector<std::string>{"fire 4 events 3", "fire 4 events 3"}));
  ASSERT_EQ(world.state->events.size(), 3u);
  EXPECT_EQ(world.state->events[0].kind(), 1);
  EXPECT_EQ(world.state->events[1].kind(), 2);
  EXPECT_EQ(world.state->events[2].kind(), 8);
  EXPECT_FLOAT_EQ(world.state->carry.carried_f32, 2.5f);
  // The deferred_rebuild of 1 set during execution comes back as this flag, which the fixture
  // started at 0.
  EXPECT_EQ(world.state->carry.flag, 1);
}

// No hook is set here, so the built-in handling answers. Company 9999 gets REFUSAL_MISSING as an
// ordinary result, and neither player_command nor the general command entry may record a gap for
// it.
TEST_F(CommandFixture, AllowedCommandsRunWithoutAGapOfTheirOwn) {
  const CommandResult r = world.player_command(PlayerCommand::make(3, 9999));
  EXPECT_EQ(r, command_result(true, REFUSAL_MISSING, 0));
  world.command(WorldCommand::player(PlayerCommand::make(3, 9999)));
  EXPECT_TRUE(world.state->counters.gaps.empty());
}

// Answer 2 alone means refusal; 0, 1, 3 and 255 let the placement through. The position and type
// arrive unchanged as 4, 5 and 6, and the caller adds company 0 itself.
TEST_F(CommandFixture, PlacementCheckIsRefusedExactlyOnTwo) {
  for (std::uint8_t answer : {0, 1, 2, 3, 255}) {
    SimHooks hooks;
    std::vector<std::int32_t> args;
    hooks.placement_check = [&](OpContext&, std::int32_t x, std::int32_t y, std::uint32_t t,
                                std::int32_t company) {
      args = {x, y, static_cast<std::int32_t>(t), company};
      return answer;
    };
    const bool ok =
        with_view_placement_check(*world.state, world.clock, world.random, world.game_random, 4, 5, 6, hooks);
    EXPECT_EQ(ok, answer != 2);
    EXPECT_EQ(args, (std::vector<std::int32_t>{4, 5, 6, 0}));
  }
  // Five runs have borrowed the event list by now, and it must still hold just the fixture's
  // event.
  EXPECT_EQ(world.state->events.size(), 1u);
}

TEST_F(CommandFixture, TrainDeleteEffectOnlyForExistingTrains) {
  SimState& s = *world.state;
  // Zero, a negative id and an id without a record must return without counting a hit or touching
  // events and carry.
  for (std::int32_t id : {0, -3, 9999}) {
    effect_train_delete(s, world.clock, world.random, world.game_random, id);
    EXPECT_EQ(s.counters.hit_count("train_delete"), 0u);
    EXPECT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.carry, (CarryValues{1.5f, 2, 3, 0}));
  }
  const auto train = static_cast<std::int32_t>(s.map.pool(PoolKind::Train).records.front().id);
  // Counted before the delete, as the size check at the end needs one new removed_cars entry per
  // car. A train without cars would make that check say nothing, hence the assertion.
  std::size_t cars = 0;
  for (const formats::PoolRecord& c : s.map.pool(PoolKind::Car).records)
    if (formats::get(core::Bytes(c.bytes), formats::car_record::TRAIN) == train) ++cars;
  ASSERT_GT(cars, 0u);
  effect_train_delete(s, world.clock, world.random, world.game_random, train);
  EXPECT_EQ(s.counters.hit_count("train_delete"), 1u);
  EXPECT_FALSE(s.map.pool(PoolKind::Train).get(static_cast<std::uint64_t>(train)));
  // A company without a record loses nothing.
  effect_confiscate_1_2(s, world.clock, world.random, world.game_random, 999, 0);
  EXPECT_EQ(s.counters.hit_count("train_delete"), 1u);
  // The deleted train's consist beside the entry the fixture put there.
  EXPECT_EQ(s.removed_cars.size(), cars + 1);
}

TEST(OpContext, StartsWithTheGivenValuesAndReleasesOnDrop) {
  World world = test::demo_world();
  world.state->carry.carried_f32 = 4.0f;
  OpRun run(*world.state, world.clock, world.random, world.game_random);
  OpContext& ctx = run.ctx();
  EXPECT_EQ(ctx.bridge_type, 1);
  EXPECT_EQ(ctx.piece_price, 2000);
  EXPECT_EQ(ctx.rules.footprints.size(), 122u);
  EXPECT_EQ(ctx.electrification_price, core::get_i32(world.state->tables.image.bytes(), CONTEXT_IMAGE_VALUE));
  EXPECT_EQ(ctx.view.year, world.clock / MINUTES_PER_YEAR);
  // Starting the run takes the 4.0 out of the state and leaves 0 behind. Until finish() the
  // context holds the only current value, so code that reads carry in between sees zero.
  EXPECT_FLOAT_EQ(world.state->carry.carried_f32, 0.0f);
  ctx.carried_f32 = 9.0f;
  ctx.words = {1, 2};
  ctx.work = core::ByteVec(3);
  // Writes the carried value back and releases the work lists. The context itself lives as long as
  // run, so reading ctx afterwards is valid.
  run.finish();
  EXPECT_TRUE(ctx.words.empty());
  EXPECT_FALSE(ctx.work);
  EXPECT_FLOAT_EQ(world.state->carry.carried_f32, 9.0f);
}

// Rule constants over a copy of the synthetic image with test values put in.
struct RulesFixture : ::testing::Test {
  formats::DataImage image = test::tables().image;
  void put(std::size_t offset, std::uint8_t v) { image.bytes_mut()[offset] = v; }
  // Cells lie backwards in the image: two bytes down per column, 20 down per row, 340 up per type.
  // Type 7, row 3, column 8 is 67781 + 2380 - 60 - 16 = 70085, and column 7 follows at 70087.
  std::size_t footprint_offset(std::uint32_t t, std::uint32_t r, std::uint32_t c) {
    return 67781 + 340 * t - 20 * r - 2 * c;
  }
};

TEST_F(RulesFixture, FootprintRowsYieldMarkedCellsInOrder) {
  const std::uint32_t t = 7;
  for (std::uint32_t r = 0; r < 10; ++r)
    for (std::uint32_t c = 0; c < 10; ++c) put(footprint_offset(t, r, c), 0x03);
  // Against a background of 0x03, which yields nothing, bit 0x40 is what marks a cell. Column 8 is
  // written before column 7 so that the order of the results comes from the scan.
  put(footprint_offset(t, 3, 8), 0x41);
  put(footprint_offset(t, 3, 7), 0x40);
  auto rows = building_type_rows(image, t, 0, 10);
  EXPECT_EQ(rows.next(), (std::pair<std::uint32_t, std::uint32_t>{3, 7}));
  EXPECT_EQ(rows.next(), (std::pair<std::uint32_t, std::uint32_t>{3, 8}));
  EXPECT_FALSE(rows.next());
  EXPECT_FALSE(building_type_rows_b(image, t, 4, 4).next());
  // Rows 4 to 9 hold no marked cell, so a scan starting below row 3 ends at once.
  EXPECT_FALSE(building_type_rows(image, t, 4, 10).next());
  EXPECT_EQ(footprint_grids(image, t, t + 1)[0][3][7], 0x40);
  EXPECT_TRUE(footprint_grids(image, 5, 5).empty());
}

TEST_F(RulesFixture, FlagsWordsAndFactors) {
  // These flags are inverted and lie two bytes apart: a 99 gives false and a 0 gives true. Entry
  // 200 of the second table is at 6120 + 400 = 6520.
  put(5608 + 2 * 9, 99);
  put(5608 + 2 * 10, 0);
  put(6120 + 2 * 200, 99);
  const RuleConstants k = load_rule_constants(image);
  EXPECT_FALSE(k.flags_a[9]);
  EXPECT_TRUE(k.flags_a[10]);
  EXPECT_FALSE(k.flags_b[200]);
  EXPECT_TRUE(image_words(image, 0x53CE60, 0, 0).empty());
  EXPECT_EQ(k.track_costs[3], image_words(image, 0x53CE60, 3, 4)[0]);
  EXPECT_EQ(k.catchment_radii[2], static_cast<std::int32_t>(image.read_u32(0x54FD9C + 8)));
  EXPECT_EQ(k.class_factors[18], image.read_f32(0x540AA0 + 192 * 18));
  EXPECT_EQ(k.finance_block[0], image.read_u8(0x550074));
}

TEST_F(RulesFixture, AddressesBelowTheImageStop) {
  // Reads outside the image end the process instead of returning data. EXPECT_DEATH runs the
  // statement in a child process and matches the text against its error output.
  EXPECT_DEATH(image_words(image, 0x534FF0, 0, 8), "VA below the data image");
  EXPECT_DEATH(image_words(image, 0x564FFE, 0, 1), "beyond");
}

TEST(Queries, ListsOfTheDemoSave) {
  const formats::Map& m = test::demo_save();
  const std::size_t companies = company_list_count(m.global);
  ASSERT_EQ(companies, m.pool(PoolKind::Company).records.size());
  const auto ids = global_u16_ids(m.global, 0, companies);
  for (std::size_t i = 0; i < companies; ++i) EXPECT_EQ(ids[i], m.pool(PoolKind::Company).records[i].id);
  EXPECT_TRUE(global_u16_ids(m.global, 2, 2).empty());
  EXPECT_EQ(collect_rights(m.global, 0, companies), ids_to_u32(ids));
  std::vector<std::uint64_t> appended{77};
  // Appends to the vector it is given, so the 77 already there must survive in front.
  pool_iter_next_c(m.global, 0, 1, appended);
  EXPECT_EQ(appended, (std::vector<std::uint64_t>{77, ids[0]}));
  // Every person of the save is a player, in the pool's order.
  std::vector<std::int16_t> players;
  for (const formats::PoolRecord& p : m.pool(PoolKind::Person).records)
    if (players.size() < formats::global_field::MAX_PLAYERS)
      players.push_back(static_cast<std::int16_t>(p.id));
  EXPECT_EQ(collect_editor_option(m.global), players);

  // An id list with 0 and a missing id keeps only the present records.
  const auto& industries = m.pool(PoolKind::Industry);
  const std::uint64_t a = industries.records[0].id, b = industries.records[1].id;
  EXPECT_EQ(collect_town_buildings(industries, {0, a, 9999, b}).size(), 2u);
  // With a count of 1 only b comes back, although a has a record too.
  EXPECT_EQ(collect_editor_region_b(industries, {b, 9999, a}, 1), std::vector<std::uint64_t>{b});
}

TEST(Queries, RangesCellsAndMotion) {
  EXPECT_EQ(collect_bulldoze(3, 3, 0, 10, 10), (std::vector<std::pair<std::int32_t, std::int32_t>>{{3, 3}}));
  EXPECT_TRUE(collect_bulldoze(-1, 3, 0, 10, 10).empty());
  // Of the nine cells around the corner five lie off the map, which leaves (0, 0), (1, 0), (0, 1)
  // and (1, 1).
  EXPECT_EQ(collect_bulldoze(0, 0, 1, 10, 10).size(), 4u);  // the diagonal truncates to 1
  const std::size_t segments[] = {3, 2};
  // Each segment starts the byte pattern afresh: three bytes for the 3, then 0x0D again for the 2
  // instead of going on with 0xBA.
  EXPECT_EQ(collect_route_cells(segments), (std::vector<std::uint8_t>{0x0D, 0xF0, 0xAD, 0x0D, 0xF0}));

  core::ByteVec global(14964, 0);
  auto entry = [&](std::size_t i, std::uint8_t flags, std::int16_t year) {
    formats::put(global, formats::global_field::MOTION_FLAGS.at(i), flags);
    formats::put(global, formats::global_field::MOTION_YEAR.at(i), year);
  };
  entry(0, 2, 1850);
  entry(1, 3, 1850);
  entry(2, 6, 1851);
  entry(3, 2, 1852);
  // For 1851, entry 1 drops out because its bit 0 is set and entry 3 because its year is still to
  // come. Entry 2 shows that the year itself counts and that bit 2 does not matter.
  EXPECT_EQ(collect_motion(global, 0, 4, 1851), (std::vector<std::uint64_t>{0, 2}));
  const std::uint8_t flags[] = {0, 1, 0, 1};
  // Picks the indexes from 1 up to but not including 4 whose flag is 0. Index 0 is clear as well
  // but lies before the range.
  EXPECT_EQ(collect_growth(flags, 1, 4), std::vector<std::uint64_t>{2});
}

TEST(Queries, EditorRegionLaysFlatTilesOfOneKind) {
  const auto& classes = formats::terrain_tables().classes;
  // Width 5, height 6: tile (4, 5) is one of the tiles that take the alternate range.
  const core::ByteVec tiles = collect_editor_region(5, 6, 3);
  ASSERT_EQ(tiles.size(), 5u * 6u * 10u);
  // Bytes 2 to 9 of each ten-byte tile are the same whatever its terrain word; bytes 6 and 9 are
  // 1.
  const std::uint8_t rest[] = {0, 0, 0, 0, 1, 0, 0, 1};
  for (std::size_t i = 0; i < 30; ++i)
    EXPECT_TRUE(std::equal(std::begin(rest), std::end(rest), tiles.begin() + 10 * i + 2)) << i;
  // The terrain number sits above the low six bits of the word, so 86 is stored as 86 * 64 = 5504.
  EXPECT_EQ(core::get_u16(tiles, 0), 86u << 6);
  EXPECT_EQ(core::get_u16(tiles, 10 * (5 * 5 + 4)), std::uint32_t(classes[3].first_alternate) << 6);
  // A kind without alternates keeps its base range there; water stays water.
  EXPECT_EQ(core::get_u16(collect_editor_region(5, 6, 0), 10 * 29), std::uint32_t(classes[0].first_base)
                                                                        << 6);
  const core::ByteVec water = collect_editor_region(2, 1, formats::WATER_CLASS);
  EXPECT_EQ(formats::terrain_tables().word_class(core::get_u16(water, 10)), formats::WATER_CLASS);
  EXPECT_TRUE(collect_editor_region(0, 7, 3).empty());
  EXPECT_DEATH(collect_editor_region(1, 1, 19), "terrain kind above 18");
}

}  // namespace
}  // namespace kelvo::sim
