/*
 * Reads a whole map file into a Map, checks it, and writes it back. Map::parse takes the header
 * and grids, the state blocks, the slot pools and the train extras, runs the checks between pools,
 * and then reads the rules, which must end the file. A Reader carries the position and names what
 * was being read when bytes run out; the validate functions reject ids, counts and links that lead
 * outside their pool, list or map. Map::to_bytes emits the same parts in the same order, so
 * reader, writer and file_size have to change together.
 */
#include "vesk-formats/map.hpp"

#include "vesk-core/try.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/p80.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace kelvo::formats {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the grids are copied as little-endian memory images");

// Entries are positional and read through the layout:: indices, so inserting or swapping one
// changes the meaning of others without a compile error. Among them are the record sizes per pool:
// a 0 there tells read_pool to use the size stored in the pool's own header.
constexpr LayoutDescriptor LAYOUT_9020{34707, 10696, 0,   923, 1244, 6508, 0,  0, 0,   0,   17,
                                       0,     0,     323, 150, 634,  0,    10, 7, 712, 9020};
constexpr LayoutDescriptor LAYOUT_9032{35214, 14964, 0, 0, 0, 0, 0,  0, 0,   0,   0,
                                       0,     0,     0, 0, 0, 0, 14, 8, 866, 9032};

// Both offsets have to equal the sum of their version's header, global and settings block sizes.
// Map::parse cuts those blocks by the layout but the tiles are found by these constants, so
// changing one side alone would make blocks and grids overlap or leave a gap.
constexpr std::size_t TILE_GRID_9020 = 45783;
constexpr std::size_t TILE_GRID_9032 = 50558;

// Indexed by PoolKind.
constexpr std::array<std::uint64_t, POOL_KIND_COUNT> MIN_RECORD_SIZE{
    struct_record::MIN_SIZE, station_record::MIN_SIZE,  person_record::MIN_SIZE,    company_record::MIN_SIZE,
    car_record::MIN_SIZE,    industry_record::MIN_SIZE, anim_record::MIN_SIZE,      p80_record::MIN_SIZE,
    track_record::MIN_SIZE,  train_record::MIN_SIZE,    territory_record::MIN_SIZE, lot_record::MIN_SIZE,
    link_record::MIN_SIZE,   place_record::MIN_SIZE,
};

// The "what" texts of a file too short for what was being read.
constexpr std::string_view WHAT_HEADER = "the header";
constexpr std::string_view WHAT_GRIDS = "the tile and elevation grids";
constexpr std::string_view WHAT_POOL = "a slot pool";
// For a capacity or record size that is not negative but above the format's caps, as opposed to a
// pool the file cuts short.
constexpr std::string_view WHAT_PLAUSIBLE_POOL = "a plausible slot pool";
constexpr std::string_view WHAT_ROUTE = "train route";
constexpr std::string_view WHAT_RING = "train path ring";
constexpr std::string_view WHAT_RULE_COUNT = "the rule count";
constexpr std::string_view WHAT_RULE = "a rule";
constexpr std::string_view WHAT_TOKENS = "rule tokens";
constexpr std::string_view WHAT_CONDITION = "a rule condition";
// Indexed by the position of a text within its rule, 0 to 3, in the order read_rule takes them
// from the file.
constexpr std::array<std::string_view, 4> WHAT_TEXTS{"a rule message", "a rule text", "a rule text",
                                                     "a rule title"};
constexpr std::string_view WHAT_END = "an exact end of file (trailing bytes after the rules)";

std::size_t tile_grid_offset(std::uint32_t version) {
  return version == MAP_VERSION_9020 ? TILE_GRID_9020 : TILE_GRID_9032;
}

// Reads values of T straight out of raw little-endian bytes, so that a
// vector is built from them in one pass without zero-filling it first.
template <typename T>
struct RawIter {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = const T*;
  using reference = T;
  const std::uint8_t* p;

  T operator*() const {
    T v;
    // The address may have any alignment, since pools start at arbitrary byte offsets. Copying the
    // bytes works there, where reading through a cast pointer would not be allowed.
    std::memcpy(&v, p, sizeof(T));
    return v;
  }
  RawIter& operator++() {
    p += sizeof(T);
    return *this;
  }
  RawIter operator++(int) {
    RawIter old = *this;
    p += sizeof(T);
    return old;
  }
  // The distance in values, not bytes. The vector constructor uses it to allocate once, which
  // needs both ends to lie a whole number of T apart.
  difference_type operator-(const RawIter& o) const {
    return (p - o.p) / static_cast<difference_type>(sizeof(T));
  }
  bool operator==(const RawIter& o) const { return p == o.p; }
};

template <typename T>
std::vector<T> raw_vector(Bytes b) {
  // The end is rounded down to whole values, since the iteration stops on pointer equality and
  // would step over an end that is not a multiple away. Seven bytes read as 16-bit values give
  // three, and the last byte is ignored.
  return std::vector<T>(RawIter<T>{b.data()}, RawIter<T>{b.data() + b.size() / sizeof(T) * sizeof(T)});
}

// The reverse: a u16 vector's memory image is its little-endian bytes.
Bytes raw_bytes(const std::vector<std::uint16_t>& v) {
  // The result is a view of the vector's storage, not a copy: it must be written out before the
  // vector changes size or goes away.
  return Bytes(reinterpret_cast<const std::uint8_t*>(v.data()), 2 * v.size());
}

// A cursor over the whole file whose failures name what was being read.
class Reader {
 public:
  explicit Reader(Bytes file, std::size_t pos) : cur_(file, pos) {}

  std::size_t pos() const { return cur_.pos(); }
  std::size_t remaining() const { return cur_.remaining(); }
  // For values that were read but make no sense, such as a negative length. The error carries no
  // position, unlike the one from ran_out, which records where the bytes gave out.
  MapError short_for(std::string_view what) const {
    return MapError{MapError::Truncated{cur_.bytes().size(), what, std::nullopt}};
  }
  MapError ran_out(std::string_view what) const {
    return MapError{MapError::Truncated{cur_.bytes().size(), what, cur_.pos()}};
  }
  std::expected<Bytes, MapError> take(std::uint64_t len, std::string_view what) {
    // The comparison is made in 64 bits, before len is narrowed to size_t. Having passed it, the
    // cursor has enough bytes and its result can be used without a test.
    if (len > cur_.remaining()) return std::unexpected(ran_out(what));
    return *cur_.take(static_cast<std::size_t>(len));
  }
  // An i32 length that must not be negative.
  std::expected<std::int32_t, MapError> count(std::string_view what) {
    auto v = cur_.read<std::int32_t>();
    if (!v) return std::unexpected(ran_out(what));
    // Rejecting negative values here is what lets callers cast the count to an unsigned type; -1
    // would otherwise become an enormous length.
    if (*v < 0) return std::unexpected(short_for(what));
    return *v;
  }
  // An i32 length followed by that many bytes.
  std::expected<Bytes, MapError> sized(std::string_view what) {
    KELVO_TRY(len, count(what));
    return take(static_cast<std::uint64_t>(len), what);
  }

 private:
  ByteCursor cur_;
};

std::vector<std::int32_t> i32_list(Bytes b) {
  return raw_vector<std::int32_t>(b);
}

using Problem = MapError::BadPool::Problem;

// Pool sizes are capped far below the i64 range, so the values fit.
MapError bad_pool(std::size_t index, Problem problem, std::int64_t value, std::uint64_t limit,
                  std::int64_t other = 0) {
  // What value and other mean depends on the problem, and MapError::text reads them by the same
  // convention. For Links, value is the id that holds the link and other is where it points.
  return MapError{MapError::BadPool{static_cast<std::uint32_t>(index), problem, value, other,
                                    static_cast<std::int64_t>(limit)}};
}

bool outside(const RecordPool& pool, std::uint16_t id) {
  // Id 0 stands for "no slot" in links, so it passes here and ends a walk elsewhere. With a
  // capacity of 10, ids 0 to 9 are accepted and 10 is outside.
  return id != 0 && id >= pool.capacity;
}

// Rejects header values and links that later operations would use as
// indices beyond the pool, and records too short for their kind. Records of
// a size the layout fixes are the old layout's, widened when converted.
std::expected<void, MapError> validate_header(const RecordPool& pool, std::size_t index,
                                              std::uint64_t size_override) {
  auto kind = map_pool_kind(index);
  // A size fixed by the layout skips this test, so such records may be shorter than the field
  // table. The later checks therefore read them through field_or_zero.
  if (kind && size_override == 0 && pool.record_size < min_record_size(*kind)) {
    return std::unexpected(bad_pool(index, Problem::RecordSize, static_cast<std::int64_t>(pool.record_size),
                                    min_record_size(*kind)));
  }
  if (pool.live_count > pool.capacity) {
    return std::unexpected(
        bad_pool(index, Problem::LiveCount, static_cast<std::int64_t>(pool.live_count), pool.capacity));
  }
  // The hint is signed, so the negative case is tested before the cast; 0 passes even for a pool
  // without any slots.
  if (pool.hint != 0 && (pool.hint < 0 || static_cast<std::uint64_t>(pool.hint) >= pool.capacity)) {
    return std::unexpected(bad_pool(index, Problem::Hint, pool.hint, pool.capacity));
  }
  // Pools without links are done here, as the tests below concern only the list and its 16-bit
  // ids.
  if (!pool.linked) return {};
  if (pool.capacity > MAX_LINKED_SLOTS) {
    return std::unexpected(
        bad_pool(index, Problem::LinkedCapacity, static_cast<std::int64_t>(pool.capacity), MAX_LINKED_SLOTS));
  }
  // validate_walk starts at the head and indexes the link table by ids, so the head has to be in
  // range before that runs.
  if (outside(pool, pool.head) || outside(pool, pool.tail)) {
    return std::unexpected(bad_pool(index, Problem::HeadTail, pool.head, pool.capacity, pool.tail));
  }
  return {};
}

std::expected<void, MapError> validate_links(const RecordPool& pool, std::size_t index) {
  // Links of free slots are never followed and may hold the growth fill.
  for (const PoolRecord& r : pool.records) {
    // Record ids lie below the capacity and both tables have one entry per slot, so these lookups
    // are in range. Once this passes, a walk can go from record to record without leaving the
    // tables.
    for (std::uint16_t link : {pool.next[r.id], pool.prev[r.id]}) {
      if (outside(pool, link))
        return std::unexpected(
            bad_pool(index, Problem::Links, static_cast<std::int64_t>(r.id), pool.capacity, link));
    }
  }
  return {};
}

// The simulation steps a linked pool's records along its walk from the head,
// and a step writes to the record it visits: the walk must not reach a free
// slot. It may end early or loop back (the steps stop after the record count).
std::expected<void, MapError> validate_walk(const RecordPool& pool, std::size_t index) {
  if (pool.records.empty()) return {};
  std::uint64_t from = 0;
  std::uint64_t id = pool.head;
  // The step limit ends a walk that loops. Take records 1 and 2, head 1 and next[1] = 3: the first
  // step finds record 1, the second finds no record 3 and reports value 3 with other 1. If the
  // head itself is free, from is still 0, which the error text uses to tell the two cases apart.
  for (std::size_t steps = 0; id != 0 && steps <= pool.records.size(); ++steps) {
    if (!pool_record_search(pool, id))
      return std::unexpected(bad_pool(index, Problem::ListedFree, static_cast<std::int64_t>(id),
                                      pool.capacity, static_cast<std::int64_t>(from)));
    from = id;
    id = pool.next[id];
  }
  return {};
}

// The order in which the file's train extras follow: the allocation-order
// walk when it visits exactly the records, else ascending ids.
std::vector<std::uint64_t> read_order(const RecordPool& pool) {
  std::vector<std::uint64_t> ids;
  if (pool.linked) {
    std::uint64_t id = pool.head;
    // The walk may collect one id more than there are records, so a loop ends with a count that
    // cannot match: with three records it stops at four ids.
    while (id != 0 && id < pool.capacity && ids.size() <= pool.records.size()) {
      ids.push_back(id);
      id = pool.next[id];
    }
    // Equal counts are enough. The walk ended, so no id repeats, because a repeated id would lead
    // round again; and validate_walk has shown for a loaded pool that the ids reached have
    // records. Hence each record appears once.
    if (ids.size() == pool.records.size()) return ids;
    ids.clear();
  }
  ids.reserve(pool.records.size());
  for (const PoolRecord& r : pool.records) ids.push_back(r.id);
  return ids;
}

std::expected<RecordPool, MapError> read_pool(Reader& in, std::size_t index, std::uint64_t size_override) {
  KELVO_TRY(head, in.take(pool_header_field::SIZE, WHAT_POOL));
  Bytes h = head;
  std::int32_t capacity = get(h, pool_header_field::CAPACITY);
  std::int32_t stored_size = get(h, pool_header_field::RECORD_SIZE);
  std::int32_t live = get(h, pool_header_field::LIVE_COUNT);
  // Signs are tested before the casts to unsigned below, and the caps before anything is sized
  // from these numbers. The later products, such as 2 * capacity, rely on both.
  if (capacity < 0 || stored_size < 0 || live < 0) return std::unexpected(in.short_for(WHAT_POOL));
  if (static_cast<std::uint64_t>(capacity) > pool_header_field::MAX_CAPACITY ||
      static_cast<std::uint64_t>(stored_size) > pool_header_field::MAX_RECORD_SIZE) {
    return std::unexpected(in.short_for(WHAT_PLAUSIBLE_POOL));
  }
  RecordPool pool;
  pool.capacity = static_cast<std::uint64_t>(capacity);
  pool.record_size = static_cast<std::uint64_t>(stored_size);
  pool.linked = get(h, pool_header_field::LINKED) != 0;
  pool.kept_12 = get(h, pool_header_field::KEPT12);
  pool.hint = get(h, pool_header_field::HINT);
  pool.grow_step = get(h, pool_header_field::GROW_STEP);
  pool.live_count = static_cast<std::uint64_t>(live);
  pool.kept_28 = get(h, pool_header_field::KEPT28);
  pool.head = get(h, pool_header_field::HEAD);
  pool.tail = get(h, pool_header_field::TAIL);
  // Only the reading of records uses the override. pool.record_size keeps the stored number, and
  // write_pool_header puts that same number back into the file.
  const std::uint64_t size = size_override != 0 ? size_override : pool.record_size;
  KELVO_TRY_VOID(validate_header(pool, index, size_override));

  KELVO_TRY(bitmap, in.take(pool_bitmap_bytes(pool.capacity), WHAT_POOL));
  pool.free_bitmap.assign(bitmap.begin(), bitmap.end());

  // Ids with a record: clear bits below the capacity, in ascending order.
  std::vector<std::uint64_t> live_ids;
  for (std::size_t byte = 0; byte * 8 < pool.capacity; ++byte) {
    // A set bit marks a free slot, so the byte is inverted to list the taken ones. Byte 0 holding
    // 0xF5 gives 0x0A, that is bits 1 and 3 and so ids 1 and 3; the same value in byte 1 gives ids
    // 9 and 11.
    unsigned taken = ~pool.free_bitmap[byte] & 0xFFu;
    while (taken != 0) {
      std::uint64_t id = byte * 8 + static_cast<unsigned>(std::countr_zero(taken));
      // Clears the lowest set bit, so ids come out in ascending order, the order in which their
      // records are stored.
      taken &= taken - 1;
      // The last byte can have bits beyond the capacity. With a capacity of 10, bits 2 to 7 of
      // byte 1 belong to no slot and are dropped.
      if (id < pool.capacity) live_ids.push_back(id);
    }
  }
  // Division avoids a product that might wrap, and the test comes before the reserve, so a bitmap
  // claiming many records cannot ask for memory the file does not back. It also guarantees that
  // the takes in the loop below succeed, which is why their results are used untested.
  if (!live_ids.empty() && size > in.remaining() / live_ids.size()) {
    return std::unexpected(in.ran_out(WHAT_POOL));
  }
  pool.records.set_record_size(static_cast<std::size_t>(size));
  // The ids ascend, so the last one is the highest; the reservation is counted in ids, not in
  // records.
  pool.records.reserve(live_ids.empty() ? 0 : live_ids.back() + 1);
  for (std::uint64_t id : live_ids) {
    Bytes rec = *in.take(size, WHAT_POOL);
    pool.records.insert_copy(id, rec);
  }
  // The allocator counts on from the live count: one that disagrees with the
  // taken slots would later pass the capacity, so the slots decide.
  pool.live_count = live_ids.size();
  pool.kind = map_pool_kind(index);

  if (pool.linked) {
    KELVO_TRY(next, in.take(2 * pool.capacity, WHAT_POOL));
    KELVO_TRY(prev, in.take(2 * pool.capacity, WHAT_POOL));
    pool.next = raw_vector<std::uint16_t>(next);
    pool.prev = raw_vector<std::uint16_t>(prev);
    // Links go first: validate_walk uses next[id] as its next index and depends on every record's
    // link being inside the tables.
    KELVO_TRY_VOID(validate_links(pool, index));
    KELVO_TRY_VOID(validate_walk(pool, index));
  }
  pool.order_ids = read_order(pool);
  return pool;
}

// The path-ring steps a train's extras store: its ring size while the path
// is valid, none otherwise.
std::uint64_t stored_ring_size(Bytes train) {
  // The ring size is signed and not yet validated at this point, so zero and negative values count
  // as no stored ring instead of becoming a huge length.
  std::int32_t steps = get(train, train_record::RING_SIZE);
  if (steps <= 0 || get(train, train_record::PATH_VALID) == 0) return 0;
  return static_cast<std::uint64_t>(steps);
}

std::expected<std::vector<TrainExtras>, MapError> read_train_extras(Reader& in, const RecordPool& trains,
                                                                    const LayoutDescriptor& layout) {
  std::vector<TrainExtras> out;
  out.reserve(trains.records.size());
  // The extras carry no train id in the file; only their position tells whose they are. Each
  // block's length also comes from its train's record, so a wrong order would misread the bytes
  // that follow, not merely swap two trains.
  for (std::uint64_t id : trains.order_ids) {
    const PoolRecord* rec = pool_record_search(trains, id);
    if (!rec) continue;
    TrainExtras extras;
    extras.train_id = id;
    std::uint64_t stops = get(rec->bytes, train_record::STOP_COUNT);
    // The stop count is checked against its limit only later, in validate_route. Here the Reader
    // bounds it: more stops than the file has bytes for end in an error.
    KELVO_TRY(stop_bytes, in.take(stops * layout[layout::STOP_ENTRY_SIZE], WHAT_ROUTE));
    extras.stops.assign(stop_bytes.begin(), stop_bytes.end());
    std::uint64_t steps = stored_ring_size(rec->bytes);
    KELVO_TRY(ring_bytes, in.take(steps * layout[layout::RING_STEP_SIZE], WHAT_RING));
    extras.ring.assign(ring_bytes.begin(), ring_bytes.end());
    out.push_back(std::move(extras));
  }
  return out;
}

std::expected<EventFileRecord, MapError> read_rule(Reader& in, const LayoutDescriptor& layout) {
  EventFileRecord rule;
  // The stored order is the fixed part, the condition, the tokens, the operands and the four
  // texts. The token count sits in the fixed part, although the condition comes between it and the
  // lists it sizes.
  KELVO_TRY(fixed, in.take(layout[layout::RULE_FIXED_SIZE], WHAT_RULE));
  rule.fixed.assign(fixed.begin(), fixed.end());
  std::int32_t tokens = get(rule.fixed, rule_field::TOKEN_COUNT);
  if (tokens < 0) return std::unexpected(in.short_for(WHAT_TOKENS));
  KELVO_TRY(condition, in.sized(WHAT_CONDITION));
  // The raw bytes are kept beside the decoded text because to_bytes writes the raw ones; code that
  // edits a text has to update both.
  rule.condition_raw.assign(condition.begin(), condition.end());
  rule.condition = latin1_field(condition);
  // Widened to 64 bits before multiplying, so the largest 32-bit count cannot wrap into a small
  // length. Tokens and operands are separate lists of equal length, not interleaved pairs.
  KELVO_TRY(token_bytes, in.take(4 * static_cast<std::uint64_t>(tokens), WHAT_TOKENS));
  KELVO_TRY(operand_bytes, in.take(4 * static_cast<std::uint64_t>(tokens), WHAT_TOKENS));
  rule.tokens = i32_list(token_bytes);
  rule.operands = i32_list(operand_bytes);
  for (std::size_t t = 0; t < 4; ++t) {
    KELVO_TRY(text, in.sized(WHAT_TEXTS[t]));
    rule.texts_raw[t].assign(text.begin(), text.end());
    rule.texts[t] = latin1_field(text);
  }
  return rule;
}

// A field of a record that may be shorter than the field table (9020
// records are): what lies beyond the record reads as 0.
template <LeValue T>
T field_or_zero(Bytes rec, Field<T> f) {
  return f.end() <= rec.size() ? get(rec, f) : T{0};
}

using TrainProblem = MapError::BadTrain::Problem;

MapError bad_train(std::uint64_t train, TrainProblem problem, std::int64_t value, std::int64_t other = 0,
                   std::int64_t third = 0) {
  // The three numbers have a meaning per problem that the texts in MapError::text depend on. For
  // CarOffMap they are the car, its column and its row.
  return MapError{MapError::BadTrain{train, problem, value, other, third}};
}

bool ring_step(std::int64_t i) {
  return i >= 0 && i < path_ring::STEPS;
}

std::expected<void, MapError> validate_route(std::uint64_t id, Bytes train) {
  namespace tr = train_record;
  // A valid path must fill the ring exactly. The checks after this one address columns and rows by
  // that fixed step count, so another size would put them at the wrong bytes.
  if (field_or_zero(train, tr::PATH_VALID) != 0 && field_or_zero(train, tr::RING_SIZE) != path_ring::STEPS)
    return std::unexpected(bad_train(id, TrainProblem::RingSize, field_or_zero(train, tr::RING_SIZE)));
  const std::int16_t newest = field_or_zero(train, tr::HELD_NEWEST);
  const std::int16_t oldest = field_or_zero(train, tr::HELD_OLDEST);
  // -1 in both fields means that nothing is held. A single -1 is damage and falls to the span test
  // below, because ring_step rejects it.
  const bool none = newest == -1 && oldest == -1;
  if (!none && !(ring_step(newest) && ring_step(oldest)))
    return std::unexpected(bad_train(id, TrainProblem::HeldSpan, newest, oldest));
  if (!none && field_or_zero(train, tr::PATH_VALID) == 0)
    return std::unexpected(bad_train(id, TrainProblem::SpanWithoutPath, newest, oldest));
  const std::uint8_t stops = field_or_zero(train, tr::STOP_COUNT);
  if (stops > route_stop::MAX_STOPS) return std::unexpected(bad_train(id, TrainProblem::StopCount, stops));
  const std::int8_t current = field_or_zero(train, tr::CURRENT_STOP);
  // With three stops the valid values are 0 to 2. A train without stops must have a negative
  // value, since 0 is already not below 0.
  if (current >= 0 && current >= stops)
    return std::unexpected(bad_train(id, TrainProblem::CurrentStop, current, stops));
  // Only a train without stops has no current stop: the steps index the route by it.
  if (current < 0 && stops > 0)
    return std::unexpected(bad_train(id, TrainProblem::NoCurrentStop, current, stops));
  return {};
}

// The held steps of a train's ring lie on the map.
std::expected<void, MapError> validate_held_tiles(const Map& map, std::uint64_t id, Bytes train, Bytes ring) {
  namespace tr = train_record;
  const std::int16_t newest = field_or_zero(train, tr::HELD_NEWEST);
  const std::int16_t oldest = field_or_zero(train, tr::HELD_OLDEST);
  if (newest == -1 && oldest == -1) return {};
  constexpr auto n = static_cast<std::size_t>(path_ring::STEPS);
  // Goes from the oldest held step to the newest and wraps at the ring's end: oldest 30 and newest
  // 1 visit 30, 31, 0 and 1. validate_route must have accepted both ends first, or j could start
  // outside the ring; k limits the walk to one turn.
  for (std::int32_t j = oldest, k = 0; k < path_ring::STEPS; j = (j + 1) % path_ring::STEPS, ++k) {
    const auto i = static_cast<std::size_t>(j);
    // A step that the stored ring does not reach reads as tile (0, 0), which is on the map because
    // both sides are at least 1.
    const bool stored = path_ring::row_at(n, i) + 2 <= ring.size();
    const std::uint16_t x = stored ? get_u16(ring, path_ring::column_at(n, i)) : 0;
    const std::uint16_t y = stored ? get_u16(ring, path_ring::row_at(n, i)) : 0;
    if (x >= map.width || y >= map.height)
      return std::unexpected(bad_train(id, TrainProblem::HeldStepOffMap, j, x, y));
    if (j == newest) break;
  }
  return {};
}

std::expected<void, MapError> validate_car(const Map& map, std::uint64_t train, std::int16_t car, Bytes rec) {
  namespace cr = car_record;
  const std::int16_t owner = field_or_zero(rec, cr::TRAIN);
  // The car stores its train in 16 bits, so the id is narrowed the same way before comparing. As a
  // car names one train, this test also keeps two trains from sharing it.
  if (owner != static_cast<std::int16_t>(train))
    return std::unexpected(bad_train(train, TrainProblem::CarChain, car, owner));
  // The ring step and the tile are examined only for a car that is placed; in others these fields
  // may hold anything.
  if (field_or_zero(rec, cr::PLACED) == 0) return {};
  const std::int16_t index = field_or_zero(rec, cr::RING_INDEX);
  if (!ring_step(index)) return std::unexpected(bad_train(train, TrainProblem::RingIndex, index, car));
  const std::int16_t x = field_or_zero(rec, cr::COLUMN);
  const std::int16_t y = field_or_zero(rec, cr::ROW);
  if (x < 0 || y < 0 || static_cast<std::uint64_t>(x) >= map.width ||
      static_cast<std::uint64_t>(y) >= map.height)
    return std::unexpected(bad_train(train, TrainProblem::CarOffMap, car, x, y));
  return {};
}

// The car chain from the train's first car: a two-way list of the train's
// own cars, none twice, ending at the train's last car. The steps write to
// the cars a link names, so a link to no car is damage, not an end.
std::expected<void, MapError> validate_cars(const Map& map, std::uint64_t id, Bytes train) {
  const RecordPool& cars = map.pool(PoolKind::Car);
  std::vector<bool> seen;
  std::int32_t front = 0;
  std::int32_t car = field_or_zero(train, train_record::FIRST_CAR);
  // Follows the links from front to back, with front holding the car just passed. For cars 4 and
  // 7, FIRST_CAR is 4, car 4 has 0 in front and 7 behind, car 7 has 4 in front and 0 behind, and
  // LAST_CAR is 7. A train without cars needs 0 in both of its fields.
  for (std::size_t steps = 0; car != 0 && steps <= cars.records.size(); ++steps) {
    // Negative ids are sorted out before the cast, so they are reported as a missing car instead
    // of being looked up as a huge id.
    const PoolRecord* rec = car > 0 ? pool_record_search(cars, static_cast<std::uint64_t>(car)) : nullptr;
    if (!rec) return std::unexpected(bad_train(id, TrainProblem::MissingCar, car, front));
    const auto k = static_cast<std::size_t>(car);
    if (k >= seen.size()) seen.resize(k + 1);
    // Passing the train's own id as the second number marks this as a loop. validate_car uses the
    // same problem for a car of another train, and the text tells them apart by that number.
    if (seen[k])
      return std::unexpected(bad_train(id, TrainProblem::CarChain, car, static_cast<std::int64_t>(id)));
    seen[k] = true;
    if (auto ok = validate_car(map, id, static_cast<std::int16_t>(car), rec->bytes); !ok) return ok;
    const std::int16_t in_front = field_or_zero(rec->bytes, car_record::IN_FRONT);
    // The backward link has to name the car the walk came from, or 0 for the first one. A chain
    // that reads well forwards but not backwards is refused.
    if (in_front != front)
      return std::unexpected(bad_train(id, TrainProblem::CarInFront, car, in_front, front));
    front = car;
    car = field_or_zero(rec->bytes, car_record::BEHIND);
  }
  const std::int32_t last = field_or_zero(train, train_record::LAST_CAR);
  if (last != front) return std::unexpected(bad_train(id, TrainProblem::LastCar, last, front));
  return {};
}

// Train records the simulation would run off their ring, route or map with,
// or whose car chains loop or cross.
std::expected<void, MapError> validate_trains(const Map& map) {
  const RecordPool& trains = map.pool(PoolKind::Train);
  const RecordPool& companies = map.pool(PoolKind::Company);
  // read_train_extras made one entry per train record, so going through the extras reaches each
  // train and has its ring at hand.
  for (const TrainExtras& e : map.train_extras) {
    const PoolRecord* r = pool_record_search(trains, e.train_id);
    if (!r) continue;
    // The route goes first because the held-tile walk takes its start and end from fields that
    // only validate_route has confirmed.
    if (auto ok = validate_route(r->id, r->bytes); !ok) return ok;
    if (auto ok = validate_held_tiles(map, r->id, r->bytes, e.ring); !ok) return ok;
    if (auto ok = validate_cars(map, r->id, r->bytes); !ok) return ok;
    // Deletion, upkeep and unloading book on the owner; 0 is a train of no company.
    const std::int32_t owner = field_or_zero(r->bytes, train_record::OWNER);
    if (owner != 0 && (owner < 0 || !pool_record_search(companies, static_cast<std::uint64_t>(owner))))
      return std::unexpected(bad_train(r->id, TrainProblem::Owner, owner));
  }
  return {};
}

using CargoProblem = MapError::BadCargo::Problem;

std::unexpected<MapError> bad_cargo(std::uint64_t id, CargoProblem problem, std::int64_t value) {
  return std::unexpected(MapError{MapError::BadCargo{id, problem, value}});
}

// Lots index the stations' and the cargo tables by their cargo, and the
// deliveries write to the stations and places they name.
std::expected<void, MapError> validate_cargo(const Map& map) {
  const RecordPool& stations = map.pool(PoolKind::Station);
  const RecordPool& lots = map.pool(PoolKind::Lot);
  auto station = [&](std::int64_t id) {
    // Id 0 is refused here; callers for which 0 means "none" have to let it through before asking.
    return id > 0 && pool_record_search(stations, static_cast<std::uint64_t>(id));
  };
  for (const PoolRecord& r : lots.records) {
    // The byte is taken as signed, so 200 becomes -56 and is refused as negative. The accepted
    // range is 0 to 43.
    const auto cargo = static_cast<std::int8_t>(field_or_zero(r.bytes, lot_record::CARGO));
    if (cargo < 0 || cargo >= static_cast<std::int8_t>(station_record::CARGO_KINDS))
      return bad_cargo(r.id, CargoProblem::LotCargo, cargo);
    const std::uint16_t waiting = field_or_zero(r.bytes, lot_record::WAITING_AT);
    if (waiting != 0 && !station(waiting)) return bad_cargo(r.id, CargoProblem::WaitingStation, waiting);
  }
  for (const PoolRecord& r : map.pool(PoolKind::Car).records) {
    const std::int32_t l = field_or_zero(r.bytes, car_record::LOT);
    if (l == 0) continue;
    // Goes from the car to its lot and on to the station where that was loaded. The loading
    // station is checked only for lots on a car, and both a missing lot and a missing station give
    // the same error with the lot's id.
    const PoolRecord* lot = l > 0 ? pool_record_search(lots, static_cast<std::uint64_t>(l)) : nullptr;
    if (!lot || !station(field_or_zero(lot->bytes, lot_record::LOADING_STATION)))
      return bad_cargo(r.id, CargoProblem::LoadingStation, l);
  }
  for (const PoolRecord& r : stations.records) {
    const std::int32_t place = field_or_zero(r.bytes, station_record::PLACE);
    if (place != 0 &&
        !(place > 0 && pool_record_search(map.pool(PoolKind::Place), static_cast<std::uint64_t>(place))))
      return bad_cargo(r.id, CargoProblem::StationPlace, place);
  }
  return {};
}

// Company records are never freed, so an owner names one or is 0; and
// laying track over a tile extends the piece its tile names, which must be
// there, as must the piece of a tile marked as track: the earthworks beside
// a new route book on it. Removing a piece clears the id and the mark together.
std::expected<void, MapError> validate_tracks(const Map& map) {
  const RecordPool& companies = map.pool(PoolKind::Company);
  const RecordPool& tracks = map.pool(PoolKind::Track);
  for (const PoolRecord& r : tracks.records) {
    const std::uint8_t owner = field_or_zero(r.bytes, track_record::OWNER);
    // Owner 0 is a piece without a company; other values must have a company record.
    if (owner != 0 && !pool_record_search(companies, owner))
      return std::unexpected(MapError{MapError::BadTrack{r.id, owner}});
  }
  for (std::size_t i = 0; i < map.tile_count(); ++i) {
    const Bytes tile = map.tile(i);
    const std::uint16_t track = get(tile, tile_field::TRACK);
    const bool marked = (get(tile, tile_field::FLAGS) & tile_field::FLAG_HAS_TRACK) != 0;
    // A tile that names a piece is judged by whether the piece exists, whatever its mark says. A
    // tile that names none is damaged only if it is marked as track.
    if (track != 0 ? !pool_record_search(tracks, track) : marked)
      return std::unexpected(MapError{MapError::BadTile{i % map.width, i / map.width, track}});
  }
  return {};
}

// Counts of the global state block that index fixed-size lists.
std::expected<void, MapError> validate_lists(const ByteVec& global, std::uint32_t version) {
  namespace g = global_field;
  struct ListCount {
    std::string_view what;
    Field<std::int32_t> at9020, at9032;
    std::size_t limit;
  };
  constexpr std::array<ListCount, 2> LISTS{{
      {"company count", g::COMPANY_COUNT_9020, g::COMPANY_COUNT, g::MAX_COMPANIES},
      {"player count", g::PLAYER_COUNT_9020, g::PLAYER_COUNT, g::MAX_PLAYERS},
  }};
  for (const ListCount& list : LISTS) {
    // The two versions keep the same count at different places in the block, so picking the field
    // by version is essential; the limit is shared.
    std::int32_t n = get(global, version == MAP_VERSION_9020 ? list.at9020 : list.at9032);
    if (n > static_cast<std::int64_t>(list.limit)) {
      return std::unexpected(
          MapError{MapError::BadCount{list.what, n, static_cast<std::int64_t>(list.limit)}});
    }
  }
  return {};
}

// Where the grids start and how many bytes they take, for a header read.
std::size_t grid_start(const MapHeader& h) {
  return tile_grid_offset(h.version);
}
std::size_t grid_bytes(const MapHeader& h) {
  // Elevations have one more column and one more row than tiles, at two bytes each: a map of 2 by
  // 3 has 6 tiles but 3 * 4 = 12 elevations in 24 bytes. read_map_header limits the sides before
  // it calls this.
  return TILE_SIZE * h.width * h.height + 2 * (h.width + 1) * (h.height + 1);
}

// Reads the header and grids into `out`; answers the offset after them.
std::expected<std::size_t, MapError> read_grids_into(Bytes file, MapGrids& out) {
  KELVO_TRY(header, read_map_header(file, file.size()));
  const std::size_t start = grid_start(header);
  const std::size_t tile_bytes = TILE_SIZE * header.width * header.height;
  out.version = header.version;
  out.width = header.width;
  out.height = header.height;
  out.name = std::move(header.name);
  out.second_text = std::move(header.second_text);
  // read_map_header has already confirmed that both grids fit in the file, so the two cuts need no
  // test of their own. The elevations start right after the last tile.
  Bytes tiles = sub(file, start, tile_bytes);
  out.tiles.assign(tiles.begin(), tiles.end());
  out.elevations = raw_vector<std::uint16_t>(sub(file, start + tile_bytes, grid_bytes(header) - tile_bytes));
  // Using header after the moves above is fine: only its texts were moved from, and this sum needs
  // just the version and the two sides.
  return start + grid_bytes(header);
}

}  // namespace

const LayoutDescriptor* layout_for(std::uint32_t version) {
  if (version == MAP_VERSION_9020) return &LAYOUT_9020;
  if (version == MAP_VERSION_9032) return &LAYOUT_9032;
  // Null marks an unsupported version, and read_map_header uses that as its version test. A new
  // version needs a branch here and in tile_grid_offset.
  return nullptr;
}

std::uint64_t min_record_size(PoolKind kind) {
  return MIN_RECORD_SIZE[static_cast<std::size_t>(kind)];
}

std::string MapError::text() const {
  // std::visit needs an overload for each alternative of the error, so an error type added without
  // a text does not compile.
  struct Display {
    std::string operator()(const Truncated& e) const {
      return fmt::format("file is {} bytes, too short for {}", e.len, e.what);
    }
    std::string operator()(const BadMagic& e) const {
      // In decimal these are 9020 (0x233c) and 9032 (0x2348), the numbers the version constants
      // are named after.
      return fmt::format("unsupported version {:#x}, expected 0x233c or 0x2348", e.version);
    }
    std::string operator()(const BadSize& e) const {
      return fmt::format("implausible map size {}x{}", e.width, e.height);
    }
    std::string operator()(const BadPool& e) const {
      auto kind = map_pool_kind(e.pool);
      std::string_view name = kind ? pool_kind_name(*kind) : "unnamed";
      return fmt::format("damaged slot pool {} ({}): {}", e.pool, name, problem(e, name));
    }
    static std::string problem(const BadPool& e, std::string_view kind) {
      switch (e.problem) {
        case BadPool::Problem::RecordSize:
          return fmt::format("record size {} is below the {} bytes a {} record needs", e.value, e.limit,
                             kind);
        case BadPool::Problem::LiveCount:
          return fmt::format("live count {} exceeds the capacity {}", e.value, e.limit);
        case BadPool::Problem::Hint:
          return fmt::format("allocation hint {} is outside the capacity {}", e.value, e.limit);
        case BadPool::Problem::LinkedCapacity:
          return fmt::format("{} linked slots exceed the {} that 16-bit links reach", e.value, e.limit);
        case BadPool::Problem::HeadTail:
          return fmt::format("list head {} or tail {} is outside the capacity {}", e.value, e.other, e.limit);
        case BadPool::Problem::Links:
          return fmt::format("a link of id {} points to {}, outside the capacity {}", e.value, e.other,
                             e.limit);
        case BadPool::Problem::ListedFree:
          // An other of 0 means that the walk had not left the head yet, so there is no linking id
          // to name.
          return e.other == 0 ? fmt::format("list head {} is a free slot", e.value)
                              : fmt::format("id {} links to {}, a free slot", e.other, e.value);
      }
      return "unknown problem";
    }
    std::string operator()(const BadCount& e) const {
      return fmt::format("{} {} is above the limit of {}", e.what, e.value, e.limit);
    }
    std::string operator()(const BadCargo& e) const {
      using P = BadCargo::Problem;
      switch (e.problem) {
        case P::LotCargo:
          return fmt::format("damaged lot {}: its cargo {} is not 0 to 43", e.id, e.value);
        case P::WaitingStation:
          return fmt::format("damaged lot {}: it waits at station {}, which does not exist", e.id, e.value);
        case P::LoadingStation:
          return fmt::format("damaged car {}: its lot {} was not loaded at an existing station", e.id,
                             e.value);
        case P::StationPlace:
          return fmt::format("damaged station {}: its place {} does not exist", e.id, e.value);
      }
      return "unknown problem";
    }
    std::string operator()(const BadTrack& e) const {
      return fmt::format("damaged track {}: its owner {} is no company", e.track, e.owner);
    }
    std::string operator()(const BadTile& e) const {
      return e.track == 0 ? fmt::format("damaged tile ({}, {}): it is marked as track but names no piece",
                                        e.column, e.row)
                          : fmt::format("damaged tile ({}, {}): its track {} is no track piece", e.column,
                                        e.row, e.track);
    }
    std::string operator()(const BadTrain& e) const {
      return fmt::format("damaged train {}: {}", e.train, problem(e));
    }
    static std::string problem(const BadTrain& e) {
      using P = BadTrain::Problem;
      switch (e.problem) {
        case P::RingSize:
          return fmt::format("its path ring holds a path but has {} steps, not 32", e.value);
        case P::HeldSpan:
          // validate_route passes the newest step first and the oldest second. Printing them in
          // reverse makes the span read from oldest to newest.
          return fmt::format("its held span {} to {} is not two ring steps 0 to 31, nor both -1", e.other,
                             e.value);
        case P::SpanWithoutPath:
          return fmt::format("it holds ring steps {} to {} of a ring without a path", e.other, e.value);
        case P::HeldStepOffMap:
          return fmt::format("its held ring step {} lies on tile ({}, {}), off the map", e.value, e.other,
                             e.third);
        case P::RingIndex:
          // Here the ring step comes first and the car second, the other way round from the texts
          // for a car that is off the map.
          return fmt::format("car {} stands on ring step {}, outside 0 to 31", e.other, e.value);
        case P::CarOffMap:
          return fmt::format("car {} stands on tile ({}, {}), off the map", e.value, e.other, e.third);
        case P::StopCount:
          return fmt::format("its route has {} stops, more than 128", e.value);
        case P::CurrentStop:
          return fmt::format("its current stop {} is not below its {} stops", e.value, e.other);
        case P::CarChain:
          return e.other == static_cast<std::int64_t>(e.train)
                     ? fmt::format("its car chain comes back to car {}", e.value)
                     : fmt::format("its car chain names car {} of train {}", e.value, e.other);
        case P::MissingCar:
          // An other of 0 says that no car was passed yet, so the missing one is the train's
          // first.
          return e.other == 0
                     ? fmt::format("its first car {} does not exist", e.value)
                     : fmt::format("car {} has car {} behind it, which does not exist", e.other, e.value);
        case P::CarInFront:
          return fmt::format("car {} names car {} in front of it, not {}", e.value, e.other, e.third);
        case P::LastCar:
          return fmt::format("its last car is {}, not {} that ends its car chain", e.value, e.other);
        case P::Owner:
          return fmt::format("its owner {} is no company", e.value);
        case P::NoCurrentStop:
          return fmt::format("its route has {} stops but its current stop is {}", e.other, e.value);
      }
      return "unknown problem";
    }
  };
  return std::visit(Display{}, error);
}

std::expected<MapHeader, MapError> read_map_header(Bytes prefix, std::uint64_t file_size) {
  auto short_for = [&](std::string_view what, std::uint64_t at) {
    return MapError{MapError::Truncated{file_size, what, at}};
  };
  // The prefix may be just the start of the file, while file_size is the length of the whole. Both
  // must cover the fixed header: the first is read here, the second is what the grid test relies
  // on.
  if (file_size < header_field::PREFIX_SIZE || prefix.size() < header_field::PREFIX_SIZE)
    return std::unexpected(short_for(WHAT_HEADER, 0));
  MapHeader out;
  out.version = get(prefix, header_field::VERSION);
  if (!layout_for(out.version)) return std::unexpected(MapError{MapError::BadMagic{out.version}});
  const std::uint32_t w = get(prefix, header_field::WIDTH);
  const std::uint32_t h = get(prefix, header_field::HEIGHT);
  // Keeping both sides between 1 and the limit lets grid_bytes multiply them, and lets later code
  // divide by the width.
  if (w < 1 || w > MAX_MAP_SIDE || h < 1 || h > MAX_MAP_SIDE)
    return std::unexpected(MapError{MapError::BadSize{w, h}});
  out.width = w;
  out.height = h;
  // Only sizes are compared, so this works without the grid bytes at hand. It is the guarantee on
  // which read_grids_into cuts the tiles and elevations.
  if (!in_bounds(file_size, grid_start(out), grid_bytes(out)))
    return std::unexpected(short_for(WHAT_GRIDS, grid_start(out)));
  out.name = latin1_field(sub(prefix, header_field::NAME.offset, header_field::NAME.count));
  out.second_text =
      latin1_field(sub(prefix, header_field::SECOND_TEXT.offset, header_field::SECOND_TEXT.count));
  return out;
}

std::expected<MapGrids, MapError> read_map_grids(Bytes file) {
  MapGrids grids;
  // Stops after the grids, so a file with damaged pools or rules can still give its tiles,
  // elevations and texts here while Map::parse refuses it.
  KELVO_TRY_VOID(read_grids_into(file, grids));
  return grids;
}

std::expected<Map, MapError> Map::parse(Bytes file) {
  MapGrids grids;
  KELVO_TRY(grids_end, read_grids_into(file, grids));

  Map map;
  map.name = std::move(grids.name);
  map.second_text = std::move(grids.second_text);
  map.tiles = std::move(grids.tiles);
  map.elevations = std::move(grids.elevations);
  map.width = grids.width;
  map.height = grids.height;
  map.version = grids.version;
  // The lookup cannot be null here: read_map_header has refused versions without a layout.
  map.layout = *layout_for(map.version);

  // The three blocks end exactly where the tile grid starts.
  const std::size_t header_size = map.layout[layout::HEADER_LESS_198] + layout::HEADER_EXTRA;
  const std::size_t global_size = map.layout[layout::GLOBAL_SIZE];
  Bytes header = sub(file, 0, header_size);
  Bytes global = sub(file, header_size, global_size);
  Bytes settings = sub(file, header_size + global_size, SETTINGS_BLOCK_SIZE);
  map.header.assign(header.begin(), header.end());
  map.global.assign(global.begin(), global.end());
  map.settings.assign(settings.begin(), settings.end());
  KELVO_TRY_VOID(validate_lists(map.global, map.version));

  // From here on the members hold the running clock. The bytes in the global and settings blocks
  // keep the loaded values until store_clock writes the members over them.
  map.clock_minutes = get(global, global_field::CLOCK);
  map.year = get(global, global_field::YEAR);
  map.month = get(global, global_field::MONTH);
  map.day = get(global, global_field::DAY);
  map.hour = get(global, global_field::HOUR);
  map.minute = get(global, global_field::MINUTE);
  map.speed = get(global, global_field::SPEED);
  map.carried = get_i32(settings, SETTINGS_CARRIED);
  map.stored_checksum = get(header, header_field::CHECKSUM);

  Reader in(file, grids_end);
  for (std::size_t i = 0; i < MAP_POOL_COUNT; ++i) {
    // The pools have no names in the file; their position alone gives their kind and their size
    // override. Each starts where the previous one ended.
    KELVO_TRY(pool, read_pool(in, i, map.layout[layout::FIRST_POOL_RECORD_SIZE + i]));
    map.pools[i] = std::move(pool);
  }
  KELVO_TRY(extras, read_train_extras(in, map.pool(PoolKind::Train), map.layout));
  map.train_extras = std::move(extras);
  // These checks look across pools, from trains to cars and companies, from lots to stations and
  // from tiles to tracks, so they can run only once the pools and the extras are in place.
  KELVO_TRY_VOID(validate_trains(map));
  KELVO_TRY_VOID(validate_cargo(map));
  KELVO_TRY_VOID(validate_tracks(map));

  KELVO_TRY(rule_count, in.count(WHAT_RULE_COUNT));
  // The count is just a claim until the rules have been read. The cap limits what is reserved for
  // it, and a count that is too high fails in read_rule when the bytes run out.
  map.rules.reserve(std::min<std::size_t>(static_cast<std::size_t>(rule_count), RULE_RESERVE_CAP));
  for (std::int32_t r = 0; r < rule_count; ++r) {
    KELVO_TRY(rule, read_rule(in, map.layout));
    map.rules.push_back(std::move(rule));
  }
  // Leftover bytes mean that some length before them was misread or that the file is not of this
  // form, so the map is refused instead of dropping them.
  if (in.remaining() != 0) return std::unexpected(in.short_for(WHAT_END));
  return map;
}

void Map::write_date_fields(MutBytes global_block) const {
  // Speed and the carried minutes are not part of the date; write_clock adds them for a full save.
  put(global_block, global_field::CLOCK, clock_minutes);
  put(global_block, global_field::YEAR, year);
  put(global_block, global_field::MONTH, month);
  put(global_block, global_field::DAY, day);
  put(global_block, global_field::HOUR, hour);
  put(global_block, global_field::MINUTE, minute);
}

void Map::write_clock(MutBytes global_block, MutBytes settings_block) const {
  // Writes into the blocks it is given and leaves the map alone, so to_bytes can apply it to the
  // output while store_clock applies it to the map's own blocks.
  write_date_fields(global_block);
  put(global_block, global_field::SPEED, speed);
  put_le<std::int32_t>(settings_block, SETTINGS_CARRIED, carried);
}

void Map::store_clock() {
  write_clock(global, settings);
}

bool Map::replace_rule(std::size_t index, EventFileRecord rule) {
  if (index >= rules.size()) return false;
  rules[index] = std::move(rule);
  return true;
}

void Map::append_rule(EventFileRecord rule) {
  rules.push_back(std::move(rule));
}

bool Map::remove_rule(std::size_t index) {
  if (index >= rules.size()) return false;
  // Later rules move down by one, so an index kept from before then names the rule after it.
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool Map::swap_rule_with_next(std::size_t index) {
  // The first test is not redundant: for the largest size_t, index + 1 wraps to 0 and would pass
  // the second one.
  if (index >= rules.size() || index + 1 >= rules.size()) return false;
  std::swap(rules[index], rules[index + 1]);
  return true;
}

bool Map::insert_rule_copy(std::size_t index) {
  if (index >= rules.size()) return false;
  // Copied before the insertion, which may move the vector's storage. The copy lands right after
  // its original: rules A, B, C with index 1 become A, B, B, C.
  EventFileRecord copy = rules[index];
  rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(copy));
  return true;
}

void write_pool_header(ByteWriter& out, const RecordPool& pool) {
  namespace f = pool_header_field;
  // Starts as zeros, so header bytes that no field covers are written as 0.
  std::array<std::uint8_t, f::SIZE> h{};
  const MutBytes b(h);
  put(b, f::CAPACITY, static_cast<std::int32_t>(pool.capacity));
  put(b, f::RECORD_SIZE, static_cast<std::int32_t>(pool.record_size));
  // The flag is reduced to 0 or 1, so another non-zero value in a loaded file comes back as 1.
  put(b, f::LINKED, pool.linked ? 1 : 0);
  put(b, f::KEPT12, pool.kept_12);
  put(b, f::HINT, pool.hint);
  put(b, f::GROW_STEP, pool.grow_step);
  put(b, f::LIVE_COUNT, static_cast<std::int32_t>(pool.live_count));
  put(b, f::KEPT28, pool.kept_28);
  put(b, f::HEAD, pool.head);
  put(b, f::TAIL, pool.tail);
  out.bytes(b);
}

namespace {

// Adds up the parts that to_bytes writes, so a part added there needs its term here. In a rule,
// the condition and the four texts each have a 4-byte length in front: three tokens and five empty
// strings make 4 * 6 + 5 * 4 = 44 bytes besides the fixed part.
std::size_t file_size(const Map& map) {
  std::size_t n = map.header.size() + map.global.size() + map.settings.size();
  n += map.tiles.size() + 2 * map.elevations.size();
  for (const RecordPool& pool : map.pools) {
    n += pool_header_field::SIZE + pool.free_bitmap.size();
    for (const PoolRecord& r : pool.records) n += r.bytes.size();
    if (pool.linked) n += 2 * (pool.next.size() + pool.prev.size());
  }
  for (const TrainExtras& e : map.train_extras) n += e.stops.size() + e.ring.size();
  n += 4;
  for (const EventFileRecord& rule : map.rules) {
    n += rule.fixed.size() + 4 + rule.condition_raw.size() + 4 * (rule.tokens.size() + rule.operands.size());
    for (const ByteVec& t : rule.texts_raw) n += 4 + t.size();
  }
  return n;
}

void write_pool(ByteWriter& out, const RecordPool& pool) {
  write_pool_header(out, pool);
  out.bytes(pool.free_bitmap);
  // Records go out in the pool's iteration order without their ids. The reader assigns ids from
  // the clear bits of the bitmap, so bitmap and records have to describe the same slots.
  for (const PoolRecord& r : pool.records) out.bytes(r.bytes);
  if (pool.linked) out.bytes(raw_bytes(pool.next)).bytes(raw_bytes(pool.prev));
}

}  // namespace

ByteVec Map::to_bytes() const {
  ByteWriter out(file_size(*this));
  out.bytes(header).bytes(global).bytes(settings);
  // This view covers just the three blocks written so far, which is why the last subspan needs no
  // length. It has to be finished with before more is appended, since growing the output could
  // move the bytes it points to.
  MutBytes all(out.vec());
  MutBytes header_copy = all.subspan(0, header.size());
  write_clock(all.subspan(header.size(), global.size()), all.subspan(header.size() + global.size()));
  const bool checksummed = version == MAP_VERSION_9032;
  // The checksum runs over the file with its own field at 0, so the loaded value must be cleared
  // first. The 9020 header goes out with those bytes untouched.
  if (checksummed) put(header_copy, header_field::CHECKSUM, 0);

  out.bytes(tiles);
  out.bytes(raw_bytes(elevations));
  for (const RecordPool& pool : pools) write_pool(out, pool);
  // The reader hands each train the extras that follow in the Train pool's
  // walk; the running list is sorted by id, which differs once an id is reused.
  for (std::uint64_t id : read_order(pool(PoolKind::Train))) {
    const auto e = std::ranges::find(train_extras, id, &TrainExtras::train_id);
    if (e != train_extras.end()) out.bytes(e->stops).bytes(e->ring);
  }
  out.i32(static_cast<std::int32_t>(rules.size()));
  for (const EventFileRecord& rule : rules) {
    // The token count is stored only inside the fixed part. Code that changes the tokens or
    // operands must keep both lists at the length that field gives, or the reader will split the
    // following bytes differently.
    out.bytes(rule.fixed);
    out.i32(static_cast<std::int32_t>(rule.condition_raw.size())).bytes(rule.condition_raw);
    for (std::int32_t t : rule.tokens) out.i32(t);
    for (std::int32_t o : rule.operands) out.i32(o);
    for (const ByteVec& text : rule.texts_raw) out.i32(static_cast<std::int32_t>(text.size())).bytes(text);
  }
  ByteVec bytes = out.take();
  // The sum is worked out as an argument, before put stores anything, so it still sees the cleared
  // field.
  if (checksummed) put(bytes, header_field::CHECKSUM, map_checksum(bytes));
  return bytes;
}

std::uint32_t map_checksum(Bytes file) {
  // Both sums wrap modulo 2^32 by design of unsigned arithmetic, and the result depends on that.
  // An empty input gives 0.
  std::uint32_t s = 0;
  std::uint32_t k = 0;
  for (std::uint8_t b : file) {
    s += b;
    // Doubling k makes the result depend on byte order, and the top byte is fed back in lower
    // down. For the single byte 1, s is 1 and k is 131073; the final steps give 131073 + 65537 =
    // 196610, and adding 196610 >> 16 = 3 gives 196613.
    k = 2 * k + 4 * (k >> 24) + b * 131073u;
  }
  k += (s >> 16) + s * 65537u;
  return k + (k >> 16);
}

std::optional<std::uint32_t> map_stored_checksum(Bytes prefix) {
  // The length is tested before any field is read, so a short prefix gives nothing instead of a
  // read past its end. Files of version 9020 also give nothing.
  if (prefix.size() < MAP_CHECKSUM_BYTES || get(prefix, header_field::VERSION) != MAP_VERSION_9032)
    return std::nullopt;
  return get(prefix, header_field::CHECKSUM);
}

}  // namespace kelvo::formats
