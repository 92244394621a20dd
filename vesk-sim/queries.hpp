#pragma once
// The lists the simulation reads out of raw game data: ids kept in runs of
// 16-bit slots of the global state block, pool records named by an id list,
// rows of the data image, index ranges with a filter. Each query walks its
// source in order and returns a new list in that order.

#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/map.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kelvo::sim {

using core::Bytes;

// Company list entries start..end of a global state block (clamp the count first).
std::vector<std::uint64_t> global_u16_ids(Bytes global, std::size_t start, std::size_t end);
std::vector<std::uint32_t> collect_rights(Bytes global, std::size_t start, std::size_t end);
std::vector<std::uint32_t> collect_network(Bytes global, std::size_t start, std::size_t end);
std::vector<std::int32_t> collect_manager_review(Bytes global, std::size_t start, std::size_t end);
void pool_iter_next_c(Bytes global, std::size_t start, std::size_t end, std::vector<std::uint64_t>& out);
// Player list.
std::vector<std::uint64_t> collect_pool_ids(Bytes global, std::size_t start, std::size_t end);
std::vector<std::int16_t> collect_editor_option(Bytes global);
void pool_iter_next_b(Bytes global, std::size_t start, std::size_t end, std::vector<std::uint64_t>& out);
// The listed counts clamped to what the lists can hold.
std::size_t company_list_count(Bytes global);
std::size_t player_list_count(Bytes global);

std::vector<std::uint32_t> ids_to_u32(std::vector<std::uint64_t> ids);
std::vector<std::int16_t> collect_place_rows(Bytes place);
std::vector<std::pair<std::uint8_t, std::uint8_t>> collect_town_buildings(
    const formats::RecordPool& industries, std::vector<std::uint64_t> ids);
std::vector<std::array<std::uint8_t, 6>> collect_town_b(const formats::RecordPool& industries,
                                                        std::vector<std::uint64_t> ids);
std::vector<std::uint64_t> collect_editor_region_b(const formats::RecordPool& pool,
                                                   std::vector<std::uint64_t> ids, std::size_t n);
// The tiles of a new map of one terrain kind (0 to 18), row by row, 10 bytes
// each: the first variant of the kind's range at the tile, flat, territory 1.
core::ByteVec collect_editor_region(std::uint64_t width, std::uint64_t height, int base_kind);

struct ScenarioRowPick {
  std::uint64_t position = 0;
  std::uint16_t value = 0;  // the row's u16 from file offset +12
  bool flag11 = false;
  bool operator==(const ScenarioRowPick&) const = default;
};
std::vector<ScenarioRowPick> collect_scenario_rows(std::span<const formats::ConditionRow> rows);
std::vector<std::uint16_t> collect_manager_traits(const formats::DataImage& image, std::uint32_t manager);
// A train's stop list is made of stops of this many bytes.
inline constexpr std::size_t TRAIN_STOP_SIZE = 14;
// Where each train id (modulo its size) was last found in the map's extras
// list: a train's step asks for its own extras and those of the trains it
// meets many times over.
inline constexpr std::size_t TRAIN_EXTRAS_REMEMBERED = 1024;
inline thread_local std::array<std::uint32_t, TRAIN_EXTRAS_REMEMBERED> train_extras_found_at{};
// train_extras_of when the remembered place does not hold the train.
const formats::TrainExtras& train_extras_search(const formats::Map& map, std::int32_t train);
// The stop list and car table of a train; a train without them is a broken
// invariant. The list holds one entry per train (the reader takes the ids of
// a walk that ends, adding a train gives it a new id and deleting it drops
// its entry), so an entry with the id is the one.
inline const formats::TrainExtras& train_extras_of(const formats::Map& map, std::int32_t train) {
  const auto id = static_cast<std::uint64_t>(train);
  const auto& list = map.train_extras;
  const std::uint32_t last = train_extras_found_at[id % TRAIN_EXTRAS_REMEMBERED];
  if (train > 0 && last < list.size() && list[last].train_id == id) return list[last];
  return train_extras_search(map, train);
}
std::vector<std::uint8_t> collect_stop_entry_bytes(const formats::Map& map, std::int32_t train,
                                                   std::uint32_t stop, std::size_t start, std::size_t end);
std::vector<std::uint8_t> collect_stop_bytes(std::span<const Bytes> slices);
std::vector<std::uint64_t> collect_motion(Bytes global, std::size_t start, std::size_t end,
                                          std::int32_t year);
std::vector<std::uint64_t> collect_growth(Bytes flags, std::size_t start, std::size_t end);
std::vector<std::pair<std::int32_t, std::int32_t>> collect_bulldoze(std::int32_t cx, std::int32_t cy,
                                                                    std::int32_t r, std::int32_t width,
                                                                    std::int32_t height);
std::vector<std::uint8_t> collect_route_cells(std::span<const std::size_t> segments);

}  // namespace kelvo::sim
