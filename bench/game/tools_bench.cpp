// The construction tools on the large save at 1920 x 1080: the benchmark
// frame (one App::update of 16.7 ms, the frame drawn and read back) set
// beside a pointer move onto a new tile during a track drag, with the
// bulldozer at its largest size, and with the station tool on Auto where all
// eight orientations are refused; the track command's dry run set beside a
// plain copy of the world and the command alone on a copy made outside the
// timing; and an accepted station placement split into its copy and its
// command.
#include "bench_game.hpp"
#include "tools/make-game/tool_sites.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-game/tools/construction.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>

namespace {

using namespace kelvo;
using game::MapTile;

constexpr std::uint32_t W = 1920;
constexpr std::uint32_t H = 1080;
constexpr float FULL_ZOOM = 90.50967F;  // one screen pixel per artwork pixel
constexpr mkgame::LargeHumanRun RUN = mkgame::LARGE_HUMAN_RUN;
// The drag's end alternates between two tiles of open land east of the run.
constexpr MapTile DRAG_START{RUN.last_column, RUN.row};
constexpr std::array<MapTile, 2> DRAG_ENDS{MapTile{RUN.last_column + 8, RUN.row},
                                           MapTile{RUN.last_column + 9, RUN.row}};
constexpr std::array<MapTile, 2> BULLDOZE_AT{MapTile{RUN.first_column + 2, RUN.row},
                                             MapTile{RUN.first_column + 3, RUN.row}};
constexpr std::uint64_t LARGEST_BULLDOZER = 4;
// A station beside the run that the world accepts.
constexpr MapTile STATION_AT{RUN.last_column + 6, RUN.row + 3};

struct Fixture {
  bench::BenchGame demo{"tools", "LARGE.GAM", game::PixelSize{W, H}, true};
  game::App& app = *demo.app;
  std::optional<game::DrawContext> ctx;
  std::int32_t company = 0;

  Fixture() {
    app.update(0);
    ctx.emplace(bench::offscreen_context(app, W, H));
    game::GameSession& g = *app.game();
    company = game::player_company(*g.world.state).value_or(0);
    if (company == 0) std::abort();
    g.camera.zoom = FULL_ZOOM;
    game::centre_view_on(g.camera, g.world.state->map, static_cast<float>(RUN.last_column + 4),
                         static_cast<float>(RUN.row), app.window_size, app.ui_scale);
  }
  ~Fixture() { ctx.reset(); }

  game::GameSession& g() { return *app.game(); }
  std::pair<float, float> pixel(MapTile t) {
    const render::ScreenPoint p =
        render::tile_to_screen(g().camera, W, H, g().world.state->map, static_cast<float>(t.first) + 0.5F,
                               static_cast<float>(t.second) + 0.5F);
    if (game::tile_under(app, g(), p.x, p.y) != t) std::abort();  // the pointer must land on the tile
    return {p.x, p.y};
  }
  // Selects the tool afresh with no drag and no hover.
  void use(game::BuildTool tool) {
    g().tools.clear();
    game::ConstructionTools::select(app, tool);
    if (g().tools.current != tool) std::abort();
  }
  // Moves the pointer between two tiles, each move onto a new tile.
  void moves(benchmark::State& state, const std::array<MapTile, 2>& tiles) {
    const std::array<std::pair<float, float>, 2> at{pixel(tiles[0]), pixel(tiles[1])};
    app.mouse_moved(at[1].first, at[1].second);
    std::size_t k = 0;
    for (auto _ : state) {
      app.mouse_moved(at[k].first, at[k].second);
      k ^= 1;
    }
    if (!g().tools.preview) state.SkipWithError("no preview");
  }
  sim::LayTrack track_command() const {
    return game::lay_track_command(1, 0, company, DRAG_START, DRAG_ENDS[0], 1);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ToolsFrame(benchmark::State& state) {
  Fixture& fx = fixture();
  fx.use(game::BuildTool::None);
  for (auto _ : state) {
    fx.app.update(16.7F);
    if (!game::render_offscreen(*fx.ctx, fx.app, W, H)) state.SkipWithError("render failed");
  }
}

void BM_TrackDragMove(benchmark::State& state) {
  Fixture& fx = fixture();
  fx.use(game::BuildTool::Track);
  fx.g().tools.drag_start = DRAG_START;
  fx.moves(state, DRAG_ENDS);
  if (fx.g().tools.preview && fx.g().tools.preview->error)
    state.SkipWithError(fx.g().tools.preview->error->c_str());
  fx.use(game::BuildTool::None);
}

void BM_BulldozerMove(benchmark::State& state) {
  Fixture& fx = fixture();
  fx.use(game::BuildTool::Bulldoze);
  fx.g().tools.options.bulldozer_size = LARGEST_BULLDOZER;
  fx.moves(state, BULLDOZE_AT);
  state.counters["cells"] =
      static_cast<double>(fx.g().tools.preview ? fx.g().tools.preview->cells.size() : 0);
  fx.g().tools.options.bulldozer_size = 1;
  fx.use(game::BuildTool::None);
}

// Two tiles of the run's own track: every orientation of a station there
// is refused, so each move tries all eight.
void BM_StationAutoRefused(benchmark::State& state) {
  Fixture& fx = fixture();
  fx.use(game::BuildTool::Station);
  fx.g().tools.options.direction_fixed = false;
  fx.moves(state, mkgame::LARGE_STATION_REFUSED);
  if (fx.g().tools.preview && !fx.g().tools.preview->error) state.SkipWithError("the station was accepted");
  fx.use(game::BuildTool::None);
}

void BM_PreviewTrack(benchmark::State& state) {
  Fixture& fx = fixture();
  const sim::LayTrack command = fx.track_command();
  game::CommandPreview p;
  for (auto _ : state) p = game::preview_command(fx.g().world, fx.company, command);
  if (p.result.refused) state.SkipWithError("the track was refused");
  state.counters["tiles"] = static_cast<double>(p.changed.size());
}

void BM_ToolsWorldClone(benchmark::State& state) {
  Fixture& fx = fixture();
  for (auto _ : state) {
    sim::World copy = fx.g().world.clone();
    benchmark::DoNotOptimize(copy.state.get());
  }
}

// One command on a copy made (and dropped) outside the timing.
void command_alone(benchmark::State& state, const sim::PlayerAction& command) {
  Fixture& fx = fixture();
  sim::Outcome r{.refused = true, .code = sim::REFUSAL_MISSING, .cost = 0, .id = 0, .finance = {}};
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<sim::World> copy(fx.g().world.clone());
    state.ResumeTiming();
    r = copy->run(command, sim::Mode::Exec);
    state.PauseTiming();
    copy.reset();
    state.ResumeTiming();
  }
  if (r.refused) state.SkipWithError("the command was refused");
}

void BM_TrackCommandAlone(benchmark::State& state) {
  command_alone(state, fixture().track_command());
}

// The accepted station: the orientation the tool finds, then the command
// it would send.
sim::PlaceBuilding station_command() {
  Fixture& fx = fixture();
  const formats::DataTables& tables = *fx.app.data_tables;
  const auto [orientation, p] = game::choose_station_orientation(
      fx.g().world, tables, fx.company, 0, STATION_AT.first, STATION_AT.second, -1, 0, 8);
  if (p.result.refused) std::abort();
  const std::int32_t type = game::station_building_type(orientation, 0);
  const std::optional<MapTile> anchor =
      game::station_anchor(tables, type, STATION_AT.first, STATION_AT.second);
  if (!anchor) std::abort();
  return game::place_building_command(fx.company, *anchor, type, -1);
}

void BM_StationCommandAlone(benchmark::State& state) {
  command_alone(state, station_command());
}

}  // namespace

BENCHMARK(BM_ToolsFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrackDragMove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BulldozerMove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StationAutoRefused)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreviewTrack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolsWorldClone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TrackCommandAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StationCommandAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
