/*
 * Small inline helpers that turn a text, a style, a colour and a position into nodes of the UI
 * tree the caller passes in. Most return the index of the node they add, and that index is the
 * parent for whatever goes inside it, so a container has to be built before its contents. Styles
 * come from `menu_style` or `sized` and layouts from `at`, then go into `text`, `push_button` or
 * `toggle`; `label` and `button` fix both themselves. Nothing is kept here between calls.
 */
#pragma once
// The framed panels, labels, buttons and toggles that the menu pages and
// the saved-game list draw with.

#include "vesk-ui/ui.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kelvo::game::menu_panel {

inline constexpr ui::Rgba8 PANEL_COLOUR{12, 15, 12, 220};
inline constexpr ui::Rgba8 TEXT_COLOUR{238, 228, 200, 255};
inline constexpr ui::Rgba8 ERROR_COLOUR{240, 140, 122, 255};
// Height of each `label` box: labels stacked at y 0, 24 and 48 touch without overlapping.
inline constexpr float ROW_HEIGHT = 24;
inline constexpr float BUTTON_WIDTH = 120;
inline constexpr float BUTTON_HEIGHT = 32;

inline std::size_t label(ui::Ui& tree, std::size_t parent, std::string text, float x, float y, float w,
                         ui::Rgba8 colour = TEXT_COLOUR) {
  return tree.child(
      parent, ui::Node::label(std::move(text), ui::text_style(ui::TextClass::Small), colour, ui::ALIGN_LEFT),
      ui::NodeLayout{.offset_x = x, .offset_y = y, .width = w, .height = ROW_HEIGHT});
}

// Returns no index, unlike `push_button`, so nothing can be nested in the node; the size is fixed
// and no accelerator is set.
inline void button(ui::Ui& tree, std::size_t parent, std::string text, std::uint32_t action, float x, float y,
                   bool enabled = true) {
  tree.child(parent,
             ui::NodeKind{ui::NodeKind::Button{.text = std::move(text),
                                               .style = ui::text_style(ui::TextClass::Heading),
                                               .action = action,
                                               .enabled = enabled}},
             ui::NodeLayout{.offset_x = x, .offset_y = y, .width = BUTTON_WIDTH, .height = BUTTON_HEIGHT});
}

// Menu colours.
inline constexpr ui::Rgba8 VALUE_COLOUR{242, 233, 208, 255};
inline constexpr ui::Rgba8 HEADING_COLOUR{230, 194, 106, 255};
inline constexpr ui::Rgba8 NOTE_COLOUR{180, 170, 142, 255};
inline constexpr ui::Rgba8 WARNING_COLOUR{255, 176, 96, 255};
inline constexpr ui::Rgba8 BOX_COLOUR{12, 15, 12, 208};
// Full alpha, so neither the dimming layer nor the screen below shows through behind an overlay's
// text.
inline constexpr ui::Rgba8 OVERLAY_PANEL_COLOUR{22, 26, 20, 255};
// Alpha 0xAA is 170 of 255, about two thirds black, which leaves the screen underneath faintly
// visible.
inline constexpr ui::Rgba8 DIM_LAYER{0, 0, 0, 0xAA};

// A style class at a factor of its size, never under `floor` pixels.
inline ui::TextStyle menu_style(ui::TextClass cls, float factor, float floor = 0) {
  ui::TextStyle style = ui::text_style(cls);
  // The floor applies after scaling: size 20 at factor 0.5 with floor 12 gives 12, not 10. With
  // the default floor of 0 a positive factor is used as it is.
  style.size = std::max(style.size * factor, floor);
  return style;
}

// A style class at an exact size.
inline ui::TextStyle sized(ui::TextClass cls, float px) {
  ui::TextStyle style = ui::text_style(cls);
  style.size = px;
  return style;
}

inline ui::NodeLayout at(float x, float y, float w, float h, ui::Anchor anchor = ui::Anchor::TopLeft) {
  return ui::NodeLayout{.offset_x = x, .offset_y = y, .width = w, .height = h, .anchor = anchor};
}

inline std::size_t text(ui::Ui& tree, std::size_t parent, std::string value, const ui::TextStyle& style,
                        ui::Rgba8 colour, const ui::NodeLayout& layout, std::uint8_t align = ui::ALIGN_LEFT) {
  return tree.child(parent, ui::Node::label(std::move(value), style, colour, align), layout);
}

// `accel` comes before `enabled`, so a caller that disables a button must pass an accelerator too,
// `ui::NO_ACCEL` for none.
inline std::size_t push_button(ui::Ui& tree, std::size_t parent, std::string value,
                               const ui::TextStyle& style, std::uint32_t action, const ui::NodeLayout& layout,
                               std::uint32_t accel = ui::NO_ACCEL, bool enabled = true) {
  return tree.child(
      parent,
      ui::NodeKind{ui::NodeKind::Button{
          .text = std::move(value), .accel = accel, .style = style, .action = action, .enabled = enabled}},
      layout);
}

// `selected` is the state shown when the node is built; the caller passes the current value, as
// none is remembered here.
inline std::size_t toggle(ui::Ui& tree, std::size_t parent, std::string value, const ui::TextStyle& style,
                          std::uint32_t action, bool selected, const ui::NodeLayout& layout,
                          bool enabled = true) {
  return tree.child(parent,
                    ui::NodeKind{ui::NodeKind::Toggle{.text = std::move(value),
                                                      .style = style,
                                                      .action = action,
                                                      .selected = selected,
                                                      .enabled = enabled}},
                    layout);
}

inline std::size_t fill(ui::Ui& tree, std::size_t parent, ui::Rgba8 colour, const ui::NodeLayout& layout) {
  return tree.child(parent, ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Fill, colour}}, layout);
}

inline std::size_t framed(ui::Ui& tree, std::size_t parent, const ui::NodeLayout& layout) {
  return tree.child(parent, ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Frame, PANEL_COLOUR}}, layout);
}

// An overlay's centred panel over a dimming layer that takes every pointer
// event: light texts on a dark fill inside a thin accent frame.
inline std::size_t overlay_panel(ui::Ui& tree, float width, float height) {
  const std::size_t layer = tree.root(ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Fill, DIM_LAYER}},
                                      ui::NodeLayout{.anchor = ui::Anchor::Stretch});
  // A child of the layer, so it is centred within the stretched area whatever that measures.
  const std::size_t panel =
      fill(tree, layer, OVERLAY_PANEL_COLOUR, at(0, 0, width, height, ui::Anchor::Centre));
  tree.child(panel, ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Outline, HEADING_COLOUR}},
             ui::NodeLayout{.anchor = ui::Anchor::Stretch});
  // The panel is returned, not the layer, so the caller's nodes are placed relative to the panel.
  return panel;
}

}  // namespace kelvo::game::menu_panel
