#pragma once
// The plain framed panel, labels and buttons that the menu screen and the
// saved-game list draw with until their own pages are built.

#include "vesk-ui/ui.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kelvo::game::menu_panel {

inline constexpr ui::Rgba8 PANEL_COLOUR{12, 15, 12, 220};
inline constexpr ui::Rgba8 TEXT_COLOUR{238, 228, 200, 255};
inline constexpr ui::Rgba8 ERROR_COLOUR{240, 140, 122, 255};
inline constexpr float ROW_HEIGHT = 24;
inline constexpr float BUTTON_WIDTH = 120;
inline constexpr float BUTTON_HEIGHT = 32;
inline constexpr std::uint8_t PANEL_FRAMED = 1;
inline constexpr std::uint8_t ANCHOR_CENTRE = 4;

inline std::size_t label(ui::Ui& tree, std::size_t parent, std::string text, float x, float y, float w,
                         ui::Rgba8 colour = TEXT_COLOUR) {
  return tree.child(parent, ui::Node::label(std::move(text), ui::text_style(1), colour, ui::ALIGN_LEFT),
                    ui::NodeLayout{.offset_x = x, .offset_y = y, .width = w, .height = ROW_HEIGHT});
}

inline void button(ui::Ui& tree, std::size_t parent, std::string text, std::uint32_t action, float x, float y,
                   bool enabled = true) {
  tree.child(parent,
             ui::NodeKind{ui::NodeKind::Button{
                 .text = std::move(text), .style = ui::text_style(2), .action = action, .enabled = enabled}},
             ui::NodeLayout{.offset_x = x, .offset_y = y, .width = BUTTON_WIDTH, .height = BUTTON_HEIGHT});
}

}  // namespace kelvo::game::menu_panel
