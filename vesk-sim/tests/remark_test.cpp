/*
 * Checks what follows from laying track: the marks that tiles and track records carry, the
 * levelling of the ground and the price of a piece. The fixture strips a demo world of its track
 * and lays single records by hand; a marking pass over a rectangle then works out blocked tiles,
 * bridge ends and piece codes from each tile and its neighbours. Prices are tested on plain input
 * structs, then once through the map. The last cases check that the generated save and its tables
 * hold what such work relies on, and that opening and saving settle into the same bytes.
 */
#include "sim_fixture.hpp"
#include "tools/make-game/estate_data.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-sim/build/route.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/build/track.hpp"
#include "vesk-sim/context.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
using formats::PoolKind;

// A demo world with every tile cleared of track, rivers, bridges and
// track-blocked marks, so that each case lays exactly what it tests.
struct TrackFixture : ::testing::Test {
  World world = test::demo_world();
  formats::Map& map = world.state->map;
  OpRun run{*world.state, world.clock, world.random, world.game_random};
  OpContext& ctx = run.ctx();

  TrackFixture() {
    // Only the tiles let go of their track; the demo world's records stay in the pool, where no
    // tile names them. The masks keep the low bits, such as the overlay kind in the low nibble of
    // FLAGS.
    for (std::size_t i = 0; i < map.tile_count(); ++i) {
      MutBytes t = map.tile(i);
      formats::put(t, tile::TRACK, 0);
      t[0] &= ~tile::KIND_RIVER;
      t[tile::FLAGS.offset] &= 0x1F;
      t[tile::TREES.offset] &= 0x1F;
      t[tile::MARKS.offset] &= 0x3F;
    }
  }
  MutBytes at(std::int32_t x, std::int32_t y) {
    return map.tile(static_cast<std::size_t>(y) * map.width + x);
  }
  // The record's id; a reference would not survive the next allocation.
  std::uint16_t lay(std::int32_t x, std::int32_t y, std::uint8_t pieces, std::uint8_t flags35 = 0,
                    std::uint8_t b5 = 0, std::uint8_t level = 0) {
    // Bit n of pieces is direction n, clockwise from north: 0x01 north, 0x04 east, 0x10 south,
    // 0x40 west, with the diagonals between. A second piece laid on a tile gets a new record and
    // leaves the old one in the pool.
    ByteVec rec(track::STORED_SIZE, 0);
    formats::put(rec, track::CONNECTION, pieces);
    formats::put(rec, track::SHEET_FLAGS, flags35);
    formats::put(rec, track::PIECE_FLAGS, b5);
    formats::put(rec, track::LEVEL, level);
    const auto id = formats::pool_alloc(map.pool(PoolKind::Track), std::move(rec)).value();
    formats::put(at(x, y), tile::TRACK, static_cast<std::uint16_t>(id));
    at(x, y)[tile::FLAGS.offset] |= tile::FLAG_HAS_TRACK;
    return static_cast<std::uint16_t>(id);
  }
  formats::RecordBytes& rec(std::uint16_t id) { return map.pool(PoolKind::Track).get(id)->bytes; }
  std::uint8_t marks(std::int32_t x, std::int32_t y) { return at(x, y)[tile::MARKS.offset]; }
};

// A piece leaving (5, 4) to the south-east enters (6, 5) from the north-west, so it cuts the
// north-east corner of (5, 5), which has no track itself. Corner set 1 stands for that corner, and
// the tile is blocked only while the rules list it. One neighbour that is not a bridge is enough
// for the corner to count.
TEST_F(TrackFixture, ADiagonalPastACornerBlocksTheTileInItsGroupsPass) {
  lay(5, 4, 0x08);  // north neighbour: south-east
  lay(6, 5, 0x80);  // east neighbour: north-west
  EXPECT_EQ(tile_track_blocked(ctx, 5, 5), 1);
  ctx.rules.corner_listed[1] = false;
  EXPECT_EQ(tile_track_blocked(ctx, 5, 5), 0);
  ctx.rules.corner_listed[1] = true;
  // Both neighbours bridges: no open neighbour, the corner does not count.
  at(5, 4)[tile::FLAGS.offset] |= tile::FLAG_RIVER_BRIDGE;
  at(6, 5)[tile::TREES.offset] |= tile::TREES_SPECIAL_TRACK;
  EXPECT_EQ(tile_track_blocked(ctx, 5, 5), 0);
  at(6, 5)[tile::TREES.offset] &= ~tile::TREES_SPECIAL_TRACK;
  EXPECT_EQ(tile_track_blocked(ctx, 5, 5), 1);
  EXPECT_EQ(tile_track_blocked(ctx, -1, 5), 0);
  EXPECT_EQ(tile_track_blocked(ctx, 5, static_cast<std::int32_t>(map.height)), 0);
}

TEST_F(TrackFixture, AGroupOneTileWithCornerCrossingsIsBlockedWithoutItsPair) {
  // 0x07 is north, north-east and east at once, for which no pair is listed. With the north
  // neighbour made a bridge, the block has to come from the tile's own record.
  lay(5, 5, 0x07, track::SECOND_SHEET);  // three directions: no pair
  lay(5, 4, 0x08, track::SECOND_SHEET);
  at(5, 4)[tile::FLAGS.offset] |= tile::FLAG_RIVER_BRIDGE;  // the corner alone does not block
  EXPECT_FALSE(ctx.rules.pair_listed[0x07]);
  EXPECT_EQ(tile_track_blocked(ctx, 5, 5), 1);
  // The rectangle includes both its ends, so this marks one tile. The result goes into two bytes,
  // MARKS and FLAGS, which must agree.
  tiles_mark_area(ctx, 5, 5, 5, 5);
  EXPECT_EQ(marks(5, 5) & tile::MARK_TRACK_BLOCKED, tile::MARK_TRACK_BLOCKED);
  EXPECT_EQ(at(5, 5)[tile::FLAGS.offset] & tile::FLAG_BLOCKED, tile::FLAG_BLOCKED);
}

TEST_F(TrackFixture, KindMarkRectStoresTheBlockedMarksOfItsRectangle) {
  auto blocked = [&](std::int32_t x, std::int32_t y) {
    return (marks(x, y) & tile::MARK_TRACK_BLOCKED) != 0 &&
           (at(x, y)[tile::FLAGS.offset] & tile::FLAG_BLOCKED) != 0;
  };
  lay(5, 4, 0x08);
  lay(6, 5, 0x80);  // blocks (5, 5)
  lay(15, 4, 0x08);
  lay(16, 5, 0x80);                                          // blocks (15, 5), outside the first rectangle
  // No track lies near (7, 7), so the pass must clear this leftover mark, while the same mark on
  // the river tile (8, 7) has to stay.
  at(7, 7)[tile::MARKS.offset] |= tile::MARK_TRACK_BLOCKED;  // stale
  at(8, 7)[tile::MARKS.offset] |= tile::MARK_TRACK_BLOCKED;
  at(8, 7)[0] |= tile::KIND_RIVER;  // a river tile keeps its mark
  tile_kind_mark_rect(ctx, 0, 0, 10, 10);
  EXPECT_TRUE(blocked(5, 5));
  EXPECT_FALSE(blocked(15, 5));
  EXPECT_EQ(marks(7, 7) & tile::MARK_TRACK_BLOCKED, 0);
  EXPECT_TRUE(blocked(8, 7));
  // The whole map and one past it, clamped.
  tile_kind_mark_rect(ctx, 0, 0, static_cast<std::int32_t>(map.width), static_cast<std::int32_t>(map.height));
  EXPECT_TRUE(blocked(15, 5));
}

TEST_F(TrackFixture, SpecialPiecesLearnTheirBridgeEnds) {
  const std::uint16_t a = lay(5, 5, 0x44, 0, 0x0C | 0x03);
  lay(6, 5, 0x44, 0, 0x0C);
  lay(4, 5, 0x44);
  tiles_mark_area(ctx, 0, 0, 10, 10);
  // The one special neighbour lies east, direction 2, so bits 5-6 hold 2, which is 0x40. 0x90 is
  // set besides and the low four bits stay, giving 0xDF.
  EXPECT_EQ(formats::get(rec(a), track::PIECE_FLAGS), 0xD0 | 0x0C | 0x03);
  EXPECT_EQ(at(5, 5)[tile::TREES.offset] & tile::TREES_SPECIAL_TRACK, tile::TREES_SPECIAL_TRACK);
  EXPECT_EQ(at(4, 5)[tile::TREES.offset] & tile::TREES_SPECIAL_TRACK, 0);
  // Two special neighbours: the last one's direction (west, 6) in bits 5-6.
  formats::put(rec(formats::get(at(4, 5), tile::TRACK)), track::PIECE_FLAGS, 0x0C);
  tiles_mark_area(ctx, 0, 0, 10, 10);
  // This is 0x4F: with special pieces on both sides the record is no longer an end, and the 0x90
  // is gone.
  EXPECT_EQ(formats::get(rec(a), track::PIECE_FLAGS), ((6 & 3) << 5) | 0x0F);
}

TEST_F(TrackFixture, StraightnessAndRaisedPieceCodes) {
  struct Case {
    std::uint8_t pieces;
    bool straight;
    std::uint8_t orientation;
  };
  // Two opposite bits make a straight piece, whose orientation is the lower bit's number: 0x44 has
  // bits 2 and 6, so 2. A lone bit counts as straight too. 0x05, north and east, is a bend, and
  // its orientation is not checked.
  for (const Case& c : {Case{0x11, true, 0}, Case{0x22, true, 1}, Case{0x44, true, 2}, Case{0x88, true, 3},
                        Case{0x05, false, 0}, Case{0x01, true, 0}}) {
    const std::uint16_t t = lay(3, 3, c.pieces, track::ELECTRIFIED);
    tiles_mark_area(ctx, 3, 3, 3, 3);
    EXPECT_EQ((formats::get(rec(t), track::SHEET_FLAGS) & track::STRAIGHT) != 0, c.straight) << int{c.pieces};
    if (c.straight) {
      EXPECT_EQ(formats::get(rec(t), track::ORIENTATION), c.orientation) << int{c.pieces};
    }
  }
  // Not electrified and no classification asked: never straight.
  const std::uint16_t plain = lay(3, 3, 0x11, track::STRAIGHT);
  tiles_mark_area(ctx, 3, 3, 3, 3);
  EXPECT_EQ(formats::get(rec(plain), track::SHEET_FLAGS) & track::STRAIGHT, 0);

  // A raised tile: level 1, east-west, then double; a north-east piece at a
  // river bend reading its own river sides.
  at(7, 7)[tile::FLAGS.offset] |= tile::FLAG_RIVER_BRIDGE;
  const std::uint16_t r = lay(7, 7, 0x44, 0, 0, 1);
  tiles_mark_area(ctx, 7, 7, 7, 7);
  EXPECT_EQ(formats::get(rec(r), track::RAISED_CODE), 4);
  EXPECT_EQ(formats::get(rec(r), track::SHEET_FLAGS) & track::STRAIGHT, 0);  // a bridge tile
  formats::put(rec(r), track::SHEET_FLAGS, track::SECOND_SHEET);
  tiles_mark_area(ctx, 7, 7, 7, 7);
  EXPECT_EQ(formats::get(rec(r), track::RAISED_CODE), 20);
  // 0x22 runs north-east to south-west. This tile and the one south of it both become river, so
  // that the river sides read for the code include the south.
  formats::put(rec(r), track::CONNECTION, 0x22);
  formats::put(rec(r), track::SHEET_FLAGS, track::RIVER_PIECE);
  at(7, 7)[0] |= tile::KIND_RIVER;
  at(7, 8)[0] |= tile::KIND_RIVER;
  tiles_mark_area(ctx, 7, 7, 7, 7);
  EXPECT_EQ(formats::get(rec(r), track::RAISED_CODE), 10);
  formats::put(rec(r), track::SHEET_FLAGS, track::RIVER_PIECE | track::CODE_FIXED);
  formats::put(rec(r), track::RAISED_CODE, 77);
  tiles_mark_area(ctx, 7, 7, 7, 7);
  EXPECT_EQ(formats::get(rec(r), track::RAISED_CODE), 77);
}

TEST_F(TrackFixture, TheBlockedMarkFollowsTheSnapshot) {
  // (2, 2): blocked for another reason; (3, 2): blocked by track that goes.
  at(2, 2)[tile::MARKS.offset] |= tile::MARK_TRACK_BLOCKED;
  lay(3, 2, 0x44);
  tiles_mark_area(ctx, 0, 0, 6, 6);
  EXPECT_TRUE(marks(3, 2) & tile::MARK_TRACK_BLOCKED);
  // The snapshot must come before the track is taken away, as it records which tiles are blocked
  // by track at that time. When a later pass finds such a tile free, it clears the mark; (2, 2),
  // not blocked by track, keeps its own.
  blocked_tiles_snapshot(ctx, 0, 0, 6, 6);
  ASSERT_TRUE(ctx.blocked.grid);
  // With both ends included, 0 to 6 is seven tiles a side, so 7 x 7 = 49 cells, stored by rows:
  // (3, 2) is cell 2 x 7 + 3 = 17.
  EXPECT_EQ(ctx.blocked.grid->size(), 49u);
  EXPECT_EQ((*ctx.blocked.grid)[2 * 7 + 3], 1);
  formats::put(at(3, 2), tile::TRACK, 0);
  tiles_mark_area(ctx, 0, 0, 6, 6);
  EXPECT_TRUE(marks(2, 2) & tile::MARK_TRACK_BLOCKED);
  EXPECT_FALSE(marks(3, 2) & tile::MARK_TRACK_BLOCKED);
  // The keep grid keeps what the snapshot would clear.
  lay(3, 2, 0x44);
  tiles_mark_area(ctx, 0, 0, 6, 6);
  blocked_tiles_snapshot(ctx, 0, 0, 6, 6);
  formats::put(at(3, 2), tile::TRACK, 0);
  ctx.keep_grid = ByteVec(map.tile_count(), 1);
  tiles_mark_area(ctx, 0, 0, 6, 6);
  EXPECT_TRUE(marks(3, 2) & tile::MARK_TRACK_BLOCKED);
}

TEST_F(TrackFixture, PendingMarksRunOnceAndOffTheMapOnlyClearTheFlag) {
  std::fill(map.elevations.begin(), map.elevations.end(), std::uint16_t{30});
  at(1, 1)[tile::MARKS.offset] &= ~0x21;
  // Nothing is pending yet, so the cleared bits stay clear. The next rectangle lies wholly off the
  // map; it must still use up the request, or it would come back at the next call.
  tiles_mark_pending(ctx);
  EXPECT_EQ(marks(1, 1) & 0x21, 0);
  ctx.pending_set = 1;
  ctx.pending = {-20, -20, -10, -10};
  tiles_mark_pending(ctx);
  EXPECT_EQ(ctx.pending_set, 0u);
  EXPECT_EQ(marks(1, 1) & 0x21, 0);
  ctx.pending_set = 1;
  ctx.pending = {0, 0, 2, 2};
  tiles_mark_pending(ctx);
  EXPECT_EQ(marks(1, 1) & 0x21, 0x21);  // flat and evenly shaded
}

TEST_F(TrackFixture, RiverSidesOfARiverTile) {
  at(0, 0)[0] |= tile::KIND_RIVER;
  at(1, 0)[0] |= tile::KIND_RIVER;
  at(0, 1)[0] |= tile::KIND_RIVER;
  // (0, 0) has river to the east (0x04) and south (0x10); its north and west lie off the map and
  // add nothing. For (1, 0) only the west counts: (0, 1) touches it just at a corner, and
  // diagonals are not river sides.
  EXPECT_EQ(river_connection_mask(map, false, 0, 0), 0x04 | 0x10);
  EXPECT_EQ(river_connection_mask(map, false, 1, 1), 0);  // no river of its own
  EXPECT_EQ(river_connection_mask(map, false, 1, 0), 0x40);
}

// Levelling.
struct LevelFixture : TrackFixture {
  std::int32_t h(std::int32_t x, std::int32_t y, std::uint32_t k) {
    return run.view().tile_corner_height(x, y, k);
  }
  // Writes a height straight into the map, past the record of changes. Corners run clockwise from
  // the north-west and a row has width + 1 vertices, so corner 1 of a tile is corner 0 of its east
  // neighbour, and setting one moves both.
  void set(std::int32_t x, std::int32_t y, std::uint32_t k, std::int32_t v) {
    const std::size_t dx[4] = {0, 1, 1, 0}, dy[4] = {0, 0, 1, 1};
    map.elevations[(y + dy[k]) * (map.width + 1) + x + dx[k]] = static_cast<std::uint16_t>(v);
  }
};

TEST_F(LevelFixture, HeldCornersStayAndFreeOnesFollow) {
  set(4, 4, 0, 100);
  set(4, 4, 1, 100);
  EXPECT_TRUE(level_edge(ctx, 4, 4, 0, 1));  // equal: levelled as they are
  // A north-south piece holds the vertices at its corner positions 1 and 3.
  lay(4, 4, 0x11);
  EXPECT_TRUE(vertex_free(ctx, 4, 4, 0));
  EXPECT_FALSE(vertex_free(ctx, 4, 4, 1));
  EXPECT_FALSE(vertex_free(ctx, 4, 4, 3));
  EXPECT_TRUE(vertex_free(ctx, 4, 4, 2));
  set(4, 4, 1, 700);
  set(4, 4, 0, 10);
  // Changes are recorded from here on. Corner 1 is held at 700, so corner 0 would follow it there
  // but is stopped at 510, the greatest height.
  ctx.elevation_changes.emplace();
  EXPECT_TRUE(level_edge(ctx, 4, 4, 0, 1));
  EXPECT_EQ(h(4, 4, 1), 700);  // held
  EXPECT_EQ(h(4, 4, 0), 510);  // clamped
  set(4, 4, 3, 5);
  EXPECT_FALSE(level_edge(ctx, 4, 4, 1, 3));  // both held
  EXPECT_EQ(h(4, 4, 3), 5);
  // Both free: they meet halfway, rounded down.
  set(8, 8, 0, -3);
  set(8, 8, 1, 0);
  // (-3 + 0) / 2 is -1.5, which goes down to -2; plain integer division would cut it to -1.
  EXPECT_TRUE(level_edge(ctx, 8, 8, 0, 1));
  EXPECT_EQ(h(8, 8, 0), -2);
  EXPECT_EQ(h(8, 8, 1), -2);
  corner_set(ctx, 8, 8, 0, 9000);
  EXPECT_EQ(h(8, 8, 0), 510);
  ASSERT_TRUE(ctx.elevation_changes);
  const auto v = [&](std::int32_t x, std::int32_t y) {
    return y * static_cast<std::int32_t>(map.width + 1) + x;
  };
  // Each entry is a vertex with its height before its first change. The later corner_set at (8, 8)
  // adds no second entry, since -3, not the -2 in between, is where that vertex started. Vertex
  // (9, 8) is corner 1 of tile (8, 8).
  EXPECT_EQ(*ctx.elevation_changes,
            (std::vector<OpContext::VertexChange>{{v(4, 4), 10}, {v(8, 8), -3}, {v(9, 8), 0}}));
}

TEST_F(LevelFixture, SegmentsAndSpansKeepHeightsInRange) {
  std::fill(map.elevations.begin(), map.elevations.end(), std::uint16_t{0});
  set(10, 10, 0, 500);
  set(10, 10, 1, 500);
  // The start at 500 is only 10 below the upper limit, while the rest of the map lies at 0.
  // Directions 3, 2 and 5 lead south-east, east and south-west.
  EXPECT_TRUE(level_segment(ctx, 10, 10, 0, true));
  EXPECT_TRUE(level_segment(ctx, 10, 10, 3, true));
  EXPECT_TRUE(level_span(ctx, 10, 10, 2, 13, 10));
  EXPECT_TRUE(level_span(ctx, 10, 10, 5, 9, 11));
  for (std::uint16_t e : map.elevations) {
    EXPECT_GE(static_cast<std::int16_t>(e), -255);
    EXPECT_LE(static_cast<std::int16_t>(e), 510);
  }
  // A step onto a river changes nothing.
  at(11, 9)[0] |= tile::KIND_RIVER;
  set(10, 10, 1, 300);
  const auto mid = map.elevations;
  EXPECT_FALSE(level_segment(ctx, 10, 10, 1, true));
  EXPECT_EQ(map.elevations, mid);
}

// Track prices.
RuleConstants price_rules() {
  RuleConstants k;
  k.track_costs = {500, 1500, 800, 2400, 2000, 6000, 3000, 9000, 4000, 12000, 6000, 18000};
  k.class_factors.fill(1.0f);
  k.five_factors.fill(1.0f);
  return k;
}
TrackCostInput on_track(std::uint8_t pieces, std::uint8_t double_track = 0) {
  TrackCostInput in;
  in.byte2 = tile::FLAG_HAS_TRACK;
  in.track = TrackFacts{.double_track = double_track, .pieces = pieces};
  in.piece_price = 2000;
  in.electrification_price = 5000;
  return in;
}

TEST(TrackPrice, TableOfPieces) {
  const RuleConstants k = price_rules();
  struct Case {
    const char* what;
    TrackCostInput in;
    TrackCost want;
  };
  auto with = [](TrackCostInput in, auto f) {
    f(in);
    return in;
  };
  const TrackCostInput ew = on_track(0x44);
  // With piece price 2000 and electrification 5000, new straight track is 2000, a diagonal 2000 x
  // 1.4 = 2800, double track 2000 x 1.5 = 3000 and electrified track 2000 + 5000 = 7000.
  // Electrifying the first edge of existing track comes to 5000 + 1500 = 6500. Track that already
  // has what is asked for costs nothing.
  const Case cases[] = {
      {"water span", with(ew, [](auto& i) { i.water_span = 2, i.factor = 1.5f; }), {false, 0, 180000}},
      {"water span, no double", with(ew, [](auto& i) { i.water_span = 1, i.byte3 = 0x40; }), {false, 0, 0}},
      {"doubling single track",
       with(ew, [](auto& i) { i.toward = 2, i.toward_back = 6; }),
       {true, 2000, 4000}},
      {"single on single",
       with(ew, [](auto& i) { i.toward = 2, i.toward_back = 6, i.single = 1; }),
       {true, 0, 0}},
      {"already double",
       with(on_track(0x44, 1), [](auto& i) { i.toward = 2, i.toward_back = 6; }),
       {true, 0, 0}},
      {"new straight single",
       with(ew, [](auto& i) { i.track.reset(), i.byte2 = 0, i.single = 1, i.toward = 0; }),
       {true, 0, 2000}},
      {"new diagonal single",
       with(ew, [](auto& i) { i.track.reset(), i.byte2 = 0, i.single = 1, i.toward = 1; }),
       {true, 0, 2800}},
      {"new straight double",
       with(ew, [](auto& i) { i.track.reset(), i.byte2 = 0, i.toward = 0; }),
       {true, 0, 3000}},
      {"electrify the first edge",
       with(ew, [](auto& i) { i.toward = 2, i.single = 1, i.electric = 1; }),
       {true, 1500, 6500}},
      {"new electrified",
       with(ew, [](auto& i) { i.toward = 0, i.single = 1, i.electric = 1; }),
       {true, 0, 7000}},
      {"already electrified",
       with(ew, [](auto& i) { i.toward = 2, i.single = 1, i.electric = 1, i.track->electrified = true; }),
       {true, 0, 0}},
      {"overlay 3", with(ew, [](auto& i) { i.track.reset(), i.byte2 = 3, i.byte3 = 7; }), {true, 0, 1000}},
      {"overlay 2 by variant",
       with(ew, [](auto& i) { i.track.reset(), i.byte2 = 2, i.byte3 = 7; }),
       {true, 0, 7000}},
      {"overlay on a track tile", with(ew, [](auto& i) { i.byte2 = 0x22, i.byte3 = 7; }), {true, 0, 0}},
      {"river piece over another's track",
       with(ew, [](auto& i) { i.byte2 |= 0x80, i.river_kind = 2, i.company = 3, i.track->owner = 4; }),
       {true, 0, 0}},
      {"river piece keeping the bridge type",
       with(ew,
            [](auto& i) {
              i.byte2 |= 0x80, i.river_kind = 4, i.single = 1, i.bridge_type = 2, i.track->bridge = 2;
            }),
       {true, 0, 0}},
      {"river piece, stored bridge type beyond the table",
       with(ew, [](auto& i) { i.byte2 |= 0x80, i.river_kind = 7, i.bridge_type = 2, i.track->bridge = 200; }),
       {true, 500, 2000}},
  };
  for (const Case& c : cases) EXPECT_EQ(track_cost_estimate(k, c.in), c.want) << c.what;
}

TEST(TrackPrice, EconomyAndTerrainScaleThePriceOnly) {
  RuleConstants k = price_rules();
  k.class_factors[4] = 1.5f;
  k.five_factors[3] = 0.5f;
  TrackCostInput in = on_track(0x44);
  in.toward = 2;
  in.terrain_class = 4;
  in.economy = 3;
  // Doubling in one direction instead of two halves the 4000 of the table to 2000, and 2000 x 1.5
  // x 0.5 = 1500. The middle value is halved to 1000 in the same way, but neither factor touches
  // it.
  EXPECT_EQ(track_cost_estimate(k, in), (TrackCost{true, 1000, 1500}));
}

TEST_F(TrackFixture, EveryCellOfTheMapIsPriced) {
  lay(2, 2, 0x44);
  at(3, 3)[tile::TERRITORY.offset] = 40;       // a territory no record or block exists for
  formats::put(at(4, 4), tile::TRACK, 60000);  // a record the pool lacks
  // The direction argument runs from -1 to 7 as the cells go by. The results are dropped: what
  // counts is that the cells with an unknown territory or track id are priced without a crash.
  for (std::int32_t y = 0; y < static_cast<std::int32_t>(map.height); ++y)
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(map.width); ++x)
      (void)track_cell_price(ctx, x, y, (x + y) % 9 - 1, -1, 0, 0, 1);
  const CellPrice p = track_cell_price(ctx, 3, 3, 2, 6, 0, 0, 0);
  EXPECT_GT(p.cost, 0u);
  EXPECT_EQ(track_cell_price(ctx, 2, 2, -1, -1, 0, 1, 0).second, 0);  // not valid: no value
}

}  // namespace
}  // namespace kelvo::sim

namespace kelvo::sim {
namespace {

// What the construction steps need of the synthetic save, and its round trip.
TEST(SyntheticSave, MarkChainsNameRealRecordsAndTheTracksVary) {
  const formats::Map& map = test::demo_save();
  std::array<std::size_t, 6> kinds{};
  const formats::RecordPool& marks = map.pool(PoolKind::Struct);
  for (std::size_t i = 0; i < map.tile_count(); ++i) {
    std::uint16_t id = formats::get(map.tile(i), tile::CHAIN);
    std::uint8_t last = 255;
    for (std::size_t steps = 0; id != 0 && steps <= marks.records.size(); ++steps) {
      const formats::PoolRecord* r = marks.get(id);
      ASSERT_NE(r, nullptr);
      const std::uint8_t kind = formats::get(r->bytes, formats::struct_record::KIND);
      const std::int32_t value = formats::get(r->bytes, formats::struct_record::VALUE);
      ASSERT_LE(kind, last);  // highest kind first
      last = kind;
      ASSERT_LT(kind, kinds.size());
      ++kinds[kind];
      const PoolKind named = kind == 1   ? PoolKind::Anim
                             : kind == 2 ? PoolKind::Car
                             : kind == 3 ? PoolKind::Industry
                             : kind == 4 ? PoolKind::Station
                                         : PoolKind::Place;
      EXPECT_NE(map.pool(named).get(static_cast<std::uint64_t>(value)), nullptr) << int{kind};
      if (kind == 3) {
        EXPECT_TRUE(map.tile(i)[tile::FLAGS.offset] & tile::FLAG_HAS_MARKED);
      }
      id = formats::get(r->bytes, formats::struct_record::NEXT);
    }
  }
  EXPECT_GT(kinds[1], 0u);  // the animated objects
  EXPECT_GT(kinds[3], 0u);
  EXPECT_GT(kinds[4], 0u);
  EXPECT_GT(kinds[5], 0u);

  std::size_t doubles = 0, spans = 0, bridges = 0, rivers = 0;
  std::array<bool, 16> overlays{};
  for (std::size_t i = 0; i < map.tile_count(); ++i) {
    const Bytes t = map.tile(i);
    rivers += (t[0] & tile::KIND_RIVER) != 0;
    if ((t[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK) == 0) overlays[t[tile::FLAGS.offset] & 0x0F] = true;
    const formats::PoolRecord* r = map.pool(PoolKind::Track).get(formats::get(t, tile::TRACK));
    if (!r) continue;
    doubles += (formats::get(r->bytes, track::SHEET_FLAGS) & track::SECOND_SHEET) != 0;
    spans += (formats::get(r->bytes, track::PIECE_FLAGS) & track::SPECIAL_PIECE) != 0;
    bridges += formats::get(r->bytes, track::LEVEL) != 0 && (t[tile::FLAGS.offset] & tile::FLAG_RIVER_BRIDGE);
  }
  EXPECT_GT(doubles, 0u);
  // The river crossing's two banks and bridge, and the human company's span run and bridge pair.
  EXPECT_EQ(spans, 2u + mkgame::ESTATE_SPAN_LAST - mkgame::ESTATE_SPAN_FIRST + 1);
  EXPECT_EQ(bridges, 1u + mkgame::ESTATE_BRIDGE_LAST - mkgame::ESTATE_BRIDGE_FIRST + 1);
  EXPECT_GE(rivers, map.height);
  EXPECT_TRUE(overlays[1] && overlays[3] && overlays[6]);
}

TEST(SyntheticSave, TrackTablesAreConsistent) {
  const formats::DataImage& image = test::tables().image;
  const RuleConstants k = load_rule_constants(image);
  for (std::uint32_t s = 0; s < 256; ++s) {
    const std::uint8_t a = image.read_u8(formats::FLAGS_A_VA + 2 * s);
    if (a != 99) {
      EXPECT_LT(a, 21) << s;
    }
    // 99 marks a set of directions without a pair. Each set takes two bytes in the table, so set s
    // is read at 2 * s.
    EXPECT_EQ(k.pair_listed[s], a != 99) << s;
    // A route end is a piece too.
    if (k.flags_b[s]) {
      EXPECT_TRUE(k.pair_listed[s]) << s;
    }
  }
  for (std::uint8_t s : {0x01, 0x11, 0x12, 0x44, 0x88}) EXPECT_TRUE(k.pair_listed[s]) << int{s};
  for (std::uint8_t s : {0x00, 0x03, 0x07, 0xFF}) EXPECT_FALSE(k.pair_listed[s]) << int{s};
  // The index is a set of four corner bits. 0 means that no corner is cut, which must not block a
  // tile; each of the other 15 sets is listed.
  EXPECT_FALSE(k.corner_listed[0]);
  for (std::size_t c = 1; c < 16; ++c) EXPECT_TRUE(k.corner_listed[c]) << c;
}

TEST(SyntheticSave, AnOlderSaveIsReMarkedWhenItOpens) {
  const World w = World::from_loaded(
      mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9020, true)), test::tables(), 3);
  const formats::Map& map = w.state->map;
  std::size_t plain = 0, raised = 0, specials = 0;
  for (std::size_t i = 0; i < map.tile_count(); ++i) {
    const Bytes t = map.tile(i);
    const formats::PoolRecord* r = map.pool(PoolKind::Track).get(formats::get(t, tile::TRACK));
    if (!r) continue;
    // Special pieces are sorted out first, then raised ones. What is left is track on the ground,
    // whose tiles must carry the blocked mark in both bytes.
    if (formats::get(r->bytes, track::PIECE_FLAGS) & track::SPECIAL_PIECE) {
      ++specials;
      EXPECT_TRUE(t[tile::TREES.offset] & tile::TREES_SPECIAL_TRACK);
    } else if (formats::get(r->bytes, track::LEVEL) != 0) {
      ++raised;
      EXPECT_EQ(formats::get(r->bytes, track::RAISED_CODE), 4);  // level 1, east-west, single
    } else {
      ++plain;
      EXPECT_TRUE(t[tile::MARKS.offset] & tile::MARK_TRACK_BLOCKED) << i;
      EXPECT_TRUE(t[tile::FLAGS.offset] & tile::FLAG_BLOCKED) << i;
    }
  }
  EXPECT_GT(plain, 0u);
  EXPECT_EQ(raised, 1u);
  EXPECT_EQ(specials, 2u);
}

TEST(SyntheticSave, SavingTwiceGivesTheSameBytes) {
  for (const formats::Map& source :
       {test::demo_save(), mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9020, true))}) {
    World first = World::from_loaded(source, test::tables(), 3);
    const ByteVec once = first.to_save().to_bytes();
    auto reread = formats::Map::parse(once);
    ASSERT_TRUE(reread) << reread.error().text();
    World second = World::from_loaded(*reread, test::tables(), 3);
    // The second save is compared with the first, not with the source, since opening an older save
    // changes it. What must hold is that one round of loading and saving settles the state.
    EXPECT_EQ(second.to_save().to_bytes(), once);
  }
}

}  // namespace
}  // namespace kelvo::sim
