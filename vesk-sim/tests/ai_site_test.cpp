/*
 * Checks how a computer company picks the size, place and direction of a station in a town. The
 * town tests ask ai_station_styles for the lowest and highest style, pass that pair to
 * ai_choose_site and hold the answer against ai_site_test or ai_footprint_fits. Sites controls the
 * buildings around one town so that the style limits can be worked out by hand; TownSites works on
 * the save's own towns. Both edit the loaded world in place, so the order of edits within a test
 * matters.
 */
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/ai/site.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/tests/ai_fixture.hpp"

#include <cstdlib>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
using test::at;
namespace ind = formats::industry_record;
namespace place = formats::place_record;

// Takes the save's first place as the town and parks the buildings out of reach, so that a weight
// sum holds only what a test has moved in.
struct Sites : test::AiWorld {
  std::int32_t town = 0;
  Sites() {
    town = static_cast<std::int32_t>(s.map.pool(PoolKind::Place).records.front().id);
    // Every building far away unless a test moves it in.
    for (auto& r : s.map.pool(PoolKind::Industry).records) {
      put(MutBytes(r.bytes), ind::INACTIVE, 0);
      put(MutBytes(r.bytes), ind::ANCHOR_X, std::int16_t{-500});
    }
  }
  MutBytes place_of() { return s.map.pool(PoolKind::Place).get(static_cast<std::uint64_t>(town))->bytes; }
  // Building i at (dx, dy) from the town's centre.
  void building(std::size_t i, std::int16_t dx, std::int16_t dy, std::uint8_t kind = 5) {
    const MutBytes b = s.map.pool(PoolKind::Industry).records.at(i).bytes;
    put(b, ind::ANCHOR_X, static_cast<std::int16_t>(get(Bytes(place_of()), place::COLUMN) + dx));
    put(b, ind::ANCHOR_Y, static_cast<std::int16_t>(get(Bytes(place_of()), place::ROW) + dy));
    put(b, ind::INDUSTRY_TYPE, kind);
  }
  // Writes the size into the town, then asks for the pair of lowest and highest style. The size
  // and the moved buildings stay as they are, so successive calls in a test build on each other.
  std::pair<std::int32_t, std::int32_t> styles(std::uint8_t size) {
    put(place_of(), place::ARCHITECTURE, size);
    return ai_station_styles(at_date(at(1860, 3, 1, 0, 0)), town);
  }
};

TEST_F(Sites, StylesFollowTheTownsSizeAndTheBuildingsAroundIt) {
  image_put<std::int32_t>(formats::CATCHMENT_VA, 2);
  image_put<std::int32_t>(formats::CATCHMENT_VA + 4, 5);
  image_put<std::int32_t>(formats::CATCHMENT_VA + 8, 9);
  using P = std::pair<std::int32_t, std::int32_t>;
  EXPECT_EQ(styles(4), (P{2, 2}));
  EXPECT_EQ(styles(2), (P{1, 1}));
  EXPECT_EQ(styles(0), (P{0, 0}));
  building(0, 3, 0);      // between R0 and R1: weight 3
  building(1, 0, 4, 18);  // kind 18 weighs 2: 5 in all, at least 4
  EXPECT_EQ(styles(0), (P{0, 1}));
  building(2, 6, 0);  // beyond R1, inside R2: 3 + 3 + 2 + 3
  building(3, 0, -7);
  building(4, 12, 2, 18);           // 14 away, beyond R2 anyway
  EXPECT_EQ(styles(0), (P{0, 1}));  // m2 = 11 < m1 + 7 = 12
  // Moved inside R2 and back to the default kind, building 4 adds 3: m2 = 14 now reaches m1 + 7 =
  // 12, and the upper style goes to 2.
  building(4, -6, 3);
  EXPECT_EQ(styles(2), (P{1, 2}));
  building(5, 1, 0);  // inside R0 now: no longer enough between R0 and R1
  building(0, 1, 1);
  building(1, 1, -1, 18);
  // The ring between R0 and R1 is empty now. Buildings 2, 3 and 4 still weigh 9 between R1 and R2,
  // yet the upper style stays 0: the outer ring alone does not raise it.
  EXPECT_EQ(styles(0), (P{0, 0}));
  // Farther than 14 in steps, though inside every radius by distance.
  for (std::size_t i : {2u, 3u, 4u}) building(i, -1000, 0);
  image_put<std::int32_t>(formats::CATCHMENT_VA + 8, 100);
  image_put<std::int32_t>(formats::CATCHMENT_VA + 4, 100);
  // Each is 10 + 10 = 20 steps off but only about 14.1 in a straight line. If they counted, their
  // 3 + 3 = 6 would pass the 4 that style 1 needs.
  building(6, 10, 10);
  building(7, -10, -10);
  EXPECT_EQ(styles(0), (P{0, 0}));
}

TEST_F(Sites, TheAnchorCellPlacesAFootprint) {
  const formats::DataImage& image = s.tables.image;
  for (std::uint32_t t = 0; t < 24; ++t) {
    const TileXY a = footprint_anchor(image, t, 40, 30);
    bool found = false;
    footprint_each_cell(image, t, CELL_ENTRANCE, [&](std::int32_t r, std::int32_t c, std::uint16_t) {
      // Columns add to x and rows to y: an entrance at row 1, column 2 turns (40, 30) into (42,
      // 31). A type without an entrance cell keeps the tile it was given.
      EXPECT_EQ(a, (TileXY{40 + c, 30 + r})) << t;
      found = true;
      return false;
    });
    if (!found) {
      EXPECT_EQ(a, (TileXY{40, 30})) << t;
    }
    const FootprintBounds b = building_type_bounds(image, t);
    EXPECT_EQ(entrance_anchor(image, t, 40, 30), (Anchor{a.x - (b.width >> 1), a.y - (b.height >> 1)}));
  }
}

struct TownSites : test::AiWorld {
  TownSites() {
    // Sets every bit of the 32 access bytes for each company, so that closed territory cannot be
    // the reason a site is refused.
    for (auto& c : s.map.pool(PoolKind::Company).records)
      for (std::size_t t = 0; t < 32; ++t)
        put(MutBytes(c.bytes), formats::company_record::TERRITORY_ACCESS.at(t), std::uint8_t{0xFF});
  }
  std::vector<std::int32_t> towns() {
    std::vector<std::int32_t> out;
    for (const auto& r : s.map.pool(PoolKind::Place).records)
      if (get(Bytes(r.bytes), place::SIZE_CLASS) == 0) out.push_back(static_cast<std::int32_t>(r.id));
    return out;
  }
};

TEST_F(TownSites, EveryKindZeroTownInFourDirections) {
  OpContext& ctx = at_date(at(1860, 3, 1, 0, 0));
  const ByteVec tiles = s.map.tiles;
  const std::uint32_t random = w.random;
  const std::int32_t company = company_id(1);
  const std::int32_t wdt = static_cast<std::int32_t>(s.map.width),
                     hgt = static_cast<std::int32_t>(s.map.height);
  std::size_t found = 0, tried = 0;
  ASSERT_FALSE(towns().empty());
  for (std::int32_t town : towns()) {
    const auto [lo, hi] = ai_station_styles(ctx, town);
    const std::int32_t px =
        get(Bytes(s.map.pool(PoolKind::Place).get(std::uint64_t(town))->bytes), place::COLUMN);
    const std::int32_t py =
        get(Bytes(s.map.pool(PoolKind::Place).get(std::uint64_t(town))->bytes), place::ROW);
    for (std::uint8_t b : {0, 2, 4, 6}) {
      ++tried;
      const AiSite site = ai_choose_site(ctx, town, company, b, lo, hi);
      // Asking twice must give the same answer, since the search may neither draw random numbers
      // nor leave a trace in the tiles.
      EXPECT_EQ(site, ai_choose_site(ctx, town, company, b, lo, hi));
      if (!site.found) continue;
      ++found;
      EXPECT_LE(std::abs(site.x - px) + std::abs(site.y - py), 4);
      EXPECT_TRUE(site.x > 3 && site.x < wdt - 4 && site.y >= 4 && site.y < hgt - 4);
      // Directions run from 0 to 7, so a step of 2 is a quarter turn and the station lies across
      // b: for b = 6 that is 8 % 8 = 0 or 12 % 8 = 4.
      EXPECT_TRUE(site.direction == (b + 2) % 8 || site.direction == (b + 6) % 8);
      EXPECT_TRUE(static_cast<std::int32_t>(site.style) >= lo && static_cast<std::int32_t>(site.style) <= hi);
      EXPECT_TRUE(ai_site_test(ctx, site.x, site.y, site.style, company, site.direction, b));
    }
  }
  EXPECT_GT(found, 0u) << tried;
  EXPECT_EQ(s.map.tiles, tiles);  // nothing here changes the world
  EXPECT_EQ(w.random, random);
  // A lowest style of 2 above a highest of 1 leaves no style to try, so there is no site.
  EXPECT_FALSE(ai_choose_site(ctx, towns().front(), company, 0, 2, 1).found);
}

TEST_F(TownSites, TrackOrARiverUnderTheFootprintStopsASite) {
  OpContext& ctx = at_date(at(1860, 3, 1, 0, 0));
  const std::int32_t company = company_id(1);
  for (std::int32_t town : towns()) {
    const auto [lo, hi] = ai_station_styles(ctx, town);
    const AiSite site = ai_choose_site(ctx, town, company, 2, lo, hi);
    if (!site.found) continue;
    const std::uint32_t type = site.direction + 8 * site.style;
    const TileXY a = footprint_anchor(ctx, type, site.x, site.y);
    const formats::DataImage& image = s.tables.image;
    // The same halving as in entrance_anchor, read straight from the type table: entries lie 340
    // bytes apart, and byte 3 is halved for x, byte 4 for y.
    const std::int32_t x = a.x - image.read_u8(formats::BUILDING_TYPE_VA + 9 + 340 * type + 3) / 2;
    const std::int32_t y = a.y - image.read_u8(formats::BUILDING_TYPE_VA + 9 + 340 * type + 4) / 2;
    ASSERT_TRUE(ai_footprint_fits(ctx, x, y, type, company, 1, 0, true, 0));
    // A tile under an occupied cell: cell (r, c) lies c columns and r rows
    // before the tile under the last cell.
    const std::int32_t lx = x + image.read_u8(formats::BUILDING_TYPE_VA + 9 + 340 * type + 3) / 2;
    const std::int32_t ly = y + image.read_u8(formats::BUILDING_TYPE_VA + 9 + 340 * type + 4) / 2;
    TileXY under{};
    footprint_each_cell(image, type, CELL_COVERED, [&](std::int32_t r, std::int32_t c, std::uint16_t) {
      under = {lx - c, ly - r};
      return false;
    });
    const std::size_t k = static_cast<std::size_t>(under.y) * s.map.width + static_cast<std::size_t>(under.x);
    MutBytes tile = s.map.tile(k);
    const std::uint8_t flags = tile[formats::tile_field::FLAGS.offset];
    tile[formats::tile_field::FLAGS.offset] = flags | formats::tile_field::FLAG_HAS_TRACK;
    EXPECT_FALSE(ai_footprint_fits(ctx, x, y, type, company, 1, 0, false, 0));
    // The flags go back first, so that the second refusal can come only from the river bit.
    tile[formats::tile_field::FLAGS.offset] = flags;
    tile[0] |= formats::tile_field::KIND_RIVER;
    EXPECT_FALSE(ai_footprint_fits(ctx, x, y, type, company, 1, 0, false, 0));
    return;
  }
  GTEST_SKIP() << "no town of the demo save has a site";
}

}  // namespace
}  // namespace kelvo::sim
