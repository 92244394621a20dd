// A view moved by whole pixels reuses its kept picture, moved along, and
// draws only the strips it uncovered: every such frame must show what a
// fresh renderer draws of the same view.

#include "tools/make-game/art.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-render/renderer.hpp"
#include "vesk-sim/world.hpp"

#include "vesk-render/tests/scene_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace kelvo::render {
namespace {

using testing::game_assets;
using testing::load_map;
using testing::tables;

// The kind of tree a tile shows, and a new one for it.
std::uint8_t scroll_tree_kind(const formats::Map& map, std::uint64_t t) {
  using formats::tile_field::FLAGS, formats::tile_field::TREE_KIND_MASK;
  return static_cast<std::uint8_t>(formats::get(map.tile(t), FLAGS) & TREE_KIND_MASK);
}
void set_scroll_tree_kind(formats::Map& map, std::uint64_t t, std::uint8_t kind) {
  using formats::tile_field::FLAGS, formats::tile_field::TREE_KIND_MASK;
  const std::uint8_t flags = formats::get(map.tile(t), FLAGS);
  formats::put(map.tile(t), FLAGS, static_cast<std::uint8_t>((flags & ~TREE_KIND_MASK) | kind));
}

constexpr std::uint32_t W = 256;
constexpr std::uint32_t H = 192;

struct Demo {
  formats::Map map = load_map("games/DEMO.GAM");
  sim::World world = sim::World::from_loaded(map, tables(), 1);
  std::shared_ptr<const Scene> scene = std::make_shared<const Scene>(
      Scene::build(game_assets(), map, *world.state,
                   std::make_shared<const VehicleNames>(mkgame::vehicle_sprite_names())));
  LiveSnapshot live = live_snapshot(*world.state);
};

const Demo& demo() {
  static const Demo d;
  return d;
}

// The static sprites' places in drawing order, and their shadows'.
std::vector<std::array<float, 3>> places(const std::vector<Inst>& list) {
  std::vector<std::array<float, 3>> out;
  for (const Inst& i : list) out.push_back(i.pos);
  return out;
}

// A batch placed again after a rebuild keeps the runs the scene shares and
// merges in the rest: it must draw in the very order a whole sort gives.
void expect_same_order(const Renderer& got, const Renderer& fresh, std::uint32_t rotation,
                       const std::string& name) {
  ASSERT_TRUE(got.batch(rotation) && fresh.batch(rotation)) << name;
  const SpriteBatch& a = *got.batch(rotation);
  const SpriteBatch& b = *fresh.batch(rotation);
  EXPECT_EQ(places(a.sorted), places(b.sorted)) << name;
  EXPECT_EQ(a.keys, b.keys) << name;
  EXPECT_EQ(places(a.shadow_list), places(b.shadow_list)) << name;
  EXPECT_EQ(a.instance_count, b.instance_count) << name;
  EXPECT_EQ(a.shadow_count, b.shadow_count) << name;
}

class Scroll : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dq = headless_gpu();
    ASSERT_TRUE(dq) << dq.error().text();
    gpu = *dq;
  }

  std::vector<std::uint8_t> frame(Renderer& r, const Camera& camera) {
    auto px = render_offscreen(gpu.device, gpu.queue, W, H, [&](const gpu::TextureView& target) {
      r.render(gpu.device, gpu.queue, target, camera);
    });
    EXPECT_TRUE(px) << px.error().text();
    return px ? *px : std::vector<std::uint8_t>{};
  }
  Renderer renderer() {
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, demo().scene);
    r.reset_live(demo().live);
    return r;
  }
  // What a renderer that never drew before makes of the view.
  std::vector<std::uint8_t> fresh(const Camera& camera, std::uint32_t anim) {
    Renderer r = renderer();
    r.anim = anim;
    r.water_frame = anim % 4;
    return frame(r, camera);
  }

  gpu::DeviceAndQueue gpu;
};

// The first train's first car, seen from `rotation` at `zoom`. The synthetic
// map's sprites stand on tile centres, which a view centred on a car puts
// half-way between pixels: where a sprite's anchor rounds to would be left
// to float rounding. The view is set a quarter pixel off that.
Camera over_train(std::uint8_t rotation, float zoom) {
  const VehicleItem& v = demo().live.vehicles.at(0);
  Camera c{v.x, v.y, zoom, rotation};
  c.pan(0.25F, 0.25F);
  return c;
}

// The pixels of two pictures that differ by more than one level in a
// channel. A fresh draw of a moved view puts each vertex where the moved
// picture has it only to within float rounding: an interpolated colour may
// round the other way by a level.
std::size_t differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size()) / 4;
  std::size_t n = 0;
  for (std::size_t k = 0; k + 4 <= a.size(); k += 4) {
    bool off = false;
    for (std::size_t c = 0; c < 4; ++c) off = off || std::abs(int(a[k + c]) - int(b[k + c])) > 1;
    n += off ? 1 : 0;
  }
  return n;
}

// Pixels whose centre lies on a triangle's edge to within float rounding
// may be covered by either side: a few may differ by more.
constexpr std::size_t EDGE_PIXELS = W * H / 10'000;

struct Move {
  float dx = 0, dy = 0;  // pixels right and up, as the camera pans
  bool step_animation = false;
};

TEST_F(Scroll, MovedPictureMatchesAFreshDrawOfTheView) {
  ASSERT_FALSE(demo().live.vehicles.empty());
  struct Case {
    std::string name;
    Camera start;
    std::vector<Move> moves;
  };
  const Camera close = over_train(0, SPRITE_ZOOM);
  std::vector<Move> back_and_forth, drift;
  for (int k = 0; k < 6; ++k) back_and_forth.push_back({k % 2 ? -1.0F : 1.0F, 0});
  for (int k = 0; k < 40; ++k) drift.push_back({1, k % 3 == 0 ? 1.0F : 0.0F});
  const std::vector<Case> cases{
      {"a pixel and back", close, back_and_forth},
      {"by N pixels", close, {{7, 0}, {0, -13}, {-33, 21}, {50, 30}}},
      {"with the animation", over_train(2, SPRITE_ZOOM), {{5, 3, true}, {-2, 0, true}, {0, 9, false}}},
      {"many small moves", over_train(1, SPRITE_ZOOM / 2), drift},
      {"far view", Camera::fit(demo().scene->width, demo().scene->height, W, H), {{3, 0}, {-1, 2}}},
  };
  for (const Case& c : cases) {
    Renderer r = renderer();
    Camera cam = c.start;
    frame(r, cam);
    std::uint32_t anim = 0;
    for (std::size_t m = 0; m < c.moves.size(); ++m) {
      const Move& move = c.moves[m];
      cam.pan(move.dx, move.dy);
      if (move.step_animation) {
        r.anim = ++anim;
        r.water_frame = anim % 4;
      }
      const std::vector<std::uint8_t> got = frame(r, cam);
      const FrameStats s = r.last_frame();
      EXPECT_TRUE(s.scrolled && s.kept) << c.name << " move " << m;
      EXPECT_LT(s.redrawn_pixels, std::uint64_t{W} * H / 2) << c.name << " move " << m;
      EXPECT_LE(differing(got, fresh(cam, anim)), EDGE_PIXELS) << c.name << " move " << m;
    }
  }
}

// Moves the picture cannot follow by whole pixels draw it whole.
TEST_F(Scroll, OtherMovesDrawThePictureWhole) {
  const std::vector<std::pair<std::string, std::function<void(Camera&)>>> cases{
      {"half a pixel", [](Camera& c) { c.pan(0.5F, 0); }},
      {"past the screen", [](Camera& c) { c.pan(float(W), 0); }},
      {"zoom", [](Camera& c) { c.zoom_by(1.25F); }},
      {"rotation", [](Camera& c) { c.rotate(1); }},
  };
  for (const auto& [name, change] : cases) {
    Renderer r = renderer();
    Camera cam = over_train(0, SPRITE_ZOOM);
    frame(r, cam);
    change(cam);
    const std::vector<std::uint8_t> got = frame(r, cam);
    EXPECT_FALSE(r.last_frame().scrolled || r.last_frame().kept) << name;
    EXPECT_EQ(got, fresh(cam, 0)) << name;
  }
}

// A scene rebuilt over a few tiles of the view keeps the picture, drawn
// again only where the tiles and their sprites were and are.
TEST_F(Scroll, RebuiltSceneIsDrawnAgainWhereItChanged) {
  const formats::Map& m = demo().map;
  // A tile with trees, away from the map's edges.
  auto inner_trees = [&](std::uint64_t t) {
    const std::uint64_t x = t % m.width, y = t / m.width;
    return x > 0 && y > 0 && x + 2 < m.width && y + 2 < m.height &&
           formats::get(m.tile(t), formats::tile_field::TREES) != 0;
  };
  std::uint64_t at = 0;
  while (at < m.tile_count() && !inner_trees(at)) ++at;
  ASSERT_LT(at, m.tile_count());
  const std::uint64_t col = at % m.width, row = at / m.width;
  const TileBox box{col - 1, row - 1, col + 1, row + 1};
  struct Case {
    std::string name;
    std::function<void(formats::Map&)> change;
  };
  const std::vector<Case> cases{
      {"trees cleared",
       [&](formats::Map& c) { formats::put(c.tile(at), formats::tile_field::TREES, std::uint8_t{0}); }},
      {"ground raised", [&](formats::Map& c) { c.elevations[(row + 1) * (m.width + 1) + col + 1] += 40; }},
  };
  // The view on the tile where its ground puts it, far enough for the
  // changes to take a small part of it.
  Camera cam{0, 0, SPRITE_ZOOM / 4, 1};
  cam.centre_on(m, float(col) + 0.5F, float(row) + 0.5F);
  for (const Case& c : cases) {
    Renderer r = renderer();
    frame(r, cam);
    formats::Map changed = m;
    c.change(changed);
    auto next =
        std::make_shared<const Scene>(Scene::rebuild(*demo().scene, changed, *demo().world.state, box));
    ASSERT_TRUE(next->rebuilt_tiles) << c.name;
    r.set_scene(gpu.device, next);
    EXPECT_FALSE(r.holds_scene()) << c.name;
    const std::vector<std::uint8_t> got = frame(r, cam);
    EXPECT_TRUE(r.last_frame().kept) << c.name;
    EXPECT_LT(r.last_frame().redrawn_pixels, std::uint64_t{W} * H) << c.name;
    // Only the sprites placed afresh are tested against the view.
    const std::uint64_t tested = r.last_frame().sprites_tested;
    Renderer fresh = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, next);
    fresh.reset_live(demo().live);
    // The same view: the same pixels, the sprites in the same order.
    EXPECT_EQ(got, frame(fresh, cam)) << c.name;
    const std::uint64_t all = fresh.batch(1)->sorted.size() + fresh.batch(1)->shadow_list.size();
    EXPECT_EQ(fresh.last_frame().sprites_tested, all) << c.name;
    EXPECT_LT(tested, all / 2) << c.name;
    // The view shows part of the sprites: the pick is what is drawn.
    EXPECT_LT(fresh.last_frame().static_sprites, all / 2) << c.name;
    expect_same_order(r, fresh, 1, c.name);
    // The next frame, with nothing changed, draws nothing.
    EXPECT_EQ(frame(r, cam), got) << c.name;
    EXPECT_EQ(r.last_frame().redrawn_rects, 0u) << c.name;
    EXPECT_EQ(r.last_frame().sprites_tested, 0u) << c.name;
  }
  // A change drawn straight into a target that takes no copies leaves the
  // kept picture behind it: the next frame through it is drawn whole.
  Renderer r = renderer();
  frame(r, cam);
  formats::Map changed = m;
  cases[1].change(changed);
  auto next = std::make_shared<const Scene>(Scene::rebuild(*demo().scene, changed, *demo().world.state, box));
  r.set_scene(gpu.device, next);
  gpu::Texture direct = gpu.device.create_texture(
      {"direct", W, H, 1, 1, OFFSCREEN_FORMAT, gpu::TextureUsage::RenderAttachment});
  r.render(gpu.device, gpu.queue, gpu.device.create_view(direct), cam);
  const std::vector<std::uint8_t> after = frame(r, cam);
  EXPECT_FALSE(r.last_frame().kept);
  Renderer fresh = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, next);
  fresh.reset_live(demo().live);
  EXPECT_EQ(after, frame(fresh, cam));
}

// A rebuilt scene that brings a kind of sprite the atlas lacks (a building
// or tree first seen while the game runs) keeps the picture too: the new
// pictures are added to the atlas, those already there stay in place, and
// only the changed tiles are drawn again.
TEST_F(Scroll, NewSpriteKindIsAddedWithoutRedrawingThePicture) {
  using formats::tile_field::TREES;
  // The demo map shows every kind of tree: the map the view starts from
  // has two kinds (of a sheet of their own) replaced by a third, and the
  // steps bring them back one tile at a time.
  formats::Map start = demo().map;
  std::vector<std::uint8_t> kinds;
  for (std::uint64_t t = 0; t < start.tile_count(); ++t) {
    const std::uint8_t k = scroll_tree_kind(start, t);
    if (k > 3 && formats::get(start.tile(t), TREES) != 0 && tree_sprite_name(k, 0) &&
        std::ranges::find(kinds, k) == kinds.end())
      kinds.push_back(k);
  }
  ASSERT_GE(kinds.size(), 3u);
  for (std::uint64_t t = 0; t < start.tile_count(); ++t)
    if (scroll_tree_kind(start, t) == kinds[1] || scroll_tree_kind(start, t) == kinds[2])
      set_scroll_tree_kind(start, t, kinds[0]);
  const auto first = std::make_shared<const Scene>(
      Scene::build(game_assets(), start, *demo().world.state, demo().scene->vehicle_names));
  // Two tiles the scene draws trees on, two apart in a row, away from the
  // map's edges.
  std::vector<std::uint8_t> wooded(start.tile_count(), 0);
  for (const SpriteInstance& i : first->sprites.instances)
    if (first->sprites.keys[i.key].kind == SpriteKind::Tree)
      wooded[std::uint64_t(i.y) * start.width + std::uint64_t(i.x)] = 1;
  std::uint64_t at = 0;
  auto inner = [&](std::uint64_t t) {
    const std::uint64_t x = t % start.width, y = t / start.width;
    return x > 3 && y > 3 && x + 4 < start.width && y + 4 < start.height;
  };
  while (at + 2 < start.tile_count() && !(inner(at) && wooded[at] != 0 && wooded[at + 2] != 0)) ++at;
  ASSERT_LT(at + 2, start.tile_count());
  const std::vector<std::uint64_t> tiles{at, at + 2};
  const std::uint64_t col = at % start.width, row = at / start.width;
  for (const std::uint8_t rotation : {0, 3}) {
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, first);
    r.reset_live(demo().live);
    Camera cam{0, 0, SPRITE_ZOOM / 2, rotation};
    cam.centre_on(start, float(col) + 1.5F, float(row) + 0.5F);
    std::vector<std::uint8_t> before = frame(r, cam);
    // The first added pictures open a page: the texture's empty one.
    const std::uint32_t layers = r.batch(rotation)->atlas_texture.layers();
    std::shared_ptr<const Scene> scene = first;
    formats::Map changed = start;
    for (std::size_t step = 0; step < 2; ++step) {
      const std::string name = fmt::format("rotation {} step {}", rotation, step);
      set_scroll_tree_kind(changed, tiles[step], kinds[step + 1]);
      const std::uint64_t c = tiles[step] % start.width, rw = tiles[step] / start.width;
      auto next = std::make_shared<const Scene>(
          Scene::rebuild(*scene, changed, *demo().world.state, TileBox{c, rw, c, rw}));
      ASSERT_GT(next->sprites.keys.size(), scene->sprites.keys.size()) << name;
      r.set_scene(gpu.device, next);
      scene = next;
      const std::vector<std::uint8_t> got = frame(r, cam);
      const FrameStats s = r.last_frame();
      // The trees of the new kind show.
      EXPECT_NE(got, before) << name;
      before = got;
      EXPECT_TRUE(s.kept) << name;
      EXPECT_FALSE(s.atlas_packed) << name;
      EXPECT_GT(s.atlas_added, 0u) << name;
      EXPECT_EQ(r.batch(rotation)->atlas_grown, 0u) << name;
      EXPECT_EQ(r.batch(rotation)->atlas_texture.layers(), layers) << name;
      EXPECT_LT(s.redrawn_pixels, std::uint64_t{W} * H / 2) << name;
      Renderer fresh = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, next);
      fresh.reset_live(demo().live);
      EXPECT_EQ(got, frame(fresh, cam)) << name;
      EXPECT_TRUE(fresh.last_frame().atlas_packed) << name;
      expect_same_order(r, fresh, rotation, name);
    }
  }
}

// Sprites placed afresh that lie exactly as deep as sprites of runs kept
// (a copy of a tree in another run, another frame of it) are drawn in the
// order of the scene's instances, as a whole sort draws them: after the
// kept one of an earlier run, before the kept one of a later run.
TEST_F(Scroll, SpritesOfOneDepthKeepTheOrderOfAWholeSort) {
  Renderer r = renderer();
  const Camera cam{30.5F, 20.5F, SPRITE_ZOOM / 2, 1};
  frame(r, cam);
  const Scene& was = *demo().scene;
  const Runs<SpriteInstance>& runs = was.sprites.instances;
  const auto& table = r.batch(1)->frame_table;
  // The first tree of a run with more than one frame, and its run.
  auto tree_in = [&](std::size_t k) -> std::optional<SpriteInstance> {
    for (const SpriteInstance& i : *runs.run(k))
      if (was.sprites.keys[i.key].kind == SpriteKind::Tree && table[i.key].size() > 1) return i;
    return std::nullopt;
  };
  std::vector<std::size_t> wooded;
  for (std::size_t k = 0; k < runs.run_count() && wooded.size() < 3; ++k)
    if (tree_in(k)) wooded.push_back(k);
  ASSERT_EQ(wooded.size(), 3u);
  auto twin = [&](std::size_t k) {
    SpriteInstance t = *tree_in(k);
    t.variant += 1;
    return t;
  };
  Scene next = was;
  next.rebuilt_from = &was;
  next.rebuilt_tiles = TileBox{0, 0, 0, 0};
  next.sprites.instances = {};
  for (std::size_t k = 0; k < runs.run_count(); ++k) {
    if (k != wooded[1]) {
      next.sprites.instances.append_shared(runs.run(k));
      continue;
    }
    std::vector<SpriteInstance> run = *runs.run(k);
    run.push_back(twin(wooded[0]));
    run.push_back(twin(wooded[2]));
    next.sprites.instances.append_run(std::move(run));
  }
  const auto scene = std::make_shared<const Scene>(std::move(next));
  r.set_scene(gpu.device, scene);
  // The twins lie out of the view: a view moved by a pixel takes them in.
  Camera moved = cam;
  moved.pan(1, 0);
  const std::vector<std::uint8_t> got = frame(r, moved);
  Renderer fresh = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, scene);
  fresh.reset_live(demo().live);
  EXPECT_EQ(got, frame(fresh, moved));
  expect_same_order(r, fresh, 1, "twins");
  // The twins differ from their trees only in their pictures.
  const std::vector<Inst>& a = r.batch(1)->sorted;
  const std::vector<Inst>& b = fresh.batch(1)->sorted;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(Inst)), 0);
}

// A scene rebuilt over tiles out of the view is held: the frame keeps the
// picture and the sprites as they were and draws nothing again. A change of
// view, or a change the view shows, takes in all that was held at once.
TEST_F(Scroll, SceneChangedOutOfViewIsHeldUntilItCouldShow) {
  using formats::tile_field::TREES;
  // The map the view starts from lacks one kind of tree, for a change that
  // brings a sprite key the batch does not have.
  formats::Map start = demo().map;
  std::vector<std::uint8_t> kinds;
  for (std::uint64_t t = 0; t < start.tile_count() && kinds.size() < 2; ++t) {
    const std::uint8_t k = scroll_tree_kind(start, t);
    if (k > 3 && formats::get(start.tile(t), TREES) != 0 && tree_sprite_name(k, 0) &&
        std::ranges::find(kinds, k) == kinds.end())
      kinds.push_back(k);
  }
  ASSERT_EQ(kinds.size(), 2u);
  for (std::uint64_t t = 0; t < start.tile_count(); ++t)
    if (scroll_tree_kind(start, t) == kinds[1]) set_scroll_tree_kind(start, t, kinds[0]);
  const auto first = std::make_shared<const Scene>(
      Scene::build(game_assets(), start, *demo().world.state, demo().scene->vehicle_names));
  // Two tiles with trees, away from the edges and far apart: the view is on
  // the first.
  auto wooded = [&](std::uint64_t t) {
    const std::uint64_t x = t % start.width, y = t / start.width;
    return x > 1 && y > 1 && x + 2 < start.width && y + 2 < start.height &&
           formats::get(start.tile(t), TREES) != 0;
  };
  auto apart = [&](std::uint64_t a, std::uint64_t b) {
    const auto d = [](std::uint64_t u, std::uint64_t v) { return u > v ? u - v : v - u; };
    return d(a % start.width, b % start.width) >= 12 && d(a / start.width, b / start.width) >= 12;
  };
  std::uint64_t near = 0, far = 0;
  while (near < start.tile_count() && !wooded(near)) ++near;
  while (far < start.tile_count() && !(wooded(far) && apart(near, far))) ++far;
  ASSERT_LT(far, start.tile_count());
  const auto box = [&](std::uint64_t t) {
    return TileBox{t % start.width - 1, t / start.width - 1, t % start.width + 1, t / start.width + 1};
  };
  const std::uint64_t fc = far % start.width, fr = far / start.width;
  Camera cam{0, 0, SPRITE_ZOOM / 2, 1};
  cam.centre_on(start, float(near % start.width) + 0.5F, float(near / start.width) + 0.5F);
  auto fresh_frame = [&](std::shared_ptr<const Scene> scene, const Camera& c) {
    Renderer f = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, std::move(scene));
    f.reset_live(demo().live);
    return frame(f, c);
  };
  struct Case {
    std::string name;
    std::function<void(formats::Map&)> change;
  };
  const std::vector<Case> cases{
      {"trees cleared", [&](formats::Map& c) { formats::put(c.tile(far), TREES, std::uint8_t{0}); }},
      {"ground raised", [&](formats::Map& c) { c.elevations[(fr + 1) * (start.width + 1) + fc + 1] += 40; }},
      // A kind of sprite first seen (a station of a new style, while the
      // game runs) adds its key last.
      {"a new kind of tree", {}},
  };
  // The last, made by hand: a whole build would order its key among the others.
  auto with_new_kind = [&] {
    formats::Map changed = start;
    set_scroll_tree_kind(changed, far, kinds[1]);
    const Scene whole = Scene::build(game_assets(), changed, *demo().world.state, first->vehicle_names);
    auto added = std::ranges::find_if(whole.sprites.keys, [&](const SpriteKey& k) {
      return std::ranges::find(first->sprites.keys, k) == first->sprites.keys.end();
    });
    Scene next = *first;
    next.rebuilt_from = first.get();
    next.rebuilt_tiles.reset();
    next.sprites.keys.push_back(*added);
    next.sprites.instances = {};
    const std::size_t run = fr / rows_per_band(start.width);
    for (std::size_t k = 0; k < first->sprites.instances.run_count(); ++k) {
      if (k != run) {
        next.sprites.instances.append_shared(first->sprites.instances.run(k));
        continue;
      }
      std::vector<SpriteInstance> trees = *first->sprites.instances.run(k);
      trees.push_back({static_cast<std::uint32_t>(next.sprites.keys.size() - 1), 0, float(fc) + 0.5F,
                       float(static_cast<std::int16_t>(start.elevations[fr * (start.width + 1) + fc])),
                       float(fr) + 0.5F});
      next.sprites.instances.append_run(std::move(trees));
    }
    return std::make_shared<const Scene>(std::move(next));
  };
  for (const Case& c : cases) {
    Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, first);
    r.reset_live(demo().live);
    const std::vector<std::uint8_t> before = frame(r, cam);
    std::shared_ptr<const Scene> next;
    if (c.change) {
      formats::Map changed = start;
      c.change(changed);
      next = std::make_shared<const Scene>(Scene::rebuild(*first, changed, *demo().world.state, box(far)));
      ASSERT_TRUE(next->rebuilt_tiles) << c.name;
    } else {
      next = with_new_kind();
    }
    r.set_scene(gpu.device, next);
    EXPECT_TRUE(r.holds_scene()) << c.name;
    EXPECT_EQ(r.scene(), next) << c.name;
    EXPECT_EQ(frame(r, cam), before) << c.name;
    EXPECT_TRUE(r.last_frame().kept) << c.name;
    EXPECT_EQ(r.last_frame().redrawn_rects, 0u) << c.name;
    EXPECT_EQ(r.last_frame().sprites_tested, 0u) << c.name;
    EXPECT_EQ(before, fresh_frame(next, cam)) << c.name;
    // A pan takes the held scene in.
    Camera moved = cam;
    moved.pan(1, 0);
    const std::vector<std::uint8_t> got = frame(r, moved);
    EXPECT_FALSE(r.holds_scene()) << c.name;
    Renderer fresh = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, next);
    fresh.reset_live(demo().live);
    EXPECT_EQ(got, frame(fresh, moved)) << c.name;
    expect_same_order(r, fresh, 1, c.name);
  }
  // Two changes out of view held, then one in it: all three are taken in.
  Renderer r = Renderer::create(gpu.device, gpu.queue, OFFSCREEN_FORMAT, W, H, first);
  r.reset_live(demo().live);
  frame(r, cam);
  std::shared_ptr<const Scene> scene = first;
  formats::Map changed = start;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const bool shows = k + 1 == cases.size();
    if (shows)
      formats::put(changed.tile(near), TREES, std::uint8_t{0});
    else
      cases[k].change(changed);
    scene = std::make_shared<const Scene>(
        Scene::rebuild(*scene, changed, *demo().world.state, box(shows ? near : far)));
    r.set_scene(gpu.device, scene);
    EXPECT_EQ(r.holds_scene(), !shows) << k;
  }
  EXPECT_EQ(frame(r, cam), fresh_frame(scene, cam));
  EXPECT_EQ(r.scene(), scene);
}

}  // namespace
}  // namespace kelvo::render
