/*
 * Checks track laying at two levels. The first half calls track_lay_route directly on a fixture
 * map, then reads back the track records, the company's counters and accounts, the global totals
 * and what was left pending in ctx. The second half sends the job as a player command to a demo
 * world, parses the saved bytes again and compares them with values taken before the command.
 * There, ready_company has to run before the command, because the expected values build on the
 * fields it writes, and open_row finds ground where every piece laid is new.
 */
#include "build_fixture.hpp"
#include "vesk-formats/records/p80.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/build/route.hpp"

namespace kelvo::sim {
namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
namespace company = formats::company_record;
namespace global = formats::global_field;
using formats::PoolKind;

// The member initialiser adds the company, so c names a real record before a test body runs. Each
// test gets a new fixture object and therefore starts from fresh counters.
struct LayTrackTest : test::BuildFixture {
  std::int32_t c = add_company();

  // The defaults ask for double track without electrification. The bridge type is fixed at 1, so
  // tests vary only the ends, the start direction and these two switches.
  TrackResult lay(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t single = 0,
                  std::uint8_t electric = 0, std::int32_t start = -1) {
    return track_lay_route(ctx, {.company = c,
                                 .x1 = x1,
                                 .y1 = y1,
                                 .x2 = x2,
                                 .y2 = y2,
                                 .start_direction = start,
                                 .bridge_type = 1,
                                 .single = single,
                                 .electric = electric});
  }
  template <typename T>
  T track_field(std::int32_t x, std::int32_t y, formats::Field<T> f) {
    // The lookup goes from tile to track id to record on every call, so it shows the state after
    // the latest change. The tile needs a track first: id 0 means none, which is why the loop
    // below asserts the id before reading fields.
    return formats::get(Bytes(record(PoolKind::Track, track_id(x, y))), f);
  }
  std::int32_t company_i32(formats::Field<std::int32_t> f) {
    return formats::get(Bytes(record(PoolKind::Company, c)), f);
  }
  double account(std::size_t k) {
    return formats::get(Bytes(record(PoolKind::Company, c)), company::ACCOUNTS.at(k));
  }
  // As the tests below show, slot 0 follows the pieces laid, slot 2 reaches 11 with eleven double
  // pieces and slot 3 reaches 5 with five electrified ones.
  std::uint32_t total(std::size_t k) { return formats::get(Bytes(map.global), global::TRACK_TOTALS.at(k)); }
};

TEST_F(LayTrackTest, AStraightRouteIsLaidDoubledPricedAndBooked) {
  const double cash = account(0);
  // The start values differ from the 0 and 29 expected further down, so those results can only
  // come from laying the route.
  for (std::size_t k = 0; k < 4; ++k)
    formats::put(map.global, global::LIMITS.at(k), k < 2 ? 9999u : UINT32_MAX);
  const TrackResult r = lay(5, 10, 15, 10);
  ASSERT_EQ(r.laid, 1);
  // Both ends count: 15 - 5 + 1 = 11.
  EXPECT_EQ(r.cells, 11);
  EXPECT_GT(r.cost, 0);
  for (std::int32_t x = 5; x <= 15; ++x) {
    ASSERT_NE(track_id(x, 10), 0);
    // The byte holds one bit per linked neighbour. The first tile links only towards x + 1 (0x04),
    // the last only towards x - 1 (0x40), and those between have both: 0x04 | 0x40 = 0x44.
    const std::uint8_t bits = x == 5 ? 0x04 : x == 15 ? 0x40 : 0x44;
    EXPECT_EQ(track_field(x, 10, track::CONNECTION), bits);
    EXPECT_EQ(track_field(x, 10, track::OWNER), c);
    EXPECT_EQ(track_field(x, 10, track::SHEET_FLAGS) & track::SECOND_SHEET, 1);
    EXPECT_EQ(track_field(x, 10, track::GRADE), 0);
    EXPECT_GT(track_field(x, 10, track::COST_SHARE), 0);
    EXPECT_NE(at(x, 10)[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK, 0);
  }
  EXPECT_EQ(company_i32(company::TRACK_PIECES), 11);
  EXPECT_EQ(company_i32(company::TRACK_SINGLE), 0);
  EXPECT_EQ(company_i32(company::TRACK_DOUBLE), 11);
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Company, c)), company::TERRITORY_TRACK.at(1)), 11);
  EXPECT_EQ(total(0), 11u);
  EXPECT_EQ(total(2), 11u);
  // The cost is moved, not just deducted: account 0 falls by it and account 3 rises by it. The
  // second check takes for granted that a new company's account 3 starts at zero.
  EXPECT_EQ(account(0), cash - r.cost);
  EXPECT_EQ(account(3), r.cost);
  EXPECT_LT(company_i32(company::TRACK_CELLS_LEFT), 10000);  // by the new pieces the search counted
  // The company's box takes its own track, the global box the whole square.
  EXPECT_EQ(company_i32(company::NETWORK_BOX.at(2)), 15);
  EXPECT_EQ(formats::get(Bytes(map.global), global::LIMITS.at(0)), 0u);
  EXPECT_EQ(formats::get(Bytes(map.global), global::LIMITS.at(3)), 29u);
  EXPECT_TRUE(ctx.pending_set);
  // The route's box grown by one tile on each side: columns 5 to 15 become 4 to 16 and row 10
  // becomes 9 to 11.
  EXPECT_EQ(ctx.pending, (TileRect{4, 9, 16, 11}));
  EXPECT_EQ(ctx.triggers, (std::vector<std::uint8_t>{4}));
  // The row is level, so no corner moves and the optional stays empty.
  EXPECT_FALSE(ctx.elevation_changes.has_value());
}

TEST_F(LayTrackTest, SingleAndElectrifiedTrackKeepTheirCounters) {
  ASSERT_EQ(lay(5, 10, 9, 10, 1, 1).laid, 1);
  EXPECT_EQ(company_i32(company::TRACK_SINGLE), 5);
  EXPECT_EQ(company_i32(company::TRACK_DOUBLE), 0);
  EXPECT_EQ(company_i32(company::TRACK_ELECTRIC), 5);
  EXPECT_EQ(total(3), 5u);
  EXPECT_EQ(track_field(7, 10, track::SHEET_FLAGS) & track::ELECTRIFIED, track::ELECTRIFIED);
  // Over its own track: nothing is counted again.
  ASSERT_EQ(lay(5, 10, 9, 10, 1, 0).laid, 1);
  // Laying over existing track keeps the links of a middle tile, and the piece count below stays 5
  // instead of becoming 10.
  EXPECT_EQ(track_field(7, 10, track::CONNECTION), 0x44);
  EXPECT_EQ(company_i32(company::TRACK_PIECES), 5);
  // Double, then single again.
  track_set_double(ctx, 7, 10, 1);
  EXPECT_EQ(company_i32(company::TRACK_DOUBLE), 1);
  // Switching back has to undo both sides of the move: double returns to 0 and single to 5, so the
  // piece is neither lost nor counted twice.
  track_set_double(ctx, 7, 10, 0);
  EXPECT_EQ(company_i32(company::TRACK_DOUBLE), 0);
  EXPECT_EQ(company_i32(company::TRACK_SINGLE), 5);
  // A tile that refuses double track stays single.
  at(7, 10)[tile::TREES.offset] |= tile::TREES_SPECIAL_TRACK;
  track_set_double(ctx, 7, 10, 1);
  EXPECT_EQ(track_field(7, 10, track::SHEET_FLAGS) & track::SECOND_SHEET, 0);
}

TEST_F(LayTrackTest, ATargetAtTheOriginIsTheNeighbourInTheStartDirection) {
  const TrackResult r = lay(10, 10, 10, 10);  // start -1: north-west
  ASSERT_EQ(r.laid, 1);
  EXPECT_EQ(r.cells, 2);
  EXPECT_NE(track_id(9, 9), 0);
  // The start tile has a single link, so 0x80 is the bit towards (9, 9), the tile found laid
  // above.
  EXPECT_EQ(track_field(10, 10, track::CONNECTION), 0x80);
}

TEST_F(LayTrackTest, NoRouteOrAFullTrackPoolChangesNothing) {
  // The copy has to be taken before the first attempt, because both refusals are compared with it.
  const formats::Map before = map;
  EXPECT_EQ(lay(5, 10, 45, 10), TrackResult{});
  // A pool that can hand out only a few more ids lays nothing.
  formats::RecordPool& pool = map.pool(PoolKind::Track);
  // Filler records take the ids from 1 to MAX_LINKED_SLOTS - 4, leaving far fewer than the eleven
  // that the route from 5 to 15 would need.
  for (std::uint64_t id = 1; id < formats::MAX_LINKED_SLOTS - 3; ++id) pool.records.push_back({{}, id});
  EXPECT_EQ(lay(5, 10, 15, 10), TrackResult{});
  // The fillers go before the comparison, which looks at tiles, elevations and the company's bytes
  // but not at this pool.
  pool.records.clear();
  EXPECT_EQ(map.tiles, before.tiles);
  EXPECT_EQ(map.elevations, before.elevations);
  EXPECT_EQ(map.pool(PoolKind::Company).records[0].bytes, before.pool(PoolKind::Company).records[0].bytes);
  EXPECT_TRUE(ctx.triggers.empty());
}

TEST_F(LayTrackTest, ATrainStandingOnATileIsAGapOncePerTile) {
  // Columns 5 to 8 already carry the company's track, so the call below works on existing pieces
  // instead of new ones.
  track_row(10, 5, 8, static_cast<std::uint8_t>(c));
  const std::int32_t p80 = add(PoolKind::P80, formats::p80_record::STORED_SIZE,
                               [](ByteVec& r) { formats::put(r, formats::p80_record::TRAIN, 3); });
  // The train is found through the tile's track record, whose head field names the P80 record.
  // Only (6, 10) gets one.
  formats::put(record(PoolKind::Track, track_id(6, 10)), track::P80_HEAD, static_cast<std::uint16_t>(p80));
  ASSERT_EQ(lay(5, 10, 8, 10).laid, 1);
  // Four tiles are laid over but one holds a train, hence a count of 1. That tile still becomes
  // double.
  EXPECT_EQ(world.state->counters.gap_count("track_double_under_train"), 1u);
  EXPECT_EQ(track_field(6, 10, track::SHEET_FLAGS) & track::SECOND_SHEET, 1);
}

TEST_F(LayTrackTest, EarthworksOnASlopeAreCostedAndShared) {
  // The ground rises by 6 per column, and odd rows lie 4 higher: corner (10, 10) gets 60 and
  // corner (10, 11) gets 64. The bounds are inclusive because corners, not tiles, are set.
  for (std::int32_t x = 0; x <= 40; ++x)
    for (std::int32_t y = 0; y <= 30; ++y)
      test::set_corner(world, x, y, static_cast<std::int16_t>(x * 6 + (y % 2) * 4));
  // The corners are already sloped here, so this is the search's own price for the same ends on
  // the same ground, not a price for flat land. It is taken before lay runs, while the ground is
  // still as set above.
  const TrackResult flat_cost_route = [&] {
    const RouteResult s = path_search(
        ctx,
        {.from_x = 5, .from_y = 10, .to_x = 15, .to_y = 10, .company = c, .new_track = 1, .want_path = 1});
    return TrackResult{.laid = s.found, .cost = static_cast<std::int32_t>(s.total_cost)};
  }();
  const TrackResult r = lay(5, 10, 15, 10);
  ASSERT_EQ(r.laid, 1);
  EXPECT_GT(r.cost, flat_cost_route.cost);  // the earthworks come on top
  EXPECT_GT(track_field(10, 10, track::GRADE), 0);
}

}  // namespace
}  // namespace kelvo::sim

namespace kelvo::sim {
namespace {

// Marks the low-x end of the free row; x + 9 is the last of its ten tiles.
struct Site {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Ten plain land tiles in a row, away from everything built.
std::optional<Site> open_row(World& w) {
  const formats::Map& m = w.state->map;
  // A tile qualifies only if it is neither water nor river and its flag byte, tree byte and chain
  // are all zero. A laid route then adds exactly one new piece per tile.
  const auto plain = [&](std::int32_t x, std::int32_t y) {
    const Bytes t = m.tile(static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x));
    return formats::terrain_tables().word_class(formats::get(t, formats::tile_field::KIND)) !=
               formats::WATER_CLASS &&
           (t[0] & formats::tile_field::KIND_RIVER) == 0 && t[formats::tile_field::FLAGS.offset] == 0 &&
           t[formats::tile_field::TREES.offset] == 0 && formats::get(t, formats::tile_field::CHAIN) == 0;
  };
  // The window tested spans x - 1 to x + 10 and y - 1 to y + 1, a margin of one tile around the
  // row. These loop limits keep it inside the map: the largest x is width - 14, so the window ends
  // at width - 4.
  for (std::int32_t y = 3; y + 3 < std::int32_t(m.height); ++y)
    for (std::int32_t x = 3; x + 13 < std::int32_t(m.width); ++x) {
      bool ok = true;
      for (std::int32_t dy = -1; dy <= 1 && ok; ++dy)
        for (std::int32_t dx = -1; dx <= 10 && ok; ++dx) ok = plain(x + dx, y + dy);
      if (ok) return Site{x, y};
    }
  return std::nullopt;
}

PlayerCommand lay_command(std::int32_t company, Site from, std::int32_t x2, std::int32_t y2) {
  PlayerCommand c = PlayerCommand::make(static_cast<std::uint8_t>(CommandTag::LayTrack), company);
  // Each pair is a byte offset and a signed 32-bit value stored little-endian, so the offsets
  // advance by 4.
  for (const auto& [at, v] : std::initializer_list<std::pair<std::size_t, std::int32_t>>{
           {8, from.x}, {12, from.y}, {16, x2}, {20, y2}, {24, -1}, {28, -1}, {32, 1}})
    core::put_le<std::int32_t>(c.bytes, at, v);
  return c;
}

// The demo save's human company, free to lay track everywhere.
std::int32_t ready_company(World& w) {
  namespace c = formats::company_record;
  const std::int32_t id = static_cast<std::int32_t>(w.state->map.pool(PoolKind::Company).records.front().id);
  auto& r = w.state->map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(id))->bytes;
  // The world test expects fewer than 1000 cells left afterwards, so this value is its baseline.
  formats::put(r, c::TRACK_CELLS_LEFT, 1000);
  formats::put(r, c::TRACK_ANYWHERE, 1);
  for (std::size_t t = 0; t < 32; ++t) formats::put(r, c::TERRITORY_ACCESS.at(t), 0xFF);
  return id;
}

// Booking a route moves money between accounts, so the sum over these eight must come out the same
// before and after.
double account_sum(Bytes r) {
  double sum = 0;
  for (std::size_t k = 0; k < 8; ++k) sum += formats::get(r, company::ACCOUNTS.at(k));
  return sum;
}

TEST(LayTrackWorld, ALaidRouteSurvivesTheSaveAndRepeatsExactly) {
  World w = test::demo_world();
  const std::int32_t c = ready_company(w);
  const auto site = open_row(w);
  ASSERT_TRUE(site);
  const ByteVec company_before = w.state->map.pool(PoolKind::Company).get(std::uint64_t(c))->bytes.vec();
  const std::uint32_t tracks_before = formats::get(Bytes(w.state->map.global), global::TRACK_TOTALS.at(0));
  const CommandResult r = w.player_command(lay_command(c, *site, site->x + 9, site->y));
  // Success has to be judged with command_refused. The code alone would mislead, since it equals
  // REFUSAL_NO_ROUTE even when the route was laid.
  ASSERT_FALSE(command_refused(r)) << r;
  EXPECT_EQ(command_code(r), REFUSAL_NO_ROUTE);  // the code byte stays in a laid route's answer
  const std::int32_t cost = command_payload(r);
  EXPECT_GT(cost, 0);

  // The checks below read the map parsed from the saved bytes, so they cover writing and reading
  // as well as laying.
  auto saved = formats::Map::parse(w.to_save().to_bytes());
  ASSERT_TRUE(saved) << saved.error().text();
  for (std::int32_t x = site->x; x <= site->x + 9; ++x) {
    const Bytes t =
        saved->tile(static_cast<std::size_t>(site->y) * saved->width + static_cast<std::size_t>(x));
    EXPECT_NE(t[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK, 0);
    // The tile holds an id, not a pointer. The lookup can come back empty, so the record is
    // asserted before it is read.
    const auto* rec = saved->pool(PoolKind::Track).get(formats::get(t, tile::TRACK));
    ASSERT_TRUE(rec);
    EXPECT_EQ(formats::get(Bytes(rec->bytes), track::OWNER), c);
    EXPECT_EQ(formats::get(Bytes(rec->bytes), track::SHEET_FLAGS) & track::SECOND_SHEET, 1);
    EXPECT_GT(formats::get(Bytes(rec->bytes), track::COST_SHARE), 0);
  }
  const auto& after = saved->pool(PoolKind::Company).get(std::uint64_t(c))->bytes;
  const auto before_of = [&](auto f) { return formats::get(Bytes(company_before), f); };
  const auto after_of = [&](auto f) { return formats::get(Bytes(after), f); };
  EXPECT_EQ(after_of(company::TRACK_PIECES), before_of(company::TRACK_PIECES) + 10);
  EXPECT_EQ(after_of(company::TRACK_DOUBLE), before_of(company::TRACK_DOUBLE) + 10);
  EXPECT_LT(after_of(company::TRACK_CELLS_LEFT), 1000);
  EXPECT_DOUBLE_EQ(after_of(company::ACCOUNTS.at(0)), before_of(company::ACCOUNTS.at(0)) - cost);
  EXPECT_DOUBLE_EQ(after_of(company::ACCOUNTS.at(3)), before_of(company::ACCOUNTS.at(3)) + cost);
  EXPECT_DOUBLE_EQ(account_sum(after), account_sum(company_before));
  // Only an upper bound is checked, because the company's box may already reach further towards x
  // = 0 than the new row.
  EXPECT_LE(after_of(company::NETWORK_BOX.at(0)), site->x);
  EXPECT_EQ(formats::get(Bytes(saved->global), global::TRACK_TOTALS.at(0)), tracks_before + 10);
  EXPECT_LE(std::int32_t(formats::get(Bytes(saved->global), global::LIMITS.at(0))), site->x);

  // The same command on the same save gives the same bytes.
  World again = test::demo_world();
  // The second world needs the same preparation, or its input and its saved bytes would differ
  // from the first. The returned id is not needed, as c is used again.
  ready_company(again);
  EXPECT_EQ(again.player_command(lay_command(c, *site, site->x + 9, site->y)), r);
  EXPECT_EQ(again.to_save().to_bytes(), w.to_save().to_bytes());
}

TEST(LayTrackWorld, WithoutARouteTheAnswerIs2049AndTheSaveUnchanged) {
  World w = test::demo_world();
  const std::int32_t c = ready_company(w);
  const auto site = open_row(w);
  ASSERT_TRUE(site);
  // Taken after ready_company, so that its own edits do not show up as a difference.
  const auto before = w.to_save().to_bytes();
  // Column -5 lies outside the map, so no route can end there, whichever row was found.
  EXPECT_EQ(w.player_command(lay_command(c, *site, -5, site->y)), 2049u);
  EXPECT_EQ(w.to_save().to_bytes(), before);
}

}  // namespace
}  // namespace kelvo::sim
