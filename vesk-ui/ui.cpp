#include "vesk-ui/ui.hpp"

#include "vesk-core/fatal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

template <class N>
Rect free_placement(const N& n, const Rect& p) {
  if (n.anchor == Anchor::Stretch)
    return {p.x + n.offset_x, p.y + n.offset_y, std::max(p.w - 2 * n.offset_x, 0.0f),
            std::max(p.h - 2 * n.offset_y, 0.0f)};
  const int cell = static_cast<int>(n.anchor);
  const int column = cell % 3, row = std::min(cell / 3, 2);
  AxisPlace h = place_axis(p.x, p.w, n.offset_x, n.width, column);
  AxisPlace v = place_axis(p.y, p.h, n.offset_y, n.height, row);
  return {h.pos, v.pos, h.len, v.len};
}

[[noreturn]] void bad_index(std::size_t index, std::size_t count, const std::source_location& here) {
  core::fatal(fmt::format("node index {} out of range ({} nodes) at {}:{} in {}", index, count,
                          here.file_name(), here.line(), here.function_name()));
}

// Bit for bit, so that a placement is kept only where placing anew gives the same.
bool same_rect(const Rect& a, const Rect& b) {
  return std::memcmp(&a, &b, sizeof(Rect)) == 0;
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
  bounds_valid_ = false;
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

// Copies what placing reads of every noted node into its slot.
void Ui::take_noted() {
  const std::size_t count = nodes.size();
  core::check_invariant(count < NOT_WALKED, "node indices fit 32 bits");
  const bool all = nodes.everything_ || slots_.size() != count;
  if (slots_.size() != count) {
    slots_.assign(count, Slot{});
    kids_.clear();
    pre_valid_ = false;
  }
  if (all) {
    for (std::size_t i = 0; i < count; ++i) take_node(i);
  } else {
    for (std::size_t t : nodes.touched_) take_node(t);
  }
  if (all || !nodes.touched_.empty()) {
    ++taken_;
    sums_.resize(count);
  }
  if (!pre_valid_) make_pre_order();
}

void Ui::take_node(std::size_t index) {
  const Node& n = at(index);
  Slot& s = slots_[index];
  s.offset_x = n.offset_x, s.offset_y = n.offset_y, s.width = n.width, s.height = n.height;
  s.spacing = n.spacing, s.padding = n.padding;
  s.anchor = n.anchor, s.axis = n.axis, s.child_layout = n.child_layout;
  s.flags =
      static_cast<std::uint8_t>((n.visible ? SLOT_VISIBLE : 0) | (is_hittable(n.kind) ? SLOT_HITTABLE : 0));
  const std::vector<std::size_t>& c = n.children;
  bool run = !c.empty();
  for (std::size_t k = 1; k < c.size() && run; ++k) run = c[k] == c[k - 1] + 1;
  if (run) s.flags |= SLOT_RUN;
  if (c.size() == s.count && std::equal(c.begin(), c.end(), kids_.begin() + s.first)) return;
  for (std::size_t k : c) core::check_invariant(k < slots_.size(), "a child is a node of the tree");
  s.first = static_cast<std::uint32_t>(kids_.size());
  s.count = static_cast<std::uint32_t>(c.size());
  kids_.insert(kids_.end(), c.begin(), c.end());
  pre_valid_ = false;
}

// Trees start at the nodes that are nobody's child; a node met again (a
// child of two parents) is walked under the first only. Only nodes with
// children are listed: their parents place the others whole.
void Ui::make_pre_order() {
  const auto count = static_cast<std::uint32_t>(slots_.size());
  // Ranges replaced by new ones leave their old entries behind: pack the
  // list when those outnumber the live ones.
  std::size_t live = 0;
  for (const Slot& s : slots_) live += s.count;
  if (kids_.size() > 2 * live + 1024) {
    std::vector<std::uint32_t> packed;
    packed.reserve(live);
    for (Slot& s : slots_) {
      const std::uint32_t first = static_cast<std::uint32_t>(packed.size());
      packed.insert(packed.end(), kids_.begin() + s.first, kids_.begin() + s.first + s.count);
      s.first = first;
    }
    kids_ = std::move(packed);
  }
  std::vector<std::uint8_t> is_child(count, 0);
  for (const Slot& s : slots_)
    for (std::uint32_t k = s.first; k < s.first + s.count; ++k) is_child[kids_[k]] = 1;
  pre_.clear();
  pre_at_.assign(count, NOT_WALKED);
  pre_len_.assign(count, 0);
  std::vector<std::uint8_t> seen(count, 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;  // a node, its next child
  auto enter = [&](std::uint32_t i) {
    seen[i] = 1;
    if (slots_[i].count == 0) return;
    pre_at_[i] = static_cast<std::uint32_t>(pre_.size());
    pre_.push_back(i);
    stack.emplace_back(i, 0);
  };
  for (std::uint32_t top = 0; top < count; ++top) {
    if (is_child[top] || seen[top]) continue;
    enter(top);
    while (!stack.empty()) {
      const auto [i, k] = stack.back();
      const Slot& s = slots_[i];
      if (k < s.count) {
        ++stack.back().second;
        const std::uint32_t c = kids_[s.first + k];
        if (!seen[c]) enter(c);
      } else {
        pre_len_[i] = static_cast<std::uint32_t>(pre_.size()) - pre_at_[i];
        stack.pop_back();
      }
    }
  }
  pre_valid_ = true;
}

void Ui::layout(std::uint32_t w, std::uint32_t h) {
  window_w = std::max<std::uint32_t>(w, 1);
  window_h = std::max<std::uint32_t>(h, 1);
  const float s = scale_factor();
  const Rect window{0, 0, static_cast<float>(window_w) / s, static_cast<float>(window_h) / s};
  take_noted();
  const bool whole = !laid_ || nodes.everything_ || window != laid_window_ || roots != laid_roots_;
  if (whole || !nodes.touched_.empty()) {
    hit_grid_.valid = false;
    focus_order_.valid = false;
  }
  if (whole) {
    // A root placed where it lay before, with nothing below it noted, would
    // be placed as it is: only the others are, then what was noted below them.
    placed_.resize(nodes.size(), 0);
    const bool keep = laid_ && !nodes.everything_;
    bool kept = false;
    for (std::size_t r : roots) {
      const Rect rect = free_placement(slots_[r], window);
      if (keep && std::ranges::find(laid_roots_, r) != laid_roots_.end() && same_rect(rect, rects[r]) &&
          shown[r] == ((slots_[r].flags & SLOT_VISIBLE) != 0)) {
        kept = true;
        continue;
      }
      place(r, rect, true);
      placed_[r] = 1;
    }
    if (kept && !nodes.touched_.empty()) replace_touched(window);
    for (std::size_t r : roots) placed_[r] = 0;
    laid_roots_ = roots;
  } else if (!nodes.touched_.empty()) {
    replace_touched(window);
  }
  for (std::size_t t : nodes.touched_) nodes.marked_[t] = 0;
  nodes.touched_.clear();
  nodes.everything_ = false;
  laid_ = true;
  laid_window_ = window;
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
      place(top, free_placement(slots_[top], window), true);
    }
    placed_[top] = 1;
  }
  for (std::size_t top : replace_) placed_[top] = 0;
}

void Ui::layout_children(std::size_t index, const Rect& rect, bool parent_shown) {
  node(index);
  take_noted();
  hit_grid_.valid = false;
  focus_order_.valid = false;
  place(index, rect, parent_shown);
}

// A node's own box for hit tests, before its children's are added: shown,
// hittable and not empty.
Ui::HitBounds Ui::own_bounds(const Rect& r, bool is_shown, std::uint8_t flags) {
  const bool hit = is_shown && (flags & SLOT_HITTABLE) && r.w > 0 && r.h > 0;
  const HitBounds box{r.x, r.y, r.x + r.w, r.y + r.h};
  return hit ? box : HitBounds{};
}

namespace {

// Adds a child's box to the box so far, in the children's order; an empty box adds nothing.
inline void unite(Ui::HitBounds& b, const Ui::HitBounds& child) {
  if (!(child.x0 < child.x1)) return;
  if (!(b.x0 < b.x1)) {
    b = child;
    return;
  }
  b.x0 = std::min(b.x0, child.x0), b.y0 = std::min(b.y0, child.y0);
  b.x1 = std::max(b.x1, child.x1), b.y1 = std::max(b.y1, child.y1);
}

}  // namespace

void Ui::unite_bounds(std::size_t index) const {
  const Slot& s = slots_[index];
  HitBounds b = own_bounds(rects[index], shown[index] != 0, s.flags);
  for (std::uint32_t k = s.first; k < s.first + s.count; ++k) unite(b, hit_bounds_[kids_[k]]);
  hit_bounds_[index] = b;
}

// Children before their parents: every tree's pre-order read backwards.
void Ui::build_bounds() const {
  const std::size_t count = std::min(slots_.size(), hit_bounds_.size());
  for (std::size_t i = 0; i < count; ++i)
    if (slots_[i].count == 0) hit_bounds_[i] = own_bounds(rects[i], shown[i] != 0, slots_[i].flags);
  for (std::size_t k = pre_.size(); k > 0; --k) unite_bounds(pre_[k - 1]);
  for (std::size_t i = 0; i < count; ++i)
    if (slots_[i].count != 0 && pre_at_[i] == NOT_WALKED) unite_bounds(i);
  bounds_valid_ = true;
}

// The subtree is one range of the pre-order: each parent places its
// children before they are reached.
void Ui::place(std::size_t index, const Rect& rect, bool parent_shown) {
  bounds_valid_ = false;
  rects[index] = rect;
  shown[index] = parent_shown && (slots_[index].flags & SLOT_VISIBLE) != 0;
  const std::uint32_t first = pre_at_[index];
  if (first == NOT_WALKED) return;  // without children, or in a ring of children that no tree holds
  const std::uint32_t end = first + pre_len_[index];
  for (std::uint32_t k = first; k < end; ++k) place_children(pre_[k]);
}

// Places the children of a stack along its axis.
template <bool Row>
void Ui::place_stack(std::size_t index, const Rect& rect, bool is_shown) {
  // Through plain pointers: writes through the vectors would make every read reload their data.
  const Slot* slots = slots_.data();
  Rect* out = rects.data();
  std::uint8_t* out_shown = shown.data();
  const Slot& n = slots[index];
  const std::uint32_t* first = kids_.data() + n.first;
  const std::uint32_t* last = first + n.count;
  const float main_extent = Row ? rect.w : rect.h, cross_extent = Row ? rect.h : rect.w;
  StackSum& sum = sums_[index];
  if (sum.taken != taken_) {
    sum = {0, 0, taken_};
    for (const std::uint32_t* c = first; c != last; ++c) {
      const Slot& k = slots[*c];
      if (!(k.flags & SLOT_VISIBLE)) continue;
      sum.total += Row ? k.width : k.height;
      ++sum.count;
    }
  }
  const float total = sum.total;
  const std::size_t count = sum.count;
  // Locals throughout: a float written to a rect might be any float read here.
  const bool centred = n.child_layout == LAYOUT_CENTRED;
  const float spacing = n.spacing, padding = n.padding, x = rect.x, y = rect.y;
  const float gaps = count > 1 ? static_cast<float>(count - 1) * spacing : 0.0f;
  float cursor = centred ? (main_extent - (gaps + total)) * 0.5f : padding;
  const float stretched = std::max(cross_extent - 2 * padding, 0.0f);
  const std::uint8_t child_shown = is_shown ? 1 : 0;
  auto put = [&](std::uint32_t c) {
    const Slot& k = slots[c];
    if (!(k.flags & SLOT_VISIBLE)) {
      out[c] = Rect{};
      out_shown[c] = 0;
      return;
    }
    const float m = Row ? k.width : k.height, cross = Row ? k.height : k.width;
    float cross_pos = padding, cross_len = stretched;
    if (cross > 0) cross_pos = centred ? (cross_extent - cross) * 0.5f : padding, cross_len = cross;
    if constexpr (Row) {
      out[c] = Rect{x + cursor + k.offset_x, y + cross_pos + k.offset_y, m, cross_len};
    } else {
      out[c] = Rect{x + cross_pos + k.offset_x, y + cursor + k.offset_y, cross_len, m};
    }
    out_shown[c] = child_shown;
    cursor += m + spacing;
  };
  if (n.flags & SLOT_RUN) {  // children side by side in the array: no list to read
    for (std::uint32_t c = *first, end = c + n.count; c != end; ++c) put(c);
  } else {
    for (const std::uint32_t* c = first; c != last; ++c) put(*c);
  }
}

// Sets the rect and shown flag of every child of the node from its own.
void Ui::place_children(std::size_t index) {
  const Slot& n = slots_[index];
  const Rect rect = rects[index];
  const bool is_shown = shown[index] != 0;
  if (n.child_layout == LAYOUT_STACK || n.child_layout == LAYOUT_CENTRED) {
    if (n.axis == AXIS_ROW) {
      place_stack<true>(index, rect, is_shown);
    } else {
      place_stack<false>(index, rect, is_shown);
    }
    return;
  }
  const Slot* slots = slots_.data();
  Rect* out = rects.data();
  std::uint8_t* out_shown = shown.data();
  for (const std::uint32_t *c = kids_.data() + n.first, *last = c + n.count; c != last; ++c) {
    const Slot& k = slots[*c];
    out[*c] = free_placement(k, rect);
    out_shown[*c] = is_shown && (k.flags & SLOT_VISIBLE) != 0;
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
