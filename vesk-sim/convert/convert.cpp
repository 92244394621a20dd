/*
 * Turns a map of version 9020 into one of version 9032. convert_map works on a copy: it rebuilds
 * the header, global state and rule records from span tables that say where bytes move, redraws
 * the terrain, widens pool records in place, repacks the stops and cars of trains, and ends with
 * upgrade_map, which derives fields in the new layout. save_fixups stands apart and refreshes the
 * player fields from the person records. Added bytes are zero, a set value or a repeating fill
 * pattern whose phase depends on their position.
 */
#include "vesk-sim/convert/convert.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-formats/terrain.hpp"

#include <algorithm>
#include <cstring>
#include <span>

namespace kelvo::sim {

namespace {

using formats::Map;
using formats::PoolKind;

// One span of a new block: copied from the old block, zero or fill.
struct Span {
  // Only Old reads the from offset; Zero and Fill ignore it.
  enum class Src : std::uint8_t { Old, Zero, Fill };
  std::size_t to = 0;
  std::size_t len = 0;
  Src src = Src::Old;
  std::size_t from = 0;
};
using S = Span::Src;

constexpr std::size_t HEADER_9020 = 34905;
constexpr std::size_t HEADER_9032 = 35412;
constexpr std::size_t GLOBAL_9020 = 10696;
constexpr std::size_t GLOBAL_9032 = 14964;
constexpr std::size_t RULE_9020 = 712;
constexpr std::size_t RULE_9032 = 866;

// Bytes 0 to 3 and 35049 to 35183 lie in no span: convert_header writes the version into the first
// range and 15 entries of 9 bytes into the second.
constexpr std::array<Span, 7> HEADER_SPANS{{
    {4, 34539, S::Old, 4},
    {34543, 3, S::Zero, 0},
    {34546, 161, S::Old, 34546},
    {34707, 342, S::Old, 34197},  // the old table's 38 entries
    {35184, 30, S::Zero, 0},
    {35214, 198, S::Old, 34707},
}};
constexpr std::size_t HEADER_NEW_ENTRIES = 35049;
constexpr std::size_t HEADER_NEW_ENTRY_COUNT = 15;

// The spans cover 0 to 14963 without a gap. Some old bytes are used twice: 178 to 220 keep their
// place through the first span and are copied again to 226.
constexpr std::array<Span, 20> GLOBAL_SPANS{{
    {0, 221, S::Old, 0},         {221, 5, S::Zero, 0},        {226, 43, S::Old, 178},
    {269, 12, S::Zero, 0},       {281, 2, S::Old, 233},       {283, 38, S::Old, 223},
    {321, 15, S::Zero, 0},       {336, 169, S::Old, 261},     {505, 32, S::Old, 442},
    {537, 12, S::Zero, 0},       {549, 731, S::Old, 462},     {1280, 158, S::Zero, 0},
    {1438, 9363, S::Old, 1197},  {10801, 112, S::Old, 10584}, {10913, 3452, S::Fill, 0},
    {14365, 524, S::Old, 10025}, {14889, 1, S::Old, 10549},   {14890, 10, S::Old, 10550},
    {14900, 4, S::Old, 10556},   {14904, 60, S::Fill, 0},
}};
constexpr std::size_t GLOBAL_FILL_SHIFT = 3;
constexpr std::size_t GLOBAL_CLEARED_BIT_AT = 14889;
constexpr std::uint8_t GLOBAL_CLEARED_BIT = 0x08;

// Old bytes 660 to 663 are not carried over; the four new bytes at 814, which no span covers, are
// set by convert_rule.
constexpr std::array<Span, 7> RULE_SPANS{{
    {0, 373, S::Old, 0},
    {373, 77, S::Zero, 0},
    {450, 273, S::Old, 373},
    {723, 77, S::Zero, 0},
    {800, 14, S::Old, 646},
    {818, 48, S::Old, 664},
}};
constexpr std::size_t RULE_ONE_AT = 814;

// These numbers must agree with COMPANY_SPANS: 991 + 73 * 32 = 3327 is where the old tail starts,
// and 1145 + 493 * 32 = 16921 is where it lands.
constexpr std::size_t COMPANY_HEAD = 976;
constexpr std::size_t COMPANY_BLOCK_OLD = 991;
constexpr std::size_t COMPANY_BLOCK_OLD_SIZE = 73;
constexpr std::size_t COMPANY_BLOCK_NEW = 1145;
constexpr std::size_t COMPANY_BLOCK_NEW_SIZE = 493;
constexpr std::size_t COMPANY_BLOCKS = 32;
constexpr std::array<Span, 4> COMPANY_SPANS{{
    {0, COMPANY_HEAD, S::Old, 0},
    {976, 154, S::Zero, 0},
    {1130, 15, S::Old, 976},
    {16921, 3181, S::Old, 3327},
}};

constexpr std::size_t STOP_OLD = 10;
constexpr std::size_t STOP_NEW = 14;
constexpr std::uint8_t STOP_CLEARED_BIT = 0x08;
constexpr std::size_t CAR_OLD = 7;
constexpr std::size_t CAR_KEPT = 6;
constexpr std::size_t CAR_NEW = 8;

std::uint8_t fill_byte(std::size_t position) {
  return FILL_PATTERN[position % FILL_PATTERN.size()];
}

// The position counts along the pattern, not along b, so a piece of a larger run of data can start
// in the right phase.
void fill(MutBytes b, std::size_t at, std::size_t len, std::size_t position) {
  for (std::size_t i = 0; i < len; ++i) b[at + i] = fill_byte(position + i);
}

// Writes the spans into `out` (zeros where no span falls); `fill_shift` is
// added to a byte's offset to give its fill position.
void apply_spans(std::span<const Span> spans, Bytes old, MutBytes out, std::size_t fill_shift) {
  for (const Span& s : spans) {
    // HEADER_SPANS and RULE_SPANS hold seven spans and list six; the last one has the default
    // length 0 and is skipped here.
    if (s.len == 0) continue;
    MutBytes to = core::sub(out, s.to, s.len);
    switch (s.src) {
      case S::Old:
        std::ranges::copy(core::sub(old, s.from, s.len), to.begin());
        break;
      case S::Zero:
        std::ranges::fill(to, std::uint8_t{0});
        break;
      case S::Fill:
        // With the global block's shift of 3, the run at 10913 starts at pattern position 10916.
        fill(out, s.to, s.len, s.to + fill_shift);
        break;
    }
  }
}

ByteVec convert_block(std::span<const Span> spans, Bytes old, std::size_t new_size, std::size_t fill_shift) {
  ByteVec out(new_size, 0);
  apply_spans(spans, old, out, fill_shift);
  return out;
}

ByteVec convert_header(Bytes old) {
  core::check_invariant(old.size() >= HEADER_9020, "a 9020 header block holds 34905 bytes");
  ByteVec h = convert_block(HEADER_SPANS, old, HEADER_9032, 0);
  core::put_le<std::uint32_t>(h, 0, formats::MAP_VERSION_9032);
  // The new entries follow the 38 carried ones directly, since 34707 + 342 = 35049.
  for (std::size_t i = 0; i < HEADER_NEW_ENTRY_COUNT; ++i) {
    const std::size_t at = HEADER_NEW_ENTRIES + formats::header_field::ENTRY_SIZE * i;
    h[at] = 1;
    core::put_le<std::uint32_t>(h, at + 1, 100);
    core::put_le<std::uint32_t>(h, at + 5, 2);
  }
  return h;
}

ByteVec convert_global(Bytes old) {
  core::check_invariant(old.size() == GLOBAL_9020, "a 9020 global state block holds 10696 bytes");
  ByteVec g = convert_block(GLOBAL_SPANS, old, GLOBAL_9032, GLOBAL_FILL_SHIFT);
  g[GLOBAL_CLEARED_BIT_AT] &= static_cast<std::uint8_t>(~GLOBAL_CLEARED_BIT);
  return g;
}

void zero(MutBytes b, std::size_t at, std::size_t len) {
  std::ranges::fill(core::sub(b, at, len), std::uint8_t{0});
}

// Expects a record already widened to 1223 bytes. Bytes 897 to 911 must reach 1197 before 97 to
// 1196 are zeroed, or they would be lost. Bytes 1212, 1213 and 1216 to 1222 keep the fill from
// convert_pool.
void convert_station(formats::RecordBytes& r) {
  ByteVec keep(r.begin() + 897, r.begin() + 912);
  std::ranges::copy(keep, r.begin() + 1197);
  zero(r, 97, 1100);
  zero(r, 1214, 2);
}

// The last 79 old bytes, 1165 to 1243, move to the end of the 1398-byte record before the 154
// bytes ahead of their new place are cleared; clearing first would wipe them.
void convert_person(formats::RecordBytes& r) {
  std::memmove(&r[1319], &r[1165], 79);
  zero(r, 1165, 154);
}

void convert_company(formats::RecordBytes& r) {
  // The new record is assembled apart and replaces r whole, so the fill that convert_pool put in
  // the tail does not survive: what no span or block sets is zero.
  const ByteVec old(r.begin(), r.begin() + 6508);
  ByteVec out = convert_block(COMPANY_SPANS, old, r.size(), 0);
  // Five of the 73 old bytes are carried into each block and the other 488 new bytes stay zero.
  // Block 1 goes from 1064 to 1638.
  for (std::size_t i = 0; i < COMPANY_BLOCKS; ++i) {
    const std::size_t from = COMPANY_BLOCK_OLD + COMPANY_BLOCK_OLD_SIZE * i;
    const std::size_t to = COMPANY_BLOCK_NEW + COMPANY_BLOCK_NEW_SIZE * i;
    std::ranges::copy(core::sub(Bytes(old), from, 4), out.begin() + static_cast<std::ptrdiff_t>(to));
    out[to + 4] = old[from + 4];
  }
  r = std::move(out);
}

// The grown tail is not zeroed here, so added bytes outside these two fields keep the fill
// pattern.
void convert_train(formats::RecordBytes& r) {
  put(MutBytes(r), formats::train_record::TERRITORY, 1);
  put(MutBytes(r), formats::train_record::CONVERTED_ZERO, 0);
}

// The steps function gets a record of at least new_size bytes, its added bytes already filled.
struct PoolConversion {
  PoolKind kind;
  std::size_t old_size;
  std::size_t new_size;
  void (*steps)(formats::RecordBytes&);
};

// Pools without an entry, such as Industry, keep their record size.
const std::array<PoolConversion, 7> POOL_CONVERSIONS{{
    {PoolKind::Station, 923, 1223, convert_station},
    {PoolKind::Person, 1244, 1398, convert_person},
    {PoolKind::Company, 6508, 20102, convert_company},
    {PoolKind::Lot, 17, 21, [](formats::RecordBytes& r) { zero(r, 17, 4); }},
    {PoolKind::Train, 323, 333, convert_train},
    {PoolKind::Place, 150, 180, [](formats::RecordBytes& r) { zero(r, 150, 30); }},
    {PoolKind::Territory, 634, 788, [](formats::RecordBytes& r) { zero(r, 634, 154); }},
}};

void convert_pool(formats::RecordPool& pool, const PoolConversion& c) {
  pool.record_size = c.new_size;
  pool.records.set_record_size(c.new_size);
  for (formats::PoolRecord& rec : pool.records) {
    const std::size_t old_size = rec.bytes.size();
    if (old_size < c.new_size) {
      rec.bytes.resize(c.new_size);
      // The fill position is the byte's place in an array of records indexed by id: train 2,
      // growing from 323 to 333 bytes, starts at 2 * 333 + 323 = 989.
      fill(rec.bytes, old_size, c.new_size - old_size,
           static_cast<std::size_t>(rec.id) * c.new_size + old_size);
    }
    core::check_invariant(rec.bytes.size() >= c.old_size, "a 9020 record holds its stored size");
    c.steps(rec.bytes);
  }
}

// An incomplete stop at the end is dropped. Each stop gains four zero bytes, loses one bit of byte
// 3, and has the values 32 and 33 in bytes 4 to 9 raised by 12.
ByteVec convert_stops(Bytes old) {
  const std::size_t n = old.size() / STOP_OLD;
  ByteVec out(n * STOP_NEW, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Bytes from = core::sub(old, i * STOP_OLD, STOP_OLD);
    MutBytes to = core::sub(MutBytes(out), i * STOP_NEW, STOP_NEW);
    std::ranges::copy(from, to.begin());
    to[3] &= static_cast<std::uint8_t>(~STOP_CLEARED_BIT);
    for (std::size_t k = 4; k < STOP_OLD; ++k) {
      if (to[k] == 33)
        to[k] = 45;
      else if (to[k] == 32)
        to[k] = 44;
    }
  }
  return out;
}

// The buffer is cut as a whole, not car by car: for three cars the first 18 of 21 bytes are kept
// and six zeros bring it to 24.
ByteVec convert_cars(Bytes old) {
  const std::size_t n = old.size() / CAR_OLD;
  ByteVec out(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(n * CAR_KEPT));
  out.resize(n * CAR_NEW, 0);
  return out;
}

ByteVec convert_rule(Bytes old) {
  core::check_invariant(old.size() == RULE_9020, "a 9020 rule record holds 712 bytes");
  ByteVec r = convert_block(RULE_SPANS, old, RULE_9032, 0);
  core::put_le<std::uint32_t>(r, RULE_ONE_AT, 1);
  return r;
}

// Classes renumbered, variants redrawn: the 9020 kinds do not exist in 9032.
void convert_terrain(Map& m, std::uint32_t& rng) {
  const formats::TerrainGrid grid = formats::terrain_grid_from_map(m.width, m.height, m, rng);
  formats::terrain_grid_store(grid, m.tiles);
}

// Tile byte 9 at column x, row y, or 0 off the map.
std::uint8_t territory_at(const Map& m, std::uint64_t x, std::uint64_t y) {
  const std::uint64_t index = x + y * m.width;
  if (index >= m.tile_count()) return 0;
  return get(m.tile(static_cast<std::size_t>(index)), formats::tile_field::TERRITORY);
}

// A coordinate as the game forms an index from it: sign-extended, then unsigned.
std::uint64_t as_index_part(std::int16_t v) {
  // For example, -1 becomes 4294967295, so in row 0 the index lies past the last tile and
  // territory_at gives 0.
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

}  // namespace

// A map above 9031 comes back as a plain copy, without upgrade_map and without touching rng_range.
Map convert_map(const Map& map, std::uint32_t& rng_range) {
  if (map.version > 9031) return map;
  core::check_invariant(map.version == formats::MAP_VERSION_9020,
                        "only versions 0x233C and 0x2348 are parsed");
  Map m = map;
  m.layout = *formats::layout_for(formats::MAP_VERSION_9032);
  m.version = formats::MAP_VERSION_9032;
  m.header = convert_header(map.header);
  m.global = convert_global(map.global);
  convert_terrain(m, rng_range);
  for (const PoolConversion& c : POOL_CONVERSIONS) convert_pool(m.pool(c.kind), c);
  for (formats::TrainExtras& e : m.train_extras) {
    e.stops = convert_stops(e.stops);
    if (!e.ring.empty()) e.ring = convert_cars(e.ring);
  }
  for (formats::EventFileRecord& r : m.rules) r.fixed = convert_rule(r.fixed);
  // This has to come after the pool and header conversions, because it writes fields at their
  // places in the 9032 layout.
  upgrade_map(m);
  return m;
}

void upgrade_map(Map& m) {
  namespace h = formats::header_field;
  for (std::size_t entry = 49; entry < h::ENTRY_COUNT; ++entry)
    core::sub(MutBytes(m.header), h::ENTRY_TABLE + h::ENTRY_SIZE * entry, 1)[0] = 1;
  for (std::size_t i = 0; i < h::SLOT_MARK.count; ++i) {
    put(MutBytes(m.header), h::SLOT_MARK.at(i), 127);
    zero(m.header, h::SLOT_MARK.at(i).end(), h::SLOT_CLEARED_SIZE);
  }
  namespace st = formats::station_record;
  for (formats::PoolRecord& r : m.pool(PoolKind::Station).records)
    put(MutBytes(r.bytes), st::TERRITORY,
        territory_at(m, get(Bytes(r.bytes), st::COLUMN), get(Bytes(r.bytes), st::ROW)));
  for (formats::PoolRecord& r : m.pool(PoolKind::Train).records)
    put(MutBytes(r.bytes), formats::train_record::UPGRADE_CLEARED, 0);
  // The copy is taken after the station loop, so the lookup below finds the territories just set.
  const formats::RecordPool stations = m.pool(PoolKind::Station);
  namespace in = formats::industry_record;
  for (formats::PoolRecord& r : m.pool(PoolKind::Industry).records) {
    MutBytes b(r.bytes);
    put(b, in::UPGRADE_CLEARED, 0);
    // An industry with a nonzero type takes the territory of its own tile, one with type 0 that of
    // its station; 0 remains if that station is not found.
    std::uint8_t v = 0;
    if (get(Bytes(b), in::INDUSTRY_TYPE) != 0) {
      v = territory_at(m, as_index_part(get(Bytes(b), in::X)), as_index_part(get(Bytes(b), in::Y)));
    } else if (const formats::PoolRecord* s = stations.get(get(Bytes(b), in::STATION))) {
      v = static_cast<std::uint8_t>(get(Bytes(s->bytes), st::TERRITORY));
    }
    put(b, in::TERRITORY, v);
  }
}

void save_fixups(Map& m) {
  namespace g = formats::global_field;
  namespace p = formats::person_record;
  const std::int32_t n = get(Bytes(m.global), g::PLAYER_COUNT);
  std::uint32_t humans = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint16_t id = get(Bytes(m.global), g::PLAYER_IDS.at(static_cast<std::size_t>(i)));
    formats::PoolRecord* r = m.pool(PoolKind::Person).get(id);
    // A player whose person record is absent or too short for the field is passed over and not
    // counted as human.
    if (!r || r->bytes.size() < p::COMPUTER_CLEARED.end()) continue;
    if (get(Bytes(r->bytes), p::HUMAN) != 0)
      ++humans;
    else
      put(MutBytes(r->bytes), p::COMPUTER_CLEARED, 0);
  }
  // For an older layout the work ends here, with only person records changed.
  if (m.layout[formats::layout::VERSION] < formats::MAP_VERSION_9032) return;
  namespace h = formats::header_field;
  MutBytes hb(m.header);
  const auto count = static_cast<std::uint32_t>(n);
  put(hb, h::PLAYERS_A, count);
  put(hb, h::PLAYERS_B, count);
  put(hb, h::PLAYERS_ONE, 1);
  put(hb, h::HUMANS, humans);
  // Computers are the remainder: four players with one human give 3 here, and the last player's
  // index, counted from 0, is also 3.
  put(hb, h::COMPUTERS, count - humans);
  put(hb, h::LAST_PLAYER, count - 1);
  put(hb, h::WIDTH, static_cast<std::uint16_t>(m.width));
  put(hb, h::HEIGHT, static_cast<std::uint16_t>(m.height));
  put(hb, h::SAVE_FLAG_C, 0);
  put(hb, h::SAVE_FLAG_A, 0);
  put(hb, h::SAVE_FLAG_B, get(Bytes(hb), h::SAVE_FLAG_SOURCE) != 0 ? 1 : 0);
}

}  // namespace kelvo::sim
