#pragma once
// Record pools: the game's objects kept as fixed-size raw records addressed
// by a small id, exactly as the map and save files store them (free-slot
// bitmap, optional 16-bit allocation-order links, allocator state). Id 0
// means "none" everywhere.
//
// The pools live here, beside the map reader that builds them, because the
// map record owns them and this library sits below the simulation.

#include "vesk-core/bytes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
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
// Index of the map's slot pool that holds records of `kind`. Inline: every
// record access by kind goes through it.
inline std::size_t map_pool_index(PoolKind kind) {
  constexpr std::array<std::uint8_t, POOL_KIND_COUNT> INDEX{0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 13, 8, 7, 12};
  return INDEX[static_cast<std::size_t>(kind)];
}
// Kind held by map slot pool `index`; nothing for the fifteenth pool.
std::optional<PoolKind> map_pool_kind(std::size_t index);

// The allocator's error: the pool cannot take another record.
struct PoolFull {
  std::string_view text() const { return "PoolFull"; }
};

// A record's bytes, read and written like a byte vector. In a pool they sit
// in the slot of the record's id, beside the record; bytes that outgrow the
// slot move to a heap block of their own (as does a record made outside a
// pool). Spans taken of them stay valid until the record is resized past
// its room, replaced or dropped.
class RecordBytes {
 public:
  using value_type = std::uint8_t;
  using size_type = std::size_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  RecordBytes() = default;
  RecordBytes(const ByteVec& bytes) { assign(bytes.begin(), bytes.end()); }
  RecordBytes(std::initializer_list<std::uint8_t> bytes) { assign(bytes.begin(), bytes.end()); }
  RecordBytes(const RecordBytes& other) { assign(other.begin(), other.end()); }
  RecordBytes(RecordBytes&& other) noexcept;
  RecordBytes& operator=(const RecordBytes& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  RecordBytes& operator=(RecordBytes&& other) noexcept;
  RecordBytes& operator=(const ByteVec& bytes) {
    assign(bytes.begin(), bytes.end());
    return *this;
  }
  RecordBytes& operator=(Bytes bytes) {
    assign(bytes.begin(), bytes.end());
    return *this;
  }
  ~RecordBytes() { release(); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t* begin() { return data_; }
  std::uint8_t* end() { return data_ + size_; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& at(std::size_t i) const {
    check_index(i);
    return data_[i];
  }
  std::uint8_t& at(std::size_t i) {
    check_index(i);
    return data_[i];
  }
  const std::uint8_t& front() const { return at(0); }
  const std::uint8_t& back() const { return at(size_ - 1); }
  operator Bytes() const { return {data_, size_}; }
  operator MutBytes() { return {data_, size_}; }
  ByteVec vec() const { return {begin(), end()}; }

  template <std::input_iterator It>
  void assign(It first, It last) {
    const auto n = static_cast<std::size_t>(std::distance(first, last));
    if constexpr (std::contiguous_iterator<It>) {
      assign_raw(n == 0 ? nullptr : reinterpret_cast<const std::uint8_t*>(std::to_address(first)), n);
    } else {
      ByteVec copy(first, last);
      assign_raw(copy.data(), copy.size());
    }
  }
  void assign(std::size_t n, std::uint8_t fill);
  void resize(std::size_t n, std::uint8_t fill = 0);
  void clear() { size_ = 0; }

  friend bool operator==(const RecordBytes& a, const RecordBytes& b) {
    return std::ranges::equal(Bytes(a), Bytes(b));
  }
  friend bool operator==(const RecordBytes& a, const ByteVec& b) { return std::ranges::equal(Bytes(a), b); }

 private:
  friend class PoolRecords;
  void assign_raw(const std::uint8_t* from, std::size_t n);
  // Room for at least n bytes, keeping the first `keep`.
  void reserve_keeping(std::size_t n, std::size_t keep);
  void release();
  // Takes over other's heap block (this holds none), leaving other empty.
  void take_block(RecordBytes& other);
  void check_index(std::size_t i) const;
  // Back to the slot's room, empty.
  void rest_in(std::uint8_t* room, std::size_t room_size) {
    release();
    data_ = room;
    room_ = static_cast<std::uint32_t>(room_size);
    size_ = 0;
  }

  // The most bytes a record holds.
  static constexpr std::size_t MOST_BYTES = (std::size_t{1} << 31) - 1;

  std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  // The bytes data_ holds, and whether it is a heap block of its own, share
  // a word: a slot's header then takes 24 bytes, and a small record's slot
  // fits in one cache line with its bytes.
  std::uint32_t room_ : 31 = 0;
  std::uint32_t owned_ : 1 = 0;
};

struct PoolRecord {
  RecordBytes bytes;
  std::uint64_t id = 0;
};

// The live records of a pool in id order, each kept in the slot of its id.
// The slots lie in pages of a fixed number of slots, each slot the record
// (its id and length) followed by room for the pool's record size, so that
// a record's bytes follow it in memory. Pages are made when a record first
// lands in them and never move: a record found stays where it is while
// other records come and go, and a table of the live records by id makes
// finding one a single index. Index access (the
// i-th record) builds its table on first use after a change, so it is not
// for readers on several threads at once.
class PoolRecords {
 public:
  template <typename Rec, typename Owner>
  class Iter {
   public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = PoolRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = Rec*;
    using reference = Rec&;
    Iter() = default;
    Iter(Owner* owner, std::uint64_t id) : owner_(owner), id_(owner->live_from(id)) {}
    Rec& operator*() const { return *owner_->slot(id_); }
    Rec* operator->() const { return owner_->slot(id_); }
    Iter& operator++() {
      id_ = owner_->live_from(id_ + 1);
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    // Only from a position past the first record, as reverse iteration does.
    Iter& operator--() {
      id_ = owner_->live_before(id_);
      return *this;
    }
    Iter operator--(int) {
      Iter old = *this;
      --*this;
      return old;
    }
    bool operator==(const Iter& other) const { return id_ == other.id_; }

   private:
    Owner* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };
  using iterator = Iter<PoolRecord, PoolRecords>;
  using const_iterator = Iter<const PoolRecord, const PoolRecords>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  PoolRecords() = default;
  PoolRecords(const PoolRecords& other);
  PoolRecords(PoolRecords&& other) noexcept;
  PoolRecords& operator=(const PoolRecords& other);
  PoolRecords& operator=(PoolRecords&& other) noexcept;
  ~PoolRecords() { drop_pages(); }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, by_id_.size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, by_id_.size()}; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  // The i-th record in id order; an index past the records is a broken invariant.
  const PoolRecord& operator[](std::size_t i) const;
  PoolRecord& operator[](std::size_t i);
  const PoolRecord& at(std::size_t i) const { return (*this)[i]; }
  PoolRecord& at(std::size_t i) { return (*this)[i]; }
  const PoolRecord& front() const;
  PoolRecord& front();
  const PoolRecord& back() const;
  PoolRecord& back();

  // The record of `id`, id 0 included; nothing when the slot holds none.
  const PoolRecord* find(std::uint64_t id) const { return id < by_id_.size() ? by_id_[id] : nullptr; }
  PoolRecord* find(std::uint64_t id) { return const_cast<PoolRecord*>(std::as_const(*this).find(id)); }
  // The bytes of the record of `id`, as find() finds it; nothing when the
  // slot holds none.
  std::optional<Bytes> find_bytes(std::uint64_t id) const {
    const PoolRecord* r = find(id);
    if (r == nullptr) return std::nullopt;
    return Bytes(r->bytes.data_, r->bytes.size_);
  }
  std::optional<MutBytes> find_bytes(std::uint64_t id) {
    PoolRecord* r = find(id);
    if (r == nullptr) return std::nullopt;
    return MutBytes(r->bytes.data_, r->bytes.size_);
  }
  // The first record whose id is above `id`.
  const PoolRecord* next_after(std::uint64_t id) const;

  // Stores the record in its id's slot, replacing one already there.
  void insert(PoolRecord record);
  // The same with a copy of `bytes`.
  void insert_copy(std::uint64_t id, Bytes bytes);
  void push_back(PoolRecord record) { insert(std::move(record)); }
  // Drops the record of `id`; other ids are ignored.
  void erase(std::uint64_t id);
  void clear();
  void reserve(std::size_t slots);
  // The room each slot keeps for its record's bytes: the pool's record size.
  // Without it the first record stored sets it. Changing it once records
  // are stored moves them to new slots.
  void set_record_size(std::size_t size);

 private:
  static constexpr std::uint64_t ABSENT = UINT64_MAX;
  template <typename Rec, typename Owner>
  friend class Iter;

  // Slot of `id` in an existing page.
  const PoolRecord* slot(std::uint64_t id) const {
    return std::launder(
        reinterpret_cast<const PoolRecord*>(pages_[id >> shift_] + (id & mask_) * slot_bytes_));
  }
  PoolRecord* slot(std::uint64_t id) {
    return std::launder(reinterpret_cast<PoolRecord*>(pages_[id >> shift_] + (id & mask_) * slot_bytes_));
  }
  // The first id at or above `id` holding a record, else by_id_.size().
  std::uint64_t live_from(std::uint64_t id) const;
  // The last id below `id` holding a record.
  std::uint64_t live_before(std::uint64_t id) const;
  // The slot of `id`, making its page; a new record there counts.
  PoolRecord& take(std::uint64_t id);
  void set_geometry(std::size_t room);
  std::uint8_t* new_page();
  void drop_pages();
  void copy_records(const PoolRecords& other);
  void swap(PoolRecords& other) noexcept;
  // The geometry is set once the first record (or a record size) is known.
  bool sized() const { return slot_bytes_ != 0; }
  const std::vector<std::uint32_t>& index() const;

  std::vector<std::uint8_t*> pages_;  // owned; null until a record lands there
  std::vector<PoolRecord*> by_id_;    // the live records by id; null where none
  std::size_t slot_bytes_ = 0;        // the record and its room
  std::size_t room_ = 0;              // bytes kept for a record's bytes
  unsigned shift_ = 0;                // slots per page: 1 << shift_
  std::uint64_t mask_ = 0;
  std::size_t count_ = 0;
  mutable std::vector<std::uint32_t> index_;  // slot of the i-th record
  mutable bool index_stale_ = false;
};

// Links are 16-bit, so a linked pool can link ids below this only.
inline constexpr std::uint64_t MAX_LINKED_SLOTS = 65536;
// Pools whose ids other records store in signed 16-bit fields name ids below this only.
inline constexpr std::uint64_t MAX_SIGNED_ID_SLOTS = 32768;
// The most slots the map reader accepts in an unlinked pool.
inline constexpr std::uint64_t MAX_POOL_SLOTS = 1048576;
// Fill of link entries added by growth (the halves of 0xBAADF00D).
inline constexpr std::uint16_t LINK_FILL_EVEN = 0xF00D;
inline constexpr std::uint16_t LINK_FILL_ODD = 0xBAAD;

struct RecordPool;

// A pool's iteration order: the walk of its links (linked pools) or its ids
// in ascending order. Alloc and free only mark it stale; the walk runs again
// on the first read after a change, so churn costs nothing in proportion to
// the pool. It reads like a vector of ids; an order assigned or edited by
// hand stands until the next alloc or free. Reads rebuild it in place, so it
// is not for readers on several threads at once.
class PoolOrder {
 public:
  using value_type = std::uint64_t;
  using iterator = std::vector<std::uint64_t>::const_iterator;
  using const_iterator = iterator;

  // Only its pool makes one; a copy would read the pool it came from.
  PoolOrder(const PoolOrder&) = delete;
  PoolOrder& operator=(const PoolOrder&) = delete;
  PoolOrder& operator=(std::vector<std::uint64_t> ids) {
    ids_ = std::move(ids);
    stale_ = false;
    return *this;
  }

  const std::vector<std::uint64_t>& ids() const;
  operator const std::vector<std::uint64_t>&() const { return ids(); }
  iterator begin() const { return ids().begin(); }
  iterator end() const { return ids().end(); }
  std::size_t size() const { return ids().size(); }
  bool empty() const { return ids().empty(); }
  std::uint64_t front() const { return ids().front(); }
  std::uint64_t back() const { return ids().back(); }
  std::uint64_t operator[](std::size_t i) const { return ids()[i]; }
  void push_back(std::uint64_t id) {
    (void)ids();
    ids_.push_back(id);
  }
  void pop_back() {
    (void)ids();
    ids_.pop_back();
  }

  friend bool operator==(const PoolOrder& a, const std::vector<std::uint64_t>& b) { return a.ids() == b; }
  friend bool operator==(const PoolOrder& a, const PoolOrder& b) { return a.ids() == b.ids(); }

 private:
  friend struct RecordPool;
  explicit PoolOrder(const RecordPool* owner) : owner_(owner) {}
  PoolOrder(const PoolOrder& other, const RecordPool* owner)
      : owner_(owner), ids_(other.ids_), stale_(other.stale_) {}
  PoolOrder(PoolOrder&& other, const RecordPool* owner)
      : owner_(owner), ids_(std::move(other.ids_)), stale_(other.stale_) {}
  void take(const PoolOrder& other) {
    ids_ = other.ids_;
    stale_ = other.stale_;
  }
  void take(PoolOrder&& other) {
    ids_ = std::move(other.ids_);
    stale_ = other.stale_;
  }

  const RecordPool* owner_;
  mutable std::vector<std::uint64_t> ids_;
  mutable bool stale_ = false;
};

// A pool's free-slot bitmap (bit set = slot free), read and written like a
// byte vector. While few of its bits are set it can also list them, so that
// the allocator of a nearly full pool finds its next slot without scanning:
// set() keeps the list in step, and any other write access drops it (a
// reference or iterator taken for writing is not to be used past the next
// allocation).
class FreeBitmap {
 public:
  using value_type = std::uint8_t;
  using iterator = ByteVec::iterator;
  using const_iterator = ByteVec::const_iterator;
  // Most set bits listed: a longer list costs more to keep than the scan it saves.
  static constexpr std::size_t MOST_LISTED = 256;

  FreeBitmap() = default;
  FreeBitmap(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}
  FreeBitmap(const FreeBitmap&) = default;
  FreeBitmap(FreeBitmap&&) noexcept = default;
  // Assignment (copy or move) counts as a write of this bitmap (see writes()).
  FreeBitmap& operator=(FreeBitmap other) noexcept {
    const std::uint64_t w = writes_;
    bytes_ = std::move(other.bytes_);
    listing_ = other.listing_;
    ids_ = std::move(other.ids_);
    last_ = other.last_;
    writes_ = w + 1;
    return *this;
  }
  FreeBitmap& operator=(std::initializer_list<std::uint8_t> bytes) {
    bytes_ = bytes;
    drop_list();
    ++writes_;
    return *this;
  }

  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  Bytes bytes() const { return bytes_; }
  operator Bytes() const { return bytes_; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  const_iterator begin() const { return bytes_.begin(); }
  const_iterator end() const { return bytes_.end(); }

  // Write access: each drops the list.
  std::uint8_t* data() { return writable().data(); }
  std::uint8_t& operator[](std::size_t i) { return writable()[i]; }
  iterator begin() { return writable().begin(); }
  iterator end() { return writable().end(); }
  template <typename It>
  void assign(It first, It last) {
    writable().assign(first, last);
  }
  void assign(std::size_t n, std::uint8_t fill) { writable().assign(n, fill); }
  void resize(std::size_t n, std::uint8_t fill = 0) { writable().resize(n, fill); }

  // Sets or clears bit `id` (inside the bitmap), keeping the list.
  void set(std::uint64_t id, bool free);
  // Lists the set bits now if they number MOST_LISTED or fewer; false when
  // there are more.
  bool list() { return listing_ || list_now(); }
  // While listed: every set bit, ascending (valid until the next write).
  std::span<const std::uint32_t> listed() const { return ids_; }
  // Whether the set bits are listed now.
  bool listing() const { return listing_; }
  // set(freed, true) followed by set(taken, false), while listed with room
  // for one more: `freed` is clear and `taken` is listed or is `freed`. The
  // list moves once, between the two places, rather than twice to its end.
  void set_freed_taken(std::uint64_t freed, std::uint64_t taken);
  // Grows with every write of this bitmap, so that a reader can tell that
  // nothing changed it since it last looked.
  std::uint64_t writes() const { return writes_; }
  // While listed: the first set bit at or above `lo`, UINT64_MAX when none.
  // The search starts where the last one ended, as the allocator asks for
  // the free slot after the one it handed out last.
  // set() keeps last_ on the same slot as the list shifts, and a slot taken
  // leaves its follower at last_: the answer is most often there or just
  // after it, and both are proven from their neighbours before use.
  std::uint64_t listed_from(std::uint64_t lo) {
    if (last_ < ids_.size() && ids_[last_] >= lo && (last_ == 0 || ids_[last_ - 1] < lo)) return ids_[last_];
    const std::size_t next = last_ + 1;
    if (next < ids_.size() && ids_[last_] < lo && ids_[next] >= lo) {
      last_ = next;
      return ids_[next];
    }
    return listed_from_search(lo);
  }

  // While listed: listed_from(lo) as if bit `freed` were set too.
  std::uint64_t listed_from_with(std::uint64_t lo, std::uint64_t freed) {
    const std::uint64_t found = listed_from(lo);
    return freed >= lo && freed < found ? freed : found;
  }

  friend bool operator==(const FreeBitmap& a, const FreeBitmap& b) { return a.bytes_ == b.bytes_; }

 private:
  bool list_now();
  std::uint64_t listed_from_search(std::uint64_t lo);
  ByteVec& writable() {
    drop_list();
    ++writes_;
    return bytes_;
  }
  void drop_list() {
    listing_ = false;
    ids_.clear();
  }

  ByteVec bytes_;
  bool listing_ = false;
  std::vector<std::uint32_t> ids_;  // while listing_: every set bit, ascending
  std::size_t last_ = 0;            // where listed_from last ended
  std::uint64_t writes_ = 0;
};

// The pool's data; RecordPool adds the order that reads it.
struct RecordPoolData {
  PoolRecords records;              // one per live record, in id order
  FreeBitmap free_bitmap;           // bit set = slot free
  std::vector<std::uint16_t> next;  // linked pools only
  std::vector<std::uint16_t> prev;  // linked pools only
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
};

struct RecordPool : RecordPoolData {
  PoolOrder order_ids{this};  // iteration order, as order() walks it

  RecordPool() = default;
  RecordPool(const RecordPool& other) : RecordPoolData(other), order_ids(other.order_ids, this) {}
  RecordPool(RecordPool&& other) noexcept
      : RecordPoolData(std::move(other)), order_ids(std::move(other.order_ids), this) {}
  RecordPool& operator=(const RecordPool& other) {
    RecordPoolData::operator=(other);
    order_ids.take(other.order_ids);
    return *this;
  }
  RecordPool& operator=(RecordPool&& other) noexcept {
    RecordPoolData::operator=(std::move(other));
    order_ids.take(std::move(other.order_ids));
    return *this;
  }

  // An empty pool of `capacity` free slots (linked pools get zero links).
  static RecordPool empty(std::uint64_t capacity, std::uint64_t record_size, std::int32_t grow_step,
                          bool linked);

  // True when slot `id` is marked free (ids beyond the bitmap count as free).
  bool is_free(std::uint64_t id) const {
    if (id / 8 >= free_bitmap.size()) return true;
    return (free_bitmap[id / 8] >> (id % 8)) & 1u;
  }
  // Nothing for id 0 or an id without a record.
  const PoolRecord* get(std::uint64_t id) const { return id == 0 ? nullptr : records.find(id); }
  PoolRecord* get(std::uint64_t id) { return id == 0 ? nullptr : records.find(id); }
  // Like get, but also finds id 0.
  const PoolRecord* find(std::uint64_t id) const { return records.find(id); }
  // Builds the iteration order from the links (linked) or the ids (unlinked);
  // a walk stops after one more step than there are records, and lists only
  // the ids that hold one.
  std::vector<std::uint64_t> order() const;
  // Frees a live slot and drops its record; other ids are ignored.
  void free(std::uint64_t id);
  // After alloc or free: the order is walked again when next read.
  void order_changed() { order_ids.stale_ = true; }
};

// Bytes of the free bitmap a pool of `capacity` slots keeps: capacity / 8 + 1.
std::size_t pool_bitmap_bytes(std::uint64_t capacity);

// The record of `id`; unlike RecordPool::get it also finds id 0. Inline:
// the simulation's record reads go through it.
inline const PoolRecord* pool_record_search(const RecordPool& pool, std::uint64_t id) {
  return pool.records.find(id);
}

// The most slots a pool may grow to: what the map reader accepts for its link
// mode, and no more ids than the 16-bit references of its kind can name.
std::uint64_t pool_slot_limit(std::optional<PoolKind> kind, bool linked);

// Stores `bytes` as a new record and returns its id. Grows the pool when no
// slot below its slot limit is free, never past that limit; PoolFull when
// the limit is reached.
std::expected<std::uint32_t, PoolFull> pool_alloc(RecordPool& pool, ByteVec bytes);

// pool_alloc of a copy of `bytes`, reusing the slot's buffer.
std::expected<std::uint32_t, PoolFull> pool_alloc_copy(RecordPool& pool, Bytes bytes);

// pool.free(old) followed at once by pool_alloc_copy(pool, bytes): a record
// that moves (a car's marker from tile to tile) gives its slot back and
// takes the next one in a single pass over the free-slot list.
std::expected<std::uint32_t, PoolFull> pool_free_alloc_copy(RecordPool& pool, std::uint64_t old, Bytes bytes);

// What pool_alloc followed at once by freeing the new id leaves behind (the
// hint, the links, any growth) without storing a record: for objects that
// are gone within the step that makes them.
std::expected<std::uint32_t, PoolFull> pool_alloc_free(RecordPool& pool);

// Whether pool_alloc_free takes slot `id` the usual way: no record left
// behind it by a damaged file, links in range.
inline bool churn_usual(const RecordPool& pool, std::uint64_t id) {
  return !pool.records.find(id) &&
         (!pool.linked || (id < pool.next.size() && id < pool.prev.size() && pool.tail < pool.next.size()));
}

// The usual way in one pass: the same link writes as an allocation and a
// free; the bitmap and the live count end as they were.
inline void churn_in_place(RecordPool& pool, std::uint64_t id) {
  if (pool.linked) {
    // Appended behind the tail and unlinked again: the tail stays, its next
    // link ends at 0 (a tail of 0 keeps the new id there), and the slot
    // keeps its links back to the tail and on to none. Worked out from the
    // tail rather than read back, so no link waits on the one written before.
    const auto link = static_cast<std::uint16_t>(id);
    const std::uint16_t p = pool.live_count != 0 ? pool.tail : 0;
    if (pool.live_count != 0) {
      pool.next[p] = p != 0 ? 0 : link;
    } else {
      pool.head = link;
    }
    pool.prev[id] = p;
    pool.next[id] = 0;
    if (id == pool.head) pool.head = 0;
    pool.tail = p;
  }
  pool.hint = static_cast<std::int32_t>(id);
  pool.order_changed();
}

// A run of pool_alloc_free calls on one pool (a train's smoke puffs, each
// gone within the step that makes it). Calls that nothing else comes
// between walk the free slots round in order, so while the pool's
// free slots are listed the run steps through the list instead of searching
// it. Any call it cannot take that way (too few free slots, a record left in
// a free slot, links the usual path does not cover) goes through
// pool_alloc_free, and the run searches again from then on.
//
// Once every listed slot has been taken the usual way since the run last
// looked at the pool, taking one again writes the links it already holds:
// the tail stays put, and no link write depends on the slot taken before.
// From then on only the hint moves, so a run of calls jumps round the list.
class PoolChurn {
 public:
  explicit PoolChurn(RecordPool& pool) : pool_(pool) {}
  // What pool_alloc_free(pool) does and returns. The pool may have changed
  // in any way since the last call. Inline: a train pass calls it for every
  // object gone at once, and the usual step is a few loads and stores.
  std::expected<std::uint32_t, PoolFull> next() {
    if (current()) {
      if (covered_ >= free_.size()) {
        jump(1);
        return free_[at_];
      }
      if (const std::optional<std::uint32_t> id = step()) return *id;
    }
    return next_other();
  }
  // n calls of next() in a row, up to and including the first that fails.
  // Gives how many succeeded.
  std::size_t run(std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      // A usual step moves only the links and the hint, which the run
      // follows: it stays current.
      if (current()) {
        if (!pool_.linked) done += unlinked_steps(n - done);
        for (; done < n; ++done) {
          if (covered_ >= free_.size()) {
            jump(n - done);
            return n;
          }
          if (!step()) break;
        }
        if (done == n) return n;
      }
      if (!next_other()) break;
      ++done;
    }
    return done;
  }

 private:
  void start();
  // Whether the pool is as the run last left it.
  bool unchanged() const {
    return pool_.free_bitmap.writes() == writes_ && pool_.hint == hint_ && pool_.records.size() == records_;
  }
  bool current() const { return listed_ && unchanged(); }
  // While listed: the run's next slot taken the usual way; nothing when
  // that slot cannot be.
  std::optional<std::uint32_t> step() {
    const std::size_t at = at_ + 1 == free_.size() ? 0 : at_ + 1;
    const std::uint32_t id = free_[at];
    if (!churn_usual(pool_, id)) return std::nullopt;
    at_ = at;
    churn_in_place(pool_, id);
    hint_ = pool_.hint;
    if (repeats_ && covered_ < free_.size()) ++covered_;
    return id;
  }
  // Up to n usual steps of an unlinked pool while not every listed slot has
  // had one; gives how many were taken. Such a step writes only the hint, so
  // only the last one's need be written: the others leave nothing behind but
  // the test that their slot holds no record. Stops before a slot that does,
  // which step() then refuses as well.
  std::size_t unlinked_steps(std::size_t n) {
    const std::size_t size = free_.size();
    const std::size_t todo = std::min(n, size - covered_);
    std::size_t at = at_;
    std::size_t k = 0;
    for (; k < todo; ++k) {
      const std::size_t next = at + 1 == size ? 0 : at + 1;
      if (pool_.records.find(free_[next]) != nullptr) break;
      at = next;
    }
    if (k != 0) {
      at_ = at;
      pool_.hint = static_cast<std::int32_t>(free_[at]);
      pool_.order_changed();
      hint_ = pool_.hint;
      // A usual step of an unlinked pool always repeats its writes.
      covered_ += k;
    }
    return k;
  }
  // n usual steps once every listed slot has had one.
  void jump(std::size_t n) {
    // A single step (a puff at a time) needs no division.
    const std::size_t k = n < free_.size() ? n : n % free_.size();
    at_ = at_ + k >= free_.size() ? at_ + k - free_.size() : at_ + k;
    pool_.hint = static_cast<std::int32_t>(free_[at_]);
    pool_.order_changed();
    hint_ = pool_.hint;
  }
  // Every case but the usual step of a listed run.
  std::expected<std::uint32_t, PoolFull> next_other();

  RecordPool& pool_;
  std::span<const std::uint32_t> free_;  // the listed free slots the allocator hands out
  std::size_t at_ = 0;                   // where the last one handed out sits in free_
  bool listed_ = false;
  // Whether a usual step taken again writes the same links: not when a
  // linked pool with records has tail 0, whose next link takes each new id.
  bool repeats_ = false;
  // Usual steps since the run last started, up to the number listed.
  std::size_t covered_ = 0;
  // What the pool looked like when the run last stepped: another change
  // makes it start again (as the first call does).
  std::uint64_t writes_ = UINT64_MAX;
  std::int32_t hint_ = 0;
  std::size_t records_ = 0;
};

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
