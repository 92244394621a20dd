/*
 * Checks where layout puts nodes, which of them count as shown and visited, and how the tree is
 * built and edited. Fixed cases compare rectangles with values worked out by hand. The random test
 * changes a tree between layouts and compares it each time with built_anew, which replays the same
 * nodes into a Ui that has no earlier layout to reuse. Sizes passed to layout are physical pixels,
 * while node fields and the resulting rectangles are logical.
 */
#include "vesk-ui/ui.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace kelvo::ui {
namespace {

NodeKind panel(PanelStyle style = PanelStyle::Plain) {
  return NodeKind{NodeKind::Panel{style, {}}};
}

TEST(Layout, ZeroWindowIsStoredAsOneByOne) {
  Ui ui(100);
  ui.layout(0, 0);
  EXPECT_EQ(ui.window_w, 1u);
  EXPECT_EQ(ui.window_h, 1u);
  // The pointer starts outside the window, so nothing is hovered before the first move.
  EXPECT_EQ(ui.pointer_x, -1.0f);
  EXPECT_FALSE(ui.hover || ui.pressed || ui.focus);
}

TEST(Layout, FreePlacementByAnchorAtScale150) {
  // Logical window 1280 x 720.
  struct Case {
    NodeLayout layout;
    Rect rect;
  };
  // Offsets count inward from the anchored edge: BottomRight gives 1280 - 100 - 10 = 1170 and 720
  // - 50 - 20 = 650. A size of 0 stretches: Left with -5 leaves 5 on both sides, 1280 - 10 = 1270,
  // but Stretch keeps the sign and gives 1280 + 10 = 1290. Stretch also overrides given sizes: in
  // the last case 30 by 30 becomes 0 by 720.
  const Case cases[] = {
      {{10, 20, 100, 50, Anchor::BottomRight}, {1170, 650, 100, 50}},
      {{10, 20, 100, 50, Anchor::TopLeft}, {10, 20, 100, 50}},
      {{10, 20, 100, 50, Anchor::Centre}, {600, 355, 100, 50}},  // centre lines: offsets move right and down
      {{-10, -20, 100, 50, Anchor::TopRight}, {1190, -20, 100, 50}},
      {{0, 0, 100, 50, Anchor::Bottom}, {590, 670, 100, 50}},
      {{-5, 3, 0, 50, Anchor::Left}, {5, 338, 1270, 50}},  // width 0 stretches with an inset of |offset|
      {{-5, 0, 100, 0, Anchor::Right}, {1185, 0, 100, 720}},
      {{700, 400, 0, 0, Anchor::TopLeft}, {700, 400, 0, 0}},   // stretch clamps at 0
      {{-5, 10, 0, 0, Anchor::Stretch}, {-5, 10, 1290, 700}},  // anchor 9 keeps the sign
      {{700, 0, 30, 30, Anchor::Stretch}, {700, 0, 0, 720}},
  };
  Ui ui(150);
  for (const Case& c : cases) ui.root(panel(), c.layout);
  ui.layout(1920, 1080);
  // Roots are added in table order to an empty tree, so node i belongs to cases[i].
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ui.rects[i], cases[i].rect) << i;
}

TEST(Layout, AtEveryScaleTheLogicalWindowIsThePhysicalOverTheScale) {
  for (std::uint32_t scale = 100; scale <= 300; scale += 25) {
    Ui ui(scale);
    std::size_t r = ui.root(panel(), {0, 0, 0, 0, Anchor::Stretch});
    ui.layout(1200, 600);
    const float s = static_cast<float>(scale) / 100;
    EXPECT_EQ(ui.rects[r], (Rect{0, 0, 1200 / s, 600 / s})) << scale;
  }
}

// The hidden child takes neither its 50 nor a gap: b starts at 4 + 10 + 2 = 16. The next place is
// 16 + 20 + 2 = 38, and c's own offset of -1 makes it 37. Width 0 stretches to 100 - 2 * 4 = 92.
TEST(Layout, ColumnStackSkipsInvisibleChildren) {
  Ui ui(100);
  std::size_t parent = ui.root(panel(), {0, 0, 100, 200});
  Node& p = ui.nodes[parent];
  p.axis = AXIS_COLUMN, p.child_layout = LAYOUT_STACK, p.padding = 4, p.spacing = 2;
  std::size_t a = ui.child(parent, panel(), {0, 0, 0, 10});
  std::size_t hidden = ui.child(parent, panel(), {0, 0, 0, 50});
  std::size_t b = ui.child(parent, panel(), {0, 0, 0, 20});
  std::size_t c = ui.child(parent, panel(), {3, -1, 30, 5});  // own offsets are added, cross not stretched
  ui.nodes[hidden].visible = false;
  ui.layout(800, 600);
  EXPECT_EQ(ui.rects[a], (Rect{4, 4, 92, 10}));
  EXPECT_EQ(ui.rects[hidden], (Rect{0, 0, 0, 0}));
  EXPECT_EQ(ui.rects[b], (Rect{4, 16, 92, 20}));
  EXPECT_EQ(ui.rects[c], (Rect{7, 37, 30, 5}));
  EXPECT_EQ(visible_children(ui, parent), (std::vector<std::size_t>{a, b, c}));
}

// Across the row, a is centred at 10 + (40 - 20) / 2 = 20, while b, with height 0, fills 40 - 2 *
// 7 = 26. Along it, b follows a at -5 + 60 + 10 = 65.
TEST(Layout, CentredRowOverflowsOnBothSides) {
  Ui ui(100);
  std::size_t parent = ui.root(panel(), {10, 10, 100, 40});
  Node& p = ui.nodes[parent];
  p.axis = AXIS_ROW, p.child_layout = LAYOUT_CENTRED, p.padding = 7, p.spacing = 10;
  std::size_t a = ui.child(parent, panel(), {0, 0, 60, 20});
  std::size_t b = ui.child(parent, panel(), {0, 0, 60, 0});
  ui.layout(800, 600);
  // total 60 + 10 + 60 = 130 in 100: the cursor starts at -15, padding is not used along the row.
  EXPECT_EQ(ui.rects[a], (Rect{-5, 20, 60, 20}));
  EXPECT_EQ(ui.rects[b], (Rect{65, 17, 60, 26}));  // cross stretch keeps the padding
}

// Each level adds its own start: free begins at 50 + 5 = 55, and its anchored child at 55 + 40 -
// 10 - 2 = 83 and 100 - 10 - 2 = 88.
TEST(Layout, NestedStacksPlaceRelativeToTheirParent) {
  Ui ui(200);
  std::size_t root = ui.root(panel(), {0, 0, 0, 0, Anchor::Stretch});
  Node& r = ui.nodes[root];
  r.axis = AXIS_ROW, r.child_layout = LAYOUT_STACK, r.padding = 0, r.spacing = 5;
  std::size_t col = ui.child(root, panel(), {0, 0, 50, 0});
  ui.nodes[col].axis = AXIS_COLUMN, ui.nodes[col].child_layout = LAYOUT_STACK, ui.nodes[col].padding = 1;
  std::size_t leaf = ui.child(col, panel(), {0, 0, 10, 10});
  std::size_t free = ui.child(root, panel(), {0, 0, 40, 0});
  std::size_t anchored = ui.child(free, panel(), {2, 2, 10, 10, Anchor::BottomRight});
  ui.layout(400, 200);  // logical 200 x 100
  EXPECT_EQ(ui.rects[col], (Rect{0, 0, 50, 100}));
  EXPECT_EQ(ui.rects[leaf], (Rect{1, 1, 10, 10}));
  EXPECT_EQ(ui.rects[free], (Rect{55, 0, 40, 100}));
  EXPECT_EQ(ui.rects[anchored], (Rect{83, 88, 10, 10}));
}

// visible is a node's own flag, while shown also depends on its ancestors, so inner keeps visible
// set and is still not shown.
TEST(Layout, InvisibleSubtreesAreNotShownNorVisited) {
  Ui ui(100);
  std::size_t a = ui.root(panel(), {0, 0, 50, 50});
  std::size_t hidden = ui.child(a, panel(), {0, 0, 10, 10});
  std::size_t inner = ui.child(hidden, panel(), {1, 1, 5, 5});
  std::size_t sibling = ui.child(a, panel(), {0, 0, 10, 10});
  std::size_t b = ui.root(panel(), {0, 0, 50, 50});
  ui.nodes[hidden].visible = false;
  ui.layout(100, 100);
  EXPECT_FALSE(ui.shown[hidden]);
  EXPECT_FALSE(ui.shown[inner]);
  EXPECT_TRUE(ui.nodes[inner].visible);
  EXPECT_EQ(ui.rects[inner], (Rect{1, 1, 5, 5}));  // free children of a hidden node are still placed
  EXPECT_TRUE(ui.shown[sibling]);
  // The first number of each pair is the root's position in roots, the second the node index.
  EXPECT_EQ(ui.visit_all(), (VisitList{{0, a}, {0, sibling}, {1, b}}));
  EXPECT_EQ(ui.parents[inner], hidden);
  EXPECT_EQ(ui.parents[a], std::nullopt);
  EXPECT_EQ(ui.roots, (std::vector<std::size_t>{a, b}));
}

// The same tree built anew and laid out once.
Ui built_anew(const Ui& ui, std::uint32_t w, std::uint32_t h) {
  Ui fresh(ui.scale);
  // A child is added to a node that already exists, so parents have lower indices than their
  // children. Replaying in index order therefore finds each parent in place and gives each node
  // its old index.
  for (std::size_t i = 0; i < ui.nodes.size(); ++i) {
    const Node& n = ui.nodes[i];
    const NodeLayout place{n.offset_x, n.offset_y, n.width, n.height, n.anchor};
    const std::size_t j =
        ui.parents[i] ? fresh.child(*ui.parents[i], n.kind, place) : fresh.root(n.kind, place);
    Node& m = fresh.nodes[j];
    // These fields are not part of NodeLayout and are copied by hand; a new field that affects
    // layout has to be copied here too, or the trees would differ.
    m.spacing = n.spacing, m.padding = n.padding, m.axis = n.axis, m.child_layout = n.child_layout;
    m.visible = n.visible;
  }
  fresh.layout(w, h);
  return fresh;
}

// Random trees changed at random between frames: the kept layout answers
// bit for bit as the tree laid out from nothing, and hit tests agree.
TEST(Layout, KeptLayoutMatchesAFreshOneOnRandomTrees) {
  // The fixed seed repeats the run, so the round and step printed by a failure lead back to the
  // same tree.
  std::mt19937 rng(54);
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  // Multiples of 7.5 from 0 to 30, lowered by 5 about one time in four, so zeros, which stretch,
  // and negatives such as 0 - 5 = -5 both occur.
  auto size = [&] { return static_cast<float>(pick(5)) * 7.5F - (pick(4) == 0 ? 5.0F : 0.0F); };
  for (int round = 0; round < 12; ++round) {
    Ui ui(100 + 25 * pick(5));
    auto add = [&](std::optional<std::size_t> parent) {
      const NodeKind kind = pick(3) == 0 ? Node::label("l", {}, {}, 0)
                            : pick(2)    ? NodeKind{NodeKind::Button{.action = pick(9)}}
                                         : NodeKind{NodeKind::Panel{static_cast<PanelStyle>(pick(4)), {}}};
      const NodeLayout place{size(), size(), size() * 4, size() * 3, static_cast<Anchor>(pick(10))};
      const std::size_t i = parent ? ui.child(*parent, kind, place) : ui.root(kind, place);
      Node& n = ui.nodes[i];
      n.child_layout = static_cast<std::uint8_t>(pick(3)), n.axis = static_cast<std::uint8_t>(pick(2));
      n.spacing = static_cast<float>(pick(4)), n.padding = static_cast<float>(pick(3));
      n.visible = pick(8) != 0;
      return i;
    };
    // The empty check comes first: it makes node 0 a root and keeps pick(0), a remainder by zero,
    // from being evaluated. After that i equals the node count, so pick(i) names an existing node.
    for (int i = 0; i < 200; ++i)
      add(ui.nodes.empty() || pick(12) == 0 ? std::nullopt : std::optional(pick(i)));
    std::uint32_t w = 400, h = 300;
    ui.layout(w, h);
    for (int step = 0; step < 25; ++step) {
      const std::size_t at = pick(static_cast<std::uint32_t>(ui.nodes.size()));
      switch (pick(8)) {
        case 0:
          w = 300 + pick(3) * 50;
          break;
        case 1:
          h = 200 + pick(3) * 50;
          break;
        case 2:
          ui.nodes[at].visible = !ui.nodes[at].visible;
          break;
        case 3:
          ui.nodes[at].width = size() * 4;
          break;
        case 4:
          ui.nodes[at].anchor = static_cast<Anchor>(pick(10));
          break;
        case 5:
          add(pick(4) ? std::optional(at) : std::nullopt);
          break;
        case 6:
          ui.nodes[at].child_layout = static_cast<std::uint8_t>(pick(3));
          break;
        default:
          ui.scale = 100 + 25 * pick(5);
          break;
      }
      ui.layout(w, h);
      const Ui fresh = built_anew(ui, w, h);
      ASSERT_EQ(ui.rects.size(), fresh.rects.size());
      // memcmp reads the same number of bytes from both, so the sizes must have been found equal
      // first. Comparing bytes also tells 0 from -0, which == on floats does not.
      ASSERT_EQ(std::memcmp(ui.rects.data(), fresh.rects.data(), ui.rects.size() * sizeof(Rect)), 0)
          << round << " " << step;
      ASSERT_EQ(ui.shown, fresh.shown) << round << " " << step;
      // The logical window is at most 400 by 300, at scale 100, so the grid also covers points
      // past its edges.
      for (float y = -10; y < 320; y += 15)
        for (float x = -10; x < 420; x += 12.5F) {
          ASSERT_EQ(ui.hit_test_roots(x, y), fresh.hit_test_roots(x, y)) << round << " " << step;
          for (std::size_t r : ui.roots) ASSERT_EQ(ui.hit_test(r, x, y), fresh.hit_test(r, x, y));
        }
    }
  }
}

TEST(Tree, SetTextAndPictureOnlyChangeTheirKinds) {
  Ui ui(100);
  std::size_t label = ui.root(Node::label("old", {}, {}, ALIGN_LEFT), {});
  std::size_t button = ui.root(NodeKind{NodeKind::Button{.text = "b"}}, {});
  std::size_t toggle = ui.root(NodeKind{NodeKind::Toggle{.text = "t"}}, {});
  std::size_t pnl = ui.root(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}}, {});
  // The test holds each buffer once, so use_count shows whether a node holds it too: after the
  // swap first is back to 1, and third stays at 1 because a label does not keep pictures.
  auto first = std::make_shared<const std::vector<std::uint8_t>>(4, 1);
  std::size_t pic = ui.root(NodeKind{NodeKind::Picture{first, 1, 1, 9}}, {});
  ui.set_text(label, "new");
  ui.set_text_str(button, "bb");
  ui.set_text(toggle, "tt");
  ui.set_text(pnl, "ignored");
  EXPECT_EQ(ui.nodes[label].kind.get<NodeKind::Label>()->text, "new");
  EXPECT_EQ(ui.nodes[button].kind.get<NodeKind::Button>()->text, "bb");
  EXPECT_EQ(ui.nodes[toggle].kind.get<NodeKind::Toggle>()->text, "tt");
  EXPECT_EQ(ui.nodes[pnl].kind.get<NodeKind::Panel>()->style, PanelStyle::Frame);

  auto second = std::make_shared<const std::vector<std::uint8_t>>(4, 2);
  ui.set_picture(pic, second);
  EXPECT_EQ(ui.nodes[pic].kind.get<NodeKind::Picture>()->pixels, second);
  EXPECT_EQ(first.use_count(), 1);  // the old pixels were released
  auto third = std::make_shared<const std::vector<std::uint8_t>>(4, 3);
  ui.set_picture(label, third);
  EXPECT_EQ(third.use_count(), 1);
}

// With one node, index 1 is the first bad one. The patterns ask for this file's name, so the
// message must give the place of the caller, not of the check inside Ui. EXPECT_DEATH runs each
// call in a child process, so the Ui here stays as it was.
TEST(TreeDeathTest, IndicesThatNameNoNodeStopWithTheSourceLocation) {
  Ui ui(100);
  ui.root(NodeKind{}, {});
  EXPECT_DEATH(ui.child(5, NodeKind{}, {}), "node index 5 out of range \\(1 nodes\\) at .*layout_test.cpp");
  EXPECT_DEATH(ui.set_text(1, "x"), "node index 1 out of range.*layout_test.cpp");
  EXPECT_DEATH(ui.set_picture(9, nullptr), "layout_test.cpp");
}

}  // namespace
}  // namespace kelvo::ui
