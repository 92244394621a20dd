#pragma once
// The path search of a train: a cheapest way over the track from the train's
// position to the tile of its current stop, over states (tile, arrival side),
// whose first steps are appended to the train's path ring. Own track is
// cheaper than foreign track, and reversals cost three times a step.

#include <array>
#include <cstdint>
#include <vector>

namespace kelvo::sim {

class TrainStepView;

// One queued state of the search.
struct PathEntry {
  std::uint32_t cost = 0;
  std::int32_t column = 0;
  std::int32_t row = 0;
  std::uint8_t side = 0;  // the side the tile was entered through
};

// What the search knows of one tile: per arrival side the best cost and the
// arrival side of the state it was reached from.
struct PathTile {
  std::array<std::int32_t, 8> cost{};
  std::array<std::uint8_t, 8> parent{};
  std::uint8_t mask = 0;  // the arrival sides seen
};

// The visited tiles keyed by (column, row), open addressing.
class PathClosedTable {
 public:
  PathClosedTable();
  PathTile* find(std::int32_t column, std::int32_t row);
  PathTile& find_or_add(std::int32_t column, std::int32_t row);
  std::size_t size() const { return tiles_.size(); }

 private:
  static std::uint64_t key(std::int32_t column, std::int32_t row);
  std::size_t slot_of(std::uint64_t k) const;
  void grow();
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> index_;  // 1 + the tile's index, 0 = empty slot
  std::vector<PathTile> tiles_;
};

// The open set: buckets four cost units wide, each sorted by cost with the
// newest of equal costs first (stored back to front, so its front is its
// last element), with the search box and the closed table.
struct PathOpenSet {
  static constexpr std::int32_t COST_LIMIT = 999999999;
  std::vector<std::vector<PathEntry>> buckets;
  std::int32_t count = 0;
  std::int32_t min_column = 0;
  std::int32_t min_row = 0;
  std::int32_t max_column = -1;
  std::int32_t max_row = -1;
  PathClosedTable closed;
  std::size_t cursor = 0;  // no entry lies in a bucket before it

  // The cheapest entry (newest among equals); false when the set is empty.
  bool pop(PathEntry& out);
};

// Records a state when it is new or cheaper, and queues it.
void path_open_insert(PathOpenSet& open, std::int32_t column, std::int32_t row, std::uint8_t side,
                      std::uint8_t parent, std::int32_t cost);
// The sides the tile's track piece reaches; 0 without track or off the map.
std::uint8_t track_dirs_at(const TrainStepView& view, std::int32_t column, std::int32_t row);
std::int32_t track_step_cost(const TrainStepView& view, std::int32_t column, std::int32_t row,
                             std::uint8_t exit, std::uint8_t forward, std::int32_t company);
// A fresh empty ring of 32 steps: head -1, no valid steps, path valid.
void path_ring_reset(TrainStepView& view, std::int32_t train);
// True when a path was found and the ring extended.
bool train_path_search(TrainStepView& view, std::int32_t train);

}  // namespace kelvo::sim
