// The map view on the software device at 1920 x 1080, each frame read back:
// a frame that only clears as the baseline; the large save fitted (terrain
// only, from far), kept and after a view change; a close view on a train (sprites) in steady frames, each
// after the train moved and the animation stepped, its first frame after a
// change of view and the first step of the animation after one; the first
// frame after a pan by a pixel on the close view of tile 330,169; the first
// frame of a view direction, which builds its sprite view; and the far
// view's colours made again, as a step of the animation does.
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/make_game.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-render/renderer.hpp"
#include "vesk-sim/world.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

using namespace kelvo;

constexpr std::uint32_t W = 1920;
constexpr std::uint32_t H = 1080;
// Steps after which the water's (16), rivers' (5) and shores' (32) frames
// all come round together.
constexpr std::uint32_t ANIMATION_CYCLE = 160;

struct MapFixture {
  gpu::DeviceAndQueue gpu = render::headless_gpu().value();
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "kelvo-bench-map-game";
  formats::DataTables tables = load_tables();
  std::shared_ptr<const render::Assets> assets;
  std::optional<sim::World> world;
  std::shared_ptr<const render::Scene> scene;
  render::LiveSnapshot train;
  render::Camera close;

  MapFixture() {
    std::filesystem::remove_all(dir);
    if (!mkgame::make_game(dir)) std::abort();
    assets = std::make_shared<const render::Assets>(render::Assets::open(dir).value());
    formats::Map map = formats::Map::parse(core::read_file(dir / "games/LARGE.GAM").value()).value();
    std::filesystem::remove_all(dir);
    world = sim::World::from_loaded(map, tables, 1);
    scene = std::make_shared<const render::Scene>(
        render::Scene::build(assets, world->state->map, *world->state, vehicle_names()));
    place_train();
  }

  static formats::DataTables load_tables() {
    auto exe = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
    return formats::load_data_tables(exe.value()).value();
  }
  std::shared_ptr<const render::VehicleNames> vehicle_names() const {
    render::VehicleNames n;
    for (std::uint32_t k = 0; k < formats::MODEL_COUNT; ++k) {
      std::string name;
      for (std::uint32_t i = 0; i < 5; ++i)
        name.push_back(char(tables.image.read_u8(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * k + i)));
      n.push_back(name);
    }
    return std::make_shared<const render::VehicleNames>(std::move(n));
  }
  // The large save carries no running train: four cars and their smoke by
  // the first station, facing east.
  void place_train() {
    float x = float(scene->width) / 2, y = float(scene->height) / 2;
    for (const render::SpriteInstance& i : scene->sprites.instances)
      if (scene->sprites.keys[i.key].kind == render::SpriteKind::Station) {
        x = i.x + 0.5F;
        y = i.y + 0.5F;
        break;
      }
    const std::uint8_t types[] = {1, 2, 7, 7};
    for (std::uint32_t k = 0; k < 4; ++k) train.vehicles.push_back({k + 1, x - float(k), y, types[k], 2});
    for (std::uint8_t k = 0; k < 4; ++k)
      train.smoke.push_back({k + 1u, x + 0.1F * k, y, 14.0F + 10 * k, k, std::uint8_t(2 + 4 * k)});
    close = {x, y, render::SPRITE_ZOOM, 0};
  }

  // The train `step` frames on: the cars a twentieth of a tile further
  // east each frame (back after 64), the smoke rising through its frames.
  render::LiveSnapshot train_at(std::uint32_t step) const {
    render::LiveSnapshot s = train;
    const float along = 0.05F * float(step % 64);
    for (render::VehicleItem& v : s.vehicles) v.x += along;
    for (render::SmokeItem& m : s.smoke) {
      m.x += along;
      m.rise += float(step % 16);
      m.frame = std::uint8_t((m.frame + step) % render::SMOKE_FRAMES);
    }
    return s;
  }
  // What a frame of the game hands the renderer after a simulation step
  // and a step of the animation.
  void advance(render::Renderer& r, std::uint32_t step) const {
    r.push_live(train_at(step));
    r.set_blend(0.5F);
    r.anim = step;
    r.water_frame = step & 15;
  }

  render::Renderer renderer() const {
    render::Renderer r =
        render::Renderer::create(gpu.device, gpu.queue, render::OFFSCREEN_FORMAT, W, H, scene);
    r.reset_live(train);
    return r;
  }
  void frame(render::Renderer& r, const render::Camera& cam) const {
    auto px = render::render_offscreen(gpu.device, gpu.queue, W, H, [&](const gpu::TextureView& t) {
      r.render(gpu.device, gpu.queue, t, cam);
    });
    if (!px) std::abort();
    benchmark::DoNotOptimize(px->data());
  }
};

MapFixture& fixture() {
  static MapFixture f;
  return f;
}

void BM_offscreen_clear_only(benchmark::State& state) {
  MapFixture& f = fixture();
  auto clear = [&](const gpu::TextureView& t) {
    gpu::CommandEncoder enc = f.gpu.device.create_command_encoder();
    gpu::RenderPassDesc d;
    d.color_attachments = {{t, gpu::LoadOp::Clear, gpu::StoreOp::Store, render::MAP_CLEAR}};
    enc.begin_render_pass(d).end();
    f.gpu.queue.submit(enc.finish());
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(render::render_offscreen(f.gpu.device, f.gpu.queue, W, H, clear));
}
BENCHMARK(BM_offscreen_clear_only)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fitted map again with nothing changed: the kept picture is read back
// without drawing a tile (the whole fitted draw is the view change below).
void BM_map_fitted_kept(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  const render::Camera cam = render::Camera::fit(f.scene->width, f.scene->height, W, H);
  f.frame(r, cam);  // warm-up
  for (auto _ : state) f.frame(r, cam);
  state.counters["sprites"] = r.last_frame().sprites;
  state.counters["tiles"] = static_cast<double>(r.last_frame().terrain_tiles);
  state.counters["far_blocks"] = static_cast<double>(r.last_frame().far_blocks);
  state.counters["static_sprites"] = static_cast<double>(r.last_frame().static_sprites);
}
BENCHMARK(BM_map_fitted_kept)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fitted map after the view moved by a pixel: drawn whole.
void BM_map_fitted_after_view_change(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  render::Camera cam = render::Camera::fit(f.scene->width, f.scene->height, W, H);
  f.frame(r, cam);
  std::uint32_t step = 0;
  for (auto _ : state) {
    cam.pan(++step % 2 ? 1.0F : -1.0F, 0);
    f.frame(r, cam);
  }
  state.counters["far_blocks"] = static_cast<double>(r.last_frame().far_blocks);
  state.counters["kept"] = r.last_frame().kept ? 1 : 0;
}
BENCHMARK(BM_map_fitted_after_view_change)->Unit(benchmark::kMillisecond)->UseRealTime();

void close_counters(benchmark::State& state, const render::FrameStats& s) {
  state.counters["live"] = s.live_instances;
  state.counters["draws"] = s.sprite_draws;
  state.counters["tiles"] = static_cast<double>(s.terrain_tiles);
  state.counters["static_sprites"] = static_cast<double>(s.static_sprites);
  state.counters["kept"] = s.kept ? 1 : 0;
  state.counters["scrolled"] = s.scrolled ? 1 : 0;
  state.counters["rects"] = s.redrawn_rects;
  state.counters["redrawn_px"] = static_cast<double>(s.redrawn_pixels);
  state.counters["restored_px"] = static_cast<double>(s.restored_pixels);
}

// Steady frames: before each, the train moved on and the animation stepped.
// The warm-up builds the sprite view and runs through a whole cycle of the
// animation's frames, as a view watched for a while has.
void BM_map_close_on_train(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  std::uint32_t step = 0;
  for (std::uint32_t k = 0; k < ANIMATION_CYCLE; ++k) {
    f.advance(r, ++step);
    f.frame(r, f.close);
  }
  for (auto _ : state) {
    f.advance(r, ++step);
    f.frame(r, f.close);
  }
  close_counters(state, r.last_frame());
  state.counters["phase_bytes"] = static_cast<double>(r.phase_bytes());
}
BENCHMARK(BM_map_close_on_train)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames, each the first step of the animation after a change of
// view (not timed): the animated tiles show frames not seen in this view.
void BM_map_close_first_step_after_view_change(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  std::uint32_t step = 0;
  render::Camera cam = f.close;
  for (auto _ : state) {
    state.PauseTiming();
    cam.pan(step % 2 ? 1.0F : -1.0F, 0);
    f.frame(r, cam);
    state.ResumeTiming();
    f.advance(r, ++step);
    f.frame(r, cam);
  }
  close_counters(state, r.last_frame());
}
BENCHMARK(BM_map_close_first_step_after_view_change)->Unit(benchmark::kMillisecond)->UseRealTime();

// Steady frames between steps of the animation (at 60 frames a second
// seven of eight): the train moved on, the animation stayed.
void BM_map_close_train_moved(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  std::uint32_t step = 0;
  f.advance(r, ++step);
  f.frame(r, f.close);
  for (auto _ : state) {
    r.push_live(f.train_at(++step));
    r.set_blend(0.5F);
    f.frame(r, f.close);
  }
  close_counters(state, r.last_frame());
}
BENCHMARK(BM_map_close_train_moved)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first frame after the view moved by a pixel: drawn whole.
void BM_map_close_after_view_change(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  std::uint32_t step = 0;
  render::Camera cam = f.close;
  f.frame(r, cam);
  for (auto _ : state) {
    f.advance(r, ++step);
    cam.pan(step % 2 ? 1.0F : -1.0F, 0);
    f.frame(r, cam);
  }
  close_counters(state, r.last_frame());
}
BENCHMARK(BM_map_close_after_view_change)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first frame after a pan by one pixel, alone (no step, the animation
// still) on the close view of tile 330,169.
void BM_map_close_after_pan(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  render::Camera cam{0, 0, render::SPRITE_ZOOM, 0};
  cam.centre_on(f.world->state->map, 330, 169);
  f.frame(r, cam);
  std::uint32_t step = 0;
  for (auto _ : state) {
    cam.pan(++step % 2 ? 1.0F : -1.0F, 0);
    f.frame(r, cam);
  }
  close_counters(state, r.last_frame());
}
BENCHMARK(BM_map_close_after_pan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_far_colours(benchmark::State& state) {
  MapFixture& f = fixture();
  std::uint32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    benchmark::DoNotOptimize(
        render::far_colours(*f.scene, render::far_frames(frame % 4, frame), 2048, render::LIGHT));
  }
}
BENCHMARK(BM_far_colours)->Unit(benchmark::kMillisecond);

void BM_far_colours_animate(benchmark::State& state) {
  MapFixture& f = fixture();
  render::FarColours colours = render::far_colours(*f.scene, render::far_frames(0, 0), 2048, render::LIGHT);
  std::uint32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    render::far_colours_animate(*f.scene->textures, render::far_frames(frame % 4, frame), 2048, colours);
    benchmark::DoNotOptimize(colours.rgba.data());
    state.counters["animated_tiles"] = static_cast<double>(colours.animated.size());
  }
}
BENCHMARK(BM_far_colours_animate)->Unit(benchmark::kMillisecond);

// The first close frame of a view direction: its sprite view is built,
// uploaded and drawn.
void BM_first_sprite_frame(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  render::Camera cam = f.close;
  cam.rotation = static_cast<std::uint8_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    r.set_scene(f.gpu.device, f.scene);
    state.ResumeTiming();
    f.frame(r, cam);
  }
}
BENCHMARK(BM_first_sprite_frame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first close frame after a change of the map that kept the sprite keys
// (a rebuild that found nothing changed stands in for one).
void BM_close_frame_after_rebuild(benchmark::State& state) {
  MapFixture& f = fixture();
  render::Renderer r = f.renderer();
  f.frame(r, f.close);
  std::shared_ptr<const render::Scene> scene = f.scene;
  for (auto _ : state) {
    state.PauseTiming();
    scene = std::make_shared<const render::Scene>(
        render::Scene::rebuild(*scene, f.world->state->map, *f.world->state));
    r.set_scene(f.gpu.device, scene);
    state.ResumeTiming();
    f.frame(r, f.close);
  }
}
BENCHMARK(BM_close_frame_after_rebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
