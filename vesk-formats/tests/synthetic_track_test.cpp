// The synthetic maps and saves leave no tree under the rails: the map draws
// a tile's trees from its tree kind whatever else stands on it. Their
// stations stand where a company built them.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace kelvo::formats {
namespace {

namespace tile = tile_field;

// Three plans are built in full and scanned tile by tile; tiles without track are skipped, since
// trees may stand there.
TEST(SyntheticTrack, NoTreeKindOrDensityOnATileWithTrack) {
  const mkgame::MapPlan plans[] = {mkgame::demo_map_plan(), mkgame::demo_map_plan(MAP_VERSION_9032, true),
                                   mkgame::large_map_plan(true)};
  for (const mkgame::MapPlan& plan : plans) {
    const Map map = mkgame::build_map(plan);
    std::size_t track_tiles = 0;
    for (std::size_t i = 0; i < std::size_t(map.width) * map.height; ++i) {
      const Bytes t = map.tile(i);
      if (get(t, tile::TRACK) == 0) continue;
      ++track_tiles;
      EXPECT_EQ(get(t, tile::FLAGS) & tile::TREE_KIND_MASK, 0) << plan.name << " tile " << i;
      EXPECT_EQ(get(t, tile::TREES) & 0x1F, 0) << plan.name << " tile " << i;
    }
    // A plan without any track would pass the loop above without checking a tile, so the count has
    // to be above zero.
    EXPECT_GT(track_tiles, 0u) << plan.name;
  }
}

// Follows the tile's chain of structure records by id until an owner record holds the station's
// id; a next id of 0 ends the chain. The budget is the number of records in the pool, so a chain
// that loops back on itself still ends, with false, as does an id that has no record.
bool chain_names_station(const Map& map, Bytes tile, std::uint64_t station) {
  const RecordPool& marks = map.pool(PoolKind::Struct);
  std::uint16_t next = get(tile, tile::CHAIN);
  for (std::size_t budget = marks.records.size(); next != 0 && budget > 0; --budget) {
    const PoolRecord* m = marks.get(next);
    if (m == nullptr) return false;
    if (get(Bytes(m->bytes), struct_record::KIND) == struct_record::KIND_OWNER &&
        get(Bytes(m->bytes), struct_record::VALUE) == static_cast<std::int32_t>(station))
      return true;
    next = get(Bytes(m->bytes), struct_record::NEXT);
  }
  return false;
}

// Every station of a save is a company's and named, on track whose tile
// marks it; one with a building is that building's station.
TEST(SyntheticStations, EachIsACompanysOnItsMarkedTrack) {
  namespace st = station_record;
  namespace ind = industry_record;
  for (const mkgame::MapPlan& plan :
       {mkgame::demo_map_plan(MAP_VERSION_9032, true), mkgame::large_map_plan(true)}) {
    const Map map = mkgame::build_map(plan);
    const RecordPool& stations = map.pool(PoolKind::Station);
    ASSERT_FALSE(stations.records.empty()) << plan.name;
    std::size_t housed = 0;
    for (const PoolRecord& r : stations.records) {
      const Bytes s(r.bytes);
      SCOPED_TRACE(plan.name + " station " + std::to_string(r.id));
      const std::int32_t company = get(s, st::COMPANY);
      // A negative company id is raised to 0 before the cast, which would otherwise turn -1 into a
      // huge unsigned id.
      EXPECT_NE(map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(std::max(company, 0))), nullptr);
      EXPECT_NE(r.bytes[st::NAME_AT], 0);
      const std::uint32_t x = get(s, st::COLUMN), y = get(s, st::ROW);
      // This has to stop the test, as the tile index below is row * width + column: on a map 100
      // wide, column 100 of row 0 would read column 0 of row 1.
      ASSERT_TRUE(x < map.width && y < map.height);
      const Bytes t = map.tile(std::size_t{y} * map.width + x);
      EXPECT_NE(get(t, tile::TRACK), 0);
      EXPECT_NE(t[tile::MARKS.offset] & tile::MARK_STATION_TRACK, 0);
      EXPECT_TRUE(chain_names_station(map, t, r.id));
      const std::int32_t b = get(s, st::BUILDING);
      // Building 0 means the station has none, so only the others go through the two-way check:
      // the building must name this station and have the same company as owner.
      if (b == 0) continue;
      ++housed;
      const PoolRecord* building = map.pool(PoolKind::Industry).get(static_cast<std::uint64_t>(b));
      ASSERT_NE(building, nullptr);
      EXPECT_EQ(get(Bytes(building->bytes), ind::STATION), r.id);
      EXPECT_EQ(get(Bytes(building->bytes), ind::OWNER), company);
    }
    EXPECT_GT(housed, 0u) << plan.name;
  }
}

}  // namespace
}  // namespace kelvo::formats
