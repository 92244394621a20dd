// A train's path search for a target it cannot reach over a connected grid
// of 10,000 track tiles on the large save, against a plain breadth-first
// walk over the same (tile, arrival side) states with a flat array in place
// of the closed table, which bounds what the search's costs and table add;
// the walk must reach every tile of the grid for the ratio to count.
#include "baseline.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/path.hpp"
#include "vesk-sim/trains/tile_path.hpp"
#include "vesk-sim/view.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <deque>
#include <utility>
#include <vector>

namespace {

using kelvo::sim::World;
namespace tr = kelvo::formats::train_record;

constexpr std::int32_t GRID_FROM = 200;
constexpr std::int32_t GRID_SIZE = 100;  // 100 x 100 tiles of eight-way track
constexpr std::int32_t LONE_X = 420;     // a track piece joined to nothing
constexpr std::int32_t LONE_Y = 420;

bool on_grid(std::int32_t x, std::int32_t y) {
  return x >= GRID_FROM && y >= GRID_FROM && x < GRID_FROM + GRID_SIZE && y < GRID_FROM + GRID_SIZE;
}
// Every side toward a grid neighbour, the diagonals included: a train turns
// only by 45 degrees on a tile, so four-way pieces alone would leave it on
// the straight lines through its tile.
std::uint8_t grid_sides(std::int32_t x, std::int32_t y) {
  std::uint8_t sides = 0;
  for (std::uint8_t d = 0; d < 8; ++d)
    if (on_grid(x + kelvo::sim::SIDE_DX[d], y + kelvo::sim::SIDE_DY[d]))
      sides |= static_cast<std::uint8_t>(1u << d);
  return sides;
}

struct Network {
  World world;
  std::int32_t train;
};

Network& network() {
  static Network n = [] {
    auto exe = kelvo::formats::ExeImage::parse(kelvo::mkgame::make_exe(kelvo::mkgame::make_data_image()));
    auto tables = kelvo::formats::load_data_tables(exe.value()).value();
    kelvo::formats::Map map = kelvo::mkgame::build_map(kelvo::mkgame::large_map_plan(true));
    for (std::int32_t y = GRID_FROM; y < GRID_FROM + GRID_SIZE; ++y)
      for (std::int32_t x = GRID_FROM; x < GRID_FROM + GRID_SIZE; ++x)
        kelvo::mkgame::add_track(map, x, y, grid_sides(x, y), 0);
    kelvo::mkgame::add_track(map, LONE_X, LONE_Y, 1 << 2, 0);
    const auto t = static_cast<std::int32_t>(
        kelvo::mkgame::add_train(map, {.owner = 0, .stations = {0}, .cargo_cars = {}}));
    auto& stop = map.train_extras.back().stops;
    kelvo::formats::put(kelvo::core::MutBytes(stop), kelvo::formats::route_stop::FLAGS,
                        kelvo::formats::route_stop::FLAG_WAYPOINT);
    kelvo::formats::put(kelvo::core::MutBytes(stop), kelvo::formats::route_stop::COLUMN,
                        std::int16_t{LONE_X});
    kelvo::formats::put(kelvo::core::MutBytes(stop), kelvo::formats::route_stop::ROW, std::int16_t{LONE_Y});
    Network out{World::from_loaded(map, tables, 1), t};
    return out;
  }();
  return n;
}

// The same states in breadth-first order: exits left, forward, right and
// back where the piece reaches, with a flat array of seen states. Answers
// the tiles it reached.
std::size_t bfs_tiles(const kelvo::sim::TrainStepView& view, std::int32_t width, std::int32_t height) {
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(width * height), 0);
  struct State {
    std::int32_t x, y;
    std::uint8_t side;
  };
  std::deque<State> queue;
  const std::int32_t sx = GRID_FROM + GRID_SIZE / 2;
  const std::int32_t sy = sx;
  for (std::uint8_t d = 0; d < 8; ++d)
    if ((kelvo::sim::track_dirs_at(view, sx, sy) & (1u << d)) != 0)
      queue.push_back(
          {sx + kelvo::sim::SIDE_DX[d], sy + kelvo::sim::SIDE_DY[d], static_cast<std::uint8_t>(d ^ 4)});
  std::size_t tiles = 0;
  while (!queue.empty()) {
    const State s = queue.front();
    queue.pop_front();
    if (s.x < 3 || s.y < 3 || s.x >= width - 3 || s.y >= height - 3) continue;
    std::uint8_t& bits = seen[static_cast<std::size_t>(s.y * width + s.x)];
    if ((bits & (1u << s.side)) != 0) continue;
    if (bits == 0) ++tiles;
    bits |= static_cast<std::uint8_t>(1u << s.side);
    if (s.x == LONE_X && s.y == LONE_Y) break;
    const std::uint8_t mask = kelvo::sim::track_dirs_at(view, s.x, s.y);
    const std::uint8_t a = s.side;
    for (std::uint8_t e : {static_cast<std::uint8_t>((a + 3) & 7), static_cast<std::uint8_t>(a ^ 4),
                           static_cast<std::uint8_t>((a + 5) & 7), a})
      if ((mask & (1u << e)) != 0)
        queue.push_back(
            {s.x + kelvo::sim::SIDE_DX[e], s.y + kelvo::sim::SIDE_DY[e], static_cast<std::uint8_t>(e ^ 4)});
  }
  return tiles;
}

void BM_TrainPathSearchUnreachable(benchmark::State& st) {
  Network& n = network();
  World& w = n.world;
  kelvo::sim::TrainStepView view(*w.state, w.random, w.game_random, w.clock);
  const auto width = static_cast<std::int32_t>(w.state->map.width);
  const auto height = static_cast<std::int32_t>(w.state->map.height);
  const kelvo::bench::Baseline baseline = kelvo::bench::time_baseline([&] {
    const std::size_t tiles = bfs_tiles(view, width, height);
    return std::pair{tiles, tiles >= std::size_t{GRID_SIZE * GRID_SIZE}};
  });
  const std::int32_t lead = view.record_get(kelvo::formats::PoolKind::Train, n.train, tr::FIRST_CAR);
  view.record_put(kelvo::formats::PoolKind::Car, lead, kelvo::formats::car_record::COLUMN,
                  std::int16_t{GRID_FROM + GRID_SIZE / 2});
  view.record_put(kelvo::formats::PoolKind::Car, lead, kelvo::formats::car_record::ROW,
                  std::int16_t{GRID_FROM + GRID_SIZE / 2});
  bool found = true;
  kelvo::bench::run_against(st, baseline, "tiles", [&] {
    view.record_put(kelvo::formats::PoolKind::Train, n.train, tr::RETRY, 1);
    found = kelvo::sim::train_path_search(view, n.train);
    benchmark::DoNotOptimize(found);
  });
  st.counters["found"] = found;
  st.counters["searches/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrainPathSearchUnreachable)->Unit(benchmark::kMillisecond);

}  // namespace
