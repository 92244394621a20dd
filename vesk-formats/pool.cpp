#include "vesk-formats/pool.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <utility>

namespace kelvo::formats {

namespace {

struct KindInfo {
  std::string_view name;
  std::size_t map_pool;
  bool short_ids;  // other records and the tiles name its ids in 16 bits
};

constexpr std::array<KindInfo, POOL_KIND_COUNT> KINDS{{
    {"Struct", 0, true},
    {"Station", 1, false},
    {"Person", 2, false},
    {"Company", 3, false},
    {"Car", 4, false},
    {"Industry", 5, false},
    {"Anim", 6, false},
    {"P80", 9, false},
    {"Track", 10, false},
    {"Train", 11, false},
    {"Territory", 13, false},
    {"Lot", 8, false},
    {"Link", 7, false},
    {"Place", 12, false},
}};

// First id in [lo, hi) whose free bit is set, skipping whole taken bytes.
std::optional<std::uint64_t> find_free(const ByteVec& bitmap, std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t id = lo;
  while (id < hi) {
    // Whole taken words first: a full pool's bitmap is mostly zeros.
    if (id % 64 == 0 && id / 8 + 8 <= bitmap.size() && core::get_le<std::uint64_t>(bitmap, id / 8) == 0) {
      id += 64;
      continue;
    }
    std::uint8_t byte = bitmap[id / 8];
    if (byte == 0 && id % 8 == 0) {
      id += 8;
      continue;
    }
    if (byte & (1u << (id % 8))) return id;
    ++id;
  }
  return std::nullopt;
}

void set_free_bit(RecordPool& pool, std::uint64_t id, bool free) {
  check_invariant(id / 8 < pool.free_bitmap.size(), "pool slot inside its free bitmap");
  std::uint8_t mask = static_cast<std::uint8_t>(1u << (id % 8));
  if (free) {
    pool.free_bitmap[id / 8] |= mask;
  } else {
    pool.free_bitmap[id / 8] &= static_cast<std::uint8_t>(~mask);
  }
}

void grow(RecordPool& pool, std::uint64_t step) {
  // A pool of capacity 0 keeps no bitmap byte of its own before growing.
  std::size_t keep = pool.capacity == 0 ? 0 : pool_bitmap_bytes(pool.capacity);
  if (pool.free_bitmap.size() > keep) pool.free_bitmap.resize(keep);
  // Bits past the capacity in the last kept byte become slots now: a damaged
  // file may mark them taken, but no record stands behind them.
  const std::uint64_t kept_bits = std::uint64_t{8} * pool.free_bitmap.size();
  for (std::uint64_t id = pool.capacity; id < kept_bits; ++id) set_free_bit(pool, id, true);
  std::size_t want = pool_bitmap_bytes(pool.capacity + step);
  if (pool.free_bitmap.size() < want) pool.free_bitmap.resize(want, 0xFF);
  if (pool.linked) {
    for (std::uint64_t i = pool.capacity; i < pool.capacity + step; ++i) {
      std::uint16_t fill = i % 2 == 0 ? LINK_FILL_EVEN : LINK_FILL_ODD;
      pool.next.push_back(fill);
      pool.prev.push_back(fill);
    }
  }
  pool.capacity += step;
}

std::uint16_t& link_at(std::vector<std::uint16_t>& links, std::uint64_t id) {
  check_invariant(id < links.size(), "pool link inside its link list");
  return links[id];
}

// Whether `order`, the order() walk, can be kept up in place: it names
// exactly the live records, and a linked pool's links form one list from
// head to tail over them, each prev mirroring its next.
bool order_can_follow(const RecordPool& pool, const std::vector<std::uint64_t>& order) {
  const std::size_t n = pool.records.size();
  if (order.size() != n || pool.live_count != n) return false;
  if (!pool.linked || n == 0) return true;
  if (order.front() != pool.head || order.back() != pool.tail) return false;
  std::uint64_t before = 0;
  for (std::uint64_t id : order) {
    if (id >= pool.prev.size() || id >= pool.next.size() || pool.prev[id] != before || !pool.get(id))
      return false;
    before = id;
  }
  return pool.next[order.back()] == 0;
}

// The cheap test that the pool still is as the allocator left it.
bool order_still_follows(const RecordPool& pool) {
  const std::size_t n = pool.records.size();
  if (!pool.order_follows || pool.order_ids.size() != n || pool.live_count != n) return false;
  return !pool.linked || n == 0 ||
         (pool.order_ids.front() == pool.head && pool.order_ids.back() == pool.tail);
}

void rebuild_order(RecordPool& pool) {
  pool.order_ids = pool.order();
  pool.order_follows = order_can_follow(pool, pool.order_ids);
}

}  // namespace

const std::vector<std::uint32_t>& PoolRecords::index() const {
  if (index_stale_) {
    index_.clear();
    index_.reserve(count_);
    for (std::size_t id = 0; id < slots_.size(); ++id)
      if (slots_[id].id != ABSENT) index_.push_back(static_cast<std::uint32_t>(id));
    index_stale_ = false;
  }
  return index_;
}

const PoolRecord& PoolRecords::operator[](std::size_t i) const {
  const std::vector<std::uint32_t>& at = index();
  check_invariant(i < at.size(), "record index inside the pool");
  return slots_[at[i]];
}

PoolRecord& PoolRecords::operator[](std::size_t i) {
  return const_cast<PoolRecord&>(std::as_const(*this)[i]);
}

const PoolRecord& PoolRecords::front() const {
  check_invariant(count_ != 0, "front of a pool with records");
  return *begin();
}

PoolRecord& PoolRecords::front() {
  return const_cast<PoolRecord&>(std::as_const(*this).front());
}

const PoolRecord& PoolRecords::back() const {
  check_invariant(count_ != 0, "back of a pool with records");
  // The last slot always holds a record: erase trims empty ones.
  return slots_.back();
}

PoolRecord& PoolRecords::back() {
  return const_cast<PoolRecord&>(std::as_const(*this).back());
}

const PoolRecord* PoolRecords::next_after(std::uint64_t id) const {
  for (std::uint64_t at = id + 1; at < slots_.size(); ++at)
    if (slots_[at].id != ABSENT) return &slots_[at];
  return nullptr;
}

void PoolRecords::insert(PoolRecord record) {
  const std::uint64_t id = record.id;
  check_invariant(id != ABSENT, "record id");
  if (id >= slots_.size()) slots_.resize(id + 1, PoolRecord{{}, ABSENT});
  if (slots_[id].id == ABSENT) {
    ++count_;
    index_stale_ = true;
  }
  slots_[id] = std::move(record);
}

void PoolRecords::erase(std::uint64_t id) {
  if (!find(id)) return;
  slots_[id] = PoolRecord{{}, ABSENT};
  --count_;
  index_stale_ = true;
  while (!slots_.empty() && slots_.back().id == ABSENT) slots_.pop_back();
}

void PoolRecords::clear() {
  slots_.clear();
  count_ = 0;
  index_.clear();
  index_stale_ = false;
}

std::size_t pool_bitmap_bytes(std::uint64_t capacity) {
  return static_cast<std::size_t>((capacity + 8) / 8);
}

std::string_view pool_kind_name(PoolKind kind) {
  return KINDS[static_cast<std::size_t>(kind)].name;
}

std::size_t map_pool_index(PoolKind kind) {
  return KINDS[static_cast<std::size_t>(kind)].map_pool;
}

std::optional<PoolKind> map_pool_kind(std::size_t index) {
  for (std::size_t k = 0; k < POOL_KIND_COUNT; ++k) {
    if (KINDS[k].map_pool == index) return static_cast<PoolKind>(k);
  }
  return std::nullopt;
}

RecordPool RecordPool::empty(std::uint64_t capacity, std::uint64_t record_size, std::int32_t grow_step,
                             bool linked) {
  RecordPool pool;
  pool.capacity = capacity;
  pool.record_size = record_size;
  pool.grow_step = grow_step;
  pool.linked = linked;
  pool.free_bitmap.assign(pool_bitmap_bytes(capacity), 0xFF);
  if (linked) {
    pool.next.assign(capacity, 0);
    pool.prev.assign(capacity, 0);
  }
  return pool;
}

bool RecordPool::is_free(std::uint64_t id) const {
  if (id / 8 >= free_bitmap.size()) return true;
  return (free_bitmap[id / 8] >> (id % 8)) & 1u;
}

const PoolRecord* RecordPool::get(std::uint64_t id) const {
  return id == 0 ? nullptr : pool_record_search(*this, id);
}

PoolRecord* RecordPool::get(std::uint64_t id) {
  return const_cast<PoolRecord*>(std::as_const(*this).get(id));
}

const PoolRecord* RecordPool::find(std::uint64_t id) const {
  return pool_record_search(*this, id);
}

std::vector<std::uint64_t> RecordPool::order() const {
  std::vector<std::uint64_t> out;
  if (live_count == 0) return out;
  if (!linked) {
    // The ids walk stops at an id of 0, so a record in slot 0 hides them all.
    if (records.find(0)) return out;
    out.reserve(records.size());
    for (const PoolRecord& r : records) out.push_back(r.id);
    return out;
  }
  const std::size_t cap = records.size() + 1;
  for (std::uint64_t id = head; id != 0;) {
    out.push_back(id);
    if (out.size() >= cap || id >= next.size()) break;
    id = next[id];
  }
  return out;
}

void RecordPool::free(std::uint64_t id) {
  if (id >= capacity || is_free(id)) return;
  const bool follow = order_still_follows(*this) && get(id) != nullptr;
  if (live_count > 0) --live_count;
  if (linked) {
    std::uint16_t p = link_at(prev, id);
    std::uint16_t n = link_at(next, id);
    if (p != 0) link_at(next, p) = n;
    if (n != 0) link_at(prev, n) = p;
    if (id == head) head = n;
    if (id == tail) tail = p;
  }
  set_free_bit(*this, id, true);
  records.erase(id);
  if (!follow) return rebuild_order(*this);
  // The walk loses `id` and keeps the rest in order; with no record left it is empty.
  const auto at = linked ? std::find(order_ids.begin(), order_ids.end(), id)
                         : std::lower_bound(order_ids.begin(), order_ids.end(), id);
  order_ids.erase(at);
}

std::uint64_t pool_slot_limit(std::optional<PoolKind> kind, bool linked) {
  const bool short_ids = kind && KINDS[static_cast<std::size_t>(*kind)].short_ids;
  return linked || short_ids ? MAX_LINKED_SLOTS : MAX_POOL_SLOTS;
}

std::expected<std::uint32_t, PoolFull> pool_alloc(RecordPool& pool, ByteVec bytes) {
  const std::uint64_t max_slots = pool_slot_limit(pool.kind, pool.linked);
  // Slot 0 is "none": a pool without slots first gets slot 0, left free for
  // good, so that the allocation below never hands out id 0.
  if (pool.capacity == 0) grow(pool, 1);
  // Search only slots that the capacity, the bitmap and the slot limit cover.
  const std::uint64_t limit =
      std::min({pool.capacity, static_cast<std::uint64_t>(pool.free_bitmap.size()) * 8, max_slots});
  const std::int64_t hint = pool.hint;
  std::optional<std::uint64_t> found =
      find_free(pool.free_bitmap, static_cast<std::uint64_t>(std::max<std::int64_t>(hint + 1, 1)), limit);
  if (!found && hint >= 2) {
    // Wrap to the ids 1 to hint - 1; the hint itself is never taken here.
    found = find_free(pool.free_bitmap, 1, std::min<std::uint64_t>(static_cast<std::uint64_t>(hint), limit));
  }
  const std::uint64_t id = found ? *found : pool.capacity;
  if (!found) {
    if (pool.capacity >= max_slots) return std::unexpected(PoolFull{});
    // A step from a damaged file grows the pool only as far as it may go.
    const std::uint64_t step = pool.grow_step < 2 ? 1 : static_cast<std::uint64_t>(pool.grow_step);
    grow(pool, std::min(step, max_slots - pool.capacity));
  }

  // Checked before the record goes in: a slot the bitmap marks free but
  // that holds a record comes only from a damaged pool.
  const bool follow = order_still_follows(pool) && !pool.records.find(id);
  pool.records.insert(PoolRecord{std::move(bytes), id});

  if (pool.linked) {
    auto link = static_cast<std::uint16_t>(id);
    if (pool.live_count != 0) {
      link_at(pool.next, pool.tail) = link;
      link_at(pool.prev, id) = pool.tail;
    } else {
      link_at(pool.prev, id) = 0;
      pool.head = link;
    }
    pool.tail = link;
    link_at(pool.next, id) = 0;
  }
  pool.hint = static_cast<std::int32_t>(id);
  set_free_bit(pool, id, false);
  ++pool.live_count;
  if (!follow) {
    rebuild_order(pool);
  } else if (pool.linked) {
    pool.order_ids.push_back(id);  // linked after the tail
  } else {
    pool.order_ids.insert(std::lower_bound(pool.order_ids.begin(), pool.order_ids.end(), id), id);
  }
  return static_cast<std::uint32_t>(id);
}

}  // namespace kelvo::formats
