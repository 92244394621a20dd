// The in-game dialogs drawn by the interface renderer into PNGs under
// pictures/ in the build folder, with and without the dialog artwork.

#include "painter.hpp"

#include <fmt/format.h>

namespace kelvo::game {
namespace {

constexpr std::uint32_t W = 1280;
constexpr std::uint32_t H = 800;

// Returns fresh dialogs on each call, because the test moves them out and runs twice. Finance is
// default-built and names no object, so it draws the notice for an object that is gone.
std::vector<std::pair<std::string, Dialog>> sample_dialogs() {
  auto message = [](std::size_t buttons) {
    Dialog::Message m{
        "A question of track",
        "The valley towns want a railroad. Carry their coal to the coast before the year is out, "
        "and the board will remember it.",
        {}};
    for (std::size_t i = 0; i < buttons; ++i)
      m.buttons.push_back({i == 0 ? "OK" : fmt::format("Choice {}", i)});
    return Dialog{m};
  };
  return {{"message-1", message(1)},
          {"message-2", message(2)},
          {"message-4", message(4)},
          {"tool-panel", Dialog{Dialog::ToolPanel{3}}},
          {"file-options", Dialog{Dialog::FileOptions{}}},
          {"goals", Dialog{Dialog::Goals{}}},
          {"finance-gone", Dialog{Dialog::Finance{}}}};
}

// Counts pixels by their first three bytes and ignores the fourth. Unequal sizes are compared up
// to the shorter one, and an incomplete last pixel is left out.
std::uint64_t differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4)
    n += std::equal(a.begin() + i, a.begin() + i + 3, b.begin() + i) ? 0 : 1;
  return n;
}

TEST(DialogPictures, DrawnWithAndWithoutTheArtwork) {
  testing::Painter painter;
  ASSERT_TRUE(painter.dq);
  testing::TempDir saves;
  for (bool artwork : {false, true}) {
    App app = testing::app_with_artwork(saves);
    if (!artwork) {
      app.artwork.eagled_a.reset();
      app.artwork.eagled_b.reset();
    }
    ASSERT_TRUE(app.open_game(testing::game_dir() / "maps/DEMO.MP2"));
    ui::UiRenderer renderer = painter.renderer(app);
    auto frame = [&] { return painter.frame(renderer, app.ui, W, H); };
    // Opening the game may leave dialogs of its own, so they are cleared before the bare frame is
    // drawn. That frame is the brightness reference for this pass.
    app.game()->dialogs.clear();
    app.rebuild_ui();
    const std::vector<std::uint8_t> bare = frame();
    std::optional<std::vector<std::uint8_t>> first;
    for (auto& [name, dialog] : sample_dialogs()) {
      app.game()->dialogs.clear();
      app.push_dialog(std::move(dialog));
      const std::vector<std::uint8_t> px = frame();
      testing::write_picture(fmt::format("dialog-{}-{}.png", name, artwork ? "art" : "plain").c_str(), W, H,
                             px);
      // The bottom bar of the main window lies under the dimming layer.
      const std::size_t bar = (std::size_t{736} * W + 1200) * 4;  // right of the tallest panel
      EXPECT_LT(px[bar] + 20, bare[bar]) << name;
      if (!first)
        first = px;
      else
        EXPECT_GT(differing_pixels(*first, px), 1000u) << name;  // each dialog draws something of its own
    }
  }
  // Messages the painter gathered in both passes become failures here, so a picture that looks
  // right still fails if drawing it raised one.
  for (const auto& m : painter.messages) ADD_FAILURE() << "validation: " << m;
}

}  // namespace
}  // namespace kelvo::game
