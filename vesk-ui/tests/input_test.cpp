/*
 * Checks how a tree of UI nodes answers the pointer, the wheel and the keyboard: which node is
 * hit, which events come back, and what happens to hover, focus, selection and scrolling. The
 * input tests build a Ui, call layout so that there are rectangles to hit, set the pointer or the
 * focus, then feed handle_input and compare the returned events and the state left in the Ui. Hit
 * tests, focus steps and layouts between frames are checked against slower reference answers on
 * one shared tree of overlapping windows.
 */
#include "vesk-ui/ui.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace kelvo::ui {
namespace {

using Events = std::vector<UiEvent>;
using K = SpecialKey;

NodeKind button(std::uint32_t action, bool enabled = true, std::uint32_t accel = NO_ACCEL) {
  return NodeKind{NodeKind::Button{.accel = accel, .action = action, .enabled = enabled}};
}

// The default action 77 is what the expected list events carry, and with rows of 20 a pointer at y
// = 45 lies in visible row 2.
NodeKind list(std::size_t rows, float row_height = 20, std::uint32_t action = 77) {
  return NodeKind{NodeKind::List{
      .rows = std::vector<std::string>(rows, "r"), .row_height = row_height, .action = action}};
}

// Moves the pointer to a logical point at scale 100.
Events at(Ui& ui, float x, float y) {
  return ui.handle_input(UiInput::pointer_moved(x, y));
}

// Joins the events of the press and the release in that order, wherever the pointer was last
// moved. Call at first: without a hovered node the press has nothing to act on.
Events click(Ui& ui) {
  Events out = ui.handle_input(UiInput::pressed());
  Events up = ui.handle_input(UiInput::released());
  out.insert(out.end(), up.begin(), up.end());
  return out;
}

// (25, 25) lies in both buttons and gives the later one. A label passes the point on to the node
// behind it, and so does the Outline panel, although it is a later root than back and covers it
// completely.
TEST(HitTest, LaterRootsAndLaterChildrenLieOnTop) {
  Ui ui(200);
  std::size_t back = ui.root(NodeKind{NodeKind::Panel{PanelStyle::Fill, {}}}, {0, 0, 100, 100});
  std::size_t under = ui.child(back, button(1), {10, 10, 30, 30});
  std::size_t over = ui.child(back, button(2), {20, 20, 30, 30});
  std::size_t label = ui.child(back, Node::label("x", {}, {}, 0), {60, 60, 30, 30});
  std::size_t see_through = ui.root(NodeKind{NodeKind::Panel{PanelStyle::Outline, {}}}, {0, 0, 100, 100});
  std::size_t top = ui.root(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}}, {90, 90, 20, 20});
  ui.layout(1000, 1000);
  EXPECT_EQ(ui.hit_test_roots(25, 25), over);
  EXPECT_EQ(ui.hit_test_roots(15, 15), under);
  EXPECT_EQ(ui.hit_test_roots(65, 65), back);  // labels are never hit
  EXPECT_EQ(ui.hit_test_roots(95, 95), top);
  EXPECT_EQ(ui.hit_test_roots(100, 50), std::nullopt);  // right edge excluded
  EXPECT_EQ(ui.hit_test(see_through, 50, 50), std::nullopt);
  (void)label;
  ui.nodes[back].visible = false;
  ui.layout(1000, 1000);
  EXPECT_EQ(ui.hit_test_roots(25, 25), std::nullopt);
  // Physical pixels are divided by the scale.
  ui.nodes[back].visible = true;
  ui.layout(1000, 1000);
  at(ui, 50, 50);
  EXPECT_EQ(ui.pointer_x, 25.0f);
  EXPECT_EQ(ui.hover, over);
}

// A parent does not clip its children, so the search must not stop at a parent that misses the
// point. The first button starts at 10 - 50 = -40 and 10 + 40 = 50, its own child at -40 + 100 =
// 60 and 50 + 100 = 150. Hiding the first button takes that child out of reach too.
TEST(HitTest, ChildrenOutsideTheirParentAreStillHit) {
  Ui ui(100);
  std::size_t win = ui.root(NodeKind{}, {10, 10, 20, 20});  // style 0 lets the pointer through
  std::size_t out = ui.child(win, button(1), {-50, 40, 10, 10});
  std::size_t deep = ui.child(out, button(2), {100, 100, 5, 5});
  ui.layout(200, 200);
  EXPECT_EQ(ui.hit_test_roots(-35, 55), out);
  EXPECT_EQ(ui.hit_test_roots(62, 152), deep);
  EXPECT_EQ(ui.hit_test_roots(15, 15), std::nullopt);
  ui.nodes[out].visible = false;
  ui.layout(200, 200);
  EXPECT_EQ(ui.hit_test_roots(-35, 55), std::nullopt);
  EXPECT_EQ(ui.hit_test_roots(62, 152), std::nullopt);
}

// A tree of overlapping windows, stacks with hidden rows, children beyond
// their parents and the window, and empty nodes: the hit test through the
// kept rectangles answers as the walk down each root, at every point.
Ui mixed_tree() {
  Ui ui(150);
  for (std::size_t w = 0; w < 6; ++w) {
    const float x = static_cast<float>(w % 3) * 90 - 20, y = static_cast<float>(w / 3) * 70 + 5;
    // w % 4 runs through the panel styles, so some windows absorb the pointer and others let it
    // through to what lies below.
    std::size_t win = ui.root(NodeKind{NodeKind::Panel{static_cast<PanelStyle>(w % 4), {}}},
                              {x, y, 130, 100, static_cast<Anchor>(w % 10)});
    ui.child(win, button(100 + static_cast<std::uint32_t>(w)), {-15, -10, 40, 20});  // sticks out
    std::size_t column = ui.child(win, NodeKind{}, {4, 20, 0, 70, Anchor::BottomLeft});
    ui.nodes[column].axis = AXIS_COLUMN, ui.nodes[column].child_layout = LAYOUT_STACK;
    ui.nodes[column].spacing = 2, ui.nodes[column].padding = 1;
    for (std::size_t r = 0; r < 5; ++r) {
      std::size_t row = ui.child(column, NodeKind{}, {0, 0, 0, 12});
      ui.nodes[row].child_layout = r % 2 ? LAYOUT_CENTRED : LAYOUT_STACK;
      // Hides one or two rows per window, shifting with w: window 0 loses row 3, window 3 loses
      // rows 0 and 4.
      ui.nodes[row].visible = (r + w) % 4 != 3;
      for (std::size_t c = 0; c < 6; ++c) {
        const auto id = static_cast<std::uint32_t>(w * 100 + r * 10 + c);
        NodeKind k = c % 3 == 0   ? button(id)
                     : c % 3 == 1 ? NodeKind{NodeKind::Hotspot{.action = id}}
                                  : Node::label("l", {}, {}, 0);
        ui.child(row, std::move(k), {0, 0, c == 4 ? 0.0F : 18.0F, 0});
      }
    }
  }
  ui.layout(400, 300);
  return ui;
}

// The reference answer: asks the roots from the last to the first, because later ones lie on top,
// and takes the first hit.
std::optional<std::size_t> walk_hit(const Ui& ui, float x, float y) {
  for (auto r = ui.roots.rbegin(); r != ui.roots.rend(); ++r)
    if (auto hit = ui.hit_test(*r, x, y)) return hit;
  return std::nullopt;
}

TEST(HitTest, KeptRectanglesAnswerAsTheWalkDownTheTree) {
  Ui ui = mixed_tree();
  // The ASSERT inside returns from this lambda only, so a call stops at its first mismatch while
  // the test itself goes on.
  auto agree_everywhere = [&] {
    std::size_t hits = 0;
    for (float y = -12.5F; y < 220; y += 1.75F)
      for (float x = -30.25F; x < 290; x += 1.5F) {
        const auto want = walk_hit(ui, x, y);
        ASSERT_EQ(ui.hit_test_roots(x, y), want) << x << "," << y;
        hits += want.has_value();
      }
    // Guards against an empty comparison: two searches that found nothing anywhere would agree
    // too.
    EXPECT_GT(hits, 1000u);
  };
  agree_everywhere();
  // A later layout with other nodes shown is seen at once.
  ui.nodes[ui.roots[4]].visible = false;
  // Child 1 of a window is its column, since the overhanging button is added first; hiding it
  // takes all its rows along.
  ui.nodes[ui.nodes[ui.roots[1]].children[1]].visible = false;
  ui.layout(400, 300);
  agree_everywhere();
  // Comparisons with NaN are false, so such a point lies in no rectangle and must come back as no
  // hit.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(ui.hit_test_roots(nan, 10), std::nullopt);
}

// Steps of every size from every focus, and from none, land where the list
// of focusable nodes in visiting order says.
TEST(Focus, StepsMatchTheVisitingOrder) {
  Ui ui = mixed_tree();
  const std::vector<std::size_t> order = focusable_nodes(ui, ui.visit_all());
  ASSERT_GT(order.size(), 20u);
  const auto n = static_cast<std::int64_t>(order.size());
  std::vector<std::optional<std::size_t>> starts{std::nullopt, std::size_t{0}};  // 0: not focusable
  for (std::size_t f : order) starts.push_back(f);
  for (int direction : {1, -1, 2, -3, 0}) {
    for (const auto& start : starts) {
      ui.focus = start;
      ui.focus_step(direction);
      const auto at = start ? std::find(order.begin(), order.end(), *start) : order.end();
      // Without a usable start the size of the step does not count: 2 and 0 go to the first node,
      // -3 to the last.
      std::size_t want = direction < 0 ? order.back() : order.front();
      // In C++ the remainder of a negative number is not positive, hence the added n: from
      // position 0 of 30, a step of -3 gives -3 + 30 = 27, the third from the end.
      if (at != order.end())
        want = order[static_cast<std::size_t>((((at - order.begin()) + direction) % n + n) % n)];
      EXPECT_EQ(ui.focus, want) << direction;
    }
  }
}

// The tree is changed in the ways the program changes it between frames;
// after each change the kept layout answers as a whole layout of the same
// tree: rectangles, shown flags, hit tests and the focus order.
TEST(Layout, ChangesBetweenFramesAnswerAsAWholeLayout) {
  Ui ui = mixed_tree();
  const std::size_t win = ui.roots[1], column = ui.nodes[win].children[1];
  // Child 0 of a row is a button, which the entry that disables a button relies on when it reads
  // the kind without a check.
  const std::size_t row = ui.nodes[column].children[2], cell = ui.nodes[row].children[0];
  struct Change {
    const char* what;
    std::function<void(Ui&)> apply;
  };
  // The entries run in order on one tree and are not rolled back, so later ones build on earlier
  // ones: the label is hidden in a row that an earlier entry has shown and centred.
  const Change changes[] = {
      {"nothing", [](Ui&) {}},
      {"a stacked cell widens", [&](Ui& u) { u.nodes[cell].width = 40; }},
      {"a row is hidden", [&](Ui& u) { u.nodes[row].visible = false; }},
      {"the row is shown, its stack centred",
       [&](Ui& u) {
         u.nodes[row].visible = true;
         u.nodes[row].child_layout = LAYOUT_CENTRED;
       }},
      {"a window moves to another anchor", [&](Ui& u) { u.node(win).anchor = Anchor::BottomRight; }},
      {"a child joins a row",
       [&](Ui& u) {
         u.child(row, button(900), {0, 0, 22, 0});
       }},
      {"a button is disabled", [&](Ui& u) { u.nodes[cell].kind.get<NodeKind::Button>()->enabled = false; }},
      {"a see-through window starts to absorb the pointer",
       [&](Ui& u) {
         u.nodes[u.roots[0]].kind = NodeKind{NodeKind::Panel{PanelStyle::Fill, {}}};
       }},
      {"a column is placed elsewhere by hand",
       [&](Ui& u) {
         // Moves the column's children to a rectangle that no node field asks for; the next layout
         // has to put them back where the tree says.
         u.layout_children(column, {300, 250, 60, 40}, true);
       }},
      {"a root is added",
       [](Ui& u) {
         u.root(button(901), {5, 5, 30, 30, Anchor::BottomRight});
       }},
      {"the scale changes", [](Ui& u) { u.scale = 200; }},
      {"a label is hidden with its shown flag",
       [&](Ui& u) {
         const std::size_t label = u.nodes[row].children[2];
         u.nodes[label].visible = false;
         // Writes an output of layout along with its input, so the flag alone no longer shows that
         // something changed.
         u.shown[label] = 0;
       }},
      {"texts change", [&](Ui& u) { u.set_text(cell, "new"); }},
      {"every node is open to change",
       [](Ui& u) {
         for (Node& n : u.nodes) n.padding += 1;
       }},
  };
  for (const Change& c : changes) {
    c.apply(ui);
    // Focus steps before the layout see the change at once.
    const std::vector<std::size_t> order = focusable_nodes(ui, ui.visit_all());
    ui.focus.reset();
    for (std::size_t f : order) {
      ui.focus_step(1);
      ASSERT_EQ(ui.focus, f) << c.what;
    }
    ui.layout(400, 300);
    // The copy has the same nodes at the same indices, so rectangles and flags can be compared
    // entry by entry.
    Ui whole = ui;
    whole.layout(401, 300);  // another window size places everything
    whole.layout(400, 300);
    ASSERT_EQ(ui.rects, whole.rects) << c.what;
    ASSERT_EQ(ui.shown, whole.shown) << c.what;
    for (float y = -12.5F; y < 220; y += 3.25F)
      for (float x = -30.25F; x < 290; x += 2.5F) {
        // A mismatch here points at the rectangles or flags; one that shows up only in the next
        // check points at hit_test_roots itself.
        ASSERT_EQ(walk_hit(ui, x, y), walk_hit(whole, x, y)) << c.what << " " << x << "," << y;
        ASSERT_EQ(ui.hit_test_roots(x, y), walk_hit(whole, x, y)) << c.what << " " << x << "," << y;
      }
    ASSERT_EQ(focusable_nodes(ui, ui.visit_all()), focusable_nodes(whole, whole.visit_all())) << c.what;
  }
}

// A disabled button on top still takes hover and the press, so nothing behind it is clicked, but
// it gains no focus and its release gives no event. At (70, 70), outside its 50 by 50, the enabled
// button behind it works as usual.
TEST(Input, DisabledButtonAbsorbsThePointerButNeverClicks) {
  Ui ui(100);
  std::size_t below = ui.root(button(1), {0, 0, 100, 100});
  std::size_t off = ui.root(button(2, false), {0, 0, 50, 50});
  ui.layout(200, 200);
  at(ui, 10, 10);
  EXPECT_EQ(ui.hover, off);
  EXPECT_TRUE(ui.handle_input(UiInput::pressed()).empty());
  EXPECT_EQ(ui.pressed, off);
  EXPECT_EQ(ui.focus, std::nullopt);
  EXPECT_TRUE(ui.handle_input(UiInput::released()).empty());
  at(ui, 70, 70);
  EXPECT_EQ(click(ui), Events{UiEvent::click(1)});
  EXPECT_EQ(ui.focus, below);
}

// A click needs the press and the release over the same node. Leaving in between does no harm if
// the pointer comes back, since pressed is kept while it wanders: the second round goes by (150,
// 150) and still clicks.
TEST(Input, ReleaseClicksOnlyOverThePressedNode) {
  Ui ui(100);
  std::size_t b = ui.root(button(5), {0, 0, 50, 50});
  std::size_t hs = ui.root(NodeKind{NodeKind::Hotspot{.action = 6}}, {60, 0, 30, 30});
  std::size_t pb = ui.root(NodeKind{NodeKind::PictureButton{.action = 7}}, {100, 0, 30, 30});
  ui.layout(200, 200);
  at(ui, 10, 10);
  ui.handle_input(UiInput::pressed());
  at(ui, 150, 150);
  EXPECT_TRUE(ui.handle_input(UiInput::released()).empty());
  at(ui, 10, 10);
  ui.handle_input(UiInput::pressed());
  at(ui, 150, 150);
  at(ui, 10, 10);
  EXPECT_EQ(ui.handle_input(UiInput::released()), Events{UiEvent::click(5)});
  // Secondary buttons change nothing.
  EXPECT_TRUE(ui.handle_input(UiInput::pressed(true)).empty());
  EXPECT_EQ(ui.pressed, std::nullopt);
  at(ui, 70, 10);
  EXPECT_EQ(click(ui), Events{UiEvent::click(6)});
  at(ui, 110, 10);
  EXPECT_EQ(click(ui), Events{UiEvent::click(7)});
  EXPECT_EQ(ui.focus, pb);
  // A press where nothing is hit keeps the focus.
  at(ui, 190, 190);
  EXPECT_TRUE(click(ui).empty());
  EXPECT_EQ(ui.focus, pb);
  ui.handle_input(UiInput::pointer_left());
  EXPECT_FALSE(ui.hover || ui.pressed);
  (void)b, (void)hs;
}

// The row is the whole part of y / row_height plus first_row: y = 45 gives 2 + 1 = 3. Clicking a
// new row only selects it; clicking the row already selected reports the list's action instead. A
// click below the rows leaves the selection alone.
TEST(Input, ListPressSelectsThenClicks) {
  Ui ui(100);
  std::size_t l = ui.root(list(5), {0, 0, 100, 200});
  ui.layout(300, 300);
  auto& data = *ui.nodes[l].kind.get<NodeKind::List>();
  data.first_row = 1;
  at(ui, 10, 45);
  EXPECT_EQ(click(ui), Events{UiEvent::row_selected(77, 3)});
  EXPECT_EQ(ui.focus, l);
  EXPECT_EQ(click(ui), Events{UiEvent::click(77)});
  at(ui, 10, 85);  // row 4 + 1 is past the end
  EXPECT_TRUE(click(ui).empty());
  EXPECT_EQ(data.selected, 3u);
}

// Dividing y by these heights gives infinity, a negative number or NaN, none of which C++ converts
// to an unsigned row in a defined way. With first_row at the largest 64-bit value, adding 1 would
// wrap to 0, a real row, so the click must give no event.
TEST(Input, ListPressWithDegenerateRowHeightsNeverWraps) {
  for (float h : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Ui ui(100);
    std::size_t l = ui.root(list(3, h), {0, 0, 100, 100});
    ui.layout(300, 300);
    ui.nodes[l].kind.get<NodeKind::List>()->first_row = std::numeric_limits<std::uint64_t>::max();
    at(ui, 10, 50);
    EXPECT_TRUE(click(ui).empty()) << h;
  }
}

TEST(Input, WheelScrollsTheHoveredListOrTextView) {
  struct Case {
    std::uint64_t first;
    float lines;
    std::uint64_t expect;
  };
  // 20 rows of 20 in a rect 100 high: 5 visible, so 15 is the last first row.
  const Case cases[] = {
      {3, -1, 6},      {6, 2, 0},     {0, -10, 15},
      {3, 0.5f, 1},    {3, 0.16f, 3}, {3, std::numeric_limits<float>::quiet_NaN(), 3},
      {3, -1e30f, 15}, {3, 1e30f, 0}, {std::numeric_limits<std::uint64_t>::max(), 0, 15},
  };
  for (const Case& c : cases) {
    Ui ui(100);
    std::size_t l = ui.root(list(20), {0, 0, 100, 100});
    ui.layout(300, 300);
    ui.nodes[l].kind.get<NodeKind::List>()->first_row = c.first;
    at(ui, 10, 10);
    EXPECT_TRUE(ui.handle_input(UiInput::wheel(c.lines)).empty());
    EXPECT_EQ(ui.nodes[l].kind.get<NodeKind::List>()->first_row, c.expect) << c.first << " " << c.lines;
  }
  Ui ui(100);
  NodeKind::TextView view{.lines = std::vector<std::string>(4, "x"), .first_line = 0, .line_height = 0};
  std::size_t v = ui.root(NodeKind{view}, {0, 0, 100, 100});
  ui.layout(300, 300);
  at(ui, 10, 10);
  ui.handle_input(UiInput::wheel(-1));  // line height 0: one visible line
  // Three lines down from 0 is 3, which is also the limit of 4 - 1.
  EXPECT_EQ(ui.nodes[v].kind.get<NodeKind::TextView>()->first_line, 3u);
}

TEST(Input, ArrowKeysMoveTheSelectionOfTheFocusedList) {
  struct Case {
    std::optional<std::uint64_t> selected;
    std::uint64_t first;
    SpecialKey key;
    std::uint64_t row;
    std::uint64_t first_after;
  };
  // The last number is the smallest scroll that brings the row into view: with 5 visible, moving
  // down to 12 needs 12 - 5 + 1 = 8, and moving up to 7 needs 7. No selection counts as one before
  // the first row, so a page of 5 lands on 4. A key that cannot move, such as Down on 19, still
  // reports the row, and the largest 64-bit value clamps to 19 instead of wrapping.
  const Case cases[] = {
      {std::nullopt, 0, K::Down, 0, 0},
      {std::nullopt, 0, K::Up, 0, 0},
      {std::nullopt, 0, K::End, 19, 15},
      {std::nullopt, 0, K::PageDown, 4, 0},
      {std::nullopt, 0, K::PageUp, 0, 0},
      {7, 3, K::PageDown, 12, 8},
      {12, 8, K::PageUp, 7, 7},
      {19, 15, K::Down, 19, 15},
      {0, 0, K::Up, 0, 0},
      {10, 15, K::Home, 0, 0},
      {7, 3, K::Down, 8, 4},
      {7, 3, K::Up, 6, 3},
      {std::numeric_limits<std::uint64_t>::max(), 0, K::PageDown, 19, 15},
  };
  for (const Case& c : cases) {
    Ui ui(100);
    std::size_t l = ui.root(list(20), {0, 0, 100, 100});
    ui.layout(300, 300);
    auto& data = *ui.nodes[l].kind.get<NodeKind::List>();
    data.selected = c.selected;
    data.first_row = c.first;
    ui.focus = l;
    EXPECT_EQ(ui.handle_input(UiInput::key(c.key)), Events{UiEvent::row_selected(77, c.row)});
    EXPECT_EQ(data.selected, c.row);
    EXPECT_EQ(data.first_row, c.first_after) << static_cast<int>(c.key);
  }
}

// Enter and Space both click a button, but on a list only Enter does, and only with a row
// selected. A focus set by hand on a disabled node, or on one hidden since, gives no event.
TEST(Input, EnterAndSpaceActivateTheFocusedNode) {
  Ui ui(100);
  std::size_t b = ui.root(button(1), {0, 0, 10, 10});
  std::size_t l = ui.root(list(3), {0, 20, 10, 60});
  std::size_t off = ui.root(NodeKind{NodeKind::Toggle{.action = 3, .enabled = false}}, {20, 0, 10, 10});
  ui.layout(100, 100);
  ui.focus = b;
  EXPECT_EQ(ui.handle_input(UiInput::key(K::Enter)), Events{UiEvent::click(1)});
  EXPECT_EQ(ui.handle_input(UiInput::key(K::Space)), Events{UiEvent::click(1)});
  ui.focus = l;
  EXPECT_TRUE(ui.handle_input(UiInput::key(K::Enter)).empty());  // no row selected
  ui.nodes[l].kind.get<NodeKind::List>()->selected = 2;
  EXPECT_TRUE(ui.handle_input(UiInput::key(K::Space)).empty());
  EXPECT_EQ(ui.handle_input(UiInput::key(K::Enter)), Events{UiEvent::click(77)});
  EXPECT_EQ(ui.focused_state(), l);
  ui.focus = off;
  EXPECT_TRUE(ui.handle_input(UiInput::key(K::Enter)).empty());
  // focus itself still names the disabled toggle; focused_state filters it out.
  EXPECT_EQ(ui.focused_state(), std::nullopt);
  ui.focus = b;
  ui.nodes[b].visible = false;
  ui.layout(100, 100);
  EXPECT_TRUE(ui.handle_input(UiInput::key(K::Enter)).empty());
  EXPECT_TRUE(ui.handle_input(UiInput::key(K::None)).empty());
  EXPECT_TRUE(ui.handle_input(UiInput::key(0xFFFFFFFF)).empty());
}

// Passed over are the panels, the disabled button, the picture and the button whose parent is
// hidden. That leaves a, l and hs, so Tab goes from none to a, l, hs and back to a.
TEST(Focus, TabWalksFocusableNodesInPreOrderAndWraps) {
  Ui ui(100);
  std::size_t panel = ui.root(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}}, {0, 0, 100, 100});
  std::size_t a = ui.child(panel, button(1), {});
  ui.child(panel, button(2, false), {});
  std::size_t hidden = ui.child(panel, NodeKind{NodeKind::Panel{}}, {});
  ui.child(hidden, button(3), {});
  std::size_t pic = ui.child(panel, NodeKind{NodeKind::Picture{}}, {});
  std::size_t l = ui.root(list(2), {});
  std::size_t hs = ui.root(NodeKind{NodeKind::Hotspot{.action = 4}}, {});
  ui.nodes[hidden].visible = false;
  ui.layout(100, 100);
  EXPECT_EQ(focusable_nodes(ui, ui.visit_all()), (std::vector<std::size_t>{a, l, hs}));
  ui.handle_input(UiInput::key(K::Tab));
  EXPECT_EQ(ui.focus, a);
  ui.handle_input(UiInput::key(K::Tab));
  ui.handle_input(UiInput::key(K::Tab));
  EXPECT_EQ(ui.focus, hs);
  ui.handle_input(UiInput::key(K::Tab));
  EXPECT_EQ(ui.focus, a);
  ui.handle_input(UiInput::key(K::ShiftTab));
  EXPECT_EQ(ui.focus, hs);
  ui.focus.reset();
  ui.handle_input(UiInput::key(K::ShiftTab));
  EXPECT_EQ(ui.focus, hs);
  ui.focus = pic;  // not focusable: starts over
  // With no list focused, Down steps forward and PageUp steps back, as Tab and ShiftTab do.
  ui.handle_input(UiInput::key(K::Down));
  EXPECT_EQ(ui.focus, a);
  ui.handle_input(UiInput::key(K::PageUp));
  EXPECT_EQ(ui.focus, hs);
  Ui empty(100);
  // With nothing focusable, wrapping by a remainder would divide by 0, so the step must leave the
  // focus empty.
  empty.focus_step(1);
  EXPECT_EQ(empty.focus, std::nullopt);
}

// Buttons are tried in visiting order: the first is hidden and the second disabled, so 3 wins over
// 4. Capitals fold on both sides, as 'a' finds the button stored with 'A'.
TEST(Accelerators, FirstEnabledVisibleButtonMatchesWithoutFocus) {
  Ui ui(100);
  std::size_t hidden = ui.root(button(1, true, 'a'), {});
  ui.root(button(2, false, 'A'), {});
  ui.root(button(3, true, 'A'), {});
  ui.root(button(4, true, 'a'), {});
  ui.root(button(5, true, 0xE9), {});
  ui.nodes[hidden].visible = false;
  ui.layout(100, 100);
  EXPECT_EQ(ui.handle_input(UiInput::key('a')), Events{UiEvent::click(3)});
  EXPECT_EQ(ui.handle_input(UiInput::key('A')), Events{UiEvent::click(3)});
  // 0xC9 and 0xE9 differ in the same bit, 0x20, as 'A' and 'a', so folding by that bit alone would
  // match here.
  EXPECT_EQ(ui.handle_input(UiInput::key(0xC9)), Events{});  // only ASCII capitals fold
  EXPECT_EQ(ui.handle_input(UiInput::key(0xE9)), Events{UiEvent::click(5)});
  EXPECT_EQ(match_accelerator(ui, ui.visit_all(), 'z'), std::nullopt);
}

// A pressed picture reports the pointer as fractions of its rectangle: (35 - 10) / 100 = 0.25 and
// (20 - 10) / 50 = 0.2. While held it follows the pointer outside too, with 2.4 and -0.1 clamped
// to 1 and 0. The release and later moves report nothing.
TEST(Input, PressedPictureReportsClampedPositions) {
  Ui ui(100);
  std::size_t pic = ui.root(NodeKind{NodeKind::Picture{.action = 9}}, {10, 10, 100, 50});
  ui.layout(300, 300);
  at(ui, 35, 20);
  EXPECT_EQ(ui.handle_input(UiInput::pressed()), Events{UiEvent::position(9, 0.25f, 0.2f)});
  EXPECT_EQ(ui.focus, std::nullopt);
  EXPECT_EQ(at(ui, 250, 5), Events{UiEvent::position(9, 1, 0)});
  EXPECT_TRUE(ui.handle_input(UiInput::released()).empty());
  EXPECT_TRUE(at(ui, 35, 20).empty());
  (void)pic;
}

}  // namespace
}  // namespace kelvo::ui
