/*
 * Gives each test a fresh, emptied world: a small map is built, its pools are drained, and an
 * operation context is opened on the result. The add functions allocate zero-filled records and
 * let a callback write the fields a test needs, so a field nobody writes reads as zero. Records
 * refer to each other by pool id, so an owner or place has to be added before whatever names it.
 * The helpers write records and track tiles directly and skip the bookkeeping of a real build.
 */
#pragma once
// A flat 40 x 30 grass map in territory 1 with no stations, companies,
// places, buildings or trains, and helpers that add them.

#include "sim_small_map.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/context.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim::test {

struct BuildFixture : ::testing::Test {
  // Declaration order matters here: map, run and ctx are made from world, and members are
  // initialised from top to bottom, so world has to stay first.
  World world = cleared(small_world(40, 30, 0));
  formats::Map& map = world.state->map;
  OpRun run{*world.state, world.clock, world.random, world.game_random};
  OpContext& ctx = run.ctx();

  static World cleared(World w) {
    using formats::PoolKind;
    for (PoolKind k : {PoolKind::Station, PoolKind::Company, PoolKind::Place, PoolKind::Industry,
                       PoolKind::Train, PoolKind::Track, PoolKind::Person})
      for (std::uint64_t id : w.state->map.pool(k).order()) w.state->map.pool(k).free(id);
    w.state->map.train_extras.clear();  // the trains' stop lists go with their records
    // add_company uses this count as the next slot in COMPANY_IDS, so it has to restart at 0
    // together with the company pool.
    formats::put(w.state->map.global, formats::global_field::COMPANY_COUNT, 0);
    return w;
  }
  template <typename Fill>
  std::int32_t add(formats::PoolKind kind, std::size_t size, Fill fill) {
    // Zeroed before fill runs, so a callback only writes what differs from 0. The bytes are then
    // moved into the pool, and the pool's key comes back as the id.
    ByteVec rec(size, 0);
    fill(rec);
    return static_cast<std::int32_t>(formats::pool_alloc(map.pool(kind), std::move(rec)).value());
  }
  MutBytes at(std::int32_t x, std::int32_t y) { return tile_of(world, x, y); }
  std::uint16_t track_id(std::int32_t x, std::int32_t y) {
    return formats::get(Bytes(at(x, y)), formats::tile_field::TRACK);
  }
  // The id has to name a live record, because the lookup result is dereferenced without a check.
  formats::RecordBytes& record(formats::PoolKind kind, std::int32_t id) {
    return map.pool(kind).get(static_cast<std::uint64_t>(id))->bytes;
  }
  // A company in play with a human or computer chairman.
  std::int32_t add_company(bool human = true, double cash = 1'000'000) {
    namespace c = formats::company_record;
    const std::int32_t p =
        add(formats::PoolKind::Person, formats::person_record::STORED_SIZE,
            [&](ByteVec& r) { formats::put(r, formats::person_record::HUMAN, human ? 1 : 0); });
    const std::int32_t id = add(formats::PoolKind::Company, c::STORED_SIZE, [&](ByteVec& r) {
      formats::put(r, c::CHAIRMAN, p);
      formats::put(r, c::ACCOUNTS.at(0), cash);
      // Account 7 mirrors the starting cash with the opposite sign: by default account 0 holds
      // 1000000 and account 7 holds -1000000.
      formats::put(r, c::ACCOUNTS.at(7), -cash);
      formats::put(r, c::TRACK_CELLS_LEFT, 10000);
      for (std::size_t t = 0; t < 32; ++t) formats::put(r, c::TERRITORY_ACCESS.at(t), 0xFF);
    });
    // The id is known only after the pool has allocated the record, so it is written in a second
    // step.
    formats::put(record(formats::PoolKind::Company, id), c::OWN_ID, static_cast<std::uint32_t>(id));
    namespace g = formats::global_field;
    const std::int32_t n = formats::get(Bytes(map.global), g::COMPANY_COUNT);
    formats::put(map.global, g::COMPANY_IDS.at(static_cast<std::size_t>(n)), static_cast<std::uint16_t>(id));
    formats::put(map.global, g::COMPANY_COUNT, n + 1);
    return id;
  }
  std::int32_t add_place(std::uint8_t kind, std::int16_t cx, std::int16_t cy, std::int16_t x0,
                         std::int16_t y0, std::int16_t x1, std::int16_t y1, std::uint8_t size = 0,
                         std::int32_t bonus = 0) {
    namespace p = formats::place_record;
    // The kind argument is stored in SIZE_CLASS and the size argument in ARCHITECTURE. The area
    // keeps the order x0, y0, x1, y1.
    return add(formats::PoolKind::Place, p::STORED_SIZE, [&](ByteVec& r) {
      formats::put(r, p::COLUMN, cx);
      formats::put(r, p::ROW, cy);
      for (std::size_t k = 0; k < 4; ++k)
        formats::put(r, p::AREA.at(k), std::array<std::int16_t, 4>{x0, y0, x1, y1}[k]);
      formats::put(r, p::SIZE_CLASS, kind);
      formats::put(r, p::ARCHITECTURE, size);
      formats::put(r, p::BONUS, bonus);
    });
  }
  // A station at (x, y) with a station building in place `place`.
  std::int32_t add_station(std::int32_t x, std::int32_t y, std::int32_t owner, std::int32_t place = 0) {
    namespace s = formats::station_record;
    namespace i = formats::industry_record;
    // The building goes in first because the station record stores its id. Tile marks and the
    // company's STATION_COUNT are left untouched.
    const std::int32_t building = add(formats::PoolKind::Industry, i::STORED_SIZE, [&](ByteVec& r) {
      formats::put(r, i::PLACE, static_cast<std::uint16_t>(place));
      formats::put(r, i::X, static_cast<std::int16_t>(x));
      formats::put(r, i::Y, static_cast<std::int16_t>(y));
    });
    return add(formats::PoolKind::Station, s::STORED_SIZE, [&](ByteVec& r) {
      formats::put(r, s::BUILDING, building);
      formats::put(r, s::COLUMN, static_cast<std::uint32_t>(x));
      formats::put(r, s::ROW, static_cast<std::uint32_t>(y));
      formats::put(r, s::COMPANY, owner);
    });
  }
  // Plain track along row y from x0 to x1, owned by nobody.
  void track_row(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint8_t owner = 0) {
    namespace t = formats::track_record;
    for (std::int32_t x = x0; x <= x1; ++x) {
      // Bit 0x04 joins a piece to its eastern neighbour and 0x40 to its western one, and the ends
      // lack the outward bit. For x0 = 5 and x1 = 15, tile 5 gets 0x04, tiles 6 to 14 get 0x44 and
      // tile 15 gets 0x40. A row of one tile gets no bits.
      const std::uint8_t bits = static_cast<std::uint8_t>((x < x1 ? 0x04 : 0) | (x > x0 ? 0x40 : 0));
      const std::int32_t id = add(formats::PoolKind::Track, t::STORED_SIZE, [&](ByteVec& r) {
        formats::put(r, t::CONNECTION, bits);
        formats::put(r, t::OWNER, owner);
      });
      formats::put(at(x, y), formats::tile_field::TRACK, static_cast<std::uint16_t>(id));
      at(x, y)[formats::tile_field::FLAGS.offset] |= formats::tile_field::FLAG_HAS_TRACK;
    }
  }
};

}  // namespace kelvo::sim::test
