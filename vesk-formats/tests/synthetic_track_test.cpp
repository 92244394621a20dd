// The synthetic maps and saves leave no tree under the rails: the map draws
// a tile's trees from its tree kind whatever else stands on it.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/tile.hpp"

#include <gtest/gtest.h>

namespace kelvo::formats {
namespace {

namespace tile = tile_field;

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
    EXPECT_GT(track_tiles, 0u) << plan.name;
  }
}

}  // namespace
}  // namespace kelvo::formats
