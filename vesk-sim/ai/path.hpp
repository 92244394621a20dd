#pragma once
// Route search over map cells and the tile and step tests that decide where
// track may run, how a route crosses rivers and water, and who may begin
// new track where. Everything here reads the world and changes nothing,
// except the context's counts and price bases that a search leaves behind.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kelvo::formats {
struct Map;
}

namespace kelvo::sim {

struct OpContext;

// Directions 0..7 clockwise from north; y grows southwards.
inline constexpr std::int32_t DIR_DX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr std::int32_t DIR_DY[8] = {-1, -1, 0, 1, 1, 1, 0, -1};

struct PathCell {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t back = 0;     // toward the start
  std::uint8_t forward = 0;  // toward the goal
  std::uint8_t river_code = 0;
  std::uint8_t water_class = 0;
  bool operator==(const PathCell&) const = default;
};

struct RouteRequest {
  std::int32_t from_x = 0;
  std::int32_t from_y = 0;
  std::int32_t to_x = 0;
  std::int32_t to_y = 0;
  std::int32_t start_direction = -1;
  std::int32_t end_direction = -1;
  std::int32_t company = 0;
  std::int32_t count_owner = 0;
  std::uint8_t new_track = 0;
  std::uint8_t omit_start = 0;
  std::uint8_t loose_start = 0;
  std::uint8_t electrified_only = 0;
  std::uint8_t want_path = 0;
  std::uint8_t check_allowance = 0;
};

struct RouteResult {
  std::vector<PathCell> path;            // goal first, start last
  std::vector<std::int32_t> cell_costs;  // start first; new track only
  std::uint32_t total_cost = 0;
  std::int32_t total_second = 0;
  std::int32_t counted_cells = 0;
  std::uint8_t found = 0;
};

// The part of a search's state the step test reads; callers outside the
// route search fill these fields themselves.
struct StepTestScope {
  std::int32_t goal_x = -1;
  std::int32_t goal_y = -1;
  std::uint8_t inner = 0;
  std::int32_t company = 0;
  std::uint8_t rights_check = 0;
};

bool tile_is_water(const OpContext& ctx, std::int32_t x, std::int32_t y);
bool tile_is_water(const formats::Map& m, std::int32_t x, std::int32_t y);
std::uint8_t track_mask_at(const OpContext& ctx, std::int32_t x, std::int32_t y);
std::uint8_t track_extra_mask_at(const OpContext& ctx, std::int32_t x, std::int32_t y);
std::uint8_t track_owner_at(const OpContext& ctx, std::int32_t x, std::int32_t y);

// The river code of a step from (x, y), which lies on the map, in direction d.
std::uint8_t river_crossing_code(const OpContext& ctx, bool inner, std::int32_t x, std::int32_t y,
                                 std::int32_t d);
// 2: the cell is water; 1: the next cell is; 3: the cell behind is; else 0.
std::uint8_t water_crossing_class(const OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t d);

bool company_has_human_chairman(const OpContext& ctx, std::int32_t company);
// May the company begin or end new track at this tile?
bool company_may_build_at(const OpContext& ctx, std::int32_t company, std::int32_t x, std::int32_t y);

// May track run from (x, y) one step in direction b, arriving from c?
bool path_step_test(const OpContext& ctx, const StepTestScope& scope, std::int32_t x, std::int32_t y,
                    std::int32_t b, std::int32_t c, bool first, bool placement, std::uint8_t river_code,
                    std::uint8_t water_class);

RouteResult path_search(OpContext& ctx, const RouteRequest& request);

// Why a company's new track between two cells cannot be laid, when one of
// the rules for the two ends forbids it; None when the ends pass and only
// the route between them decides.
enum class TrackEndObstacle : std::uint8_t { None, Water, Structure, AwayFromOwnTrack, River };
TrackEndObstacle track_end_obstacle(const OpContext& ctx, std::int32_t company, std::int32_t x1,
                                    std::int32_t y1, std::int32_t x2, std::int32_t y2);

// The cells reached by following laid track from a cell: the goals for which
// path_search from that cell, with no directions, company or options, finds
// a path. One walk answers that search for every goal at once.
class TrackReach {
 public:
  // Called once for each wanted cell a walk newly reaches; true stops the walk.
  using CellFound = std::function<bool(std::size_t cell)>;

  explicit TrackReach(const OpContext& ctx);
  // The cell's index (y * map width + x) when a search may reach it at all.
  std::optional<std::size_t> cell_of(std::int32_t x, std::int32_t y) const;
  // Walks report reaching this cell; most cells a walk passes matter to nobody.
  void want(std::size_t cell) { wanted_[cell] = true; }
  void walk(std::int32_t x, std::int32_t y, const CellFound& found);

 private:
  struct State {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t back = 0;
  };
  bool enter(std::int32_t x, std::int32_t y, std::int32_t back, const CellFound& found);

  const OpContext& ctx_;
  std::int32_t width_ = 0;
  std::int32_t min_x_ = 0, min_y_ = 0, max_x_ = -1, max_y_ = -1;
  std::vector<std::uint8_t> entered_;  // by cell: the directions it was entered from
  std::vector<bool> wanted_;
  std::vector<std::size_t> touched_;  // the cells the last walk entered
  std::vector<State> open_;
};

}  // namespace kelvo::sim
