#pragma once
// The growth rules of towns: how large a town should be, when it gains or
// loses a building, which kind it gains and where it goes; and the yearly
// level of every building.
// The rules touch no pool and no tile: they learn about the world and change
// it only through the two hosts, so they run the same against the
// simulation and against test doubles. The order of random draws is part of
// the behaviour: the same generator state gives the same towns.

#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/economy/industry.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace kelvo::sim {

inline constexpr std::size_t TOWN_TYPE_COUNT = 53;      // industry types a town can hold
inline constexpr std::uint8_t HOUSE_TYPE = 18;          // the industry type of houses
inline constexpr std::int32_t INITIAL_ELAPSED = 10000;  // minutes the initial step counts

// The town fields the yearly update works on.
struct TownData {
  std::int32_t growth_index = 0;
  std::int32_t land_tiles = 0;
  std::int32_t no_shrink_before = 0;  // minute
  std::uint16_t lots_delivered = 0;
  std::uint16_t lots_shipped = 0;
  std::uint16_t intensity = 0;
  std::uint8_t place_kind = 0;  // 0 city, 1 region, larger: does not grow
  std::uint8_t size_class = 0;
  std::int8_t trend = 0;
  bool operator==(const TownData&) const = default;
};

// Shared by all towns of one year step.
struct TypeFactors {
  std::int32_t year = 0;
  std::array<std::int32_t, TOWN_TYPE_COUNT> factor{};  // percent
  std::array<std::uint8_t, TOWN_TYPE_COUNT> closed{};
  bool expansion_set = false;
};

// Shared by all towns of one year step.
struct GrowthContext {
  std::uint64_t economic_state = 0;  // 0..4
  float economy_factor = 0;
  std::int32_t lots_all_towns = 0;
  std::uint32_t year = 0;
  std::uint16_t first_year = 0;
  std::int32_t minute = 0;
  bool expansion_set = false;
};

struct TownCensus {
  std::int32_t houses = 0;
  std::int32_t others = 0;
  std::int32_t size_sum = 0;  // of the other buildings
  bool operator==(const TownCensus&) const = default;
};

// What the yearly update of one town asks of the world.
class GrowthHost {
 public:
  virtual ~GrowthHost() = default;
  virtual TownCensus census() = 0;
  // Whether one building was added.
  virtual bool grow(std::uint32_t& random, bool houses) = 0;
  // Removes at most one building.
  virtual void shrink(std::uint32_t& random, bool houses) = 0;
  // The town buildings of the whole map.
  virtual std::int32_t building_count() = 0;
};

// What the placement search knows of one town.
struct SiteDescriptor {
  std::int16_t x0 = 0;
  std::int16_t y0 = 0;
  std::int16_t x1 = 0;  // inclusive
  std::int16_t y1 = 0;
  std::int16_t centre_x = 0;
  std::int16_t centre_y = 0;
  std::uint16_t town = 0;
  std::uint8_t size_class = 0;
  bool uniform = false;  // a region: sites anywhere in the rectangle
};

struct SiteClasses {
  std::uint8_t cover = 0;      // 0..2
  std::uint8_t roughness = 0;  // 0..2
};

// What the placement search asks of the map.
class SiteHost {
 public:
  virtual ~SiteHost() = default;
  // The town owning the tile, 0 for none.
  virtual std::uint16_t nearest_town(std::int32_t x, std::int32_t y) = 0;
  virtual SiteClasses site_classes(std::int32_t x, std::int32_t y) = 0;
  virtual std::int32_t terrain_class(std::int32_t x, std::int32_t y) = 0;
  // Whether the building type fits with its anchor at the tile.
  virtual bool site_test(std::int32_t x, std::int32_t y, std::uint8_t building_type, bool strict) = 0;
  virtual void create_building(std::uint32_t& random, std::int32_t x, std::int32_t y,
                               std::uint8_t building_type) = 0;
};

// Places one building of an industry type; whether it did.
using PlacementAction = std::function<bool(std::uint32_t& random, std::uint8_t industry_type)>;

// The yearly update of one town: growth index, intensity and trend in
// `town`, buildings through the host.
void town_update(TownData& town, const GrowthContext& context, const formats::GrowthTables& tables,
                 GrowthHost& host, std::uint32_t& random, std::int32_t elapsed, bool initial);

// Chooses the industry type of the town's next building and places it;
// whether a building was added.
bool town_growth_lot(std::uint32_t& random, const formats::GrowthTables& tables, const TypeFactors& factors,
                     bool uniform, const std::array<std::uint16_t, TOWN_TYPE_COUNT>& demand,
                     const std::array<std::uint8_t, TOWN_TYPE_COUNT>& count, bool houses,
                     const PlacementAction& place);

// Searches a site for a building of the industry type and creates it there;
// false when none was found or no building type makes the industry type.
bool town_place_building(std::uint32_t& random, const formats::GrowthTables& tables,
                         const SiteDescriptor& site, std::uint8_t industry_type, SiteHost& host);

// The yearly level of every building, `building_year_level`, is defined here
// and declared with its inputs beside the industry steps (industry.hpp).

}  // namespace kelvo::sim
