#pragma once
// The synthetic game folder written to a temporary folder and an App over
// one of its files, shared by the benchmarks of the game screens.

#include "tools/make-game/make_game.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-game/app/save_files.hpp"
#include "vesk-render/offscreen.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvo::bench {

// An off-screen drawing context of W × H on the headless device, with the
// App's skin; aborts without a device, as a benchmark without one measures
// nothing.
inline game::DrawContext offscreen_context(const game::App& app, std::uint32_t w, std::uint32_t h) {
  auto dq = render::headless_gpu();
  if (!dq) std::abort();
  return game::DrawContext{
      ui::UiRenderer::create(dq->device, dq->queue, render::OFFSCREEN_FORMAT, app.artwork.skin),
      std::nullopt,
      dq->device,
      dq->queue,
      w,
      h,
      render::OFFSCREEN_FORMAT};
}

struct BenchGame {
  std::filesystem::path dir;
  std::optional<game::App> app;

  // Aborts when the folder cannot be written or the file does not open: a
  // benchmark without its game measures nothing.
  BenchGame(std::string_view tag, const char* file, game::PixelSize size, bool artwork)
      : dir(std::filesystem::temp_directory_path() /
            (std::string("kelvo-bench-") + std::string(tag) + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir);
    if (!mkgame::make_game(dir)) std::abort();
    auto assets = std::make_shared<const render::Assets>(render::Assets::open(dir).value());
    game::Artwork art = artwork ? game::Artwork::load(*assets) : game::Artwork{};
    game::AppSetup setup{game::Config::defaults(), dir, size, 100, false, std::move(assets), std::move(art)};
    const std::string saves = (dir / "saves").string();
    app.emplace(game::App::make(std::move(setup), [saves](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "KELVO_SAVES") return saves;
      return std::nullopt;
    }));
    if (!app->open_game(dir / "games" / file)) std::abort();
  }
  ~BenchGame() {
    app.reset();
    std::filesystem::remove_all(dir);
  }
  BenchGame(const BenchGame&) = delete;
  BenchGame& operator=(const BenchGame&) = delete;
};

// `count` save trios in the folder, newest last, each with a 112 x 84
// picture and a side file; throws when one cannot be written. The saves'
// bytes are `game` when given (a side file matches only a real save, whose
// checksum it names), else 4 KB that no reader takes for a game.
inline void write_save_trios(const std::filesystem::path& saves, int count, core::Bytes game = {}) {
  const game::Thumbnail picture{112, 84, core::ByteVec(112 * 84 * 3, 90)};
  const core::ByteVec filler(4096, 7);
  const core::Bytes save = game.empty() ? core::Bytes(filler) : game;
  for (int i = 0; i < count; ++i) {
    const game::SaveMeta meta{1,
                              game::SaveKind::manual,
                              "Great Plains",
                              "Fenmoor Rail",
                              1850,
                              3,
                              7,
                              1000,
                              static_cast<std::uint64_t>(1700000000 + i),
                              {},
                              {},
                              {}};
    if (!game::write_save_files(saves, "save " + std::to_string(1000 + i).substr(1), save, meta, picture))
      throw std::runtime_error("cannot write the saves");
  }
}

}  // namespace kelvo::bench
