#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace kelvo::sim {
namespace {

using formats::get;
using test::demo_world;
namespace ind = formats::industry_record;
namespace lot = formats::lot_record;

constexpr std::int32_t TEN_DAYS = 10 * 1440;  // the demo save's 12 April to past the day-21 week end

std::map<std::uint64_t, ByteVec> industries_of(const World& w) {
  std::map<std::uint64_t, ByteVec> out;
  for (const auto& r : w.state->map.pool(PoolKind::Industry).records) out[r.id] = r.bytes.vec();
  return out;
}

std::uint32_t clock_of(Bytes b, std::size_t h) {
  return get(b, ind::PRODUCTION_CLOCKS.at(h));
}

TEST(ProductionWeek, TheWeekEndMakesLotsAtTheIndustriesAndMovesTheirClocks) {
  World w = demo_world();
  const auto before = industries_of(w);
  const auto notified = [&] {
    std::int64_t n = 0;
    for (const auto& r : w.state->map.pool(PoolKind::Station).records)
      n += get(Bytes(r.bytes), formats::station_record::YEAR_COUNTS.at(0));
    return n;
  };
  const std::int64_t notified_before = notified();
  const GameClock start = w.clock;
  w.advance(TEN_DAYS);
  const auto after = industries_of(w);
  const formats::RecordPool& lots = w.state->map.pool(PoolKind::Lot);
  std::size_t producers = 0, consumed = 0;
  std::int64_t to_stations = 0;
  for (const auto& [id, old] : before) {
    const Bytes a = after.at(id);
    if (get(Bytes(old), ind::INDUSTRY_TYPE) == 0 || get(Bytes(old), ind::INACTIVE) != 0) {
      EXPECT_EQ(after.at(id), old);
      continue;
    }
    std::uint32_t made = 0;
    for (std::size_t h = 0; h < 4; ++h) {
      const auto n =
          static_cast<std::uint8_t>(get(a, ind::PRODUCED.at(h)) - get(Bytes(old), ind::PRODUCED.at(h)));
      made += n;
      // Clocks move forward to at most the week end, and only when the slot made lots.
      EXPECT_LE(clock_of(a, h), static_cast<std::uint32_t>(w.clock));
      EXPECT_GE(clock_of(a, h), clock_of(Bytes(old), h));
      if (n == 0) {
        EXPECT_EQ(clock_of(a, h), clock_of(Bytes(old), h)) << id << " " << h;
      }
    }
    if (made == 0) continue;
    ++producers;
    to_stations += static_cast<std::int64_t>(made) * static_cast<std::int8_t>(get(a, ind::LINKED_STATIONS));
    bool lowered = false;
    for (std::size_t p = 0; p < 8; ++p)
      lowered |= get(a, ind::INPUT_STOCKS.at(p)) < get(Bytes(old), ind::INPUT_STOCKS.at(p));
    consumed += lowered ? 1 : 0;
    // The new lots head the list, newest first, made at the week end.
    std::uint16_t l = get(a, ind::FIRST_LOT);
    for (std::uint32_t k = 0; k < made; ++k) {
      const formats::PoolRecord* r = lots.get(l);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(get(Bytes(r->bytes), lot::INDUSTRY), id);
      const auto created = static_cast<GameClock>(get(Bytes(r->bytes), lot::CREATED));
      EXPECT_GT(created, start);
      EXPECT_LE(created, w.clock);
      l = get(Bytes(r->bytes), lot::NEXT);
    }
    EXPECT_EQ(l == 0 ? 0 : 1, get(Bytes(old), ind::FIRST_LOT) == 0 ? 0 : 1);
  }
  EXPECT_GE(producers, 5u);
  EXPECT_GT(consumed, 0u);
  // Each lot of a linked industry is told to each of its stations.
  EXPECT_GT(to_stations, 0);
  EXPECT_EQ(notified() - notified_before, to_stations);
  EXPECT_EQ(w.state->counters.gap_count("pool_grow"), 0u);
}

// Lots link in 16 bits: a Lot pool whose allocator stands at the last id
// those links reach, with free slots above it, must wrap to the low ids
// rather than hand out ids that the piles would store cut short.
TEST(ProductionWeek, LotsStayOnTheirChainsWhenTheAllocatorReachesTheLast16BitId) {
  World w = demo_world();
  formats::RecordPool& lots = w.state->map.pool(PoolKind::Lot);
  const std::uint64_t wide = formats::MAX_LINKED_SLOTS + 64;
  lots.free_bitmap.resize(formats::pool_bitmap_bytes(wide), 0xFF);
  for (std::uint64_t id = lots.capacity; id < wide; ++id)
    lots.free_bitmap[id / 8] |= static_cast<std::uint8_t>(1u << (id % 8));
  lots.capacity = wide;
  lots.hint = 0xFFFF;
  w.advance(30 * MINUTES_PER_DAY);

  ASSERT_LT(lots.hint, 0xFFFF);  // lots were made, at ids from 1 up
  std::set<std::uint64_t> chained;
  const auto follow = [&](std::uint16_t first, formats::Field<std::uint16_t> link) {
    std::size_t budget = lots.records.size() + 1;
    for (std::uint16_t id = first; id != 0 && budget-- > 0 && chained.insert(id).second;) {
      const formats::PoolRecord* r = lots.get(id);
      if (!r) break;
      id = get(Bytes(r->bytes), link);
    }
  };
  for (const auto& r : w.state->map.pool(PoolKind::Industry).records)
    follow(get(Bytes(r.bytes), ind::FIRST_LOT), lot::NEXT);
  for (const auto& r : w.state->map.pool(PoolKind::Station).records)
    follow(get(Bytes(r.bytes), formats::station_record::DROPPED_LOTS), lot::NEXT_DROPPED);
  for (const auto& r : lots.records) {
    EXPECT_LT(r.id, formats::MAX_LINKED_SLOTS);
    if (get(Bytes(r.bytes), lot::CAR) == 0) {
      EXPECT_TRUE(chained.contains(r.id)) << "lot " << r.id;
    }
  }
  EXPECT_EQ(w.state->counters.gap_count("pool_grow"), 0u);
}

TEST(ProductionWeek, TwoRunsWriteTheSameSaveAndBudgetModeDiffers) {
  auto run = [](std::uint8_t budget) {
    World w = demo_world();
    formats::put(MutBytes(w.state->map.header), formats::header_field::BUDGET_MODE, budget);
    w.advance(TEN_DAYS);
    return w.state->map.to_bytes();
  };
  const ByteVec a = run(0);
  EXPECT_TRUE(a == run(0));
  EXPECT_FALSE(a == run(1));
}

}  // namespace
}  // namespace kelvo::sim
