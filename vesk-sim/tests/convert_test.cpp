/*
 * Converts maps of version 9020 to the 9032 layout and compares the result with its source byte by
 * byte. Most tests take the old demo map, some after filling a block with a pattern, and check
 * pairs of new and old offsets, the zeros or fill bytes put between them, and the record sizes.
 * The random state is passed by reference because terrain variants are drawn from it. The last two
 * tests cover upgrade_map and save_fixups, which change a 9032 map in place.
 */
#include "vesk-sim/convert/convert.hpp"

#include "tools/make-game/maps.hpp"
#include "vesk-core/bytes.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/tilemark.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using core::ByteVec;
using formats::Map;
using formats::PoolKind;

// Built on first use and shared by the tests, so it is const; a test that needs other bytes
// changes its own copy.
const Map& old_map() {
  static const Map m = mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9020, true));
  return m;
}

// Starts from seed 1 on each call, so callers do not depend on draws made by another test.
Map converted() {
  std::uint32_t rng = 1;
  return convert_map(old_map(), rng);
}

TEST(Convert, BlocksDescriptorAndFileAre9032) {
  const Map m = converted();
  EXPECT_EQ(m.version, formats::MAP_VERSION_9032);
  EXPECT_EQ(m.layout, *formats::layout_for(formats::MAP_VERSION_9032));
  ASSERT_EQ(m.header.size(), 35412u);
  EXPECT_EQ(core::get_u32(m.header, 0), 9032u);
  ASSERT_EQ(m.global.size(), 14964u);
  // These four bytes have no source in the old block and hold the fill pattern instead of zeros.
  EXPECT_EQ(ByteVec(m.global.begin() + 10913, m.global.begin() + 10917), (ByteVec{0x0D, 0xF0, 0xAD, 0xBA}));
  // Old table entries move to 34707; the new entries take the default.
  EXPECT_TRUE(
      std::equal(m.header.begin() + 34707, m.header.begin() + 34707 + 342, old_map().header.begin() + 34197));
  // Looks nine bytes into the new entries, which begin at 34707 + 342 = 35049. The default takes
  // nine bytes: a 1, then 100 and 2 as 32-bit values.
  EXPECT_EQ(m.header[35049 + 9], 1);
  EXPECT_EQ(core::get_u32(m.header, 35049 + 9 + 1), 100u);
  EXPECT_EQ(core::get_u32(m.header, 35049 + 9 + 5), 2u);
  // The header's last 198 bytes move up by 507, from 34707 to 35214, making room for the longer
  // table.
  EXPECT_TRUE(std::equal(m.header.begin() + 35214, m.header.end(), old_map().header.begin() + 34707));
  for (const formats::EventFileRecord& r : m.rules) {
    ASSERT_EQ(r.fixed.size(), 866u);
    EXPECT_EQ(core::get_u32(r.fixed, 814), 1u);
  }
  // Writing and parsing again shows that the block and record sizes agree with the layout; a
  // record left at its old size would shift what follows it.
  auto back = Map::parse(m.to_bytes());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->version, formats::MAP_VERSION_9032);
  EXPECT_EQ(back->pool(PoolKind::Station).record_size, 1223u);
}

TEST(Convert, GlobalSpansCarryOldBytes) {
  Map old = old_map();
  // Multiplying by 7 gives neighbouring bytes different values and repeats only after 256 bytes,
  // so a span copied from slightly the wrong place shows up.
  for (std::size_t i = 0; i < old.global.size(); ++i) old.global[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::uint32_t rng = 1;
  const Map m = convert_map(old, rng);
  struct Case {
    std::size_t to, from;
  };
  // The shift is not one constant, and the order is not kept either: 281 comes from 233, but 283
  // comes from the earlier 223.
  for (Case c : {Case{0, 0}, Case{226, 178}, Case{281, 233}, Case{283, 223}, Case{336, 261}, Case{549, 462},
                 Case{1438, 1197}, Case{10801, 10584}, Case{14365, 10025}, Case{14900, 10556}})
    EXPECT_EQ(m.global[c.to], old.global[c.from]) << c.to;
  EXPECT_EQ(m.global[14889], old.global[10549] & ~0x08);
  EXPECT_EQ(m.global[221], 0);
  // The pattern's phase follows the offset: (14904 + 3) % 4 = 3 picks its fourth byte. Byte 221
  // above is new as well but gets zero.
  EXPECT_EQ(m.global[14904], FILL_PATTERN[(14904 + 3) % 4]);
}

TEST(Convert, GrownRecordsGetZerosAndFill) {
  const Map m = converted();
  for (const formats::PoolRecord& r : m.pool(PoolKind::Station).records) {
    ASSERT_EQ(r.bytes.size(), 1223u);
    // Fill bytes continue across the pool as if records lay side by side by id. For id 1, (1223 +
    // 1212) % 4 = 3, while id 2 gives (2446 + 1212) % 4 = 2, so the same field differs between
    // records.
    EXPECT_EQ(r.bytes[1212], FILL_PATTERN[(r.id * 1223 + 1212) % 4]);
    EXPECT_EQ(r.bytes[1213], FILL_PATTERN[(r.id * 1223 + 1213) % 4]);
    EXPECT_EQ(r.bytes[1214], 0);
    EXPECT_EQ(r.bytes[500], 0);
  }
  for (const formats::PoolRecord& r : m.pool(PoolKind::Train).records) {
    ASSERT_EQ(r.bytes.size(), 333u);
    // Same rule with the train's size: for id 1, (333 + 323) % 4 = 0, the start of the pattern.
    EXPECT_EQ(r.bytes[323], FILL_PATTERN[(r.id * 333 + 323) % 4]);
    EXPECT_EQ(r.bytes[243], 1);
    EXPECT_EQ(r.bytes[252], 0);
  }
  for (PoolKind k : {PoolKind::Lot, PoolKind::Place, PoolKind::Territory})
    for (const formats::PoolRecord& r : m.pool(k).records) EXPECT_EQ(r.bytes.back(), 0);
  EXPECT_EQ(m.pool(PoolKind::Company).records.front().bytes.size(), 20102u);
  EXPECT_EQ(m.pool(PoolKind::Person).records.front().bytes.size(), 1398u);
}

TEST(Convert, CompanyAndPersonLayouts) {
  Map old = old_map();
  auto& c = old.pool(PoolKind::Company).records.front().bytes;
  // Values run from 1 to 251 and are never 0, so a zero found in the result was put there by the
  // conversion and not copied. The person below uses 249 in the same way.
  for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<std::uint8_t>(i % 251 + 1);
  auto& p = old.pool(PoolKind::Person).records.front().bytes;
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i % 249 + 1);
  std::uint32_t rng = 1;
  const Map m = convert_map(old, rng);
  const auto& nc = m.pool(PoolKind::Company).records.front().bytes;
  EXPECT_EQ(nc[975], c[975]);
  EXPECT_EQ(nc[976], 0);
  // 154 zero bytes go in at 976, which moves the old byte 976 to 1130.
  EXPECT_EQ(nc[1130], c[976]);
  // A table whose rows grow from 73 to 493 bytes, with the new space starting at byte 5 of a row.
  // Row 3, byte 4 moves from 991 + 219 + 4 = 1214 to 1145 + 1479 + 4 = 2628.
  EXPECT_EQ(nc[1145 + 493 * 3 + 4], c[991 + 73 * 3 + 4]);
  EXPECT_EQ(nc[1145 + 493 * 3 + 5], 0);
  // The first byte after 32 rows on both sides: 991 + 32 * 73 = 3327 and 1145 + 32 * 493 = 16921.
  EXPECT_EQ(nc[16921], c[3327]);
  EXPECT_EQ(nc.back(), c.back());
  const auto& np = m.pool(PoolKind::Person).records.front().bytes;
  EXPECT_EQ(np[1164], p[1164]);
  // The person record also gains 154 zero bytes, at 1165 to 1318, and its tail moves up by as
  // much: 1243 + 154 = 1397, the last byte.
  EXPECT_EQ(np[1165], 0);
  EXPECT_EQ(np[1318], 0);
  EXPECT_EQ(np[1319], p[1165]);
  EXPECT_EQ(np[1397], p[1243]);
}

TEST(Convert, StopsAndCars) {
  Map old = old_map();
  ASSERT_FALSE(old.train_extras.empty());
  formats::TrainExtras& e = old.train_extras.front();
  e.stops.assign(25, 0);
  // Each of these four bytes tests one rule: 0xFF loses bit 0x08 and becomes 0xF7, 33 and 32 go up
  // by 12 to 45 and 44, and a 44 stays as it is.
  e.stops[3] = 0xFF;
  e.stops[4] = 33;
  e.stops[5] = 44;
  e.stops[6] = 32;
  e.ring.assign(21, 9);
  if (old.train_extras.size() > 1) old.train_extras[1].ring.assign(6, 9);
  std::uint32_t rng = 1;
  const Map m = convert_map(old, rng);
  const formats::TrainExtras& n = m.train_extras.front();
  ASSERT_EQ(n.stops.size(), 28u);
  EXPECT_EQ(n.stops[3], 0xF7);
  EXPECT_EQ(n.stops[4], 45);
  EXPECT_EQ(n.stops[5], 44);
  EXPECT_EQ(n.stops[6], 44);
  // Of the 21 ring bytes 18 are carried over, followed by six zeros, 24 in all. The second train's
  // ring of 6 is too short to leave anything.
  ByteVec cars(18, 9);
  cars.resize(24, 0);
  EXPECT_EQ(n.ring, cars);
  if (m.train_extras.size() > 1) {
    EXPECT_TRUE(m.train_extras[1].ring.empty());
  }
}

TEST(Convert, TerrainClassesKeptAndVariantsDrawn) {
  std::uint32_t rng = 1;
  const Map m = convert_map(old_map(), rng);
  // A changed state proves that variants were drawn; the caller's generator moves on with the
  // conversion.
  EXPECT_NE(rng, 1u);
  const formats::TerrainTables& t = formats::terrain_tables();
  for (std::size_t i = 0; i < m.tile_count(); ++i) {
    const int old_kind = core::get_u16(old_map().tile(i), 0) >> 6;
    const int cls = formats::terrain_class(old_kind);
    // The terrain number itself may change with the numbering and the drawn variant, so classes
    // are compared and not words.
    EXPECT_EQ(t.word_class(core::get_u16(m.tile(i), 0)), cls) << i;
    // From byte 7 to its end a tile is copied unchanged.
    EXPECT_TRUE(std::equal(m.tile(i).begin() + 7, m.tile(i).end(), old_map().tile(i).begin() + 7));
  }
}

TEST(Convert, The9020DemoKeepsItsWaterAndLandWhereTheLandscapeHasThem) {
  // The same landscape in the later numbering: its water and its classes the
  // old numbering knows come through the conversion of the 9020 file.
  // The later save's farms lay their fields over that landscape; their saved
  // tiles give it back.
  Map later = mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9032, true));
  for (const auto& r : later.pool(formats::PoolKind::Industry).records)
    saved_tiles_restore(later, formats::get(Bytes(r.bytes), formats::industry_record::SAVED_TILES),
                        formats::get(Bytes(r.bytes), formats::industry_record::X),
                        formats::get(Bytes(r.bytes), formats::industry_record::Y));
  const Map m = converted();
  const formats::TerrainTables& t = formats::terrain_tables();
  std::size_t water = 0, kept = 0;
  for (std::size_t i = 0; i < m.tile_count(); ++i) {
    const int old_kind = core::get_u16(old_map().tile(i), 0) >> 6;
    ASSERT_LE(old_kind, 406) << i;
    const int planned = t.word_class(core::get_u16(later.tile(i), 0));
    const int now = t.word_class(core::get_u16(m.tile(i), 0));
    // Only classes up to 12 and water are compared. For other classes the old map may hold a
    // substitute, so a difference there is no error.
    if (planned <= 12 || planned == formats::WATER_CLASS) {
      EXPECT_EQ(now, planned) << i;
      ++kept;
    }
    water += now == formats::WATER_CLASS;
  }
  // These shares keep the loop from passing on a map where hardly a tile qualified for the
  // comparison.
  EXPECT_GT(water, m.tile_count() / 10);
  EXPECT_GT(kept, m.tile_count() / 2);
}

// A map already in the new version passes through byte for byte and takes no draw, so the random
// state stays 5.
TEST(Convert, A9032MapComesBackUnchanged) {
  const Map m = mkgame::build_map(mkgame::demo_map_plan());
  std::uint32_t rng = 5;
  EXPECT_EQ(convert_map(m, rng).to_bytes(), m.to_bytes());
  EXPECT_EQ(rng, 5u);
}

TEST(Convert, UpgradeSetsTerritoriesFromTiles) {
  Map m = mkgame::build_map(mkgame::demo_map_plan());
  namespace in = formats::industry_record;
  namespace st = formats::station_record;
  // A scenario starts without stations: give it one to upgrade.
  const std::uint64_t station =
      formats::pool_alloc(m.pool(PoolKind::Station), core::ByteVec(formats::station_record::STORED_SIZE, 0))
          .value();
  // Looked up after the allocation, since adding a record may move the others. The reference is
  // read again after upgrade_map.
  formats::PoolRecord& s = *m.pool(PoolKind::Station).get(station);
  put(core::MutBytes(s.bytes), st::COLUMN, 3);
  put(core::MutBytes(s.bytes), st::ROW, 2);
  // The expected value comes from tile (3, 2), the station's place, before the upgrade runs.
  const std::uint8_t territory = get(m.tile(2 * m.width + 3), formats::tile_field::TERRITORY);
  auto& industries = m.pool(PoolKind::Industry).records;
  ASSERT_GE(industries.size(), 3u);
  // Three ways to a territory: industry 0 has a position off the map and gets 0, industry 1 is of
  // type 0 and gets it through its station, and industry 2 gets it from its own tile, which is the
  // station's.
  put(core::MutBytes(industries[0].bytes), in::INDUSTRY_TYPE, 1);
  put(core::MutBytes(industries[0].bytes), in::X, -1);
  put(core::MutBytes(industries[0].bytes), in::Y, 1);
  put(core::MutBytes(industries[1].bytes), in::INDUSTRY_TYPE, 0);
  put(core::MutBytes(industries[1].bytes), in::STATION, static_cast<std::uint16_t>(s.id));
  put(core::MutBytes(industries[2].bytes), in::INDUSTRY_TYPE, 2);
  put(core::MutBytes(industries[2].bytes), in::X, 3);
  put(core::MutBytes(industries[2].bytes), in::Y, 2);
  upgrade_map(m);
  EXPECT_EQ(get(core::Bytes(s.bytes), st::TERRITORY), territory);
  EXPECT_EQ(get(core::Bytes(industries[0].bytes), in::TERRITORY), 0);  // x = -1 is off the map
  EXPECT_EQ(get(core::Bytes(industries[1].bytes), in::TERRITORY), territory);
  EXPECT_EQ(get(core::Bytes(industries[2].bytes), in::TERRITORY), territory);
  EXPECT_EQ(get(core::Bytes(industries[2].bytes), in::UPGRADE_CLEARED), 0u);
  // Four header entries 32 bytes apart. For i = 3 the 127 is at 34680 and the zero at 34690.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m.header[34584 + 32 * i], 127);
    EXPECT_EQ(m.header[34585 + 32 * i + 9], 0);
  }
  EXPECT_EQ(m.header[35175], 1);
}

TEST(Convert, SaveFixupsCountPlayers) {
  Map m = mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9032, true));
  namespace h = formats::header_field;
  core::put_le<std::int32_t>(m.global, formats::global_field::PLAYER_COUNT.offset, 0);
  save_fixups(m);
  // Without players the six words from 336 still get definite values; the last is -1 when read as
  // signed.
  const std::array<std::uint32_t, 6> none{0, 0, 1, 0, 0, 0xFFFFFFFF};
  for (std::size_t i = 0; i < none.size(); ++i) EXPECT_EQ(core::get_u32(m.header, 336 + 4 * i), none[i]) << i;

  // One human and one computer player, and one id without a record.
  auto& persons = m.pool(PoolKind::Person).records;
  ASSERT_GE(persons.size(), 2u);
  put(core::MutBytes(persons[0].bytes), formats::person_record::HUMAN, 1);
  put(core::MutBytes(persons[1].bytes), formats::person_record::HUMAN, 0);
  // Set to 9 so that the clearing of a computer player's field can be seen at the end.
  put(core::MutBytes(persons[1].bytes), formats::person_record::COMPUTER_CLEARED, 9);
  core::put_le<std::int32_t>(m.global, formats::global_field::PLAYER_COUNT.offset, 3);
  core::put_le<std::uint16_t>(m.global, formats::global_field::PLAYER_IDS.offset,
                              static_cast<std::uint16_t>(persons[0].id));
  core::put_le<std::uint16_t>(m.global, formats::global_field::PLAYER_IDS.at(1).offset,
                              static_cast<std::uint16_t>(persons[1].id));
  // The count of 3 includes this id. It has no person record and is counted on the computer side,
  // which gives one human and two computers.
  core::put_le<std::uint16_t>(m.global, formats::global_field::PLAYER_IDS.at(2).offset, 60000);
  formats::put(m.header, formats::header_field::SAVE_FLAG_SOURCE, 5);
  save_fixups(m);
  EXPECT_EQ(get(core::Bytes(m.header), h::HUMANS), 1u);
  EXPECT_EQ(get(core::Bytes(m.header), h::COMPUTERS), 2u);
  // The last player is an index and not a count: 3 - 1 = 2.
  EXPECT_EQ(get(core::Bytes(m.header), h::LAST_PLAYER), 2u);
  EXPECT_EQ(get(core::Bytes(m.header), h::WIDTH), 96);
  // The source value 5 comes out as 1: the flag keeps only that it was not zero.
  EXPECT_EQ(get(core::Bytes(m.header), h::SAVE_FLAG_B), 1);
  EXPECT_EQ(get(core::Bytes(persons[1].bytes), formats::person_record::COMPUTER_CLEARED), 0u);
}

}  // namespace
}  // namespace kelvo::sim
