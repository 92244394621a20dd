#include "vesk-formats/pool.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace kelvo::formats {

namespace {

struct KindInfo {
  std::string_view name;
  // How many slots the other records and the tiles can name: the ids that a
  // 16-bit field holds, fewer where one of those fields is signed.
  std::uint64_t id_slots;
};

constexpr std::array<KindInfo, POOL_KIND_COUNT> KINDS{{
    {"Struct", MAX_LINKED_SLOTS},      // tile chains and their links
    {"Station", MAX_LINKED_SLOTS},     // industries, lots and train stops
    {"Person", MAX_LINKED_SLOTS},      // the players' list
    {"Company", MAX_SIGNED_ID_SLOTS},  // an industry's owner
    {"Car", MAX_SIGNED_ID_SLOTS},      // the car chains; lots name their car
    {"Industry", MAX_LINKED_SLOTS},    // places' chains, lots and supply links
    {"Anim", MAX_POOL_SLOTS},
    {"P80", MAX_LINKED_SLOTS},       // track pieces and their chains
    {"Track", MAX_LINKED_SLOTS},     // the tiles
    {"Train", MAX_SIGNED_ID_SLOTS},  // cars name their train
    {"Territory", MAX_POOL_SLOTS},
    {"Lot", MAX_LINKED_SLOTS},  // piles and dropped lots
    {"Link", MAX_POOL_SLOTS},
    {"Place", MAX_LINKED_SLOTS},  // industries
}};

// Eight bitmap bytes as one little-endian word, in a single load.
std::uint64_t load_word(const std::uint8_t* at) {
  std::uint64_t v = 0;
  std::memcpy(&v, at, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// No free slot in the range searched.
constexpr std::uint64_t NO_SLOT = UINT64_MAX;

// First id in [lo, hi) whose free bit is set, eight bitmap bytes at a time;
// a plain id rather than an optional, as the allocation's hot loop reads it.
std::uint64_t find_free(Bytes bitmap, std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t id = lo;
  while (id < hi && id / 8 < bitmap.size()) {
    const std::size_t at = static_cast<std::size_t>(id / 8);
    const std::size_t n = std::min<std::size_t>(8, bitmap.size() - at);
    std::uint64_t bits = 0;
    if (n == 8) {
      bits = load_word(bitmap.data() + at);
    } else {
      for (std::size_t k = 0; k < n; ++k) bits |= std::uint64_t{bitmap[at + k]} << (8 * k);
    }
    bits >>= id % 8;
    if (bits != 0) {
      const std::uint64_t found = id + static_cast<std::uint64_t>(std::countr_zero(bits));
      return found < hi ? found : NO_SLOT;
    }
    id = std::uint64_t{8} * (at + n);
    // In a nearly full pool free bits lie far apart: pass taken stretches
    // 32 bytes at a time.
    while (id < hi && id / 8 + 32 <= bitmap.size()) {
      const std::uint8_t* p = bitmap.data() + id / 8;
      if ((load_word(p) | load_word(p + 8) | load_word(p + 16) | load_word(p + 24)) != 0) break;
      id += 256;
    }
  }
  return NO_SLOT;
}

void grow(RecordPool& pool, std::uint64_t step) {
  // A pool of capacity 0 keeps no bitmap byte of its own before growing.
  std::size_t keep = pool.capacity == 0 ? 0 : pool_bitmap_bytes(pool.capacity);
  if (pool.free_bitmap.size() > keep) pool.free_bitmap.resize(keep);
  // Bits past the capacity in the last kept byte become slots now: a damaged
  // file may mark them taken, but no record stands behind them.
  const std::uint64_t kept_bits = std::uint64_t{8} * pool.free_bitmap.size();
  for (std::uint64_t id = pool.capacity; id < kept_bits; ++id) pool.free_bitmap.set(id, true);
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

// Where `id` goes in the ascending list. The allocator asks for ids in no
// order a branch predictor could follow, so the halving step picks its half
// without a branch.
std::size_t listed_position(std::span<const std::uint32_t> ids, std::uint64_t id) {
  if (ids.empty()) return 0;
  const std::uint32_t* base = ids.data();
  for (std::size_t n = ids.size(); n > 1; n -= n / 2) base = base[n / 2] < id ? base + n / 2 : base;
  return static_cast<std::size_t>(base - ids.data()) + (*base < id ? 1 : 0);
}

}  // namespace

void FreeBitmap::set(std::uint64_t id, bool free) {
  check_invariant(id / 8 < bytes_.size(), "pool slot inside its free bitmap");
  const auto mask = static_cast<std::uint8_t>(1u << (id % 8));
  std::uint8_t& byte = bytes_[id / 8];
  const bool was_free = (byte & mask) != 0;
  byte = free ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
  ++writes_;
  if (!listing_ || was_free == free) return;
  // A slot taken is most often the one listed_from just handed out.
  const std::size_t position =
      !free && last_ < ids_.size() && ids_[last_] == id ? last_ : listed_position(ids_, id);
  const auto at = ids_.begin() + static_cast<std::ptrdiff_t>(position);
  if (!free) {
    ids_.erase(at);
    if (position < last_) --last_;
  } else if (ids_.size() < 2 * MOST_LISTED) {
    ids_.insert(at, static_cast<std::uint32_t>(id));
    if (position < last_) ++last_;
  } else {
    drop_list();
  }
}

void FreeBitmap::set_freed_taken(std::uint64_t freed, std::uint64_t taken) {
  check_invariant(freed / 8 < bytes_.size() && taken / 8 < bytes_.size(), "pool slot inside its free bitmap");
  bytes_[freed / 8] = static_cast<std::uint8_t>(bytes_[freed / 8] | (1u << (freed % 8)));
  bytes_[taken / 8] = static_cast<std::uint8_t>(bytes_[taken / 8] & ~(1u << (taken % 8)));
  writes_ += 2;
  check_invariant(listing_ && ids_.size() < 2 * MOST_LISTED, "a listed bitmap with room");
  // The same slot given back and taken again leaves the list as it was.
  if (freed == taken) return;
  const std::size_t out = last_ < ids_.size() && ids_[last_] == taken ? last_ : listed_position(ids_, taken);
  check_invariant(out < ids_.size() && ids_[out] == taken, "the slot taken is listed");
  // Where freed goes once taken is out of the list.
  std::size_t in = listed_position(ids_, freed);
  std::uint32_t* list = ids_.data();
  if (in <= out) {
    std::memmove(list + in + 1, list + in, (out - in) * sizeof *list);
  } else {
    --in;
    std::memmove(list + out, list + out + 1, (in - out) * sizeof *list);
  }
  list[in] = static_cast<std::uint32_t>(freed);
  // last_ follows its slot as set() would move it.
  if (out < last_) --last_;
  if (in < last_) ++last_;
}

bool FreeBitmap::list_now() {
  // Ids are listed in 32 bits.
  if (bytes_.size() > UINT32_MAX / 8) return false;
  const std::uint64_t bits = std::uint64_t{8} * bytes_.size();
  ids_.clear();
  for (std::uint64_t id = find_free(bytes_, 0, bits); id != NO_SLOT; id = find_free(bytes_, id + 1, bits)) {
    if (ids_.size() == MOST_LISTED) {
      ids_.clear();
      return false;
    }
    ids_.push_back(static_cast<std::uint32_t>(id));
  }
  listing_ = true;
  return true;
}

std::uint64_t FreeBitmap::listed_from_search(std::uint64_t lo) {
  const std::size_t at = listed_position(ids_, lo);
  if (at == ids_.size()) return NO_SLOT;
  last_ = at;
  return ids_[at];
}

const std::vector<std::uint64_t>& PoolOrder::ids() const {
  if (stale_) {
    ids_ = owner_->order();
    stale_ = false;
  }
  return ids_;
}

namespace {

// Copies n bytes whose source may overlap the destination. Most records are
// a few bytes (a tile mark, a track step's hold): those are copied by loads
// that all come before the stores, without a library call.
void move_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  if (n > 16) {
    std::memmove(to, from, n);
  } else if (n >= 8) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + n - 4, &b, 4);
  } else if (n != 0) {
    const std::uint8_t a = from[0], b = from[n / 2], c = from[n - 1];
    to[0] = a;
    to[n / 2] = b;
    to[n - 1] = c;
  }
}

}  // namespace

void RecordBytes::take_block(RecordBytes& other) {
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  room_ = other.room_;
  owned_ = 1;
  other.room_ = 0;
  other.owned_ = 0;
}

RecordBytes::RecordBytes(RecordBytes&& other) noexcept {
  if (other.owned_) {
    take_block(other);
  } else {
    assign_raw(other.data_, other.size_);
  }
}

RecordBytes& RecordBytes::operator=(RecordBytes&& other) noexcept {
  if (this == &other) return *this;
  // A heap block too big for this room is taken over; anything else is
  // copied, so that a record in a slot keeps its bytes there.
  if (other.owned_ && other.size_ > room_) {
    release();
    take_block(other);
  } else {
    assign_raw(other.data_, other.size_);
  }
  return *this;
}

void RecordBytes::release() {
  if (owned_) delete[] data_;
  owned_ = 0;
  data_ = nullptr;
  room_ = 0;
  size_ = 0;
}

void RecordBytes::check_index(std::size_t i) const {
  check_invariant(i < size_, "byte inside its record");
}

void RecordBytes::reserve_keeping(std::size_t n, std::size_t keep) {
  check_invariant(n <= MOST_BYTES, "record size");
  auto* block = new std::uint8_t[n];
  if (keep != 0) std::memcpy(block, data_, keep);
  release();
  data_ = block;
  room_ = static_cast<std::uint32_t>(n);
  owned_ = 1;
  size_ = static_cast<std::uint32_t>(keep);
}

void RecordBytes::assign_raw(const std::uint8_t* from, std::size_t n) {
  if (n > room_) {
    // The source may be these very bytes: copy before letting them go.
    check_invariant(n <= MOST_BYTES, "record size");
    auto* block = new std::uint8_t[n];
    std::memcpy(block, from, n);
    release();
    data_ = block;
    room_ = static_cast<std::uint32_t>(n);
    owned_ = 1;
  } else {
    move_bytes(data_, from, n);
  }
  size_ = static_cast<std::uint32_t>(n);
}

void RecordBytes::assign(std::size_t n, std::uint8_t fill) {
  if (n > room_) reserve_keeping(n, 0);
  if (n != 0) std::memset(data_, fill, n);
  size_ = static_cast<std::uint32_t>(n);
}

void RecordBytes::resize(std::size_t n, std::uint8_t fill) {
  if (n > room_) reserve_keeping(n, size_);
  if (n > size_) std::memset(data_ + size_, fill, n - size_);
  size_ = static_cast<std::uint32_t>(n);
}

namespace {

// A page's size: small enough that a sparse pool (a damaged file's few
// records far apart) costs little more than its records, large enough that
// pages are few.
constexpr std::size_t PAGE_BYTES = 4096;
// At most 256 slots a page.
constexpr unsigned MOST_PAGE_SHIFT = 8;
// The most room a slot keeps: the largest record size a map may store.
constexpr std::size_t MOST_ROOM = std::size_t{1} << 20;

// The room a slot keeps for records of `size` bytes; records larger than
// the most room each keep a heap block of their own.
std::size_t slot_room(std::size_t size) {
  return size > MOST_ROOM ? 0 : (size + 7) / 8 * 8;
}

// Pages start on a cache line, so that a slot of 32 bytes (the header and
// up to 8 bytes of record) or 64 never spans two.
constexpr std::align_val_t PAGE_ALIGN{64};
static_assert(sizeof(PoolRecord) == 24, "a slot's header takes 24 bytes");

std::uint8_t* room_of(PoolRecord* r) {
  return reinterpret_cast<std::uint8_t*>(r) + sizeof(PoolRecord);
}

}  // namespace

PoolRecords::PoolRecords(const PoolRecords& other)
    : slot_bytes_(other.slot_bytes_), room_(other.room_), shift_(other.shift_), mask_(other.mask_) {
  copy_records(other);
}

PoolRecords::PoolRecords(PoolRecords&& other) noexcept {
  swap(other);
}

PoolRecords& PoolRecords::operator=(const PoolRecords& other) {
  if (this != &other) {
    PoolRecords copy(other);
    swap(copy);
  }
  return *this;
}

PoolRecords& PoolRecords::operator=(PoolRecords&& other) noexcept {
  if (this != &other) {
    drop_pages();
    swap(other);
  }
  return *this;
}

void PoolRecords::swap(PoolRecords& other) noexcept {
  std::swap(pages_, other.pages_);
  std::swap(by_id_, other.by_id_);
  std::swap(slot_bytes_, other.slot_bytes_);
  std::swap(room_, other.room_);
  std::swap(shift_, other.shift_);
  std::swap(mask_, other.mask_);
  std::swap(count_, other.count_);
  std::swap(index_, other.index_);
  std::swap(index_stale_, other.index_stale_);
}

void PoolRecords::set_geometry(std::size_t room) {
  room_ = slot_room(room);
  slot_bytes_ = sizeof(PoolRecord) + room_;
  unsigned shift = 0;
  while (shift < MOST_PAGE_SHIFT && (slot_bytes_ << (shift + 1)) <= PAGE_BYTES) ++shift;
  shift_ = shift;
  mask_ = (std::uint64_t{1} << shift) - 1;
}

void PoolRecords::set_record_size(std::size_t size) {
  if (sized() && room_ == slot_room(size)) return;
  PoolRecords moved;
  moved.set_geometry(size);
  moved.copy_records(*this);
  *this = std::move(moved);
}

std::uint8_t* PoolRecords::new_page() {
  const std::size_t slots = std::size_t{1} << shift_;
  auto* page = static_cast<std::uint8_t*>(::operator new(slot_bytes_* slots, PAGE_ALIGN));
  for (std::size_t k = 0; k < slots; ++k) {
    auto* r = ::new (page + k * slot_bytes_) PoolRecord{};
    r->id = ABSENT;
    r->bytes.rest_in(room_of(r), room_);
  }
  return page;
}

void PoolRecords::drop_pages() {
  const std::size_t slots = std::size_t{1} << shift_;
  for (std::uint8_t* page : pages_) {
    if (page == nullptr) continue;
    for (std::size_t k = 0; k < slots; ++k)
      std::launder(reinterpret_cast<PoolRecord*>(page + k * slot_bytes_))->~PoolRecord();
    ::operator delete(page, PAGE_ALIGN);
  }
  pages_.clear();
  by_id_.clear();
  count_ = 0;
  index_.clear();
  index_stale_ = false;
}

void PoolRecords::copy_records(const PoolRecords& other) {
  for (const PoolRecord& r : other) take(r.id).bytes.assign_raw(r.bytes.data(), r.bytes.size());
}

PoolRecord& PoolRecords::take(std::uint64_t id) {
  check_invariant(id <= UINT32_MAX, "record id");
  if (!sized()) set_geometry(0);
  const std::uint64_t page = id >> shift_;
  if (page >= pages_.size()) pages_.resize(page + 1, nullptr);
  if (pages_[page] == nullptr) pages_[page] = new_page();
  PoolRecord* r = slot(id);
  if (r->id == ABSENT) {
    ++count_;
    index_stale_ = true;
    r->id = id;
    if (id >= by_id_.size()) by_id_.resize(id + 1, nullptr);
    by_id_[id] = r;
  }
  return *r;
}

std::uint64_t PoolRecords::live_from(std::uint64_t id) const {
  for (; id < by_id_.size(); ++id)
    if (by_id_[id] != nullptr) return id;
  return by_id_.size();
}

std::uint64_t PoolRecords::live_before(std::uint64_t id) const {
  for (id = std::min<std::uint64_t>(id, by_id_.size()); id > 0;)
    if (by_id_[--id] != nullptr) return id;
  check_invariant(false, "a record before the iterator");
  return 0;
}

const std::vector<std::uint32_t>& PoolRecords::index() const {
  if (index_stale_) {
    index_.clear();
    index_.reserve(count_);
    for (const PoolRecord& r : *this) index_.push_back(static_cast<std::uint32_t>(r.id));
    index_stale_ = false;
  }
  return index_;
}

const PoolRecord& PoolRecords::operator[](std::size_t i) const {
  const std::vector<std::uint32_t>& at = index();
  check_invariant(i < at.size(), "record index inside the pool");
  return *slot(at[i]);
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
  return *std::prev(end());
}

PoolRecord& PoolRecords::back() {
  return const_cast<PoolRecord&>(std::as_const(*this).back());
}

const PoolRecord* PoolRecords::next_after(std::uint64_t id) const {
  const std::uint64_t at = live_from(id + 1);
  return at < by_id_.size() ? slot(at) : nullptr;
}

void PoolRecords::insert(PoolRecord record) {
  check_invariant(record.id != ABSENT, "record id");
  if (!sized()) set_geometry(record.bytes.size());
  take(record.id).bytes = std::move(record.bytes);
}

void PoolRecords::insert_copy(std::uint64_t id, Bytes bytes) {
  check_invariant(id != ABSENT, "record id");
  if (!sized()) set_geometry(bytes.size());
  take(id).bytes.assign_raw(bytes.data(), bytes.size());
}

void PoolRecords::erase(std::uint64_t id) {
  PoolRecord* r = find(id);
  if (r == nullptr) return;
  r->bytes.rest_in(room_of(r), room_);
  r->id = ABSENT;
  by_id_[id] = nullptr;
  --count_;
  index_stale_ = true;
}

void PoolRecords::clear() {
  drop_pages();
}

void PoolRecords::reserve(std::size_t slots) {
  if (sized()) pages_.reserve((slots + mask_) >> shift_);
}

std::size_t pool_bitmap_bytes(std::uint64_t capacity) {
  return static_cast<std::size_t>((capacity + 8) / 8);
}

std::string_view pool_kind_name(PoolKind kind) {
  return KINDS[static_cast<std::size_t>(kind)].name;
}

std::optional<PoolKind> map_pool_kind(std::size_t index) {
  for (std::size_t k = 0; k < POOL_KIND_COUNT; ++k) {
    if (map_pool_index(static_cast<PoolKind>(k)) == index) return static_cast<PoolKind>(k);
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
  pool.records.set_record_size(static_cast<std::size_t>(record_size));
  pool.free_bitmap.assign(pool_bitmap_bytes(capacity), 0xFF);
  if (linked) {
    pool.next.assign(capacity, 0);
    pool.prev.assign(capacity, 0);
  }
  return pool;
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
  // A free slot on the walk is passed over: freeing a record whose links a
  // damaged file left one-sided keeps the slot linked.
  const std::size_t cap = records.size() + 1;
  std::size_t steps = 0;
  for (std::uint64_t id = head; id != 0;) {
    if (records.find(id)) out.push_back(id);
    if (++steps >= cap || id >= next.size()) break;
    id = next[id];
  }
  return out;
}

namespace {

// A linked pool's links as a live slot leaves.
void unlink(RecordPool& pool, std::uint64_t id) {
  std::uint16_t p = link_at(pool.prev, id);
  std::uint16_t n = link_at(pool.next, id);
  if (p != 0) link_at(pool.next, p) = n;
  if (n != 0) link_at(pool.prev, n) = p;
  if (id == pool.head) pool.head = n;
  if (id == pool.tail) pool.tail = p;
}

// A linked pool's links as a slot is taken: it goes behind the tail.
void link_in(RecordPool& pool, std::uint64_t id) {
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

}  // namespace

void RecordPool::free(std::uint64_t id) {
  if (id >= capacity || is_free(id)) return;
  if (live_count > 0) --live_count;
  if (linked) unlink(*this, id);
  free_bitmap.set(id, true);
  records.erase(id);
  order_changed();
}

std::uint64_t pool_slot_limit(std::optional<PoolKind> kind, bool linked) {
  // A pool without a kind is the map's fifteenth, whose saved-tile chains link in 16 bits.
  const std::uint64_t named = kind ? KINDS[static_cast<std::size_t>(*kind)].id_slots : MAX_LINKED_SLOTS;
  return std::min(named, linked ? MAX_LINKED_SLOTS : MAX_POOL_SLOTS);
}

namespace {

// The first free slot in [lo, limit), else in [1, wrap_hi), by the bitmap.
// Kept apart from next_slot, whose listed case is short.
std::uint64_t scan_for_slot(Bytes bitmap, std::uint64_t lo, std::uint64_t limit, std::uint64_t wrap_hi) {
  const std::uint64_t found = find_free(bitmap, lo, limit);
  if (found != NO_SLOT || wrap_hi == 0) return found;
  return find_free(bitmap, 1, wrap_hi);
}

// The end of the slots the allocator hands out without growing.
std::uint64_t slot_limit(const RecordPool& pool) {
  return std::min({pool.capacity, static_cast<std::uint64_t>(pool.free_bitmap.size()) * 8,
                   pool_slot_limit(pool.kind, pool.linked)});
}

// A nearly full pool (by its counts; the list itself says for sure) reads
// its list of free slots.
bool few_free(const RecordPool& pool) {
  return pool.live_count >= pool.capacity || pool.capacity - pool.live_count <= FreeBitmap::MOST_LISTED;
}

// The slot the allocator hands out next when it need not grow the pool: the
// first free one after the hint, else from id 1 up to the hint (never the
// hint itself), among the slots that the capacity, the bitmap and the slot
// limit cover. NO_SLOT when none is free there.
// Where next_slot looks: from `lo` up to `limit`, then from 1 up to `wrap_hi`.
struct SlotSearch {
  std::uint64_t limit;
  std::uint64_t lo;
  std::uint64_t wrap_hi;
};
SlotSearch slot_search(const RecordPool& pool) {
  const std::uint64_t limit = slot_limit(pool);
  const std::int64_t hint = pool.hint;
  return {limit, static_cast<std::uint64_t>(std::max<std::int64_t>(hint + 1, 1)),
          hint < 2 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(hint), limit)};
}
// next_slot's answer from the listed free slots, `from(lo)` giving the first at or above lo.
template <typename From>
std::uint64_t listed_slot(const SlotSearch& s, From&& from) {
  if (const std::uint64_t after = from(s.lo); after < s.limit) return after;
  const std::uint64_t first = from(1);
  return first < s.wrap_hi ? first : NO_SLOT;
}

std::uint64_t next_slot(RecordPool& pool) {
  const SlotSearch s = slot_search(pool);
  if (few_free(pool) && pool.free_bitmap.list())
    return listed_slot(s, [&](std::uint64_t lo) { return pool.free_bitmap.listed_from(lo); });
  return scan_for_slot(pool.free_bitmap.bytes(), s.lo, s.limit, s.wrap_hi);
}

// The allocator's half of pool_alloc: picks the slot, grows the pool, links
// the id in and marks it taken, storing no record.
std::expected<std::uint32_t, PoolFull> take_slot(RecordPool& pool) {
  const std::uint64_t max_slots = pool_slot_limit(pool.kind, pool.linked);
  // Slot 0 is "none": a pool without slots first gets slot 0, left free for
  // good, so that the allocation below never hands out id 0.
  if (pool.capacity == 0) grow(pool, 1);
  const std::uint64_t found = next_slot(pool);
  const std::uint64_t id = found != NO_SLOT ? found : pool.capacity;
  if (found == NO_SLOT) {
    if (pool.capacity >= max_slots) return std::unexpected(PoolFull{});
    // A step from a damaged file grows the pool only as far as it may go.
    const std::uint64_t step = pool.grow_step < 2 ? 1 : static_cast<std::uint64_t>(pool.grow_step);
    grow(pool, std::min(step, max_slots - pool.capacity));
  }

  if (pool.linked) link_in(pool, id);
  pool.hint = static_cast<std::int32_t>(id);
  pool.free_bitmap.set(id, false);
  ++pool.live_count;
  pool.order_changed();
  return static_cast<std::uint32_t>(id);
}

}  // namespace

std::expected<std::uint32_t, PoolFull> pool_alloc(RecordPool& pool, ByteVec bytes) {
  const auto id = take_slot(pool);
  if (id) pool.records.insert_copy(*id, bytes);
  return id;
}

std::expected<std::uint32_t, PoolFull> pool_alloc_copy(RecordPool& pool, Bytes bytes) {
  const auto id = take_slot(pool);
  if (id) pool.records.insert_copy(*id, bytes);
  return id;
}

std::expected<std::uint32_t, PoolFull> pool_free_alloc_copy(RecordPool& pool, std::uint64_t old,
                                                            Bytes bytes) {
  FreeBitmap& bitmap = pool.free_bitmap;
  // The free leaves this many live, and the allocation after it reads the
  // list when that leaves the pool nearly full. The list keeps the freed
  // slot while it has room; then the allocation's slot comes from the list
  // with the freed one in it, unless the pool must grow.
  const std::uint64_t live_after = pool.live_count > 0 ? pool.live_count - 1 : 0;
  std::uint64_t id = NO_SLOT;
  if (old != 0 && old < pool.capacity && !pool.is_free(old) && bitmap.listing() &&
      bitmap.listed().size() < 2 * FreeBitmap::MOST_LISTED &&
      (live_after >= pool.capacity || pool.capacity - live_after <= FreeBitmap::MOST_LISTED)) {
    id = listed_slot(slot_search(pool), [&](std::uint64_t lo) { return bitmap.listed_from_with(lo, old); });
  }
  if (id == NO_SLOT) {
    pool.free(old);
    return pool_alloc_copy(pool, bytes);
  }
  // The free's effects, then the allocation's, as the two calls make them;
  // the bitmap's two writes are made at once.
  pool.live_count = live_after;
  if (pool.linked) unlink(pool, old);
  pool.records.erase(old);
  if (pool.linked) link_in(pool, id);
  pool.hint = static_cast<std::int32_t>(id);
  bitmap.set_freed_taken(old, id);
  ++pool.live_count;
  pool.order_changed();
  pool.records.insert_copy(id, bytes);
  return static_cast<std::uint32_t>(id);
}

std::expected<std::uint32_t, PoolFull> pool_alloc_free(RecordPool& pool) {
  if (const std::uint64_t id = pool.capacity == 0 ? NO_SLOT : next_slot(pool);
      id != NO_SLOT && churn_usual(pool, id)) {
    churn_in_place(pool, id);
    return static_cast<std::uint32_t>(id);
  }
  const auto id = take_slot(pool);
  // No record was stored, so the free only unlinks the id and marks it free.
  if (id) pool.free(*id);
  return id;
}

void PoolChurn::start() {
  listed_ = false;
  writes_ = pool_.free_bitmap.writes();
  hint_ = pool_.hint;
  records_ = pool_.records.size();
  covered_ = 0;
  repeats_ = !pool_.linked || pool_.live_count == 0 || pool_.tail != 0;
  if (pool_.capacity == 0 || !few_free(pool_) || !pool_.free_bitmap.list()) return;
  // The slots next_slot hands out: listed ones in [1, limit).
  const std::span<const std::uint32_t> all = pool_.free_bitmap.listed();
  const std::uint64_t limit = slot_limit(pool_);
  // The ids are listed once each, ascending: only the first can be 0, and
  // the list most often ends below the limit.
  const std::size_t first = !all.empty() && all.front() == 0 ? 1 : 0;
  const std::size_t end = all.empty() || all.back() < limit ? all.size() : listed_position(all, limit);
  free_ = all.subspan(first, std::max(first, end) - first);
  // With one free slot the call after the first grows the pool.
  if (free_.size() < 2) return;
  // The first after the hint comes next, else the run wraps to the lowest.
  const std::int64_t hint = pool_.hint;
  const std::size_t after = hint < 0 ? 0 : listed_position(free_, static_cast<std::uint64_t>(hint) + 1);
  const std::size_t i = after == free_.size() ? 0 : after;
  at_ = (i == 0 ? free_.size() : i) - 1;
  listed_ = true;
}

std::expected<std::uint32_t, PoolFull> PoolChurn::next_other() {
  if (!unchanged()) start();
  if (listed_)
    if (const std::optional<std::uint32_t> id = step()) return *id;
  const auto id = pool_alloc_free(pool_);
  // The other way may have changed the list: look again. Without a list the
  // run keeps going the other way until something else changes the pool.
  if (listed_) {
    start();
  } else {
    writes_ = pool_.free_bitmap.writes();
    hint_ = pool_.hint;
    records_ = pool_.records.size();
  }
  return id;
}

}  // namespace kelvo::formats
