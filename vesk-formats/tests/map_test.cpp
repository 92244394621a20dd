/*
 * Checks the map reader and writer against generated game files and against a tiny map built in
 * memory. The usual path is tiny_map, then damage to the Map or to its written bytes, then
 * Map::parse, with error_text turning the result into one string to compare. Damage to the Map
 * passes through to_bytes first, while damage to the bytes is aimed with the offsets from
 * sections. Later tests allocate in pools loaded with odd headers, save them and read them again,
 * and the last one edits the rule list.
 */
#include "vesk-formats/map.hpp"

#include "tools/make-game/maps.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <tuple>

namespace kelvo::formats {
namespace {

ByteVec game_file(const std::string& rel) {
  return read_file(std::filesystem::path(KELVO_TEST_GAME) / rel).value();
}

// Success gives the word "parsed", so one table can hold accepted and refused inputs in the same
// text column.
std::string error_text(Bytes file) {
  auto r = Map::parse(file);
  return r ? std::string("parsed") : r.error().text();
}

// A tiny 9032 map: 2 x 1 tiles, empty pools except one train with two stops
// and three cars, and one rule whose title has bytes after its zero byte.
Map tiny_map() {
  Map map = mkgame::build_map(mkgame::MapPlan{.name = "Tiny", .width = 2, .height = 1});
  // Each pool becomes empty with capacity 0. A pool of a known kind still needs its minimum record
  // size, because the reader refuses a short record size even when the pool has no records.
  for (std::size_t i = 0; i < MAP_POOL_COUNT; ++i) {
    auto kind = map_pool_kind(i);
    map.pools[i] = RecordPool::empty(0, kind ? min_record_size(*kind) : 0, 0, false);
  }
  RecordPool& trains = map.pool(PoolKind::Train);
  // Capacity 2 leaves room for a single record, because ids start at 1.
  trains = RecordPool::empty(2, min_record_size(PoolKind::Train), 0, false);
  ByteVec train(min_record_size(PoolKind::Train), 0);
  put(train, train_record::STOP_COUNT, 2);
  // A valid path needs exactly 32 ring steps, and two held values of -1 mean that no step is held.
  // That lets the ring below be filled with 0x52, since no held step has to lie on the map.
  put(train, train_record::RING_SIZE, 32);
  put(train, train_record::PATH_VALID, 1);
  put(train, train_record::HELD_NEWEST, -1);  // holds no track
  put(train, train_record::HELD_OLDEST, -1);
  std::uint32_t id = pool_alloc(trains, train).value();
  // A stop takes 14 bytes and a ring step 8, so the lists are 28 and 256 bytes. They must agree
  // with STOP_COUNT and RING_SIZE, because the file stores no lengths of their own for them.
  map.train_extras = {TrainExtras{ByteVec(2 * 14, 0x51), ByteVec(32 * 8, 0x52), id}};
  put_le<std::int32_t>(map.global, global_field::COMPANY_COUNT.offset, 0);
  put_le<std::int32_t>(map.global, global_field::PLAYER_COUNT.offset, 0);
  map.rules.assign(1, EventFileRecord{});
  EventFileRecord& rule = map.rules[0];
  // TOKEN_COUNT, the tokens and the operands have to agree on 2. The four texts are a message, two
  // plain texts and the title, in that order.
  rule.fixed.assign(866, 0);
  put_le<std::int32_t>(rule.fixed, rule_field::TOKEN_COUNT.offset, 2);
  rule.condition_raw = {'A', '>', '1'};
  rule.tokens = {7, 8};
  rule.operands = {-1, 1};
  rule.texts_raw = {ByteVec{'h', 'i'}, ByteVec{}, ByteVec{'x'}, ByteVec{'T', 0, 'z', 'z'}};
  return map;
}

// Where the sections of a written map start, counted from its end.
struct Sections {
  std::size_t pools, extras, rules;
};
Sections sections(const Map& map, std::size_t file_size) {
  // The pools are found from the front and the other two sections from the end, so file_size must
  // belong to this very map. For the tiny map the rules take 4 + 866 + 4 + 3 + 16 + 23 = 916 bytes
  // and the extras 28 + 256 = 284, which puts them at size - 916 and size - 1200.
  std::size_t rules = 4;
  for (const EventFileRecord& r : map.rules) {
    rules += r.fixed.size() + 4 + r.condition_raw.size() + 4 * (r.tokens.size() + r.operands.size());
    for (const ByteVec& t : r.texts_raw) rules += 4 + t.size();
  }
  std::size_t extras = 0;
  for (const TrainExtras& e : map.train_extras) extras += e.stops.size() + e.ring.size();
  // 50558 is the length of the fixed blocks in the 9032 layout. The offset does not hold for a
  // 9020 map, whose header block is shorter.
  std::size_t pools = 50558 + map.tiles.size() + 2 * map.elevations.size();
  return {pools, file_size - rules - extras, file_size - rules};
}

// The list mixes both versions with files from maps/ and games/, so the writer has to reproduce
// each layout. Comparing all bytes also covers the checksum and bytes that the reader holds
// without decoding.
TEST(MapFile, GeneratedFilesRoundTripByteForByte) {
  struct Case {
    const char* rel;
    std::uint32_t version, width, height;
  };
  for (const Case& c : {Case{"maps/DEMO.MP2", 9032, 96, 64}, Case{"maps/LARGE.MP2", 9032, 512, 512},
                        Case{"maps/DEMO.MAP", 9020, 96, 64}, Case{"maps/RULES.MP2", 9032, 96, 64},
                        Case{"games/DEMO.GAM", 9032, 96, 64}, Case{"games/LARGE.GAM", 9032, 512, 512},
                        Case{"games/OLD.GAM", 9020, 96, 64}}) {
    SCOPED_TRACE(c.rel);
    ByteVec file = game_file(c.rel);
    auto map = Map::parse(file);
    ASSERT_TRUE(map) << map.error().text();
    EXPECT_EQ(map->version, c.version);
    EXPECT_EQ(map->width, c.width);
    EXPECT_EQ(map->height, c.height);
    EXPECT_EQ(map->to_bytes(), file);
    // Every pool holds records, but a scenario at its start has no
    // company's stations or trains yet.
    const bool scenario = std::string_view(c.rel).starts_with("maps/");
    for (std::size_t i = 0; i < MAP_POOL_COUNT; ++i) {
      const auto kind = map_pool_kind(i);
      const bool founded_later = kind == PoolKind::Station || kind == PoolKind::Train;
      // Both sides are booleans: a pool must be empty exactly when the file is a scenario and the
      // pool is for stations or trains.
      EXPECT_EQ(map->pools[i].records.empty(), scenario && founded_later) << "pool " << i;
    }
    const RecordPool& trains = map->pool(PoolKind::Train);
    ASSERT_EQ(map->train_extras.size(), trains.records.size());
    for (const TrainExtras& e : map->train_extras) {
      EXPECT_FALSE(e.stops.empty());
      // The step size comes from the layout of the file's version, so it is not written as a
      // number here.
      EXPECT_TRUE(e.ring.empty() || e.ring.size() == 32 * map->layout[layout::RING_STEP_SIZE]);
    }
    EXPECT_FALSE(map->rules.empty());
    auto grids = read_map_grids(file);
    ASSERT_TRUE(grids);
    EXPECT_EQ(grids->tiles, map->tiles);
    EXPECT_EQ(grids->name, map->name);
  }
}

// The lists' header reader sees only the first bytes and the size; it must
// accept and refuse exactly as the grid reader does with the whole file,
// around the header's end, the grids' end and for damaged sizes and versions.
TEST(MapFile, HeaderReaderAgreesWithTheGridReader) {
  // The header reader gets at most MAP_HEADER_BYTES bytes but the true file size, so it has to
  // judge the grids by the size alone. An ASSERT in here leaves only the lambda, and the next
  // input is still tried.
  auto agree = [](Bytes file, const std::string& label) {
    auto header = read_map_header(file.first(std::min(file.size(), MAP_HEADER_BYTES)), file.size());
    auto grids = read_map_grids(file);
    ASSERT_EQ(header.has_value(), grids.has_value()) << label;
    if (!grids) {
      EXPECT_EQ(header.error().text(), grids.error().text()) << label;
      return;
    }
    EXPECT_EQ(std::tie(header->name, header->second_text, header->width, header->height, header->version),
              std::tie(grids->name, grids->second_text, grids->width, grids->height, grids->version))
        << label;
  };
  for (const char* rel : {"maps/DEMO.MP2", "maps/DEMO.MAP", "games/DEMO.GAM"}) {
    const ByteVec file = game_file(rel);
    // The shortest prefix the grid reader takes: the grids' end.
    std::size_t lo = 0, hi = file.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      read_map_grids(Bytes(file).first(mid)) ? hi = mid : lo = mid + 1;
    }
    ASSERT_GT(lo, MAP_HEADER_BYTES) << rel;
    for (std::size_t len : {std::size_t{0}, std::size_t{4}, MAP_HEADER_BYTES - 1, MAP_HEADER_BYTES,
                            MAP_HEADER_BYTES + 1, lo - 1, lo, lo + 1, file.size()})
      agree(Bytes(file).first(len), fmt::format("{} cut to {}", rel, len));
    // Bytes 0 and 1 are the low half of the version. In a 16-bit size of 96, a low byte of 0x00
    // gives 0 and a high byte of 0x10 gives 0x1060 = 4192, above the limit of 4096, so the size
    // check is met at both ends.
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{561}, std::size_t{562},
                           std::size_t{563}, std::size_t{564}})
      for (std::uint8_t value : {0x00, 0x10, 0xff}) {
        ByteVec damaged = file;
        damaged[at] = value;
        agree(damaged, fmt::format("{} with byte {} set to {}", rel, at, value));
      }
  }
}

TEST(MapFile, GeneratedDemoHasTerrainVariety) {
  Map map = Map::parse(game_file("maps/DEMO.MP2")).value();
  std::set<int> territories, classes;
  for (std::size_t i = 0; i < map.tile_count(); ++i) {
    Bytes t = map.tile(i);
    territories.insert(t[9]);
    // The shift binds tighter than the comparison, so the upper ten bits of the tile's first
    // 16-bit value are compared with 590; 37760 is the lowest value that passes. For this test 18
    // and 0 are just two distinct marks.
    classes.insert(get_u16(t, 0) >> 6 >= 590 ? 18 : 0);
  }
  EXPECT_GE(territories.size(), 3u);
  EXPECT_EQ(classes.size(), 2u);  // land and water
  auto [lo, hi] = std::minmax_element(map.elevations.begin(), map.elevations.end());
  EXPECT_GT(*hi - *lo, 300);
  EXPECT_EQ(map.year, 1850);
  EXPECT_EQ(map.name, "Demo Valley");
}

TEST(MapFile, ChecksumIsWrittenCorrectAndNeverChecked) {
  EXPECT_EQ(map_checksum(ByteVec{1}), 196613u);
  ByteVec file = game_file("games/DEMO.GAM");
  ByteVec wrong = file;
  // XOR with a value other than 0 gives a checksum that differs from the right one. The reader
  // keeps it in stored_checksum, yet to_bytes works out a new one and gives back the original
  // file.
  put_le<std::uint32_t>(wrong, header_field::CHECKSUM.offset,
                        get_u32(file, header_field::CHECKSUM.offset) ^ 0x5A5A);
  auto map = Map::parse(wrong);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->stored_checksum, get_u32(wrong, header_field::CHECKSUM.offset));
  EXPECT_EQ(map->to_bytes(), file);
  // The checksum covers the file with its own four bytes taken as 0, so they must be cleared
  // before it is worked out again.
  ByteVec zeroed = file;
  put_le<std::uint32_t>(zeroed, header_field::CHECKSUM.offset, 0);
  EXPECT_EQ(get_u32(file, header_field::CHECKSUM.offset), map_checksum(zeroed));
}

TEST(MapFile, WriterEmitsHeldBlocksAndTheClock) {
  Map map = Map::parse(game_file("maps/DEMO.MP2")).value();
  ByteVec before = map.to_bytes();
  map.name = "Renamed";  // the header block is what gets written
  EXPECT_EQ(map.to_bytes(), before);
  // The day and the carried value are put into the written bytes only. The block held in the map
  // keeps its old day until store_clock copies the field into it.
  map.day = 9;
  map.carried = -3;
  ByteVec after = map.to_bytes();
  std::size_t global_at = map.header.size();
  EXPECT_EQ(after[global_at + global_field::DAY.offset], 9);
  // The carried value is stored in the block that follows the global one.
  EXPECT_EQ(get_i32(after, global_at + map.global.size() + SETTINGS_CARRIED), -3);
  EXPECT_EQ(map.global[global_field::DAY.offset], 1);  // the map itself is unchanged
  map.store_clock();
  EXPECT_EQ(map.global[global_field::DAY.offset], 9);
}

TEST(MapFile, TinyFixtureDetails) {
  Map tiny = tiny_map();
  ByteVec file = tiny.to_bytes();
  Map map = Map::parse(file).value();
  EXPECT_EQ(map.to_bytes(), file);
  ASSERT_EQ(map.rules.size(), 1u);
  // The decoded text stops at the zero byte, while texts_raw keeps the whole field. Without the
  // raw copy the two z bytes would be lost on writing.
  EXPECT_EQ(map.rules[0].texts[3], "T");
  EXPECT_EQ(map.rules[0].texts_raw[3], (ByteVec{'T', 0, 'z', 'z'}));
  EXPECT_EQ(map.rules[0].condition, "A>1");
  EXPECT_EQ(map.rules[0].operands, (std::vector<std::int32_t>{-1, 1}));
  EXPECT_EQ(map.pools[0].free_bitmap.size(), 1u);  // capacity 0
  ASSERT_EQ(map.train_extras.size(), 1u);
  EXPECT_EQ(map.train_extras[0].ring.size(), 256u);

  // A train without a valid path stores no ring, whatever its size.
  put(tiny.pool(PoolKind::Train).records[0].bytes, train_record::PATH_VALID, 0);
  // The ring has to go together with the flag: the reader takes no ring bytes for such a train and
  // would read leftover ones as the section that follows.
  tiny.train_extras[0].ring.clear();
  Map no_ring = Map::parse(tiny.to_bytes()).value();
  EXPECT_TRUE(no_ring.train_extras[0].ring.empty());

  // A linked flag other than 0 or 1 reads as linked and is written as 1.
  Sections s = sections(tiny, file.size());
  ByteVec flagged = file, as_one = file;
  put_le<std::int32_t>(flagged, s.pools + pool_header_field::LINKED.offset, 5);
  put_le<std::int32_t>(as_one, s.pools + pool_header_field::LINKED.offset, 1);
  auto linked = Map::parse(flagged);
  ASSERT_TRUE(linked) << linked.error().text();
  EXPECT_TRUE(linked->pools[0].linked);
  EXPECT_EQ(linked->to_bytes(), Map::parse(as_one)->to_bytes());
  // Pool 0 was unlinked in the first file, so a result that writes the flag as 1 must differ from
  // it.
  EXPECT_NE(linked->to_bytes(), file);
}

TEST(MapFile, NameAndCapacityEdges) {
  Map tiny = tiny_map();
  // The name fills its field without a closing zero byte, so the field's length has to end it. The
  // byte 0xE9 is one character in the file but becomes the two bytes C3 A9 in UTF-8.
  std::fill_n(tiny.header.begin() + header_field::NAME.offset, header_field::NAME.count, 'n');
  tiny.header[header_field::NAME.offset] = 0xE9;
  tiny.pools[0] = RecordPool::empty(8, min_record_size(PoolKind::Struct), 0, false);
  Map map = Map::parse(tiny.to_bytes()).value();
  EXPECT_EQ(map.name.size(), 302u);  // 301 characters, the first two bytes long
  EXPECT_EQ(map.name.substr(0, 2), "\xC3\xA9");
  // The bitmap takes (capacity + 8) / 8 bytes: 1 for capacity 0, but already 2 for capacity 8.
  EXPECT_EQ(map.pools[0].free_bitmap.size(), 2u);
}

TEST(MapFile, WalkThatMissesRecordsFallsBackToIdOrder) {
  Map tiny = tiny_map();
  RecordPool& trains = tiny.pool(PoolKind::Train);
  trains = RecordPool::empty(4, min_record_size(PoolKind::Train), 0, true);
  for (int n = 0; n < 3; ++n) {
    ByteVec train(min_record_size(PoolKind::Train), 0);
    // Train n gets n stops, so its stop list is n times 14 bytes long and a list given to the
    // wrong train shows by its length.
    put(train, train_record::STOP_COUNT, static_cast<std::uint8_t>(n + 1));
    put(train, train_record::HELD_NEWEST, -1);
    put(train, train_record::HELD_OLDEST, -1);
    pool_alloc(trains, train).value();
  }
  trains.next[1] = 3;  // the walk 1, 3 skips train 2
  tiny.train_extras.clear();
  // The rings stay empty because PATH_VALID is 0 in these records.
  for (std::uint64_t id : {1u, 2u, 3u}) tiny.train_extras.push_back({ByteVec(id * 14, 0), {}, id});
  Map map = Map::parse(tiny.to_bytes()).value();
  EXPECT_EQ(map.pool(PoolKind::Train).order_ids, (std::vector<std::uint64_t>{1, 2, 3}));
  // Index 1 is train 2 in id order, and 2 stops of 14 bytes make 28. The walk 1, 3 would have left
  // this train without a place.
  EXPECT_EQ(map.train_extras[1].stops.size(), 28u);

  trains.next[3] = 1;  // 1, 3, 1, 3 ...: a cycle
  // Parsing has to end and succeed here; following the links without a stop would never return.
  EXPECT_TRUE(Map::parse(tiny.to_bytes()));
}

// The running game keeps the extras sorted by train id, the file follows the
// Train pool's walk: a reused id walks last, and must still get its own.
TEST(MapFile, ExtrasFollowThePoolWalkWhenAnIdIsReused) {
  Map tiny = tiny_map();
  RecordPool& trains = tiny.pool(PoolKind::Train);
  trains = RecordPool::empty(4, min_record_size(PoolKind::Train), 0, true);
  auto train = [](std::uint8_t stops) {
    ByteVec t(min_record_size(PoolKind::Train), 0);
    put(t, train_record::STOP_COUNT, stops);
    put(t, train_record::HELD_NEWEST, -1);
    put(t, train_record::HELD_OLDEST, -1);
    return t;
  };
  for (std::uint8_t n = 1; n <= 3; ++n) pool_alloc(trains, train(n)).value();
  // Freeing id 1 and allocating again gives the same id back but links the record at the tail, so
  // the walk becomes 2, 3, 1.
  trains.free(1);
  ASSERT_EQ(pool_alloc(trains, train(4)).value(), 1u);
  ASSERT_EQ(trains.order(), (std::vector<std::uint64_t>{2, 3, 1}));
  tiny.train_extras.clear();
  for (std::uint64_t id : {1u, 2u, 3u}) {
    // The reused train has 4 stops, the others as many as their id. In walk order the file holds
    // lists of 28, 42 and 56 bytes, and filling each with the train's id exposes a mix-up by
    // content as well as by length.
    const std::size_t stops = id == 1 ? 4 : id;
    tiny.train_extras.push_back({ByteVec(stops * 14, static_cast<std::uint8_t>(id)), {}, id});
  }
  Map map = Map::parse(tiny.to_bytes()).value();
  ASSERT_EQ(map.train_extras.size(), 3u);
  // The fixture's extras are sorted by id from 1, so train_id - 1 finds the matching entry
  // whatever order the parsed list has.
  for (const TrainExtras& e : map.train_extras)
    EXPECT_EQ(e.stops, tiny.train_extras[e.train_id - 1].stops) << "train " << e.train_id;
}

using Mutate = std::function<void(ByteVec&, const Sections&)>;
// One way to damage the written tiny map. The mutation works in place on a fresh copy of the
// bytes, with section offsets taken from the intact file.
struct ErrorCase {
  const char* label;
  Mutate mutate;
  std::string text;  // with {} for the file length
};

void put_i32(ByteVec& f, std::size_t at, std::int32_t v) {
  put_le<std::int32_t>(f, at, v);
}
void cut(ByteVec& f, std::size_t len) {
  f.resize(len);
}

// The tiny map's train with a chain of two cars, damaged by `damage`.
std::string damaged_train_text(const std::function<void(MutBytes, MutBytes, MutBytes)>& damage) {
  Map map = tiny_map();
  RecordPool& cars = map.pool(PoolKind::Car);
  // Capacity 4 admits ids 1 to 3. Cars 1 and 2 get taken, so id 3 is inside the pool but free, and
  // the cases use it as a car that does not exist.
  cars = RecordPool::empty(4, min_record_size(PoolKind::Car), 0, false);
  auto& train = map.pool(PoolKind::Train).records[0].bytes;
  const auto train_id = static_cast<std::int16_t>(map.pool(PoolKind::Train).records[0].id);
  ByteVec car(min_record_size(PoolKind::Car), 0);
  put(car, car_record::TRAIN, train_id);
  const std::uint32_t a = pool_alloc(cars, car).value();
  const std::uint32_t b = pool_alloc(cars, car).value();
  // The chain is linked both ways: the train names 1 as first and 2 as last, car 1 has 2 behind it
  // and car 2 has 1 in front. Starting from a consistent chain ties the reader's complaint to the
  // one link that the damage changes.
  put(cars.get(a)->bytes, car_record::BEHIND, static_cast<std::int16_t>(b));
  put(cars.get(b)->bytes, car_record::IN_FRONT, static_cast<std::int16_t>(a));
  put(train, train_record::FIRST_CAR, static_cast<std::int32_t>(a));
  put(train, train_record::LAST_CAR, static_cast<std::int32_t>(b));
  put(train, train_record::HELD_NEWEST, -1);
  put(train, train_record::HELD_OLDEST, -1);
  // Every ring step on tile (1, 0).
  ByteVec& ring = map.train_extras[0].ring;
  // The ring starts with 32 columns of 2 bytes each, and the 32 rows follow from byte 64. Tile (1,
  // 0) is the last tile of the 2 x 1 map, so a span that a case marks as held lies on the map.
  for (std::size_t i = 0; i < 32; ++i)
    put_le<std::uint16_t>(ring, 2 * i, 1), put_le<std::uint16_t>(ring, 64 + 2 * i, 0);
  damage(train, cars.get(a)->bytes, cars.get(b)->bytes);
  // The damage may change the path flag or the stop count. The lists are fitted to the new values,
  // for example 129 stops to 1806 bytes, so that the reader meets the damaged value and not a file
  // whose later sections have shifted.
  if (get(Bytes(train), train_record::PATH_VALID) == 0) ring.clear();
  map.train_extras[0].stops.resize(get(Bytes(train), train_record::STOP_COUNT) * std::size_t{14}, 0);
  return error_text(map.to_bytes());
}

TEST(MapFile, DamagedTrainsAreRefused) {
  namespace tr = train_record;
  namespace cr = car_record;
  using Damage = std::function<void(MutBytes, MutBytes, MutBytes)>;
  // Steps run from 0 to 31; on this map the columns are 0 and 1 and the only row is 0. Each case
  // goes past one of these bounds, or stays just inside with step 31 on tile (1, 0).
  auto placed_at = [](MutBytes c, std::int16_t index, std::int16_t x, std::int16_t y) {
    put(c, cr::PLACED, 1);
    put(c, cr::RING_INDEX, index);
    put(c, cr::COLUMN, x);
    put(c, cr::ROW, y);
  };
  // Many cases sit on both sides of a rule. A held span may be 0 to 31, or -1 twice, but not -1
  // with a step. A current stop of -1 passes with no stops and is refused with 2. Id 0 stands for
  // none: first and last car both 0 make a train without a chain, but a last car of 0 with a chain
  // of two is refused. Owner 0 passes, while -1 does not.
  const std::vector<std::pair<Damage, std::string>> cases{
      {[](MutBytes, MutBytes, MutBytes) {}, "parsed"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::RING_SIZE, 31); },
       "damaged train 1: its path ring holds a path but has 31 steps, not 32"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::HELD_NEWEST, 5); },
       "damaged train 1: its held span -1 to 5 is not two ring steps 0 to 31, nor both -1"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::HELD_NEWEST, 32), put(t, tr::HELD_OLDEST, 0); },
       "damaged train 1: its held span 0 to 32 is not two ring steps 0 to 31, nor both -1"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::HELD_NEWEST, 31), put(t, tr::HELD_OLDEST, 0); },
       "parsed"},
      {[&](MutBytes, MutBytes, MutBytes c) { placed_at(c, 32, 0, 0); },
       "damaged train 1: car 2 stands on ring step 32, outside 0 to 31"},
      {[&](MutBytes, MutBytes, MutBytes c) { placed_at(c, -1, 0, 0); },
       "damaged train 1: car 2 stands on ring step -1, outside 0 to 31"},
      {[&](MutBytes, MutBytes c, MutBytes) { placed_at(c, 3, 2, 0); },
       "damaged train 1: car 1 stands on tile (2, 0), off the map"},
      {[&](MutBytes, MutBytes c, MutBytes) { placed_at(c, 3, 1, -1); },
       "damaged train 1: car 1 stands on tile (1, -1), off the map"},
      {[&](MutBytes, MutBytes c, MutBytes) { placed_at(c, 31, 1, 0); }, "parsed"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::STOP_COUNT, 129); },
       "damaged train 1: its route has 129 stops, more than 128"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::CURRENT_STOP, 2); },
       "damaged train 1: its current stop 2 is not below its 2 stops"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::CURRENT_STOP, -1); },
       "damaged train 1: its route has 2 stops but its current stop is -1"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::CURRENT_STOP, -128); },
       "damaged train 1: its route has 2 stops but its current stop is -128"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::STOP_COUNT, 0), put(t, tr::CURRENT_STOP, -1); },
       "parsed"},
      {[](MutBytes, MutBytes, MutBytes c) { put(c, cr::BEHIND, 1); },
       "damaged train 1: its car chain comes back to car 1"},
      {[](MutBytes, MutBytes, MutBytes c) { put(c, cr::TRAIN, 7); },
       "damaged train 1: its car chain names car 2 of train 7"},
      // The steps write to every car the chain links name, from either end.
      {[](MutBytes, MutBytes c, MutBytes) { put(c, cr::BEHIND, 3); },
       "damaged train 1: car 1 has car 3 behind it, which does not exist"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::FIRST_CAR, 3); },
       "damaged train 1: its first car 3 does not exist"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::FIRST_CAR, -1); },
       "damaged train 1: its first car -1 does not exist"},
      {[](MutBytes, MutBytes, MutBytes c) { put(c, cr::IN_FRONT, 3); },
       "damaged train 1: car 2 names car 3 in front of it, not 1"},
      {[](MutBytes, MutBytes c, MutBytes) { put(c, cr::IN_FRONT, 2); },
       "damaged train 1: car 1 names car 2 in front of it, not 0"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::LAST_CAR, 3); },
       "damaged train 1: its last car is 3, not 2 that ends its car chain"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::LAST_CAR, 0); },
       "damaged train 1: its last car is 0, not 2 that ends its car chain"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::FIRST_CAR, 0), put(t, tr::LAST_CAR, 0); }, "parsed"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::OWNER, 99); },
       "damaged train 1: its owner 99 is no company"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::OWNER, -1); },
       "damaged train 1: its owner -1 is no company"},
      {[](MutBytes t, MutBytes, MutBytes) { put(t, tr::OWNER, 0); }, "parsed"},
  };
  for (const auto& [damage, want] : cases) EXPECT_EQ(damaged_train_text(damage), want);
}

// The tiny map with a station, a lot loaded there and the car carrying it,
// damaged by `damage`.
std::string damaged_cargo_text(const std::function<void(MutBytes, MutBytes, MutBytes)>& damage) {
  Map map = tiny_map();
  // Replaces the pool of a kind with one that has room for a single record and fills it, so
  // station, lot and car each get id 1. The returned reference points into the map and stays
  // usable because each pool is replaced only once, before its reference is taken.
  auto one = [&](PoolKind kind) -> RecordBytes& {
    RecordPool& pool = map.pool(kind);
    pool = RecordPool::empty(2, min_record_size(kind), 0, false);
    return pool.get(pool_alloc(pool, ByteVec(min_record_size(kind), 0)).value())->bytes;
  };
  auto& station = one(PoolKind::Station);
  auto& lot = one(PoolKind::Lot);
  auto& car = one(PoolKind::Car);
  // 43 is the highest cargo accepted. The car carries lot 1, and that lot names station 1 as where
  // it was loaded; both links must hold for the undamaged case to parse.
  put(lot, lot_record::CARGO, 43);
  put(lot, lot_record::LOADING_STATION, 1);
  put(car, car_record::LOT, 1);
  damage(station, lot, car);
  return error_text(map.to_bytes());
}

TEST(MapFile, DamagedLotsAndStationsAreRefused) {
  using Damage = std::function<void(MutBytes, MutBytes, MutBytes)>;
  // The cargo byte is read as signed, so 0xFF is reported as -1. The loading station matters when
  // a car carries the lot: with the car's lot and the loading station both 0 the file parses. A
  // waiting station of 0 passes too, as the undamaged case shows.
  const std::vector<std::pair<Damage, std::string>> cases{
      {[](MutBytes, MutBytes, MutBytes) {}, "parsed"},
      {[](MutBytes, MutBytes l, MutBytes) { put(l, lot_record::CARGO, 44); },
       "damaged lot 1: its cargo 44 is not 0 to 43"},
      {[](MutBytes, MutBytes l, MutBytes) { put(l, lot_record::CARGO, 0xFF); },
       "damaged lot 1: its cargo -1 is not 0 to 43"},
      {[](MutBytes, MutBytes l, MutBytes) { put(l, lot_record::WAITING_AT, 7); },
       "damaged lot 1: it waits at station 7, which does not exist"},
      {[](MutBytes, MutBytes l, MutBytes) { put(l, lot_record::WAITING_AT, 1); }, "parsed"},
      {[](MutBytes, MutBytes l, MutBytes) { put(l, lot_record::LOADING_STATION, 0); },
       "damaged car 1: its lot 1 was not loaded at an existing station"},
      {[](MutBytes, MutBytes, MutBytes c) { put(c, car_record::LOT, 9); },
       "damaged car 1: its lot 9 was not loaded at an existing station"},
      {[](MutBytes, MutBytes l, MutBytes c) {
         put(c, car_record::LOT, 0), put(l, lot_record::LOADING_STATION, 0);
       },
       "parsed"},
      {[](MutBytes s, MutBytes, MutBytes) { put(s, station_record::PLACE, 3); },
       "damaged station 1: its place 3 does not exist"},
  };
  for (const auto& [damage, want] : cases) EXPECT_EQ(damaged_cargo_text(damage), want);
}

// Track pieces book on their owner when they are doubled or removed.
TEST(MapFile, TrackOfNoCompanyIsRefused) {
  // Owner 0 means no owner and is allowed. The byte is read as unsigned, so 255 is reported as it
  // stands, whereas a train's owner can show up as -1.
  const std::vector<std::pair<std::uint8_t, std::string>> cases{
      {0, "parsed"},
      {2, "parsed"},
      {1, "damaged track 1: its owner 1 is no company"},
      {255, "damaged track 1: its owner 255 is no company"},
  };
  for (const auto& [owner, want] : cases) {
    Map map = tiny_map();
    RecordPool& companies = map.pool(PoolKind::Company);
    companies = RecordPool::empty(3, min_record_size(PoolKind::Company), 0, false);
    // A set bit marks a free slot, and 0xFB has only bit 2 clear. The record is inserted by hand
    // because pool_alloc would give out id 1 first, and id 1 has to stay free for the case with
    // owner 1.
    companies.free_bitmap = {0xFB};  // company 2 alone
    companies.records.insert(PoolRecord{ByteVec(min_record_size(PoolKind::Company), 0), 2});
    RecordPool& tracks = map.pool(PoolKind::Track);
    tracks = RecordPool::empty(2, min_record_size(PoolKind::Track), 0, false);
    ByteVec track(min_record_size(PoolKind::Track), 0);
    put(track, track_record::OWNER, owner);
    pool_alloc(tracks, track).value();
    EXPECT_EQ(error_text(map.to_bytes()), want) << int{owner};
  }
}

// Laying track over a tile extends the piece the tile names, and the
// earthworks beside it book on the piece of every tile marked as track.
TEST(MapFile, ATileNamingNoTrackPieceIsRefused) {
  namespace tf = tile_field;
  struct Case {
    std::uint16_t track;
    std::uint8_t flags;
    std::string text;
  };
  // Piece 1 is the only one. Id 2 is within the capacity of 3 but free, and 0xFFFF is beyond it. A
  // tile may name a piece without carrying the flag, but the flag without a piece is refused.
  const Case cases[] = {
      {0, 0, "parsed"},
      {1, 0, "parsed"},
      {1, tf::FLAG_HAS_TRACK, "parsed"},
      {2, 0, "damaged tile (1, 0): its track 2 is no track piece"},
      {0xFFFF, tf::FLAG_HAS_TRACK, "damaged tile (1, 0): its track 65535 is no track piece"},
      {0, tf::FLAG_HAS_TRACK, "damaged tile (1, 0): it is marked as track but names no piece"},
  };
  for (const Case& c : cases) {
    Map map = tiny_map();
    RecordPool& tracks = map.pool(PoolKind::Track);
    tracks = RecordPool::empty(3, min_record_size(PoolKind::Track), 0, false);
    pool_alloc(tracks, ByteVec(min_record_size(PoolKind::Track), 0)).value();
    // In a map 2 tiles wide, tile 1 is column 1 of row 0, as the texts say.
    put(map.tile(1), tf::TRACK, c.track);
    put(map.tile(1), tf::FLAGS, c.flags);
    EXPECT_EQ(error_text(map.to_bytes()), c.text) << c.track << " " << int{c.flags};
  }
}

TEST(MapFile, HeldStepsOffTheMapAreRefused) {
  Map map = tiny_map();  // its ring bytes are all 0x52: every step on tile (21074, 21074)
  auto& train = map.pool(PoolKind::Train).records[0].bytes;
  // The span runs from the oldest step to the newest and wraps at the end of the ring: 30, 31, 0,
  // 1. Step 30 is met first and is the one reported; its coordinates are 0x5252 = 21074.
  put(train, train_record::HELD_OLDEST, 30);
  put(train, train_record::HELD_NEWEST, 1);
  EXPECT_EQ(error_text(map.to_bytes()),
            "damaged train 1: its held ring step 30 lies on tile (21074, 21074), off the map");
}

TEST(MapFile, EveryErrorHasItsText) {
  const std::size_t train_pool = 11;
  // An empty pool is a header and one bitmap byte. Offsets from pool_at are right only while the
  // pools in front are empty, which holds up to the train pool at index 11.
  const std::size_t empty_pool = pool_header_field::SIZE + 1;
  auto pool_at = [&](const Sections& s, std::size_t i) { return s.pools + i * empty_pool; };
  // Offsets inside the rules section: 4 bytes of rule count, a fixed block of 866, the condition's
  // length and its 3 bytes, then two tokens and two operands of 4 bytes each. That gives 4, 870,
  // 877 and 893.
  const std::size_t rule = 4, cond = 4 + 866, tokens = cond + 4 + 3, texts = tokens + 16;
  // Cuts fall inside a field, so the text names the part that was being read. Versions are printed
  // in hex: 9021 is 0x233d, next to the accepted 9020 (0x233c) and 9032 (0x2348). The text cut at
  // 893 + 6 + 4 + 2 passes the message "hi" and the empty text and ends within the third text's
  // length.
  std::vector<ErrorCase> cases{
      {"564 bytes", [](ByteVec& f, auto&) { cut(f, 564); }, "file is 564 bytes, too short for the header"},
      {"565 bytes", [](ByteVec& f, auto&) { cut(f, 565); },
       "file is 565 bytes, too short for the tile and elevation grids"},
      {"version", [](ByteVec& f, auto&) { put_i32(f, 0, 9021); },
       "unsupported version 0x233d, expected 0x233c or 0x2348"},
      {"width 0", [](ByteVec& f, auto&) { put_le<std::uint16_t>(f, header_field::WIDTH.offset, 0); },
       "implausible map size 0x1"},
      {"width 4097", [](ByteVec& f, auto&) { put_le<std::uint16_t>(f, header_field::WIDTH.offset, 4097); },
       "implausible map size 4097x1"},
      {"4096 square passes the size check",
       [](ByteVec& f, auto&) {
         // 4096 is the largest side accepted, as 4097 is refused above. The file must then be
         // called too short for 16777216 tiles, not implausible in size.
         put_le<std::uint16_t>(f, header_field::WIDTH.offset, 4096);
         put_le<std::uint16_t>(f, header_field::HEIGHT.offset, 4096);
       },
       "file is {} bytes, too short for the tile and elevation grids"},
      {"pool header cut", [&](ByteVec& f, auto& s) { cut(f, s.pools + 10); },
       "file is {} bytes, too short for a slot pool"},
      {"negative capacity", [&](ByteVec& f, auto& s) { put_i32(f, s.pools, -1); },
       "file is {} bytes, too short for a slot pool"},
      {"capacity above the limit", [&](ByteVec& f, auto& s) { put_i32(f, s.pools, 1048577); },
       "file is {} bytes, too short for a plausible slot pool"},
      {"record size above the limit", [&](ByteVec& f, auto& s) { put_i32(f, s.pools + 4, 1048577); },
       "file is {} bytes, too short for a plausible slot pool"},
      {"record cut", [&](ByteVec& f, auto& s) { cut(f, pool_at(s, train_pool) + 40 + 100); },
       "file is {} bytes, too short for a slot pool"},
      {"stop list cut", [](ByteVec& f, auto& s) { cut(f, s.extras + 5); },
       "file is {} bytes, too short for train route"},
      {"path ring cut", [](ByteVec& f, auto& s) { cut(f, s.extras + 28 + 5); },
       "file is {} bytes, too short for train path ring"},
      {"rule count cut", [](ByteVec& f, auto& s) { cut(f, s.rules + 2); },
       "file is {} bytes, too short for the rule count"},
      {"negative rule count", [](ByteVec& f, auto& s) { put_i32(f, s.rules, -1); },
       "file is {} bytes, too short for the rule count"},
      {"rule cut", [&](ByteVec& f, auto& s) { cut(f, s.rules + rule + 10); },
       "file is {} bytes, too short for a rule"},
      {"negative token count",
       [&](ByteVec& f, auto& s) { put_i32(f, s.rules + rule + rule_field::TOKEN_COUNT.offset, -1); },
       "file is {} bytes, too short for rule tokens"},
      {"condition cut", [&](ByteVec& f, auto& s) { cut(f, s.rules + cond + 5); },
       "file is {} bytes, too short for a rule condition"},
      {"negative condition length", [&](ByteVec& f, auto& s) { put_i32(f, s.rules + cond, -2); },
       "file is {} bytes, too short for a rule condition"},
      {"tokens cut", [&](ByteVec& f, auto& s) { cut(f, s.rules + tokens + 9); },
       "file is {} bytes, too short for rule tokens"},
      {"message cut", [&](ByteVec& f, auto& s) { cut(f, s.rules + texts + 5); },
       "file is {} bytes, too short for a rule message"},
      {"text cut", [&](ByteVec& f, auto& s) { cut(f, s.rules + texts + 6 + 4 + 2); },
       "file is {} bytes, too short for a rule text"},
      {"title cut", [&](ByteVec& f, auto&) { cut(f, f.size() - 1); },
       "file is {} bytes, too short for a rule title"},
      {"trailing byte", [](ByteVec& f, auto&) { f.push_back(0); },
       "file is {} bytes, too short for an exact end of file (trailing bytes after the rules)"},
  };
  Map tiny = tiny_map();
  ByteVec file = tiny.to_bytes();
  Sections s = sections(tiny, file.size());
  // If the untouched file did not parse, the cases below would prove nothing about their
  // mutations.
  ASSERT_TRUE(Map::parse(file));
  for (const ErrorCase& c : cases) {
    ByteVec f = file;
    c.mutate(f, s);
    std::string want = c.text;
    // The {} stands for the length after the mutation, since cuts and appended bytes change it.
    if (auto at = want.find("{}"); at != std::string::npos) want.replace(at, 2, std::to_string(f.size()));
    EXPECT_EQ(error_text(f), want) << c.label;
  }
  // These bytes are all 0, so the version is unsupported as well; the length check has to come
  // first.
  EXPECT_EQ(read_map_grids(ByteVec(564, 0)).error().text(), "file is 564 bytes, too short for the header");
}

TEST(MapFile, DamagedPoolsAndListsAreRefused) {
  const std::size_t train_pool = 11;
  const std::size_t empty_pool = pool_header_field::SIZE + 1;
  // Each case changes one field in the written bytes. The bounds are tight: hint 2 is one past the
  // last slot of capacity 2, and 37 companies and 33 players are one too many. The global block
  // starts at 35412 in this layout.
  std::vector<ErrorCase> cases{
      {"short train records",
       [&](ByteVec& f, auto& s) {
         put_i32(f, s.pools + train_pool * empty_pool + pool_header_field::RECORD_SIZE.offset, 104);
       },
       "damaged slot pool 11 (Train): record size 104 is below the 333 bytes a Train record needs"},
      {"short records in an empty pool",
       [](ByteVec& f, auto& s) {
         // The company pool holds no records here, yet its record size is checked all the same.
         put_i32(f, s.pools + 3 * empty_pool + pool_header_field::RECORD_SIZE.offset, 6508);
       },
       "damaged slot pool 3 (Company): record size 6508 is below the 20102 bytes a Company record needs"},
      {"live count",
       [&](ByteVec& f, auto& s) {
         put_i32(f, s.pools + train_pool * empty_pool + pool_header_field::LIVE_COUNT.offset, 3);
       },
       "damaged slot pool 11 (Train): live count 3 exceeds the capacity 2"},
      {"hint at the capacity",
       [&](ByteVec& f, auto& s) {
         put_i32(f, s.pools + train_pool * empty_pool + pool_header_field::HINT.offset, 2);
       },
       "damaged slot pool 11 (Train): allocation hint 2 is outside the capacity 2"},
      {"negative hint",
       [&](ByteVec& f, auto& s) {
         put_i32(f, s.pools + train_pool * empty_pool + pool_header_field::HINT.offset, -1);
       },
       "damaged slot pool 11 (Train): allocation hint -1 is outside the capacity 2"},
      {"company count", [](ByteVec& f, auto&) { put_i32(f, 35412 + global_field::COMPANY_COUNT.offset, 37); },
       "company count 37 is above the limit of 36"},
      {"player count", [](ByteVec& f, auto&) { put_i32(f, 35412 + global_field::PLAYER_COUNT.offset, 33); },
       "player count 33 is above the limit of 32"},
  };
  Map tiny = tiny_map();
  ByteVec file = tiny.to_bytes();
  Sections s = sections(tiny, file.size());
  for (const ErrorCase& c : cases) {
    ByteVec f = file;
    c.mutate(f, s);
    EXPECT_EQ(error_text(f), c.text) << c.label;
  }

  // Linked pools: head, tail and the links of live ids must stay inside.
  struct LinkCase {
    const char* label;
    std::function<void(RecordPool&)> damage;
    std::string text;
  };
  // Links are checked where a walk or a live id uses them. A free slot may hold a fill value, an
  // empty pool may keep an old head, and a walk that returns to itself is accepted. A live id may
  // not link to a free slot or beyond the capacity.
  std::vector<LinkCase> link_cases{
      {"free slot keeps growth fill", [](RecordPool& p) { p.next[3] = LINK_FILL_ODD; }, "parsed"},
      // The trains are stepped along the walk from the head.
      {"head on a free slot", [](RecordPool& p) { p.head = 3; },
       "damaged slot pool 11 (Train): list head 3 is a free slot"},
      {"walk into a free slot", [](RecordPool& p) { p.next[1] = 2; },
       "damaged slot pool 11 (Train): id 1 links to 2, a free slot"},
      {"walk back to itself", [](RecordPool& p) { p.next[1] = 1; }, "parsed"},
      {"empty pool keeps an old head",
       [](RecordPool& p) {
         p.free_bitmap = {0xFF};
         p.records.clear();
         p.head = 3;
       },
       "parsed"},
      {"head", [](RecordPool& p) { p.head = 9; },
       "damaged slot pool 11 (Train): list head 9 or tail 1 is outside the capacity 4"},
      {"link of a live id", [](RecordPool& p) { p.prev[1] = 0xF00D; },
       "damaged slot pool 11 (Train): a link of id 1 points to 61453, outside the capacity 4"},
      {"too many linked slots",
       [](RecordPool& p) {
         // The arrays grow with the capacity, so the file stays complete and only the slot count
         // is out of range. The bitmap needs (65537 + 8) / 8 = 8193 bytes, and 0xFF marks the new
         // slots as free.
         p.capacity = MAX_LINKED_SLOTS + 1;
         p.free_bitmap.resize((p.capacity + 8) / 8, 0xFF);
         p.next.resize(p.capacity);
         p.prev.resize(p.capacity);
       },
       "damaged slot pool 11 (Train): 65537 linked slots exceed the 65536 that 16-bit links reach"},
  };
  for (const LinkCase& c : link_cases) {
    Map m = tiny_map();
    RecordPool& trains = m.pool(PoolKind::Train);
    trains.linked = true;
    trains.capacity = 4;
    // 0xFD has only bit 1 clear, so id 1 is the one live record. The train pool is turned by hand
    // into a linked list of one: head and tail name id 1, and a link of 0 leads nowhere.
    trains.free_bitmap = {0xFD};
    trains.next = {0, 0, 0, 0};
    trains.prev = {0, 0, 0, 0};
    trains.head = trains.tail = 1;
    c.damage(trains);
    EXPECT_EQ(error_text(m.to_bytes()), c.text) << c.label;
  }
}

// A pool of `kind` whose ids 1 to 3 hold records, as the allocator left it.
RecordPool three_records(PoolKind kind, std::uint64_t capacity, bool linked) {
  // Ids start at 1, so three records fill a capacity of 4, while a capacity of 8 leaves ids 4 to 7
  // free.
  RecordPool pool = RecordPool::empty(capacity, min_record_size(kind), 0, linked);
  for (int n = 0; n < 3; ++n) pool_alloc(pool, ByteVec(min_record_size(kind), 0)).value();
  return pool;
}

// Each case writes a pool with an odd header, reads it, allocates twice and saves again. Except
// for the structures, the expected result is three records plus two, 5 live, whatever live_count
// or the bitmap claimed before.
TEST(MapFile, DamagedPoolHeadersStillGiveSavesThatReadBack) {
  struct Case {
    const char* label;
    PoolKind kind;
    std::function<RecordPool()> make;
    std::uint64_t capacity;  // after two allocations
    std::uint64_t live;
  };
  const std::vector<Case> cases{
      {"huge grow step", PoolKind::Anim,
       [] {
         RecordPool p = three_records(PoolKind::Anim, 4, false);
         // The pool is full, so the first allocation has to grow it. Instead of adding INT32_MAX
         // slots, growth stops at the limit: MAX_POOL_SLOTS here and MAX_LINKED_SLOTS in the
         // linked case.
         p.grow_step = INT32_MAX;
         return p;
       },
       MAX_POOL_SLOTS, 5},
      {"huge grow step, linked", PoolKind::Station,
       [] {
         RecordPool p = three_records(PoolKind::Station, 4, true);
         p.grow_step = INT32_MAX;
         return p;
       },
       MAX_LINKED_SLOTS, 5},
      {"live count above the taken slots", PoolKind::Station,
       [] {
         RecordPool p = three_records(PoolKind::Station, 8, false);
         // The count claims a full pool although ids 4 to 7 are free. Both allocations must find a
         // slot without growing the pool.
         p.live_count = 8;
         return p;
       },
       8, 5},
      {"live count below the taken slots, linked", PoolKind::Station,
       [] {
         RecordPool p = three_records(PoolKind::Station, 8, true);
         p.live_count = 0;
         return p;
       },
       8, 5},
      {"taken bits past the capacity", PoolKind::Station,
       [] {
         RecordPool p = three_records(PoolKind::Station, 4, false);
         // Clear bits 1 to 3 are the three records. Bits 4 to 7 are clear too, which reads as
         // taken, but they lie beyond capacity 4. Growing by 4 turns them into slots, and ids 4
         // and 5 must then be free, or the capacity would not end at 8.
         p.free_bitmap = {0x01};
         p.grow_step = 4;
         return p;
       },
       8, 5},
      {"structure ids beyond the chain links", PoolKind::Struct,
       [] {
         // Every id the chains can name is taken; four above them are free.
         RecordPool p = RecordPool::empty(MAX_LINKED_SLOTS + 4, min_record_size(PoolKind::Struct), 0, false);
         // This takes ids 1 to 65535, the highest that a 16-bit link can name. Slots 65536 to
         // 65539 are free, but an allocation there must fail, because no chain could point to it.
         for (std::uint64_t id = 1; id < MAX_LINKED_SLOTS; ++id) {
           p.records.push_back({ByteVec(min_record_size(PoolKind::Struct), 0), id});
           // Since pool_alloc is bypassed, the bit that marks the id as taken is cleared by hand;
           // id 10 is bit 2 of byte 1.
           p.free_bitmap[id / 8] &= static_cast<std::uint8_t>(~(1u << (id % 8)));
         }
         p.live_count = p.records.size();
         return p;
       },
       MAX_LINKED_SLOTS + 4, MAX_LINKED_SLOTS - 1},
  };
  for (const Case& c : cases) {
    Map tiny = tiny_map();
    tiny.pool(c.kind) = c.make();
    auto read = Map::parse(tiny.to_bytes());
    ASSERT_TRUE(read) << c.label << ": " << read.error().text();
    RecordPool& pool = read->pool(c.kind);
    for (int n = 0; n < 2; ++n) {
      auto id = pool_alloc(pool, ByteVec(pool.record_size, 0));
      // Structures are the one kind in the table whose allocations must fail; capacity and live
      // count then have to stay as they were.
      EXPECT_EQ(id.has_value(), c.kind != PoolKind::Struct) << c.label;
    }
    EXPECT_EQ(pool.capacity, c.capacity) << c.label;
    EXPECT_EQ(pool.live_count, c.live) << c.label;
    // Whatever the engine writes, it reads back.
    const ByteVec saved = read->to_bytes();
    auto again = Map::parse(saved);
    ASSERT_TRUE(again) << c.label << ": " << again.error().text();
    EXPECT_EQ(again->to_bytes(), saved) << c.label;
    // A stored count could repeat a wrong number, so the records that were read back are counted
    // as well.
    EXPECT_EQ(again->pool(c.kind).records.size(), c.live) << c.label;
  }
}

TEST(MapFile, OldLayoutListsAreCheckedAtTheirOwnOffsets) {
  ByteVec file = game_file("maps/DEMO.MAP");
  ASSERT_TRUE(Map::parse(file));
  // In the 9020 layout the global block starts at 34905 instead of 35412 and the company count has
  // its own offset, so the position used for the tiny map would hit other bytes here.
  put_le<std::int32_t>(file, 34905 + global_field::COMPANY_COUNT_9020.offset, 40);
  EXPECT_EQ(error_text(file), "company count 40 is above the limit of 36");
}

}  // namespace
}  // namespace kelvo::formats

namespace kelvo::formats {
namespace {

// Rules are told apart by their condition alone, so the joined conditions spell the order of the
// list. An edit returns false for an index outside the list.
TEST(MapRules, ListEditsKeepOrderAndRefuseIndicesOutsideTheList) {
  auto rule = [](std::string c) {
    EventFileRecord r;
    r.condition = std::move(c);
    return r;
  };
  auto conditions = [](const Map& m) {
    std::string out;
    for (const EventFileRecord& r : m.rules) out += r.condition;
    return out;
  };
  Map m;
  // In an empty list even index 0 is outside.
  EXPECT_FALSE(m.remove_rule(0));
  EXPECT_FALSE(m.insert_rule_copy(0));
  EXPECT_FALSE(m.replace_rule(0, rule("x")));
  for (const char* c : {"a", "b", "c"}) m.append_rule(rule(c));
  EXPECT_EQ(conditions(m), "abc");
  EXPECT_TRUE(m.swap_rule_with_next(0));
  EXPECT_EQ(conditions(m), "bac");
  EXPECT_FALSE(m.swap_rule_with_next(2)) << "the last rule has no next";
  // The copy goes next to its source: copying index 1, an a, turns bac into baac and moves c to
  // index 3.
  EXPECT_TRUE(m.insert_rule_copy(1));
  EXPECT_EQ(conditions(m), "baac");
  EXPECT_TRUE(m.replace_rule(3, rule("d")));
  // Index 4 equals the length of the list; replacing there is refused and does not append.
  EXPECT_FALSE(m.replace_rule(4, rule("e")));
  EXPECT_TRUE(m.remove_rule(0));
  EXPECT_EQ(conditions(m), "aad");
  EXPECT_FALSE(m.remove_rule(3));
  EXPECT_EQ(conditions(m), "aad");
}

}  // namespace
}  // namespace kelvo::formats
