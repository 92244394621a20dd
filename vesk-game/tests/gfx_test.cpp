/*
 * Draws Apps with a real GPU device and checks the pixels and the renderer's state afterwards. A
 * test leaves a scene and a car snapshot pending in an App; render_offscreen(), draw_state() or
 * present_frame() hands them to the renderer kept in a DrawContext, which lives on from frame to
 * frame. The demo scene is built once and shared, so tests that change it work on copies. The
 * fixture collects the GPU validation messages, and each of them fails the test that caused it.
 */
#include "vesk-game/app/gfx.hpp"

#include "app_fixture.hpp"
#include "pictures.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/text/vehicle_names.hpp"
#include "vesk-gpu/tests/gpu_fixture.hpp"
#include "vesk-gpu/tests/x_server.hpp"

#include <SDL2/SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>

namespace kelvo::game {
namespace {

using testing::data_tables;
using testing::demo_world;

constexpr std::uint32_t VIEW_W = 640;
constexpr std::uint32_t VIEW_H = 400;

// The demo save prepared for drawing. The order of the members matters: they are initialised as
// declared, and scene uses assets and names.
struct DemoScene {
  std::shared_ptr<const render::Assets> assets =
      std::make_shared<const render::Assets>(render::Assets::open(testing::game_dir()).value());
  std::shared_ptr<const render::VehicleNames> names =
      std::make_shared<const render::VehicleNames>(vehicle_sprite_names(data_tables().image));
  std::shared_ptr<const render::Scene> scene = std::make_shared<const render::Scene>(
      render::Scene::build(assets, demo_world().state->map, *demo_world().state, names));
  render::LiveSnapshot live = render::live_snapshot(*demo_world().state);
};

const DemoScene& demo() {
  // Built at the first call and kept until the program ends, so references into it, such as the
  // one from engine(), stay valid.
  static const DemoScene d;
  return d;
}

// Gives each test its own device and DrawContext, so no renderer state passes from one test to the
// next.
class Gfx : public ::testing::Test {
 protected:
  // An App on the menu screen, with its own saves folder.
  App menu_app() {
    // The saves folder goes in through the environment, so whatever an App saves lands in the
    // temporary folder.
    return App::make(testing::app_setup(testing::game_dir()),
                     testing::env_with({{"KELVO_SAVES", saves.path().string()}}));
  }
  void SetUp() override {
    // The callback holds this and adds to messages, so the fixture has to outlive the device.
    gpu::InstanceDesc desc{.validation = true,
                           .on_message = [this](std::string_view m) { messages.emplace_back(m); }};
    auto dq = render::headless_gpu(desc);
    ASSERT_TRUE(dq) << dq.error().text();
    ctx.device = dq->device;
    ctx.queue = dq->queue;
    ctx.format = render::OFFSCREEN_FORMAT;
  }
  void TearDown() override {
    // Emptied before the messages are read, so that complaints raised while the GPU objects are
    // released still count.
    ctx = {};
    for (const auto& m : messages) ADD_FAILURE() << "validation: " << m;
  }

  // A game on screen with the demo scene pending and its cars, shown at once.
  App game(const render::Camera& camera) {
    App app = menu_app();
    app.screen = std::make_unique<GameSession>();
    app.game()->camera = camera;
    app.pending_scene = demo().scene;
    app.live_snapshot = demo().live;
    // Without the mark the renderer would take the snapshot as a target to move towards instead of
    // a place to start from.
    app.snapshot_reset = true;
    return app;
  }

  std::vector<std::uint8_t> offscreen(App& app, std::uint32_t w = VIEW_W, std::uint32_t h = VIEW_H) {
    auto px = render_offscreen(ctx, app, w, h);
    // Does not end the test. On failure the caller gets an empty vector, and pixel() then throws
    // from at() instead of reading outside it.
    EXPECT_TRUE(px) << px.error().text();
    return px ? *px : std::vector<std::uint8_t>{};
  }

  testing::TempDir saves;
  std::vector<std::string> messages;
  DrawContext ctx;
};

using Rgba = std::array<std::uint8_t, 4>;

Rgba pixel(const std::vector<std::uint8_t>& px, std::uint32_t width, render::ScreenPoint p) {
  // Rows lie one after another with four bytes to a pixel: in a picture 640 wide, point (1, 1)
  // starts at (640 + 1) * 4 = 2564.
  const std::size_t at = (std::size_t(std::lround(p.y)) * width + std::size_t(std::lround(p.x))) * 4;
  return {px.at(at), px.at(at + 1), px.at(at + 2), px.at(at + 3)};
}

void expect_colour(Rgba got, gpu::Color want) {
  // The wanted colour is linear and the picture holds sRGB bytes, so it is converted first; 1 is
  // left for rounding. Alpha has to be exactly 255.
  EXPECT_NEAR(got[0], gpu::testing::srgb_byte(want.r), 1);
  EXPECT_NEAR(got[1], gpu::testing::srgb_byte(want.g), 1);
  EXPECT_NEAR(got[2], gpu::testing::srgb_byte(want.b), 1);
  EXPECT_EQ(got[3], 255);
}

// Water without a shore or other overlay.
bool open_water(const render::VsIn& v) {
  // A water tile has its second layer set; an empty first overlay means that nothing lies on top
  // of it.
  return render::unpack_codes(v.layers)[1] != render::NO_LAYER &&
         render::unpack_codes(v.overlays)[0] == render::NO_LAYER;
}

// The middle of the first sea tile, from the scene's looks.
std::optional<render::ScreenPoint> sea_point(const render::Camera& cam, std::uint32_t w, std::uint32_t h) {
  const render::Scene& s = *demo().scene;
  for (std::size_t t = 0; t < s.width * s.height; ++t) {
    // The mesh has four vertices per tile in row order. On a map 96 wide, the tile in column 2 of
    // row 1 is t = 98 and its first vertex is 392.
    if (!open_water(s.mesh.vertices[4 * t])) continue;
    const float x = float(t % s.width) + 0.5F, y = float(t / s.width) + 0.5F;
    // Only tiles with sea all around, away from the shore pieces.
    bool open = true;
    for (int dy = -1; dy <= 1 && open; ++dy)
      for (int dx = -1; dx <= 1 && open; ++dx) {
        const long c = long(t % s.width) + dx, r = long(t / s.width) + dy;
        // Neighbours outside the map are passed over, so a sea tile at the map's border can
        // qualify.
        if (c < 0 || r < 0 || c >= long(s.width) || r >= long(s.height)) continue;
        open = open_water(s.mesh.vertices[4 * (std::size_t(r) * s.width + std::size_t(c))]);
      }
    if (!open) continue;
    const render::ScreenPoint p = render::tile_to_screen(cam, w, h, demo_world().state->map, x, y);
    // Two pixels of margin keep the rounded point inside the picture. A tile out of view is no
    // failure; the search goes on with the next.
    if (p.x >= 2 && p.y >= 2 && p.x < float(w) - 2 && p.y < float(h) - 2) return p;
  }
  return std::nullopt;
}

// The camera moved so that map position (x, y) on its ground shows at the
// middle of the view: the camera's centre lies at height 0.
render::Camera centred(render::Camera cam, float x, float y, std::uint32_t w = VIEW_W,
                       std::uint32_t h = VIEW_H) {
  const render::ScreenPoint p = render::tile_to_screen(cam, w, h, demo_world().state->map, x, y);
  // The vertical difference is taken the other way round because screen y grows downwards. In a
  // view of 640 x 400, a point shown at (400, 150) gives pan(80, 50).
  cam.pan(p.x - float(w) / 2, float(h) / 2 - p.y);
  return cam;
}

// The demo train's engine: it leads eastwards.
const render::VehicleItem& engine() {
  // Picks the vehicle with the largest x. The list must not be empty, as the end iterator would be
  // dereferenced.
  const auto& v = demo().live.vehicles;
  return *std::max_element(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
}

// A close view (one screen pixel per sprite pixel) over the demo train's engine.
render::Camera close_on_train(std::uint8_t rotation) {
  // Starting at the engine's own position is not enough on raised ground; centred() then moves the
  // view by the rest.
  return centred({engine().x, engine().y, render::SPRITE_ZOOM, rotation}, engine().x, engine().y);
}

TEST_F(Gfx, DemoSavePictures) {
  const formats::Map& map = demo_world().state->map;
  ASSERT_FALSE(demo().live.vehicles.empty());
  ASSERT_FALSE(demo().live.smoke.empty());
  for (std::uint8_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(int(r));
    render::Camera fitted = render::Camera::fit(map.width, map.height, VIEW_W, VIEW_H);
    fitted.rotation = r;
    // Done after the rotation is set, since the screen position of the map's middle depends on it.
    fitted = centred(fitted, float(map.width) / 2, float(map.height) / 2);
    App in = game(fitted);
    const auto px = offscreen(in);
    ASSERT_EQ(px.size(), std::size_t{VIEW_W} * VIEW_H * 4);
    testing::write_picture(fmt::format("map-fitted-{}.png", r).c_str(), VIEW_W, VIEW_H, px);
    // The fitted map leaves the corners of the view free, so two opposite ones must show the clear
    // colour.
    expect_colour(pixel(px, VIEW_W, {1, 1}), render::MAP_CLEAR);
    expect_colour(pixel(px, VIEW_W, {VIEW_W - 2.0F, VIEW_H - 2.0F}), render::MAP_CLEAR);
    const auto sea = sea_point(fitted, VIEW_W, VIEW_H);
    ASSERT_TRUE(sea);
    const Rgba s = pixel(px, VIEW_W, *sea);
    // Lighting and waves change the exact colour, so only a clear lead of blue over red is asked
    // for.
    EXPECT_GT(s[2], s[0] + 20) << int(s[0]) << " " << int(s[1]) << " " << int(s[2]);

    const render::ScreenPoint middle =
        render::tile_to_screen(close_on_train(r), VIEW_W, VIEW_H, map, engine().x, engine().y);
    // Checks the camera before its picture is used: a wrong pan would otherwise show only as a
    // view without the train.
    EXPECT_NEAR(middle.x, VIEW_W / 2.0, 2);
    EXPECT_NEAR(middle.y, VIEW_H / 2.0, 2);
    App close = game(close_on_train(r));
    const auto cpx = offscreen(close);
    testing::write_picture(fmt::format("map-train-{}.png", r).c_str(), VIEW_W, VIEW_H, cpx);
    EXPECT_TRUE(ctx.renderer->last_frame().sprites);
    // At least one instance per vehicle; smoke may add more.
    EXPECT_GE(ctx.renderer->last_frame().live_instances, demo().live.vehicles.size());
  }
}

// A building's picture stands over the point of its tile.
TEST_F(Gfx, BuildingSpriteAtItsTilePoint) {
  const render::Scene& s = *demo().scene;
  const render::SpriteInstance* building = nullptr;
  for (const render::SpriteInstance& i : s.sprites.instances)
    if (s.sprites.keys[i.key].kind == render::SpriteKind::Building) {
      building = &i;
      break;
    }
  ASSERT_NE(building, nullptr);
  const render::Camera cam =
      centred({building->x, building->y, render::SPRITE_ZOOM, 0}, building->x, building->y);
  const render::ScreenPoint at =
      render::tile_to_screen(cam, VIEW_W, VIEW_H, demo_world().state->map, building->x, building->y);

  App with = game(cam);
  const auto a = offscreen(with);
  // A copy, because the demo scene is shared with the other tests and constant.
  auto bare = std::make_shared<render::Scene>(*demo().scene);
  bare->sprites.instances.clear();
  App without = game(cam);
  without.pending_scene = bare;
  // The cars are taken out as well, so a train in front of the building cannot be what makes the
  // two pictures differ.
  without.live_snapshot = render::LiveSnapshot{};
  const auto b = offscreen(without);
  // Screen y grows downwards, so this is 8 pixels above the tile's point, where the standing
  // picture should cover the ground.
  const render::ScreenPoint above{at.x, at.y - 8};
  EXPECT_NE(pixel(a, VIEW_W, above), pixel(b, VIEW_W, above));
}

TEST_F(Gfx, PlainTargetMatchesSrgbTarget) {
  App in = game(close_on_train(0));
  const auto srgb = offscreen(in);
  DrawContext plain;
  // Shares the device but has its own renderer, since the target format differs.
  plain.device = ctx.device;
  plain.queue = ctx.queue;
  plain.format = gpu::TextureFormat::Rgba8Unorm;
  App in2 = game(close_on_train(0));
  auto unorm = render_offscreen(plain, in2, VIEW_W, VIEW_H);
  ASSERT_TRUE(unorm);
  ASSERT_EQ(unorm->size(), srgb.size());
  // Blending happens in linear light on one and on encoded values on the
  // other: only translucent sprites and edges may differ more than rounding.
  std::size_t off = 0;
  for (std::size_t i = 0; i < srgb.size(); ++i) off += std::abs(int(srgb[i]) - int((*unorm)[i])) > 2;
  // Counted in bytes, not pixels: 640 * 400 * 4 = 1,024,000 bytes, of which fewer than 30,720 may
  // be off by more than 2.
  EXPECT_LT(off, srgb.size() * 3 / 100);
}

TEST_F(Gfx, MenuFrameCreatesTheRendererButDrawsNoMap) {
  App in = menu_app();
  // Left pending although no game is on screen: the renderer is created from the scene, but the
  // map is not drawn.
  in.pending_scene = demo().scene;
  in.live_snapshot = demo().live;
  const auto px = offscreen(in, 64, 32);
  EXPECT_TRUE(ctx.renderer);
  EXPECT_TRUE(in.live_snapshot);  // not taken without a game on screen
  expect_colour(pixel(px, 64, {10, 10}), ui::NO_GAME_VIEW_CLEAR);

  // A game on screen without a scene yet: the clear colour only.
  DrawContext fresh{std::nullopt, std::nullopt, ctx.device, ctx.queue, 1, 1, ctx.format};
  App none = menu_app();
  none.screen = std::make_unique<GameSession>();
  auto px2 = render_offscreen(fresh, none, 64, 32);
  ASSERT_TRUE(px2);
  // Without a scene there is nothing to create a renderer from, and the frame must still succeed.
  EXPECT_FALSE(fresh.renderer);
  expect_colour(pixel(*px2, 64, {3, 30}), ui::NO_GAME_VIEW_CLEAR);
}

TEST_F(Gfx, SnapshotsInterpolateAndResetsJump) {
  render::LiveSnapshot a = demo().live;
  render::LiveSnapshot b = a;
  // Each vehicle moves by exactly one tile, so its position at a given fraction is known: half way
  // is x + 0.5.
  for (auto& v : b.vehicles) v.x += 1.0F;
  App in = game(close_on_train(0));
  in.live_snapshot = a;
  offscreen(in, 64, 64);
  EXPECT_FALSE(in.live_snapshot);  // taken by the frame
  in.live_snapshot = b;
  in.snapshot_reset = false;
  in.blend = 0.5F;
  offscreen(in, 64, 64);
  const float engine_x = engine().x;
  // Reads the x positions the renderer really placed, leaving out instances whose shade is not
  // above 0. The lists may hold several parts, so the tests search for the engine's value instead
  // of using an index.
  auto xs = [&] {
    std::vector<float> out;
    for (const render::Inst& i : ctx.renderer->live_instances())
      if (i.shade > 0) out.push_back(i.pos[0]);
    return out;
  };
  std::vector<float> mid = xs();
  ASSERT_FALSE(mid.empty());
  EXPECT_NE(std::find(mid.begin(), mid.end(), engine_x + 0.5F), mid.end());
  // Without the reset mark, half way from b back to a would again be engine_x + 0.5; only a jump
  // gives engine_x itself.
  in.live_snapshot = a;  // back at once, whatever the fraction
  in.snapshot_reset = true;
  offscreen(in, 64, 64);
  std::vector<float> back = xs();
  EXPECT_NE(std::find(back.begin(), back.end(), engine_x), back.end());
  // The fraction is still 0.5, so the position came from the reset and not from a changed blend.
  EXPECT_EQ(ctx.renderer->blend(), 0.5F);
}

TEST_F(Gfx, AnimationCounterMovesTheWaterAndSameSizeKeepsTheDepth) {
  App in = game(render::Camera::fit(96, 64, 64, 64));
  offscreen(in, 64, 64);
  // Kept as a handle. Comparing it after the second frame shows that the same texture was used
  // again and not an equal new one.
  const gpu::Texture depth = ctx.renderer->depth_texture();
  offscreen(in, 64, 64);
  EXPECT_EQ(ctx.renderer->depth_texture(), depth);
  gpu::Texture t = ctx.device.create_texture(
      {"frame", 64, 64, 1, 1, ctx.format, gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  // Draws into a given view with a chosen counter, using the renderer that the frames above
  // created. The counter is kept whole as anim, and the water frame is derived from it.
  draw_state(ctx, in, ctx.device.create_view(t), 37);
  EXPECT_EQ(ctx.renderer->water_frame, 5u);
  EXPECT_EQ(ctx.renderer->anim, 37u);
  ASSERT_TRUE(ctx.device.poll(true));
}

// The App's interface goes over its map, in the font set of its language,
// after its picture updates were handed over.
TEST_F(Gfx, InterfaceIsDrawnOverTheMap) {
  // Set up by hand because the fixture's context has no interface renderer; the frames in the
  // other tests here show the map or the clear colour alone.
  ctx.ui = ui::UiRenderer::create(ctx.device, ctx.queue, ctx.format,
                                  ui::Skin::from_sheets(ui::PictureStore{}, ui::SKIN_COLOURS));
  const ui::Rgba8 magenta{255, 0, 255, 255};
  App app = game(render::Camera::fit(96, 64, 64, 64));
  app.ui = ui::Ui(100);
  // A panel of 16 x 16 in the corner: (4, 4) lies inside it, while (32, 32) must still show the
  // map.
  app.ui.root(ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Fill, magenta}}, {0, 0, 16, 16});
  app.lang.tag = "ru";
  // One waiting picture update. The frame has to hand it over and empty the list, or it would be
  // sent again with each frame.
  app.picture_updates.emplace_back(0, std::make_shared<const std::vector<std::uint8_t>>(16, 0));
  const auto px = offscreen(app, 64, 64);
  EXPECT_EQ(pixel(px, 64, {4, 4}), (Rgba{255, 0, 255, 255}));
  EXPECT_TRUE(ctx.renderer);
  const Rgba middle = pixel(px, 64, {32, 32});
  EXPECT_NE(middle, (Rgba{255, 0, 255, 255}));
  EXPECT_NE(middle[1], gpu::testing::srgb_byte(ui::NO_GAME_VIEW_CLEAR.g));  // the map, not the clear
  EXPECT_EQ(ctx.ui->font_set, ui::FontSet::Cyrillic);
  EXPECT_TRUE(app.picture_updates.empty());

  // Without a game: the interface on the clear colour.
  App menu = menu_app();
  menu.ui = ui::Ui(100);
  menu.ui.root(ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Fill, magenta}}, {0, 0, 16, 16});
  const auto mpx = offscreen(menu, 64, 64);
  EXPECT_EQ(pixel(mpx, 64, {4, 4}), (Rgba{255, 0, 255, 255}));
  expect_colour(pixel(mpx, 64, {40, 40}), ui::NO_GAME_VIEW_CLEAR);
}

// A game opened by the App draws with the scene and cars it left pending;
// a changed world gives a rebuilt scene on the next frame, once.
TEST_F(Gfx, OpenedGameDrawsItsSceneAndRebuildsItWhenStale) {
  App app = menu_app();
  ASSERT_TRUE(app.open_game(testing::game_dir() / "games/DEMO.GAM"));
  ASSERT_TRUE(app.live_snapshot);
  // The first frame creates the renderer and takes over both the pending scene and the snapshot.
  offscreen(app, 64, 64);
  ASSERT_TRUE(ctx.renderer);
  const auto first = ctx.renderer->scene();
  EXPECT_EQ(first, app.scene);
  EXPECT_FALSE(app.pending_scene);
  EXPECT_FALSE(app.live_snapshot);
  EXPECT_EQ(ctx.renderer->current_live(), render::live_snapshot(*app.game()->world.state));
  // Nothing has changed, so the second frame must keep the very same scene object.
  offscreen(app, 64, 64);
  EXPECT_EQ(ctx.renderer->scene(), first);

  // A change the picture does not draw keeps the scene; a drawn one does not.
  app.world_changed = true;
  // world_changed only asks for a check. The frame finds the drawn content unchanged, keeps the
  // scene and clears the flag.
  offscreen(app, 64, 64);
  EXPECT_EQ(ctx.renderer->scene(), first);
  EXPECT_FALSE(app.world_changed);
  formats::Map& m = app.game()->world.state->map;
  // Flipping one bit guarantees a different value whatever the tile held, and trees are part of
  // the picture.
  formats::put(m.tile(0), formats::tile_field::TREES,
               static_cast<std::uint8_t>(formats::get(m.tile(0), formats::tile_field::TREES) ^ 0x01));
  app.world_changed = true;
  offscreen(app, 64, 64);
  EXPECT_NE(ctx.renderer->scene(), first);
  EXPECT_EQ(ctx.renderer->scene(), app.scene);
  EXPECT_FALSE(app.world_changed);
}

TEST_F(Gfx, PresentFrameDrawsTheMapIntoAWindow) {
  gpu::testing::PrivateXServer x;
  if (x.display().empty()) GTEST_SKIP() << "no X server could be started";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  // The hint has to be set before SDL_Init, which chooses the video driver.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // A Vulkan surface can only be made for a window created with this flag.
  SDL_Window* window = SDL_CreateWindow("kelvo test", 0, 0, 96, 64, SDL_WINDOW_VULKAN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  {
    // The window needs an instance of its own with surfaces enabled; the fixture's device has no
    // window. The block ends before the window is destroyed, so the surface and device are
    // released while it still exists.
    gpu::InstanceDesc desc{.validation = true,
                           .on_message = [this](std::string_view m) { messages.emplace_back(m); },
                           .window_surfaces = true};
    auto inst = gpu::Instance::create(desc);
    ASSERT_TRUE(inst) << inst.error().text();
    auto surface = inst->create_surface(window);
    ASSERT_TRUE(surface) << surface.error().text();
    auto adapter = inst->request_adapter(&*surface);
    ASSERT_TRUE(adapter);
    auto dq = adapter->request_device();
    ASSERT_TRUE(dq);
    DrawContext win{
        std::nullopt, std::nullopt, dq->device, dq->queue, 96, 64, gpu::TextureFormat::Bgra8UnormSrgb};
    const auto caps = surface->capabilities(*adapter);
    ASSERT_FALSE(caps.formats.empty());
    // The first offered format serves if none is sRGB; otherwise the loop takes the first sRGB
    // one. The format given at construction is only a start value.
    win.format = caps.formats.front();
    for (gpu::TextureFormat f : caps.formats)
      if (gpu::is_srgb(f)) {
        win.format = f;
        break;
      }
    ASSERT_TRUE(surface->configure(win.device, {win.format, 96, 64}));
    App in = game(render::Camera::fit(96, 64, 96, 64));
    int presented = 0;
    // Up to 20 tries for two presented frames, because a new window may not give a usable texture
    // at once.
    for (int i = 0; i < 20 && presented < 2; ++i) {
      auto got = surface->get_current_texture();
      ASSERT_TRUE(got) << got.error().text();
      // A suboptimal texture can still be drawn to; with any other status this try is dropped and
      // the next one asks again.
      if (got->status != gpu::AcquireStatus::Success && got->status != gpu::AcquireStatus::Suboptimal)
        continue;
      // The loop counter serves as the animation counter, so dropped tries leave gaps in it, which
      // does no harm.
      present_frame(win, got->texture, in, std::uint32_t(i));
      ++presented;
    }
    EXPECT_EQ(presented, 2);
    EXPECT_TRUE(win.renderer);
    // Called while the surface and window still exist, after both frames were handed over.
    ASSERT_TRUE(win.device.poll(true));
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
}  // namespace kelvo::game
