/*
 * Checks the life of a town building on a small map: whether a site is free, its creation, its
 * links to stations and its destruction. Creation puts the building at the head of its town's
 * chain, marks its tiles and links the stations in reach, and destruction has to undo these while
 * keeping the record. The tests therefore compare both ends of each chain, the global building
 * count and the hit and gap counters. They also watch the cached field grid, the scan slot and the
 * pending rectangle in the shared state, which calls may borrow or widen. One test walks the
 * chains of the demo save instead.
 */
#include "vesk-sim/economy/town.hpp"
#include "build_fixture.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/event_fields.hpp"

#include <algorithm>

namespace kelvo::sim::test {
namespace {

namespace ind = formats::industry_record;
namespace st = formats::station_record;
namespace lk = formats::link_record;
namespace g = formats::global_field;
using formats::get;
using formats::PoolKind;
using formats::put;

// The year and the clock are passed side by side to the creation call, so they have to be changed
// together: MINUTE is 1851 years in minutes.
constexpr std::uint16_t YEAR = 1851;
constexpr GameClock MINUTE = 1851 * MINUTES_PER_YEAR;

// The references reach into the fixture's world, so a call through s changes the same map that the
// tests read. The random state starts from a fixed seed and is passed by reference, which lets a
// test see whether a call drew from it.
struct TownFixture : BuildFixture {
  SimState& s = *world.state;
  const formats::DataImage& image = s.tables.image;
  std::uint32_t rng = 12345;

  // The first building type of the table that counts among the town
  // buildings, lays no fields and is `side` tiles wide.
  std::uint32_t plain_type(std::int32_t side = 2) {
    for (std::uint32_t t = 0; t < formats::BUILDING_TYPE_COUNT; ++t) {
      // Kind 0 is no town building and kind 11 is the one farm_type looks for. Only the width is
      // compared, so the depth of the type found is not fixed here.
      const std::uint8_t kind = building_type_kind(image, t);
      if (kind != 0 && kind != 11 && kind != 16 && kind != 33 && !footprint_any_cell(image, t, CELL_FIELD) &&
          building_type_bounds(image, t).width == side)
        return t;
    }
    // ADD_FAILURE marks the test as failed but does not end it, so type 0 is returned to let the
    // caller run on.
    ADD_FAILURE() << "no such building type";
    return 0;
  }
  std::uint32_t farm_type() {
    // The kind alone is not enough: a type of kind 11 without a field cell would leave the field
    // laying untested.
    for (std::uint32_t t = 0; t < formats::BUILDING_TYPE_COUNT; ++t)
      if (building_type_kind(image, t) == 11 && footprint_any_cell(image, t, CELL_FIELD)) return t;
    ADD_FAILURE() << "no farm type";
    return 0;
  }
  std::uint16_t town_at(std::int16_t x, std::int16_t y) {
    // The area reaches ten tiles each way, so a town at (20, 15) spans columns 10 to 30 and rows 5
    // to 25.
    return static_cast<std::uint16_t>(add_place(0, x, y, x - 10, y - 10, x + 10, y + 10));
  }
  // Creates the building and answers its id, the town's new head.
  std::int32_t create(std::uint16_t town, std::int32_t x, std::int32_t y, std::uint32_t type) {
    EXPECT_TRUE(create_town_building(s, town, MINUTE, YEAR, s.tables.growth, rng, x, y, type));
    // Reading the head gives the new id only because creation inserts at the front. After a failed
    // creation this would be the former head, or 0 for an empty chain.
    return get(Bytes(record(PoolKind::Place, town)), formats::place_record::INDUSTRIES);
  }
  MutBytes building(std::int32_t id) { return record(PoolKind::Industry, id); }
  std::int32_t buildings_created() { return get(Bytes(map.global), g::BUILDINGS_CREATED); }
  std::int32_t station_near(std::int32_t x, std::int32_t y, std::uint8_t size = 0) {
    const std::int32_t sid = add_station(x, y, 0);
    // The size class selects the catchment radius, so it is set explicitly; the default 0 matches
    // the radius(0) used by the distance tests.
    put(record(PoolKind::Station, sid), st::SIZE_CLASS, size);
    return sid;
  }
  std::int32_t radius(std::uint8_t size) {
    // The table holds one 32-bit radius per size class, so class 2 is read 8 bytes past its start.
    return static_cast<std::int32_t>(image.read_u32(formats::CATCHMENT_VA + 4u * size));
  }
};

using CreateTownBuilding = TownFixture;

TEST_F(CreateTownBuilding, HeadsTheTownsChainWithItsGeometryMarksAndLinks) {
  const std::uint32_t type = plain_type(2);
  const std::uint16_t town = town_at(20, 15);
  // Both stations must exist before the buildings, because creation links the stations it finds at
  // that moment.
  const std::int32_t near = station_near(20, 12), far = station_near(38, 14);
  const std::int32_t created = buildings_created();
  const std::int32_t a = create(town, 18, 14, type);
  const std::int32_t b = create(town, 22, 14, type);
  // The second building becomes the head and points to the first: town, b, a, then 0 as the end of
  // the chain.
  EXPECT_EQ(get(Bytes(building(b)), ind::NEXT_IN_PLACE), a);
  EXPECT_EQ(get(Bytes(building(a)), ind::NEXT_IN_PLACE), 0);
  EXPECT_EQ(buildings_created(), created + 2);
  EXPECT_EQ(s.counters.hit_count("building_create"), 2u);

  const Bytes r = building(a);
  // Recomputes the expected geometry from the type and the anchor; 40 and 30 are the width and
  // height of the fixture's map.
  const FootprintGeometry geo = footprint_geometry(image, type, 18, 14, 40, 30);
  EXPECT_EQ(get(r, ind::OWN_ID), a);
  EXPECT_EQ(get(r, ind::PLACE), town);
  EXPECT_EQ(get(r, ind::TYPE), type);
  EXPECT_EQ(get(r, ind::INDUSTRY_TYPE), s.tables.growth.type_kinds[type]);
  EXPECT_EQ(get(r, ind::ANCHOR_X), 18);
  EXPECT_EQ(get(r, ind::CENTRE_X), geo.centre_x);
  EXPECT_EQ(get(r, ind::X), geo.centre_cell_x);
  EXPECT_EQ(get(r, ind::COVERED.at(3)), geo.covered[3]);
  EXPECT_EQ(get(r, ind::ENTRANCE_X), -1);
  EXPECT_EQ(get(r, ind::ENTRANCE_Y), -1);
  EXPECT_EQ(get(r, ind::STARTED_YEAR), YEAR);
  EXPECT_EQ(get(r, ind::FACTOR_71), 1.0f);
  EXPECT_EQ(get(r, ind::RATING), 0.5f);
  EXPECT_EQ(get(r, ind::TERRITORY), 1);
  // Each covered tile must carry the building's id as its mark, not just the anchor tile.
  for (std::int32_t y = geo.covered[1]; y <= geo.covered[3]; ++y)
    for (std::int32_t x = geo.covered[0]; x <= geo.covered[2]; ++x)
      EXPECT_EQ(tile_mark_value(map, x, y, formats::struct_record::KIND_MARKED), a) << x << "," << y;
  // The pending rectangle holds both boxes widened by a tile.
  ASSERT_TRUE(s.pending_marks);
  // The rectangle spans both creations. Building a stands further west and so sets the left edge;
  // both share type and anchor row, so its lower edge serves for the pair.
  EXPECT_EQ(s.pending_marks->x0, geo.covered[0] - 1);
  EXPECT_EQ(s.pending_marks->y1, geo.covered[3] + 1);

  // Linked to the near station only, both chains headed by the new link.
  EXPECT_EQ(get(r, ind::LINKED_STATIONS), 1);
  const std::int32_t l = get(r, ind::LINKS);
  EXPECT_EQ(get(Bytes(record(PoolKind::Link, l)), lk::VALUE), near);
  // LINKS_B counts the station's links, here one for each building, while LINKS_A holds the first
  // link of its chain. Building b was linked last, so its link is the head.
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, near)), st::LINKS_B), 2u);
  EXPECT_EQ(static_cast<std::int32_t>(get(Bytes(record(PoolKind::Station, near)), st::LINKS_A)),
            get(Bytes(building(b)), ind::LINKS));
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, far)), st::LINKS_B), 0u);
}

TEST_F(CreateTownBuilding, TheFirstOfAnIndustryTypePostsOneEvent) {
  const std::uint32_t type = plain_type(1);
  const std::uint8_t kind = s.tables.growth.type_kinds[type];
  // Clears the flag so that the first creation below is the first of its kind, whatever the map
  // already recorded.
  put(map.global, g::FIRST_OF_KIND.at(kind), std::uint8_t{0});
  const std::uint16_t town = town_at(20, 15);
  // Drops events left by the setup, so that the size checked below counts only those of the two
  // creations.
  s.events.clear();
  create(town, 10, 10, type);
  create(town, 14, 10, type);
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].kind(), 3);
  // The event carries the industry type, not the building type that was passed to the creation.
  EXPECT_EQ(s.events[0].bytes[event_field::BUILDING_TYPE.offset], kind);
  EXPECT_EQ(core::get_le<std::int32_t>(s.events[0].bytes, event_field::BUILDING_PLACE.offset), town);
  EXPECT_EQ(get(Bytes(map.global), g::FIRST_OF_KIND.at(kind)), 1);
  EXPECT_EQ(s.counters.hit_count("building_first_of_type_message"), 1u);
}

TEST_F(CreateTownBuilding, TheFillPatternLiesOnlyInMemoryThePoolGrewInto) {
  const std::uint32_t type = plain_type(1);
  const std::uint16_t town = town_at(20, 15);
  formats::RecordPool& pool = map.pool(PoolKind::Industry);
  // One pool setup: the capacity it is said to have had at the start, its growth step, and whether
  // the new record should show the pattern.
  struct Case {
    std::uint64_t base;
    std::int32_t step;
    bool filled;
  };
  std::int32_t x = 2;
  // A base of 1'000'000 places the new id within the starting capacity, so its bytes stay zero.
  // With base 0 the record lies in grown memory, where steps 1 and 8 show the pattern and a step
  // of 100'000 does not.
  for (const Case& c :
       {Case{1'000'000, 1, false}, Case{0, 1, true}, Case{0, 8, true}, Case{0, 100'000, false}}) {
    s.industry_capacity_at_start = c.base;
    pool.grow_step = c.step;
    const std::int32_t id = create(town, x, 2, type);
    // Three tiles per case keep the one-tile-wide buildings apart, at columns 2, 5, 8 and 11.
    x += 3;
    const Bytes r = building(id);
    for (std::size_t k = 0; k < 4; ++k) {
      // The pattern runs through the whole pool rather than restarting in each record. If id times
      // record size were 10, the four bytes would take pattern entries 2, 3, 0 and 1.
      const std::uint8_t want =
          c.filled ? FILL_PATTERN[(static_cast<std::uint64_t>(id) * pool.record_size + k) % 4] : 0;
      EXPECT_EQ(get(r, ind::FILL.at(k)), want) << "base " << c.base << " step " << c.step << " byte " << k;
    }
  }
}

TEST_F(CreateTownBuilding, AFullIndustryPoolCreatesNothingAndCountsNothing) {
  const std::uint16_t town = town_at(20, 15);
  formats::RecordPool& pool = map.pool(PoolKind::Industry);
  // The replacement already has as many slots as the pool may hold, so it cannot answer a shortage
  // by growing. The other properties are carried over, and the kind is set again afterwards.
  pool = formats::RecordPool::empty(formats::pool_slot_limit(PoolKind::Industry, pool.linked),
                                    pool.record_size, pool.grow_step, pool.linked);
  pool.kind = PoolKind::Industry;
  std::fill(pool.free_bitmap.begin(), pool.free_bitmap.end(), 0);  // every slot taken
  // A refused creation must not draw a random number, or all later draws would shift.
  const std::uint32_t before = rng;
  // The copy is taken after the town was added, so any difference found below comes from the
  // refused call.
  const formats::Map kept = map;
  EXPECT_FALSE(create_town_building(s, town, MINUTE, YEAR, s.tables.growth, rng, 10, 10, plain_type(1)));
  EXPECT_EQ(rng, before);
  EXPECT_EQ(map.global, kept.global);
  EXPECT_EQ(map.tiles, kept.tiles);
  EXPECT_EQ(get(Bytes(record(PoolKind::Place, town)), formats::place_record::INDUSTRIES), 0);
  EXPECT_EQ(s.counters.hit_count("building_create"), 0u);
}

TEST_F(CreateTownBuilding, AtTheMapEdgeWithoutFieldsItLeavesTheCachesAndWidensPastTheEdge) {
  // Plants recognisable values in both caches; a building without fields has no use for them and
  // must leave them as they are.
  s.town_area = ByteVec(map.tile_count(), 1);
  s.scratch = TownScan{1, 2, 1, 1, {1}};
  s.pending_marks.reset();
  create(town_at(20, 15), 0, 0, plain_type(2));
  // The building covers columns and rows 0 to 1. Widening by one tile gives -1 to 2 on both axes,
  // and the rectangle is not clipped to the map.
  EXPECT_EQ(s.pending_marks, (TileRect{-1, -1, 2, 2}));
  EXPECT_EQ(s.town_area, ByteVec(map.tile_count(), 1));
  EXPECT_EQ(s.scratch, (TownScan{1, 2, 1, 1, {1}}));
  EXPECT_EQ(s.counters.hit_count("building_create_field_textures"), 0u);
}

TEST_F(CreateTownBuilding, AFarmLaysItsFieldsOnSavedTilesAndKeepsTheScanSlot) {
  const std::uint16_t town = town_at(20, 15);
  // Copied before the creation, so that the comparison below shows that laying the fields changed
  // the ground.
  const ByteVec tiles = map.tiles;
  const std::int32_t farm = create(town, 10, 10, farm_type());
  // A value other than 0 says that the ground under the farm was kept, which the destruction needs
  // to give it back.
  EXPECT_NE(get(Bytes(building(farm)), ind::SAVED_TILES), 0);
  EXPECT_NE(map.tiles, tiles);
  ASSERT_TRUE(s.town_area);  // the grid goes back into the cache
  EXPECT_EQ(s.town_area->size(), map.tile_count());
  EXPECT_FALSE(s.scratch);  // the local scan is dropped
  EXPECT_EQ(s.counters.hit_count("building_create_field_textures"), 1u);
  // A year step's scan is borrowed and put back as it was.
  s.scratch = town_area_scan(s, 0, 0, 39, 29);
  const TownScan kept = *s.scratch;
  create(town, 20, 20, farm_type());
  EXPECT_EQ(s.scratch, kept);
}

using SiteTest = TownFixture;

TEST_F(SiteTest, EveryCoveredTileMustBeFreeLandWithoutTrack) {
  const std::uint32_t type = plain_type(2);
  // An end before the start gives an empty scan, so test a sees no track and can differ from test
  // b only in the land checks.
  const TownScan none = town_area_scan(s, 0, 0, -1, -1);
  // Runs both site tests on the same spot and demands the same answer, so each expectation below
  // holds for the two of them.
  const auto both = [&](std::int32_t x, std::int32_t y) {
    const bool a = town_site_test_a(s, none, image, x, y, type, false);
    EXPECT_EQ(a, town_site_test_b(s, image, x, y, type, false)) << x << "," << y;
    return a;
  };
  EXPECT_TRUE(both(10, 10));
  EXPECT_FALSE(both(-1, 10));  // a covered tile off the map
  // The anchor is the last tile of the map, but a building two tiles wide also needs column 40,
  // which does not exist.
  EXPECT_FALSE(both(39, 29));
  create(town_at(20, 15), 20, 10, type);
  // The site covers columns 19 to 20 and rows 9 to 10, so it shares only tile (20, 10) with the
  // building.
  EXPECT_FALSE(both(19, 9));  // overlaps the building
  struct Tile {
    std::size_t byte;
    std::uint8_t bit;
  };
  // Each of these tile bits alone must refuse the site. They are set on (5, 5), the corner
  // opposite the anchor (4, 4), which proves that the test looks beyond the anchor tile.
  for (const Tile& t : {Tile{0, 0x01}, Tile{0, 0x08}, Tile{3, 0x20}, Tile{3, 0x40}, Tile{2, 0x80}}) {
    at(5, 5)[t.byte] |= t.bit;
    EXPECT_FALSE(both(4, 4)) << "byte " << t.byte << " bit " << int(t.bit);
    // Takes the bit back so that the next case is refused for its own bit alone.
    at(5, 5)[t.byte] &= static_cast<std::uint8_t>(~t.bit);
  }
  // With all bits cleared the site is accepted again, so the refusals above came from the bits.
  EXPECT_TRUE(both(4, 4));
}

TEST_F(SiteTest, TrackComesFromTheTilesOrFromTheScanInsideItsRectangle) {
  const std::uint32_t type = plain_type(1);
  track_row(5, 3, 8);
  EXPECT_FALSE(town_site_test_b(s, image, 5, 5, type, false));
  // Tile (5, 5) lies outside this rectangle, so test a counts it as free of track although the map
  // has track there.
  const TownScan elsewhere = town_area_scan(s, 20, 20, 25, 25);
  EXPECT_TRUE(town_site_test_a(s, elsewhere, image, 5, 5, type, false));
  TownScan here{5, 5, 1, 1, {1}};
  EXPECT_FALSE(town_site_test_a(s, here, image, 5, 5, type, false));
  // The scan's byte decides, not the map: with 0 the site passes even though the track still lies
  // on the tile.
  here.bytes[0] = 0;
  EXPECT_TRUE(town_site_test_a(s, here, image, 5, 5, type, false));
}

TEST_F(SiteTest, TheScanHoldsTheTrackBlockedByteOfEveryTileOnTheMap) {
  // The first column 4 lies past the last column 3, so the scan is empty although the rows 4 to 9
  // are in order.
  EXPECT_TRUE(town_area_scan(s, 4, 4, 3, 9).bytes.empty());
  const TownScan bare = town_area_scan(s, -2, -2, 3, 3);
  // Both ends count, so -2 to 3 makes six columns and six rows, or 36 bytes; those off the map are
  // included and hold 0.
  EXPECT_EQ(bare.bytes, ByteVec(36, 0));  // no track anywhere
  track_row(1, 0, 6);
  set_corner(world, 3, 1, 40);  // track on a slope
  const TownScan scan = town_area_scan(s, -2, -1, 3, 3);
  EXPECT_EQ(scan.width, 6);
  EXPECT_EQ(scan.height, 5);
  bool any = false;
  for (std::int32_t y = -1; y <= 3; ++y)
    for (std::int32_t x = -2; x <= 3; ++x) {
      // Compares by map coordinate, including the tiles off the map, so a shifted origin or
      // swapped axes in the scan would show here.
      EXPECT_EQ(scan.at(x, y), tile_track_blocked(ctx, x, y)) << x << "," << y;
      any |= scan.at(x, y) != 0;
    }
  // Without a blocked tile the comparison above would also pass on a scan of nothing but zeros.
  EXPECT_TRUE(any);
}

using LinkStations = TownFixture;

TEST_F(LinkStations, SkipsRemovedUnknownSizeAndFarStationsAndStopsOnAFullPool) {
  const std::uint32_t type = plain_type(1);
  const std::int32_t b = create(town_at(20, 15), 20, 15, type);
  // Empties the chain and its count, so that the values checked below come from the direct call
  // alone.
  put(building(b), ind::LINKS, 0);
  put(building(b), ind::LINKED_STATIONS, std::uint8_t{0});
  // Each station but one fails for a single reason: removed gets its closed flag below, odd has
  // size class 3, and beyond lies one column outside the radius. Only reach may be linked.
  const std::int32_t removed = station_near(20, 13), odd = station_near(21, 13, 3),
                     reach = station_near(22, 13), beyond = station_near(20 + radius(0) + 1, 15);
  put(record(PoolKind::Station, removed), st::CLOSED, 1);
  building_link_stations(s, b);
  EXPECT_EQ(get(Bytes(building(b)), ind::LINKED_STATIONS), 1);
  EXPECT_EQ(get(Bytes(record(PoolKind::Link, get(Bytes(building(b)), ind::LINKS))), lk::VALUE), reach);
  for (std::int32_t sid : {removed, odd, beyond})
    EXPECT_EQ(get(Bytes(record(PoolKind::Station, sid)), st::LINKS_B), 0u);

  // With no room in the Link pool nothing more is linked, and nothing stops.
  formats::RecordPool& links = map.pool(PoolKind::Link);
  // Kept because the building still names a link in this pool; putting it back at the end makes
  // that number valid again.
  const formats::RecordPool kept = links;
  links = formats::RecordPool::empty(formats::pool_slot_limit(PoolKind::Link, links.linked),
                                     links.record_size, links.grow_step, links.linked);
  links.kind = PoolKind::Link;
  std::fill(links.free_bitmap.begin(), links.free_bitmap.end(), 0);
  building_link_stations(s, b);
  // The count is still 1: a link that finds no slot must not be counted on the building.
  EXPECT_EQ(get(Bytes(building(b)), ind::LINKED_STATIONS), 1);
  links = kept;
}

TEST_F(LinkStations, TheAnchorDecidesFirstHowFarAStationMayBe) {
  const std::int32_t b = create(town_at(20, 15), 20, 15, plain_type(1));
  const std::int32_t sid = station_near(20, 14);
  // Moves only the anchor, to radius + 12 columns from the station; the second call uses radius +
  // 11 and links. With a radius of 4 the anchor would stand at column 4 and then at column 5.
  put(building(b), ind::ANCHOR_X, static_cast<std::int16_t>(20 - radius(0) - 12));
  building_link_stations(s, b);  // the cell lies a tile away, the anchor too far
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, sid)), st::LINKS_B), 0u);
  put(building(b), ind::ANCHOR_X, static_cast<std::int16_t>(20 - radius(0) - 11));
  building_link_stations(s, b);
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, sid)), st::LINKS_B), 1u);
}

TEST_F(LinkStations, AStationBuildingLinksOnlyItsOwnStation) {
  const std::int32_t own = station_near(20, 15), other = station_near(21, 15);
  // Uses the building that belongs to the station itself. The fields set below give it a type,
  // anchor and centre right beside both stations, so distance cannot be what excludes the other
  // one.
  const std::int32_t b = get(Bytes(record(PoolKind::Station, own)), st::BUILDING);
  put(building(b), ind::TYPE, static_cast<std::uint8_t>(plain_type(1)));
  put(building(b), ind::ANCHOR_X, std::int16_t{20});
  put(building(b), ind::ANCHOR_Y, std::int16_t{15});
  put(building(b), ind::CENTRE_X, std::int16_t{20});
  put(building(b), ind::CENTRE_Y, std::int16_t{15});
  building_link_stations(s, b);
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, own)), st::LINKS_B), 1u);
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, other)), st::LINKS_B), 0u);
}

TEST(FieldFlags, TheCacheIsTakenOut) {
  World w = small_world(8, 6, 0);
  w.state->town_area = ByteVec(48, 1);
  // The first call hands over the cached grid and leaves the cache empty, so a caller that wants
  // it kept has to put it back. The second call must then supply a new grid of 8 times 6, or 48,
  // tiles.
  EXPECT_EQ(field_flags_grid(*w.state), ByteVec(48, 1));
  EXPECT_FALSE(w.state->town_area);
  EXPECT_EQ(field_flags_grid(*w.state).size(), 48u);
}

TEST(TownData, TheDemoSavesTownsHeadChainsOfTheirHouses) {
  const formats::Map& m = demo_save();
  std::size_t chained = 0, longest = 0;
  for (const formats::PoolRecord& p : m.pool(PoolKind::Place).records) {
    std::size_t n = 0;
    // Walks from the town's head along the next fields until 0, counting one building per round.
    for (std::uint16_t b = get(Bytes(p.bytes), formats::place_record::INDUSTRIES); b != 0; ++n) {
      const formats::PoolRecord* r = m.pool(PoolKind::Industry).get(b);
      ASSERT_TRUE(r) << "town " << p.id << " names building " << b;
      // A chain cannot be longer than the pool has records, so this assertion ends the test if the
      // links run in a circle.
      ASSERT_LE(n, m.pool(PoolKind::Industry).records.size());
      // Membership is stored on both sides: a building in the chain must name the same town as its
      // place.
      EXPECT_EQ(get(Bytes(r->bytes), ind::PLACE), p.id);
      b = get(Bytes(r->bytes), ind::NEXT_IN_PLACE);
    }
    chained += n;
    longest = std::max(longest, n);
  }
  EXPECT_EQ(chained, 8u);  // the demo's four houses and its four towns' works
  EXPECT_GE(longest, 2u);
}

using BuildingDestroy = TownFixture;

TEST_F(BuildingDestroy, ReleasesTownLotsLinksAndMarksAndKeepsTheRecordDestroyed) {
  const std::uint32_t type = plain_type(1);
  const std::uint16_t town = town_at(20, 15);
  const std::int32_t near = station_near(20, 12);
  // Inserting at the head gives the chain c, b, a, so destroying b tests removal from the middle.
  const std::int32_t a = create(town, 19, 13, type), b = create(town, 20, 13, type),
                     c = create(town, 21, 13, type);
  namespace lot = formats::lot_record;
  const auto add_lot = [&](std::uint16_t next, std::uint16_t car) {
    return add(PoolKind::Lot, lot::STORED_SIZE, [&](ByteVec& r) {
      put(r, lot::INDUSTRY, static_cast<std::uint16_t>(b));
      put(r, lot::NEXT, next);
      put(r, lot::CAR, car);
    });
  };
  // This lot is added first because the waiting lot needs its id as the next one. The building's
  // chain is then waiting, on_car, with only on_car assigned to a car.
  const std::int32_t on_car = add_lot(0, 7);
  const std::int32_t waiting = add_lot(static_cast<std::uint16_t>(on_car), 0);
  put(building(b), ind::FIRST_LOT, static_cast<std::uint16_t>(waiting));
  const std::int32_t created = buildings_created();
  const std::uint32_t links_before = get(Bytes(record(PoolKind::Station, near)), st::LINKS_B);
  const std::int32_t b_link = get(Bytes(building(b)), ind::LINKS);
  // A copy, not a view, of bytes 10 to 45 of the record, since it is compared after the
  // destruction has written to that record.
  const ByteVec geometry(building(b).begin() + 10, building(b).begin() + 46);

  building_destroy(s, rng, MINUTE, world.game_random, TrainStep::None, static_cast<std::uint32_t>(b));
  EXPECT_EQ(get(Bytes(building(c)), ind::NEXT_IN_PLACE), a);  // the middle of the chain
  EXPECT_EQ(buildings_created(), created - 1);
  // The lot without a car is freed with its building. The one on a car stays in the pool and
  // merely loses its industry.
  EXPECT_FALSE(map.pool(PoolKind::Lot).get(static_cast<std::uint64_t>(waiting)));
  EXPECT_EQ(get(Bytes(record(PoolKind::Lot, on_car)), lot::INDUSTRY), 0);
  EXPECT_FALSE(map.pool(PoolKind::Link).get(static_cast<std::uint64_t>(b_link)));
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, near)), st::LINKS_B), links_before - 1);
  // The station's chain skips the freed link: c's link heads it, a's follows.
  const std::int32_t head =
      static_cast<std::int32_t>(get(Bytes(record(PoolKind::Station, near)), st::LINKS_A));
  EXPECT_EQ(head, get(Bytes(building(c)), ind::LINKS));
  EXPECT_EQ(get(Bytes(record(PoolKind::Link, head)), lk::NEXT_OF_STATION),
            get(Bytes(building(a)), ind::LINKS));
  EXPECT_FALSE(tile_has_building(map, 20, 13));
  const Bytes r = building(b);
  EXPECT_EQ(get(r, ind::DESTROYED), 1);
  EXPECT_EQ(get(r, ind::PLACE), 0);
  EXPECT_EQ(get(r, ind::NEXT_IN_PLACE), 0);
  EXPECT_EQ(get(r, ind::LINKS), 0);
  EXPECT_EQ(get(r, ind::LINKED_STATIONS), 0);
  EXPECT_EQ(get(r, ind::FIRST_LOT), waiting);  // kept, as the geometry
  EXPECT_EQ(ByteVec(r.begin() + 10, r.begin() + 46), geometry);
  EXPECT_EQ(s.counters.hit_count("building_destroy"), 1u);

  // Twice: nothing more.
  const formats::Map before = map;
  // The record stays in the pool, so its id can be passed again; the destroyed flag has to turn
  // the second call into one without effect.
  building_destroy(s, rng, MINUTE, world.game_random, TrainStep::None, static_cast<std::uint32_t>(b));
  EXPECT_EQ(map.global, before.global);
  EXPECT_EQ(map.pool(PoolKind::Industry).records.size(), before.pool(PoolKind::Industry).records.size());
  EXPECT_EQ(s.counters.hit_count("building_destroy"), 1u);

  // The head of the chain: the town starts at its next.
  building_destroy(s, rng, MINUTE, world.game_random, TrainStep::None, static_cast<std::uint32_t>(c));
  // With b already taken out, c points straight to a, so a becomes the head.
  EXPECT_EQ(get(Bytes(record(PoolKind::Place, town)), formats::place_record::INDUSTRIES), a);
}

TEST_F(BuildingDestroy, OnlyCountedTownBuildingsAreUncountedAndSold) {
  const std::uint32_t type = plain_type(1);
  const std::uint16_t town = town_at(20, 15);
  const std::int32_t company = add_company();
  namespace co = formats::company_record;
  const auto cash = [&] { return get(Bytes(record(PoolKind::Company, company)), co::ACCOUNTS.at(0)); };
  // What the building is given, followed by what the destruction should do: how far the building
  // count falls, the gap count so far, and whether the owner is paid.
  struct Case {
    std::uint8_t industry_type;
    std::uint8_t not_counted;
    TrainStep step;
    std::int32_t uncounted;
    std::uint64_t sale_gaps;
    bool sold;
  };
  std::int32_t x = 2;
  // Industry type 0 and the not counted flag each keep the building out of count and sale. The
  // last two cases differ only in the train step. The gap count adds up over the loop, so it stays
  // at 1 when the sale in the last case goes through.
  for (const Case& c : {Case{0, 0, TrainStep::Run, 0, 0, false}, Case{5, 1, TrainStep::Run, 0, 0, false},
                        Case{5, 0, TrainStep::None, 1, 1, false}, Case{5, 0, TrainStep::Run, 1, 1, true}}) {
    const std::int32_t id = create(town, x, 2, type);
    x += 3;
    put(building(id), ind::INDUSTRY_TYPE, c.industry_type);
    put(building(id), ind::NOT_COUNTED, c.not_counted);
    put(building(id), ind::OWNER_ID, static_cast<std::uint16_t>(company));
    put(building(id), ind::PRICE_PAID, 10'000);
    // Read after the creation, so the difference below is the effect of the destruction alone.
    const std::int32_t created = buildings_created();
    const double before = cash();
    building_destroy(s, rng, MINUTE, world.game_random, c.step, static_cast<std::uint32_t>(id));
    EXPECT_EQ(created - buildings_created(), c.uncounted) << int(c.industry_type);
    EXPECT_EQ(s.counters.gap_count("building_destroy_sale"), c.sale_gaps);
    EXPECT_EQ(get(Bytes(building(id)), ind::OWNER_ID), c.sold ? 0 : company);
    // A sale pays half of the price: 10'000 paid brings 5'000 back. Without a sale both the cash
    // and the owner stay.
    EXPECT_EQ(cash() - before, c.sold ? 5'000.0 : 0.0);
  }
}

TEST_F(BuildingDestroy, TheStationGoesOnlyWithATrainStep) {
  for (const TrainStep step : {TrainStep::None, TrainStep::Run}) {
    // The two rounds use stations twenty columns apart, so the one left standing by the first does
    // not disturb the second.
    const std::int32_t sid = station_near(step == TrainStep::None ? 10 : 30, 10);
    const std::int32_t b = get(Bytes(record(PoolKind::Station, sid)), st::BUILDING);
    // Completes the pair of references: the station already names the building, and now the
    // building names the station.
    put(building(b), ind::STATION, static_cast<std::uint16_t>(sid));
    building_destroy(s, rng, MINUTE, world.game_random, step, static_cast<std::uint32_t>(b));
    // Without a train step the station remains open and a gap is counted instead, but the building
    // is destroyed either way.
    EXPECT_EQ(get(Bytes(record(PoolKind::Station, sid)), st::CLOSED) != 0, step == TrainStep::Run);
    EXPECT_EQ(get(Bytes(building(b)), ind::DESTROYED), 1);
  }
  EXPECT_EQ(s.counters.gap_count("building_destroy_station"), 1u);
}

TEST_F(BuildingDestroy, AFarmGivesItsTilesBackAndRedrawsTheTerrainAround) {
  // Copied before the farm exists, as the reference for the ground that has to come back.
  const formats::Map bare = map;
  const std::int32_t farm = create(town_at(20, 15), 10, 10, farm_type());
  // The view stays useful after the destruction because the record is kept with its geometry, and
  // the loop below reads the covered box from it.
  const Bytes r = building(farm);
  // Creating the farm left a grid in the cache. Emptying it here means that the grid found at the
  // end was put there by the destruction.
  s.town_area.reset();
  building_destroy(s, rng, MINUTE, world.game_random, TrainStep::None, static_cast<std::uint32_t>(farm));
  EXPECT_EQ(get(Bytes(building(farm)), ind::SAVED_TILES), 0);
  // The covered tiles have their ground back.
  for (std::int32_t y = get(r, ind::COVERED.at(1)); y <= get(r, ind::COVERED.at(3)); ++y)
    for (std::int32_t x = get(r, ind::COVERED.at(0)); x <= get(r, ind::COVERED.at(2)); ++x)
      EXPECT_EQ(get(Bytes(at(x, y)), formats::tile_field::KIND),
                get(Bytes(bare.tile(static_cast<std::size_t>(y) * map.width + x)), formats::tile_field::KIND))
          << x << "," << y;
  ASSERT_TRUE(s.town_area);
  EXPECT_EQ(s.counters.hit_count("building_destroy_field_textures"), 1u);
  EXPECT_FALSE(s.scratch);
}

TEST_F(BuildingDestroy, UndoesAtMost64Links) {
  const std::int32_t b = create(town_at(20, 15), 20, 15, plain_type(1));
  const std::int32_t sid = station_near(35, 25);
  // Cuts off links from the creation, so that the chain consists of exactly the 70 added next.
  put(building(b), ind::LINKS, 0);
  // The same station and building may be linked repeatedly, which makes it possible to build a
  // chain longer than the limit from one pair.
  for (int k = 0; k < 70; ++k) ASSERT_TRUE(link_add(map, sid, b, 1));
  const std::size_t links = map.pool(PoolKind::Link).records.size();
  building_destroy(s, rng, MINUTE, world.game_random, TrainStep::None, static_cast<std::uint32_t>(b));
  // Of the 70 links 64 are released and 6 stay, in the pool as well as in the station's count. The
  // building's own head is cleared all the same.
  EXPECT_EQ(map.pool(PoolKind::Link).records.size(), links - 64);
  EXPECT_EQ(get(Bytes(record(PoolKind::Station, sid)), st::LINKS_B), 6u);
  EXPECT_EQ(get(Bytes(building(b)), ind::LINKS), 0);
}

}  // namespace
}  // namespace kelvo::sim::test
