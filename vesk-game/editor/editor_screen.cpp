/*
 * Builds the editor's bottom bar in the app's UI tree: one button per menu word, then the status
 * line when one is set, then the open dialog. It reads the editor state without changing it, and
 * adds nothing when the session has no editor.
 */
#include "vesk-game/editor/editor_screen.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/modal.hpp"

#include <array>
#include <string_view>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;

constexpr float BAR_HEIGHT = 40;
constexpr float BUTTON_W = 84;
constexpr float BUTTON_H = 28;
constexpr float GAP = 6;
constexpr float STATUS_W = 600;
constexpr std::uint8_t BAR_STYLE = 2;
constexpr std::uint8_t BOTTOM_LEFT = 6;
constexpr std::uint8_t TEXT_STYLE = 1;
constexpr ui::Rgba8 BAR_COLOUR{24, 22, 18, 230};
constexpr ui::Rgba8 STATUS_OK{110, 220, 110, 255};
constexpr ui::Rgba8 STATUS_REFUSED{235, 90, 80, 255};
// The order is tied to the ids from EditorAction::Undo on: a button sends 7200 plus its index, so
// "Save" at index 3 sends 7203. Moving a word without its id would trigger another command.
constexpr std::array<std::string_view, 8> MENU{"Undo",    "Options", "Rules", "Save",
                                               "Save As", "Open",    "New",   "Quit"};

}  // namespace

// A plain bar along the bottom: the editor's menu and its status line.
void build_editor_screen(App& app) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  const EditorState& e = *g->editor;
  ui::Ui& tree = app.ui;
  const std::size_t bar = tree.root(NodeKind{NodeKind::Panel{BAR_STYLE, BAR_COLOUR}},
                                    NodeLayout{.height = BAR_HEIGHT, .anchor = BOTTOM_LEFT});
  const ui::TextStyle font = ui::text_style(TEXT_STYLE);
  // Left edge of the next button, moved on by 90 each time: 6, 96, 186 and so on. After eight
  // buttons it is 726, which puts the status line at 732.
  float x = GAP;
  for (std::size_t i = 0; i < MENU.size(); ++i) {
    tree.child(
        bar,
        NodeKind{NodeKind::Button{.text = app.lang.app_text(MENU[i]),
                                  .style = font,
                                  .action = 7200 + static_cast<std::uint32_t>(i)}},
        NodeLayout{
            .offset_x = x, .offset_y = (BAR_HEIGHT - BUTTON_H) / 2, .width = BUTTON_W, .height = BUTTON_H});
    x += BUTTON_W + GAP;
  }
  if (e.status)
    tree.child(bar,
               ui::Node::label(*e.status, font, e.status_ok ? STATUS_OK : STATUS_REFUSED, ui::ALIGN_LEFT),
               NodeLayout{.offset_x = x + GAP,
                          .offset_y = (BAR_HEIGHT - BUTTON_H) / 2,
                          .width = STATUS_W,
                          .height = BUTTON_H});
  build_editor_modal(app);
}

}  // namespace kelvo::game
