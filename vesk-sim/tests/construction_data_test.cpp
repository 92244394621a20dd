// Construction on the synthetic game data: the executable's station types,
// the saves' water, river, allowance switch, long line and recipes.

#include "tools/make-game/construction_data.hpp"
#include "sim_fixture.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/commands.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/tick/week_end.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace kelvo::sim {
namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
namespace company = formats::company_record;
using formats::PoolKind;

constexpr std::uint8_t EAST_WEST = 1 << 2 | 1 << 6;

struct ConstructionOnDemo : ::testing::Test {
  World world = test::demo_world();
  formats::Map& map = world.state->map;
  OpRun run{*world.state, world.clock, world.random, world.game_random};
  OpContext& ctx = run.ctx();

  Bytes at(std::int32_t x, std::int32_t y) const {
    return map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
  }
  std::uint8_t connection(std::int32_t x, std::int32_t y) const {
    const formats::PoolRecord* r = map.pool(PoolKind::Track).get(formats::get(at(x, y), tile::TRACK));
    return r == nullptr ? 0 : formats::get(Bytes(r->bytes), track::CONNECTION);
  }
  // The middle of the first straight east-west run of seven track tiles
  // without a station mark: the demo train's line.
  std::optional<Anchor> straight_track() const {
    for (std::int32_t y = 0; y < std::int32_t(map.height); ++y)
      for (std::int32_t x = 3; x + 3 < std::int32_t(map.width); ++x) {
        bool run = true;
        for (std::int32_t dx = -3; dx <= 3 && run; ++dx) run = connection(x + dx, y) == EAST_WEST;
        if (run && !tile_mark_value(map, x, y, formats::struct_record::KIND_OWNER)) return Anchor{x, y};
      }
    return std::nullopt;
  }
  std::uint8_t check_at_entrance(std::uint32_t type, Anchor e, std::int32_t company = 0) {
    const Anchor a = entrance_anchor(world.state->tables.image, type, e.x, e.y);
    return building_placement_check(ctx, a.x, a.y, type, company);
  }
};

TEST(SyntheticTypes, StationTypesHaveOneEntranceOnTheirTrackAndFarmsAloneHaveFields) {
  const formats::DataImage& image = test::tables().image;
  for (std::uint32_t t = 0; t < formats::BUILDING_TYPE_COUNT; ++t) {
    SCOPED_TRACE(t);
    const std::uint8_t kind = building_type_kind(image, t);
    std::vector<std::pair<std::int32_t, std::int32_t>> entrances;
    std::uint32_t pictures = 0, fields = 0, platform = 0;
    for (std::int32_t r = 0; r < 10; ++r)
      for (std::int32_t c = 0; c < 10; ++c) {
        const std::uint16_t cell = building_type_footprint_cell(image, t, std::uint32_t(r), std::uint32_t(c));
        if ((cell & CELL_ENTRANCE) != 0) entrances.emplace_back(r, c);
        pictures += (cell & CELL_ANCHOR) != 0 && (cell & CELL_SOLID) != 0;
        fields += (cell & 0x40) != 0;
        platform += (cell & 0x0C) != 0;
      }
    const bool farm = kind == 10 || kind == 11 || kind == 16 || kind == 29 || kind == 30 || kind == 33;
    EXPECT_EQ(fields != 0, farm);
    if (kind != 0) continue;
    ASSERT_LT(t, 24u);
    const std::uint32_t row = formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * t;
    EXPECT_EQ(image.read_u8(row + 10), t / 8);  // size class
    const std::uint8_t q = image.read_u8(row + 11);
    EXPECT_EQ(q, t % 8);
    ASSERT_EQ(entrances.size(), 1u);
    EXPECT_EQ(pictures, 1u);
    EXPECT_GT(platform, 0u);
    // The entrance and the cells along the track on either side of it are
    // not covered, so the station fits over laid track.
    const auto [er, ec] = entrances.front();
    EXPECT_EQ(building_type_footprint_cell(image, t, std::uint32_t(er), std::uint32_t(ec)), CELL_ENTRANCE);
    for (std::uint32_t d : {(q + 2u) % 8, (q + 6u) % 8}) {
      // A step (dx, dy) on the map is a step (-dy, -dx) in (row, column).
      const std::int32_t r = er - DIR_DY[d], c = ec - DIR_DX[d];
      if (r < 0 || c < 0 || r > 9 || c > 9) continue;
      EXPECT_EQ(building_type_footprint_cell(image, t, std::uint32_t(r), std::uint32_t(c)) & CELL_COVERED, 0);
    }
  }
}

TEST_F(ConstructionOnDemo, AStationFitsOnTheLineAlongItAndNotAcrossIt) {
  const auto e = straight_track();
  ASSERT_TRUE(e);
  const std::int32_t human = first_human_company(ctx);
  ASSERT_NE(human, 0);
  for (std::uint32_t size = 0; size < 3; ++size) {
    SCOPED_TRACE(size);
    // Facing north or south the track runs east-west, as the line does.
    const bool north = check_at_entrance(8 * size, *e) == PLACEMENT_FITS;
    const bool south = check_at_entrance(8 * size + 4, *e) == PLACEMENT_FITS;
    EXPECT_TRUE(north || south);
    // Facing east the entrance would need a north-south track: refused.
    EXPECT_EQ(check_at_entrance(8 * size + 2, *e), PLACEMENT_REFUSED);
    EXPECT_EQ(check_at_entrance(8 * size + 1, *e), PLACEMENT_REFUSED);
    // The line's owner holds the right to build there.
    EXPECT_EQ(check_at_entrance(8 * size + (north ? 0 : 4), *e, human), PLACEMENT_FITS);
  }
}

TEST_F(ConstructionOnDemo, RoutesCrossTheWaterBandAndTheRiverStraight) {
  const mkgame::WaterSites w = mkgame::water_sites(map.width, map.height);
  const std::int32_t mid = w.band_column + 2;
  for (std::int32_t x = w.band_column; x < w.band_column + mkgame::BAND_LENGTH; ++x)
    ASSERT_TRUE(tile_is_water(ctx, x, w.band_row) && tile_is_water(ctx, x, w.band_row + 1)) << x;
  const RouteResult band = path_search(ctx, {.from_x = mid,
                                             .from_y = w.band_row - 3,
                                             .to_x = mid,
                                             .to_y = w.band_row + 3,
                                             .new_track = 1,
                                             .want_path = 1});
  ASSERT_EQ(band.found, 1);
  // Track on water is a bridge: it neither turns nor branches there.
  for (const PathCell& c : band.path)
    if (tile_is_water(ctx, c.x, c.y)) {
      EXPECT_EQ(c.forward, c.back ^ 4) << c.x << "," << c.y;
    }

  // No track crosses the river; a new route crosses it at a right angle.
  std::int32_t river_tiles = 0;
  for (std::int32_t y = 0; y < std::int32_t(map.height); ++y) {
    EXPECT_EQ(formats::get(at(w.river_column, y), tile::TRACK), 0) << y;
    river_tiles += (at(w.river_column, y)[0] & tile::KIND_RIVER) != 0;
  }
  EXPECT_GT(river_tiles, std::int32_t(map.height) / 2);
  const std::int32_t y = w.band_row - 6;
  const RouteResult across = path_search(ctx, {.from_x = w.river_column - 3,
                                               .from_y = y,
                                               .to_x = w.river_column + 3,
                                               .to_y = y,
                                               .new_track = 1,
                                               .want_path = 1});
  ASSERT_EQ(across.found, 1);
  for (const PathCell& c : across.path)
    if (c.x == w.river_column) {
      EXPECT_TRUE(c.back % 4 == 2 && c.forward % 4 == 2) << int(c.back);
    }
}

// Ten new pieces east from a free tile of the save, for a company with few
// cells left in its allowance.
CommandResult lay_ten(World& w, std::int32_t company_id, Anchor from) {
  PlayerCommand c = PlayerCommand::make(static_cast<std::uint8_t>(CommandTag::LayTrack), company_id);
  for (const auto& [at, v] : std::initializer_list<std::pair<std::size_t, std::int32_t>>{
           {8, from.x}, {12, from.y}, {16, from.x + 9}, {20, from.y}, {24, -1}, {28, -1}, {32, 1}})
    core::put_le<std::int32_t>(c.bytes, at, v);
  return w.player_command(c);
}

TEST(SyntheticSaves, TheAllowanceSwitchDecidesWhetherTheAllowanceLimitsNewTrack) {
  mkgame::MapPlan plan = mkgame::demo_map_plan(formats::MAP_VERSION_9032, true);
  plan.track_allowance = true;
  const formats::Map variant = mkgame::build_map(plan);
  EXPECT_EQ(formats::get(Bytes(test::demo_save().header), formats::header_field::TRACK_ALLOWANCE), 0);
  EXPECT_EQ(formats::get(Bytes(variant.header), formats::header_field::TRACK_ALLOWANCE), 1);
  const mkgame::WaterSites sites = mkgame::water_sites(variant.width, variant.height);
  const Anchor from{sites.band_column, sites.band_row - 3};
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    World w = World::from_loaded(on ? variant : test::demo_save(), test::tables(), 5);
    const std::int32_t human =
        static_cast<std::int32_t>(w.state->map.pool(PoolKind::Company).records.front().id);
    auto& r = w.state->map.pool(PoolKind::Company).get(std::uint64_t(human))->bytes;
    formats::put(r, company::TRACK_CELLS_LEFT, 5);
    formats::put(r, company::TRACK_ANYWHERE, 1);
    for (std::size_t t = 0; t < 32; ++t) formats::put(r, company::TERRITORY_ACCESS.at(t), 0xFF);
    const auto before = w.to_save().to_bytes();
    const CommandResult result = lay_ten(w, human, from);
    if (on) {
      EXPECT_EQ(result, 2049u);
      EXPECT_EQ(w.to_save().to_bytes(), before);
    } else {
      EXPECT_FALSE(command_refused(result)) << result;
      EXPECT_EQ(command_code(result), REFUSAL_NO_ROUTE);
    }
  }
}

TEST(SyntheticSaves, AYearEndMovesTheChangingRecipesInputs) {
  // Type 25: slot 0 takes cargo 5 all along; slot 1 takes cargo 7 until the
  // save's year; slot 2 takes cargos 8 and 7 from the next year.
  World w = test::demo_world();
  constexpr std::size_t TYPE = 25;
  const auto input = [&](std::size_t slot, std::size_t i) {
    return industry_type_slot(w.state->industry_types.at(TYPE), slot).inputs.at(i);
  };
  industry_rebuild_inputs(*w.state, 1851);
  EXPECT_EQ(std::tuple(input(0, 0).cargo, input(0, 0).position), std::tuple(5, 0));
  EXPECT_EQ(std::tuple(input(1, 0).cargo, input(1, 0).position), std::tuple(7, 1));
  industry_rebuild_inputs(*w.state, 1852);
  EXPECT_EQ(std::tuple(input(2, 0).cargo, input(2, 0).position), std::tuple(8, 1));
  EXPECT_EQ(std::tuple(input(2, 1).cargo, input(2, 1).position), std::tuple(7, 2));
  EXPECT_EQ(input(1, 0).position, 0);  // outside its years: as the table has it
}

TEST(SyntheticSaves, TheLargeSavesLongLineJoinsItsOwnStationsIntoOneNetwork) {
  // The long line alone: the 200 two-station lines add nothing to what is checked here.
  mkgame::MapPlan plan = mkgame::large_map_plan(true);
  plan.running_lines = false;
  World w = World::from_loaded(mkgame::build_map(plan), test::tables(), 5);
  formats::Map& m = w.state->map;
  // The long line's stations: one row, evenly spaced, alone on their tiles'
  // track.
  std::map<std::int32_t, std::vector<std::uint64_t>> by_row;
  for (const formats::PoolRecord& s : m.pool(PoolKind::Station).records)
    by_row[std::int32_t(formats::get(Bytes(s.bytes), formats::station_record::ROW))].push_back(s.id);
  const auto line = std::find_if(by_row.begin(), by_row.end(), [](const auto& kv) {
    return kv.second.size() == mkgame::LONG_LINE_STATIONS;
  });
  ASSERT_NE(line, by_row.end());
  OpRun run{*w.state, w.clock, w.random, w.game_random};
  station_networks_rebuild(run.ctx());
  std::set<std::uint16_t> labels;
  for (std::uint64_t id : line->second)
    labels.insert(
        formats::get(Bytes(m.pool(PoolKind::Station).get(id)->bytes), formats::station_record::NETWORK));
  EXPECT_EQ(labels.size(), 1u);
  EXPECT_NE(*labels.begin(), 0);
}

}  // namespace
}  // namespace kelvo::sim
