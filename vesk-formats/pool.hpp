#pragma once
// Record pools: the game's objects kept as fixed-size raw records addressed
// by a small id, exactly as the map and save files store them (free-slot
// bitmap, optional 16-bit allocation-order links, allocator state). Id 0
// means "none" everywhere.
//
// The pools live here, beside the map reader that builds them, because the
// map record owns them and this library sits below the simulation.

#include "vesk-core/bytes.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvo::formats {

enum class PoolKind : std::uint8_t {
  Struct,
  Station,
  Person,
  Company,
  Car,
  Industry,
  Anim,
  P80,
  Track,
  Train,
  Territory,
  Lot,
  Link,
  Place,
};
inline constexpr std::size_t POOL_KIND_COUNT = 14;
// Slot pools in a map file: one per kind plus a fifteenth carried unchanged.
inline constexpr std::size_t MAP_POOL_COUNT = 15;

// The kind's name, also its printed form in messages.
std::string_view pool_kind_name(PoolKind kind);
// Index of the map's slot pool that holds records of `kind`.
std::size_t map_pool_index(PoolKind kind);
// Kind held by map slot pool `index`; nothing for the fifteenth pool.
std::optional<PoolKind> map_pool_kind(std::size_t index);

// The allocator's error: the pool cannot take another record.
struct PoolFull {
  std::string_view text() const { return "PoolFull"; }
};

struct PoolRecord {
  ByteVec bytes;
  std::uint64_t id = 0;
};

// Links are 16-bit, so a linked pool can link ids below this only.
inline constexpr std::uint64_t MAX_LINKED_SLOTS = 65536;
// The most slots the map reader accepts in an unlinked pool.
inline constexpr std::uint64_t MAX_POOL_SLOTS = 1048576;
// Fill of link entries added by growth (the halves of 0xBAADF00D).
inline constexpr std::uint16_t LINK_FILL_EVEN = 0xF00D;
inline constexpr std::uint16_t LINK_FILL_ODD = 0xBAAD;

struct RecordPool {
  std::vector<PoolRecord> records;       // sorted by id, one per live record
  std::vector<std::uint64_t> order_ids;  // iteration order, rebuilt after each change
  ByteVec free_bitmap;                   // bit set = slot free
  std::vector<std::uint16_t> next;       // linked pools only
  std::vector<std::uint16_t> prev;       // linked pools only
  std::uint64_t capacity = 0;
  std::uint64_t record_size = 0;  // as stored in the pool's file header
  std::uint64_t live_count = 0;
  std::int32_t kept_12 = 0;  // header offset 12, carried unchanged
  std::int32_t hint = 0;     // id allocated last
  std::int32_t grow_step = 0;
  std::int32_t kept_28 = 0;  // header offset 28, carried unchanged
  std::uint16_t head = 0;
  std::uint16_t tail = 0;
  bool linked = false;
  // Set by the map reader; bounds the ids the allocator hands out.
  std::optional<PoolKind> kind;

  // An empty pool of `capacity` free slots (linked pools get zero links).
  static RecordPool empty(std::uint64_t capacity, std::uint64_t record_size, std::int32_t grow_step,
                          bool linked);

  // True when slot `id` is marked free (ids beyond the bitmap count as free).
  bool is_free(std::uint64_t id) const;
  // Binary search; nothing for id 0 or an id without a record.
  const PoolRecord* get(std::uint64_t id) const;
  PoolRecord* get(std::uint64_t id);
  // Like get, but also finds id 0 (the records are kept sorted by id).
  const PoolRecord* find(std::uint64_t id) const;
  // Builds the iteration order from the links (linked) or the ids (unlinked);
  // a walk stops after one more id than there are records.
  std::vector<std::uint64_t> order() const;
  // Frees a live slot and drops its record; other ids are ignored.
  void free(std::uint64_t id);
};

// Bytes of the free bitmap a pool of `capacity` slots keeps: capacity / 8 + 1.
std::size_t pool_bitmap_bytes(std::uint64_t capacity);

// Binary search of the sorted records; unlike RecordPool::get it also finds id 0.
// Inline and branch-free: the simulation's record reads go through it.
inline const PoolRecord* pool_record_search(const RecordPool& pool, std::uint64_t id) {
  std::size_t n = pool.records.size();
  if (n == 0) return nullptr;
  const PoolRecord* base = pool.records.data();
  while (n > 1) {
    const std::size_t half = n / 2;
    base = base[half].id <= id ? base + half : base;
    n -= half;
  }
  return base->id == id ? base : nullptr;
}

// The most slots a pool may grow to: what the map reader accepts for its link
// mode, and no more ids than the 16-bit references of its kind can name.
std::uint64_t pool_slot_limit(std::optional<PoolKind> kind, bool linked);

// Stores `bytes` as a new record and returns its id. Grows the pool when no
// slot below its slot limit is free, never past that limit; PoolFull when
// the limit is reached.
std::expected<std::uint32_t, PoolFull> pool_alloc(RecordPool& pool, ByteVec bytes);

inline RecordPool pool_clone(const RecordPool& pool) {
  return pool;
}

// Bounds-checked little-endian reads on raw records and blocks; an access
// outside the bytes is a broken invariant.
inline std::int32_t read_i32_at(Bytes bytes, std::size_t pos) {
  return get_i32(bytes, pos);
}
inline float read_f32_at(Bytes bytes, std::size_t pos) {
  return get_f32(bytes, pos);
}

}  // namespace kelvo::formats
