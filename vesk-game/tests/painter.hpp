#pragma once
// Drawing the interface off-screen for the picture tests: a headless device
// with validation on, an App with the game's artwork, and frames of its
// widget tree or of a tree made by the test.

#include "app_fixture.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-ui/ui_renderer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game::testing {

// An App as the window builds it, with the artwork loaded from the archives.
inline App app_with_artwork(const TempDir& saves) {
  AppSetup setup = app_setup(game_dir());
  setup.artwork = Artwork::load(*shared_assets());
  return App::make(std::move(setup), env_with({{"KELVO_SAVES", saves.path().string()}}));
}

struct Painter {
  // The device's validation messages; a test that cares checks them empty.
  std::vector<std::string> messages;
  std::optional<gpu::DeviceAndQueue> dq;

  Painter() {
    // The callback keeps `this`, so a Painter stays where it was made.
    gpu::InstanceDesc desc{.validation = true,
                           .on_message = [this](std::string_view m) { messages.emplace_back(m); }};
    auto made = render::headless_gpu(desc);
    if (made)
      dq.emplace(std::move(*made));
    else
      ADD_FAILURE() << made.error().text();
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  ui::UiRenderer renderer(const App& app) const {
    return ui::UiRenderer::create(dq->device, dq->queue, render::OFFSCREEN_FORMAT, app.artwork.skin);
  }

  // The tree's pixels, or a black picture of the same size after a failure.
  std::vector<std::uint8_t> frame(ui::UiRenderer& renderer, ui::Ui& tree, std::uint32_t w, std::uint32_t h) {
    auto px = render::render_offscreen(dq->device, dq->queue, w, h, [&](const gpu::TextureView& target) {
      renderer.draw(dq->device, dq->queue, target, w, h, tree,
                    ui::FrameLoad::clear_to(ui::NO_GAME_VIEW_CLEAR));
    });
    EXPECT_TRUE(px) << px.error().text();
    return px ? std::move(*px) : std::vector<std::uint8_t>(std::size_t{w} * h * 4);
  }
  std::vector<std::uint8_t> frame(ui::UiRenderer& renderer, App& app) {
    return frame(renderer, app.ui, app.window_size.first, app.window_size.second);
  }

  // Writes the App's screen at its window size under pictures/.
  std::vector<std::uint8_t> picture(ui::UiRenderer& renderer, App& app, const std::string& name) {
    std::vector<std::uint8_t> px = frame(renderer, app);
    write_picture(name.c_str(), app.window_size.first, app.window_size.second, px);
    return px;
  }
};

}  // namespace kelvo::game::testing
