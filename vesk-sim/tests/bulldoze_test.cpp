/*
 * Checks clearing everything within a radius of a tile, both as a quote and for real. The tests
 * lay out tiles, track and buildings with the helpers, call bulldoze_building and compare the
 * price or refusal code it returns, then look at the tiles, the connection bits of nearby track
 * and the company's books. The last argument chooses the mode: true only prices the job, false
 * carries it out. Company a gives the orders, and b owns property that stands in its way.
 */
#include "vesk-sim/build/bulldoze.hpp"
#include "build_fixture.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/build/tilemark.hpp"

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace tile = formats::tile_field;
namespace tr = formats::track_record;
namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace g = formats::global_field;

constexpr std::uint8_t EAST_WEST = 1 << 2 | 1 << 6;

struct BulldozeTest : test::BuildFixture {
  std::int32_t a = add_company();
  std::int32_t b = add_company();

  formats::RecordBytes& track_at(std::int32_t x, std::int32_t y) {
    // Only for tiles that have track, since the tile's id is looked up without a check.
    // connection() tests for id 0 first and reports such a tile as having no bits.
    return record(PoolKind::Track, track_id(x, y));
  }
  std::uint8_t connection(std::int32_t x, std::int32_t y) {
    return track_id(x, y) == 0 ? 0 : formats::get(Bytes(track_at(x, y)), tr::CONNECTION);
  }
  std::int32_t company_i32(std::int32_t c, formats::Field<std::int32_t> f) {
    return formats::get(Bytes(record(PoolKind::Company, c)), f);
  }
  double company_f64(std::int32_t c, formats::Field<double> f) {
    return formats::get(Bytes(record(PoolKind::Company, c)), f);
  }
  void overlay(std::int32_t x, std::int32_t y, std::uint8_t kind, std::uint8_t variant) {
    // The overlay kind sits in the low four bits of the flags byte. The high four are kept, so for
    // instance flags 0x52 with kind 3 become 0x53.
    at(x, y)[tile::FLAGS.offset] = static_cast<std::uint8_t>((at(x, y)[tile::FLAGS.offset] & 0xF0) | kind);
    at(x, y)[tile::TREES.offset] = variant;
  }
  std::int32_t building(std::int32_t x, std::int32_t y, std::int16_t owner, std::uint8_t kind) {
    const std::int32_t id = add(PoolKind::Industry, ind::STORED_SIZE, [&](ByteVec& r) {
      formats::put(r, ind::OWNER, owner);
      formats::put(r, ind::INDUSTRY_TYPE, kind);
    });
    // The record alone does not tie the building to a tile. The mark stores its id at (x, y),
    // where a disc covering that tile can find it.
    tile_mark_add(map, x, y, formats::struct_record::KIND_MARKED, id);
    return id;
  }
  CommandResult quote(std::int32_t c, std::int32_t x, std::int32_t y, std::int32_t r) {
    return bulldoze_building(ctx, c, x, y, r, true);
  }
};

// The disc is a square with trimmed corners: radius 2 covers all 5 x 5 = 25 tiles, while radius 5
// covers 109 of 11 x 11 = 121, three fewer at each corner. Quotes must not clear anything, or the
// larger discs would miss the centre already priced. Kind 3 costs 1000 a tile here despite its
// variant of 7.
TEST_F(BulldozeTest, DiscsAndClearingPrices) {
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 40; ++x) overlay(x, y, 3, 7);
  for (auto [r, cells] : {std::pair{0, 1}, {2, 25}, {5, 109}})
    EXPECT_EQ(command_payload(quote(a, 20, 15, r)), 1000 * cells) << r;
  // Kind 1 charges its variant in thousands, kind 6 a flat thousand.
  overlay(20, 15, 1, 3);
  EXPECT_EQ(command_payload(quote(a, 20, 15, 0)), 3000);
  overlay(20, 15, 6, 9);
  EXPECT_EQ(command_payload(quote(a, 20, 15, 0)), 1000);
  // The corner of the map clips the disc.
  EXPECT_EQ(command_payload(quote(a, 0, 0, 2)), 1000 * 9);
}

// Even a real run, not a quote, leaves cash and goodwill alone when there is nothing to remove, so
// the goodwill loss depends on something having been cleared.
TEST_F(BulldozeTest, AnEmptyDiscCostsNothing) {
  formats::put(record(PoolKind::Company, a), co::GOODWILL, 5000);
  const double cash = company_f64(a, co::ACCOUNTS.at(0));
  const CommandResult r = bulldoze_building(ctx, a, 20, 15, 5, false);
  EXPECT_FALSE(command_refused(r));
  EXPECT_EQ(command_payload(r), 0);
  EXPECT_EQ(company_f64(a, co::ACCOUNTS.at(0)), cash);
  EXPECT_EQ(company_i32(a, co::GOODWILL), 5000);
}

TEST_F(BulldozeTest, OwnTrackGoesWithTheHalfEdgesIntoTheDisc) {
  track_row(10, 5, 15, static_cast<std::uint8_t>(a));
  // track_row lays 11 pieces, from x = 5 to 15, but does not count them for the company, so the
  // counters are set by hand to match.
  formats::put(record(PoolKind::Company, a), co::TRACK_PIECES, 11);
  formats::put(record(PoolKind::Company, a), co::TRACK_SINGLE, 11);
  formats::put(record(PoolKind::Company, a), co::GOODWILL, 5000);
  formats::put(track_at(10, 10), tr::COST_SHARE, std::uint16_t{10});
  const std::uint32_t totals = formats::get(Bytes(map.global), g::TRACK_TOTALS.at(0));
  const double cash = company_f64(a, co::ACCOUNTS.at(0));
  const CommandResult r = bulldoze_building(ctx, a, 10, 10, 0, false);
  ASSERT_FALSE(command_refused(r));
  EXPECT_EQ(command_payload(r), 1000);
  EXPECT_EQ(track_id(10, 10), 0);
  EXPECT_EQ(at(10, 10)[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK, 0);
  // The gap at x = 10 cuts one bit on each side: tile 9 keeps only its western link and tile 11
  // only its eastern one.
  EXPECT_EQ(connection(9, 10), 1 << 6);
  EXPECT_EQ(connection(11, 10), 1 << 2);
  EXPECT_EQ(company_f64(a, co::ACCOUNTS.at(0)), cash - 1000);
  EXPECT_EQ(company_f64(a, co::ACCOUNTS.at(3)), -80);
  // The year's line takes both amounts together, the 1000 paid in cash and the 80 taken off
  // account 3.
  EXPECT_EQ(company_f64(a, co::INCOME_OF_YEAR.at(5)), -1080);
  // The root of 1000 is about 31.6, so 5000 - 200 - 31.6 gives 4768.4, stored as 4768.
  EXPECT_EQ(company_i32(a, co::GOODWILL), 4768);  // 5000 - 200 - sqrt(1000)
  EXPECT_EQ(company_i32(a, co::TRACK_PIECES), 10);
  EXPECT_EQ(company_i32(a, co::TRACK_SINGLE), 10);
  EXPECT_EQ(formats::get(Bytes(map.global), g::TRACK_TOTALS.at(0)), totals - 1);
  // A neighbour left with no bits loses its piece too, and is counted.
  bulldoze_building(ctx, a, 13, 10, 0, false);
  // Removing tile 13 leaves tile 14 with just its eastern bit, and removing tile 15 takes that one
  // too. The count goes from 10 to 9, then drops by two to 7.
  bulldoze_building(ctx, a, 15, 10, 0, false);
  EXPECT_EQ(track_id(14, 10), 0);
  EXPECT_EQ(company_i32(a, co::TRACK_PIECES), 7);
}

// Each refusal has its own tile, so one map serves all the codes: a station gives 0, another
// company's track 1, a piece with P80_HEAD set 2, a building that may not be cleared 5, and an
// unowned one linked to a rival's station 6.
TEST_F(BulldozeTest, RefusalsLeaveEverythingAsItWas) {
  track_row(10, 5, 15, static_cast<std::uint8_t>(a));
  track_row(20, 5, 15, static_cast<std::uint8_t>(b));
  const std::int32_t s = add_station(12, 10, a);
  formats::put(track_at(14, 10), tr::P80_HEAD, std::uint16_t{9});
  const std::int32_t own_building = building(30, 5, static_cast<std::int16_t>(a), 0);
  building(30, 10, static_cast<std::int16_t>(b), 3);
  building(30, 15, 0, 0);
  const std::int32_t linked = building(30, 20, 0, 3);
  const std::int32_t l = add(PoolKind::Link, formats::link_record::MIN_SIZE, [&](ByteVec& r) {
    formats::put(r, formats::link_record::VALUE, static_cast<std::uint16_t>(add_station(35, 20, b)));
  });
  formats::put(record(PoolKind::Industry, linked), ind::LINKS, l);
  formats::put(record(PoolKind::Industry, linked), ind::LINKED_STATIONS, std::uint8_t{1});
  const ByteVec before = map.tiles;
  // Snapshots are taken after the setup, so any later difference comes from the calls under test.
  const ByteVec company_before = record(PoolKind::Company, a).vec();
  for (auto [x, y, code] :
       {std::tuple{12, 10, 0}, {10, 20, 1}, {14, 10, 2}, {30, 10, 5}, {30, 15, 5}, {30, 20, 6}}) {
    const CommandResult r = bulldoze_building(ctx, a, x, y, 0, false);
    EXPECT_TRUE(command_refused(r)) << x << "," << y;
    EXPECT_EQ(command_code(r), code) << x << "," << y;
  }
  // The editor may not touch a company's buildings either; a chain that
  // ends early does not refuse it.
  EXPECT_EQ(command_code(bulldoze_building(ctx, 0, 30, 5, 0, true)), 5);
  // LINKED_STATIONS still says 1 while the chain is now empty, so the walk has to stop at link 0
  // and not rely on the count.
  formats::put(record(PoolKind::Industry, linked), ind::LINKS, 0);
  EXPECT_FALSE(command_refused(bulldoze_building(ctx, 0, 30, 20, 0, true)));
  EXPECT_EQ(company_i32(a, co::STATION_COUNT), 0);
  EXPECT_EQ(record(PoolKind::Company, a), company_before);
  // Quote mode rolled the removed pieces back, flags and all.
  for (std::int32_t x = 5; x <= 15; ++x) {
    // Row 20 was laid with the same ends as row 10, so it serves as the pattern for the untouched
    // connection bits.
    EXPECT_EQ(connection(x, 10), connection(x, 20)) << x;
    // Tiles are stored row by row, 40 to a row and 10 bytes each, with the flags in byte 2. For x
    // = 5 that is (400 + 5) * 10 + 2 = 4052.
    EXPECT_EQ(at(x, 10)[tile::FLAGS.offset], before[(10 * 40 + std::size_t(x)) * 10 + 2]) << x;
  }
  // Not enough cash: refusal 4.
  formats::put(record(PoolKind::Company, a), co::ACCOUNTS.at(0), 500.0);
  EXPECT_EQ(command_code(bulldoze_building(ctx, a, 8, 10, 0, false)), 4);
  EXPECT_NE(track_id(8, 10), 0);
  // The company's own building is checked but neither charged nor destroyed.
  formats::put(record(PoolKind::Company, a), co::ACCOUNTS.at(0), 1e6);
  const CommandResult own = bulldoze_building(ctx, a, 30, 5, 0, false);
  EXPECT_FALSE(command_refused(own));
  EXPECT_EQ(command_payload(own), 0);
  EXPECT_EQ(world.state->counters.gap_count("bulldoze_building"), 1u);
  EXPECT_TRUE(map.pool(PoolKind::Industry).get(std::uint64_t(own_building)));
  (void)s;
}

// Aiming at a single tile with radius 0 still has to take the whole structure, since part of a
// span or half a bridge cannot stand alone. The plain track just outside it remains and loses only
// the bit that pointed inward.
TEST_F(BulldozeTest, SpansAndBridgesGoWhole) {
  track_row(10, 5, 15, static_cast<std::uint8_t>(a));
  // A span run: the tile bit with the piece flags the re-marking keeps it by.
  for (std::int32_t x = 8; x <= 12; ++x) {
    at(x, 10)[tile::TREES.offset] |= tile::TREES_SPECIAL_TRACK;
    formats::put(track_at(x, 10), tr::PIECE_FLAGS, std::uint8_t{0x0C});
  }
  // Only x = 10 lies in the disc, yet all five tiles from 8 to 12 must go. Tiles 7 and 13 are the
  // first without the special track bit, and the removal ends there.
  const CommandResult span = bulldoze_building(ctx, a, 10, 10, 0, false);
  ASSERT_FALSE(command_refused(span)) << int(command_code(span));
  for (std::int32_t x = 8; x <= 12; ++x) EXPECT_EQ(track_id(x, 10), 0) << x;
  EXPECT_EQ(connection(7, 10), 1 << 6);
  EXPECT_EQ(connection(13, 10), 1 << 2);
  // A bridge pair: both halves go, the ends beyond them are cut.
  track_row(20, 5, 15, static_cast<std::uint8_t>(a));
  for (std::int32_t x : {10, 11}) {
    at(x, 20)[tile::FLAGS.offset] |= tile::FLAG_RIVER_BRIDGE;
    formats::put(track_at(x, 20), tr::LEVEL, std::uint8_t{2});
  }
  // The disc covers only the western half at x = 10. The other half at x = 11 has to follow and
  // lose its bridge flag, or the tile would still claim a bridge without track.
  bulldoze_building(ctx, a, 10, 20, 0, false);
  EXPECT_EQ(track_id(10, 20), 0);
  EXPECT_EQ(track_id(11, 20), 0);
  EXPECT_EQ(at(11, 20)[tile::FLAGS.offset] & tile::FLAG_RIVER_BRIDGE, 0);
  EXPECT_EQ(connection(12, 20), 1 << 2);
  EXPECT_EQ(connection(9, 20), 1 << 6);
}

}  // namespace
}  // namespace kelvo::sim
