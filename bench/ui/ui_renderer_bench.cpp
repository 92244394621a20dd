// The processor part of UI frames on the software device at 1920 x 1080: a
// cold frame that shapes every text, a warm one that finds them all cached,
// and one after a rebuild that shifts every node index; and a Picture's quads
// beside a plain loop writing as many vertices.

#include "vesk-render/offscreen.hpp"
#include "vesk-ui/ui_renderer.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace kelvo;
using namespace kelvo::ui;

// Times UiRenderer::draw over trees from busy_tree, all on the one device and target that
// shared_gpu holds. The frame benchmarks build their trees and renderers outside the measured time
// and leave the clock to timed_draw, which runs it for the draw alone. The last two benchmarks use
// no device: they fill vertex vectors and report the vertex count, so their times can be set side
// by side.
constexpr std::uint32_t W = 1920, H = 1080;

// Members are destroyed in reverse order, so the view and the texture go before the device they
// came from.
struct Gpu {
  gpu::DeviceAndQueue dq;
  gpu::Texture target;
  gpu::TextureView view;
  Gpu() {
    dq = *render::headless_gpu();
    target = dq.device.create_texture({.label = "bench target",
                                       .width = W,
                                       .height = H,
                                       .format = render::OFFSCREEN_FORMAT,
                                       .usage = gpu::TextureUsage::RenderAttachment});
    view = dq.device.create_view(target);
  }
};

// Built on the first call, which comes from new_renderer and so falls outside the measured time.
Gpu& shared_gpu() {
  static Gpu g;
  return g;
}

std::shared_ptr<std::vector<std::uint8_t>> varied_pixels(std::uint32_t n) {
  auto px = std::make_shared<std::vector<std::uint8_t>>();
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) {
      // The casts keep the low 8 bits. At x = 3, y = 2 the sum is 21 + 26 + 1 = 48, so v = 16 and
      // the pixel is 16, 48, 239; at x = y = 111, v = 740 is stored as 228.
      const std::uint32_t v = (x * 7 + y * 13 + (x * y) % 5) / 3;
      px->insert(px->end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v * 3),
                             static_cast<std::uint8_t>(255 - v), 255});
    }
  return px;
}

// 300 labels in the three scripts, three lists of 40 rows and a 112 x 112 Picture.
Ui busy_tree(bool extra_root) {
  Ui ui(100);
  // It has to come first: added after the others, it would leave their indices as they were.
  if (extra_root) ui.root(NodeKind{NodeKind::Panel{PanelStyle::Plain, {}}}, {0, 0, 10, 10});
  const std::size_t root =
      ui.root(NodeKind{NodeKind::Panel{PanelStyle::Fill, {20, 24, 20, 200}}}, {0, 0, 1920, 1080});
  const char* texts[] = {"Goods train number ", "Товарный поезд номер ", "货运列车编号 "};
  for (int i = 0; i < 300; ++i) {
    const TextStyle style{.size = 13, .family = static_cast<std::uint8_t>(i % 4), .shadow = i % 2 == 0};
    // Six columns, filled row by row through integer division. Label 299 lands in column 5, row
    // 49, at x = 1210, y = 990, so the block ends at x = 1440, left of the lists at 1450.
    ui.child(root, Node::label(texts[i % 3] + std::to_string(i), style, {238, 228, 200, 255}, ALIGN_LEFT),
             {10 + 240.0f * static_cast<float>(i % 6), 10 + 20.0f * static_cast<float>(i / 6), 230, 18,
              Anchor::TopLeft});
  }
  for (int l = 0; l < 3; ++l) {
    NodeKind::List list{.style = {.size = 13, .family = 1}, .row_height = 20};
    for (int r = 0; r < 40; ++r)
      list.rows.push_back("Row " + std::to_string(r) + " of list " + std::to_string(l));
    ui.child(root, NodeKind{list}, {1450, 10 + 340.0f * static_cast<float>(l), 300, 320, Anchor::TopLeft});
  }
  ui.child(root, NodeKind{NodeKind::Picture{varied_pixels(112), 112, 112, 0}}, {1780, 10, 112, 112});
  return ui;
}

std::unique_ptr<UiRenderer> new_renderer() {
  Gpu& g = shared_gpu();
  return std::make_unique<UiRenderer>(UiRenderer::create(g.dq.device, g.dq.queue, render::OFFSCREEN_FORMAT,
                                                         Skin::from_sheets({}, SKIN_COLOURS)));
}

// Expects the timer paused and leaves it paused, so the poll is not measured. Callers resume it
// afterwards because the benchmark loop needs a running timer at the end of an iteration.
void timed_draw(benchmark::State& state, UiRenderer& r, Ui& ui) {
  Gpu& g = shared_gpu();
  state.ResumeTiming();
  r.draw(g.dq.device, g.dq.queue, g.view, W, H, ui, FrameLoad::clear_to(NO_GAME_VIEW_CLEAR));
  state.PauseTiming();
  (void)g.dq.device.poll(true);
}

void BM_ColdFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // A renderer kept from the last iteration would already hold the shaped texts.
    auto r = new_renderer();
    Ui ui = busy_tree(false);
    timed_draw(state, *r, ui);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdFrame)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WarmFrame(benchmark::State& state) {
  auto r = new_renderer();
  Ui ui = busy_tree(false);
  // Fills the caches, so that even the first measured frame is a warm one.
  r->draw(shared_gpu().dq.device, shared_gpu().dq.queue, shared_gpu().view, W, H, ui, FrameLoad::keep());
  for (auto _ : state) {
    state.PauseTiming();
    timed_draw(state, *r, ui);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_WarmFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

// Every frame the tree gains or loses a root before the others, so each text's (node, row) key changes.
void BM_FrameAfterRebuild(benchmark::State& state) {
  auto r = new_renderer();
  Ui trees[2] = {busy_tree(false), busy_tree(true)};
  r->draw(shared_gpu().dq.device, shared_gpu().dq.queue, shared_gpu().view, W, H, trees[0],
          FrameLoad::keep());
  // trees[0] has just been drawn, so the measured frames start with trees[1] and each one differs
  // from the frame before it.
  int i = 1;
  for (auto _ : state) {
    state.PauseTiming();
    timed_draw(state, *r, trees[i++ % 2]);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FrameAfterRebuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PictureQuads(benchmark::State& state) {
  Skin skin = Skin::from_sheets({}, SKIN_COLOURS);
  Ui ui(100);
  const std::size_t n = ui.root(NodeKind{NodeKind::Picture{varied_pixels(112), 112, 112, 0}}, {});
  const DrawContext ctx = draw_context(ui, skin, true);
  DrawLayer layer;
  for (auto _ : state) {
    // Clearing keeps the capacity, so later iterations do not allocate again, and the counter
    // below sees one drawing's vertices, not a sum.
    layer.quads.clear();
    draw_node(layer, ctx, ui, n, {10, 10, 224, 224});
    benchmark::DoNotOptimize(layer.quads.data());
  }
  state.counters["vertices"] = static_cast<double>(layer.quads.size());
}
BENCHMARK(BM_PictureQuads);

// The same number of vertices written by a plain loop.
void BM_PlainVertexLoop(benchmark::State& state) {
  Skin skin = Skin::from_sheets({}, SKIN_COLOURS);
  Ui ui(100);
  const std::size_t n = ui.root(NodeKind{NodeKind::Picture{varied_pixels(112), 112, 112, 0}}, {});
  // The count comes from one real draw_node call, so it follows any change in how a Picture is cut
  // into quads.
  DrawLayer probe;
  draw_node(probe, draw_context(ui, skin, true), ui, n, {10, 10, 224, 224});
  const std::size_t count = probe.quads.size();
  std::vector<VertexIn> out;
  out.reserve(count);
  for (auto _ : state) {
    out.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const float f = static_cast<float>(i);
      out.push_back({{f, f}, {0.5f, 0.5f}, {f, f, f, 1}});
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["vertices"] = static_cast<double>(count);
}
BENCHMARK(BM_PlainVertexLoop);

}  // namespace
