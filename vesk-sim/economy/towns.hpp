#pragma once
// Towns as the rest of the simulation uses them: the yearly pass that grows
// and shrinks every town of the map, and the two hosts through which the
// growth rules see and change the world.

#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/economy/growth.hpp"
#include "vesk-sim/economy/town.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::sim {

class World;

using TownAreaScan = TownScan;

// A year of the towns: growth and their buildings; `new_game` at the start
// of a game, which fills fresh towns.
void town_year_step(SimState& state, World& world, bool new_game);

// The fields of a town record the yearly update works on.
TownData town_record_decode(Bytes town);

// The town's buildings in chain order. A chain that loops ends after one
// more id than the Industry pool holds; town 0 or a missing town has none.
std::vector<std::uint16_t> town_building_ids(const SimState& state, std::uint16_t town);

// The yearly update's view of one town.
class TownGrowthHost final : public GrowthHost {
 public:
  TownGrowthHost(SimState& state, const formats::GrowthTables& tables, const TypeFactors& factors,
                 std::uint16_t town, GameClock minute, std::uint32_t& game_random);
  TownCensus census() override;
  bool grow(std::uint32_t& random, bool houses) override;
  void shrink(std::uint32_t& random, bool houses) override;
  std::int32_t building_count() override;

 private:
  SimState& state_;
  const formats::GrowthTables& tables_;
  const TypeFactors& factors_;
  std::uint16_t town_;
  GameClock minute_;
  std::uint32_t& game_random_;  // destruction's sale and station removal draw from it
};

// The placement search's view of the map around one town.
class TownSiteHost final : public SiteHost {
 public:
  TownSiteHost(SimState& state, const formats::GrowthTables& tables, std::uint16_t town, GameClock minute,
               std::int32_t year);
  std::uint16_t nearest_town(std::int32_t x, std::int32_t y) override;
  SiteClasses site_classes(std::int32_t x, std::int32_t y) override;
  std::int32_t terrain_class(std::int32_t x, std::int32_t y) override;
  bool site_test(std::int32_t x, std::int32_t y, std::uint8_t building_type, bool strict) override;
  void create_building(std::uint32_t& random, std::int32_t x, std::int32_t y,
                       std::uint8_t building_type) override;

 private:
  SimState& state_;
  const formats::GrowthTables& tables_;
  std::uint16_t town_;
  GameClock minute_;
  std::int32_t year_;
};

}  // namespace kelvo::sim
