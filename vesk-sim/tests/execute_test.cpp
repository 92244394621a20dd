// Player commands run end to end through the world on the demo save.

#include "sim_fixture.hpp"
#include "tools/make-game/construction_data.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/build/construction.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/context.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace co = formats::company_record;
namespace st = formats::station_record;
namespace ind = formats::industry_record;

constexpr std::int32_t STATION_TYPE = 2;

// Commands are built as raw bytes and run on behalf of the demo save's first company. The member
// order matters: `map` refers into `world`, and `company` is read through `map`.
struct ExecuteTest : ::testing::Test {
  World world = test::demo_world();
  formats::Map& map = world.state->map;
  std::int32_t company = static_cast<std::int32_t>(map.pool(PoolKind::Company).records.front().id);

  std::int32_t first(PoolKind kind) { return static_cast<std::int32_t>(map.pool(kind).order().front()); }
  // Each pair is a byte offset and a value, written as a little-endian 32-bit integer, so the
  // offsets must follow the layout of the tag in question. For example {{4, station}, {8, 1 << 8}}
  // puts the station id in bytes 4 to 7 and 256 in bytes 8 to 11. Apart from byte 1, whatever is
  // not named keeps what make() gave it.
  PlayerCommand command(CommandTag tag, std::initializer_list<std::pair<std::size_t, std::int32_t>> fields,
                        std::uint8_t byte1 = 0) {
    PlayerCommand c = PlayerCommand::make(static_cast<std::uint8_t>(tag), company);
    c.bytes[1] = byte1;
    for (auto [at, v] : fields) core::put_le<std::int32_t>(c.bytes, at, v);
    return c;
  }
  CommandResult run(const PlayerCommand& c) { return world.player_command(c); }
  // The first tile where a station of the type fits for the company.
  std::optional<std::pair<std::int32_t, std::int32_t>> station_site() {
    // The OpRun is here for the context the placement check wants. The scan goes row by row, keeps
    // two tiles clear of each map edge and stops at the first fit; an empty result means no tile
    // fits, so callers assert on it.
    OpRun op(*world.state, world.clock, world.random, world.game_random);
    for (std::int32_t y = 2; y + 2 < std::int32_t(map.height); ++y)
      for (std::int32_t x = 2; x + 2 < std::int32_t(map.width); ++x)
        if (building_placement_check(op.ctx(), x, y, STATION_TYPE, company) == PLACEMENT_FITS)
          return std::pair{x, y};
    return {};
  }
  std::int32_t company_i32(formats::Field<std::int32_t> f) {
    return formats::get(Bytes(map.pool(PoolKind::Company).get(std::uint64_t(company))->bytes), f);
  }
};

TEST_F(ExecuteTest, PlaceLayAndBulldozeThenTheSaveReadsBackUnchanged) {
  // A short line of track somewhere free, then one tile of it bulldozed.
  auto& r = map.pool(PoolKind::Company).get(std::uint64_t(company))->bytes;
  // Rights, track cells and cash are set far above what a ten-tile line needs, so that a refusal
  // cannot come from the company's means. The 32 access bytes of 0xFF set 256 bits.
  formats::put(r, co::TRACK_ANYWHERE, 1);
  formats::put(r, co::TRACK_CELLS_LEFT, 100);
  formats::put(r, co::ACCOUNTS.at(0), 1e7);
  for (std::size_t t = 0; t < 32; ++t) formats::put(r, co::TERRITORY_ACCESS.at(t), 0xFF);
  // The line keeps to one row, three above the band row of the water sites, and runs from the band
  // column x to x + 9.
  const mkgame::WaterSites sites = mkgame::water_sites(map.width, map.height);
  const std::pair line{sites.band_column, sites.band_row - 3};
  const CommandResult laid = run(command(CommandTag::LayTrack, {{8, line.first},
                                                                {12, line.second},
                                                                {16, line.first + 9},
                                                                {20, line.second},
                                                                {24, -1},
                                                                {28, -1},
                                                                {32, 1}}));
  ASSERT_FALSE(command_refused(laid)) << laid;
  // Column x + 2 lies inside the run just laid, so there is track to clear.
  const CommandResult cleared =
      run(command(CommandTag::Bulldoze, {{8, line.first + 2}, {12, line.second}, {16, 0}}));
  ASSERT_FALSE(command_refused(cleared)) << int(command_code(cleared));
  EXPECT_EQ(command_payload(cleared), 1000);
  // Looked up only now, so the site takes account of the track already on the map.
  const auto site = station_site();
  ASSERT_TRUE(site);
  const std::int32_t stations = company_i32(co::STATION_COUNT);
  const CommandResult placed = run(command(
      CommandTag::PlaceBuilding, {{8, site->first}, {12, site->second}, {16, STATION_TYPE}, {20, -1}}));
  ASSERT_FALSE(command_refused(placed));
  // The payload of a successful placement is the new building's id in the Industry pool, and that
  // record in turn names its station. Following both lookups shows that the two records exist and
  // are linked.
  const std::int32_t b = command_payload(placed);
  const formats::PoolRecord* building = map.pool(PoolKind::Industry).get(std::uint64_t(b));
  ASSERT_TRUE(building);
  const std::uint16_t s = formats::get(Bytes(building->bytes), ind::STATION);
  ASSERT_TRUE(map.pool(PoolKind::Station).get(s));
  EXPECT_EQ(company_i32(co::STATION_COUNT), stations + 1);
  // The same spot is taken now.
  EXPECT_EQ(command_code(run(command(CommandTag::PlaceBuilding,
                                     {{8, site->first}, {12, site->second}, {16, STATION_TYPE}, {20, -1}}))),
            REFUSAL_PLACEMENT);
  const auto ex =
      static_cast<std::int32_t>(formats::get(Bytes(map.pool(PoolKind::Station).get(s)->bytes), st::COLUMN));
  const auto ey =
      static_cast<std::int32_t>(formats::get(Bytes(map.pool(PoolKind::Station).get(s)->bytes), st::ROW));
  // The entrance tile is the station's own outlet.
  EXPECT_EQ(run(command(CommandTag::Bulldoze, {{8, ex}, {12, ey}, {16, 0}})), command_result(true, 0, 0));

  // Saving, loading and saving again must give the same bytes after all the edits above, so a
  // record that an edit left in a form the loader or writer would alter shows up as a difference.
  const ByteVec saved = world.to_save().to_bytes();
  const auto parsed = formats::Map::parse(saved);
  ASSERT_TRUE(parsed.has_value());
  const World again = World::from_loaded(*parsed, test::tables(), 5);
  EXPECT_EQ(again.to_save().to_bytes(), saved);
}

TEST_F(ExecuteTest, LookupsAndRefusalsByTag) {
  const std::int32_t station = first(PoolKind::Station);
  const std::int32_t train = first(PoolKind::Train);
  const std::int32_t stops = formats::get(Bytes(map.pool(PoolKind::Train).get(std::uint64_t(train))->bytes),
                                          formats::train_record::STOP_COUNT);
  const std::int32_t territory = first(PoolKind::Territory);
  const std::int32_t industry = first(PoolKind::Industry);
  const CommandResult missing = command_result(true, REFUSAL_MISSING, 0);
  const CommandResult other = command_result(true, REFUSAL_OTHER, 0);
  const CommandResult ok = command_result(false, 0, 0);
  // Stop indices run from 0 to stops - 1, so `stops` and -1 probe just outside either end.
  // StopDelete refuses them, StopFieldA and StopFieldB report plain success, and SetConsist gives
  // the missing code without the refused flag. The id 9999 stands for a record that does not
  // exist. The mask 1 << 2 | 1 << 8 is refused as a whole, although the next test buys bit 8 alone
  // at the same station.
  const struct {
    PlayerCommand c;
    CommandResult expected;
  } cases[] = {
      {command(CommandTag::StationImprovements, {{4, 9999}, {8, 1 << 8}}), missing},
      {command(CommandTag::StationImprovements, {{4, station}, {8, 1 << 1}}), other},  // size purchases
      {command(CommandTag::StationImprovements, {{4, station}, {8, 1 << 2 | 1 << 8}}), other},
      {command(CommandTag::BuyRights, {{8, territory}, {12, -1}}, 1), other},
      {command(CommandTag::BuyRights, {{8, territory}, {12, 10}}, 0), other},
      {command(CommandTag::BuyRights, {{8, territory}, {12, 10}}, 16), other},
      {command(CommandTag::BuyRights, {{8, 9999}, {12, 10}}, 1), missing},
      {command(CommandTag::StopDelete, {{4, train}, {8, stops}}), missing},
      {command(CommandTag::StopDelete, {{4, train}, {8, -1}}), missing},
      {command(CommandTag::StopDelete, {{4, 9999}, {8, 0}}), missing},
      {command(CommandTag::StopFieldA, {{4, train}, {8, stops}}), ok},
      {command(CommandTag::StopFieldB, {{4, train}, {8, -1}}), ok},
      {command(CommandTag::SetConsist, {{8, train}, {12, stops}}), command_result(false, REFUSAL_MISSING, 0)},
      {command(CommandTag::SetConsist, {{8, 9999}, {12, 0}}), missing},
      {command(CommandTag::TradeBuilding, {{8, 9999}}, 0), missing},
      {command(CommandTag::TrainStart, {{4, 9999}}), missing},
      {command(static_cast<CommandTag>(COMMAND_TAG_COUNT), {}), other},
  };
  // The snapshot spans the whole table, because the cases that report success must leave the save
  // as untouched as the refused ones.
  const ByteVec before = world.to_save().to_bytes();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(run(cases[i].c), cases[i].expected) << i;
  EXPECT_EQ(world.to_save().to_bytes(), before);
  // Selling a building the company does not own reports success.
  EXPECT_EQ(run(command(CommandTag::TradeBuilding, {{8, industry}}, 0)), ok);
}

TEST_F(ExecuteTest, ImprovementsAndTheTrainStart) {
  const std::int32_t station = first(PoolKind::Station);
  // Bit 8 of the mask in the command must come back as bit 8 of the station's SERVICES.
  const CommandResult bought = run(command(CommandTag::StationImprovements, {{4, station}, {8, 1 << 8}}));
  EXPECT_FALSE(command_refused(bought));
  EXPECT_GT(command_payload(bought), 0);
  EXPECT_NE(
      formats::get(Bytes(map.pool(PoolKind::Station).get(std::uint64_t(station))->bytes), st::SERVICES) &
          1u << 8,
      0u);
  const std::int32_t train = first(PoolKind::Train);
  EXPECT_EQ(run(command(CommandTag::TrainStart, {{4, train}})), command_result(false, 0, 0));
  const auto& t = map.pool(PoolKind::Train).get(std::uint64_t(train))->bytes;
  EXPECT_EQ(formats::get(Bytes(t), formats::train_record::LAST_UPDATE), world.clock);
  EXPECT_EQ(formats::get(Bytes(t), formats::train_record::PLACEMENT_ALLOWED), 1);
}

TEST_F(ExecuteTest, StopCargoSendsTheTrainToTheStopWithItsTripCountsReset) {
  namespace tr = formats::train_record;
  const std::int32_t train = first(PoolKind::Train);
  // Looks the record up afresh on each call, so no reference is held across a command.
  auto record = [&]() -> formats::RecordBytes& {
    return map.pool(PoolKind::Train).get(std::uint64_t(train))->bytes;
  };
  auto current = [&] { return formats::get(Bytes(record()), tr::CURRENT_STOP); };
  const std::int32_t stops = formats::get(Bytes(record()), tr::STOP_COUNT);
  // With a single stop, `next` would equal the current stop and the move could not be seen. With
  // three stops and the train at stop 2, it wraps to (2 + 1) % 3 = 0.
  ASSERT_GE(stops, 2);
  const std::int32_t next = (current() + 1) % stops;
  // A nonzero marker, so that the 0 read later must be the command's doing.
  formats::put(record(), tr::TILES_SINCE_RESET, 77);
  const CommandResult ok = command_result(false, 0, 0);
  EXPECT_EQ(run(command(CommandTag::StopCargo, {{4, train}, {8, next}})), ok);
  EXPECT_EQ(current(), next);
  EXPECT_EQ(formats::get(Bytes(record()), tr::TILES_SINCE_RESET), 0);
  // A stop past the route's end names the first stop.
  EXPECT_EQ(run(command(CommandTag::StopCargo, {{4, train}, {8, next == 0 ? 1 : next}})), ok);
  // The command before left the train at a stop other than 0, so arriving at 0 is the effect of
  // the index past the end.
  EXPECT_EQ(run(command(CommandTag::StopCargo, {{4, train}, {8, stops + 3}})), ok);
  EXPECT_EQ(current(), 0);
}

TEST_F(ExecuteTest, AFullPoolRefusesABuildingBeforeAnythingChanges) {
  const auto site = station_site();
  ASSERT_TRUE(site);
  formats::RecordPool& pool = map.pool(PoolKind::Station);
  const std::uint64_t live = pool.live_count;
  // Only the counter is raised, to one below the slot limit; the records stay as they are. That is
  // enough for the command to find no room for a station.
  pool.live_count = formats::pool_slot_limit(pool.kind, pool.linked) - 1;
  const std::size_t buildings = map.pool(PoolKind::Industry).order().size();
  EXPECT_EQ(run(command(CommandTag::PlaceBuilding,
                        {{8, site->first}, {12, site->second}, {16, STATION_TYPE}, {20, -1}})),
            command_result(true, REFUSAL_OTHER, 0));
  // The Industry pool must not have grown either: the refusal has to come before the building's
  // own record is made.
  EXPECT_EQ(map.pool(PoolKind::Industry).order().size(), buildings);
  // The true count goes back so that it agrees with the records again.
  pool.live_count = live;
}

}  // namespace
}  // namespace kelvo::sim
