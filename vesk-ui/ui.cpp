#include "vesk-ui/ui.hpp"

#include "vesk-core/fatal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvo::ui {
namespace {

// Anchor cells: column 0 left, 1 centre, 2 right; row 0 top, 1 middle, 2 bottom.
struct AxisPlace {
  float pos;
  float len;
};

// One axis of free placement: `cell` 0 start, 1 centre, 2 end.
AxisPlace place_axis(float parent_pos, float parent_len, float offset, float size, int cell) {
  if (size <= 0) {
    float inset = std::fabs(offset);
    return {parent_pos + inset, std::max(parent_len - 2 * inset, 0.0f)};
  }
  switch (cell) {
    case 0:
      return {parent_pos + offset, size};
    case 1:
      return {parent_pos + (parent_len - size) * 0.5f + offset, size};
    default:
      return {parent_pos + parent_len - size - offset, size};
  }
}

Rect free_placement(const Node& n, const Rect& p) {
  if (n.anchor == ANCHOR_STRETCH)
    return {p.x + n.offset_x, p.y + n.offset_y, std::max(p.w - 2 * n.offset_x, 0.0f),
            std::max(p.h - 2 * n.offset_y, 0.0f)};
  const int column = n.anchor % 3, row = std::min(n.anchor / 3, 2);
  AxisPlace h = place_axis(p.x, p.w, n.offset_x, n.width, column);
  AxisPlace v = place_axis(p.y, p.h, n.offset_y, n.height, row);
  return {h.pos, v.pos, h.len, v.len};
}

[[noreturn]] void bad_index(std::size_t index, std::size_t count, const std::source_location& here) {
  core::fatal(fmt::format("node index {} out of range ({} nodes) at {}:{} in {}", index, count,
                          here.file_name(), here.line(), here.function_name()));
}

std::string* text_of(NodeKind& kind) {
  if (auto* k = kind.get<NodeKind::Label>()) return &k->text;
  if (auto* k = kind.get<NodeKind::Button>()) return &k->text;
  if (auto* k = kind.get<NodeKind::Toggle>()) return &k->text;
  return nullptr;
}

}  // namespace

Node& Ui::node(std::size_t index, Here here) {
  if (index >= nodes.size()) bad_index(index, nodes.size(), here);
  return nodes[index];
}

const Node& Ui::node(std::size_t index, Here here) const {
  if (index >= nodes.size()) bad_index(index, nodes.size(), here);
  return nodes[index];
}

std::size_t Ui::add_node(NodeKind kind, const NodeLayout& layout, std::optional<std::size_t> parent,
                         Here here) {
  if (parent) node(*parent, here);
  Node& n = nodes.emplace_back();
  n.kind = std::move(kind);
  n.offset_x = layout.offset_x, n.offset_y = layout.offset_y;
  n.width = layout.width, n.height = layout.height;
  n.anchor = layout.anchor;
  parents.push_back(parent);
  rects.emplace_back();
  shown.push_back(0);
  hit_bounds_.emplace_back();
  hit_grid_.valid = false;
  focus_order_.valid = false;
  return nodes.size() - 1;
}

std::size_t Ui::root(NodeKind kind, const NodeLayout& layout) {
  std::size_t i = add_node(std::move(kind), layout, std::nullopt);
  roots.push_back(i);
  return i;
}

std::size_t Ui::child(std::size_t parent, NodeKind kind, const NodeLayout& layout, Here here) {
  std::size_t i = add_node(std::move(kind), layout, parent, here);
  nodes[parent].children.push_back(i);
  return i;
}

float Ui::scale_factor() const {
  return static_cast<float>(scale) / 100.0f;
}

void Ui::layout(std::uint32_t w, std::uint32_t h) {
  window_w = std::max<std::uint32_t>(w, 1);
  window_h = std::max<std::uint32_t>(h, 1);
  const float s = scale_factor();
  const Rect window{0, 0, static_cast<float>(window_w) / s, static_cast<float>(window_h) / s};
  const bool whole = !laid_ || nodes.everything_ || window != laid_window_ || roots != laid_roots_;
  if (whole || !nodes.touched_.empty()) {
    hit_grid_.valid = false;
    focus_order_.valid = false;
  }
  if (whole) {
    for (std::size_t r : roots) place(r, free_placement(at(r), window), true);
  } else {
    replace_touched(window);
  }
  for (std::size_t t : nodes.touched_) nodes.marked_[t] = 0;
  nodes.touched_.clear();
  nodes.everything_ = false;
  laid_ = true;
  laid_window_ = window;
  laid_roots_ = roots;
}

// A node's own fields place it and, in a stack, its siblings: each noted
// node's parent places its children anew, once for all noted siblings and
// not below a parent placed already.
void Ui::replace_touched(const Rect& window) {
  replace_.clear();
  for (std::size_t t : nodes.touched_) replace_.push_back(parents[t] ? *parents[t] : t);
  std::ranges::sort(replace_);
  const auto [dup, end] = std::ranges::unique(replace_);
  replace_.erase(dup, end);
  placed_.resize(nodes.size(), 0);
  for (std::size_t top : replace_) {
    // Only subtrees under a root are laid out; one placed in this pass is done.
    std::size_t up = top;
    bool done = placed_[up] != 0;
    while (!done && parents[up]) {
      up = *parents[up];
      done = placed_[up] != 0;
    }
    if (done || std::ranges::find(roots, up) == roots.end()) continue;
    if (parents[top]) {
      place(top, rects[top], shown[*parents[top]] != 0);
    } else {
      place(top, free_placement(at(top), window), true);
    }
    placed_[top] = 1;
    for (std::optional<std::size_t> a = parents[top]; a; a = parents[*a]) unite_bounds(*a);
  }
  for (std::size_t top : replace_) placed_[top] = 0;
}

void Ui::layout_children(std::size_t index, const Rect& rect, bool parent_shown) {
  node(index);
  hit_grid_.valid = false;
  focus_order_.valid = false;
  place(index, rect, parent_shown);
}

// Scalars throughout: a box handed back by value stalls on its way through the stack.
void Ui::unite_bounds(std::size_t index) {
  const Rect& r = rects[index];
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (shown[index] && is_hittable(at(index).kind) && r.w > 0 && r.h > 0)
    x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
  for (std::size_t c : at(index).children) {
    const HitBounds& cb = hit_bounds_[c];
    if (!(cb.x0 < cb.x1)) continue;
    if (!(x0 < x1)) {
      x0 = cb.x0, y0 = cb.y0, x1 = cb.x1, y1 = cb.y1;
      continue;
    }
    x0 = std::min(x0, cb.x0), y0 = std::min(y0, cb.y0), x1 = std::max(x1, cb.x1), y1 = std::max(y1, cb.y1);
  }
  hit_bounds_[index] = {x0, y0, x1, y1};
}

void Ui::place(std::size_t index, const Rect& rect, bool parent_shown) {
  const Node& n = at(index);
  const bool is_shown = parent_shown && n.visible;
  rects[index] = rect;
  shown[index] = is_shown;
  place_children(n, rect);
  for (std::size_t c : n.children) place(c, rects[c], is_shown);
  unite_bounds(index);
}

// Sets the rect of every child of `n`, whose own rect is `rect`.
void Ui::place_children(const Node& n, const Rect& rect) {
  if (n.child_layout != LAYOUT_STACK && n.child_layout != LAYOUT_CENTRED) {
    for (std::size_t c : n.children) rects[c] = free_placement(at(c), rect);
    return;
  }
  const bool row = n.axis == AXIS_ROW;
  const float main_extent = row ? rect.w : rect.h, cross_extent = row ? rect.h : rect.w;
  float total = 0;
  std::size_t count = 0;
  for (std::size_t c : n.children) {
    const Node& k = at(c);
    if (!k.visible) continue;
    total += row ? k.width : k.height;
    ++count;
  }
  const bool centred = n.child_layout == LAYOUT_CENTRED;
  const float gaps = count > 1 ? static_cast<float>(count - 1) * n.spacing : 0.0f;
  float cursor = centred ? (main_extent - (gaps + total)) * 0.5f : n.padding;
  for (std::size_t c : n.children) {
    const Node& k = at(c);
    if (!k.visible) {
      rects[c] = Rect{};
      continue;
    }
    const float m = row ? k.width : k.height, cross = row ? k.height : k.width;
    float cross_pos = n.padding, cross_len = std::max(cross_extent - 2 * n.padding, 0.0f);
    if (cross > 0) cross_pos = centred ? (cross_extent - cross) * 0.5f : n.padding, cross_len = cross;
    rects[c] = row ? Rect{rect.x + cursor + k.offset_x, rect.y + cross_pos + k.offset_y, m, cross_len}
                   : Rect{rect.x + cross_pos + k.offset_x, rect.y + cursor + k.offset_y, cross_len, m};
    cursor += m + n.spacing;
  }
}

std::vector<std::size_t> visible_children(const Ui& ui, std::size_t index) {
  std::vector<std::size_t> out;
  for (std::size_t c : ui.node(index).children)
    if (ui.nodes[c].visible) out.push_back(c);
  return out;
}

void Ui::visit(std::size_t index, std::size_t root_ordinal, VisitList& out) const {
  const Node& n = node(index);
  if (!n.visible) return;
  out.emplace_back(root_ordinal, index);
  for (std::size_t c : n.children) visit(c, root_ordinal, out);
}

VisitList Ui::visit_all() const {
  VisitList out;
  for (std::size_t r = 0; r < roots.size(); ++r) visit(roots[r], r, out);
  return out;
}

// Texts and pictures move nothing: the node is not noted.
void Ui::set_text(std::size_t index, std::string text, Here here) {
  std::as_const(*this).node(index, here);
  std::string* t = text_of(quiet(index).kind);
  if (t) *t = std::move(text);
}

void Ui::set_text_str(std::size_t index, std::string_view text, Here here) {
  std::as_const(*this).node(index, here);
  std::string* t = text_of(quiet(index).kind);
  if (t) t->assign(text);
}

void Ui::set_picture(std::size_t index, SharedPixels pixels, Here here) {
  std::as_const(*this).node(index, here);
  if (auto* p = quiet(index).kind.get<NodeKind::Picture>()) p->pixels = std::move(pixels);
}

}  // namespace kelvo::ui
