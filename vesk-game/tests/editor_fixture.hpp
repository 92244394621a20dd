#pragma once
// An App with the map editor open on a map, and the clicks and row selects
// the window would send it.

#include "app_fixture.hpp"
#include "vesk-game/editor/editor.hpp"

#include <string>
#include <string_view>

namespace kelvo::game::testing {

// The caption of the button or toggle with that action, "<none>" without one.
inline std::string text_of(const ui::Ui& tree, std::uint32_t action) {
  for (const ui::Node& n : tree.nodes) {
    if (const auto* b = n.kind.get<ui::NodeKind::Button>(); b && b->action == action) return b->text;
    if (const auto* t = n.kind.get<ui::NodeKind::Toggle>(); t && t->action == action) return t->text;
  }
  return "<none>";
}

inline bool shows_label(const ui::Ui& tree, std::string_view text) {
  for (const ui::Node& n : tree.nodes)
    if (const auto* l = n.kind.get<ui::NodeKind::Label>(); l && l->text == text) return true;
  return false;
}

struct EditorFixture : AppTest {
  EditorState& editor(const std::filesystem::path& file = game_dir() / "maps/DEMO.MP2") {
    if (!app) make();
    auto opened = editor_open_path(*app, file);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return *app->game()->editor;
  }
  EditorState& e() { return *app->game()->editor; }
  formats::Map& map() { return app->game()->world.state->map; }
  void click(std::uint32_t id) { app->dispatch_ui_events({ui::UiEvent::click(id)}); }
  void row(std::uint32_t id, std::uint64_t r) { app->dispatch_ui_events({ui::UiEvent::row_selected(id, r)}); }
  EditorModalKind modal() { return e().modal ? e().modal->kind() : static_cast<EditorModalKind>(255); }
};

}  // namespace kelvo::game::testing
