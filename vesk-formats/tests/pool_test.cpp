#include "vesk-formats/pool.hpp"

#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

#include <gtest/gtest.h>

#include <map>

namespace kelvo::formats {
namespace {

std::uint32_t alloc(RecordPool& pool, std::uint8_t tag = 0) {
  return pool_alloc(pool, ByteVec{tag}).value();
}

// A pool whose slots are all taken except `free_ids`.
RecordPool pool_with_free(std::uint64_t capacity, std::vector<std::uint64_t> free_ids, bool linked = false) {
  RecordPool pool = RecordPool::empty(capacity, 1, 0, linked);
  std::fill(pool.free_bitmap.begin(), pool.free_bitmap.end(), 0);
  for (std::uint64_t id = 0; id < capacity; ++id) {
    if (std::find(free_ids.begin(), free_ids.end(), id) != free_ids.end()) {
      pool.free_bitmap[id / 8] |= static_cast<std::uint8_t>(1u << (id % 8));
    } else {
      pool.records.push_back({ByteVec{0}, id});
      ++pool.live_count;
    }
  }
  return pool;
}

// A large pool whose slots are all taken, without records (allocation only
// looks at the bitmap).
RecordPool taken_pool(std::uint64_t capacity, bool linked = false) {
  RecordPool pool = RecordPool::empty(capacity, 1, 0, linked);
  std::fill(pool.free_bitmap.begin(), pool.free_bitmap.end(), 0);
  return pool;
}

void mark_free(RecordPool& pool, std::uint64_t id) {
  pool.free_bitmap[id / 8] |= static_cast<std::uint8_t>(1u << (id % 8));
}

TEST(RecordPool, FullPoolGrowsOneSlotAtATimeWithStepBelowTwo) {
  RecordPool pool = pool_with_free(8, {});
  for (std::uint32_t want = 8; want < 16; ++want) {
    EXPECT_EQ(pool.free_bitmap.size(), 2u) << want;
    EXPECT_EQ(alloc(pool), want);
    EXPECT_EQ(pool.capacity, want + 1);
  }
  EXPECT_EQ(pool.free_bitmap.size(), 3u);  // grew when id 15 was handed out
  EXPECT_FALSE(pool.is_free(15));
}

TEST(RecordPool, SearchStartsAfterTheHintAndWraps) {
  struct Case {
    std::int32_t hint;
    std::vector<std::uint64_t> free_ids;
    std::uint32_t want;
  };
  const Case cases[] = {
      {5, {4}, 4},     // the id just below the hint
      {5, {3, 4}, 3},  // the wrap starts at 1
      {5, {4, 6}, 6},  // above the hint first
      {5, {5}, 8},     // never the hint itself: the pool grows
      {2, {1}, 1},     // the lowest hint that wraps
      {1, {0}, 8},     // no wrap below hint 2, and never id 0
      {1, {2}, 2},    {7, {3}, 3},
  };
  for (const Case& c : cases) {
    RecordPool pool = pool_with_free(8, c.free_ids);
    pool.hint = c.hint;
    EXPECT_EQ(alloc(pool), c.want) << "hint " << c.hint;
  }
  RecordPool pool = pool_with_free(8, {3, 7});
  pool.hint = 5;
  EXPECT_EQ(alloc(pool), 7u);
  EXPECT_EQ(alloc(pool), 3u);
  // Freeing the hint with nothing else free grows instead of reusing it.
  pool.free(3);
  EXPECT_EQ(alloc(pool), 8u);
}

TEST(RecordPool, SearchFindsFreeSlotsAcrossWordsAndTheBitmapsShortTail) {
  // 201 slots: a bitmap of 26 bytes, whose last two do not fill a word.
  const std::vector<std::uint64_t> free_ids{63, 64, 130, 199, 200};
  const std::pair<std::int32_t, std::uint32_t> cases[] = {
      {1, 63}, {62, 63}, {63, 64}, {64, 130}, {66, 130}, {130, 199}, {199, 200}, {200, 63},
  };
  for (const auto& [hint, want] : cases) {
    RecordPool pool = pool_with_free(201, free_ids);
    pool.hint = hint;
    EXPECT_EQ(alloc(pool), want) << "hint " << hint;
  }
}

TEST(RecordPool, HintOutsideTheBitmapIsSafe) {
  for (std::int32_t hint : {-7, 0, 1, 8, 1000}) {
    RecordPool pool = pool_with_free(8, {2, 6});
    pool.hint = hint;
    std::uint32_t id = alloc(pool);
    EXPECT_TRUE(id == 2 || id == 6) << hint;
  }
}

TEST(RecordPool, LinkedPoolKeepsAllocationOrder) {
  RecordPool pool = pool_with_free(10, {4, 5, 6, 7, 8, 9}, true);
  pool.records.clear();  // ids 0..3 taken but without records or links
  pool.live_count = 0;
  EXPECT_EQ(alloc(pool), 4u);
  EXPECT_EQ(alloc(pool), 5u);
  EXPECT_EQ(alloc(pool), 6u);
  pool.free(5);
  EXPECT_EQ(pool.order_ids, (std::vector<std::uint64_t>{4, 6}));
  pool.free(4);
  EXPECT_EQ(pool.head, 6);
  EXPECT_EQ(alloc(pool), 7u);
  EXPECT_EQ(pool.tail, 7);
  EXPECT_EQ(pool.order_ids, (std::vector<std::uint64_t>{6, 7}));
  EXPECT_EQ(pool.get(5), nullptr);
  ASSERT_NE(pool.get(7), nullptr);
}

TEST(RecordPool, LinkedGrowthFillsNewLinks) {
  RecordPool pool = pool_with_free(10, {}, true);
  pool.grow_step = 3;
  EXPECT_EQ(alloc(pool), 10u);
  ASSERT_EQ(pool.next.size(), 13u);
  EXPECT_EQ(pool.next[11], LINK_FILL_ODD);
  EXPECT_EQ(pool.next[12], LINK_FILL_EVEN);
  EXPECT_EQ(pool.prev[11], LINK_FILL_ODD);
  EXPECT_EQ(pool.next[10], 0);  // allocated: end of the list
}

TEST(RecordPool, FreeIgnoresIdsThatAreNotLive) {
  RecordPool pool = pool_with_free(8, {0, 3});
  const RecordPool before = pool;
  for (std::uint64_t id : {0u, 3u, 8u, 100u}) pool.free(id);
  EXPECT_EQ(pool.live_count, before.live_count);
  EXPECT_EQ(pool.free_bitmap, before.free_bitmap);
  EXPECT_EQ(pool.records.size(), before.records.size());
}

TEST(RecordPool, IdZeroIsNoneForGetButFoundByFind) {
  RecordPool pool = pool_with_free(4, {});
  EXPECT_EQ(pool.get(0), nullptr);
  ASSERT_NE(pool.find(0), nullptr);
  EXPECT_EQ(pool.find(0)->id, 0u);
  EXPECT_EQ(pool.get(2)->id, 2u);
  EXPECT_EQ(pool.get(4), nullptr);
}

TEST(RecordPool, EmptyPoolNeverHandsOutIdZero) {
  for (bool linked : {false, true}) {
    RecordPool pool = RecordPool::empty(0, 1, 0, linked);
    EXPECT_EQ(alloc(pool), 1u);
    EXPECT_TRUE(pool.is_free(0));
    EXPECT_EQ(alloc(pool), 2u);
    EXPECT_EQ(pool.order_ids, (std::vector<std::uint64_t>{1, 2}));
  }
}

TEST(RecordPool, FullAtTheSlotLimitOfItsKindAndLinkMode) {
  struct Case {
    const char* what;
    std::optional<PoolKind> kind;
    bool linked;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {"linked", PoolKind::Anim, true, MAX_LINKED_SLOTS},
      {"unlinked", PoolKind::Anim, false, MAX_POOL_SLOTS},
      {"saved tiles, without a kind", std::nullopt, false, MAX_LINKED_SLOTS},
      {"structure chains", PoolKind::Struct, false, MAX_LINKED_SLOTS},
      {"lots in 16-bit piles", PoolKind::Lot, false, MAX_LINKED_SLOTS},
      {"tracks named by tiles", PoolKind::Track, false, MAX_LINKED_SLOTS},
      {"cars in signed chains", PoolKind::Car, false, MAX_SIGNED_ID_SLOTS},
      {"trains named by cars, linked", PoolKind::Train, true, MAX_SIGNED_ID_SLOTS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pool_slot_limit(c.kind, c.linked), c.limit) << c.what;
    RecordPool pool = taken_pool(c.limit, c.linked);
    pool.kind = c.kind;
    const RecordPool before = pool;
    auto r = pool_alloc(pool, ByteVec{1});
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), "PoolFull");
    EXPECT_EQ(pool.capacity, c.limit);  // nothing changed
    EXPECT_EQ(pool.free_bitmap, before.free_bitmap);
    EXPECT_EQ(pool.records.size(), before.records.size());
  }
}

TEST(RecordPool, GrowthStopsAtTheSlotLimit) {
  // A huge step from a damaged file grows only up to the limit, and
  // a linked pool reserves no more links than its ids can use.
  for (bool linked : {false, true}) {
    const std::uint64_t limit = pool_slot_limit(PoolKind::Train, linked);
    RecordPool pool = taken_pool(10, linked);
    pool.kind = PoolKind::Train;
    pool.grow_step = INT32_MAX;
    EXPECT_EQ(alloc(pool), 10u);
    EXPECT_EQ(pool.capacity, limit);
    EXPECT_EQ(pool.free_bitmap.size(), pool_bitmap_bytes(limit));
    EXPECT_EQ(pool.next.size(), linked ? limit : 0);
  }
  // Grown to the limit in steps, the last one short.
  RecordPool pool = taken_pool(MAX_LINKED_SLOTS - 3, true);
  pool.grow_step = 5;
  EXPECT_EQ(alloc(pool), MAX_LINKED_SLOTS - 3);
  EXPECT_EQ(pool.capacity, MAX_LINKED_SLOTS);
  pool.free(MAX_LINKED_SLOTS - 3);
  EXPECT_EQ(alloc(pool), MAX_LINKED_SLOTS - 2);
  EXPECT_EQ(alloc(pool), MAX_LINKED_SLOTS - 1);
  EXPECT_EQ(alloc(pool), MAX_LINKED_SLOTS - 3);  // wrapped to the freed slot
  EXPECT_FALSE(pool_alloc(pool, ByteVec{1}));
}

TEST(RecordPool, StructIdsStayInsideTheChainLinks) {
  // A structure pool read with more slots than chains can name hands out
  // only the ids below 65536; the taken ones above stay as they are.
  RecordPool pool = taken_pool(MAX_LINKED_SLOTS + 16);
  mark_free(pool, 5);
  mark_free(pool, MAX_LINKED_SLOTS + 2);
  pool.kind = PoolKind::Struct;
  pool.hint = 100;
  EXPECT_EQ(alloc(pool), 5u);
  EXPECT_FALSE(pool_alloc(pool, ByteVec{1}));
  EXPECT_EQ(pool.capacity, MAX_LINKED_SLOTS + 16);
}

TEST(RecordPool, GrowthFreesTakenBitsPastTheCapacity) {
  // A damaged file marks ids 9 to 15 taken; they have no records.
  RecordPool pool = pool_with_free(9, {});
  pool.free_bitmap[1] = 0x00;
  pool.grow_step = 4;
  EXPECT_EQ(alloc(pool), 9u);
  EXPECT_EQ(pool.capacity, 13u);
  for (std::uint64_t id = 10; id < 16; ++id) EXPECT_TRUE(pool.is_free(id)) << id;
  EXPECT_EQ(alloc(pool), 10u);
}

TEST(RecordPool, OrderWalkStopsOnACycle) {
  RecordPool pool = pool_with_free(4, {0}, true);
  pool.head = 1;
  pool.next = {0, 2, 1, 3};  // 1 -> 2 -> 1 ...
  EXPECT_EQ(pool.order().size(), pool.records.size() + 1);
  pool.linked = false;
  EXPECT_EQ(pool.order(), (std::vector<std::uint64_t>{1, 2, 3}));
}

// The reader accepts one-sided links (a walk that skips a record); freeing a
// record then leaves its slot on the walk, and the order lists records only.
TEST(RecordPool, OrderWalkPassesOverAFreeSlotLeftLinked) {
  RecordPool pool = RecordPool::empty(4, 1, 0, true);
  for (int n = 0; n < 3; ++n) alloc(pool);
  pool.next[1] = 3;  // the walk 1, 3 skips 2, whose links still name 1 and 3
  pool.free(3);      // unlinks through 2: 1 still leads to 3
  EXPECT_EQ(pool.order(), (std::vector<std::uint64_t>{1}));
}

TEST(RecordPool, CloneIsDeep) {
  RecordPool pool = pool_with_free(4, {1});
  RecordPool copy = pool_clone(pool);
  copy.get(2)->bytes[0] = 9;
  EXPECT_EQ(pool.get(2)->bytes[0], 0);
}

// A record of `n` bytes, each its id's low byte plus its place.
ByteVec tagged(std::uint64_t id, std::size_t n) {
  ByteVec b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(id + i);
  return b;
}

// Records stay where they were while the pool grows past its capacity (and
// past a power-of-two id): bytes read through a view taken before the growth
// are the record's, and the links, order and free slots are the allocator's.
TEST(RecordPool, RecordsStayInPlaceAcrossGrowth) {
  constexpr std::size_t SIZE = 37;
  const std::uint64_t edge = 256;
  RecordPool pool = RecordPool::empty(edge - 2, SIZE, 4, true);
  std::vector<std::uint32_t> ids;
  for (std::uint64_t n = 1; n < edge - 2; ++n) ids.push_back(pool_alloc(pool, tagged(n, SIZE)).value());
  const Bytes early = pool.get(ids.front())->bytes;
  const Bytes last_before = pool.get(ids.back())->bytes;
  // The next allocations grow the pool (by its step of 4) across the page's end.
  for (std::uint64_t n = edge - 2; n < edge + 6; ++n)
    ids.push_back(pool_alloc(pool, tagged(n, SIZE)).value());
  EXPECT_EQ(pool.capacity, edge + 6);
  EXPECT_EQ(ids.back(), edge + 5);
  EXPECT_EQ(early.data(), pool.get(ids.front())->bytes.data());
  EXPECT_TRUE(std::ranges::equal(early, tagged(1, SIZE)));
  EXPECT_TRUE(std::ranges::equal(last_before, tagged(edge - 3, SIZE)));
  for (std::uint32_t id : ids) {
    ASSERT_NE(pool.get(id), nullptr) << id;
    EXPECT_EQ(pool.get(id)->bytes, tagged(id, SIZE)) << id;
  }
  // Frees on both sides of the page's end leave the order and the free slots
  // that the links and the bitmap give, and the freed slots are handed out again.
  pool.free(edge - 1);
  pool.free(edge);
  EXPECT_TRUE(pool.is_free(edge - 1));
  EXPECT_EQ(pool.next[edge - 2], edge + 1);
  EXPECT_EQ(pool.prev[edge + 1], edge - 2);
  std::vector<std::uint64_t> want(ids.begin(), ids.end());
  std::erase(want, edge - 1);
  std::erase(want, edge);
  EXPECT_EQ(pool.order_ids, want);
  EXPECT_EQ(pool_alloc(pool, tagged(8, SIZE)).value(), edge - 1);  // wraps behind the hint
  EXPECT_EQ(pool.get(edge - 1)->bytes, tagged(8, SIZE));
  EXPECT_EQ(pool.get(edge), nullptr);
  // A copy keeps its own bytes.
  RecordPool copy = pool_clone(pool);
  copy.get(edge + 1)->bytes[0] = 0xEE;
  EXPECT_EQ(pool.get(edge + 1)->bytes, tagged(edge + 1, SIZE));
  EXPECT_EQ(copy.get(edge - 1)->bytes, tagged(8, SIZE));
}

// Records of every length, in pools whose slots hold records of several
// sizes, kept beside a plain model: a record replaced, grown past its slot's
// room, shrunk or dropped reads back as the model says, in id order both
// ways, and a slot that held a longer record shows only the new one.
TEST(RecordPool, RecordsReadBackWhateverTheirLengthAndSlot) {
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{7}, std::size_t{36}, std::size_t{333}, std::size_t{20102}}) {
    SCOPED_TRACE(size);
    PoolRecords records;
    records.set_record_size(size);
    std::map<std::uint64_t, ByteVec> model;
    auto put_record = [&](std::uint64_t id, std::size_t n) {
      records.insert_copy(id, tagged(id * 3 + n, n));
      model[id] = tagged(id * 3 + n, n);
    };
    // Ids on both sides of page ends for any page size, and far ones
    // whose pages between stay unmade.
    const std::vector<std::uint64_t> ids{0, 1, 31, 32, 33, 255, 256, 257, 4095, 4096, 65535, 1048575};
    for (std::size_t k = 0; k < ids.size(); ++k) put_record(ids[k], k % 3 == 0 ? size : size / 2 + k);
    // Replaced by a longer record, by a shorter one, grown and shrunk in place.
    put_record(31, size + 9);
    put_record(32, 0);
    records.find(256)->bytes.resize(size + 20, 0xAB);
    model[256].resize(size + 20, 0xAB);
    records.find(257)->bytes.resize(1);
    model[257].resize(1);
    // Dropped, and a dropped slot that held a longer record taken again.
    for (std::uint64_t id : {std::uint64_t{0}, std::uint64_t{4096}, std::uint64_t{31}}) {
      records.erase(id);
      model.erase(id);
    }
    records.erase(77);  // never held one
    put_record(31, 2);
    ASSERT_EQ(records.size(), model.size());
    std::vector<std::uint64_t> forward;
    for (const PoolRecord& r : records) forward.push_back(r.id);
    std::vector<std::uint64_t> backward;
    for (auto it = records.rbegin(); it != records.rend(); ++it) backward.insert(backward.begin(), it->id);
    std::vector<std::uint64_t> want;
    for (const auto& [id, bytes] : model) want.push_back(id);
    EXPECT_EQ(forward, want);
    EXPECT_EQ(backward, want);
    std::size_t i = 0;
    for (const auto& [id, bytes] : model) {
      ASSERT_NE(records.find(id), nullptr) << id;
      EXPECT_EQ(records.find(id)->bytes, bytes) << id;
      // The bytes found without the record, in its slot or moved out of it.
      const std::optional<Bytes> found = records.find_bytes(id);
      ASSERT_TRUE(found) << id;
      EXPECT_EQ(found->data(), records.find(id)->bytes.data()) << id;
      EXPECT_TRUE(std::ranges::equal(*found, bytes)) << id;
      EXPECT_EQ(records[i++].id, id);
      const PoolRecord* next = records.next_after(id);
      const auto after = model.upper_bound(id);
      EXPECT_EQ(next ? next->id : 0, after == model.end() ? 0 : after->first) << id;
    }
    for (std::uint64_t id : {std::uint64_t{0}, std::uint64_t{30}, std::uint64_t{4096}, std::uint64_t{70000},
                             std::uint64_t{1048576}}) {
      EXPECT_EQ(records.find(id), nullptr) << id;
      EXPECT_FALSE(records.find_bytes(id)) << id;
    }
    // A copy holds the same records apart; a new record size moves them and
    // keeps their bytes.
    PoolRecords copy = records;
    copy.find(1)->bytes.assign(3, 0xEE);
    EXPECT_EQ(records.find(1)->bytes, model[1]);
    records.set_record_size(size + 100);
    for (const auto& [id, bytes] : model) {
      EXPECT_EQ(records.find(id)->bytes, bytes) << id;
      EXPECT_TRUE(std::ranges::equal(*records.find_bytes(id), bytes)) << id;
    }
    EXPECT_EQ(copy.find(1)->bytes, (ByteVec{0xEE, 0xEE, 0xEE}));
  }
}

// The last id a linked pool can name: its record, links, order and free slot,
// and no slot beyond it.
TEST(RecordPool, IdSixtyFiveThousandFiveHundredThirtyFive) {
  constexpr std::size_t SIZE = 21;
  const std::uint64_t last = MAX_LINKED_SLOTS - 1;
  RecordPool pool = taken_pool(last - 1, true);
  pool.kind = PoolKind::Lot;
  pool.grow_step = 16;
  for (std::uint64_t id : {last - 3, last - 2}) mark_free(pool, id);
  pool.hint = static_cast<std::int32_t>(last - 4);
  EXPECT_EQ(pool_alloc(pool, tagged(1, SIZE)).value(), last - 3);
  EXPECT_EQ(pool_alloc(pool, tagged(2, SIZE)).value(), last - 2);
  EXPECT_EQ(pool_alloc(pool, tagged(3, SIZE)).value(), last - 1);  // grows to the limit
  EXPECT_EQ(pool.capacity, MAX_LINKED_SLOTS);
  EXPECT_EQ(pool_alloc(pool, tagged(4, SIZE)).value(), last);
  EXPECT_EQ(pool.get(last)->bytes, tagged(4, SIZE));
  EXPECT_EQ(pool.tail, last);
  EXPECT_EQ(pool.next[last - 1], last);
  EXPECT_EQ(pool.order_ids, (std::vector<std::uint64_t>{last - 3, last - 2, last - 1, last}));
  EXPECT_FALSE(pool_alloc(pool, tagged(5, SIZE)));
  pool.free(last);
  EXPECT_EQ(pool.get(last), nullptr);
  EXPECT_TRUE(pool.is_free(last));
  EXPECT_EQ(pool.tail, last - 1);
  // The slot handed out last is not handed out again at once: full until the hint moves.
  EXPECT_FALSE(pool_alloc(pool, tagged(6, SIZE)));
  pool.hint = 1;
  EXPECT_EQ(pool_alloc(pool, tagged(6, SIZE)).value(), last);
  EXPECT_EQ(pool.get(last)->bytes, tagged(6, SIZE));
  EXPECT_EQ(pool.get(last - 3)->bytes, tagged(1, SIZE));
}

// The simple allocator: every call walks the whole pool again for its order;
// the kept one leaves the walk to the first read.
struct Simple {
  static std::uint32_t alloc(RecordPool& pool, ByteVec bytes) {
    const std::uint32_t id = pool_alloc(pool, std::move(bytes)).value();
    pool.order_ids = pool.order();
    return id;
  }
  static void free(RecordPool& pool, std::uint64_t id) {
    pool.free(id);
    pool.order_ids = pool.order();
  }
};
struct Kept {
  static std::uint32_t alloc(RecordPool& pool, ByteVec bytes) {
    return pool_alloc(pool, std::move(bytes)).value();
  }
  static void free(RecordPool& pool, std::uint64_t id) { pool.free(id); }
};

// A long mix of allocations and frees (some of ids that hold no record) on
// one pool of the map, each new record tagged with its step; the model keeps
// what the pool must hold.
template <typename Alloc>
void churn(Map& map, PoolKind kind, std::map<std::uint64_t, ByteVec>& model) {
  RecordPool& pool = map.pool(kind);
  for (const PoolRecord& r : pool.records) model[r.id] = r.bytes.vec();
  std::uint32_t rng = 12345;
  for (std::uint32_t step = 0; step < 3000; ++step) {
    rng = rng * 1103515245u + 12345u;
    const std::uint32_t pick = rng >> 8;
    if (pick % 5 < 2 && !model.empty()) {
      auto victim = std::next(model.begin(), static_cast<std::ptrdiff_t>(pick % model.size()));
      Alloc::free(pool, victim->first);
      model.erase(victim);
    } else if (pick % 5 == 2) {
      Alloc::free(pool, pool.capacity + pick % 4);  // not a live slot
    } else {
      ByteVec bytes(pool.record_size, 0);
      core::put_le<std::uint32_t>(bytes, 0, step);
      const std::uint32_t id = Alloc::alloc(pool, bytes);
      ASSERT_FALSE(model.contains(id)) << step;
      model[id] = std::move(bytes);
    }
  }
}

TEST(RecordPool, ChurnKeepsTheSimpleAllocatorsIdsOrderAndBytes) {
  const Map start = mkgame::build_map(mkgame::demo_map_plan(MAP_VERSION_9032, true));
  for (PoolKind kind : {PoolKind::Struct, PoolKind::Anim, PoolKind::P80}) {
    Map kept = start, simple = start;
    std::map<std::uint64_t, ByteVec> kept_model, simple_model;
    churn<Kept>(kept, kind, kept_model);
    churn<Simple>(simple, kind, simple_model);
    const RecordPool& pool = kept.pool(kind);
    EXPECT_EQ(pool.order_ids, simple.pool(kind).order_ids) << pool_kind_name(kind);
    EXPECT_EQ(pool.order_ids, pool.order()) << pool_kind_name(kind);
    EXPECT_EQ(kept.to_bytes(), simple.to_bytes()) << pool_kind_name(kind);
    // The records in id order, by index, by id and at both ends.
    ASSERT_EQ(pool.records.size(), kept_model.size());
    std::size_t i = 0;
    for (const auto& [id, bytes] : kept_model) {
      EXPECT_EQ(pool.records[i].id, id);
      ASSERT_NE(pool.find(id), nullptr);
      EXPECT_EQ(pool.find(id)->bytes, bytes);
      ++i;
    }
    EXPECT_EQ(pool.records.front().id, kept_model.begin()->first);
    EXPECT_EQ(pool.records.back().id, kept_model.rbegin()->first);
    auto same_id = [](const PoolRecord& r, const auto& m) { return r.id == m.first; };
    EXPECT_TRUE(
        std::equal(pool.records.begin(), pool.records.end(), kept_model.begin(), kept_model.end(), same_id));
    EXPECT_TRUE(std::equal(pool.records.rbegin(), pool.records.rend(), kept_model.rbegin(), kept_model.rend(),
                           same_id));
  }
}

TEST(RecordPool, DamagedLinksFallBackToTheWholeWalk) {
  // A linked pool as a file may hold it, whose list skips a live record:
  // the order is the walk, as the simple allocator gives it.
  for (bool simple : {false, true}) {
    RecordPool pool = pool_with_free(6, {0, 5}, true);
    pool.head = 1;
    pool.tail = 4;
    pool.next = {0, 3, 3, 4, 0, 0};  // 2 is left out; 3 is freed and taken again
    pool.prev = {0, 0, 1, 1, 3, 0};
    if (simple) {
      Simple::free(pool, 3);
      Simple::alloc(pool, ByteVec{7});
    } else {
      pool.free(3);
      alloc(pool, 7);
    }
    EXPECT_EQ(pool.order_ids, (std::vector<std::uint64_t>{1, 4, 3})) << simple;
  }
}

TEST(RecordPool, AllocFreeLeavesWhatAnAllocAndItsFreeLeave) {
  struct Case {
    const char* what;
    RecordPool pool;
  };
  auto linked_with = [](std::vector<std::uint64_t> free_ids, auto edit) {
    RecordPool pool = pool_with_free(12, std::move(free_ids), true);
    edit(pool);
    return pool;
  };
  RecordPool stale = pool_with_free(12, {0, 3, 9});
  stale.records.push_back({ByteVec{5}, 9});  // a record behind a free bit
  stale.hint = 5;
  std::vector<Case> cases;
  cases.push_back({"empty", RecordPool::empty(0, 1, 4, true)});
  cases.push_back({"full, grows", pool_with_free(8, {}, true)});
  cases.push_back({"wraps behind the hint", stale});
  cases.push_back({"linked, no live records", linked_with({0, 4, 5}, [](RecordPool& p) {
                     p.records.clear();
                     p.live_count = 0;
                     p.head = 7;  // left over from a file
                   })});
  cases.push_back({"linked, tail in the middle", linked_with({0, 6}, [](RecordPool& p) {
                     p.head = 1;
                     p.tail = 3;
                     p.next = {0, 2, 3, 0, 5, 0, 0, 0, 0, 0, 0, 0};
                     p.prev = {0, 0, 1, 2, 0, 4, 0, 0, 0, 0, 0, 0};
                   })});
  for (const Case& c : cases) {
    RecordPool stored = c.pool, churned = c.pool;
    const auto id = pool_alloc(stored, ByteVec{1});
    ASSERT_TRUE(id) << c.what;
    stored.free(*id);
    EXPECT_EQ(pool_alloc_free(churned).value(), *id) << c.what;
    EXPECT_EQ(churned.hint, stored.hint) << c.what;
    EXPECT_EQ(churned.capacity, stored.capacity) << c.what;
    EXPECT_EQ(churned.live_count, stored.live_count) << c.what;
    EXPECT_EQ(churned.free_bitmap, stored.free_bitmap) << c.what;
    EXPECT_EQ(churned.next, stored.next) << c.what;
    EXPECT_EQ(churned.prev, stored.prev) << c.what;
    EXPECT_EQ(churned.head, stored.head) << c.what;
    EXPECT_EQ(churned.tail, stored.tail) << c.what;
    EXPECT_EQ(churned.order_ids, stored.order_ids) << c.what;
    ASSERT_EQ(churned.records.size(), stored.records.size()) << c.what;
    for (const PoolRecord& r : stored.records) EXPECT_NE(churned.find(r.id), nullptr) << c.what << r.id;
  }
  RecordPool full = taken_pool(MAX_SIGNED_ID_SLOTS);
  full.kind = PoolKind::Train;
  EXPECT_FALSE(pool_alloc_free(full));
  EXPECT_EQ(full.live_count, 0u);
}

// A long run of churn in a nearly full pool, with real allocations and frees
// between, wrapping behind the hint and finally growing, leaves what the
// same run of allocations and frees leaves at every step.
TEST(RecordPool, AllocFreeRunsMatchAllocAndFreeRuns) {
  for (const bool linked : {false, true}) {
    RecordPool stored = pool_with_free(300, {0, 7, 130, 131, 299}, linked);
    stored.grow_step = 4;
    stored.hint = 200;
    if (linked) {
      stored.head = 1;
      stored.tail = 298;
      stored.next[298] = 0;
    }
    RecordPool churned = stored;
    auto same = [&](int step) {
      EXPECT_EQ(churned.hint, stored.hint) << linked << step;
      EXPECT_EQ(churned.capacity, stored.capacity) << linked << step;
      EXPECT_EQ(churned.live_count, stored.live_count) << linked << step;
      EXPECT_EQ(churned.free_bitmap, stored.free_bitmap) << linked << step;
      EXPECT_EQ(churned.next, stored.next) << linked << step;
      EXPECT_EQ(churned.prev, stored.prev) << linked << step;
      EXPECT_EQ(churned.head, stored.head) << linked << step;
      EXPECT_EQ(churned.tail, stored.tail) << linked << step;
      EXPECT_EQ(churned.order_ids, stored.order_ids) << linked << step;
    };
    for (int step = 0; step < 40; ++step) {
      if (step == 9) {
        // A stored object takes a slot; another one frees one.
        EXPECT_EQ(alloc(churned, 1), alloc(stored, 1));
        churned.free(50);
        stored.free(50);
      }
      if (step == 20) {
        // Only the hint's slot is left free: the next churn grows the pool.
        while (stored.capacity - stored.live_count > 2) EXPECT_EQ(alloc(churned, 1), alloc(stored, 1));
      }
      const auto id = pool_alloc(stored, ByteVec{1});
      ASSERT_TRUE(id);
      stored.free(*id);
      EXPECT_EQ(pool_alloc_free(churned).value(), *id) << linked << step;
      same(step);
    }
  }
}

// A nearly full pool lists its free slots; the same calls on a copy whose
// list is dropped before each call (so that it scans the bitmap) hand out
// the same ids and leave the same pool, through allocations, frees, churn,
// wrapping, growth and bits written by hand.
TEST(RecordPool, ListedFreeSlotsMatchTheBitmapScan) {
  for (const bool linked : {false, true}) {
    std::vector<std::uint64_t> free_ids{0};
    for (std::uint64_t id = 3; id < 700; id += 37) free_ids.push_back(id);
    RecordPool listed = pool_with_free(700, free_ids, linked);
    listed.grow_step = 5;
    listed.hint = 400;
    RecordPool scanned = listed;
    std::uint32_t rng = 99;
    for (int step = 0; step < 4000; ++step) {
      rng = rng * 1103515245u + 12345u;
      const std::uint32_t pick = rng >> 8;
      (void)scanned.free_bitmap.data();  // drops its list
      if (pick % 7 == 0) {
        EXPECT_EQ(alloc(listed, 1), alloc(scanned, 1)) << linked << step;
      } else if (pick % 7 == 1) {
        const std::uint64_t id = pick / 7 % (listed.capacity + 2);
        listed.free(id);
        scanned.free(id);
      } else if (pick % 97 == 2) {
        // Written by hand: the list is dropped and built again.
        mark_free(listed, pick % listed.capacity);
        mark_free(scanned, pick % scanned.capacity);
      } else {
        const auto a = pool_alloc_free(listed);
        const auto b = pool_alloc_free(scanned);
        ASSERT_EQ(a.has_value(), b.has_value()) << linked << step;
        if (a) {
          EXPECT_EQ(*a, *b) << linked << step;
        }
      }
      ASSERT_EQ(listed.hint, scanned.hint) << linked << step;
      ASSERT_EQ(listed.capacity, scanned.capacity) << linked << step;
      ASSERT_EQ(listed.free_bitmap, scanned.free_bitmap) << linked << step;
      ASSERT_EQ(listed.next, scanned.next) << linked << step;
      ASSERT_EQ(listed.prev, scanned.prev) << linked << step;
    }
  }
}

// A record that moves (freed, then a copy stored at once) leaves what the
// free and the allocation leave, call for call: in nearly full pools whose
// free slots are listed (the freed slot taken again or another one, before
// or after it in the list, wrapping behind the hint), in pools with many
// free slots, at growth, and for ids that are not live (0, free, beyond the
// capacity), with allocations, frees and bits written by hand between.
TEST(RecordPool, FreeAndAllocInOneMatchTheTwoCalls) {
  // A kept list names every set bit.
  auto same_list = [](const FreeBitmap& got) {
    if (!got.listing()) return;
    std::vector<std::uint32_t> set_bits;
    for (std::uint32_t id = 0; id < 8 * got.size(); ++id)
      if ((got[id / 8] >> (id % 8)) & 1u) set_bits.push_back(id);
    EXPECT_TRUE(std::ranges::equal(got.listed(), set_bits));
  };
  for (const bool linked : {false, true}) {
    for (const std::uint64_t gap : {37u, 3u, 2u}) {
      std::vector<std::uint64_t> free_ids{0};
      for (std::uint64_t id = 3; id < 700; id += gap) free_ids.push_back(id);
      RecordPool plain = pool_with_free(700, free_ids, linked);
      plain.grow_step = 5;
      plain.hint = 400;
      if (linked) {
        plain.head = 1;
        plain.tail = 699;
      }
      RecordPool moved = plain;
      std::uint32_t rng = 7;
      for (int step = 0; step < 3000; ++step) {
        rng = rng * 1103515245u + 12345u;
        const std::uint32_t pick = rng >> 8;
        const auto tag = static_cast<std::uint8_t>(step);
        if (pick % 11 == 0) {
          EXPECT_EQ(alloc(moved, tag), alloc(plain, tag)) << linked << gap << step;
        } else if (pick % 11 == 1) {
          const std::uint64_t id = pick / 11 % (plain.capacity + 2);
          moved.free(id);
          plain.free(id);
        } else if (pick % 211 == 2) {
          mark_free(moved, pick % moved.capacity);
          mark_free(plain, pick % plain.capacity);
        } else {
          // Mostly a live id; now and then one that is not.
          std::uint64_t old = pick / 11 % (plain.capacity + 3);
          if (pick % 13 != 0)
            for (std::size_t k = 0; k < 8 && !plain.find(old); ++k) old = (old * 7 + 3) % plain.capacity;
          const ByteVec bytes{tag, 1, 2};
          plain.free(old);
          const auto want = pool_alloc_copy(plain, bytes);
          const auto got = pool_free_alloc_copy(moved, old, bytes);
          ASSERT_EQ(got.has_value(), want.has_value()) << linked << gap << step;
          if (got) {
            EXPECT_EQ(*got, *want) << linked << gap << step;
          }
        }
        ASSERT_EQ(moved.hint, plain.hint) << linked << gap << step;
        ASSERT_EQ(moved.capacity, plain.capacity) << linked << gap << step;
        ASSERT_EQ(moved.live_count, plain.live_count) << linked << gap << step;
        ASSERT_EQ(moved.free_bitmap, plain.free_bitmap) << linked << gap << step;
        ASSERT_EQ(moved.next, plain.next) << linked << gap << step;
        ASSERT_EQ(moved.prev, plain.prev) << linked << gap << step;
        ASSERT_EQ(moved.head, plain.head) << linked << gap << step;
        ASSERT_EQ(moved.tail, plain.tail) << linked << gap << step;
        ASSERT_EQ(moved.records.size(), plain.records.size()) << linked << gap << step;
        same_list(moved.free_bitmap);
      }
      EXPECT_EQ(moved.order_ids, plain.order_ids) << linked << gap;
      for (const PoolRecord& r : plain.records) {
        ASSERT_NE(moved.find(r.id), nullptr) << linked << gap << r.id;
        EXPECT_EQ(moved.find(r.id)->bytes, r.bytes) << linked << gap << r.id;
      }
    }
  }
}

// A churn run hands out what pool_alloc_free hands out and leaves the same
// pool, call for call and over runs of calls (which jump once every free
// slot has been taken), while other changes come between: allocations,
// frees, direct churns, bits written by hand, a whole pool assigned,
// records left behind free bits, damaged links, hints from a file, and pools
// with one or two free slots that wrap and grow.
TEST(PoolChurn, MatchesAllocFreeCallForCall) {
  struct Start {
    const char* what;
    RecordPool pool;
  };
  std::vector<Start> starts;
  for (const bool linked : {false, true}) {
    std::vector<std::uint64_t> free_ids{0};
    for (std::uint64_t id = 5; id < 400; id += 29) free_ids.push_back(id);
    RecordPool few = pool_with_free(400, free_ids, linked);
    few.grow_step = 3;
    few.hint = 390;
    if (linked) {
      few.head = 1;
      few.tail = 399;
    }
    starts.push_back({"few free", few});
    RecordPool stale = few;
    stale.records.push_back({ByteVec{5}, 34});  // a record behind a free bit
    stale.hint = -7;
    starts.push_back({"record behind a free bit", stale});
    if (linked) {
      // Links a damaged file may hold: each new id goes into the next link
      // of tail 0, and a head on a free slot is dropped when that slot is taken.
      RecordPool zero_tail = few;
      zero_tail.tail = 0;
      starts.push_back({"records with tail 0", zero_tail});
      RecordPool free_head = few;
      free_head.head = 34;
      starts.push_back({"head on a free slot", free_head});
    }
    RecordPool two = pool_with_free(40, {0, 11, 30}, linked);
    two.grow_step = 2;
    two.hint = 60;  // beyond the capacity
    starts.push_back({"two free", two});
    starts.push_back({"empty, all free", RecordPool::empty(20, 1, 4, linked)});
    starts.push_back({"many free", RecordPool::empty(900, 1, 4, linked)});
  }
  for (const Start& s : starts) {
    RecordPool plain = s.pool, run = s.pool;
    PoolChurn churn(run);
    std::uint32_t rng = 7;
    for (int step = 0; step < 3000; ++step) {
      rng = rng * 1103515245u + 12345u;
      const std::uint32_t pick = (rng >> 8) % 100;
      if (pick < 3) {
        EXPECT_EQ(alloc(run, 1), alloc(plain, 1)) << s.what << step;
      } else if (pick < 6) {
        const std::uint64_t id = rng % (plain.capacity + 2);
        run.free(id);
        plain.free(id);
      } else if (pick < 7) {
        const auto a = pool_alloc_free(run);
        const auto b = pool_alloc_free(plain);
        ASSERT_EQ(a.has_value(), b.has_value()) << s.what << step;
        if (a) {
          EXPECT_EQ(*a, *b) << s.what << step;
        }
      } else if (pick == 7) {
        mark_free(run, rng % run.capacity);
        mark_free(plain, rng % plain.capacity);
      } else if (pick == 8) {
        RecordPool other = plain;
        run = other;
      } else if (pick == 9) {
        // A record written behind a free bit, the bitmap left alone.
        const std::uint64_t id = rng % plain.capacity;
        if (plain.is_free(id) && !plain.records.find(id)) {
          run.records.insert_copy(id, ByteVec{9});
          plain.records.insert_copy(id, ByteVec{9});
        }
      } else if (pick < 20) {
        const std::size_t n = rng % 50;  // several rounds of the fewest free slots
        const std::size_t made = churn.run(n);
        std::size_t called = 0;
        while (called < n && pool_alloc_free(plain)) ++called;
        EXPECT_EQ(made, called) << s.what << step;
      } else {
        const auto a = churn.next();
        const auto b = pool_alloc_free(plain);
        ASSERT_EQ(a.has_value(), b.has_value()) << s.what << step;
        if (a) {
          EXPECT_EQ(*a, *b) << s.what << step;
        }
      }
      ASSERT_EQ(run.hint, plain.hint) << s.what << step;
      ASSERT_EQ(run.capacity, plain.capacity) << s.what << step;
      ASSERT_EQ(run.live_count, plain.live_count) << s.what << step;
      ASSERT_EQ(run.free_bitmap, plain.free_bitmap) << s.what << step;
      ASSERT_EQ(run.next, plain.next) << s.what << step;
      ASSERT_EQ(run.prev, plain.prev) << s.what << step;
      ASSERT_EQ(run.head, plain.head) << s.what << step;
      ASSERT_EQ(run.tail, plain.tail) << s.what << step;
      ASSERT_EQ(run.records.size(), plain.records.size()) << s.what << step;
    }
  }
}

TEST(PoolKind, NamesAndMapPools) {
  EXPECT_EQ(pool_kind_name(PoolKind::P80), "P80");
  EXPECT_EQ(map_pool_index(PoolKind::P80), 9u);
  EXPECT_EQ(map_pool_index(PoolKind::Link), 7u);
  EXPECT_EQ(map_pool_kind(12), PoolKind::Place);
  EXPECT_EQ(map_pool_kind(14), std::nullopt);
}

TEST(RecordPoolDeathTest, ReadsOutsideARecordStop) {
  ByteVec four{1, 0, 0, 0};
  EXPECT_EQ(read_i32_at(four, 0), 1);
  EXPECT_DEATH(read_i32_at(four, 1), "broken invariant");
  EXPECT_DEATH(read_f32_at(four, 2), "broken invariant");
}

}  // namespace
}  // namespace kelvo::formats
