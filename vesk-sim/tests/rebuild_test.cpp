/*
 * Checks the steps that bring a scenario or an older save into a state the simulation can run:
 * option flags, repairs of territories, years and limits, and the links between stations and
 * industries. Most cases take a demo world, write odd values straight into its records, call one
 * step through an OpRun view and read the same records again. The last two cases read the data
 * image, for text and for the years in which an engine is on offer.
 */
#include "vesk-sim/convert/rebuild.hpp"
#include "sim_fixture.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/context.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
using test::demo_world;
using test::tables;

TEST(Rebuild, OptionFlagsFromTheSettingsBlock) {
  const formats::Map& scenario = test::demo_save();
  NewGameOptions opts = new_game_options(scenario, {}, false, 1);
  // The byte is changed in the options, not in the scenario, and before the world is made, since
  // the flags are worked out from it then. The range below is half-open, so seven bytes are
  // compared, the last of them holding w whole.
  opts.settings[formats::settings_field::RULE_OPTIONS.offset] = 0x0D;  // v = 1, w = 5
  World w = World::from_scenario(scenario, opts, tables(), 3);
  const Bytes g(w.state->map.global);
  EXPECT_EQ(ByteVec(g.begin() + 14474, g.begin() + 14481), (ByteVec{0, 0, 1, 1, 1, 0, 5}));
}

TEST(Rebuild, LegacyFixupsOfTerritoriesYearsAndLimits) {
  World w = demo_world();
  formats::Map& m = w.state->map;
  namespace t = formats::territory_record;
  namespace h = formats::header_field;
  auto& terr = m.pool(PoolKind::Territory);
  ASSERT_GE(terr.live_count, 3u);
  const auto live = static_cast<std::uint8_t>(terr.live_count);
  auto set = [&](std::uint64_t id, std::uint8_t shows, std::uint8_t remap) {
    put(MutBytes(terr.get(id)->bytes), t::SHOWS_BORDER, shows);
    put(MutBytes(terr.get(id)->bytes), t::REMAP, remap);
  };
  set(1, 0, live);
  set(2, 0, 0);
  set(3, 1, 9);
  // Each limit fails in its own way: 1860 lies after the reference year 1850, and 2101 is out of
  // range. Both are cleared to 0. In the second run 1800 stays, and so does 1850, since a year
  // equal to the reference still counts as not before it.
  put(MutBytes(m.header), h::YEAR_REFERENCE, 1850);
  put(MutBytes(m.header), h::YEAR_NOT_AFTER, 1860);
  put(MutBytes(m.header), h::YEAR_NOT_BEFORE, 2101);
  for (std::size_t i = 0; i < 4; ++i) put(MutBytes(m.global), formats::global_field::LIMITS.at(i), 0);
  {
    OpRun run(*w.state, w.clock, w.random, w.game_random);
    legacy_fixups(run.view());
  }
  auto remap = [&](std::uint64_t id) { return get(Bytes(terr.get(id)->bytes), t::REMAP); };
  EXPECT_EQ(remap(1), 1);
  EXPECT_EQ(remap(2), 1);
  EXPECT_EQ(remap(3), 3);
  EXPECT_EQ(get(Bytes(m.header), h::YEAR_NOT_AFTER), 0);
  EXPECT_EQ(get(Bytes(m.header), h::YEAR_NOT_BEFORE), 0);
  EXPECT_EQ(get(Bytes(m.global), formats::global_field::LIMITS.at(0)), 9999u);
  EXPECT_EQ(get(Bytes(m.global), formats::global_field::LIMITS.at(3)), 0xFFFFFFFFu);

  // Years within range and on the right side of the reference stay.
  put(MutBytes(m.header), h::YEAR_NOT_AFTER, 1800);
  put(MutBytes(m.header), h::YEAR_NOT_BEFORE, 1850);
  {
    OpRun run(*w.state, w.clock, w.random, w.game_random);
    legacy_fixups(run.view());
  }
  EXPECT_EQ(get(Bytes(m.header), h::YEAR_NOT_AFTER), 1800);
  EXPECT_EQ(get(Bytes(m.header), h::YEAR_NOT_BEFORE), 1850);
}

TEST(Rebuild, UnlinkingAStationRemovesOneLinkPerIndustry) {
  World w = demo_world();
  formats::Map& m = w.state->map;
  namespace in = formats::industry_record;
  namespace ln = formats::link_record;
  const auto& links = m.pool(PoolKind::Link).records;
  ASSERT_GE(links.size(), 4u);
  const auto station = static_cast<std::int32_t>(m.pool(PoolKind::Station).records.front().id);
  const std::array<std::int32_t, 3> chain{static_cast<std::int32_t>(links[0].id),
                                          static_cast<std::int32_t>(links[1].id),
                                          static_cast<std::int32_t>(links[2].id)};
  auto link = [&](std::int32_t id, std::uint16_t names, std::int32_t next) {
    MutBytes b(m.pool(PoolKind::Link).get(static_cast<std::uint64_t>(id))->bytes);
    put(b, ln::VALUE, names);
    put(b, ln::NEXT, next);
  };
  // The first link names another station, so the match sits in mid-chain: links 1 to 2 to 3 become
  // 1 to 3, with the industry's head unchanged. The walk stops at the first match, which is why
  // the third link survives.
  link(chain[0], static_cast<std::uint16_t>(station + 1), chain[1]);
  link(chain[1], static_cast<std::uint16_t>(station), chain[2]);
  link(chain[2], static_cast<std::uint16_t>(station), 0);  // a second link to it stays
  // Empties the other industries' chains, so that the one built here is the only one the call can
  // walk.
  for (formats::PoolRecord& r : m.pool(PoolKind::Industry).records) put(MutBytes(r.bytes), in::LINKS, 0);
  formats::PoolRecord& industry = m.pool(PoolKind::Industry).records.front();
  put(MutBytes(industry.bytes), in::LINKS, chain[0]);
  put(MutBytes(industry.bytes), in::LINKED_STATIONS, 0);
  {
    OpRun run(*w.state, w.clock, w.random, w.game_random);
    station_unlink_industries(run.view(), station);
  }
  EXPECT_EQ(get(Bytes(industry.bytes), in::LINKS), chain[0]);
  // The count was set to 0, so taking one off wraps the byte to 255.
  EXPECT_EQ(get(Bytes(industry.bytes), in::LINKED_STATIONS), 255);
  EXPECT_FALSE(m.pool(PoolKind::Link).get(static_cast<std::uint64_t>(chain[1])));
  EXPECT_EQ(get(Bytes(m.pool(PoolKind::Link).get(static_cast<std::uint64_t>(chain[0]))->bytes), ln::NEXT),
            chain[2]);
}

TEST(Rebuild, UnlinkingWalksALoopingChainToAnEnd) {
  World w = demo_world();
  formats::Map& m = w.state->map;
  const auto& links = m.pool(PoolKind::Link).records;
  const auto a = static_cast<std::int32_t>(links[0].id);
  // The link is its own successor and names no station, so neither the end mark 0 nor a match ever
  // stops the walk. It needs a bound of its own; without one this test would hang rather than
  // fail.
  put(MutBytes(m.pool(PoolKind::Link).records[0].bytes), formats::link_record::NEXT, a);
  put(MutBytes(m.pool(PoolKind::Link).records[0].bytes), formats::link_record::VALUE, 0);
  for (formats::PoolRecord& r : m.pool(PoolKind::Industry).records)
    put(MutBytes(r.bytes), formats::industry_record::LINKS, a);
  OpRun run(*w.state, w.clock, w.random, w.game_random);
  station_unlink_industries(run.view(), static_cast<std::int32_t>(m.pool(PoolKind::Station).records[0].id));
  EXPECT_TRUE(m.pool(PoolKind::Link).get(static_cast<std::uint64_t>(a)));
}

TEST(Rebuild, ADamagedStationIdIsPassedOver) {
  formats::Map old = mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9020, true));
  MutBytes damaged(old.pool(PoolKind::Station).records.front().bytes);
  // Both values go in before from_loaded, which does the relinking. 60000 does not match the
  // record's place in the pool, and 77 is a marker that relinking would overwrite.
  put(damaged, formats::station_record::OWN_ID, 60000);
  put(damaged, formats::station_record::LINKS_B, 77);
  World w = World::from_loaded(old, tables(), 1);
  // Neither unlinked nor linked again.
  EXPECT_EQ(get(Bytes(w.state->map.pool(PoolKind::Station).records.front().bytes),
                formats::station_record::LINKS_B),
            77u);
}

TEST(Rebuild, ImageTextIsLatin1) {
  World w = demo_world();
  formats::DataImage& image = w.state->tables.image;
  const std::uint32_t at = formats::DATA_IMAGE_END - 8;
  // 0xE9 is one byte in Latin-1 but two in UTF-8, C3 A9. The closing 0 ends the text; the five
  // bytes fit in the last eight of the image.
  const ByteVec text{'C', 'a', 'f', 0xE9, 0};
  std::ranges::copy(text, image.bytes_mut().begin() + formats::image_offset(at));
  EXPECT_EQ(read_image_text(image, at), "Caf\xC3\xA9");
}

TEST(Rebuild, EngineAvailability) {
  World w = demo_world();
  SimState& s = *w.state;
  namespace g = formats::global_field;
  const formats::DataImage& image = s.tables.image;
  std::uint32_t type = 0;
  while (type < formats::ENGINE_COUNT &&
         image.read_u8(formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * type) == 0)
    ++type;
  ASSERT_LT(type, formats::ENGINE_COUNT);
  const std::uint32_t model =
      formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * image.read_u8(formats::ENGINE_TABLE_VA +
                                                                        formats::ENGINE_ROW_SIZE * type + 44);
  const std::int32_t first = image.read_u16(model + 28);
  const std::int32_t last = image.read_u16(model + 30);
  ASSERT_LE(first, last);
  MutBytes gb(s.map.global);
  // Two override bytes for each engine. Both start at 0, so the years and the allowed flag decide:
  // in the first year the engine comes only from 6 on, and the last year still counts. A 1 in the
  // first byte then beats both, even 50 years early.
  const std::size_t pair = g::ENGINE_OVERRIDES + 2 * type;
  gb[pair] = 0;
  gb[pair + 1] = 0;
  put(gb, g::ENGINE_ALLOWED.at(type), 1);
  EXPECT_FALSE(scenario_engine_available(s, type, first, 5));
  EXPECT_TRUE(scenario_engine_available(s, type, first, 6));
  EXPECT_TRUE(scenario_engine_available(s, type, last, 1));
  EXPECT_FALSE(scenario_engine_available(s, type, last + 1, 12));
  put(gb, g::ENGINE_ALLOWED.at(type), 0);
  EXPECT_FALSE(scenario_engine_available(s, type, last, 1));
  gb[pair] = 1;
  EXPECT_TRUE(scenario_engine_available(s, type, first - 50, 1));
  gb[pair] = 0;
  gb[pair + 1] = 0x80;
  EXPECT_FALSE(scenario_engine_available(s, type, last, 1));
}

}  // namespace
}  // namespace kelvo::sim
