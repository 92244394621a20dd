// Layout (of an unchanged tree, after one change and of the whole tree),
// hit-testing and focus steps over a tree of 10,000 nodes, beside a plain
// loop that writes as many rectangles.

#include "vesk-ui/ui.hpp"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace {

using namespace kelvo::ui;

constexpr std::size_t NODES = 10000;
constexpr std::size_t WINDOWS = 20;
constexpr std::size_t ROWS = 24;
constexpr std::size_t CELLS = 19;
constexpr std::size_t BADGES = 17;  // freely anchored children of each window's header
constexpr std::uint32_t WINDOW_W = 2560, WINDOW_H = 1440;

NodeKind cell(std::size_t i) {
  switch (i % 4) {
    case 0:
      return Node::label("cell", text_style(TextClass::Heading), {}, ALIGN_LEFT);
    case 1:
      return NodeKind{NodeKind::Button{.text = "b", .action = static_cast<std::uint32_t>(i)}};
    case 2:
      return NodeKind{NodeKind::Toggle{.text = "t", .action = static_cast<std::uint32_t>(i)}};
    default:
      return NodeKind{NodeKind::Hotspot{.action = static_cast<std::uint32_t>(i)}};
  }
}

void stack(Node& n, std::uint8_t axis, std::uint8_t layout, float spacing, float padding) {
  n.axis = axis, n.child_layout = layout, n.spacing = spacing, n.padding = padding;
}

// Windows placed freely over the screen, each with a header of anchored
// badges and a column of row stacks.
Ui make_tree() {
  Ui ui(150);
  ui.layout(WINDOW_W, WINDOW_H);
  for (std::size_t w = 0; w < WINDOWS; ++w) {
    const float x = static_cast<float>(w % 5) * 330, y = static_cast<float>(w / 5) * 230;
    std::size_t win = ui.root(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}},
                              {x, y, 320, 220, static_cast<Anchor>(w % 9)});
    std::size_t header =
        ui.child(win, NodeKind{NodeKind::Panel{PanelStyle::Fill, {}}}, {0, 0, 0, 20, Anchor::Top});
    for (std::size_t b = 0; b < BADGES; ++b)
      ui.child(header, NodeKind{NodeKind::Hotspot{}},
               {static_cast<float>(b * 3), 2, 12, 12, static_cast<Anchor>(b % 10)});
    std::size_t column = ui.child(win, NodeKind{}, {4, 24, 0, 190, Anchor::BottomLeft});
    stack(ui.nodes[column], AXIS_COLUMN, LAYOUT_STACK, 1, 2);
    for (std::size_t r = 0; r < ROWS; ++r) {
      std::size_t row = ui.child(column, NodeKind{}, {0, 0, 0, 7});
      stack(ui.nodes[row], AXIS_ROW, r % 3 == 0 ? LAYOUT_CENTRED : LAYOUT_STACK, 2, 1);
      if (r % 11 == 5) ui.nodes[row].visible = false;
      for (std::size_t c = 0; c < CELLS; ++c) ui.child(row, cell(c + r), {0, 0, 14, c % 2 ? 0.0f : 6.0f});
    }
  }
  if (ui.nodes.size() != NODES) std::abort();
  ui.layout(WINDOW_W, WINDOW_H);
  return ui;
}

void BM_UiLayout(benchmark::State& state) {
  Ui ui = make_tree();
  for (auto _ : state) {
    ui.layout(WINDOW_W, WINDOW_H);
    benchmark::DoNotOptimize(ui.rects.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * NODES);
}
BENCHMARK(BM_UiLayout);

// One cell of a stacked row changes its width between frames.
void BM_UiLayoutOneChange(benchmark::State& state) {
  Ui ui = make_tree();
  const std::size_t row = ui.nodes[ui.nodes[ui.roots[7]].children[1]].children[4];
  const std::size_t cell = std::as_const(ui).nodes[row].children[3];
  float width = 14;
  for (auto _ : state) {
    width = width == 14 ? 15 : 14;
    ui.nodes[cell].width = width;
    ui.layout(WINDOW_W, WINDOW_H);
    benchmark::DoNotOptimize(ui.rects.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * NODES);
}
BENCHMARK(BM_UiLayoutOneChange);

// The window changes size on every frame: every window that moves with its
// right edge or centre is placed anew, subtree and all.
void BM_UiLayoutWhole(benchmark::State& state) {
  Ui ui = make_tree();
  std::uint32_t w = WINDOW_W;
  for (auto _ : state) {
    w = w == WINDOW_W ? WINDOW_W + 1 : WINDOW_W;
    ui.layout(w, WINDOW_H);
    benchmark::DoNotOptimize(ui.rects.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * NODES);
}
BENCHMARK(BM_UiLayoutWhole);

void BM_UiHitTest1000Points(benchmark::State& state) {
  Ui ui = make_tree();
  std::vector<std::pair<float, float>> points;
  for (std::size_t i = 0; i < 1000; ++i)
    points.emplace_back(static_cast<float>(i % 40) * 42.5f + 3, static_cast<float>(i / 40) * 38.0f + 5);
  for (auto _ : state) {
    for (auto [x, y] : points) benchmark::DoNotOptimize(ui.hit_test_roots(x, y));
  }
  state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_UiHitTest1000Points);

void BM_UiFocusStep(benchmark::State& state) {
  Ui ui = make_tree();
  for (auto _ : state) {
    ui.focus_step(1);
    benchmark::DoNotOptimize(ui.focus);
  }
}
BENCHMARK(BM_UiFocusStep);

// The yardstick: a plain loop that writes 10,000 rectangles from their placements.
void BM_PlainRectLoop(benchmark::State& state) {
  std::vector<NodeLayout> placements;
  for (std::size_t i = 0; i < NODES; ++i)
    placements.push_back({static_cast<float>(i % 97), static_cast<float>(i % 89), 14, 6, Anchor::TopLeft});
  std::vector<Rect> rects(NODES);
  const Rect parent{0, 0, 1706, 960};
  for (auto _ : state) {
    for (std::size_t i = 0; i < NODES; ++i) {
      const NodeLayout& p = placements[i];
      rects[i] = Rect{parent.x + p.offset_x, parent.y + p.offset_y, p.width, p.height};
    }
    benchmark::DoNotOptimize(rects.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * NODES);
}
BENCHMARK(BM_PlainRectLoop);

}  // namespace
