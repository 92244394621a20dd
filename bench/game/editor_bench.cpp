// The map editor on the large scenario map: an undo snapshot set beside one
// copy of the map record, the building preview beside one copy of the
// world, and Open Map over 100 own maps beside listing the game's maps
// alone. At 1920 x 1080 on the software device: a full editor frame beside
// the game frame of the same map, a brush stroke's redraw beside the scene
// rebuild alone, and a rebuild with a new hover tile under a building
// preview beside one drawn frame. With 200 rules: one Scenario Rules action
// beside the views of the rules and an editor rebuild without a dialog, and
// a rebuild under the place editor's Industries page beside one without.
#include "bench_game.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-game/app/listings.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/startup/keys.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-sim/scenario/event.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

namespace {

using namespace kelvo;

constexpr int OWN_MAPS = 100;

bench::BenchGame& editor_game() {
  static bench::BenchGame g = [] {
    return bench::BenchGame("editor", "LARGE.GAM", game::PixelSize{1280, 800}, false);
  }();
  static const bool opened = [] {
    if (!game::editor_open_path(*g.app, g.dir / "maps/LARGE.MP2")) std::abort();
    std::filesystem::create_directories(g.dir / "saves/maps");
    for (int i = 0; i < OWN_MAPS; ++i)
      if (!core::write_file_atomic(g.dir / "saves/maps" / fmt::format("own map {:03}.MP2", i), core::Bytes{}))
        std::abort();
    return true;
  }();
  (void)opened;
  return g;
}

void BM_UndoPush(benchmark::State& state) {
  game::App& app = *editor_game().app;
  for (auto _ : state) game::editor_undo_push(app);
  app.game()->editor->undo.clear();
}

void BM_MapCopy(benchmark::State& state) {
  const formats::Map& map = editor_game().app->game()->world.state->map;
  for (auto _ : state) {
    formats::Map copy = map;
    benchmark::DoNotOptimize(copy.tiles.data());
  }
}

void BM_BuildingFits(benchmark::State& state) {
  game::App& app = *editor_game().app;
  const std::uint32_t type = app.game()->editor->palette.front().building_type;
  for (auto _ : state) benchmark::DoNotOptimize(game::editor_building_fits(app, type, 200, 200));
}

void BM_WorldClone(benchmark::State& state) {
  const sim::World& world = editor_game().app->game()->world;
  for (auto _ : state) {
    sim::World copy = world.clone();
    benchmark::DoNotOptimize(copy.state.get());
  }
}

void BM_OpenMapDialog(benchmark::State& state) {
  game::App& app = *editor_game().app;
  std::size_t rows = 0;
  for (auto _ : state) {
    game::open_open_map_modal(app);
    rows = std::get<game::OpenMapForm>(app.game()->editor->modal->value).entries.size();
    game::editor_close_modal(app);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_ListGameMaps(benchmark::State& state) {
  const std::filesystem::path dir = editor_game().dir;
  std::size_t rows = 0;
  for (auto _ : state) rows = game::list_maps(dir).size();
  state.counters["rows"] = static_cast<double>(rows);
}

// ---- the dialogs ----

constexpr std::size_t BENCH_RULES = 200;

// The large map with 200 rules, the editor open on it.
bench::BenchGame& rules_game() {
  static bench::BenchGame g = [] {
    return bench::BenchGame("editor-rules", "LARGE.GAM", game::PixelSize{1280, 800}, false);
  }();
  static const bool opened = [] {
    if (!game::editor_open_path(*g.app, g.dir / "maps/LARGE.MP2")) std::abort();
    sim::ScenarioEvent rule = sim::ScenarioEvent::defaults();
    if (!rule.set_condition("GameTrackCells >= (120*2) AND GameMonth = 5")) std::abort();
    formats::Map& map = g.app->game()->world.state->map;
    map.rules.clear();
    for (std::size_t i = 0; i < BENCH_RULES; ++i)
      map.append_rule(sim::event_file_record_from_edited_event(std::nullopt, rule));
    return true;
  }();
  (void)opened;
  return g;
}

// One Rules action: the views of all rules, the condition's check, the
// rule stored and the dialog rebuilt.
void BM_RulesAction(benchmark::State& state) {
  game::App& app = *rules_game().app;
  game::open_rules_modal(app);
  for (auto _ : state) game::editor_modal_dispatch(app, 7535);
  state.counters["rules"] = static_cast<double>(app.game()->world.state->map.rules.size());
  game::editor_modal_cancel(app);
}

// Its baseline: the views of the same rules and the editor screen alone.
void BM_RuleViewsAndScreen(benchmark::State& state) {
  game::App& app = *rules_game().app;
  game::editor_close_modal(app);
  std::size_t views = 0;
  for (auto _ : state) {
    views = game::rules_to_edit_views(app.game()->world.state->map.rules).size();
    app.rebuild_ui();
  }
  state.counters["rules"] = static_cast<double>(views);
}

void BM_RebuildIndustriesPage(benchmark::State& state) {
  game::App& app = *rules_game().app;
  game::open_place_editor(app, app.game()->world.place_list().front().id, false);
  game::editor_modal_dispatch(app, 7601);
  for (auto _ : state) app.rebuild_ui();
  game::editor_close_modal(app);
}

void BM_RebuildWithoutModal(benchmark::State& state) {
  game::App& app = *rules_game().app;
  game::editor_close_modal(app);
  for (auto _ : state) app.rebuild_ui();
}

// Map Options: a digit typed into a number field while the Engines page
// with its 66 toggles is shown (key, edit, store, rebuild), beside the
// rebuild without a dialog; a keystroke into a goal condition among 200
// rules (views, the checks, the rule rewrite, rebuild) beside one into the
// map name.
void type_key(game::App& app, std::uint8_t key, std::string_view text) {
  app.key_input(key, true, false, text);
  app.key_input(key, false, false, {});
}

void BM_EnginesPageDigit(benchmark::State& state) {
  game::App& app = *rules_game().app;
  game::open_map_options(app);
  game::editor_modal_dispatch(app, game::MAP_OPTIONS_FIRST_TAB + 6);
  app.game()->editor->focused_field = 40;  // the selected player's cash
  const std::uint8_t digit = game::key_from_name("Digit1");
  for (auto _ : state) type_key(app, digit, "1");
  game::editor_close_modal(app);
}

void options_keystrokes(benchmark::State& state, std::int32_t field) {
  game::App& app = *rules_game().app;
  game::open_map_options(app);
  game::editor_modal_dispatch(app, game::MAP_OPTIONS_FIRST_TAB + (field == 1 ? 0 : 1));
  game::editor_modal_dispatch(app, game::form_field_id(static_cast<std::uint32_t>(field - 1)));
  for (const char c : std::string_view("GameYear >= 1850"))
    type_key(app, game::key_from_name("KeyA"), {&c, 1});
  bool back = false;
  for (auto _ : state) {
    type_key(app, back ? game::KEY_BACKSPACE : game::key_from_name("Space"), back ? "" : " ");
    back = !back;
  }
  state.counters["rules"] = static_cast<double>(app.game()->world.state->map.rules.size());
  game::editor_close_modal(app);
}

void BM_GoalConditionKey(benchmark::State& state) {
  options_keystrokes(state, 11);
}

void BM_MapNameKey(benchmark::State& state) {
  options_keystrokes(state, 1);
}

// ---- the editor screen ----

constexpr std::uint32_t FRAME_W = 1920;
constexpr std::uint32_t FRAME_H = 1080;

struct ScreenFixture {
  bench::BenchGame editor{"editor-screen", "LARGE.GAM", game::PixelSize{FRAME_W, FRAME_H}, true};
  bench::BenchGame played{"editor-game", "LARGE.GAM", game::PixelSize{FRAME_W, FRAME_H}, true};
  std::optional<game::DrawContext> ctx;

  ScreenFixture() {
    if (!game::editor_open_path(*editor.app, editor.dir / "maps/LARGE.MP2")) std::abort();
    if (!played.app->open_game(played.dir / "maps/LARGE.MP2")) std::abort();
    editor.app->update(0);
    played.app->update(0);
    ctx.emplace(bench::offscreen_context(*editor.app, FRAME_W, FRAME_H));
  }
  ~ScreenFixture() { ctx.reset(); }
  game::App& app() { return *editor.app; }
  game::EditorState& e() { return *editor.app->game()->editor; }
  void frame(benchmark::State& state, game::App& app) {
    if (!game::render_offscreen(*ctx, app, FRAME_W, FRAME_H)) state.SkipWithError("render failed");
  }
};

ScreenFixture& screen() {
  static ScreenFixture f;
  return f;
}

std::pair<std::int32_t, std::int32_t> centre_tile(const game::App& app) {
  const render::Camera& c = app.game()->camera;
  return {static_cast<std::int32_t>(c.centre_x), static_cast<std::int32_t>(c.centre_y)};
}

void BM_EditorFrame(benchmark::State& state) {
  ScreenFixture& fx = screen();
  fx.e().tool = game::EditorTool::Paint;
  fx.e().hover = centre_tile(fx.app());
  for (auto _ : state) {
    fx.app().rebuild_ui();
    fx.frame(state, fx.app());
  }
}

void BM_GameFrameOfTheMap(benchmark::State& state) {
  ScreenFixture& fx = screen();
  for (auto _ : state) {
    fx.played.app->rebuild_ui();
    fx.frame(state, *fx.played.app);
  }
}

void BM_EditorStrokeRedraw(benchmark::State& state) {
  ScreenFixture& fx = screen();
  game::App& app = fx.app();
  fx.e().tool = game::EditorTool::Territories;
  const auto [x, y] = centre_tile(app);
  for (auto _ : state) {
    game::editor_edit_at(app, x, y, true);
    app.update(game::EDITOR_REFRESH_MS + 10);
    benchmark::DoNotOptimize(app.take_scene());
  }
  fx.e().undo.clear();
}

void BM_SceneRebuildOfTheMap(benchmark::State& state) {
  ScreenFixture& fx = screen();
  const game::GameSession& g = *fx.app().game();
  const std::shared_ptr<const render::Scene> scene = fx.app().scene;
  if (!scene) {
    state.SkipWithError("no scene");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(render::Scene::rebuild(*scene, g.world.state->map, *g.world.state));
}

void BM_EditorPreviewRebuild(benchmark::State& state) {
  ScreenFixture& fx = screen();
  fx.e().tool = game::EditorTool::Add;
  fx.e().palette_item = game::PALETTE_FIRST_BUILDING;
  const auto [x, y] = centre_tile(fx.app());
  std::int32_t step = 0;
  for (auto _ : state) {
    fx.e().hover = std::pair{x + step % 8, y};
    ++step;
    fx.app().rebuild_ui();
  }
}

void BM_EditorDrawOnly(benchmark::State& state) {
  ScreenFixture& fx = screen();
  for (auto _ : state) fx.frame(state, fx.app());
}

BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GameFrameOfTheMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorStrokeRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneRebuildOfTheMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorPreviewRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorDrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_RulesAction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RuleViewsAndScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildIndustriesPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildWithoutModal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnginesPageDigit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoalConditionKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapNameKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoPush)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildingFits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldClone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMapDialog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListGameMaps)->Unit(benchmark::kMillisecond);

}  // namespace
