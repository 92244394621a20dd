#include "vesk-render/renderer.hpp"

#include "tools/make-game/exe_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-render/tests/scene_fixture.hpp"
#include "vesk-sim/world.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <string>

namespace kelvo::render {
namespace {

// ---------------------------------------------------------------- fixtures

class MapGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu::InstanceDesc desc{.validation = true,
                           .on_message = [this](std::string_view m) { messages.emplace_back(m); }};
    auto dq = headless_gpu(desc);
    ASSERT_TRUE(dq) << dq.error().text();
    gpu = *dq;
  }
  void TearDown() override {
    gpu = {};
    for (const auto& m : messages) ADD_FAILURE() << "validation: " << m;
  }

  std::vector<std::uint8_t> frame(Renderer& r, const Camera& camera,
                                  gpu::TextureFormat format = OFFSCREEN_FORMAT) {
    auto px = render_offscreen(
        gpu.device, gpu.queue, r.width(), r.height(),
        [&](const gpu::TextureView& target) { r.render(gpu.device, gpu.queue, target, camera); }, format);
    EXPECT_TRUE(px) << px.error().text();
    return px ? *px : std::vector<std::uint8_t>{};
  }

  std::vector<std::string> messages;
  gpu::DeviceAndQueue gpu;
};

using Rgba = std::array<std::uint8_t, 4>;

// A layer of one premultiplied colour in every level.
TextureLayer solid(Rgba c) {
  TextureLayer l;
  for (std::size_t n = 0; n < MIP_LEVELS; ++n) {
    const std::size_t s = std::max<std::size_t>(LAYER_SIZE >> n, 1);
    for (std::size_t i = 0; i < s * s; ++i) l.levels[n].insert(l.levels[n].end(), c.begin(), c.end());
  }
  return l;
}

// `count` opaque layers, layer k with red k and green `tag`.
std::vector<TextureLayer> numbered(std::size_t count, std::uint8_t tag) {
  std::vector<TextureLayer> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(solid({std::uint8_t(k), tag, 255, 255}));
  return out;
}

// One flat tile whose four corners carry the same look.
std::shared_ptr<Scene> one_tile(std::array<std::uint32_t, 4> layers, std::array<std::uint32_t, 4> overlays,
                                TextureArrays arrays) {
  auto s = std::make_shared<Scene>();
  s->width = s->height = 1;
  s->elevations = {0, 0, 0, 0};
  s->mesh.width = s->mesh.height = 1;
  const VsIn corner{0, {0, 2, 0}, pack_codes(layers), pack_codes(overlays)};  // normal not unit long
  s->mesh.vertices = Bands<VsIn>(std::vector<VsIn>(4, corner), 4);
  s->mesh.indices =
      std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3});
  s->textures = std::make_shared<const TextureArrays>(std::move(arrays));
  return s;
}

// Close over the tile's middle, so every pixel of a tiny target is on it.
constexpr Camera CLOSE{0.5F, 0.5F, MAX_ZOOM, 0};

std::uint32_t overlay(std::uint32_t stack, std::uint32_t layer, std::uint32_t turns = 0) {
  return stack << 14 | turns << 12 | layer;
}

// Premultiplied `top` over `bottom`, in bytes.
Rgba over(Rgba top, Rgba bottom) {
  Rgba out{};
  for (std::size_t c = 0; c < 3; ++c)
    out[c] = std::uint8_t(std::lround(top[c] + (255 - top[3]) / 255.0 * bottom[c]));
  out[3] = 255;
  return out;
}

constexpr std::uint32_t N = NO_LAYER;
constexpr std::array<std::uint32_t, 4> NO_OVERLAYS{N, N, N, N};

struct TerrainCase {
  const char* name;
  std::array<std::uint32_t, 4> layers;
  std::array<std::uint32_t, 4> overlays;
  std::uint32_t water_frame;
  std::uint32_t anim;
  Rgba expected;
};

TextureArrays case_arrays() {
  TextureArrays t;
  t.ground = numbered(20, 10);
  t.ground[1] = solid({50, 0, 0, 128});  // half transparent
  t.ground[2] = solid({0, 60, 0, 128});
  t.ground[3] = solid({40, 0, 0, 128});
  t.ocean = numbered(64, 20);
  t.track = numbered(4, 30);
  t.river_road = numbered(100, 40);
  t.beach = numbered(40, 50);
  return t;
}

TEST_F(MapGpu, TerrainLayersCompositeAndAnimate) {
  const Rgba deep{13, 26, 51, 255};
  const Rgba ground0{0, 10, 255, 255};
  const std::vector<TerrainCase> cases = {
      {"nothing: deep water", {N, N, N, 0}, NO_OVERLAYS, 0, 0, deep},
      {"half transparent ground over ocean",
       {1, 0, N, 0},
       NO_OVERLAYS,
       0,
       0,
       over({50, 0, 0, 128}, {0, 20, 255, 255})},
      {"overlay 0 above overlay 1 above ground",
       {0, N, N, 0},
       {overlay(0, 3), overlay(0, 2), N, N},
       0,
       0,
       over({40, 0, 0, 128}, over({0, 60, 0, 128}, ground0))},
      {"track above the overlays", {0, N, 2, 0}, {overlay(0, 5), N, N, N}, 0, 0, {2, 30, 255, 255}},
      {"overlay layer 4000 takes the last ground layer",
       {0, N, N, 0},
       {overlay(0, 4000), N, N, N},
       0,
       0,
       {19, 10, 255, 255}},
      {"river with anim 7", {0, N, N, 0}, {overlay(1, 2), N, N, N}, 0, 7, {38, 40, 255, 255}},
      {"road layer 3", {0, N, N, 0}, {overlay(2, 3), N, N, N}, 0, 7, {93, 40, 255, 255}},
      {"shore with anim 33", {0, N, N, 0}, {overlay(3, 1, 2), N, N, N}, 0, 33, {9, 50, 255, 255}},
      {"water frame 15 on ocean layer 2", {N, 2, N, 0}, NO_OVERLAYS, 15, 0, {62, 20, 255, 255}},
      {"water frame 15 beyond the ocean array", {N, 30, N, 0}, NO_OVERLAYS, 15, 0, {63, 20, 255, 255}},
  };
  for (const TerrainCase& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 4, 4,
                                  one_tile(c.layers, c.overlays, case_arrays()));
    r.water_frame = c.water_frame;
    r.anim = c.anim;
    const auto px = frame(r, CLOSE);
    ASSERT_EQ(px.size(), 64u);
    for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(px[5 * 4 + ch], c.expected[ch], 1) << ch;
  }
}

// The vertex shader places each tile from its place in the mesh and lays
// its texture the right way round: a 3 x 2 map of flat tiles, each of its
// own ground layer, one of them four colours in its quarters, drawn from
// one buffer and from a buffer per tile.
TEST_F(MapGpu, TilesArePlacedAndTexturedFromTheirPlaceInTheMesh) {
  formats::Map map;
  map.width = 3;
  map.height = 2;
  map.elevations.assign(12, 0);
  std::vector<TileLook> looks(6);
  for (std::uint16_t t = 0; t < 6; ++t) looks[t].ground = t + 4;  // the opaque layers
  TextureArrays t = case_arrays();
  // Quarters by (u, v): (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) yellow.
  const std::array<Rgba, 4> quarters{
      {{200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}, {200, 200, 0, 255}}};
  TextureLayer& q = t.ground[8];
  for (std::size_t n = 0; n + 1 < MIP_LEVELS; ++n) {
    const std::size_t side = LAYER_SIZE >> n;
    q.levels[n].clear();
    for (std::size_t y = 0; y < side; ++y)
      for (std::size_t x = 0; x < side; ++x) {
        const Rgba& c = quarters[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)];
        q.levels[n].insert(q.levels[n].end(), c.begin(), c.end());
      }
  }
  auto s = std::make_shared<Scene>();
  s->width = map.width;
  s->height = map.height;
  s->elevations = Bands<std::int16_t>(std::vector<std::int16_t>(12, 0), 12);
  s->mesh = TerrainMesh::build(map, HEIGHT_SCALE, looks);
  s->textures = std::make_shared<const TextureArrays>(std::move(t));
  gpu::Limits one_tile = gpu.device.limits();
  one_tile.max_buffer_size = 4 * sizeof(VsIn);
  const Camera cam = Camera::fit(map.width, map.height, 160, 120);
  ASSERT_GE(cam.zoom, FAR_ZOOM);
  for (const std::optional<gpu::Limits>& limits : {std::optional<gpu::Limits>{}, std::optional(one_tile)}) {
    SCOPED_TRACE(limits ? "a buffer per tile" : "one buffer");
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 160, 120, s, limits);
    EXPECT_EQ(r.terrain().size(), limits ? 6u : 1u);
    const auto px = frame(r, cam);
    auto expect_at = [&](float x, float y, Rgba want) {
      const ScreenPoint p = tile_to_screen(cam, 160, 120, map, x, y);
      const std::size_t at = (std::size_t(p.y) * 160 + std::size_t(p.x)) * 4;
      for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(px.at(at + ch), want[ch], 2) << x << "," << y;
    };
    for (std::uint8_t tile : {0, 1, 2, 3, 5})
      expect_at(float(tile % 3) + 0.5F, float(tile / 3) + 0.5F, {std::uint8_t(tile + 4), 10, 255, 255});
    for (std::size_t k = 0; k < 4; ++k)
      expect_at(1.25F + 0.5F * float(k % 2), 1.25F + 0.5F * float(k / 2), quarters[k]);
  }
}

TEST_F(MapGpu, EmptyGroundArrayShowsTheWaterBelow) {
  TextureArrays t = case_arrays();
  t.ground.clear();
  Renderer r =
      Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 4, 4, one_tile({7, N, N, 0}, NO_OVERLAYS, t));
  const auto px = frame(r, CLOSE);
  ASSERT_EQ(px.size(), 64u);
  EXPECT_NEAR(px[20], 13, 1);
  EXPECT_NEAR(px[21], 26, 1);
  EXPECT_NEAR(px[22], 51, 1);
}

// A target that is not sRGB gets the encoded colour from the shader itself.
TEST_F(MapGpu, PlainTargetMatchesTheSrgbOne) {
  for (auto layers : {std::array<std::uint32_t, 4>{N, N, N, 0}, {1, 0, N, 0}}) {
    std::vector<std::uint8_t> pictures[2];
    for (int plain = 0; plain < 2; ++plain) {
      const auto format = plain ? gpu::TextureFormat::Rgba8Unorm : OFFSCREEN_FORMAT;
      Renderer r =
          Renderer::create(gpu.device, gpu.queue, format, 4, 4, one_tile(layers, NO_OVERLAYS, case_arrays()));
      pictures[plain] = frame(r, CLOSE, format);
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (std::size_t i = 0; i < pictures[0].size(); ++i) EXPECT_NEAR(pictures[0][i], pictures[1][i], 1) << i;
  }
}

TEST_F(MapGpu, ArraysKeepTheirLayerLimitAndSkipLevelsOfTheWrongSize) {
  std::vector<TextureLayer> layers = numbered(2, 1);
  for (std::size_t n = 3; n < MIP_LEVELS; ++n) layers[0].levels[n].clear();
  layers[1].levels[0].resize(16);
  gpu::TextureView v = texture_array_upload(gpu.device, gpu.queue, "ground", layers, 256);
  EXPECT_EQ(v.texture().layers(), 2u);
  EXPECT_EQ(v.texture().mip_levels(), 7u);
  EXPECT_EQ(texture_array_upload(gpu.device, gpu.queue, "ground", numbered(9, 1), 4).texture().layers(), 4u);
  EXPECT_EQ(texture_array_upload(gpu.device, gpu.queue, "ground", {}, 256).texture().layers(), 1u);
}

TEST_F(MapGpu, ResizeKeepsTheSizeForZeroOrTheSameSize) {
  Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 8, 6,
                                one_tile({0, N, N, 0}, NO_OVERLAYS, {}));
  const gpu::Texture depth = r.depth_texture();
  r.resize(gpu.device, 0, 600);
  r.resize(gpu.device, 800, 0);
  r.resize(gpu.device, 8, 6);
  EXPECT_EQ(r.depth_texture(), depth);
  r.resize(gpu.device, 16, 4);
  EXPECT_NE(r.depth_texture(), depth);
  EXPECT_EQ(r.depth_texture().width(), 16u);
  EXPECT_EQ(r.width(), 16u);
  // No sprites at all: the sprite buffer exists all the same.
  EXPECT_EQ(r.live_capacity(), 1024u);
  r.set_blend(1.7F);
  EXPECT_EQ(r.blend(), 1.0F);
  r.set_blend(-0.2F);
  EXPECT_EQ(r.blend(), 0.0F);
}

// A tile whose corner heights lay it almost edge-on: its corners meet one
// row of pixel centres from 1/256 of a pixel above and below, the finest
// step the rasteriser keeps, so that its texture coordinates step by more
// than a hundred tiles a pixel down the view, the most a tile can make.
// The software device's anisotropic filter walked footprints like it for
// minutes. Every level of the ground layer is one colour, so the row shows
// that colour whatever level is read; what this guards is that the frame
// ends at all.
TEST_F(MapGpu, FaceSeenAlmostEdgeOnDrawsInItsLayersColour) {
  const Camera camera = CLOSE;
  constexpr std::uint32_t SIDE = 4;
  const Mat4 m = camera.view_proj(SIDE, SIDE);
  // A pixel row's centre, and 1/256 of a pixel, in clip units.
  const float row = 1.0F / float(SIDE), step = 2.0F / float(SIDE) / 256.0F;
  std::shared_ptr<Scene> s = one_tile({1, N, N, 0}, NO_OVERLAYS, {});
  std::vector<VsIn> vertices;
  for (std::size_t k = 0; k < 4; ++k) {
    VsIn v = s->mesh.vertices[k];
    const std::array<float, 3> p = vertex_position(s->mesh, k);
    // The corners across the view's middle below the row, the other two above.
    const float y = k == 1 || k == 2 ? row - step : row + step;
    v.height = (y - m[1] * p[0] - m[9] * p[2] - m[13]) / m[5];
    vertices.push_back(v);
  }
  s->mesh.vertices = Bands<VsIn>(vertices, 4);
  TextureArrays arrays;
  arrays.ground = {solid({0, 0, 0, 255}), solid({200, 100, 50, 255})};
  s->textures = std::make_shared<const TextureArrays>(std::move(arrays));
  Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, SIDE, SIDE, s);
  const auto px = frame(r, camera);
  ASSERT_EQ(px.size(), SIDE * SIDE * 4u);
  std::size_t lit = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) lit += px[i] > 100;
  EXPECT_EQ(lit, SIDE) << "the one row the tile crosses";
}

// ---------------------------------------------------------------- the demo save

using testing::tables;

struct DrawnDemo {
  formats::Map map =
      formats::Map::parse(core::read_file(std::filesystem::path(KELVO_TEST_GAME) / "games/DEMO.GAM").value())
          .value();
  sim::World world = sim::World::from_loaded(map, tables(), 1);
  std::shared_ptr<const Assets> assets =
      std::make_shared<const Assets>(Assets::open(std::filesystem::path(KELVO_TEST_GAME)).value());
  // The sheet stems of the vehicle types, as the game's tables name them.
  std::shared_ptr<const VehicleNames> names = [] {
    VehicleNames n;
    for (std::uint32_t k = 0; k < formats::MODEL_COUNT; ++k) {
      std::string name;
      for (std::uint32_t i = 0; i < 5; ++i)
        name.push_back(
            char(tables().image.read_u8(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * k + i)));
      n.push_back(name);
    }
    return std::make_shared<const VehicleNames>(std::move(n));
  }();
  std::shared_ptr<const Scene> scene =
      std::make_shared<const Scene>(Scene::build(assets, map, *world.state, names));
};

const DrawnDemo& drawn_demo() {
  static const DrawnDemo d;
  return d;
}

TEST(LiveSnapshot, DemoSaveCarsAndSmoke) {
  const LiveSnapshot s = live_snapshot(*drawn_demo().world.state);
  ASSERT_GE(s.vehicles.size(), 3u);
  for (std::size_t i = 1; i < s.vehicles.size(); ++i) EXPECT_LT(s.vehicles[i - 1].id, s.vehicles[i].id);
  for (const VehicleItem& v : s.vehicles) {
    EXPECT_EQ(v.direction, 2);
    EXPECT_EQ(v.y - std::floor(v.y), 0.5F);
  }
  EXPECT_GE(s.smoke.size(), 4u);
}

// The demo train's engine seen at half the sprite size.
Camera over_train(std::uint8_t rotation, float zoom = SPRITE_ZOOM / 2) {
  const VehicleItem engine = live_snapshot(*drawn_demo().world.state).vehicles.at(0);
  return {engine.x, engine.y, zoom, rotation};
}

// A buffer limit of 64 tiles' vertices.
constexpr std::uint64_t SMALL_BUFFER = 64 * 4 * sizeof(VsIn);

// Small buffer limits split the terrain, the static sprites and their
// shadows at whole records; the picture stays the same.
TEST_F(MapGpu, SmallBufferLimitSplitsWithoutChangingThePicture) {
  gpu::Limits small = gpu.device.limits();
  small.max_buffer_size = SMALL_BUFFER;  // 170 sprite instances
  const LiveSnapshot live = live_snapshot(*drawn_demo().world.state);
  std::vector<std::uint8_t> pictures[2];
  for (int split = 0; split < 2; ++split) {
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 320, 200, drawn_demo().scene,
                                  split ? std::optional(small) : std::nullopt);
    r.reset_live(live);
    pictures[split] = frame(r, over_train(1));
    ASSERT_TRUE(r.last_frame().sprites);
    const SpriteBatch& b = *r.batch(1);
    if (split) {
      EXPECT_EQ(r.terrain().size(), (drawn_demo().scene->width * drawn_demo().scene->height + 63) / 64);
      EXPECT_GT(b.instances.buffers.size(), 1u);
      EXPECT_GT(b.shadows.buffers.size(), 1u);
    } else {
      EXPECT_EQ(r.terrain().size(), 1u);
      EXPECT_EQ(b.instances.buffers.size(), 1u);
    }
  }
  EXPECT_EQ(pictures[0], pictures[1]);
}

// Rows of tiles the view cannot show are left out of the draw; the split
// test above checks that the picture stays the same across the seams.
TEST_F(MapGpu, TerrainRowsOutsideTheViewAreNotDrawn) {
  const std::uint64_t w = drawn_demo().scene->width, h = drawn_demo().scene->height;
  Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 640, 480, drawn_demo().scene);
  const Camera whole = Camera::fit(w, h, 640, 480);
  ASSERT_GE(whole.zoom, FAR_ZOOM);
  frame(r, whole);
  EXPECT_EQ(r.last_frame().terrain_tiles, w * h);
  EXPECT_EQ(r.last_frame().far_blocks, 0u);
  // From far, blocks of tiles are drawn instead.
  r.resize(gpu.device, 64, 64);
  frame(r, Camera::fit(w, h, 64, 64));
  EXPECT_EQ(r.last_frame().terrain_tiles, 0u);
  EXPECT_EQ(r.last_frame().far_blocks, (w + FAR_BLOCK - 1) / FAR_BLOCK * ((h + FAR_BLOCK - 1) / FAR_BLOCK));
  const std::uint64_t tiles = w * h;
  frame(r, over_train(0));
  EXPECT_GT(r.last_frame().terrain_tiles, 0u);
  EXPECT_LT(r.last_frame().terrain_tiles, tiles / 2);
  Camera away = over_train(0);
  away.centre_x -= 1000;
  frame(r, away);
  EXPECT_EQ(r.last_frame().terrain_draws, 0u);
}

// Just past the far zoom the far view stands in for the tiles: the same
// picture but for each tile's detail, which a few pixels cannot show.
TEST_F(MapGpu, FarViewLooksAsTheTilesDo) {
  const std::uint64_t w = drawn_demo().scene->width, h = drawn_demo().scene->height;
  Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 480, 320, drawn_demo().scene);
  for (std::uint8_t rotation = 0; rotation < 4; ++rotation) {
    SCOPED_TRACE(rotation);
    Camera near{float(w) / 2, float(h) / 2, FAR_ZOOM, rotation};
    Camera far = near;
    far.zoom = std::nextafter(FAR_ZOOM, 0.0F);
    const std::vector<std::uint8_t> a = frame(r, near), b = frame(r, far);
    ASSERT_EQ(r.last_frame().terrain_tiles, 0u);
    ASSERT_EQ(a.size(), b.size());
    std::uint64_t sum = 0, off = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const int d = std::abs(int(a[i]) - int(b[i]));
      sum += std::uint64_t(d);
      off += d > 24 ? 1 : 0;
    }
    const double mean = double(sum) / double(a.size());
    EXPECT_LT(mean, 2.0);
    EXPECT_LT(double(off) / double(a.size()), 0.02);
  }
}

// A scene rebuilt from the drawn one has only its changed tiles written,
// with the small limits splitting a change across buffers; the picture is
// that of a renderer given the new scene from the start.
TEST_F(MapGpu, RebuiltSceneDrawsAsAFreshOne) {
  gpu::Limits small = gpu.device.limits();
  small.max_buffer_size = SMALL_BUFFER;
  sim::World world = drawn_demo().world.clone();
  formats::Map& m = world.state->map;
  const LiveSnapshot live = live_snapshot(*world.state);
  const Camera fit = Camera::fit(m.width, m.height, 160, 100);
  for (const std::optional<gpu::Limits>& limits : {std::optional<gpu::Limits>{}, std::optional(small)}) {
    auto scene =
        std::make_shared<const Scene>(Scene::build(drawn_demo().assets, m, *world.state, drawn_demo().names));
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 160, 100, scene, limits);
    r.reset_live(live);
    frame(r, fit);
    frame(r, over_train(2));
    formats::Map changed = m;
    for (std::uint64_t row = 10; row < 14; ++row)
      for (std::uint64_t col = 30; col < 40; ++col) changed.elevations[row * (m.width + 1) + col] += 90;
    formats::put(changed.tile(12 * m.width + 70), formats::tile_field::TREES, std::uint8_t{0});
    auto next = std::make_shared<const Scene>(Scene::rebuild(*scene, changed, *world.state));
    ASSERT_TRUE(next->rebuilt_tiles);
    ASSERT_TRUE(r.batch(2));
    const gpu::BindGroup atlas = r.batch(2)->atlas;
    r.set_scene(gpu.device, next);
    Renderer fresh = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 160, 100, next, limits);
    fresh.reset_live(live);
    for (const Camera& cam : {fit, over_train(2)}) EXPECT_EQ(frame(r, cam), frame(fresh, cam));
    // The keys stayed: the atlas did too, with the sprites placed again.
    EXPECT_EQ(r.batch(2)->atlas, atlas);
    const std::vector<Inst>&placed = r.batch(2)->sorted, &want = fresh.batch(2)->sorted;
    ASSERT_EQ(placed.size(), want.size());
    EXPECT_EQ(std::memcmp(placed.data(), want.data(), want.size() * sizeof(Inst)), 0);
  }
}

// The sprite test keeps a quad that reaches into the target by as little
// as its rounding allows and leaves out one that cannot.
TEST(MapFrame, SpriteOutsideViewFollowsTheShadersQuad) {
  Mat4 identity{};
  identity[0] = identity[5] = identity[10] = identity[15] = 1;
  const std::array<float, 2> view{100, 50};
  // A 10 x 20 picture whose anchor is its bottom-left corner.
  auto at = [](float x, float y) { return Inst{{x, y, 0}, 1, {0, -20, 10, 20}, {}}; };
  struct Case {
    const char* name;
    Inst inst;
    float scale;
    bool outside;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases{
      {"middle", at(0, 0), 1, false},
      {"just left, by its width", at(-1.19F, 0), 1, false},
      {"left beyond its width", at(-1.3F, 0), 1, true},
      {"wider when scaled", at(-1.3F, 0), 2, false},
      {"right", at(1.05F, 0), 1, true},
      {"past the far y edge, reaching back in", at(0, 0.9F), 1, false},
      {"past the far y edge", at(0, 1.2F), 1, true},
      {"past the near y edge, reaching back in", at(0, -1.5F), 1, false},
      {"past the near y edge", at(0, -1.9F), 1, true},
      {"not a number", at(nan, 0), 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sprite_outside_view(identity, view, c.scale, c.inst), c.outside) << c.name;
  Mat4 perspective = identity;
  perspective[11] = -1;
  EXPECT_FALSE(sprite_outside_view(perspective, view, 1, at(50, 50)));
}

TEST_F(MapGpu, LiveBufferGrowsInPowersOfTwoWithinTheLimit) {
  const LiveSnapshot demo_live = live_snapshot(*drawn_demo().world.state);
  LiveSnapshot many;
  for (std::uint32_t k = 0; k < 1025; ++k) {
    VehicleItem v = demo_live.vehicles.at(0);
    v.id = k + 1;
    v.x += 0.001F * float(k);
    many.vehicles.push_back(v);
  }
  Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 32, 32, drawn_demo().scene);
  LiveSnapshot fits = many;
  fits.vehicles.resize(1024 - demo_live.smoke.size());
  fits.smoke = demo_live.smoke;
  r.reset_live(fits);
  frame(r, over_train(0));
  EXPECT_EQ(r.live_instances().size(), 1024u);
  EXPECT_EQ(r.live_capacity(), 1024u);
  r.reset_live(many);
  frame(r, over_train(0));
  EXPECT_EQ(r.live_instances().size(), 1025u);
  EXPECT_EQ(r.live_capacity(), 2048u);

  gpu::Limits small = gpu.device.limits();
  small.max_buffer_size = 48 * 100;
  Renderer capped =
      Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 32, 32, drawn_demo().scene, small);
  capped.reset_live(many);
  frame(capped, over_train(0));
  EXPECT_EQ(capped.live_instances().size(), 100u);
  EXPECT_EQ(capped.live_capacity(), 100u);
}

TEST_F(MapGpu, TinyZoomDrawsOnlyTheTerrain) {
  Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 32, 32, drawn_demo().scene);
  r.reset_live(live_snapshot(*drawn_demo().world.state));
  frame(r, over_train(0, 9.0F));
  EXPECT_FALSE(r.last_frame().sprites);
  EXPECT_FALSE(r.batch(0));
  EXPECT_EQ(r.last_frame().terrain_draws, 1u);
  frame(r, over_train(0, 9.06F));
  EXPECT_TRUE(r.last_frame().sprites);
  EXPECT_TRUE(r.batch(0));
  // Interleaving: at most two draws per distinct insertion position, plus one.
  std::vector<std::uint32_t> p = r.live_positions();
  p.erase(std::unique(p.begin(), p.end()), p.end());
  EXPECT_LE(r.last_frame().sprite_draws, 1 + 2 * p.size() + 1);
}

// ---------------------------------------------------------------- the kept picture

// A frame drawn straight into a target that takes no copies: the whole map,
// never the kept picture.
std::vector<std::uint8_t> direct_frame(const gpu::DeviceAndQueue& g, Renderer& r, const Camera& camera) {
  gpu::Texture t =
      g.device.create_texture({"direct", r.width(), r.height(), 1, 1, OFFSCREEN_FORMAT,
                               gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  r.render(g.device, g.queue, g.device.create_view(t), camera);
  const std::uint32_t row = r.width() * 4, padded = (row + 255) / 256 * 256;
  gpu::Buffer back = g.device.create_buffer(
      {"back", std::uint64_t{padded} * r.height(), gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  gpu::CommandEncoder enc = g.device.create_command_encoder();
  enc.copy_texture_to_buffer({t}, back, {0, padded, r.height()}, {r.width(), r.height(), 1});
  g.queue.submit(enc.finish());
  auto map = g.device.map_read(back);
  EXPECT_TRUE(map);
  std::vector<std::uint8_t> out(std::size_t{row} * r.height());
  if (!map) return out;
  for (std::uint32_t y = 0; y < r.height(); ++y)
    std::memcpy(out.data() + std::size_t{y} * row, map->bytes().data() + std::size_t{y} * padded, row);
  return out;
}

// The demo's cars and smoke moved on by `step`: cars along and across,
// one turned, one new and one gone; smoke rising through its frames.
LiveSnapshot moved(const LiveSnapshot& base, std::uint32_t step) {
  LiveSnapshot s = base;
  const float t = 0.9F * float(step);
  for (std::size_t k = 0; k < s.vehicles.size(); ++k) {
    VehicleItem& v = s.vehicles[k];
    v.x += t * (k % 2 ? 1.0F : -0.5F);
    v.y += 0.21F * float(step % 3);
    if (k == 1) v.direction = std::uint8_t((v.direction + step) % 8);
  }
  if (step % 4 == 2 && !s.vehicles.empty()) s.vehicles.pop_back();
  if (step % 3 == 1) {
    VehicleItem extra = base.vehicles.at(0);
    extra.id = 900;
    extra.x -= 1.5F;
    s.vehicles.push_back(extra);
  }
  for (SmokeItem& m : s.smoke) {
    m.rise += 3.0F * float(step);
    m.frame = std::uint8_t((m.frame + step) % SMOKE_FRAMES);
    m.x += 0.1F * float(step);
  }
  return s;
}

// The first tile of the scene carrying `bits` of the look: the ocean layer
// (1), a river overlay (2) or a shore one (4).
std::optional<std::pair<float, float>> tile_with(const Scene& s, std::uint8_t bits) {
  for (std::uint64_t t = 0; t < s.mesh.vertices.size() / 4; ++t) {
    const VsIn& v = s.mesh.vertices[t * 4];
    bool hit = (bits & 1) && unpack_codes(v.layers)[1] != NO_LAYER;
    for (std::uint32_t code : unpack_codes(v.overlays))
      if (code != NO_LAYER) hit = hit || ((bits & 2) && code >> 14 == 1) || ((bits & 4) && code >> 14 >= 3);
    if (hit) return std::pair{float(t % s.width) + 0.5F, float(t / s.width) + 0.5F};
  }
  return std::nullopt;
}

// Frames after frames with the cars, smoke and animation moving on, each
// drawn from the kept picture and straight through a whole draw: the same
// pixels, with most frames drawn again only in part. The animation runs
// through a cycle of ten frames more than twice, so that cells of animated
// tiles come back to frames they showed before and are copied from then.
TEST_F(MapGpu, KeptPictureDrawnAgainInPartsMatchesWholeFrames) {
  const LiveSnapshot base = live_snapshot(*drawn_demo().world.state);
  std::vector<Camera> cameras;
  for (std::uint8_t rot = 0; rot < 4; ++rot) cameras.push_back(over_train(rot));
  cameras.push_back(over_train(1, SPRITE_ZOOM));
  cameras.push_back(over_train(3, 12.0F));
  const std::size_t animated = cameras.size();
  for (std::uint8_t bits : {1, 2, 4}) {
    const auto at = tile_with(*drawn_demo().scene, bits);
    ASSERT_TRUE(at) << int(bits);
    cameras.push_back({at->first, at->second, SPRITE_ZOOM / 3, std::uint8_t(bits & 3)});
  }
  constexpr std::uint32_t CYCLE = 10, STEPS = 2 * CYCLE + 4;
  for (std::size_t c = 0; c < cameras.size(); ++c) {
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 256, 192, drawn_demo().scene);
    r.reset_live(base);
    std::uint32_t parts = 0, restored = 0;
    for (std::uint32_t step = 0; step < STEPS; ++step) {
      if (step % 2 == 0) r.push_live(moved(base, step));
      r.set_blend(0.3F * float(step % 4));
      // A step of the animation most frames; river, shore and water each
      // come round within the cycle.
      const std::uint32_t phase = (step - step / 7) % CYCLE;
      r.anim = std::uint32_t(c) + phase;
      r.water_frame = phase % 4;
      // Some frames come twice: the second changes nothing, the next one
      // must still clear what the first left.
      for (std::uint32_t again = 0; again < (step % 3 == 1 ? 2u : 1u); ++again) {
        const std::vector<std::uint8_t> kept = frame(r, cameras[c]);
        const FrameStats s = r.last_frame();
        ASSERT_EQ(kept, direct_frame(gpu, r, cameras[c])) << "camera " << c << " step " << step;
        EXPECT_TRUE(again == 0 || (s.kept && s.redrawn_rects == 0 && s.restored_pixels == 0));
        EXPECT_TRUE(step != 0 || !s.kept);
        EXPECT_TRUE(!s.kept || s.redrawn_pixels < 256u * 192u);
        EXPECT_TRUE(s.kept || s.restored_pixels == 0);
        EXPECT_LE(r.phase_bytes(), MAX_PHASE_BYTES);
        parts += s.kept && again == 0 ? 1 : 0;
        restored += s.restored_pixels > 0 ? 1 : 0;
      }
    }
    EXPECT_GE(parts, 1u) << "camera " << c;
    if (c >= animated) {
      EXPECT_GE(restored, CYCLE) << "camera " << c;
    }
  }
}

// Each change of what the picture shows draws it whole again; with nothing
// changed, nothing is drawn and the kept picture is copied out. The cells
// of animated tiles kept at other frames of the animation are copied back
// only until the change: after it, none is left over.
TEST_F(MapGpu, KeptPictureIsDrawnWholeAfterEachChangeOfView) {
  const LiveSnapshot base = live_snapshot(*drawn_demo().world.state);
  const std::uint64_t w = drawn_demo().scene->width, h = drawn_demo().scene->height;
  const auto river = tile_with(*drawn_demo().scene, 2);
  ASSERT_TRUE(river);
  struct Case {
    const char* name;
    std::function<void(Renderer&, Camera&)> change;
    bool moves = false;  // the picture shows another part of the map
  };
  const std::vector<Case> cases{
      {"pan by part of a pixel", [](Renderer&, Camera& c) { c.pan(2.5F, 0); }, true},
      {"zoom", [](Renderer&, Camera& c) { c.zoom_by(1.1F); }, true},
      {"rotation", [](Renderer&, Camera& c) { c.rotate(1); }, true},
      {"resize", [this](Renderer& r, Camera&) { r.resize(gpu.device, 48, 40); }},
      {"new scene", [&](Renderer& r, Camera&) { r.set_scene(gpu.device, drawn_demo().scene); }},
      {"far colours", [](Renderer& r, Camera&) { r.anim += 1; }},
  };
  for (const Case& k : cases) {
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, 64, 64, drawn_demo().scene);
    r.reset_live(base);
    const bool far = std::string_view(k.name) == "far colours";
    Camera cam = far ? Camera::fit(w, h, 64, 64) : Camera{river->first, river->second, SPRITE_ZOOM / 3, 0};
    ASSERT_EQ(far, cam.zoom < FAR_ZOOM);
    frame(r, cam);
    EXPECT_FALSE(r.last_frame().kept) << k.name;
    const std::vector<std::uint8_t> same = frame(r, cam);
    EXPECT_TRUE(r.last_frame().kept) << k.name;
    EXPECT_EQ(r.last_frame().redrawn_rects, 0u) << k.name;
    if (!far) {
      r.anim += 1;
      frame(r, cam);
      r.anim -= 1;
      EXPECT_EQ(frame(r, cam), same) << k.name;
      EXPECT_GT(r.last_frame().restored_pixels, 0u) << k.name;
    }
    k.change(r, cam);
    const std::vector<std::uint8_t> after = frame(r, cam);
    EXPECT_FALSE(r.last_frame().kept) << k.name;
    EXPECT_EQ(r.last_frame().redrawn_pixels, std::uint64_t{r.width()} * r.height()) << k.name;
    EXPECT_EQ(after, direct_frame(gpu, r, cam)) << k.name;
    EXPECT_TRUE(!k.moves || after != same) << k.name;
    if (!far) {
      r.anim += 1;
      EXPECT_EQ(frame(r, cam), direct_frame(gpu, r, cam)) << k.name;
      EXPECT_TRUE(r.last_frame().kept) << k.name;
      EXPECT_EQ(r.last_frame().restored_pixels, 0u) << k.name;
    }
  }
}

TEST(MapFrame, DamageCellsJoinIntoRectangles) {
  DamageGrid g = DamageGrid::of_size(100, 70);  // 4 x 3 cells, the last ones cut short
  ASSERT_EQ(g.across, 4u);
  ASSERT_EQ(g.down, 3u);
  EXPECT_TRUE(g.rects(1).empty());
  // y runs up: a box low on the screen marks the bottom row of cells.
  g.mark(40, 50, 1, 2, 0, 1);
  EXPECT_EQ(g.rects(1), (std::vector<gpu::PixelRect>{{32, 64, 32, 6}}));
  g.mark(40, 80, 30, 69, 0, 1);   // rows 0 and 1, columns 1 and 2
  g.mark(-50, -10, 0, 10, 0, 1);  // off the screen
  g.mark(99, 200, 0, 3, 3, 2);    // another bit, clipped to the last column
  EXPECT_EQ(g.rects(1), (std::vector<gpu::PixelRect>{{32, 0, 64, 64}, {32, 64, 32, 6}}));
  EXPECT_EQ(g.rects(2), (std::vector<gpu::PixelRect>{{96, 64, 4, 6}}));
  g.mark(NAN, 0, 0, 0, 0, 4);
  EXPECT_EQ(g.rects(4), (std::vector<gpu::PixelRect>{{0, 0, 100, 70}}));
}

TEST(MapFrame, DamageCellsOfATriangleLeaveOutTheRestOfItsBox) {
  DamageGrid g = DamageGrid::of_size(128, 128);  // 4 x 4 cells
  // A sliver from the bottom-left corner to the top-right one (y up).
  g.mark_triangle({{{1, 1}, {127, 127}, {1, 9}}}, 1, 1);
  for (std::uint32_t k = 0; k < 4; ++k) EXPECT_EQ(g.cells[(3 - k) * 4 + k], 1) << k;  // the diagonal
  // Away from it nothing, though the triangle's box covers every cell.
  for (std::uint32_t cell : {0u, 1u, 4u, 11u, 14u, 15u}) EXPECT_EQ(g.cells[cell], 0) << cell;
  g.mark_triangle({{{NAN, 0}, {1, 1}, {2, 2}}}, 0, 2);
  EXPECT_EQ(g.rects(2), (std::vector<gpu::PixelRect>{{0, 0, 128, 128}}));
}

// ---------------------------------------------------------------- frame helpers

TEST(MapFrame, VehiclesInterpolateOnlyOverShortSteps) {
  LiveSnapshot prev{{{1, 10, 10, 4, 0}, {2, 10, 10, 4, 0}, {3, 10, 10, 4, 0}, {5, 10, 10, 4, 0}}, {}};
  LiveSnapshot cur{
      {{1, 12, 10, 4, 0}, {2, 12.5F, 10, 4, 0}, {3, 11, 10, 5, 0}, {4, 11, 10, 4, 0}, {5, 11, 11, 4, 0}}, {}};
  const auto d = interpolate_vehicles(prev, cur, 0.25F);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0].x, 10.5F);  // exactly 2 tiles: interpolated
  EXPECT_EQ(d[1].x, 12.5F);  // 2.5 tiles: jumps
  EXPECT_EQ(d[2].x, 11.0F);  // another sprite: jumps
  EXPECT_EQ(d[3].x, 11.0F);  // new this step
  EXPECT_EQ(d[4].y, 10.25F);
}

TEST(MapFrame, FramesKeysAndBlend) {
  EXPECT_EQ(vehicle_frame(3, 1, 4), 2u);
  EXPECT_EQ(vehicle_frame(3, 1, 8), 2u);
  EXPECT_EQ(vehicle_frame(7, 0, 8), 0u);
  const std::vector<float> keys{5, 3, 3, 1};
  EXPECT_EQ(insertion_position(keys, 3), 1u);  // after the greater keys, before the equal ones
  EXPECT_EQ(insertion_position(keys, 9), 0u);
  EXPECT_EQ(insertion_position(keys, 0), 4u);
  EXPECT_EQ(insertion_position({}, 0), 0u);
  // Rotation 0 looks north-east: the north-west is farther.
  EXPECT_GT(depth_key(0, 0, 0), depth_key(0, 5, 5));
  EXPECT_GT(depth_key(0, 0, 0), depth_key(0, 5, 0));
}

TEST(MapFrame, TerrainHeightClampsToTheMap) {
  Scene s;
  s.width = 2;
  s.height = 1;
  s.elevations = {0, 10, 20, 40, 50, 60};
  s.height_scale = 1;
  EXPECT_EQ(terrain_height_at(s, 0.5F, 0.5F), 0.25F * (0 + 10 + 40 + 50));
  EXPECT_EQ(terrain_height_at(s, -3, 0), 0.0F);
  EXPECT_NEAR(terrain_height_at(s, 9, 0), 20.0F - 10 * 0.001F, 1e-3);
  EXPECT_NEAR(terrain_height_at(s, 2, 5), 60.0F, 0.1);
}

TEST(LiveSnapshot, RecordsTooShortOrOffTheMapAreLeftOut) {
  sim::SimState world(formats::Map{}, tables());
  namespace cr = formats::car_record;
  namespace an = formats::anim_record;
  auto car = [](std::size_t size, std::uint8_t placed, std::uint16_t col, std::uint16_t row, std::int32_t ox,
                std::int32_t oy) {
    ByteVec b(size, 0);
    if (size >= cr::PLACED.end()) formats::put(b, cr::PLACED, placed);
    formats::put(b, cr::COLUMN, std::int16_t(col));
    formats::put(b, cr::ROW, std::int16_t(row));
    formats::put(b, cr::POINT_X, ox);
    formats::put(b, cr::POINT_Y, oy);
    formats::put(b, cr::HEADING, 0x10B);  // direction 3
    formats::put(b, cr::CAR_TYPE, 6);
    return b;
  };
  auto& cars = world.map.pool(formats::PoolKind::Car).records;
  cars.push_back({car(79, 1, 10, 20, 32, -16), 1});
  cars.push_back({car(42, 1, 10, 20, 0, 0), 2});
  cars.push_back({car(79, 0, 10, 20, 0, 0), 3});
  cars.push_back({car(79, 1, 0x8000, 20, 0, 0), 4});
  cars.push_back({car(79, 1, 10, 0x8001, 0, 0), 5});
  auto anim = [](std::uint8_t kind, std::uint8_t frame, std::uint8_t ox, std::size_t size = an::STORED_SIZE) {
    ByteVec b(size, 0);
    formats::put(b, an::KIND, kind);
    formats::put(b, an::PHASE, frame);
    formats::put(b, an::SUB_KIND, 3);
    formats::put(b, an::COLUMN, 7);
    formats::put(b, an::ROW, 8);
    formats::put(b, an::OFFSET_X, ox);
    formats::put(b, an::HEIGHT, 12);
    return b;
  };
  auto& anims = world.map.pool(formats::PoolKind::Anim).records;
  anims.push_back({anim(1, 4, 191), 1});
  anims.push_back({anim(2, 0, 192), 2});
  anims.push_back({anim(1, 0, 255), 3});
  anims.push_back({anim(3, 0, 0), 4});
  anims.push_back({anim(1, 255, 0), 5});
  anims.push_back({anim(1, 0, 0, an::STORED_SIZE - 1), 6});
  const LiveSnapshot s = live_snapshot(world);
  ASSERT_EQ(s.vehicles.size(), 1u);
  EXPECT_EQ(s.vehicles[0], (VehicleItem{1, 10.5F, 19.75F, 6, 3}));
  ASSERT_EQ(s.smoke.size(), 3u);
  EXPECT_EQ(s.smoke[0], (SmokeItem{1, 7 + 2.984375F, 8, 12, 3, 4}));
  EXPECT_EQ(s.smoke[1].x, 6.0F);
  EXPECT_EQ(s.smoke[2].x, 7 - 0.015625F);
  EXPECT_EQ(live_snapshot(sim::SimState(formats::Map{}, tables())), LiveSnapshot{});
}

}  // namespace
}  // namespace kelvo::render
