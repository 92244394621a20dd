#pragma once
// The processor side of a UI frame: each shown node becomes coloured or
// textured quads and text requests of its layer. Nothing here touches the GPU.

#include "vesk-ui/glyphs.hpp"
#include "vesk-ui/skin.hpp"
#include "vesk-ui/ui.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::ui {

inline constexpr std::uint32_t NO_ROW = 0xFFFFFFFF;

// One piece of text to draw; lengths are physical pixels.
struct TextItem {
  std::string text{};  // upper-cased already when the style asks for it
  std::uint64_t node = 0;
  std::uint32_t row = NO_ROW;
  float left = 0;
  float top = 0;
  float box_w = 0;
  float box_h = 0;
  Rect clip{};
  TextStyle style{};  // size multiplied by the UI scale and rounded
  Rgba8 colour{};
  bool wrap = false;
  bool shadow = false;
  std::uint8_t align = ALIGN_LEFT;
};

// The quads and texts of one root's subtree.
struct DrawLayer {
  std::vector<VertexIn> quads{};  // six vertices a quad
  std::vector<TextItem> texts{};
};

inline constexpr Rgba8 LIST_BACKGROUND = Rgba8::from_u32(0xd8101310);
inline constexpr Rgba8 PRESSED_BUTTON_FILL = Rgba8::from_u32(0xff222c2a);
inline constexpr Rgba8 SCROLL_TRACK = Rgba8::from_u32(0x18ffffff);
inline constexpr Rgba8 HOTSPOT_HOVER = Rgba8::from_u32(0x24ffffff);

// What every node of one frame is drawn with.
struct DrawContext {
  const Skin* skin = nullptr;
  bool srgb = false;
  float s = 1;           // UI scale as a factor
  float lw = 1;          // width of thin lines
  float pointer_x = -1;  // physical pixels
  float pointer_y = -1;
};

DrawContext draw_context(const Ui& ui, const Skin& skin, bool srgb);

// Rounds halves away from zero.
inline float round_half_away(float v) {
  return std::round(v);
}

void push_quad(DrawLayer& layer, const DrawContext& ctx, const Rect& r, Rgba8 colour);
void outline(DrawLayer& layer, const DrawContext& ctx, const Rect& r, float width, Rgba8 colour);
void inner_outline(DrawLayer& layer, const DrawContext& ctx, const Rect& r, float inset, Rgba8 colour);
void fill_with_border(DrawLayer& layer, const DrawContext& ctx, const Rect& r, Rgba8 fill, Rgba8 border,
                      float brightness, float border_width);
void nine_slice(DrawLayer& layer, const DrawContext& ctx, const Rect& r, const SkinFrame& frame, float scale,
                const std::array<float, 4>& tint);

struct NodeState {
  bool hovered = false;
  bool pressed = false;  // pressed and hovered
  bool focused = false;
};

struct ButtonLook {
  const std::string* text = nullptr;
  TextStyle style{};
  bool enabled = true;
  bool selected = false;
};
void draw_button(DrawLayer& layer, const DrawContext& ctx, std::size_t node, const Rect& r, NodeState state,
                 const ButtonLook& look);

NodeState node_state(const Ui& ui, std::size_t node);

// Draws one shown node by its kind; r is its rect in physical pixels.
void draw_node(DrawLayer& layer, const DrawContext& ctx, const Ui& ui, std::size_t node, const Rect& r);

// The visible-row count of lists and text views: floor(h / pitch) as an
// unsigned count (negative or not-a-number gives 0), then at least 1.
std::uint64_t visible_rows(float h, float pitch);

}  // namespace kelvo::ui
