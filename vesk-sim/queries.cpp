/*
 * Turns raw bytes, pools and tables into plain lists of ids, indexes or small rows. The id lists
 * of the global block all go through slot_ids, which trusts the range it is given, so callers take
 * the end from company_list_count or player_list_count. Queries over pools leave out ids that have
 * no record, so their results can be shorter than the id list. The lookup of a train's extras is
 * the one part with memory: train_extras_search stores the place it found, and train_extras_of
 * tries that place first on the next call.
 */
#include "vesk-sim/queries.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/terrain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::sim {

using core::get_i16;
using core::get_i32;
using core::get_u16;
using core::get_u8;
namespace g = formats::global_field;
namespace industry = formats::industry_record;

namespace {

// Manager m's row starts MANAGER_ROW * m bytes past the base address, so manager 2 starts 34 bytes
// in.
constexpr std::uint32_t MANAGER_TRAITS_VA = 0x54FDB1;
constexpr std::uint32_t MANAGER_ROW = 17;

template <typename T>
std::vector<T> slot_ids(Bytes block, formats::FieldArray<std::uint16_t> ids, std::size_t start,
                        std::size_t end) {
  std::vector<T> out;
  // Must come before the reserve: the sizes are unsigned, so end - start would wrap to a huge
  // number for a reversed range.
  if (end <= start) return out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) out.push_back(static_cast<T>(get(block, ids.at(i))));
  return out;
}

// The sign is tested before the cast, since -1 as a size would be huge and come out as the limit
// instead of 0.
std::size_t clamped(std::int32_t count, std::size_t limit) {
  return count < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), limit);
}

}  // namespace

std::size_t company_list_count(Bytes global) {
  return clamped(get(global, g::COMPANY_COUNT), g::MAX_COMPANIES);
}
std::size_t player_list_count(Bytes global) {
  return clamped(get(global, g::PLAYER_COUNT), g::MAX_PLAYERS);
}

// This and the next three read the same company slots and differ only in the element type they
// return.
std::vector<std::uint64_t> global_u16_ids(Bytes global, std::size_t start, std::size_t end) {
  return slot_ids<std::uint64_t>(global, g::COMPANY_IDS, start, end);
}
std::vector<std::uint32_t> collect_rights(Bytes global, std::size_t start, std::size_t end) {
  return slot_ids<std::uint32_t>(global, g::COMPANY_IDS, start, end);
}
std::vector<std::uint32_t> collect_network(Bytes global, std::size_t start, std::size_t end) {
  return slot_ids<std::uint32_t>(global, g::COMPANY_IDS, start, end);
}
std::vector<std::int32_t> collect_manager_review(Bytes global, std::size_t start, std::size_t end) {
  return slot_ids<std::int32_t>(global, g::COMPANY_IDS, start, end);
}
// Appends to out and keeps what it already holds, so the caller clears it if a fresh list is
// wanted.
void pool_iter_next_c(Bytes global, std::size_t start, std::size_t end, std::vector<std::uint64_t>& out) {
  for (std::uint64_t id : global_u16_ids(global, start, end)) out.push_back(id);
}
std::vector<std::uint64_t> collect_pool_ids(Bytes global, std::size_t start, std::size_t end) {
  return slot_ids<std::uint64_t>(global, g::PLAYER_IDS, start, end);
}
// Takes the whole player list, with the count clamped here. An id above 32767 turns negative in
// the 16-bit result: 40000 becomes -25536.
std::vector<std::int16_t> collect_editor_option(Bytes global) {
  return slot_ids<std::int16_t>(global, g::PLAYER_IDS, 0, player_list_count(global));
}
void pool_iter_next_b(Bytes global, std::size_t start, std::size_t end, std::vector<std::uint64_t>& out) {
  for (std::uint64_t id : collect_pool_ids(global, start, end)) out.push_back(id);
}

// Keeps the low 32 bits of each id, which loses nothing for ids read from 16-bit slots.
std::vector<std::uint32_t> ids_to_u32(std::vector<std::uint64_t> ids) {
  std::vector<std::uint32_t> out;
  out.reserve(ids.size());
  for (std::uint64_t id : ids) out.push_back(static_cast<std::uint32_t>(id));
  return out;
}

std::vector<std::int16_t> collect_place_rows(Bytes place) {
  std::vector<std::int16_t> out;
  constexpr auto weights = formats::place_record::WEIGHTS;
  out.reserve(weights.count);
  for (std::size_t i = 0; i < weights.count; ++i) out.push_back(formats::get(place, weights.at(i)));
  return out;
}

// Gives industry type and linked stations for each id that has a record. Skipped ids leave no
// placeholder, so entry i need not belong to ids[i].
std::vector<std::pair<std::uint8_t, std::uint8_t>> collect_town_buildings(
    const formats::RecordPool& industries, std::vector<std::uint64_t> ids) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> out;
  for (std::uint64_t id : ids) {
    if (const auto* r = industries.get(id))
      out.emplace_back(formats::get(r->bytes, industry::INDUSTRY_TYPE),
                       formats::get(r->bytes, industry::LINKED_STATIONS));
  }
  return out;
}

// Each row holds the level as two bytes, low byte first, then three 0 or 1 flags (type is 18, has
// a station, has an owner) and a closing 0. A level of 300 gives 44 and 1 in the first two bytes.
std::vector<std::array<std::uint8_t, 6>> collect_town_b(const formats::RecordPool& industries,
                                                        std::vector<std::uint64_t> ids) {
  std::vector<std::array<std::uint8_t, 6>> out;
  for (std::uint64_t id : ids) {
    const auto* r = industries.get(id);
    if (!r) continue;
    const std::uint16_t level = formats::get(r->bytes, industry::LEVEL_PERCENT);
    out.push_back({static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level >> 8),
                   std::uint8_t{formats::get(r->bytes, industry::INDUSTRY_TYPE) == 18},
                   std::uint8_t{formats::get(r->bytes, industry::STATION) != 0},
                   std::uint8_t{formats::get(r->bytes, industry::OWNER) != 0}, 0});
  }
  return out;
}

// The limit n counts records found, not ids tried: with ids 5, 9, 12, no record 9 and n = 2, the
// result is 5 and 12. An n of 0 gives an empty list.
std::vector<std::uint64_t> collect_editor_region_b(const formats::RecordPool& pool,
                                                   std::vector<std::uint64_t> ids, std::size_t n) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t id : ids) {
    if (out.size() >= n) break;
    if (const auto* r = pool.find(id)) out.push_back(r->id);
  }
  return out;
}

core::ByteVec collect_editor_region(std::uint64_t width, std::uint64_t height, int base_kind) {
  core::check_invariant(base_kind >= 0 && base_kind < formats::TERRAIN_CLASSES, "terrain kind above 18");
  core::ByteVec out;
  out.reserve(width * height * formats::TILE_SIZE);
  for (std::uint64_t y = 0; y < height; ++y) {
    for (std::uint64_t x = 0; x < width; ++x) {
      const int first =
          formats::terrain_variant(base_kind, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y))
              .first;
      // The variant sits above the low six bits, which stay 0. Variant 5 makes 320, stored low
      // byte first as 0x40, 0x01.
      const auto word = static_cast<std::uint16_t>(first << 6);
      // Flat (byte 6) and in territory 1 (byte 9).
      const std::array<std::uint8_t, formats::TILE_SIZE> tile = {
          static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), 0, 0, 0, 0, 1, 0, 0, 1};
      out.insert(out.end(), tile.begin(), tile.end());
    }
  }
  return out;
}

std::vector<ScenarioRowPick> collect_scenario_rows(std::span<const formats::ConditionRow> rows) {
  std::vector<ScenarioRowPick> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Keeps the row's index in the source, not in the result, so a pick can be traced back to its
    // row after others were dropped.
    if (rows[i].flags[0] && rows[i].at14 != 0) out.push_back({i, rows[i].at12, rows[i].flag11});
  }
  return out;
}

// Reads the first four 16-bit pairs of the manager's row. A pair counts as empty when its low byte
// is 0, whatever the high byte holds: 0x0300 is dropped, 0x0003 is kept whole.
std::vector<std::uint16_t> collect_manager_traits(const formats::DataImage& image, std::uint32_t manager) {
  std::vector<std::uint16_t> out;
  for (std::uint32_t n = 0; n < 4; ++n) {
    const std::uint16_t pair = image.read_u16(MANAGER_TRAITS_VA + MANAGER_ROW * manager + 2 * n);
    if ((pair & 0xFF) != 0) out.push_back(pair);
  }
  return out;
}

const formats::TrainExtras& train_extras_search(const formats::Map& map, std::int32_t train) {
  const auto id = static_cast<std::uint64_t>(train);
  const auto& list = map.train_extras;
  if (train > 0) {
    // The list follows the Train pool's order: ascending ids, except for a
    // linked pool read from a file, which keeps its allocation order.
    auto it = std::lower_bound(list.begin(), list.end(), id,
                               [](const formats::TrainExtras& e, std::uint64_t v) { return e.train_id < v; });
    // On a list out of order the binary search can stop at a wrong entry or at the end, so a miss
    // proves nothing until the full scan has failed too. The end test comes first because the end
    // must not be dereferenced.
    if (it == list.end() || it->train_id != id)
      it = std::find_if(list.begin(), list.end(),
                        [&](const formats::TrainExtras& e) { return e.train_id == id; });
    if (it != list.end()) {
      // Ids that share a remainder share a place, as 5 and 1029 do. Overwriting the other train's
      // entry costs only a new search, because train_extras_of compares the id before it uses the
      // place.
      train_extras_found_at[id % TRAIN_EXTRAS_REMEMBERED] = static_cast<std::uint32_t>(it - list.begin());
      return *it;
    }
  }
  // Reached for an id of 0 or below as well, which skips both searches.
  core::fatal(fmt::format("train {} has no extras", train));
}

// start and end count from the beginning of the stop: for stop 2 and range 0 to 2 the bytes read
// are 28 and 29 of the stop list.
std::vector<std::uint8_t> collect_stop_entry_bytes(const formats::Map& map, std::int32_t train,
                                                   std::uint32_t stop, std::size_t start, std::size_t end) {
  const formats::TrainExtras& e = train_extras_of(map, train);
  std::vector<std::uint8_t> out;
  for (std::size_t i = start; i < end; ++i) out.push_back(get_u8(e.stops, stop * TRAIN_STOP_SIZE + i));
  return out;
}

std::vector<std::uint8_t> collect_stop_bytes(std::span<const Bytes> slices) {
  std::vector<std::uint8_t> out;
  for (Bytes s : slices) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// Returns slot indexes whose low two flag bits are exactly 2 and whose year has come, the given
// year included. Flags of 6 pass, since higher bits are ignored; flags of 3 do not.
std::vector<std::uint64_t> collect_motion(Bytes global, std::size_t start, std::size_t end,
                                          std::int32_t year) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = start; i < end; ++i) {
    if ((formats::get(global, formats::global_field::MOTION_FLAGS.at(i)) & 3) == 2 &&
        formats::get(global, formats::global_field::MOTION_YEAR.at(i)) <= year)
      out.push_back(i);
  }
  return out;
}

// Returns the indexes of zero bytes: flags 0, 1, 0 over the range 0 to 3 give 0 and 2.
std::vector<std::uint64_t> collect_growth(Bytes flags, std::size_t start, std::size_t end) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = start; i < end; ++i) {
    if (get_u8(flags, i) == 0) out.push_back(i);
  }
  return out;
}

// Lists the map tiles within r of the centre, column by column. A negative r gives none, and r = 0
// gives the centre alone if it is on the map.
std::vector<std::pair<std::int32_t, std::int32_t>> collect_bulldoze(std::int32_t cx, std::int32_t cy,
                                                                    std::int32_t r, std::int32_t width,
                                                                    std::int32_t height) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  if (r < 0) return out;
  // Counted in 64 bits, so a centre near the 32-bit limits cannot overflow when r is added or
  // taken away.
  for (std::int64_t x = std::int64_t{cx} - r; x <= std::int64_t{cx} + r; ++x) {
    for (std::int64_t y = std::int64_t{cy} - r; y <= std::int64_t{cy} + r; ++y) {
      if (x < 0 || y < 0 || x >= width || y >= height) continue;
      const float dx = static_cast<float>(cx - x), dy = static_cast<float>(cy - y);
      // The distance is cut to a whole number before the test, which widens the circle: for r = 1
      // the diagonal 1.41 becomes 1, so all nine tiles pass. For r = 3 the corner at 4.24 becomes
      // 4 and is left out.
      if (static_cast<std::int64_t>(std::sqrt(dx * dx + dy * dy)) <= r)
        out.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    }
  }
  return out;
}

// The fill pattern starts afresh in each segment: lengths 5 and 2 give seven bytes, taken from
// pattern places 0, 1, 2, 3, 0 and then 0, 1. A length of 0 adds nothing.
std::vector<std::uint8_t> collect_route_cells(std::span<const std::size_t> segments) {
  static constexpr std::uint8_t fill[4] = {0x0D, 0xF0, 0xAD, 0xBA};
  std::vector<std::uint8_t> out;
  for (std::size_t m : segments)
    for (std::size_t i = 0; i < m; ++i) out.push_back(fill[i % 4]);
  return out;
}

}  // namespace kelvo::sim
