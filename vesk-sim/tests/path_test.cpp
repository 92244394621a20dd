#include "vesk-sim/ai/path.hpp"
#include "sim_small_map.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-sim/context.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace kelvo::sim {
namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
namespace company = formats::company_record;
using formats::PoolKind;

// A flat 40 x 30 grass map in territory 1 with nothing on it.
struct PathFixture : ::testing::Test {
  World world = test::small_world(40, 30, 0);
  formats::Map& map = world.state->map;
  OpRun run{*world.state, world.clock, world.random, world.game_random};
  OpContext& ctx = run.ctx();

  MutBytes at(std::int32_t x, std::int32_t y) { return test::tile_of(world, x, y); }
  void water(std::int32_t x, std::int32_t y) {
    formats::put(at(x, y), tile::KIND, test::class_word(formats::WATER_CLASS, x, y));
  }
  void river(std::int32_t x, std::int32_t y) { at(x, y)[0] |= tile::KIND_RIVER; }
  std::uint16_t lay(std::int32_t x, std::int32_t y, std::uint8_t pieces, std::uint8_t owner = 0) {
    ByteVec rec(track::STORED_SIZE, 0);
    formats::put(rec, track::CONNECTION, pieces);
    formats::put(rec, track::OWNER, owner);
    const auto id = formats::pool_alloc(map.pool(PoolKind::Track), std::move(rec)).value();
    formats::put(at(x, y), tile::TRACK, static_cast<std::uint16_t>(id));
    at(x, y)[tile::FLAGS.offset] |= tile::FLAG_HAS_TRACK;
    return static_cast<std::uint16_t>(id);
  }
  // A company with a human (or computer) chairman owning `pieces` track pieces.
  std::int32_t add_company(bool human, std::int32_t pieces) {
    ByteVec person(formats::person_record::STORED_SIZE, 0);
    formats::put(person, formats::person_record::HUMAN, human ? 1 : 0);
    const auto p = formats::pool_alloc(map.pool(PoolKind::Person), std::move(person)).value();
    ByteVec rec(company::STORED_SIZE, 0);
    formats::put(rec, company::CHAIRMAN, static_cast<std::int32_t>(p));
    formats::put(rec, company::TRACK_PIECES, pieces);
    return static_cast<std::int32_t>(
        formats::pool_alloc(map.pool(PoolKind::Company), std::move(rec)).value());
  }
  RouteResult new_track(std::int32_t fx, std::int32_t fy, std::int32_t tx, std::int32_t ty,
                        std::int32_t company = 0) {
    return path_search(ctx, {.from_x = fx,
                             .from_y = fy,
                             .to_x = tx,
                             .to_y = ty,
                             .company = company,
                             .new_track = 1,
                             .want_path = 1});
  }
  StepTestScope scope() const { return {.goal_x = -1, .goal_y = -1, .inner = 0, .company = 0}; }
};

TEST_F(PathFixture, AStraightRouteOverOpenGroundIsPricedCellByCell) {
  const RouteResult r = new_track(8, 10, 20, 10);
  ASSERT_EQ(r.found, 1);
  ASSERT_EQ(r.path.size(), 13u);
  EXPECT_EQ(r.path.front(), (PathCell{20, 10, 6, 2, 0, 0}));
  EXPECT_EQ(r.path.back(), (PathCell{8, 10, 6, 2, 0, 0}));
  for (const PathCell& c : r.path) EXPECT_EQ(c.y, 10);
  ASSERT_EQ(r.cell_costs.size(), r.path.size());
  EXPECT_EQ(r.total_cost,
            static_cast<std::uint32_t>(std::accumulate(r.cell_costs.begin(), r.cell_costs.end(), 0)));
  EXPECT_GT(r.total_cost, 0u);
  // The same search again answers the same, and want path 0 answers found alone.
  EXPECT_EQ(new_track(8, 10, 20, 10).path, r.path);
  const RouteResult bare =
      path_search(ctx, {.from_x = 8, .from_y = 10, .to_x = 20, .to_y = 10, .new_track = 1});
  EXPECT_EQ(bare.found, 1);
  EXPECT_TRUE(bare.path.empty());
  // Omitting the start drops the last cell.
  const RouteResult omit = path_search(
      ctx,
      {.from_x = 8, .from_y = 10, .to_x = 20, .to_y = 10, .new_track = 1, .omit_start = 1, .want_path = 1});
  EXPECT_EQ(omit.path.size(), 12u);
}

// A computer company's steps cost more by the square of the height between
// the corners they join: a cliff from a damaged file costs more than any
// limit, never a wrapped, cheap or negative cost.
TEST_F(PathFixture, AComputerCompanysRouteGoesAroundACliff) {
  ctx.computer_company = 1;
  const auto corner = [&](std::uint64_t x, std::uint64_t y) -> std::uint16_t& {
    return map.elevations[y * (map.width + 1) + x];
  };
  corner(14, 10) = 30000;  // corner 0 of cell (14, 10)
  const RouteResult r = new_track(8, 10, 20, 10);
  ASSERT_EQ(r.found, 1);
  for (const PathCell& c : r.path) EXPECT_FALSE(c.x == 14 && c.y == 10);
  for (std::uint64_t y = 0; y <= map.height; ++y) corner(14, y) = 30000;
  EXPECT_EQ(new_track(8, 10, 20, 10).found, 0);
  for (std::uint64_t y = 0; y <= map.height; ++y) corner(14, y) = 0x8000;  // the lowest height
  EXPECT_EQ(new_track(8, 10, 20, 10).found, 0);
}

TEST_F(PathFixture, RefusedEndsGiveNoRouteAtOnce) {
  water(5, 5);
  at(6, 6)[tile::FLAGS.offset] |= tile::FLAG_HAS_MARKED;
  EXPECT_EQ(new_track(-1, 10, 20, 10).found, 0);
  EXPECT_EQ(new_track(8, 10, 40, 10).found, 0);
  EXPECT_EQ(new_track(5, 5, 20, 10).found, 0);
  EXPECT_EQ(new_track(8, 10, 6, 6).found, 0);
  // A band of water is bridged straight, each cell in it of water class 2.
  for (std::int32_t y = 0; y < 30; ++y) water(15, y);
  const RouteResult r = new_track(8, 10, 20, 10);
  ASSERT_EQ(r.found, 1);
  bool bridged = false;
  for (const PathCell& c : r.path) {
    if (c.x == 15) {
      EXPECT_EQ(c.water_class, 2);
      bridged = true;
    }
  }
  EXPECT_TRUE(bridged);
}

TEST_F(PathFixture, AStraightRiverIsCrossedAtRightAnglesOnly) {
  for (std::int32_t y = 0; y < 30; ++y) river(14, y);
  const RouteResult r = new_track(8, 10, 20, 10);
  ASSERT_EQ(r.found, 1);
  std::vector<std::uint8_t> codes;
  for (auto it = r.path.rbegin(); it != r.path.rend(); ++it)
    if (it->river_code != 0) codes.push_back(it->river_code);
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{1, 2, 3}));
  // Out of a river cell: east is the crossing, north runs along the river.
  EXPECT_TRUE(path_step_test(ctx, scope(), 14, 10, 2, 6, false, false, 2, 0));
  EXPECT_FALSE(path_step_test(ctx, scope(), 14, 10, 0, 4, false, false, 2, 0));
  EXPECT_FALSE(path_step_test(ctx, scope(), 14, 10, 2, 6, false, false, 0, 0));
  // Two cells wide, the river cannot be crossed anywhere.
  for (std::int32_t y = 0; y < 30; ++y) river(15, y);
  EXPECT_EQ(new_track(8, 10, 20, 10).found, 0);
}

TEST_F(PathFixture, RiverBendsAndJunctions) {
  struct Case {
    std::vector<std::pair<std::int32_t, std::int32_t>> arms;
    std::uint8_t allowed;  // bit d: a step in direction d leaves the bend
  };
  const std::vector<Case> cases = {
      {{{0, -1}, {1, 0}}, 0x22},          // north and east: 1 and 5
      {{{1, 0}, {0, 1}}, 0x88},           // east and south: 3 and 7
      {{{0, -1}, {1, 0}, {0, 1}}, 0x00},  // a junction of three arms
  };
  for (const Case& c : cases) {
    for (std::int32_t y = 8; y <= 12; ++y)
      for (std::int32_t x = 8; x <= 12; ++x) at(x, y)[0] &= ~tile::KIND_RIVER;
    river(10, 10);
    for (const auto& [dx, dy] : c.arms) river(10 + dx, 10 + dy);
    for (std::int32_t d = 0; d < 8; ++d)
      EXPECT_EQ(path_step_test(ctx, scope(), 10, 10, d, d ^ 4, false, false, 2, 0),
                ((c.allowed >> d) & 1) != 0)
          << "direction " << d;
  }
}

TEST_F(PathFixture, RoadsWaterAndRights) {
  at(10, 10)[tile::TREES.offset] |= tile::TREES_KEEP_BLOCKED;
  at(11, 10)[tile::TREES.offset] |= tile::TREES_KEEP_BLOCKED;
  EXPECT_FALSE(path_step_test(ctx, scope(), 10, 10, 2, 6, false, false, 0, 0));
  EXPECT_TRUE(path_step_test(ctx, scope(), 9, 10, 2, 6, false, false, 0, 0));
  water(12, 12);
  EXPECT_FALSE(path_step_test(ctx, scope(), 11, 12, 2, 6, false, false, 0, 0));
  EXPECT_TRUE(path_step_test(ctx, scope(), 11, 12, 2, 6, false, false, 0, 1));
  // Track rights without train rights: only a human chairman may lay there.
  for (const bool human : {false, true}) {
    const std::int32_t a = add_company(human, 0);
    formats::put(map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(a))->bytes,
                 company::TERRITORY_ACCESS.at(1), std::uint8_t{0x02});
    StepTestScope s = scope();
    s.company = a;
    s.rights_check = 1;
    EXPECT_EQ(path_step_test(ctx, s, 5, 5, 2, 6, false, false, 0, 0), human);
  }
}

TEST_F(PathFixture, AHumanWithTrackBeginsOnlyNearItsOwnTrack) {
  const std::int32_t a = add_company(true, 5);
  const std::int32_t cpu = add_company(false, 5);
  lay(10, 10, 0x44, static_cast<std::uint8_t>(a));
  lay(20, 10, 0x44, 99);
  lay(11, 12, 0x44, 99);
  EXPECT_TRUE(company_may_build_at(ctx, cpu, 5, 5));
  EXPECT_TRUE(company_may_build_at(ctx, a, 10, 10));   // its own track
  EXPECT_TRUE(company_may_build_at(ctx, a, 11, 12));   // track within two cells of its own
  EXPECT_FALSE(company_may_build_at(ctx, a, 20, 10));  // track far away
  EXPECT_FALSE(company_may_build_at(ctx, a, 9, 10));   // no track at all
  namespace g = formats::global_field;
  formats::put(map.global, g::HUMAN_TRACK_ON_ANY, std::uint8_t{1});
  EXPECT_TRUE(company_may_build_at(ctx, a, 20, 10));
  EXPECT_FALSE(company_may_build_at(ctx, a, 9, 10));
  formats::put(map.global, g::HUMAN_TRACK_ANYWHERE, std::uint8_t{1});
  EXPECT_TRUE(company_may_build_at(ctx, a, 9, 10));
  // Both ends refused: no route.
  formats::put(map.global, g::HUMAN_TRACK_ANYWHERE, std::uint8_t{0});
  formats::put(map.global, g::HUMAN_TRACK_ON_ANY, std::uint8_t{0});
  EXPECT_EQ(new_track(5, 5, 30, 20, a).found, 0);
}

TEST_F(PathFixture, WaterClassesAndTheMapEdge) {
  water(0, 5);
  EXPECT_EQ(water_crossing_class(ctx, 0, 5, 2), 2);
  EXPECT_EQ(water_crossing_class(ctx, 1, 5, 6), 1);
  EXPECT_EQ(water_crossing_class(ctx, 1, 5, 2), 3);
  EXPECT_EQ(water_crossing_class(ctx, 0, 6, 6), 0);  // west of the edge is not water
  EXPECT_EQ(river_crossing_code(ctx, false, 0, 6, 6), 0);
}

TEST_F(PathFixture, ExistingTrackIsFollowedAndMayReverse) {
  // A line east from (5, 10) to (15, 10) with a stub north at (10, 9).
  for (std::int32_t x = 5; x <= 15; ++x) lay(x, 10, x == 5 ? 0x04 : x == 15 ? 0x40 : 0x44);
  const RouteRequest along{.from_x = 5, .from_y = 10, .to_x = 15, .to_y = 10, .want_path = 1};
  const RouteResult r = path_search(ctx, along);
  ASSERT_EQ(r.found, 1);
  EXPECT_EQ(r.path.size(), 11u);
  EXPECT_TRUE(r.cell_costs.empty());
  EXPECT_EQ(path_search(ctx, {.from_x = 5, .from_y = 10, .to_x = 10, .to_y = 9}).found, 0);
  // Starting westward on the line's middle, the route reverses at the end.
  const RouteResult back = path_search(
      ctx, {.from_x = 10, .from_y = 10, .to_x = 15, .to_y = 10, .start_direction = 2, .want_path = 1});
  ASSERT_EQ(back.found, 1);
  // From a cell to itself along its own track: that one cell.
  const RouteResult same = path_search(
      ctx, {.from_x = 8, .from_y = 10, .to_x = 8, .to_y = 10, .start_direction = 2, .want_path = 1});
  ASSERT_EQ(same.found, 1);
  EXPECT_EQ(same.path.size(), 1u);
  // Counting off an owner fills the counts even without a path asked for.
  const RouteResult counted =
      path_search(ctx, {.from_x = 5, .from_y = 10, .to_x = 15, .to_y = 10, .count_owner = 3});
  EXPECT_EQ(counted.found, 1);
  EXPECT_EQ(ctx.walked_count, static_cast<std::int32_t>(counted.path.size()) - 1);
  EXPECT_EQ(ctx.off_owner_count, ctx.walked_count);
}

TEST_F(PathFixture, AnEndDirectionNoStateReachesGivesNoRoute) {
  // Track only east-west: a goal demanded on the north-south axis is never reached.
  for (std::int32_t x = 5; x <= 15; ++x) lay(x, 10, x == 5 ? 0x04 : x == 15 ? 0x40 : 0x44);
  EXPECT_EQ(path_search(ctx, {.from_x = 5, .from_y = 10, .to_x = 15, .to_y = 10, .end_direction = 0}).found,
            0);
  EXPECT_EQ(path_search(ctx, {.from_x = 5, .from_y = 10, .to_x = 15, .to_y = 10, .end_direction = 6}).found,
            1);
}

}  // namespace
}  // namespace kelvo::sim
