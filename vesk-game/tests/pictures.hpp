#pragma once
// Shared by the tests of the map-derived pictures: the synthetic folder's
// archives, its demo save opened as a world, and PNGs written into the
// build folder for looking at.

#include "tools/make-game/exe_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-render/assets.hpp"
#include "vesk-render/offscreen.hpp"
#include "vesk-sim/world.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <span>

namespace kelvo::game::testing {

inline const std::filesystem::path& game_dir() {
  static const std::filesystem::path dir = KELVO_TEST_GAME;
  return dir;
}

inline const render::Assets& game_assets() {
  static const render::Assets assets = render::Assets::open(game_dir()).value();
  return assets;
}

inline const formats::DataTables& data_tables() {
  static const formats::DataTables t = [] {
    auto exe = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
    return formats::load_data_tables(exe.value()).value();
  }();
  return t;
}

inline formats::Map load_map(const char* rel) {
  auto bytes = core::read_file(game_dir() / rel);
  EXPECT_TRUE(bytes);
  return formats::Map::parse(*bytes).value();
}

inline const sim::World& demo_world() {
  static const sim::World world = sim::World::from_loaded(load_map("games/DEMO.GAM"), data_tables(), 1);
  return world;
}

// Writes a picture under pictures/ in the test's working folder (the build folder).
inline void write_picture(const char* name, std::uint32_t width, std::uint32_t height,
                          std::span<const std::uint8_t> rgba) {
  std::filesystem::path dir = std::filesystem::current_path() / "pictures";
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(render::save_png(dir / name, width, height, rgba)) << name;
}

}  // namespace kelvo::game::testing
