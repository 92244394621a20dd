/*
 * Applies pointer, wheel and key input to the node tree and answers each input with at most one
 * event for the application. Pointer moves find the node under the pointer through a grid that is
 * built on demand, and store it as hover; presses, releases and the wheel then act on that stored
 * hover, so a move has to come before them. A press also sets focus, which keys use to step
 * between nodes, to activate one or to move through a list. List selection and scroll positions
 * are changed directly in the nodes.
 */
#include "vesk-ui/input.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-ui/ui.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace kelvo::ui {
namespace {

using Kind = NodeKind;

// The action of a node that clicks when released on or activated by Enter and Space.
std::optional<std::uint32_t> click_action(const NodeKind& kind) {
  // A disabled node yields no action, which also makes it unfocusable and silent on release and on
  // Enter.
  if (const auto* b = kind.get<Kind::Button>()) return b->enabled ? std::optional(b->action) : std::nullopt;
  if (const auto* t = kind.get<Kind::Toggle>()) return t->enabled ? std::optional(t->action) : std::nullopt;
  if (const auto* h = kind.get<Kind::Hotspot>()) return h->enabled ? std::optional(h->action) : std::nullopt;
  if (const auto* p = kind.get<Kind::PictureButton>()) return p->action;
  return std::nullopt;
}

// A list takes focus even when it has no rows; other kinds need an action to click.
bool is_focusable_kind(const NodeKind& kind) {
  return kind.get<Kind::List>() || click_action(kind).has_value();
}

// Rows that fit the rect; one when the row height is not a positive number.
std::uint64_t visible_rows(float rect_h, float row_h) {
  // Written as a negation so that NaN is caught along with zero and negative heights.
  if (!(row_h > 0)) return 1;
  // Only whole rows count: a height of 100 with rows of 30 gives 3. At least one is reported, so
  // paging always moves.
  return static_cast<std::uint64_t>(std::max<std::int64_t>(core::trunc_sat(std::floor(rect_h / row_h)), 1));
}

// first + delta held to 0 .. max(count - visible, 0), without wrapping.
std::uint64_t scroll(std::uint64_t first, std::int64_t delta, std::uint64_t count, std::uint64_t visible) {
  // With 10 rows and 4 visible the last allowed first row is 6: from 5, a delta of 3 stops at 6,
  // and from 2, a delta of -3 stops at 0.
  const std::uint64_t last = count > visible ? count - visible : 0;
  // Negating after the conversion to unsigned gives the right magnitude even for the lowest 64-bit
  // value.
  const std::uint64_t step =
      delta < 0 ? 0 - static_cast<std::uint64_t>(delta) : static_cast<std::uint64_t>(delta);
  if (delta < 0) return std::min(first > step ? first - step : 0, last);
  // Testing first > last before the subtraction keeps last - first from wrapping when the row
  // count has shrunk.
  return first > last || step > last - first ? last : first + step;
}

// Compares with the room left before adding, so the test itself cannot overflow.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// Characters outside A to Z pass unchanged, so accelerators beyond ASCII match only in their exact
// case.
std::uint32_t ascii_lower(std::uint32_t c) {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

}  // namespace

// Keeps the given order; the second member of each pair is the node index.
std::vector<std::size_t> focusable_nodes(const Ui& ui,
                                         std::span<const std::pair<std::size_t, std::size_t>> order) {
  std::vector<std::size_t> out;
  for (const auto& entry : order)
    if (ui.is_focusable(entry.second)) out.push_back(entry.second);
  return out;
}

// The first enabled button in the given order wins, so a disabled one does not block a later
// button with the same letter. Visibility is not tested here and depends on the order passed in.
std::optional<std::uint32_t> match_accelerator(const Ui& ui,
                                               std::span<const std::pair<std::size_t, std::size_t>> order,
                                               std::uint32_t character) {
  character = ascii_lower(character);
  for (const auto& entry : order) {
    const auto* b = ui.node(entry.second).kind.get<Kind::Button>();
    if (b && b->accel != NO_ACCEL && b->enabled && ascii_lower(b->accel) == character) return b->action;
  }
  return std::nullopt;
}

// The range test comes first, so an index left over from a larger tree answers false instead of
// reading past the arrays.
bool Ui::is_focusable(std::size_t index) const {
  return index < nodes.size() && shown[index] && is_focusable_kind(nodes[index].kind);
}

// A focus on a hidden or disabled node is reported as none but not cleared, so it counts again
// once the node can take focus.
std::optional<std::size_t> Ui::focused_state() const {
  if (focus && is_focusable(*focus)) return focus;
  return std::nullopt;
}

// Depth-first search from the front: children are tried last to first and before their parent, so
// what is drawn later wins over what lies below. A point outside the subtree's bounds skips the
// whole subtree. Left and top edges are inclusive, right and bottom exclusive, so two nodes
// sharing an edge are not both hit.
std::optional<std::size_t> Ui::hit_test(std::size_t index, float x, float y) const {
  const Node& n = node(index);
  // The bounds have to be current before the reference below is taken.
  if (!bounds_valid_) build_bounds();
  const HitBounds& b = hit_bounds_[index];
  if (!shown[index] || !(b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1)) return std::nullopt;
  for (auto c = n.children.rbegin(); c != n.children.rend(); ++c)
    if (auto hit = hit_test(*c, x, y)) return hit;
  const Rect& r = rects[index];
  if (is_hittable(n.kind) && r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h) return index;
  return std::nullopt;
}

namespace {

// Smallest cell side; larger windows get larger cells once a side would need more than the maximum
// count, so a width of 8192 gives cells of 32.
constexpr float HIT_CELL = 16;                // logical pixels
constexpr std::uint32_t MAX_HIT_CELLS = 256;  // along each side

// The cells a span [lo, lo + len) of one axis meets, clamped to 0 .. cells - 1.
std::pair<std::uint32_t, std::uint32_t> cell_span(float lo, float len, float cell, std::uint32_t cells) {
  // A span from 20 to 50 over cells of 16 gives 1 to 3, both inclusive. A span ending exactly on a
  // cell border also takes the next cell, which costs an entry but no wrong hit, as the rectangle
  // is tested again.
  const float last = static_cast<float>(cells - 1);
  const float a = std::clamp(std::floor(lo / cell), 0.0F, last);
  const float b = std::clamp(std::floor((lo + len) / cell), 0.0F, last);
  return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

}  // namespace

// Builds one flat list of candidates for all cells, with starts marking where each cell's part
// begins. The rectangles are copied, so a grid built before a layout change would still answer
// with the old ones.
void Ui::build_hit_grid() const {
  HitGrid& g = hit_grid_;
  const float s = scale_factor();
  g.width = static_cast<float>(window_w) / s;
  g.height = static_cast<float>(window_h) / s;
  // A 1920 by 1080 window at scale 1 keeps cells of 16, giving 120 columns and 68 rows.
  g.cell = std::max({HIT_CELL, g.width / MAX_HIT_CELLS, g.height / MAX_HIT_CELLS});
  // At least one column and row, even for an empty window, so that subtracting one from the counts
  // cannot wrap.
  g.cols = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(g.width / g.cell)), 1);
  g.rows = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(g.height / g.cell)), 1);
  // The candidates in visiting order: roots in order, each tree in pre-order.
  std::vector<std::uint32_t> order;
  // The stack is filled in reverse so that the first root is taken first; children are pushed the
  // same way.
  std::vector<std::size_t> pending(roots.rbegin(), roots.rend());
  while (!pending.empty()) {
    const std::size_t i = pending.back();
    pending.pop_back();
    // Leaving here skips the children too, so a hidden node hides its whole subtree.
    if (i >= nodes.size() || !shown[i]) continue;
    const Rect& r = rects[i];
    if (is_hittable(nodes[i].kind) && r.w > 0 && r.h > 0 && r.x < g.width && r.y < g.height &&
        r.x + r.w > 0 && r.y + r.h > 0)
      order.push_back(static_cast<std::uint32_t>(i));
    // Children are followed even when the node itself is no candidate, since they may lie outside
    // its rectangle.
    const auto& kids = nodes[i].children;
    pending.insert(pending.end(), kids.rbegin(), kids.rend());
  }
  // Counted per cell, then filled in order.
  g.starts.assign(std::size_t{g.cols} * g.rows + 1, 0);
  auto each_cell = [&](std::uint32_t i, auto&& f) {
    const Rect& r = rects[i];
    const auto [c0, c1] = cell_span(r.x, r.w, g.cell, g.cols);
    const auto [r0, r1] = cell_span(r.y, r.h, g.cell, g.rows);
    for (std::uint32_t row = r0; row <= r1; ++row)
      for (std::uint32_t col = c0; col <= c1; ++col) f(std::size_t{row} * g.cols + col);
  };
  // Each count goes one slot further on, so the running sum turns counts into starts. Counts of 2,
  // 0 and 3 become 0, 2, 2, 5, and the third cell owns entries 2 to 4.
  for (std::uint32_t i : order) each_cell(i, [&](std::size_t c) { ++g.starts[c + 1]; });
  for (std::size_t c = 1; c < g.starts.size(); ++c) g.starts[c] += g.starts[c - 1];
  g.nodes.assign(g.starts.back(), 0);
  g.boxes.assign(g.starts.back(), Rect{});
  // Write positions for each cell, separate from starts, which the lookup still needs.
  std::vector<std::uint32_t> fill(g.starts.begin(), g.starts.end() - 1);
  for (std::uint32_t i : order)
    each_cell(i, [&](std::size_t c) {
      // The box uses the write position before the next statement advances it.
      g.boxes[fill[c]] = rects[i];
      g.nodes[fill[c]++] = i;
    });
  g.valid = true;
}

// The last node in visiting order that is shown, hittable and holds the
// point: what the walk from the top root down finds first. Points off the
// window take that walk.
std::optional<std::size_t> Ui::hit_test_roots(float x, float y) const {
  if (!hit_grid_.valid) build_hit_grid();
  const HitGrid& g = hit_grid_;
  // The negated test sends NaN coordinates to the walk as well, before they could be converted to
  // a cell number.
  if (!(x >= 0 && x < g.width && y >= 0 && y < g.height)) {
    for (auto r = roots.rbegin(); r != roots.rend(); ++r)
      if (auto hit = hit_test(*r, x, y)) return hit;
    return std::nullopt;
  }
  // The division can round up to the column count just inside the right edge, hence the limit.
  // With cells of 16 and 120 columns, the point (40, 20) is column 2, row 1, cell 122.
  const auto col = std::min(static_cast<std::uint32_t>(x / g.cell), g.cols - 1);
  const auto row = std::min(static_cast<std::uint32_t>(y / g.cell), g.rows - 1);
  const std::size_t c = std::size_t{row} * g.cols + col;
  // Entries stand in visiting order, so reading backwards meets the topmost first. Counting with k
  // - 1 keeps the unsigned index from passing below zero.
  for (std::uint32_t k = g.starts[c + 1]; k > g.starts[c]; --k) {
    const Rect& r = g.boxes[k - 1];
    // The rectangle first: the kind lies in the node, far from the grid.
    if (r.x <= x && x < r.x + r.w && r.y <= y && y < r.y + r.h && is_hittable(nodes[g.nodes[k - 1]].kind))
      return g.nodes[k - 1];
  }
  return std::nullopt;
}

// Calls `f` on every effectively visible node in the order of visit_all,
// until it answers true; without building the list.
template <class F>
void Ui::walk_visible(F&& f) {
  // The stack is a member so its memory is reused between walks; the callback must therefore not
  // start another walk.
  walk_.clear();
  for (auto r = roots.rbegin(); r != roots.rend(); ++r) walk_.push_back(*r);
  while (!walk_.empty()) {
    const std::size_t i = walk_.back();
    walk_.pop_back();
    const Node& n = std::as_const(*this).node(i);
    if (!n.visible) continue;
    if (f(i)) return;
    // Pushed in reverse so that the first child is visited next.
    for (auto c = n.children.rbegin(); c != n.children.rend(); ++c) walk_.push_back(*c);
  }
}

// Cached until the node version or the roots change. It holds the focusable nodes in order and,
// for each node index, its position there, so a step needs no search. The reference shows new
// contents after the next rebuild.
const Ui::FocusOrder& Ui::focus_order() {
  FocusOrder& f = focus_order_;
  if (f.valid && f.version == nodes.version_ && f.roots == roots) return f;
  f.order.clear();
  f.place.assign(nodes.size(), NOT_FOCUSABLE);
  walk_visible([&](std::size_t i) {
    if (!is_focusable(i)) return false;
    // A node reached more than once keeps its first position.
    if (f.place[i] == NOT_FOCUSABLE) f.place[i] = static_cast<std::uint32_t>(f.order.size());
    f.order.push_back(i);
    return false;
  });
  f.valid = true;
  f.version = nodes.version_;
  f.roots = roots;
  return f;
}

// Steps through the focusable nodes in visiting order, round the ends; a
// focus that is not among them goes to the first, or the last going back.
void Ui::focus_step(int direction) {
  const FocusOrder& f = focus_order();
  if (f.order.empty()) return;
  // A focus index beyond the table counts as not focusable.
  const std::uint32_t pos = focus && *focus < f.place.size() ? f.place[*focus] : NOT_FOCUSABLE;
  const std::size_t count = f.order.size();
  if (pos == NOT_FOCUSABLE) {
    focus = direction < 0 ? f.order.back() : f.order.front();
  } else if (direction == 1) {
    focus = pos + 1 < count ? f.order[pos + 1] : f.order.front();
  } else if (direction == -1) {
    focus = pos > 0 ? f.order[pos - 1] : f.order.back();
  } else {
    const auto n = static_cast<std::int64_t>(count);
    // Longer steps wrap by remainder: position 3 plus 4 among 5 nodes gives 2. The cast needs a
    // result that is not negative.
    focus = f.order[static_cast<std::size_t>(
        core::mod<std::int64_t>(static_cast<std::int64_t>(pos) + direction, n))];
  }
}

std::vector<UiEvent> Ui::handle_input(const UiInput& input) {
  std::optional<UiEvent> event;
  switch (input.kind) {
    case UiInput::Kind::PointerMoved:
      event = on_pointer_moved(input.x, input.y);
      break;
    case UiInput::Kind::PointerLeft:
      // Forgetting the press as well means that a release after the pointer has left clicks
      // nothing.
      hover.reset();
      pressed.reset();
      break;
    case UiInput::Kind::ButtonPressed:
      if (!input.secondary) event = on_pressed();
      break;
    case UiInput::Kind::ButtonReleased:
      if (!input.secondary) event = on_released();
      break;
    case UiInput::Kind::Wheel:
      on_wheel(input.wheel_lines);
      break;
    case UiInput::Kind::Key:
      event = on_key(input.code);
      break;
  }
  if (!event) return {};
  return {*event};
}

// The pointer as a fraction of a picture's rectangle; other kinds give no event. With x at 100, a
// width of 200 and the pointer at 150, the result is 0.25.
std::optional<UiEvent> Ui::position_event(std::size_t index) const {
  const auto* p = nodes[index].kind.get<Kind::Picture>();
  if (!p) return std::nullopt;
  const Rect& r = rects[index];
  // The lower limit of 1 avoids division by zero, and the clamp holds a drag beyond the edge at 0
  // or 1.
  float fx = std::clamp((pointer_x - r.x) / std::max(r.w, 1.0f), 0.0f, 1.0f);
  float fy = std::clamp((pointer_y - r.y) / std::max(r.h, 1.0f), 0.0f, 1.0f);
  return UiEvent::position(p->action, fx, fy);
}

std::optional<UiEvent> Ui::on_pointer_moved(float x, float y) {
  const float s = scale_factor();
  // Input arrives in window pixels, while the node rectangles are in logical ones.
  pointer_x = x / s;
  pointer_y = y / s;
  hover = hit_test_roots(pointer_x, pointer_y);
  // During a press the pressed node receives the positions, even when the pointer is over another
  // node.
  if (pressed && *pressed < nodes.size()) return position_event(*pressed);
  return std::nullopt;
}

std::optional<UiEvent> Ui::on_pressed() {
  // Copied even when empty, so a press on nothing cannot pair with an earlier one.
  pressed = hover;
  if (!hover || *hover >= nodes.size()) return std::nullopt;
  const std::size_t index = *hover;
  // Pressing a node that cannot take focus leaves the old focus in place.
  if (is_focusable(index)) focus = index;
  if (auto* list = quiet(index).kind.get<Kind::List>()) {
    // With the list at y 50, rows of 20 and the pointer at 115, this is row 3 of the view; with
    // first_row 10, row 13 is meant.
    const float offset = std::floor((pointer_y - rects[index].y) / list->row_height);
    const auto within = static_cast<std::uint64_t>(std::max<std::int64_t>(core::trunc_sat(offset), 0));
    const std::uint64_t count = list->rows.size();
    // Equivalent to first_row + within >= count, but free of overflow: the first test ensures that
    // count - within cannot wrap. A press below the last row changes no selection.
    if (within >= count || list->first_row >= count - within) return std::nullopt;
    const std::uint64_t row = list->first_row + within;
    // Pressing the row already selected activates it; any other row is only selected.
    if (list->selected == row) return UiEvent::click(list->action);
    list->selected = row;
    return UiEvent::row_selected(list->action, row);
  }
  return position_event(index);
}

std::optional<UiEvent> Ui::on_released() {
  std::optional<std::size_t> was = pressed;
  pressed.reset();
  // A click needs the release over the node that took the press; dragging away cancels it.
  if (!was || hover != was || *was >= nodes.size()) return std::nullopt;
  // The action is read at release, so a button disabled during the press does not click.
  if (auto action = click_action(at(*was).kind)) return UiEvent::click(*action);
  return std::nullopt;
}

void Ui::on_wheel(float lines) {
  if (!hover || *hover >= nodes.size()) return;
  // Saturated steps, held one short of the lowest value so that negating cannot overflow.
  const std::int64_t steps = core::trunc_sat(std::round(3.0f * lines));
  // One wheel line moves three rows, and positive lines scroll towards the start: 1 gives a delta
  // of -3.
  const std::int64_t delta = -std::max(steps, -std::numeric_limits<std::int64_t>::max());
  const float rect_h = rects[*hover].h;
  // The wheel acts on the node under the pointer, not the focused one, and leaves the selection
  // alone.
  if (auto* list = quiet(*hover).kind.get<Kind::List>()) {
    list->first_row =
        scroll(list->first_row, delta, list->rows.size(), visible_rows(rect_h, list->row_height));
  } else if (auto* view = quiet(*hover).kind.get<Kind::TextView>()) {
    view->first_line =
        scroll(view->first_line, delta, view->lines.size(), visible_rows(rect_h, view->line_height));
  }
}

std::optional<UiEvent> Ui::on_list_key(std::size_t index, NodeKind::List& list, SpecialKey key) {
  const std::uint64_t count = list.rows.size();
  // An empty list returns early, which also keeps count - 1 below from wrapping.
  if (count == 0) return std::nullopt;
  const std::uint64_t visible = visible_rows(rects[index].h, list.row_height);
  const std::optional<std::uint64_t> at = list.selected;  // none stands for row -1
  std::uint64_t row = 0;
  switch (key) {
    case SpecialKey::Up:
      row = at && *at > 0 ? *at - 1 : 0;
      break;
    case SpecialKey::Down:
      row = at ? add_sat(*at, 1) : 0;
      break;
    case SpecialKey::PageUp:
      row = at && *at > visible ? *at - visible : 0;
      break;
    case SpecialKey::PageDown:
      // From row -1, a page down lands on the last visible row of the first page, visible - 1.
      row = at ? add_sat(*at, visible) : visible - 1;
      break;
    case SpecialKey::End:
      row = count - 1;
      break;
    default:  // Home
      row = 0;
      break;
  }
  // Also pulls a selection back when the list has become shorter.
  row = std::min(row, count - 1);
  list.selected = row;
  // Scrolls only as far as needed to show the row. With first_row 0 and 5 visible, row 7 moves
  // first_row to 3, showing rows 3 to 7.
  if (row < list.first_row) {
    list.first_row = row;
  } else if (row - list.first_row >= visible) {
    list.first_row = row - visible + 1;
  }
  // Sent even when the row did not change, such as Up on row 0.
  return UiEvent::row_selected(list.action, row);
}

std::optional<UiEvent> Ui::on_key(std::uint32_t code) {
  // Codes below the base are characters and can only trigger accelerators; the rest are special
  // keys offset by it.
  if (code < SPECIAL_KEY_BASE) {
    if (auto action = match_accelerator(*this, visit_all(), code)) return UiEvent::click(*action);
    return std::nullopt;
  }
  const auto key = static_cast<SpecialKey>(code - SPECIAL_KEY_BASE);
  // Looser than is_focusable: a disabled button may pass, but click_action then yields nothing.
  const bool focus_shown = focus && *focus < nodes.size() && shown[*focus];
  NodeKind::List* list = focus_shown ? quiet(*focus).kind.get<Kind::List>() : nullptr;
  switch (key) {
    case SpecialKey::Tab:
      focus_step(1);
      return std::nullopt;
    case SpecialKey::ShiftTab:
      focus_step(-1);
      return std::nullopt;
    case SpecialKey::Enter:
    case SpecialKey::Space:
      if (!focus_shown) return std::nullopt;
      if (list) {
        // Enter activates a list's selected row; Space does nothing on a list.
        if (key == SpecialKey::Enter && list->selected) return UiEvent::click(list->action);
        return std::nullopt;
      }
      if (auto action = click_action(at(*focus).kind)) return UiEvent::click(*action);
      return std::nullopt;
    case SpecialKey::Up:
    case SpecialKey::Down:
    case SpecialKey::PageUp:
    case SpecialKey::PageDown:
    case SpecialKey::Home:
    case SpecialKey::End:
      // A focused list uses these keys for its rows; without one they move the focus by a single
      // node.
      if (list) return on_list_key(*focus, *list, key);
      focus_step(key == SpecialKey::Up || key == SpecialKey::PageUp ? -1 : 1);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace kelvo::ui
