#pragma once
// The widget tree of one moment: an arena of nodes, each placed by anchor,
// offset and size inside its parent or stacked in a row or column, laid out
// in logical pixels, hit-tested and walked for focus and drawing.

#include "vesk-ui/input.hpp"
#include "vesk-ui/style.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::ui {

// Logical pixels, origin top left, y downwards.
struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const Rect&) const = default;
};

inline constexpr std::uint8_t AXIS_ROW = 0;
inline constexpr std::uint8_t AXIS_COLUMN = 1;
inline constexpr std::uint8_t LAYOUT_STACK = 0;
inline constexpr std::uint8_t LAYOUT_CENTRED = 1;
inline constexpr std::uint8_t LAYOUT_FREE = 2;
// Where a node sits in its parent: the cells of a 3 x 3 grid row by row,
// offsets measured from the nearer edges (from the centred position in the
// middle column or row); Stretch covers the parent with the offsets as insets.
enum class Anchor : std::uint8_t {
  TopLeft = 0,
  Top = 1,
  TopRight = 2,
  Left = 3,
  Centre = 4,
  Right = 5,
  BottomLeft = 6,
  Bottom = 7,
  BottomRight = 8,
  Stretch = 9,
};

// How a Panel draws: Plain draws nothing and lets the pointer through,
// Frame is the skin's frame, Fill and FillThrough a colour fill, Outline a
// one-pixel border. Frame and Fill absorb the pointer.
enum class PanelStyle : std::uint8_t {
  Plain = 0,
  Frame = 1,
  Fill = 2,
  Outline = 3,
  FillThrough = 4,
};

inline constexpr std::uint8_t ALIGN_LEFT = 0;
inline constexpr std::uint8_t ALIGN_CENTRE = 1;
inline constexpr std::uint8_t ALIGN_RIGHT = 2;

struct NodeLayout {
  float offset_x = 0;
  float offset_y = 0;
  float width = 0;  // 0 or less stretches along that axis
  float height = 0;
  Anchor anchor = Anchor::TopLeft;
};

// Pixels of a computed picture, RGBA8, shared with their producer.
using SharedPixels = std::shared_ptr<const std::vector<std::uint8_t>>;

// The payload of each node kind, named through NodeKind (NodeKind::Panel, ...).
namespace kinds {

struct Panel {
  PanelStyle style = PanelStyle::Plain;
  Rgba8 colour{};
};
struct Image {
  std::uint32_t picture = 0;
  std::uint8_t fit = 0;
};
struct Label {
  std::string text{};
  TextStyle style{};
  Rgba8 colour{};
  bool wrap = false;
  std::uint8_t align = ALIGN_LEFT;
};
struct Button {
  std::string text{};
  std::uint32_t accel = NO_ACCEL;
  TextStyle style{};
  std::uint32_t action = 0;
  bool enabled = true;
};
struct List {
  std::optional<std::uint64_t> selected{};
  std::vector<std::string> rows{};
  std::uint64_t first_row = 0;
  TextStyle style{};
  float row_height = 0;
  std::uint32_t action = 0;
};
struct Toggle {
  std::string text{};
  TextStyle style{};
  std::uint32_t action = 0;
  bool selected = false;
  bool enabled = true;
};
struct PictureButton {
  std::string text{};
  std::optional<std::uint32_t> picture{};
  std::optional<std::uint32_t> pressed_picture{};
  TextStyle style{};
  std::uint32_t action = 0;
  bool highlighted = false;
};
struct Hotspot {
  std::uint32_t action = 0;
  bool selected = false;
  bool enabled = true;
};
struct Picture {
  SharedPixels pixels{};
  std::uint64_t pixel_w = 0;
  std::uint64_t pixel_h = 0;
  std::uint32_t action = 0;
};
struct TextView {
  std::vector<std::string> lines{};
  std::uint64_t first_line = 0;
  TextStyle style{};
  float line_height = 0;
  Rgba8 colour{};
};

}  // namespace kinds

struct NodeKind {
  using Panel = kinds::Panel;
  using Image = kinds::Image;
  using Label = kinds::Label;
  using Button = kinds::Button;
  using List = kinds::List;
  using Toggle = kinds::Toggle;
  using PictureButton = kinds::PictureButton;
  using Hotspot = kinds::Hotspot;
  using Picture = kinds::Picture;
  using TextView = kinds::TextView;

  std::variant<Panel, Image, Label, Button, List, Toggle, PictureButton, Hotspot, Picture, TextView> value{};

  template <class T>
  T* get() {
    return std::get_if<T>(&value);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

struct Node {
  NodeKind kind{};
  std::vector<std::size_t> children{};  // drawing and focus order
  float spacing = 0;
  float padding = 0;
  std::uint8_t axis = AXIS_ROW;
  std::uint8_t child_layout = LAYOUT_FREE;
  float offset_x = 0;
  float offset_y = 0;
  float width = 0;
  float height = 0;
  Anchor anchor = Anchor::TopLeft;
  bool visible = true;

  // A Label with `wrap` clear.
  static NodeKind label(std::string text, const TextStyle& style, Rgba8 colour, std::uint8_t align);
};

using Here = std::source_location;

// The nodes of a tree in one flat array. Every node handed out for change is
// noted, so that layout redoes only the parts of the tree that may have moved
// and focus steps keep their order between changes. A change made through a
// reference kept across a layout or a focus step is not seen: take the node
// anew (`nodes[i]`, `node(i)`) for each change.
class NodeArray {
 public:
  using value_type = Node;
  using iterator = std::vector<Node>::iterator;
  using const_iterator = std::vector<Node>::const_iterator;

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  Node& operator[](std::size_t i) {
    touch(i);
    return items_[i];
  }
  const Node& operator[](std::size_t i) const { return items_[i]; }
  Node& front() { return (*this)[0]; }
  const Node& front() const { return items_.front(); }
  Node& back() { return (*this)[items_.size() - 1]; }
  const Node& back() const { return items_.back(); }

  // Open access to every node notes them all.
  iterator begin() {
    touch_all();
    return items_.begin();
  }
  iterator end() {
    touch_all();
    return items_.end();
  }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const_iterator cbegin() const { return items_.cbegin(); }
  const_iterator cend() const { return items_.cend(); }

  Node& emplace_back() {
    Node& n = items_.emplace_back();
    marked_.push_back(0);
    touch(items_.size() - 1);
    return n;
  }

 private:
  friend struct Ui;

  void touch(std::size_t i) {
    ++version_;
    if (i >= marked_.size() || marked_[i]) return;
    marked_[i] = 1;
    touched_.push_back(i);
  }
  void touch_all() {
    ++version_;
    everything_ = true;
  }

  std::vector<Node> items_{};
  std::vector<std::size_t> touched_{};  // noted since the last layout, each once
  std::vector<std::uint8_t> marked_{};  // per node: in touched_
  bool everything_ = false;
  std::uint64_t version_ = 0;  // counts the notes
};

struct Ui {
  std::optional<std::size_t> hover{};
  std::optional<std::size_t> pressed{};
  std::optional<std::size_t> focus{};
  NodeArray nodes{};
  std::vector<std::size_t> roots{};  // later roots lie on top
  std::vector<std::optional<std::size_t>> parents{};
  std::vector<Rect> rects{};
  std::vector<std::uint8_t> shown{};  // own visibility and every ancestor's
  std::uint32_t window_w = 1;         // physical pixels, never 0
  std::uint32_t window_h = 1;
  float pointer_x = -1;  // logical pixels
  float pointer_y = -1;
  std::uint32_t scale = 100;

  explicit Ui(std::uint32_t ui_scale) : scale(ui_scale) {}

  std::size_t add_node(NodeKind kind, const NodeLayout& layout, std::optional<std::size_t> parent,
                       Here here = Here::current());
  std::size_t root(NodeKind kind, const NodeLayout& layout);
  std::size_t child(std::size_t parent, NodeKind kind, const NodeLayout& layout, Here here = Here::current());

  // The node at an index; an index that names no node stops the program.
  Node& node(std::size_t index, Here here = Here::current());
  const Node& node(std::size_t index, Here here = Here::current()) const;

  // Places the nodes noted since the last layout and what they move; the
  // whole tree when the window, the scale or the roots changed. `rects` and
  // `shown` are its output: a caller that writes them takes the node too.
  void layout(std::uint32_t window_w, std::uint32_t window_h);
  // Places a subtree inside `rect`; the next layout places it anew.
  void layout_children(std::size_t node, const Rect& rect, bool parent_shown);

  // Appends (root ordinal, node) for the node and its visible subtree, in pre-order.
  void visit(std::size_t node, std::size_t root_ordinal, VisitList& out) const;
  // Every effectively visible node of every root, in pre-order.
  VisitList visit_all() const;

  // Replace the text of a Label, Button or Toggle; other kinds are left alone.
  void set_text(std::size_t node, std::string text, Here here = Here::current());
  void set_text_str(std::size_t node, std::string_view text, Here here = Here::current());
  // Replace the pixels of a Picture; other kinds are left alone.
  void set_picture(std::size_t node, SharedPixels pixels, Here here = Here::current());

  // Input: at most one event per input.
  std::vector<UiEvent> handle_input(const UiInput& input);
  std::optional<std::size_t> hit_test(std::size_t node, float x, float y) const;
  // The topmost node of the whole tree under the logical point.
  std::optional<std::size_t> hit_test_roots(float x, float y) const;
  void focus_step(int direction);
  std::optional<std::size_t> focused_state() const;
  // Shown and of a focusable kind, enabled where the kind has the flag.
  bool is_focusable(std::size_t node) const;

  // The box around every hittable shown node of a subtree, so that hit tests
  // skip subtrees the point is not near; made from the kept rectangles by the
  // first hit test after a layout. Children may lie outside their parent, so
  // the parent's rect cannot serve.
  struct HitBounds {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // empty when x0 >= x1
  };

 private:
  mutable std::vector<HitBounds> hit_bounds_{};
  mutable bool bounds_valid_ = false;
  std::vector<std::size_t> walk_{};  // the pending nodes of walk_visible

  // What the last layout placed the roots in.
  Rect laid_window_{};
  std::vector<std::size_t> laid_roots_{};
  bool laid_ = false;
  std::vector<std::size_t> replace_{};  // scratch of layout: the nodes to place anew
  std::vector<std::uint8_t> placed_{};  // per node: placed by the current layout

  // The focusable nodes in visiting order, and each node's first place in it,
  // kept while the tree and its layout stay unchanged.
  static constexpr std::uint32_t NOT_FOCUSABLE = UINT32_MAX;
  struct FocusOrder {
    bool valid = false;
    std::uint64_t version = 0;
    std::vector<std::size_t> roots;
    std::vector<std::size_t> order;
    std::vector<std::uint32_t> place;
  };
  FocusOrder focus_order_{};
  const FocusOrder& focus_order();

  // The shown hittable nodes by square cell of the window, each cell's list
  // in visiting order: a point is tested against its cell's few nodes. Made
  // by the first hit test after a layout.
  struct HitGrid {
    bool valid = false;
    float cell = 0;  // logical pixels
    float width = 0;
    float height = 0;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::vector<std::uint32_t> starts;  // per cell, then the end
    std::vector<std::uint32_t> nodes;
    std::vector<Rect> boxes;  // beside nodes: each candidate's rectangle, read without a jump
  };
  mutable HitGrid hit_grid_{};
  void build_hit_grid() const;

  template <class F>
  void walk_visible(F&& f);

  // What placing reads of a node, copied from it when it is noted: small
  // records side by side, so that a walk over many nodes stays in cache.
  static constexpr std::uint8_t SLOT_VISIBLE = 1;
  static constexpr std::uint8_t SLOT_HITTABLE = 2;
  static constexpr std::uint8_t SLOT_RUN = 4;  // the children are consecutive nodes
  struct Slot {
    float offset_x = 0;
    float offset_y = 0;
    float width = 0;
    float height = 0;
    float spacing = 0;
    float padding = 0;
    std::uint32_t first = 0;  // the children: kids_[first, first + count)
    std::uint32_t count = 0;
    Anchor anchor = Anchor::TopLeft;
    std::uint8_t axis = AXIS_ROW;
    std::uint8_t child_layout = LAYOUT_FREE;
    std::uint8_t flags = 0;
  };
  std::vector<Slot> slots_{};
  std::vector<std::uint32_t> kids_{};  // every node's children, each list in one range
  // Every tree in pre-order, so that a subtree is one range of it: a node's
  // own place and the length of its subtree. Remade when children change.
  static constexpr std::uint32_t NOT_WALKED = UINT32_MAX;
  std::vector<std::uint32_t> pre_{};
  std::vector<std::uint32_t> pre_at_{};
  std::vector<std::uint32_t> pre_len_{};
  bool pre_valid_ = false;
  // Per stack: the main extent and count of its visible children, kept
  // until some node is taken anew.
  struct StackSum {
    float total = 0;
    std::uint32_t count = 0;
    std::uint64_t taken = 0;
  };
  std::vector<StackSum> sums_{};
  std::uint64_t taken_ = 1;  // counts the layouts that took nodes

  void take_noted();
  void take_node(std::size_t index);
  void make_pre_order();
  void place(std::size_t index, const Rect& rect, bool parent_shown);
  void replace_touched(const Rect& window);
  void unite_bounds(std::size_t index) const;
  void build_bounds() const;
  static HitBounds own_bounds(const Rect& r, bool is_shown, std::uint8_t flags);
  const Node& at(std::size_t index) const { return nodes.items_[index]; }
  // For changes that move nothing and alter no focus: list rows, scrolling.
  Node& quiet(std::size_t index) { return nodes.items_[index]; }
  void place_children(std::size_t index);
  template <bool Row>
  void place_stack(std::size_t index, const Rect& rect, bool is_shown);
  std::optional<UiEvent> on_pointer_moved(float x, float y);
  std::optional<UiEvent> on_pressed();
  std::optional<UiEvent> on_released();
  void on_wheel(float lines);
  std::optional<UiEvent> on_key(std::uint32_t code);
  std::optional<UiEvent> on_list_key(std::size_t node, NodeKind::List& list, SpecialKey key);
  std::optional<UiEvent> position_event(std::size_t node) const;
  float scale_factor() const;
};

// Framed and filled panels and every kind but Image and Label take part in hit tests.
inline bool is_hittable(const NodeKind& kind) {
  if (const auto* p = kind.get<NodeKind::Panel>())
    return p->style == PanelStyle::Frame || p->style == PanelStyle::Fill;
  return !kind.get<NodeKind::Image>() && !kind.get<NodeKind::Label>();
}

// The node's children whose own visibility is set, in order.
std::vector<std::size_t> visible_children(const Ui& ui, std::size_t node);

}  // namespace kelvo::ui
