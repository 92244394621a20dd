// Property: a sequence of alloc/free/lookup operations decoded from the
// input keeps the record pool's invariants.
#include "vesk-formats/pool.hpp"
#include "fuzz.hpp"

#include <algorithm>
#include <set>

using namespace kelvo;
using formats::RecordPool;

namespace {

// Drives a record pool through operations decoded from the input and checks its whole state after
// each one. The first three bytes pick linking, starting capacity and growth step; each later byte
// pair is an operation and its argument. The check compares bitmap, live count, records and order
// list with each other, and walks the links only for a linked pool. A move also runs as a free and
// an allocation on a copy, and both pools must agree.
void check_links(const RecordPool& pool) {
  fuzz::require(pool.next.size() == pool.capacity && pool.prev.size() == pool.capacity, "one link per slot");
  if (pool.records.empty()) return;
  fuzz::require(pool.prev[pool.head] == 0 && pool.next[pool.tail] == 0, "the list ends at head and tail");
  std::uint64_t id = pool.head;
  std::size_t seen = 0;
  // The bound on seen ends the walk on a cyclic list: it stops one step past the record count, and
  // the count check below then fails.
  while (id != 0 && seen <= pool.records.size()) {
    fuzz::require(id < pool.capacity && pool.get(id) != nullptr, "links name live records");
    const std::uint16_t n = pool.next[id];
    if (n != 0) fuzz::require(pool.prev[n] == id, "prev mirrors next");
    id = n;
    ++seen;
  }
  fuzz::require(seen == pool.records.size(), "the link list holds every record once");
}

void check(const RecordPool& pool) {
  fuzz::require(pool.free_bitmap.size() >= formats::pool_bitmap_bytes(pool.capacity),
                "bitmap covers the slots");
  fuzz::require(pool.live_count == pool.records.size(), "live count matches the records");
  fuzz::require(pool.is_free(0), "slot 0 stays free");
  std::uint64_t taken = 0;
  for (std::uint64_t id = 0; id < pool.capacity; ++id) taken += pool.is_free(id) ? 0 : 1;
  fuzz::require(taken == pool.records.size(), "bitmap agrees with the records");
  for (std::size_t i = 0; i < pool.records.size(); ++i) {
    const formats::PoolRecord& r = pool.records[i];
    fuzz::require(r.id != 0 && r.id < pool.capacity && !pool.is_free(r.id), "records sit in taken slots");
    if (i > 0) fuzz::require(pool.records[i - 1].id < r.id, "records sorted by id");
  }
  // A set drops duplicates, so equal sizes show that no id repeats; with the lookups below, the
  // order list then names exactly the live records.
  const std::set<std::uint64_t> order(pool.order_ids.begin(), pool.order_ids.end());
  fuzz::require(order.size() == pool.order_ids.size() && order.size() == pool.records.size(),
                "order list holds every record once");
  for (std::uint64_t id : order) fuzz::require(pool.get(id) != nullptr, "order list names live records");
  if (pool.linked) check_links(pool);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool linked = data[0] & 1;
  const std::uint64_t capacity = data[1] % 64;
  // The step runs from -4 to 35, so zero and negative growth are tried too.
  const std::int32_t grow_step = static_cast<std::int32_t>(data[2] % 40) - 4;
  RecordPool pool = RecordPool::empty(capacity, 8, grow_step, linked);
  check(pool);
  // A last byte without a partner is ignored. The capacity limit keeps the checks affordable, as
  // each scans every slot.
  for (std::size_t i = 3; i + 1 < size && pool.capacity < 4096; i += 2) {
    const std::uint8_t op = data[i] % 4;
    // The id is not cut to the capacity, so frees, lookups and moves also meet slot 0 and ids past
    // the end.
    const std::uint64_t id = data[i + 1];
    if (op == 0) {
      auto got = formats::pool_alloc(pool, core::ByteVec(8, data[i + 1]));
      if (got)
        fuzz::require(pool.get(*got) != nullptr && pool.get(*got)->bytes[0] == data[i + 1], "alloc stores");
    } else if (op == 1) {
      pool.free(id);
      fuzz::require(pool.get(id) == nullptr, "a freed id has no record");
    } else if (op == 2) {
      const formats::PoolRecord* r = pool.get(id);
      fuzz::require(r == nullptr || r->id == id, "lookup finds its id");
    } else {
      // A record that moves leaves what its free and a new allocation leave.
      RecordPool plain = pool;
      plain.free(id);
      const core::ByteVec bytes(8, data[i + 1]);
      const auto want = formats::pool_alloc_copy(plain, bytes);
      const auto got = formats::pool_free_alloc_copy(pool, id, bytes);
      fuzz::require(got.has_value() == want.has_value() && (!got || *got == *want),
                    "a move takes the same id");
      fuzz::require(pool.free_bitmap == plain.free_bitmap && pool.hint == plain.hint &&
                        pool.live_count == plain.live_count && pool.capacity == plain.capacity &&
                        pool.next == plain.next && pool.prev == plain.prev && pool.head == plain.head &&
                        pool.tail == plain.tail && pool.records.size() == plain.records.size(),
                    "a move leaves the pool a free and an allocation leave");
      // Only the record counts were compared above; finding each plain record here with the same
      // bytes shows that neither pool has an extra one.
      for (const formats::PoolRecord& r : plain.records)
        fuzz::require(pool.get(r.id) != nullptr && pool.get(r.id)->bytes == r.bytes,
                      "a move keeps the records");
      if (pool.free_bitmap.listing()) {
        std::vector<std::uint32_t> set_bits;
        // This counts upwards over whole bitmap bytes, not just to the capacity, so the list must
        // hold the same bits in ascending order.
        for (std::uint32_t b = 0; b < 8 * pool.free_bitmap.size(); ++b)
          if (pool.is_free(b)) set_bits.push_back(b);
        fuzz::require(std::ranges::equal(pool.free_bitmap.listed(), set_bits),
                      "the free-slot list names every free slot");
      }
    }
    check(pool);
  }
  return 0;
}
