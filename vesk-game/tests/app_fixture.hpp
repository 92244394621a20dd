#pragma once
// An App on the synthetic game folder, as the window loop would build it,
// with its own saves folder.

#include "pictures.hpp"
#include "temp_dir.hpp"
#include "vesk-game/app/app.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelvo::game::testing {

inline std::shared_ptr<const render::Assets> shared_assets() {
  static const auto assets = std::make_shared<const render::Assets>(render::Assets::open(game_dir()).value());
  return assets;
}

inline AppSetup app_setup(const std::filesystem::path& dir, Config config = Config::defaults()) {
  return AppSetup{std::move(config), dir, PixelSize{1280, 800}, 100, false, shared_assets(), Artwork{}};
}

inline EnvLookup env_with(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// A game folder of links to the synthetic one, with a file of its own where
// a test needs one.
struct LinkedGame {
  TempDir dir;
  LinkedGame() {
    for (const char* name : {"data", "maps", "games", "default2.lng", "VESK_KRAN.EXE"})
      if (std::filesystem::exists(game_dir() / name))
        std::filesystem::create_symlink(game_dir() / name, dir / name);
  }
  void replace(const char* name, std::string_view bytes) {
    std::filesystem::remove(dir / name);
    dir.write(name, bytes);
  }
};

struct AppTest : ::testing::Test {
  TempDir saves;
  Config config = Config::defaults();
  std::optional<App> app;

  App& make(const std::filesystem::path& game = game_dir()) {
    app.emplace(App::make(app_setup(game, config), env_with({{"KELVO_SAVES", saves.path().string()}})));
    return *app;
  }
  GameSession& open(const char* rel) {
    if (!app) make();
    auto opened = app->open_game(game_dir() / rel);
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
    return *app->game();
  }
};

// A node added by hand to the App's widget tree: gone after a rebuild.
inline constexpr ui::Rgba8 MARKER_COLOUR{1, 2, 3, 4};
inline std::size_t mark_ui(App& app) {
  return app.ui.root(ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Plain, MARKER_COLOUR}},
                     ui::NodeLayout{});
}
inline bool rebuilt_since(const App& app, std::size_t marker) {
  if (marker >= app.ui.nodes.size()) return true;
  const auto* p = app.ui.nodes[marker].kind.get<ui::NodeKind::Panel>();
  return p == nullptr || p->colour != MARKER_COLOUR;
}

// The nodes of a kind under the last root: the top dialog's panel.
template <class Kind>
std::vector<std::size_t> nodes_of(const ui::Ui& tree) {
  std::vector<std::size_t> out;
  const std::size_t top = tree.roots.back();
  for (std::size_t i = top; i < tree.nodes.size(); ++i) {
    std::optional<std::size_t> at = i;
    while (at && *at != top) at = tree.parents[*at];
    if (at && tree.nodes[i].kind.get<Kind>() != nullptr) out.push_back(i);
  }
  return out;
}

// A shown node that a click acts on.
inline bool is_control(const ui::Ui& tree, std::size_t i) {
  if (i >= tree.shown.size() || !tree.shown[i]) return false;
  const ui::NodeKind& k = tree.nodes[i].kind;
  if (const auto* p = k.get<ui::NodeKind::Picture>()) return p->action != 0;
  return k.get<ui::NodeKind::Button>() != nullptr || k.get<ui::NodeKind::Toggle>() != nullptr ||
         k.get<ui::NodeKind::List>() != nullptr || k.get<ui::NodeKind::PictureButton>() != nullptr ||
         k.get<ui::NodeKind::Hotspot>() != nullptr;
}

inline bool overlap(const ui::Rect& a, const ui::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h && a.w > 0 && a.h > 0 &&
         b.w > 0 && b.h > 0;
}

// "node a [text] over node b [text]" for every two controls of the laid-out
// tree whose rectangles share some area.
inline std::vector<std::string> overlapping_controls(const ui::Ui& tree) {
  const auto name = [&](std::size_t i) {
    const ui::NodeKind& k = tree.nodes[i].kind;
    std::string text;
    if (const auto* b = k.get<ui::NodeKind::Button>()) text = b->text;
    if (const auto* t = k.get<ui::NodeKind::Toggle>()) text = t->text;
    if (const auto* p = k.get<ui::NodeKind::PictureButton>()) text = p->text;
    const ui::Rect& r = tree.rects[i];
    return fmt::format("{} '{}' ({}, {}, {} x {})", i, text, r.x, r.y, r.w, r.h);
  };
  std::vector<std::size_t> controls;
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    if (is_control(tree, i)) controls.push_back(i);
  std::vector<std::string> out;
  for (std::size_t a = 0; a < controls.size(); ++a)
    for (std::size_t b = a + 1; b < controls.size(); ++b)
      if (overlap(tree.rects[controls[a]], tree.rects[controls[b]]))
        out.push_back(name(controls[a]) + " over " + name(controls[b]));
  return out;
}

}  // namespace kelvo::game::testing
